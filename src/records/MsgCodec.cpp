#include "records/MsgCodec.h"

#include <stdexcept>
#include <string>

namespace skyrook {

ControlMode control_mode_from_code(long code) {
    if (code < 0 || code > 4)
        throw std::invalid_argument(std::to_string(code) + " is not a valid ControlMode");
    return static_cast<ControlMode>(code);
}

}  // namespace skyrook
