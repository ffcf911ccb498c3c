// A read is made only when poll says standard input is readable, so it never blocks, and the
// descriptor's flags, shared with whoever else holds it, stay as they were.
#include "stdin_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace volley {

StdinKeys::Fill StdinKeys::fill() {
    for (;;) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&pfd, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Fill::none;
        // POLLHUP and POLLERR too, and a failed poll: the read tells.
        const ssize_t n = read(STDIN_FILENO, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return Fill::none;
        if (n <= 0) {
            if (n < 0) error_ = errno;  // not the end of the input: the program must say so
            return Fill::ended;
        }
        size_ = static_cast<std::size_t>(n);
        return Fill::bytes;
    }
}

}  // namespace volley
