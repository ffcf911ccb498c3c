// Key bytes in the redirected mode: each read takes the next byte; the end of input ends the game.
// A read cut short by a stop's signal is the stop, not an error of the input.
#include "sim_host.h"

#include <cerrno>

namespace volley {

int SimHost::next_input_byte() {
    if (!keys_ || input_closed_ || stopped()) return -1;
    for (;;) {
        errno = 0;
        const int c = std::getc(keys_);
        if (c != EOF) return c;
        if (!std::ferror(keys_)) return -1;
        const int err = errno;
        std::clearerr(keys_);
        if (stopped()) return -1;
        if (err == EINTR) continue;  // a signal that asks for nothing
        input_error_ = err ? err : EIO;
        return -1;
    }
}

}  // namespace volley
