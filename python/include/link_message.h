// The agent link's observation message, built in one place: the values of a connection record's
// five observation dictionaries (its simdata: self_data_dict, radar_data_dict, AWACS_data_dict,
// alert_data_dict, close_data_dict, in this order, each in its own iteration order), joined by
// ",", nothing before or after. skyrook.utils.AgentGate sends it (send_data, TCPThread.write),
// and the link's benchmark times this same function.
//
// Invariants: the message is read from the dictionaries as they stand, so an entry that no
// builder writes is sent too, as its text; a value that is not a text is the TypeError that
// str.join gives for it (a pending Python error), and nothing is sent.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace skyrook::py_link {

namespace py = pybind11;

inline std::string message_of(py::handle simdata) {
    static PyObject* const dicts[5] = {
        PyUnicode_InternFromString("self_data_dict"), PyUnicode_InternFromString("radar_data_dict"),
        PyUnicode_InternFromString("AWACS_data_dict"), PyUnicode_InternFromString("alert_data_dict"),
        PyUnicode_InternFromString("close_data_dict")};
    std::string out;
    out.reserve(1600);
    Py_ssize_t item = 0;
    for (PyObject* name : dicts) {
        if (!name) throw py::error_already_set();
        py::object d = py::reinterpret_steal<py::object>(PyObject_GetAttr(simdata.ptr(), name));
        if (!d) throw py::error_already_set();
        py::object values = py::reinterpret_steal<py::object>(PyMapping_Values(d.ptr()));
        if (!values) throw py::error_already_set();
        for (py::handle v : values) {
            if (!PyUnicode_Check(v.ptr())) {
                PyErr_Format(PyExc_TypeError, "sequence item %zd: expected str instance, %.80s found",
                             item, Py_TYPE(v.ptr())->tp_name);
                throw py::error_already_set();
            }
            if (item > 0) out += ',';
            Py_ssize_t n = 0;
            const char* p = PyUnicode_AsUTF8AndSize(v.ptr(), &n);
            if (!p) throw py::error_already_set();
            out.append(p, std::size_t(n));
            ++item;
        }
    }
    return out;
}

}  // namespace skyrook::py_link
