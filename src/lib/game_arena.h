// Where the library's games live: slots of one size in blocks of 8 MiB that the kernel may back
// with 2 MiB pages. A game's record is a screen and more (over 200 KiB); a batch of hundreds
// stepped in turn touches a few rows of each, and with small pages nearly every row is a miss in
// the translation buffers as well as in the caches. A block is given back when its last game goes.
#pragma once

#include <cstddef>

namespace volley::lib {

// Memory for one object of `size` bytes: a slot when it fits one (the size the first call asked
// for) and a block has room or can be mapped, else the heap's; throws std::bad_alloc. Thread safe;
// a fork child takes and gives back as its parent did.
void* take_game_slot(std::size_t size);
void give_game_slot(void* slot) noexcept;

}  // namespace volley::lib
