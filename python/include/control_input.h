// The Python face of the shared control-input record (`ControlAction.u`, the command record's
// `control_input`): what the modules that hand such records to Python share.
//
// A record is one Python object per C++ record (a shared_ptr holder, so pybind11 hands back the
// object that already stands for the record while it lives): `action.u is control_input` holds
// after the environment has shared them. Its class, bound by skyrook.basic.MsgCodec, behaves as
// a four-item list: index, assign, len, iteration, `==` with lists, a list's repr.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "records/MsgCodec.h"
#include "skyrook_py.h"

namespace skyrook::py_common {

namespace py = pybind11;

// One item of a command or a control input: an int (bool included) or a real, else TypeError;
// an integer beyond the range of a real number, OverflowError.
inline Num command_number(py::handle h, const char* what) {
    PyObject* o = h.ptr();
    if (PyUnicode_Check(o) || PyBytes_Check(o) || PyComplex_Check(o) ||
        !(PyFloat_Check(o) || PyLong_Check(o) || PyIndex_Check(o) || PyNumber_Check(o)))
        throw py::type_error(std::string(what) + " must be a number, not '" + Py_TYPE(o)->tp_name +
                             "'");
    if (PyLong_Check(o)) {
        const double v = PyLong_AsDouble(o);
        if (v == -1.0 && PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
            PyErr_Clear();
            throw std::overflow_error(std::string(what) +
                                      " is out of range: an integer too large for a real number");
        }
        Num n = Num::integer(0);  // an int keeps its kind, whatever its size
        n.value = v;
        return n;
    }
    try {
        return h.cast<Num>();
    } catch (const py::cast_error&) {
        throw py::type_error(std::string(what) + " must be a number, not '" +
                             Py_TYPE(o)->tp_name + "'");
    }
}

// A read-write attribute bound to a command-number member: it holds the number given, int or
// real, and reads back as given; the setter refuses what command_number refuses, naming `what`.
template <typename C, typename Cls>
void bind_command_number(Cls& cls, const char* name, Num C::*member, const char* what) {
    cls.def_property(
        name, [member](const C& c) { return c.*member; },
        [member, what](C& c, py::handle v) { c.*member = command_number(v, what); });
}

// The record held by `v`: the very record when `v` is one, else a new record of the four
// numbers of a sequence (TypeError for anything else; nothing is changed on error).
inline ControlInput control_input_from(py::handle v, const char* field) {
    if (py::isinstance<ControlInputRecord>(v))
        return ControlInput(v.cast<std::shared_ptr<ControlInputRecord>>());
    auto fail = [&]() {
        throw py::type_error(std::string("incompatible value for ") + field +
                             ": expected 4 numbers");
    };
    PyObject* o = v.ptr();
    if (PyUnicode_Check(o) || PyBytes_Check(o) || !PySequence_Check(o)) fail();
    const Py_ssize_t n = PySequence_Size(o);
    if (n < 0) throw py::error_already_set();
    if (n != 4) fail();
    Num items[4];
    for (Py_ssize_t i = 0; i < 4; ++i) {
        py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(o, i));
        if (!item) throw py::error_already_set();
        try {
            items[i] = command_number(item, field);
        } catch (const py::type_error&) {
            fail();
        }
    }
    return ControlInput::of(items[0], items[1], items[2], items[3]);
}

// The Python object of a record (the one that stands for it while it lives).
inline py::object to_python(const ControlInput& c) {
    return py::cast(c.record());
}

}  // namespace skyrook::py_common
