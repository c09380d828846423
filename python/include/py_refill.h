// The raw CPython layer under the bindings that refill Python dictionaries in place every step
// (the observation records; the console read-outs and the agent link reuse it): interned keys,
// the in-place refill of a dictionary, the reference-count test that lets a float take a new
// value, the look-up of bound C++ objects through pybind11's internals, and the scratch tables
// that survive a finaliser building another record.
//
// What it relies on (true of CPython 3.8 to 3.13 and of pybind11 2.x):
//  - PyDict_Next hands back the stored key objects, so a key is recognised by identity with the
//    interned string it was stored under; assigning a present key keeps the order of the keys.
//  - PyLong_FromLong(i) for 0 <= i < 256 returns the interpreter's shared small integer (these
//    are immortal from 3.12): a value equal to one of them is recognised by identity.
//  - A float referenced only by the dictionary can take a new value in place
//    (PyFloatObject.ob_fval): no one else can see it, and no Python code runs between the test
//    and the write. On a free-threaded build (Py_GIL_DISABLED) the reference count proves
//    nothing, so a new float is made there.
//  - Replacing a dictionary value can release the old one and run its finaliser, which may run
//    any Python code, even another build: ReentrantScratch gives a nested build its own tables.
//  - pybind11's internals: get_type_info, instance::get_value_and_holder and
//    find_registered_python_instance.
// Nothing here depends on a type's version tag (Py_TPFLAGS_VALID_VERSION_TAG, unused from
// CPython 3.13): the values the builders compare with live in C++ and are current at all times.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "common/errors.h"

#if PY_VERSION_HEX < 0x03080000
#error "the in-place refill needs CPython 3.8 or later"
#endif

namespace skyrook::py_fast {

namespace py = pybind11;

// An interned string that lives as long as the process.
inline PyObject* intern(std::string_view s) {
    PyObject* o = PyUnicode_InternFromString(std::string(s).c_str());
    if (!o) throw py::error_already_set();
    return o;
}

template <std::size_t N>
void intern_all(PyObject* (&dst)[N], const std::array<std::string_view, N>& keys) {
    for (std::size_t i = 0; i < N; ++i) dst[i] = intern(keys[i]);
}

constexpr int kSmallInts = 256;

// The interpreter's shared integer object for 0 <= i < kSmallInts.
inline PyObject* small_int(int i) {
    static PyObject* cache[kSmallInts] = {};
    if (!cache[i]) cache[i] = PyLong_FromLong(i);
    return cache[i];
}

// Whether `cur` is an int object equal to the integral value v (integers are immutable, so
// keeping one changes nothing anyone can see).
inline bool same_int(PyObject* cur, double v) {
    if (!PyLong_CheckExact(cur)) return false;
    if (v >= 0 && v < kSmallInts && v == std::floor(v)) return small_int(static_cast<int>(v)) == cur;
    int overflow = 0;
    const long long have = PyLong_AsLongLongAndOverflow(cur, &overflow);
    if (overflow != 0 || (have == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return false;
    }
    return std::isfinite(v) && static_cast<double>(have) == v && std::fabs(v) < 9.0e15;
}

// Whether `cur` is a float that holds v now: one with the same bits, or one that only the
// dictionary references, which takes v in place.
inline bool holds_float(PyObject* cur, double v) {
    if (!PyFloat_CheckExact(cur)) return false;
    const double have = PyFloat_AS_DOUBLE(cur);
    if (std::memcmp(&have, &v, sizeof have) == 0) return true;
#ifdef Py_GIL_DISABLED
    return false;
#else
    if (Py_REFCNT(cur) != 1) return false;
    reinterpret_cast<PyFloatObject*>(cur)->ob_fval = v;
    return true;
#endif
}

// Writes n values into `dict` under `keys`, in key order. `src` gives, for item i:
//   PyObject* given(i)          a value to store as it is (borrowed), or nullptr;
//   bool keep(i, PyObject* cur) whether the value the dictionary holds can stay;
//   PyObject* make(i)           a new reference to the value (nullptr with a Python error).
// When the dictionary already holds the keys in this order (every call after the first), its
// values are walked in step with the items and kept where they can; otherwise each key is
// assigned. A dictionary of a subclass is written through its own item assignment.
template <typename Source>
void refill_dict(PyObject* dict, std::size_t n, PyObject* const* keys, Source& src) {
    const bool exact = PyDict_CheckExact(dict);
    bool walking = exact;
    Py_ssize_t pos = 0;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* given = src.given(i);
        if (walking) {
            PyObject *k = nullptr, *cur = nullptr;
            if (PyDict_Next(dict, &pos, &k, &cur) && k == keys[i]) {
                if (given ? cur == given : src.keep(i, cur)) continue;
            } else {
                walking = false;  // keys missing or in another order: plain assignments
            }
        }
        PyObject* v;
        if (given) {
            v = given;
            Py_INCREF(v);
        } else {
            v = src.make(i);
        }
        if (!v) throw py::error_already_set();
        // Assigning a present key keeps the key set, so the walk may go on.
        const int rc = exact ? PyDict_SetItem(dict, keys[i], v) : PyObject_SetItem(dict, keys[i], v);
        Py_DECREF(v);
        if (rc < 0) throw py::error_already_set();
    }
}

// The list index `num` as a C++ long, with the errors a list index gives.
inline long list_index(py::handle num) {
    if (!PyIndex_Check(num.ptr()))
        throw skyrook::TypeError(std::string("list indices must be integers or slices, not ") +
                             Py_TYPE(num.ptr())->tp_name);
    const Py_ssize_t i = PyNumber_AsSsize_t(num.ptr(), PyExc_IndexError);
    if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
    return static_cast<long>(i);
}

// The Python type of a bound C++ class, looked up once it has been registered (the modules that
// bind it may be imported after the caller's).
template <typename T>
PyTypeObject* bound_type() {
    static PyTypeObject* type = nullptr;
    if (!type)
        if (const auto* ti = py::detail::get_type_info(typeid(T))) type = ti->type;
    return type;
}

// The C++ object of an instance of a bound class (its type checked by the caller).
template <typename T>
T& cpp_of(py::handle h) {
    static const py::detail::type_info* ti = nullptr;
    if (!ti) ti = py::detail::get_type_info(typeid(T));
    if (!ti) throw skyrook::TypeError("the class is not bound");
    auto* inst = reinterpret_cast<py::detail::instance*>(h.ptr());
    void* p = inst->get_value_and_holder(ti, true).value_ptr();
    if (!p) throw skyrook::TypeError("the object is not initialised");
    return *static_cast<T*>(p);
}

// The Python object that wraps a C++ object, if one does (an instance of the bound class or of
// a Python subclass); a null object otherwise.
template <typename T>
py::object python_face(const T* p) {
    static const py::detail::type_info* ti = nullptr;
    if (!ti) ti = py::detail::get_type_info(typeid(T));
    if (!ti || !p) return py::object();
    return py::reinterpret_steal<py::object>(
        py::detail::find_registered_python_instance(const_cast<T*>(p), ti));
}

// Scratch tables of type T for a build that runs under the GIL. A build started while another
// is under way (from a finaliser run by a dictionary write) gets tables of its own.
template <typename T>
class ReentrantScratch {
public:
    ReentrantScratch() {
        if (depth_++ > 0) nested_ = std::make_unique<T>();
    }
    ~ReentrantScratch() { --depth_; }
    ReentrantScratch(const ReentrantScratch&) = delete;
    ReentrantScratch& operator=(const ReentrantScratch&) = delete;
    T& tables() { return nested_ ? *nested_ : shared(); }

private:
    static T& shared() {
        static T t;
        return t;
    }
    static inline int depth_ = 0;
    std::unique_ptr<T> nested_;
};

}  // namespace skyrook::py_fast
