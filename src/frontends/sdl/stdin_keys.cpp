// What every system's standard input shares: bytes at hand are given one a read, in bursts that
// leave the loop its events; a stop ends the input even while bytes keep coming.
#include "stdin_keys.h"

namespace volley {

KeySupply StdinKeys::next(Time) {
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
    switch (fill()) {
        case Fill::none:
            return KeySupply::input();
        case Fill::ended:
            ended_ = true;
            return KeySupply::end();
        case Fill::bytes:
            break;
    }
    at_ = 1;
    return KeySupply::text(KeyText::character(buffer_[0]));
}

}  // namespace volley
