/*
 * Converts between a PixelImage and nested vectors of colour values, so tests can write and
 * compare pictures as literal rows. The image's pixel coordinates run from 1 (row, column), while
 * the vector indices start at 0.
 */
#pragma once
// PixelImage pictures written and read as rows of colours, the top row first.

#include <vector>

#include "picture/pixel_image.h"

namespace tavrilo::picture::testing {

using PixelRows = std::vector<std::vector<int>>;

inline PixelRows pixel_rows(const PixelImage& p) {
  PixelRows out(static_cast<std::size_t>(p.height()));
  for (int r = 1; r <= p.height(); ++r) {
    for (int c = 1; c <= p.width(); ++c) out[static_cast<std::size_t>(r - 1)].push_back(p.pixel(r, c));
  }
  return out;
}

inline PixelImage pixel_picture(const PixelRows& rows) {
  PixelImage p;
  // The width is taken from the first row only, and an empty list gives height and width 0.
  p.set_canvas(static_cast<int>(rows.size()), rows.empty() ? 0 : static_cast<int>(rows[0].size()), 0);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      p.set_pixel(static_cast<int>(r + 1), static_cast<int>(c + 1), rows[r][c]);
    }
  }
  return p;
}

inline PixelImage filled_picture(int height, int width, int colour) {
  return pixel_picture(PixelRows(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width), colour)));
}

}  // namespace tavrilo::picture::testing
