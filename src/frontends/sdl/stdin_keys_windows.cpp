// The bytes come from the reading thread's store, taken without waiting: the loop waits on its
// event when there are none.
#include "stdin_keys.h"
#include "stdin_thread.h"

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
    bool ended = false;
    const std::size_t n = stdin_thread::take(buffer_, sizeof buffer_, ended, error_);
    if (n == 0) {
        if (!ended) return KeySupply::input();
        ended_ = true;
        return KeySupply::end();
    }
    size_ = n;
    at_ = 1;
    return KeySupply::text(KeyText::character(buffer_[0]));
}

}  // namespace volley
