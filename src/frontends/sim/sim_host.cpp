// Key bytes in the redirected mode: each read takes the next byte; the end of input ends the game.
#include "sim_host.h"

namespace volley {

int SimHost::next_input_byte() {
    if (!keys_ || input_closed_) return -1;
    const int c = std::getc(keys_);
    if (c == EOF) {
        if (std::ferror(keys_)) input_error_ = true;
        return -1;
    }
    return c;
}

}  // namespace volley
