#include "common/decimal_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace skyrook {

void append_fixed(std::string& out, double x, int places) {
    if (places < 0 || places > 17) throw std::invalid_argument("append_fixed: places out of range");
    if (std::isnan(x)) {
        out += "nan";
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return;
    }
    // Fast path: with a 64-bit long double mantissa, x (53 bits) times 10^places (at most 7
    // bits for 2 places, 10 for 3) is exact, and rounding it to an integer in the default
    // rounding mode is round-half-even on the exact value, as the exact conversion does.
    if constexpr (std::numeric_limits<long double>::digits >= 64) {
        if (places == 2 || places == 3) {
            const long double scale = places == 2 ? 100.0L : 1000.0L;
            if (std::fabs(x) < 1e15) {
                const long long q = std::llrint(static_cast<long double>(x) * scale);
                unsigned long long a = q < 0 ? 0ULL - static_cast<unsigned long long>(q)
                                             : static_cast<unsigned long long>(q);
                char tmp[24];
                int n = 0;
                do {
                    tmp[n++] = char('0' + a % 10);
                    a /= 10;
                } while (a != 0 || n <= places);
                if (std::signbit(x)) out += '-';
                for (int i = n - 1; i >= places; --i) out += tmp[i];
                out += '.';
                for (int i = places - 1; i >= 0; --i) out += tmp[i];
                return;
            }
        }
    }
    // The largest finite double has 309 integer digits.
    char buf[340];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, places);
    out.append(buf, r.ptr);
}

std::string fixed_text(double x, int places) {
    std::string s;
    append_fixed(s, x, places);
    return s;
}

}  // namespace skyrook
