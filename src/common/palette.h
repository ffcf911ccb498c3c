// The standard 16-colour palette of the PC's graphics modes, as 0xRRGGBB, and the one place
// where a colour number becomes the channels that a picture, a canvas or a file wants.
#pragma once

#include <array>
#include <cstdint>

namespace volley {

inline constexpr std::array<std::uint32_t, 16> pc_palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// A colour of the palette, opaque, channel by channel.
struct Rgba {
    std::uint8_t r, g, b, a;
};

// Colour numbers beyond 15 wrap, as the four bit planes would.
constexpr Rgba pc_rgba(unsigned colour) {
    const std::uint32_t c = pc_palette[colour & 15];
    return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
            static_cast<std::uint8_t>(c), 0xFF};
}

// The same colour as one 0xAARRGGBB word (SDL's ARGB8888).
constexpr std::uint32_t pc_argb(unsigned colour) {
    const Rgba c = pc_rgba(colour);
    return (std::uint32_t{c.a} << 24) | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) |
           c.b;
}

}  // namespace volley
