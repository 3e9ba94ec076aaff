// BmpPicture's black-and-white operations: isolated-pixel removal, deleting or whitening
// sparse rows and columns, halving, erosion and dilation, thinning, opening and closing,
// and removal by the pattern of dark neighbours.
//
// Every decision reads the picture as it was when the operation began (thinning alone
// sees its own deletions, as its sweeps require); outside the picture reads as white.

#include "picture/bmp_picture.h"

#include <algorithm>
#include <cstring>

namespace tavrilo::picture {
namespace {

// The pixel rows of a picture made by make_blank_bmp start right after these 54 bytes, as the
// writes into `out` in keep_dense_lines and halve_binary assume.
constexpr std::size_t kHeaderSize = 54;
// The colour integer with all three bytes at 255 (2^24 − 1), in the blue-low order that
// colour_classes builds.
constexpr std::int32_t kWhite = 16777215;

// Bytes per stored row: 3 per pixel, padded up to a multiple of 4. Width 5 gives 15 bytes, rest 3,
// so the stride is 16; width 4 gives 12 and no padding.
std::size_t stride_of(std::int64_t width) {
  const std::int64_t rest = (3 * width) % 4;
  return static_cast<std::size_t>(3 * width + (rest == 0 ? 0 : 4 - rest));
}

// 1 for each pixel whose blue byte is below 255, in a frame of one 0 on every side:
// cell (x + 1, y + 1) of a (w + 2)-wide array holds pixel (x, y).
std::vector<std::uint8_t> framed_dark(const std::uint8_t* data, std::size_t offset,
                                      std::size_t stride, int w, int h) {
  // The frame lets each edge pixel read its missing neighbours as 0 without bounds checks. Only
  // the blue byte is tested, so a pixel with blue 255 counts as white whatever its other bytes.
  const std::size_t fw = static_cast<std::size_t>(w) + 2;
  std::vector<std::uint8_t> dark(fw * (static_cast<std::size_t>(h) + 2), 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = data + offset + stride * y;
    std::uint8_t* cell = dark.data() + fw * (y + 1) + 1;
    for (int x = 0; x < w; ++x) cell[x] = p[3 * x] != 255 ? 1 : 0;
  }
  return dark;
}

}  // namespace

// --- Isolated pixels, sparse rows and columns --------------------------------------------

void BmpPicture::remove_isolated_pixels(int n) {
  // A value outside 0..8 falls back to 3.
  if (n < 0 || n > 8) n = 3;
  const int w = pixel_width_;
  const int h = pixel_height_;
  if (bmp_bytes_.empty()) return;
  const std::size_t fw = static_cast<std::size_t>(w) + 2;
  // Counts are read from `dark`, taken before any change, and writes go to `out`, so whitening one
  // pixel never lowers a neighbour's count in the same pass.
  const std::vector<std::uint8_t> dark = framed_dark(bmp_bytes_.data(), pixel_offset_, row_stride_, w, h);
  Bytes out = bmp_bytes_;
  for (int y = 0; y < h; ++y) {
    // Framed row y holds pixel row y − 1, so `below`, `same` and `above` are pixel rows y − 1, y
    // and y + 1.
    const std::uint8_t* below = dark.data() + fw * y;
    const std::uint8_t* same = below + fw;
    const std::uint8_t* above = same + fw;
    std::uint8_t* target = out.data() + place(0, y);
    for (int x = 0; x < w; ++x) {
      if (!same[x + 1]) continue;
      // The count includes the pixel itself. With n = 3 a dark pixel with at most two dark
      // neighbours is whitened; a lone pixel has count 1. With n = 0 no dark pixel qualifies,
      // since its count is at least 1.
      const int count = below[x] + below[x + 1] + below[x + 2] + same[x] + same[x + 1] +
                        same[x + 2] + above[x] + above[x + 1] + above[x + 2];
      if (count <= n) std::memset(target + 3 * x, 255, 3);
    }
  }
  load_built(std::move(out));
}

// Sums each stored row (or column) of the dark matrix and keeps only lines whose sum exceeds n, so
// the picture shrinks on that axis. With n = 0 a line survives if it has one dark cell.
void BmpPicture::keep_dense_lines(int n, bool rows) {
  build_dark_matrix();
  const int w = pixel_width_;
  const int h = pixel_height_;
  // Indices are pushed in ascending order, so the kept lines keep their relative order.
  std::vector<int> kept;  // stored rows (or columns) that remain, in order
  if (rows) {
    for (int y = 0; y < h; ++y) {
      std::int64_t sum = 0;
      for (int x = 0; x < w; ++x) sum += dark_matrix_[y][x];
      if (sum > n) kept.push_back(y);
    }
  } else {
    std::vector<std::int64_t> sums(static_cast<std::size_t>(w), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) sums[x] += dark_matrix_[y][x];
    }
    for (int x = 0; x < w; ++x) {
      if (sums[x] > n) kept.push_back(x);
    }
  }
  // Deleting rows keeps the width and takes the kept count as height; deleting columns does the
  // reverse.
  const int w2 = rows ? w : static_cast<int>(kept.size());
  const int h2 = rows ? static_cast<int>(kept.size()) : h;
  Bytes out = make_blank_bmp(w2, h2, true);
  const std::size_t stride2 = stride_of(w2);
  for (int j = 0; j < h2; ++j) {
    std::uint8_t* target = out.data() + kHeaderSize + stride2 * j;
    for (int i = 0; i < w2; ++i) {
      // New line j maps back to stored line kept[j]; only cells equal to 1 are painted black,
      // every other pixel keeps what make_blank_bmp wrote.
      const int cell = rows ? dark_matrix_[kept[j]][i] : dark_matrix_[j][kept[i]];
      if (cell == 1) std::memset(target + 3 * i, 0, 3);
    }
  }
  // With nothing left the file is the 54-byte header of a W × 0 (0 × H) picture, which
  // loads; its matrix then holds no cell.
  load_built(std::move(out));
  // Rebuilt after loading, so that dark_matrix_ matches the new, smaller picture instead of the
  // old size.
  build_dark_matrix();
}

// A picture with a side of 0 goes through the same steps: its lines hold no dark pixel.
void BmpPicture::delete_sparse_rows(int n) {
  if (bmp_bytes_.empty()) return;
  keep_dense_lines(n, true);
}

int BmpPicture::delete_sparse_columns(int n) {
  // Returns the width after deletion, or 0 when there is no picture.
  if (bmp_bytes_.empty()) return 0;
  keep_dense_lines(n, false);
  return pixel_width_;
}

// Uses the same line sums as keep_dense_lines but whitens each line with sum <= n in place, so the
// size stays.
void BmpPicture::whiten_sparse_lines(int n, bool rows) {
  if (bmp_bytes_.empty()) return;
  build_dark_matrix();
  const int w = pixel_width_;
  const int h = pixel_height_;
  Bytes out = bmp_bytes_;
  if (rows) {
    for (int y = 0; y < h; ++y) {
      std::int64_t sum = 0;
      for (int x = 0; x < w; ++x) sum += dark_matrix_[y][x];
      // Only the 3w pixel bytes of the row are set; the row's padding bytes are untouched.
      if (sum <= n) std::memset(out.data() + place(0, y), 255, 3 * static_cast<std::size_t>(w));
    }
  } else {
    std::vector<std::int64_t> sums(static_cast<std::size_t>(w), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) sums[x] += dark_matrix_[y][x];
    }
    for (int y = 0; y < h; ++y) {
      std::uint8_t* target = out.data() + place(0, y);
      for (int x = 0; x < w; ++x) {
        if (sums[x] <= n) std::memset(target + 3 * x, 255, 3);
      }
    }
  }
  load_built(std::move(out));
  build_dark_matrix();
}

void BmpPicture::whiten_sparse_columns(int n) { whiten_sparse_lines(n, false); }
void BmpPicture::whiten_sparse_rows(int n) { whiten_sparse_lines(n, true); }

// --- Halving, erosion, dilation ----------------------------------------------------------

void BmpPicture::halve_binary() {
  // Each new pixel stands for a 2×2 block of the old one after both sides are raised to a multiple
  // of 4. Width 5 becomes 8, then 4 new columns; old columns 5 to 7 read as white.
  const int w = pixel_width_;
  const int h = pixel_height_;
  if (w < 1 || h < 1) return;
  const int w4 = w % 4 == 0 ? w : w + 4 - w % 4;
  const int h4 = h % 4 == 0 ? h : h + 4 - h % 4;
  const int w2 = w4 / 2;
  const int h2 = h4 / 2;
  Bytes out = make_blank_bmp(w2, h2, true);
  if (out.empty()) return;  // a size raised beyond the limit: nothing changes
  const std::size_t stride2 = stride_of(w2);
  // Blue byte of (x, y) in the enlarged copy: the added columns and rows are white.
  auto blue = [&](int x, int y) -> int {
    // Anything outside the stored picture reads as blue 255, so the raised margin counts as white.
    return inside(x, y) ? bmp_bytes_[place(x, y)] : 255;
  };
  for (int y = 0; y < h2; ++y) {
    std::uint8_t* target = out.data() + kHeaderSize + stride2 * y;
    for (int x = 0; x < w2; ++x) {
      const int white = (blue(2 * x, 2 * y) == 255) + (blue(2 * x + 1, 2 * y) == 255) +
                        (blue(2 * x, 2 * y + 1) == 255) + (blue(2 * x + 1, 2 * y + 1) == 255);
      // A block becomes black unless all four of its blue bytes are 255: one dark pixel is enough.
      if (white < 4) std::memset(target + 3 * x, 0, 3);
    }
  }
  load_built(std::move(out));
}

namespace {

// The colour class of a pixel by its colour integer: 0 black, 1 white, 2 anything else.
constexpr std::uint8_t kBlack = 0, kWhiteClass = 1, kOther = 2;

// Unlike framed_dark, all three bytes decide: only exact 0 is black and exact 0xFFFFFF white, so a
// grey pixel is kOther.
std::vector<std::uint8_t> colour_classes(const std::uint8_t* data, std::size_t offset,
                                         std::size_t stride, int w, int h) {
  std::vector<std::uint8_t> classes(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = data + offset + stride * y;
    std::uint8_t* c = classes.data() + static_cast<std::size_t>(w) * y;
    for (int x = 0; x < w; ++x, p += 3) {
      const std::int32_t colour = p[0] | p[1] << 8 | p[2] << 16;
      c[x] = colour == 0 ? kBlack : colour == kWhite ? kWhiteClass : kOther;
    }
  }
  return classes;
}

}  // namespace

// Erosion (dilate false) and dilation share the visit; every decision reads the classes
// of the picture as it was.
static void erode_or_dilate(Bytes& bytes, std::size_t offset, std::size_t stride, int w, int h,
                            bool horizontal, bool dilate) {
  // Pictures under 3 pixels on a side stay unchanged; the loops also never touch the outer border
  // pixels.
  if (w < 3 || h < 3) return;
  const std::vector<std::uint8_t> classes = colour_classes(bytes.data(), offset, stride, w, h);
  Bytes out = bytes;
  // The two neighbours tested are left and right (step 1) or below and above (step w), on one axis
  // only.
  const std::ptrdiff_t step = horizontal ? 1 : w;  // to the second neighbour, in classes
  const std::uint8_t wanted = dilate ? kBlack : kWhiteClass;
  for (int y = 1; y < h - 1; ++y) {
    const std::uint8_t* c = classes.data() + static_cast<std::size_t>(w) * y;
    std::uint8_t* target = out.data() + offset + stride * y;
    for (int x = 1; x < w - 1; ++x) {
      const std::uint8_t self = c[x];
      // Erosion whitens any non-white pixel, black or other, that has a white neighbour on the
      // axis; dilation blackens a white pixel that has a black neighbour. A kOther pixel never
      // spreads in dilation.
      const bool may_change = dilate ? self == kWhiteClass : self != kWhiteClass;
      if (!may_change) continue;
      if (c[x - step] == wanted || c[x + step] == wanted) {
        std::memset(target + 3 * x, dilate ? 0 : 255, 3);
      }
    }
  }
  // The result replaces the bytes only after every decision has been read from `classes`.
  bytes = std::move(out);
}

void BmpPicture::erode(bool horizontal) {
  erode_or_dilate(bmp_bytes_, pixel_offset_, row_stride_, pixel_width_, pixel_height_,
                  horizontal, false);
}

void BmpPicture::dilate(bool horizontal) {
  erode_or_dilate(bmp_bytes_, pixel_offset_, row_stride_, pixel_width_, pixel_height_,
                  horizontal, true);
}

void BmpPicture::open() {
  // The dilation reads the picture as the erosion left it; close runs the same two steps in the
  // opposite order.
  erode();
  dilate();
}

void BmpPicture::close() {
  dilate();
  erode();
}

// --- Thinning ----------------------------------------------------------------------------

const std::uint8_t BmpPicture::thinning_table[256] = {
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //   0
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //  16
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  //  32
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  //  48
    1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  64
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  80
    1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1,  //  96
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 112
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  // 128
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,  // 144
    0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1,  // 160
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 176
    1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 192
    1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // 208
    1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0,  // 224
    1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0,  // 240
};

// Works on `classes` and changes it in place, so each test sees the deletions made before it in
// the same sweep. The border rows and columns are never tested, so index_of never reads outside
// the picture.
void BmpPicture::thin(std::stop_token stop) {
  const int w = pixel_width_;
  const int h = pixel_height_;
  if (w < 3 || h < 3) return;
  std::vector<std::uint8_t> classes =
      colour_classes(bmp_bytes_.data(), pixel_offset_, row_stride_, w, h);
  const std::size_t wide = static_cast<std::size_t>(w);
  // Deleted pixels are written into the copy at the end: each ends white, and no other
  // pixel changes.
  auto index_of = [&](const std::uint8_t* c) {
    const std::uint8_t* below = c - wide;
    const std::uint8_t* above = c + wide;
    // Each of the eight neighbours adds its bit when it is exactly white; row y − 1 gives bits 1,
    // 2 and 4, row y gives 8 and 16, row y + 1 gives 32, 64 and 128.
    return (below[-1] == kWhiteClass) * 1 + (below[0] == kWhiteClass) * 2 +
           (below[1] == kWhiteClass) * 4 + (c[-1] == kWhiteClass) * 8 +
           (c[1] == kWhiteClass) * 16 + (above[-1] == kWhiteClass) * 32 +
           (above[0] == kWhiteClass) * 64 + (above[1] == kWhiteClass) * 128;
  };
  std::vector<std::size_t> deleted;
  bool changed = true;
  // Row sweeps and column sweeps alternate until one full pass deletes nothing. A stop request
  // returns before bmp_bytes_ is written, so the picture stays unchanged.
  while (changed) {
    if (stop.stop_requested()) return;
    changed = false;
    for (int y = 1; y < h - 1; ++y) {
      std::uint8_t* row = classes.data() + wide * y;
      for (int x = 1; x < w - 1; ++x) {
        std::uint8_t* c = row + x;
        // In the row sweep only black pixels with a white left or right neighbour are candidates;
        // the column sweep uses the neighbours below and above.
        if (*c != kBlack || (c[-1] != kWhiteClass && c[1] != kWhiteClass)) continue;
        if (thinning_table[index_of(c)]) {
          *c = kWhiteClass;
          deleted.push_back(wide * y + x);
          changed = true;
          // After a deletion the next pixel of the row is not tested in this sweep; it can still
          // be tested in a later one.
          ++x;  // the next pixel of the row is skipped
        }
      }
    }
    for (int x = 1; x < w - 1; ++x) {
      for (int y = 1; y < h - 1; ++y) {
        std::uint8_t* c = classes.data() + wide * y + x;
        if (*c != kBlack || (c[-static_cast<std::ptrdiff_t>(wide)] != kWhiteClass &&
                             c[wide] != kWhiteClass)) {
          continue;
        }
        if (thinning_table[index_of(c)]) {
          *c = kWhiteClass;
          deleted.push_back(wide * y + x);
          changed = true;
          ++y;  // the next pixel of the column is skipped
        }
      }
    }
  }
  // Every deleted cell gets all three bytes set to 255; black pixels that stay, and kOther pixels,
  // keep their bytes.
  Bytes out = bmp_bytes_;
  for (const std::size_t cell : deleted) {
    std::memset(out.data() + place(static_cast<int>(cell % wide), static_cast<int>(cell / wide)),
                255, 3);
  }
  bmp_bytes_ = std::move(out);
}

// --- Removal by neighbour pattern --------------------------------------------------------

const std::uint8_t BmpPicture::pattern_keep_table[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1,  //   0: 0..9 removed
    0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  16: 16, 20
    0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1,  //  32: 32, 33, 40, 41
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  48
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  64: 64
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  80
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  //  96: 96
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 112
    0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 128: 128, 132
    0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 144: 144, 148
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 160: 160
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 176
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 192: 192
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 208
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 224: 224
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 240
};

// Whitens each dark pixel whose pattern of dark neighbours has a 0 entry in pattern_keep_table,
// reading only the original `dark` cells. The bits run opposite to thinning's: 128 for below-left
// down to 1 for above-right. A pixel with no dark neighbour has pattern 0 and is removed.
void BmpPicture::remove_by_pattern() {
  const int w = pixel_width_;
  const int h = pixel_height_;
  if (w < 1 || h < 1) return;
  const std::size_t fw = static_cast<std::size_t>(w) + 2;
  const std::vector<std::uint8_t> dark = framed_dark(bmp_bytes_.data(), pixel_offset_, row_stride_, w, h);
  Bytes out = bmp_bytes_;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* below = dark.data() + fw * y;
    const std::uint8_t* same = below + fw;
    const std::uint8_t* above = same + fw;
    std::uint8_t* target = out.data() + place(0, y);
    for (int x = 0; x < w; ++x) {
      if (!same[x + 1]) continue;
      const int pattern = below[x] * 128 + below[x + 1] * 64 + below[x + 2] * 32 +
                          same[x] * 16 + same[x + 2] * 8 + above[x] * 4 + above[x + 1] * 2 +
                          above[x + 2];
      if (!pattern_keep_table[pattern]) std::memset(target + 3 * x, 255, 3);
    }
  }
  load_built(std::move(out));
}

}  // namespace tavrilo::picture
