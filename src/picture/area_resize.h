#pragma once
// The area-averaging resize of BmpPicture::resize on pixel rows wherever they lie: the
// rows of a BMP file, or the rows of a decoded picture, so that a chain of steps resizes
// decoded pixels without a BMP round trip and gives the same bytes.
//
// Rows are given in the order the resize walks them: BMP stored order (row 0 is the
// bottom row as seen). The additions of a new pixel run in that order and truncate at
// every step, so a picture kept top-down passes its rows bottom-up.

#include <cstddef>
#include <cstdint>

#include "platform/seller_port.h"

namespace tavrilo::picture {

struct AreaResizeRows {
  const std::uint8_t* const* rows = nullptr;  // rows[y] for every y of the picture
  int width = 0;
  int height = 0;
  int pixel_bytes = 3;  // blue, green, red first; a fourth byte is passed over
};

struct AreaResizeTarget {
  std::uint8_t* const* rows = nullptr;  // rows[y] for every y of the new picture
  int width = 0;
  int height = 0;
  // 3: blue, green, red; 4: blue, green, red and 255 as alpha.
  int pixel_bytes = 3;
};

// Writes every pixel of `target` from `source` (both at least 1 × 1). Pumps the seller's
// windows after each row, as the picture routines do in long loops.
void area_resize(const AreaResizeRows& source, const AreaResizeTarget& target, platform::SellerPort& seller);

}  // namespace tavrilo::picture
