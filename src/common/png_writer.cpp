// libpng does the encoding; a palette of 16 keeps the colour numbers exact in the file.
#include "png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "palette.h"

namespace volley {

bool write_png(std::FILE* file, const std::string& path, const Framebuffer& screen,
               std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The destroy call takes null for either pointer, so one exit serves both failures.
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + path + ": out of memory";
        return false;
    }
    // With no error handler given, libpng reports a failure by jumping back here, so this must
    // come before the calls below. Both pointers are set before it and not changed after, so they
    // still hold their values for the cleanup.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + path + ": PNG encoding failed";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, screen_width, screen_height, 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (unsigned i = 0; i < 16; ++i) {
        const Rgba c = pc_rgba(i);
        colours[i] = {c.r, c.g, c.b};
    }
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    // Four bits a pixel put two in a byte, so the loop steps by two and relies on an even screen
    // width.
    png_byte row[screen_width / 2];
    const auto& pixels = screen.pixels();
    for (int y = 0; y < screen_height; ++y) {
        for (int x = 0; x < screen_width; x += 2) {
            const auto* p = &pixels[y * screen_width + x];
            // The left pixel takes the high half: colours 3 and 12 give 0x3C.
            row[x / 2] = static_cast<png_byte>(((p[0] & 15) << 4) | (p[1] & 15));
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace volley
