// The rally frame as it was before the game's routines could wait (commit 075acc2), kept for
// frame_bench's figures alone: a copy of that frame's code, which no program links.
#pragma once

#include <memory>

namespace volley::before_coroutines {

struct Rally;

// A game of then at the start of its first rally: the level serve, the console with no key.
std::unique_ptr<Rally, void (*)(Rally*)> start_rally();
// One rally frame, called as that frame_bench called it; false once the rally has ended.
bool play_frame(Rally& rally);

}  // namespace volley::before_coroutines
