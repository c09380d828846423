// A number that remembers whether it is an integer or a real.
//
// Several values of the system start as integers and become reals through arithmetic (a
// fighter's health, a missile's state code). Outside interfaces (observations, record files,
// the agent link) show them in their current form: 3 stays "3", 2.5 is "2.5", and a state code
// copied from the missile model is the real 1.0.
#pragma once

namespace skyrook {

struct Num {
    double value = 0.0;
    bool is_int = true;

    constexpr Num() = default;
    constexpr Num(int v) : value(v), is_int(true) {}          // NOLINT(implicit)
    constexpr Num(long v) : value(double(v)), is_int(true) {}  // NOLINT(implicit)
    constexpr Num(long long v) : value(double(v)), is_int(true) {}  // NOLINT(implicit)
    constexpr Num(double v) : value(v), is_int(false) {}      // NOLINT(implicit)

    static constexpr Num integer(long long v) { return Num(v); }
    static constexpr Num real(double v) { return Num(v); }

    constexpr operator double() const { return value; }  // NOLINT(implicit)

    // Arithmetic with a real turns an integer into a real, as Python's would.
    constexpr Num& operator+=(double d) { value += d; is_int = false; return *this; }
    constexpr Num& operator-=(double d) { value -= d; is_int = false; return *this; }
    constexpr Num& add_int(long long i) { value += double(i); return *this; }
};

}  // namespace skyrook
