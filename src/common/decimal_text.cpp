#include "common/decimal_text.h"

#include <charconv>
#include <cmath>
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
