// The bytes come from the reading thread's store, taken without waiting: the loop waits on its
// event when there are none.
#include "stdin_keys.h"
#include "stdin_thread.h"

namespace volley {

StdinKeys::Fill StdinKeys::fill() {
    bool ended = false;
    const std::size_t n = stdin_thread::take(buffer_, sizeof buffer_, ended, error_);
    if (n == 0) return ended ? Fill::ended : Fill::none;
    size_ = n;
    return Fill::bytes;
}

}  // namespace volley
