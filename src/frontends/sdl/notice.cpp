// The game's own font, scaled by a whole number so that its letters stay crisp at any size.
#include "notice.h"

#include <algorithm>

#include "font.h"

namespace volley {

namespace {

constexpr std::uint32_t notice_ink = 0xFFFFFFFFu;
constexpr std::uint32_t notice_paper = 0xFF0000AAu;  // the palette's blue: plainly not the game

// One step for each 240 rows of picture height: 960 rows give 4, and anything under 480 gives 1.
// The floor of 1 also keeps paint_notice from dividing by zero.
int scale_of(Rect picture) {
    return std::max(1, picture.h / 240);
}

}  // namespace

// Each byte of the text takes a cell 8 font pixels wide, with 4 more as padding on each side: 10
// bytes at scale 4 make 320 + 32 = 352 pixels. A box too large for the picture is cut to its size,
// and the text then loses its end.
Rect notice_box(const std::string& text, Rect picture) {
    const int scale = scale_of(picture);
    const int pad = 4 * scale;
    int w = static_cast<int>(text.size()) * 8 * scale + 2 * pad;
    int h = glyph_rows * scale + 2 * pad;
    w = std::min(w, picture.w);
    h = std::min(h, picture.h);
    return {picture.x + (picture.w - w) / 2, picture.y + picture.h / 10, w, h};
}

Rect paint_notice(const std::string& text, Rect picture, std::uint32_t* canvas, int pitch_pixels) {
    const Rect box = notice_box(text, picture);
    const int scale = scale_of(picture);
    const int pad = 4 * scale;
    for (int y = 0; y < box.h; ++y) {
        std::uint32_t* row = canvas + static_cast<std::ptrdiff_t>(box.y + y) * pitch_pixels + box.x;
        const int gy = (y - pad) / scale;
        // The test on y is needed as well: division truncates towards zero, so the last padding
        // rows above the text also give gy 0.
        const bool text_row = y >= pad && gy < glyph_rows;
        for (int x = 0; x < box.w; ++x) {
            bool ink = false;
            if (text_row && x >= pad) {
                const auto column = static_cast<std::size_t>((x - pad) / scale);
                const std::size_t index = column / 8;
                if (index < text.size()) {
                    const std::uint8_t bits = glyph(static_cast<std::uint8_t>(text[index]))[gy];
                    // The leftmost pixel is the high bit: column 10 is bit 5 of the second
                    // character.
                    ink = (bits >> (7 - column % 8)) & 1;
                }
            }
            row[x] = ink ? notice_ink : notice_paper;
        }
    }
    return box;
}

}  // namespace volley
