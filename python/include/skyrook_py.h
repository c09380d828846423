// Helpers shared by the extension modules of the package.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/errors.h"
#include "common/num.h"

// skyrook::Num <-> Python int / float: an integer value reads back as int, a real as float.
namespace pybind11::detail {
template <>
struct type_caster<skyrook::Num> {
    PYBIND11_TYPE_CASTER(skyrook::Num, const_name("int | float"));

    bool load(handle src, bool convert) {
        PyObject* o = src.ptr();
        if (PyFloat_Check(o)) {
            value = skyrook::Num::real(PyFloat_AS_DOUBLE(o));
            return true;
        }
        if (PyLong_Check(o) || PyIndex_Check(o)) {
            PyObject* idx = PyNumber_Index(o);
            if (!idx) {
                PyErr_Clear();
                return false;
            }
            const double v = PyLong_AsDouble(idx);
            Py_DECREF(idx);
            if (v == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            value = skyrook::Num::integer(0);
            value.value = v;
            return true;
        }
        if (convert && PyNumber_Check(o) && !PyUnicode_Check(o)) {
            const double d = PyFloat_AsDouble(o);
            if (d == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            value = skyrook::Num::real(d);
            return true;
        }
        return false;
    }

    static handle cast(const skyrook::Num& n, return_value_policy, handle) {
        if (n.is_int) return PyLong_FromDouble(n.value);
        return PyFloat_FromDouble(n.value);
    }
};
}  // namespace pybind11::detail

namespace skyrook::py_common {

namespace py = pybind11;

// Core errors -> the exceptions a Python user of the module would see.
inline void register_errors() {
    static bool done = false;
    if (done) return;
    done = true;
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const skyrook::ZeroDivisionError& e) {
            PyErr_SetString(PyExc_ZeroDivisionError, e.what());
        } catch (const skyrook::MathDomainError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const skyrook::NativeLibError& e) {
            PyErr_SetString(e.entry_missing() ? PyExc_AttributeError : PyExc_OSError, e.what());
        } catch (const skyrook::TypeError& e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        } catch (const skyrook::AttributeError& e) {
            PyErr_SetString(PyExc_AttributeError, e.what());
        } catch (const skyrook::OsError& e) {
            // OSError(errno, strerror[, filename]) picks the errno's subclass.
            py::object err = e.filename.empty()
                                 ? py::reinterpret_borrow<py::object>(PyExc_OSError)(e.err, e.what())
                                 : py::reinterpret_borrow<py::object>(PyExc_OSError)(e.err, e.what(),
                                                                                   e.filename);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(err.ptr())), err.ptr());
        } catch (const skyrook::Interrupted&) {
            if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        } catch (const skyrook::ValueError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const skyrook::NoStreamerError& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
        }
    });
}

// float(x) with Python's rules for a real number: ints, floats, numpy scalars and anything
// with __float__/__index__; anything else raises TypeError (a text is never parsed).
inline double as_real(py::handle h) {
    if (PyFloat_Check(h.ptr())) return PyFloat_AS_DOUBLE(h.ptr());
    const double v = PyFloat_AsDouble(h.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// Items 0..2 of any indexable sequence as reals (IndexError when it has fewer).
inline std::array<double, 3> first3(py::handle seq) {
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) {
        py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(seq.ptr(), i));
        if (!item) {
            // Not a sequence: fall back to __getitem__ (numpy-like objects), same errors.
            PyErr_Clear();
            item = seq[py::int_(i)];
        }
        v[i] = as_real(item);
    }
    return v;
}

// A one-dimensional array of three reals, when `obj` is one (list, tuple or ndarray).
inline std::optional<std::array<double, 3>> as_vec3(py::handle obj) {
    if (py::isinstance<py::array>(obj)) {
        auto arr = py::reinterpret_borrow<py::array>(obj);
        if (arr.ndim() != 1 || arr.shape(0) != 3) return std::nullopt;
        const char k = arr.dtype().kind();
        if (k != 'f' && k != 'i' && k != 'u' && k != 'b') return std::nullopt;
        auto d = py::array_t<double, py::array::forcecast>::ensure(obj);
        if (!d) return std::nullopt;
        return std::array<double, 3>{d.at(0), d.at(1), d.at(2)};
    }
    if (PyList_Check(obj.ptr()) || PyTuple_Check(obj.ptr())) {
        if (PySequence_Size(obj.ptr()) != 3) return std::nullopt;
        std::array<double, 3> v{};
        for (int i = 0; i < 3; ++i) {
            py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(obj.ptr(), i));
            if (!PyFloat_Check(item.ptr()) && !PyLong_Check(item.ptr())) return std::nullopt;
            v[i] = as_real(item);
        }
        return v;
    }
    return std::nullopt;
}

inline py::array_t<double> to_array(const std::array<double, 3>& v) {
    py::array_t<double> r(3);
    auto m = r.mutable_unchecked<1>();
    for (int i = 0; i < 3; ++i) m(i) = v[i];
    return r;
}

inline py::tuple to_tuple(const std::array<double, 3>& v) {
    return py::make_tuple(v[0], v[1], v[2]);
}

// A new list of the objects `v` owns, each one kept alive through `owner` (the Python object
// of the vector's owner).
template <typename T>
py::list owned_list(py::handle owner, const std::vector<std::unique_ptr<T>>& v) {
    py::list l;
    for (const auto& p : v)
        l.append(py::cast(p.get(), py::return_value_policy::reference_internal, owner));
    return l;
}

}  // namespace skyrook::py_common
