// A line shown for a moment over the scaled picture when the player changes a setting: painted
// into the window's canvas only, never into the game's framebuffer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "picture_layout.h"

namespace volley {

inline constexpr auto notice_shown_for = std::chrono::milliseconds(1500);

// Where the notice's box goes for a picture placed at `picture` in the canvas: centred near
// the top of the picture, its letters the game's font at a whole scale.
Rect notice_box(const std::string& text, Rect picture);

// Paints the box and its text into a canvas of 0xAARRGGBB pixels; returns the box.
Rect paint_notice(const std::string& text, Rect picture, std::uint32_t* canvas, int pitch_pixels);

}  // namespace volley
