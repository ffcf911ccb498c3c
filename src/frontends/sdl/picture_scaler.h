// Paints the 16-colour picture, or the parts of it that changed, into a window-sized canvas
// of 0xAARRGGBB pixels through the sampling tables of picture_layout.h.
#pragma once

#include <cstdint>
#include <vector>

#include "framebuffer.h"
#include "picture_layout.h"

namespace volley {

class PictureScaler {
  public:
    // The picture's place in the canvas.
    void place(Rect picture);
    const Rect& picture() const { return picture_; }

    // The canvas pixels that a rectangle of source pixels reaches, clipped to the picture.
    Rect output_of(Rect source) const;

    // Paints `area` (canvas coordinates, inside the picture) from the source pixels.
    void paint(const Framebuffer::Pixels& source, Rect area, std::uint32_t* canvas,
               int pitch_pixels) const;

  private:
    Rect picture_;
    std::vector<AxisSample> columns_, rows_;
    // For each source column (row), the first and last output column (row) that samples it.
    std::vector<int> column_first_, column_last_, row_first_, row_last_;
};

// The source rectangles, in tiles, where two pictures differ; empty when they are the same.
std::vector<Rect> changed_areas(const Framebuffer::Pixels& before,
                                const Framebuffer::Pixels& after);

}  // namespace volley
