// Windows: standard input read by a thread of its own, since a pipe or a console cannot be
// waited on with the window's messages; the loop waits on its event instead. One per program.
#pragma once

#include <cstddef>

namespace volley::stdin_thread {

// Set while bytes or the end of input are at hand. The first call starts the reading.
void* ready_event();
// Takes up to `size` bytes without waiting; 0 when none are at hand, and then `ended` (with
// `error`, an errno, when a read failed) once there will be none.
std::size_t take(unsigned char* to, std::size_t size, bool& ended, int& error);

}  // namespace volley::stdin_thread
