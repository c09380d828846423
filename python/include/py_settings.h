// The settings of InitialData as the bindings read them from Python objects: an instance's
// assignment, a subclass's attribute, the environment's copies at construction. Every reader
// converts as the setting's type asks (TypeError or OverflowError naming the setting) and then
// applies the setting's rule of the core's table (src/config/ScenarioCfg.h), so that a value
// that cannot work is refused with the same error wherever it comes from.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "config/ScenarioCfg.h"
#include "control_input.h"
#include "skyrook_py.h"

namespace skyrook::py_common {

inline bool is_side_count(const char* name) {
    return std::strcmp(name, "num_blue") == 0 || std::strcmp(name, "num_red") == 0;
}

// A side count: any int is read exactly, however large, so that the rule names its true value
// (a count other than 2 is a ValueError); anything that is not an int, the TypeError naming it.
inline int side_count_value(py::handle v, const char* name) {
    if (!PyIndex_Check(v.ptr()) || !whole_or_no_number(v))
        return setting_value<int>(v, "InitialData", name);
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
    if (!i) throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0) InitialData::refuse_side_count(name, int_text(i));
    InitialData::check_side_count(name, n);
    return static_cast<int>(n);
}

// The value of the InitialData setting `name`, of type T, from the Python object `v`.
template <typename T>
T read_setting(py::handle v, const char* name) {
    if constexpr (std::is_same_v<T, int>) {
        if (is_side_count(name)) return side_count_value(v, name);
    }
    T value = setting_value<T>(v, "InitialData", name);
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Num>)
        InitialData::check_setting(name, double(value));
    if constexpr (std::is_same_v<T, int>) InitialData::check_int_setting(name, value);
    return value;
}

}  // namespace skyrook::py_common
