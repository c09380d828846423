// Number texts exactly as Python writes them, for every outside text interface (the agent link's
// observations, the record files).
//
// py_repr(double) is Python's repr of a float: the shortest digit string that reads back to the
// same double, written positionally with at least one digit after the point ("3.0", "0.0001")
// when the decimal exponent lies in [-4, 16), else in exponent form with a signed exponent of at
// least two digits ("1e-05", "1.5e+16"); "-0.0", "nan", "inf", "-inf".
// py_round(x, nd) is Python's round(x, nd) for a float: correctly rounded from the exact binary
// value (ties to even on the exact decimal expansion), so round(2.675, 2) is 2.67.
// A Num shows as its integer text when it is an integer, else as its real text; the rounded form
// leaves integers unchanged, as Python's round(int, 3) does.
// All functions are pure, thread-safe and allocate only the returned string; the append_* forms
// write into a caller's buffer without any other allocation.
#pragma once

#include <string>

#include "common/num.h"

namespace skyrook {

// Python repr of a float.
std::string py_repr(double x);
void append_py_repr(std::string& out, double x);

// Python str of an integral double (the integer text of a Num integer): "3", "-12". Integers past
// 2^53 are written with all their digits, as Python's int would after the exact conversion.
std::string py_int_text(double x);
void append_py_int_text(std::string& out, double x);

// Python round(x, nd) for a float, nd >= 0 (no caller rounds to tens); NaN and infinities come
// back unchanged.
double py_round(double x, int nd);

// The Num as Python would print it: integer text or real repr.
std::string py_repr(const Num& n);
void append_py_repr(std::string& out, const Num& n);

// Python repr(round(v, 3)) for a Num: integers unchanged, reals rounded to 3 places.
std::string py_round3_text(const Num& n);
void append_py_round3_text(std::string& out, const Num& n);
std::string py_round3_text(double x);  // a real
void append_py_round3_text(std::string& out, double x);

}  // namespace skyrook
