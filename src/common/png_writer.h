// Writes the framebuffer as an indexed PNG in the standard palette.
#pragma once

#include <cstdio>
#include <string>

#include "framebuffer.h"

namespace volley {

// Writes into `out` (the caller flushes and closes it); false, with the reason after "cannot
// write `path`" in `error`, when encoding fails.
bool write_png(std::FILE* file, const std::string& path, const Framebuffer& screen,
               std::string& error);

}  // namespace volley
