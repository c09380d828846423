// A number that remembers whether it is an integer or a real.
//
// Several values of the system start as integers and become reals through arithmetic (a
// fighter's health, a missile's state code). Outside interfaces (observations, record files,
// the agent link) show them in their current form: 3 stays "3", 2.5 is "2.5", and a state code
// copied from the missile model is the real 1.0.
//
// `value` is always the number as a double, the one every computation reads. An integer also
// keeps its exact 64-bit value in `whole`, so that an int a caller gives (a trigger, a round
// limit) reads back unchanged even beyond 2^53, where the double rounds it.
//
// Invariants:
//  - is_int and double(whole) == value: `whole` is the integer, exactly (exact_int()).
//  - is_int otherwise: an integer beyond the 64-bit range, known only as the double `value`
//    (whole is then 0, which no such value equals). A writer that changes an integer's value
//    goes through the constructors, add_int or with_value, never `value` alone.
//  - not is_int: a real; `whole` means nothing.
#pragma once

#include <cstdint>

namespace skyrook {

struct Num {
    double value = 0.0;
    bool is_int = true;
    long long whole = 0;  // the exact integer while double(whole) == value (see above)

    constexpr Num() = default;
    constexpr Num(int v) : value(v), is_int(true), whole(v) {}                 // NOLINT(implicit)
    constexpr Num(long v) : value(double(v)), is_int(true), whole(v) {}        // NOLINT(implicit)
    constexpr Num(long long v) : value(double(v)), is_int(true), whole(v) {}   // NOLINT(implicit)
    constexpr Num(double v) : value(v), is_int(false), whole(0) {}             // NOLINT(implicit)

    static constexpr Num integer(long long v) { return Num(v); }
    static constexpr Num real(double v) { return Num(v); }
    // An integer beyond the 64-bit range, held as its nearest double `v` (|v| >= 2^63).
    static constexpr Num big_integer(double v) {
        Num n;
        n.value = v;
        n.whole = 0;
        return n;
    }

    // An integer whose exact value `whole` holds (every int of at most 64 bits).
    constexpr bool exact_int() const { return is_int && double(whole) == value; }
    // An integer beyond the 64-bit range.
    constexpr bool big_int() const { return is_int && double(whole) != value; }

    constexpr operator double() const { return value; }  // NOLINT(implicit)

    // Arithmetic with a real turns an integer into a real, as Python's would.
    constexpr Num& operator+=(double d) { value += d; is_int = false; return *this; }
    constexpr Num& operator-=(double d) { value -= d; is_int = false; return *this; }
    // Integer arithmetic keeps the kind. An exact integer stays exact while the result fits 64
    // bits (its double is then the exact result's, rounded once); past that, and for a real or
    // an integer beyond 64 bits, the double carries on alone.
    constexpr Num& add_int(long long i) {
        long long sum = 0;
        if (exact_int() && !__builtin_add_overflow(whole, i, &sum)) {
            whole = sum;
            value = double(sum);
            return *this;
        }
        value += double(i);
        whole = 0;  // now beyond 64 bits (or a real, where whole means nothing)
        return *this;
    }
    // The same kind of number times k, as add_int keeps it: exact for an integer whose product
    // fits 64 bits.
    constexpr Num times(long long k) const {
        long long product = 0;
        if (exact_int() && !__builtin_mul_overflow(whole, k, &product)) return Num(product);
        return with_value(value * double(k));
    }
    // The same kind of number with the value v (an integer stays an integer): for whole results
    // only, such as a sign or a doubled integer.
    constexpr Num with_value(double v) const {
        if (!is_int) return Num(v);
        if (v > -0x1p63 && v < 0x1p63) return Num(static_cast<long long>(v));
        return big_integer(v);
    }
};

}  // namespace skyrook
