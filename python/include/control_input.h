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
#include <utility>

#include "records/MsgCodec.h"
#include "skyrook_py.h"

namespace skyrook::py_common {

namespace py = pybind11;

// Why a value is no command number (none: it is one). An int of at most 64 bits is held
// exactly (a trigger, a round limit read back as given); a larger one that a real can hold, as
// its double.
enum class NumFault { none, not_a_number, too_large_for_a_real };

// One item of a command or a control input read into `n`: an int (bool included) or a real.
// Sets no Python error; says what is wrong instead.
inline NumFault read_command_number(py::handle h, Num& n) {
    PyObject* o = h.ptr();
    if (PyFloat_Check(o)) {
        n = Num::real(PyFloat_AS_DOUBLE(o));
        return NumFault::none;
    }
    if (PyLong_Check(o)) return num_of_int(o, n) ? NumFault::none : NumFault::too_large_for_a_real;
    if (PyUnicode_Check(o) || PyBytes_Check(o) || PyComplex_Check(o) ||
        !(PyIndex_Check(o) || PyNumber_Check(o)))
        return NumFault::not_a_number;
    // Another number type (numpy's, Fraction, Decimal): through its own __index__ or __float__.
    // A TypeError there says it is no number; anything else its code raised (Ctrl-C, its own
    // fault) goes to the caller as it is.
    auto refused = []() {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        return NumFault::not_a_number;
    };
    if (PyIndex_Check(o)) {
        py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(o));
        if (!i) return refused();
        return read_command_number(i, n);
    }
    const double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) return refused();
    n = Num::real(d);
    return NumFault::none;
}

// The error of a fault, naming `what` ("ControlAction.fire_gun", "u0 (item 1) of fighter 3
// (Red_1)"): TypeError for no number, OverflowError for an int out of range.
[[noreturn]] inline void throw_number_fault(NumFault f, const std::string& what, py::handle h) {
    switch (f) {
        case NumFault::too_large_for_a_real:
            throw std::overflow_error(what + " is out of range: an integer too large for a real number");
        default:
            throw skyrook::TypeError(what + " must be a number (int or float), not " +
                                     Py_TYPE(h.ptr())->tp_name);
    }
}

// One item of a command or a control input, or the error of its fault naming `what`.
inline Num command_number(py::handle h, const char* what) {
    Num n;
    const NumFault f = read_command_number(h, n);
    if (f != NumFault::none) throw_number_fault(f, what, h);
    return n;
}

// A read-write attribute bound to a trigger member: it holds the number given, int or real, and
// reads back as given (an int of at most 64 bits exactly); the setter refuses what
// command_number refuses, naming `what`.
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
        const NumFault f = read_command_number(item, items[i]);
        if (f == NumFault::not_a_number) fail();
        if (f != NumFault::none) throw_number_fault(f, field, item);
    }
    return ControlInput::of(items[0], items[1], items[2], items[3]);
}

// The Python object of a record (the one that stands for it while it lives).
inline py::object to_python(const ControlInput& c) {
    return py::cast(c.record());
}

}  // namespace skyrook::py_common
