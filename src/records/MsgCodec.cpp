/*
 * Converts a numeric control-mode code to the enumeration, or throws a ValueError that shows the
 * code as Python would write an integer or a short real.
 */
#include "records/MsgCodec.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/errors.h"

namespace skyrook {

ControlMode control_mode_from_code(double code) {
    // NaN fails the comparisons and falls through to the error; -0.0 passes and gives mode 0.
    if (code >= 0 && code <= 4 && code == std::floor(code)) return static_cast<ControlMode>(int(code));
    std::string shown;
    // 7.0 is shown as 7 and 2.5 as 2.5. The 1e18 limit keeps the cast within the range of long
    // long.
    if (std::isfinite(code) && code == std::floor(code) && std::fabs(code) < 1e18) {
        shown = std::to_string(static_cast<long long>(code));
    } else {
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, code);  // shortest round trip
        shown.assign(buf, r.ptr);
    }
    throw ValueError(shown + " is not a valid ControlMode");
}

}  // namespace skyrook
