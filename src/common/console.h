// Console texts of the core library written past every stream object: whole, straight to the
// process's standard error descriptor. For reports made where no stream may be used (a reader
// thread at process exit) and as the fall-back of a face whose own stream cannot take a text.
//
// Invariant: a write never throws; an interrupted write goes on, a failed one is given up.
#pragma once

#include <string_view>

namespace skyrook {

// Writes `text` as it is (its line ends included) to descriptor 2.
void write_stderr_fd(std::string_view text) noexcept;

}  // namespace skyrook
