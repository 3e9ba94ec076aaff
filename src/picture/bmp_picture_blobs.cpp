// BmpPicture's dark-pixel analysis: the integral image of the dark-pixel matrix, counts in
// rectangles, the 8-connected blob search and what is built on it (removing blobs by
// size, pieces by blob), pieces by column runs and equal slices.
//
// The blob search keeps its point list as an explicit queue, processed in order from the
// first point: a picture that is one huge blob needs memory for its points, never stack.

#include "picture/bmp_picture.h"

#include <algorithm>
#include <cstring>

namespace tavrilo::picture {

void BmpPicture::build_integral() {
  if (dark_matrix_.empty()) build_dark_matrix();
  const std::size_t rows = dark_matrix_.size();
  dark_integral_.assign(rows, {});
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<std::int32_t>& m = dark_matrix_[r];
    std::vector<std::int32_t>& row = dark_integral_[r];
    row.resize(m.size());
    const std::vector<std::int32_t>* below = r > 0 ? &dark_integral_[r - 1] : nullptr;
    std::int32_t running = 0;
    for (std::size_t c = 0; c < m.size(); ++c) {
      running += m[c];
      // A matrix row longer than the one below it (never for a matrix this class built)
      // counts the missing cells below as 0.
      row[c] = running + (below && c < below->size() ? (*below)[c] : 0);
    }
  }
}

int BmpPicture::count_dark_in_rect(int x, int y, int w, int h) const {
  const std::int64_t rows = static_cast<std::int64_t>(dark_integral_.size());
  const std::int64_t columns = rows > 0 ? static_cast<std::int64_t>(dark_integral_[0].size()) : 0;
  // The rectangle cut to the integral image: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + w, columns);
  const std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(y) + h, rows);
  if (x0 >= x1 || y0 >= y1) return 0;
  // I(r, c) counted from 1; a term of row or column 0 is left out.
  auto at = [&](std::int64_t r, std::int64_t c) -> std::int64_t {
    if (r < 1 || c < 1) return 0;
    const std::vector<std::int32_t>& row = dark_integral_[static_cast<std::size_t>(r - 1)];
    return static_cast<std::size_t>(c - 1) < row.size() ? row[static_cast<std::size_t>(c - 1)] : 0;
  };
  return static_cast<int>(at(y1, x1) - at(y0, x1) - at(y1, x0) + at(y0, x0));
}

void BmpPicture::matrix_set(int x, int y, int value) {
  if (y < 1 || static_cast<std::size_t>(y) > dark_matrix_.size()) return;
  std::vector<std::int32_t>& row = dark_matrix_[y - 1];
  if (x < 1 || static_cast<std::size_t>(x) > row.size()) return;
  row[x - 1] = value;
}

template <typename Found>
void BmpPicture::search_blobs(Found&& found) const {
  const int w = pixel_width_;
  const int h = pixel_height_;
  if (w < 1 || h < 1) return;
  // The padded copy as one byte per pixel: 1 while the pixel is dark and not yet found.
  // The white ring ends every search at the picture's edges.
  const std::size_t fw = static_cast<std::size_t>(w) + 2;
  std::vector<std::uint8_t> open(fw * (static_cast<std::size_t>(h) + 2), 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = bmp_bytes_.data() + place(0, y);
    std::uint8_t* cell = open.data() + fw * (y + 1) + 1;
    for (int x = 0; x < w; ++x) cell[x] = p[3 * x] != 255 ? 1 : 0;
  }
  std::vector<ComponentPoint> points;
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) {
      std::uint8_t& start = open[fw * (y + 1) + x + 1];
      if (!start) continue;
      start = 0;
      points.clear();
      points.push_back({x + 2, y + 2});
      for (std::size_t i = 0; i < points.size(); ++i) {
        // Padded place (column, row) counted from 0 is ComponentPoint - 1.
        const int pc = points[i].column - 1;
        const int pr = points[i].row - 1;
        for (int dc = -1; dc <= 1; ++dc) {
          for (int dr = -1; dr <= 1; ++dr) {
            std::uint8_t& cell = open[fw * (pr + dr) + (pc + dc)];
            if (!cell) continue;
            cell = 0;
            points.push_back({pc + dc + 1, pr + dr + 1});
          }
        }
      }
      found(static_cast<const std::vector<ComponentPoint>&>(points));
    }
  }
}

template <typename Remove>
int BmpPicture::remove_blobs_where(Remove&& remove) {
  std::int64_t kept = 0;
  Bytes& bytes = bmp_bytes_;
  search_blobs([&](const std::vector<ComponentPoint>& points) {
    const std::int64_t size = static_cast<std::int64_t>(points.size());
    if (!remove(size)) {
      kept += size;
      return;
    }
    for (const ComponentPoint& point : points) {
      std::memset(bytes.data() + place(point.column - 2, point.row - 2), 255, 3);
    }
  });
  return static_cast<int>(std::min<std::int64_t>(kept, INT32_MAX));
}

int BmpPicture::remove_small_blobs(int n) {
  return remove_blobs_where([n](std::int64_t size) { return size <= n; });
}

int BmpPicture::remove_blobs_by_size(int n, int type) {
  switch (type) {
    case 1: return remove_blobs_where([n](std::int64_t size) { return size > n; });
    case 2: return remove_blobs_where([n](std::int64_t size) { return size < n; });
    case 3: return remove_blobs_where([n](std::int64_t size) { return size == n; });
    case 4: return remove_blobs_where([n](std::int64_t size) { return size != n; });
    default: return 0;
  }
}

int BmpPicture::points_to_picture(const std::vector<ComponentPoint>& points,
                                  BmpPicture& target) const {
  target.load_bmp_owned(make_blank_bmp(pixel_width_, pixel_height_, true));
  int smallest = pixel_width_;
  for (const ComponentPoint& point : points) {
    const int x = point.column - 2;
    const int y = point.row - 2;
    smallest = std::min(smallest, x);
    target.set_pixel(x, y, 0);  // a point outside the picture draws nothing
  }
  target.trim_white();
  return smallest;
}

void BmpPicture::segment_components(std::vector<BmpPicture>& pictures,
                                    std::vector<int>& positions, int n) const {
  // Each piece is the blob black on white cut to its box: what drawing the points on a
  // blank of the picture's size and trimming it gives, without building that blank for
  // every blob. A blob within one row or one column is cut to its box as well.
  search_blobs([&](const std::vector<ComponentPoint>& points) {
    if (static_cast<std::int64_t>(points.size()) < n) return;
    int x1 = pixel_width_, y1 = pixel_height_, x2 = -1, y2 = -1;
    for (const ComponentPoint& point : points) {
      x1 = std::min(x1, point.column - 2);
      x2 = std::max(x2, point.column - 2);
      y1 = std::min(y1, point.row - 2);
      y2 = std::max(y2, point.row - 2);
    }
    BmpPicture piece(*seller_);
    piece.load_bmp_owned(make_blank_bmp(x2 - x1 + 1, y2 - y1 + 1, true));
    for (const ComponentPoint& point : points) {
      piece.set_pixel(point.column - 2 - x1, point.row - 2 - y1, 0);
    }
    pictures.push_back(std::move(piece));
    positions.push_back(x1);
  });
}

void BmpPicture::segment_columns(std::vector<BmpPicture>& pictures,
                                 std::vector<int>& positions) const {
  const int w = pixel_width_;
  const int h = pixel_height_;
  if (w < 1 || h < 1) return;
  std::vector<int> starts, ends;
  bool in_run = false;
  for (int x = 0; x < w; ++x) {
    if (!in_run) {
      for (int y = 0; y < h; ++y) {
        if (get_pixel(x, y) == 0) {
          starts.push_back(x);
          in_run = true;
          break;
        }
      }
    } else {
      int white = 0;
      for (int y = 0; y < h; ++y) white += get_pixel(x, y) == 16777215;
      if (white == h) {
        ends.push_back(x);
        in_run = false;
      }
    }
  }
  if (ends.size() < starts.size()) ends.push_back(w);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // The run's columns (the white column that ends it holds nothing to keep), cut to the
    // box of their pixels whose blue byte is not 255, which the run's black guarantees.
    const int x_first = starts[i];
    const int x_last = std::min(ends[i], w - 1);
    int x1 = x_last, x2 = x_first, y1 = h - 1, y2 = 0;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* p = bmp_bytes_.data() + place(0, y);
      for (int x = x_first; x <= x_last; ++x) {
        if (p[3 * x] == 255) continue;
        x1 = std::min(x1, x);
        x2 = std::max(x2, x);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y);
      }
    }
    BmpPicture piece(*seller_);
    piece.load_bmp_owned(cut_box(x1, y1, x2, y2));
    pictures.push_back(std::move(piece));
    positions.push_back(x_first);
  }
}

void BmpPicture::split_equal(std::vector<BmpPicture>& pictures, std::vector<int>& positions,
                             int n) const {
  if (n < 1) return;
  const int w = pixel_width_;
  const int s = w % n == 0 ? w / n : w / n + 1;
  pictures.clear();
  positions.clear();
  if (s < 1) return;  // an empty picture has no slices
  for (int i = 1; i <= n; ++i) {
    const std::int64_t x1 = static_cast<std::int64_t>(i - 1) * s;
    if (x1 > w - 1) break;  // a slice that would begin beyond the last column is left out
    const int x2 = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(i) * s - 1, w - 1));
    BmpPicture slice(*seller_);
    slice.load_bmp_owned(cut_box(static_cast<int>(x1), 0, x2, pixel_height_ - 1));
    pictures.push_back(std::move(slice));
    positions.push_back(static_cast<int>(x1));
  }
}

}  // namespace tavrilo::picture
