#include "common/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace skyrook {

void write_stderr_fd(std::string_view text) noexcept {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
}

}  // namespace skyrook
