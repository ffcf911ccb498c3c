// While volley shows a replay the window's keys do not reach the game: they come here, and
// Escape among them stops the replay as closing the window does.
#pragma once

#include "key_queue.h"
#include "stop_signal.h"

namespace volley {

class PlayKeys {
  public:
    explicit PlayKeys(StopSignal& stop) : stop_(stop) {}
    KeyQueue& queue() { return keys_; }
    // On the main thread, after each key the window gave.
    void key_pushed() {
        for (KeyText k = keys_.pop(); !k.empty(); k = keys_.pop())
            if (k.is(27)) stop_.request();
    }

  private:
    StopSignal& stop_;
    KeyQueue keys_;
};

}  // namespace volley
