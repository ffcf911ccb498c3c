// Writes the framebuffer as an indexed PNG in the standard palette.
#pragma once

#include <string>

#include "framebuffer.h"

namespace volley {

// False, with the reason in `error`, when the file cannot be written.
bool write_png(const std::string& path, const Framebuffer& screen, std::string& error);

}  // namespace volley
