// A read is made only when poll says standard input is readable, so it never blocks, and the
// descriptor's flags, shared with whoever else holds it, stay as they were.
#include "stdin_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace volley {

KeySupply StdinKeys::next(Time) {
    // A stop ends the input even while bytes keep coming.
    if (stop_.requested()) return KeySupply::end();
    if (at_ < size_) {
        if (++given_ > burst) {
            given_ = 0;
            return KeySupply::input();
        }
        return KeySupply::text(KeyText::character(buffer_[at_++]));
    }
    given_ = 0;
    if (ended_) return KeySupply::end();
    for (;;) {
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&pfd, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return KeySupply::input();
        // POLLHUP and POLLERR too, and a failed poll: the read tells.
        const ssize_t n = read(STDIN_FILENO, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return KeySupply::input();
        if (n <= 0) {
            if (n < 0) error_ = errno;  // not the end of the input: the program must say so
            ended_ = true;
            return KeySupply::end();
        }
        size_ = static_cast<std::size_t>(n);
        at_ = 1;
        return KeySupply::text(KeyText::character(buffer_[0]));
    }
}

}  // namespace volley
