// Python's float texts built on the shortest round-trip and the exact fixed-precision
// conversions of <charconv> (both correctly rounded from the exact binary value).
#include "common/num_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace skyrook {

namespace {

// Largest number of places Python's round still looks at for a double; past it round(x, n) is x.
constexpr int kRoundPlacesMax = 323;

}  // namespace

void append_py_repr(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return;
    }
    // Shortest digits in exponent form: [-]d[.ddd]e(+|-)xx
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
    const char* p = sci;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    int n = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int exp10 = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp10);
    // x = 0.d1d2...dn * 10^decpt
    const int decpt = exp10 + 1;
    if (x == 0.0) {
        out += "0.0";
        return;
    }
    if (decpt <= -4 || decpt > 16) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        out += 'e';
        const int e = decpt - 1;
        out += e < 0 ? '-' : '+';
        const int a = e < 0 ? -e : e;
        if (a < 10) out += '0';
        out += std::to_string(a);
        return;
    }
    if (decpt <= 0) {
        out += "0.";
        out.append(std::size_t(-decpt), '0');
        out.append(digits, n);
    } else if (decpt >= n) {
        out.append(digits, n);
        out.append(std::size_t(decpt - n), '0');
        out += ".0";
    } else {
        out.append(digits, decpt);
        out += '.';
        out.append(digits + decpt, n - decpt);
    }
}

std::string py_repr(double x) {
    std::string s;
    append_py_repr(s, x);
    return s;
}

void append_py_int_text(std::string& out, double x) {
    if (!std::isfinite(x)) {
        append_py_repr(out, x);
        return;
    }
    if (x == 0.0) {  // no negative zero among integers
        out += '0';
        return;
    }
    char buf[400];
    if (std::fabs(x) < 0x1p63) {  // the common case: the digits of a 64-bit integer
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x));
        out.append(buf, res.ptr);
        return;
    }
    const auto res = std::to_chars(buf, buf + sizeof buf, std::trunc(x), std::chars_format::fixed, 0);
    out.append(buf, res.ptr);
}

std::string py_int_text(double x) {
    std::string s;
    append_py_int_text(s, x);
    return s;
}

double py_round(double x, int nd) {
    if (!std::isfinite(x) || nd > kRoundPlacesMax) return x;
    if (nd < 0) throw std::invalid_argument("py_round: negative places are not supported");
    if (nd <= 22) {
        // Fast path: x * 10^nd is exactly p + e (an error-free product), so the integer it
        // rounds to (ties to even on the exact value) is known from p and the sign of e as long
        // as the spacing of doubles near p is at most 1/2. The quotient n / 10^nd of two exact
        // doubles is then the double nearest to the decimal result, as Python's round gives it.
        static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const double scale = kPow10[nd];
        const double p = x * scale;
        if (std::fabs(p) < 0x1p52) {
            const double e = std::fma(x, scale, -p);
            double n = std::nearbyint(p);  // ties to even
            if (e != 0.0 && std::fabs(p - std::trunc(p)) == 0.5) n = e > 0.0 ? std::ceil(p) : std::floor(p);
            const double y = n / scale;
            return y == 0.0 ? std::copysign(0.0, x) : y;  // a negative value rounding to zero is -0.0
        }
    }
    char buf[720];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, nd);
    double y = 0.0;
    std::from_chars(buf, res.ptr, y);
    return y;
}

// The integer text of a Num integer: its exact value when it has one, else its double's digits.
static void append_num_int_text(std::string& out, const Num& n) {
    if (!n.exact_int()) {
        append_py_int_text(out, n.value);
        return;
    }
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, n.whole);
    out.append(buf, res.ptr);
}

void append_py_repr(std::string& out, const Num& n) {
    if (n.is_int) {
        append_num_int_text(out, n);
    } else {
        append_py_repr(out, n.value);
    }
}

std::string py_repr(const Num& n) {
    std::string s;
    append_py_repr(s, n);
    return s;
}

void append_py_round3_text(std::string& out, double x) { append_py_repr(out, py_round(x, 3)); }

std::string py_round3_text(double x) {
    std::string s;
    append_py_round3_text(s, x);
    return s;
}

void append_py_round3_text(std::string& out, const Num& n) {
    if (n.is_int) {
        append_num_int_text(out, n);
    } else {
        append_py_round3_text(out, n.value);
    }
}

std::string py_round3_text(const Num& n) {
    std::string s;
    append_py_round3_text(s, n);
    return s;
}

}  // namespace skyrook
