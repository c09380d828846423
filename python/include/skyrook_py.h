// Helpers shared by the extension modules of the package: the number caster, the one translation
// of the core's errors into Python exceptions, the module entry point that lets an error of the
// module body through as it is, and the typed settings with readable errors.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "common/errors.h"
#include "common/num.h"

namespace skyrook::py_common {
// A Python int `o` as a Num: exactly when it fits 64 bits, else as its nearest double. False,
// with no Python error set, when it is too large for a real.
inline bool num_of_int(PyObject* o, Num& n) {
    int overflow = 0;
    const long long i = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (i == -1 && PyErr_Occurred()) throw pybind11::error_already_set();
    if (!overflow) {
        n = Num::integer(i);
        return true;
    }
    const double v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw pybind11::error_already_set();
        PyErr_Clear();
        return false;
    }
    n = Num::big_integer(v);
    return true;
}
}  // namespace skyrook::py_common

// skyrook::Num <-> Python int / float: an integer value reads back as int, a real as float. An
// int of at most 64 bits is held exactly; a larger one that a real can hold, as its double.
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
            const object held = reinterpret_steal<object>(idx);
            return skyrook::py_common::num_of_int(held.ptr(), value);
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
        if (n.is_int) return n.exact_int() ? PyLong_FromLongLong(n.whole) : PyLong_FromDouble(n.value);
        return PyFloat_FromDouble(n.value);
    }
};
}  // namespace pybind11::detail

namespace skyrook::py_common {

namespace py = pybind11;

// The one translation of the core's error vocabulary (src/common/errors.h) into Python
// exceptions. Sets the Python error and returns true for an error of the vocabulary; returns
// false for anything else, which pybind11's own translation then handles (std::out_of_range is
// IndexError, std::invalid_argument, std::domain_error and std::length_error are ValueError).
inline bool set_python_error(std::exception_ptr p) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const skyrook::KeyError& e) {
        py::int_ key(e.key);
        PyErr_SetObject(PyExc_KeyError, key.ptr());
        return true;
    } catch (const skyrook::IndexError& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
        return true;
    } catch (const skyrook::TypeError& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
        return true;
    } catch (const skyrook::ValueError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
        return true;
    } catch (const skyrook::AttributeError& e) {
        PyErr_SetString(PyExc_AttributeError, e.what());
        return true;
    } catch (const skyrook::ZeroDivisionError& e) {
        PyErr_SetString(PyExc_ZeroDivisionError, e.what());
        return true;
    } catch (const skyrook::MathDomainError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
        return true;
    } catch (const skyrook::NativeLibError& e) {
        PyErr_SetString(e.entry_missing() ? PyExc_AttributeError : PyExc_OSError, e.what());
        return true;
    } catch (const skyrook::OsError& e) {
        // OSError(errno, strerror[, filename]) picks the errno's subclass.
        py::object err = e.filename.empty()
                             ? py::reinterpret_borrow<py::object>(PyExc_OSError)(e.err, e.what())
                             : py::reinterpret_borrow<py::object>(PyExc_OSError)(e.err, e.what(),
                                                                               e.filename);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(err.ptr())), err.ptr());
        return true;
    } catch (const skyrook::Interrupted&) {
        if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        return true;
    } catch (const skyrook::NoStreamerError& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        return true;
    } catch (...) {
    }
    return false;
}

// Registers the translation once per process (every module calls it first).
inline void register_errors() {
    static bool done = false;
    if (done) return;
    done = true;
    py::register_exception_translator([](std::exception_ptr p) {
        if (!set_python_error(p)) std::rethrow_exception(p);
    });
}

// Sets the Python error for any exception, as a call from Python would see it: the vocabulary
// above, then pybind11's own exceptions and the standard ones as pybind11 translates them.
inline void set_python_error_any(std::exception_ptr p) {
    if (set_python_error(p)) return;
    try {
        std::rethrow_exception(p);
    } catch (py::error_already_set& e) {
        e.restore();
    } catch (const py::builtin_exception& e) {
        e.set_error();
    } catch (const std::out_of_range& e) {
        PyErr_SetString(PyExc_IndexError, e.what());
    } catch (const std::overflow_error& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "out of memory");
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::length_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::domain_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::range_error& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown error");
    }
}

}  // namespace skyrook::py_common

namespace skyrook::py_common {
void name_setter_errors(pybind11::module_ m);
}

// Defines the entry point of an extension module like PYBIND11_MODULE, except that an error
// raised while the module body runs reaches the importer as it is (a bad configuration fails
// the import with the host's IndexError or AttributeError, not ImportError), and the typed
// attributes of its classes refuse a wrong value with an error that names them.
#define SKYROOK_MODULE(name, variable)                                                        \
    static ::pybind11::module_::module_def PYBIND11_CONCAT(skyrook_module_def_, name);        \
    static void PYBIND11_CONCAT(skyrook_module_init_, name)(::pybind11::module_&);            \
    PYBIND11_PLUGIN_IMPL(name) {                                                              \
        PYBIND11_CHECK_PYTHON_VERSION                                                         \
        PYBIND11_ENSURE_INTERNALS_READY                                                       \
        auto m = ::pybind11::module_::create_extension_module(                                \
            PYBIND11_TOSTRING(name), nullptr, &PYBIND11_CONCAT(skyrook_module_def_, name));   \
        try {                                                                                 \
            ::skyrook::py_common::register_errors();                                          \
            PYBIND11_CONCAT(skyrook_module_init_, name)(m);                                   \
            ::skyrook::py_common::name_setter_errors(m);                                      \
            return m.ptr();                                                                   \
        } catch (...) {                                                                       \
            ::skyrook::py_common::set_python_error_any(std::current_exception());             \
            return nullptr;                                                                   \
        }                                                                                     \
    }                                                                                         \
    void PYBIND11_CONCAT(skyrook_module_init_, name)(::pybind11::module_ & (variable))

namespace skyrook::py_common {

// The name of a Python object's type, for error messages.
inline std::string type_name(py::handle h) {
    return Py_TYPE(h.ptr())->tp_name;
}

// The repr of an int for a message, or a phrase where the interpreter refuses to write it out
// (past its digit limit).
inline std::string int_text(py::handle v) {
    PyObject* r = PyObject_Repr(v.ptr());
    if (!r) {
        PyErr_Clear();
        return "an integer too large to write out";
    }
    return py::reinterpret_steal<py::str>(r).cast<std::string>();
}

// The OverflowError of an int that the setting `full` (owner.name) cannot hold: its value for
// an integer setting ("InitialData.epoch_max is out of range: 1180591620717411303424"), "an
// integer too large for a real number" for a real-valued one.
[[noreturn]] inline void int_out_of_range(const std::string& full, py::handle v, bool integral) {
    throw std::overflow_error(full + " is out of range: " +
                              (integral ? int_text(v) : "an integer too large for a real number"));
}

// A value of the wrong type as a TypeError names it: its type; for a number of a type of its
// own (a Decimal, a Fraction, a numpy array) its repr follows, so that the value shows as
// given: "decimal.Decimal (Decimal('1.5'))".
inline std::string wrong_type_text(py::handle v) {
    std::string t = type_name(v);
    if (PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr()) || !PyNumber_Check(v.ptr())) return t;
    PyObject* r = PyObject_Repr(v.ptr());
    if (!r) {
        PyErr_Clear();
        return t;
    }
    return t + " (" + py::reinterpret_steal<py::str>(r).cast<std::string>() + ")";
}

// False for a number that a whole-number setting refuses as it refuses a float: one that only
// converts to an int (a float, a Decimal, a Fraction, a 0-d float array), which the host's int()
// would truncate. An int and whatever is one (__index__: a numpy integer or 0-d integer array)
// pass, and so does anything that is no number (the setting's own conversion refuses it).
inline bool whole_or_no_number(py::handle v) {
    PyObject* o = v.ptr();
    if (PyLong_Check(o)) return true;
    if (PyFloat_Check(o)) return false;
    if (PyIndex_Check(o)) {
        PyObject* i = PyNumber_Index(o);
        if (i) {
            Py_DECREF(i);
            return true;
        }
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        return false;
    }
    return !PyNumber_Check(o) || PyUnicode_Check(o);
}

// A setting's value converted as a bound attribute would convert it, or a TypeError that names
// the attribute and the type it takes: "InitialData.len_max must be int, not str"; an int the
// setting cannot hold, integer or real, is an OverflowError naming it. A whole-number setting
// takes an int (or what is one, __index__), never a number truncated to one.
template <typename T>
T setting_value(py::handle v, const char* owner, const char* name) {
    constexpr bool whole = std::is_integral_v<T> && !std::is_same_v<T, bool>;
    if (whole && !whole_or_no_number(v))
        throw skyrook::TypeError(std::string(owner) + "." + name + " must be int, not " +
                                 wrong_type_text(v));
    py::detail::make_caster<T> c;
    if (!c.load(v, true)) {
        PyErr_Clear();
        const char* want = std::is_same_v<T, bool>          ? "bool"
                           : std::is_integral_v<T>          ? "int"
                           : std::is_same_v<T, std::string> ? "str"
                                                            : "a real number (int or float)";
        if (!std::is_same_v<T, bool> && !std::is_same_v<T, std::string> &&
            PyLong_Check(v.ptr()) && !PyBool_Check(v.ptr()))
            int_out_of_range(std::string(owner) + "." + name, v, std::is_integral_v<T>);
        throw skyrook::TypeError(std::string(owner) + "." + name + " must be " + want + ", not " +
                                 wrong_type_text(v));
    }
    return py::detail::cast_op<T>(std::move(c));
}

// A read-write attribute bound to a member, whose setter refuses a wrong type with a TypeError
// naming it; `check` (optional) refuses a value of the right type that makes no sense.
template <typename C, typename Cls, typename T>
void bind_setting(Cls& cls, const char* owner, const char* name, T C::*member,
                  void (*check)(const char*, const T&) = nullptr) {
    cls.def_property(
        name, [member](const C& c) -> T { return c.*member; },
        [owner, name, member, check](C& c, py::handle v) {
            T value = setting_value<T>(v, owner, name);
            if (check) check(name, value);
            c.*member = std::move(value);
        });
}

// The C++ object (shared holder) of an argument that must be a bound T, or a TypeError naming
// the argument: "initial_data must be InitialData, not dict".
template <typename T>
std::shared_ptr<T> shared_arg(py::handle h, const char* what, const char* type) {
    if (!py::isinstance<T>(h))
        throw skyrook::TypeError(std::string(what) + " must be " + type + ", not " + type_name(h));
    return h.cast<std::shared_ptr<T>>();
}

// The C++ object of an argument that must be a bound T held by its owner (a fighter of the
// world), or a TypeError naming the argument: "fighter must be FighterAgent, not NoneType".
template <typename T>
T& ref_arg(py::handle h, const char* what, const char* type) {
    if (!py::isinstance<T>(h))
        throw skyrook::TypeError(std::string(what) + " must be " + type + ", not " + type_name(h));
    return h.cast<T&>();
}

// float(x) with Python's rules for a real number: ints, floats, numpy scalars and anything
// with __float__/__index__; anything else raises TypeError (a text is never parsed).
inline double as_real(py::handle h) {
    if (PyFloat_Check(h.ptr())) return PyFloat_AS_DOUBLE(h.ptr());
    const double v = PyFloat_AsDouble(h.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// Items 0..2 of any indexable sequence as reals (IndexError when it has fewer), item i
// converted by real(item, i).
template <typename Real>
std::array<double, 3> first3(py::handle seq, Real&& real) {
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) {
        py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(seq.ptr(), i));
        if (!item) {
            // Not a sequence: fall back to __getitem__ (numpy-like objects), same errors.
            PyErr_Clear();
            item = seq[py::int_(i)];
        }
        v[i] = real(item, i);
    }
    return v;
}

inline std::array<double, 3> first3(py::handle seq) {
    return first3(seq, [](py::handle item, int) { return as_real(item); });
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

namespace skyrook::py_common {

// The type a bound setter takes, from the signature pybind11 writes for it ("(self: m.Cls,
// arg0: int) -> None", at the head of its docstring and in its error): the annotation of the
// last parameter, a bound class by its own name, "a real number (int or float)" for float;
// empty when the setter takes any object (it checks for itself) or the text is not a signature.
inline std::string setter_type(const std::string& sig) {
    const auto close = sig.find(") -> ");
    if (sig.empty() || sig[0] != '(' || close == std::string::npos) return {};
    const auto colon = sig.rfind(": ", close);
    if (colon == std::string::npos) return {};
    std::string t = sig.substr(colon + 2, close - colon - 2);
    if (t == "object" || t == "handle") return {};
    if (t.rfind("Optional[", 0) == 0 && t.back() == ']') t = t.substr(9, t.size() - 10) + " or None";
    if (t.rfind("skyrook.", 0) == 0) t = t.substr(t.rfind('.') + 1);
    if (t == "float" || t == "int | float") return "a real number (int or float)";
    return t;
}

// The signature pybind11 keeps for a bound function ("(self: m.Cls, arg0: int) -> None"), or
// empty when `f` is no function bound by it.
inline std::string setter_signature(py::handle f) {
    if (PyInstanceMethod_Check(f.ptr())) f = PyInstanceMethod_GET_FUNCTION(f.ptr());
    if (!PyCFunction_Check(f.ptr())) return {};
    PyObject* self = PyCFunction_GET_SELF(f.ptr());
    if (!self || !PyCapsule_CheckExact(self)) return {};
    auto cap = py::reinterpret_borrow<py::capsule>(self);
    if (!py::detail::is_function_record_capsule(cap)) return {};
    const auto* rec = cap.get_pointer<py::detail::function_record>();
    return rec && rec->signature ? std::string(rec->signature) : std::string();
}

// A typed attribute (def_readwrite, or a property whose setter takes a C++ type) refuses a
// value of the wrong type with pybind11's "incompatible function arguments" and the setter's
// signature. Every such setter of the classes that `m` defines is wrapped so that the error
// names the attribute and the type it takes, as bind_setting does: "ScoreBoard.blue_time must
// be int, not str" (OverflowError for an int out of the C++ range, or too large for a real). A
// value of the right type goes to the original setter, untouched; a setter that takes any
// object is left as it is.
inline void name_setter_errors(py::module_ m) {
    const std::string mod = m.attr("__name__").cast<std::string>();
    py::object property = py::module_::import("builtins").attr("property");
    py::dict attrs = m.attr("__dict__");
    for (auto item : attrs) {
        py::handle cls = item.second;
        if (!PyType_Check(cls.ptr()) ||
            !py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(cls.ptr())))
            continue;
        py::object cls_mod = cls.attr("__module__");
        if (!py::isinstance<py::str>(cls_mod) || cls_mod.cast<std::string>() != mod) continue;
        const std::string owner = cls.attr("__name__").cast<std::string>();
        py::dict members = cls.attr("__dict__");
        for (auto member : members) {
            py::handle prop = member.second;
            if (Py_TYPE(prop.ptr()) != reinterpret_cast<PyTypeObject*>(property.ptr())) continue;
            py::object fset = prop.attr("fset");
            if (!PyCFunction_Check(fset.ptr()) && !PyInstanceMethod_Check(fset.ptr())) continue;
            py::object doc = fset.attr("__doc__");
            if (py::isinstance<py::str>(doc) && setter_type(doc.cast<std::string>()).empty())
                continue;
            const std::string full = owner + "." + py::str(member.first).cast<std::string>();
            // The type the setter takes, from its own signature (a module may leave signatures
            // out of its docstrings): an int setter refuses a number truncated to an int.
            const std::string takes = setter_type(setter_signature(fset));
            const bool whole = takes == "int" || takes == "int or None";
            py::cpp_function wrapped(
                [fset, full, takes, whole](py::handle self, py::handle v) {
                    if (whole && !whole_or_no_number(v))
                        throw skyrook::TypeError(full + " must be " + takes + ", not " +
                                                 wrong_type_text(v));
                    PyObject* r = PyObject_CallFunctionObjArgs(fset.ptr(), self.ptr(), v.ptr(), nullptr);
                    if (r) {
                        Py_DECREF(r);
                        return;
                    }
                    py::error_already_set e;
                    const std::string text = e.what();
                    const auto sig = text.find("1. (");
                    if (!e.matches(PyExc_TypeError) ||
                        text.find("incompatible function arguments") == std::string::npos ||
                        sig == std::string::npos)
                        throw e;
                    const std::string want = setter_type(text.substr(sig + 3));
                    if (want.empty()) throw e;
                    const bool real = want == "a real number (int or float)";
                    if ((real || want.rfind("int", 0) == 0) && PyLong_Check(v.ptr()) &&
                        !PyBool_Check(v.ptr()))
                        int_out_of_range(full, v, !real);
                    throw skyrook::TypeError(full + " must be " + want + ", not " + type_name(v));
                },
                py::is_method(cls));
            py::setattr(cls, member.first,
                        property(prop.attr("fget"), wrapped, prop.attr("fdel"), prop.attr("__doc__")));
        }
    }
}

}  // namespace skyrook::py_common
