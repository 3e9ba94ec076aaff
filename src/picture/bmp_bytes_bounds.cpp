// BmpBytes: blocks of columns holding dark pixels, and the box of the black content.

#include <algorithm>

#include "picture/bmp_bytes.h"

namespace tavrilo::picture {
namespace {

constexpr std::int32_t kWhite = 16777215;

std::int32_t le32_or_zero(std::span<const std::uint8_t> bmp, std::size_t at) {
  if (bmp.size() < at + 4) return 0;
  return static_cast<std::int32_t>(bmp[at] | (std::uint32_t{bmp[at + 1]} << 8) |
                                   (std::uint32_t{bmp[at + 2]} << 16) |
                                   (std::uint32_t{bmp[at + 3]} << 24));
}

}  // namespace

std::int32_t BmpBytes::column_blocks(std::span<const std::uint8_t> bmp,
                                     std::vector<PixelBox>& boxes, platform::SellerPort& seller) {
  boxes.clear();
  ColourArray a;
  if (to_colour_array(bmp, a, seller) == 0) return 0;
  const std::int32_t w = a.width();
  const std::int32_t h = a.height();
  bool open = false;
  PixelBox box;
  const auto close = [&](std::int32_t x) {
    box.width = x - box.left;
    // The block's lowest row holding a pixel that is not white.
    std::int32_t y = h - 1;
    for (; y > box.top; --y) {
      bool found = false;
      for (std::int32_t c = box.left; c < x && !found; ++c) found = a(c + 1, y + 1) != kWhite;
      if (found) break;
    }
    box.height = y - box.top + 1;
    boxes.push_back(box);
    open = false;
  };
  for (std::int32_t x = 0; x < w; ++x) {
    std::int32_t first = -1;
    for (std::int32_t y = 0; y < h; ++y) {
      if (a(x + 1, y + 1) != kWhite) {
        first = y;
        break;
      }
    }
    if (first >= 0 && !open) {
      open = true;
      box = PixelBox{x, first, 0, 0};
    } else if (first >= 0) {
      box.top = std::min(box.top, first);
    } else if (open) {
      close(x);
    }
    seller.pump();
  }
  // Content that reaches the last column closes there, so it is reported like the rest.
  if (open) close(w);
  return static_cast<std::int32_t>(boxes.size());
}

PixelBox BmpBytes::black_bounds(std::span<const std::uint8_t> bmp, platform::SellerPort& seller) {
  ColourArray a;
  if (to_colour_array(bmp, a, seller) == 0) {
    // Nothing readable holds black: the whole picture as the header gives it.
    return PixelBox{0, 0, le32_or_zero(bmp, 18), le32_or_zero(bmp, 22)};
  }
  const std::int32_t w = a.width();
  const std::int32_t h = a.height();
  const auto black = [&](std::int32_t x, std::int32_t y) { return a(x + 1, y + 1) == 0; };

  // An edge is found at the first pair of consecutive lines that hold black; a margin
  // of 0 counts as not found yet.
  std::int32_t left = 0, right = 0, run_left = 0, run_right = 0;
  for (std::int32_t c = 1; c <= w; ++c) {
    if (left == 0) {
      bool any = false;
      for (std::int32_t y = 0; y < h && !any; ++y) any = black(c - 1, y);
      run_left = any ? run_left + 1 : 0;
      if (run_left == 2) left = c - 2;
    } else {
      run_left = 0;
    }
    if (right == 0) {
      bool any = false;
      for (std::int32_t y = h - 1; y >= 0 && !any; --y) any = black(w - c, y);
      run_right = any ? run_right + 1 : 0;
      if (run_right == 2) right = c - 2;
    } else {
      run_right = 0;
    }
    seller.pump();
  }
  const std::int32_t content_width = w - left - right;

  std::int32_t top = 0, bottom = 0, run_top = 0, run_bottom = 0;
  for (std::int32_t r = 1; r <= h; ++r) {
    if (top == 0) {
      bool any = false;
      for (std::int32_t x = left; x < left + content_width && !any; ++x) any = black(x, r - 1);
      run_top = any ? run_top + 1 : 0;
      if (run_top == 2) top = r - 2;
    } else {
      run_top = 0;
    }
    if (bottom == 0) {
      bool any = false;
      for (std::int32_t x = left + content_width - 1; x >= left && !any; --x) any = black(x, h - r);
      run_bottom = any ? run_bottom + 1 : 0;
      if (run_bottom == 2) bottom = r - 2;
    } else {
      run_bottom = 0;
    }
    seller.pump();
  }
  return PixelBox{left, top, content_width, h - top - bottom};
}

}  // namespace tavrilo::picture
