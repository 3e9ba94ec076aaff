#pragma once
// BmpPicture: one picture held as a complete, uncompressed 24-bit BMP file in memory,
// worked on directly in those bytes. Pictures of any common format are brought into that
// form first.
//
// Conventions of every operation:
// - Pixel (x, y) counts from 0; x from the left, y in stored row order: row 0 is the first
//   row of the file, the bottom row of the picture as seen.
// - Its bytes are blue, green, red at pixel_offset + y × row_stride + 3x.
// - A colour is B + 256 × G + 65536 × R (0 black, 0xFFFFFF white).
// - A pixel is dark when its blue byte is below 255.
// - Operations that build new file bytes load them with load_bmp, which empties the
//   dark-pixel matrix and its integral image.
//
// A loaded picture always holds every byte its fields describe: a file too short for its
// pixel rows, with a negative size or one beyond kMaxPicturePixels, or with its pixel rows
// inside its header, is refused. A 24-bit file with a side of 0 loads (W × 0 or 0 × H:
// no pixels, what deleting every row or column leaves); every operation takes it like a
// picture whose pixels are all outside. Pixel access outside the picture reads 0 and
// writes nothing.
//
// A picture is made for a seller: its long loops (conversions on loading, the mean filter,
// the resize) let the seller's windows process their messages between rows. Pictures
// made without one, and pieces cut from such a picture, pump the quiet port.

#include "picture/picture_format.h"
#include "platform/seller_port.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavrilo::picture {

// One pixel of a blob: column x + 2 and row y + 2 for pixel (x, y), its place counted
// from 1 in the picture framed by one white pixel on every side.
struct ComponentPoint {
  std::int32_t column = 0;
  std::int32_t row = 0;
  friend bool operator==(const ComponentPoint&, const ComponentPoint&) = default;
};

class BmpPicture {
 public:
  using Matrix = std::vector<std::vector<std::int32_t>>;

  BmpPicture() = default;
  explicit BmpPicture(platform::SellerPort& seller) : seller_(&seller) {}
  // Copies are deep: file bytes, every number and both matrices; a copy keeps the seller.
  BmpPicture(const BmpPicture&) = default;
  BmpPicture& operator=(const BmpPicture&) = default;
  BmpPicture(BmpPicture&&) = default;
  BmpPicture& operator=(BmpPicture&&) = default;
  BmpPicture clone() const { return *this; }

  // Loads BMP file bytes. The 32-bit value at offset 28 (bits per pixel, and in its high
  // half the low half of the compression) picks the road: 24 keeps the bytes; 1, 4, 8, 16
  // and 32 convert them to 24 bits; any other value (compressed or bit-field files) gives
  // false and leaves the picture as it was. Bytes that are not a BMP, and files refused
  // for their sizes or length, leave the picture empty and give false.
  bool load_bmp(const Bytes& bytes);
  // A copy of the file bytes (empty for an empty picture).
  Bytes get_bytes() const { return bmp_bytes_; }
  int height() const { return pixel_height_; }
  int width() const { return pixel_width_; }

  // Keeps the pixels x1..x2 × y1..y2, both ends included (y1 is the lower edge as seen).
  // False, nothing changed, unless x1 < x2 and y1 < y2 before clipping and the rectangle
  // still holds a pixel after clipping to the picture.
  bool crop(int x1, int y1, int x2, int y2);
  // Whitens the given numbers of left and right columns and bottom and top rows as seen;
  // the size stays. Negative margins count as 0.
  void whiten_margins(int left, int bottom, int right, int top);

  // Rebuilds the dark-pixel matrix: height rows (stored order), width cells, 1 when the
  // pixel's blue byte is below 255.
  void build_dark_matrix();
  // The matrix cell of column x and stored row y, both from 1; 0 outside the matrix.
  int matrix_get(int x, int y) const;

  int get_pixel(int x, int y) const;
  // 0.11 × B + 0.59 × G + 0.30 × R + 0.5, truncated.
  int get_pixel_grey(int x, int y) const;
  // Writes blue = colour AND 255, green = (colour AND 0xFF00) / 256, red = (colour AND
  // 0xFF0000) / 65536; the matrices are not touched.
  void set_pixel(int x, int y, int colour);

  // Loads a file's contents with load_any (path in GBK). False for a missing file.
  bool load_file(const std::string& path);
  // Loads picture bytes of any format the codec reads. False, nothing changed, for 8 bytes
  // or fewer and for first bytes of no known format; false with the source pixel format
  // 0 when the codec cannot decode them; else the source pixel format is set and the
  // picture, re-encoded as BMP, goes to load_bmp.
  bool load_any(const Bytes& bytes);
  // Saves as "bmp" (the bytes as they are), "jpg", "gif", "tif"/"tiff" or "png", in any
  // letter case; "bmp" when not given. False, nothing written, for another format text
  // and when there is nothing to write.
  bool save_file(const std::string& path, const std::string& format = "bmp") const;
  // The same into `out`: "bmp" gives the bytes as they are (true, also when empty); the
  // other formats give true when the re-encoded bytes are not empty. Another format text
  // gives false and leaves `out` as it was.
  bool save_bytes(Bytes& out, const std::string& format = "bmp") const;

  // Mean filter over an n × n window (3 when not given; an even n made odd by adding 1).
  // Pixels at least (n − 1) / 2 from every edge take, per channel, the window's sum
  // divided by n², truncated; the others keep their values. A negative n does nothing.
  void mean_filter(int n = 3);

  // Bit `position` (1 the most significant .. 8) of a byte, 0 or 1; 0 for another position.
  static int bit_of(int byte, int position);
  // Palette files of 1, 4 and 8 bits to a 24-bit file (the 40-byte header layout: palette
  // at offset 54, as many entries as the colours-used field says or all the bits can
  // name when it is below 1, rows right after the palette). Empty bytes for a file that
  // does not hold what its header says.
  static Bytes convert_1bit(const Bytes& bytes, platform::SellerPort& seller = platform::quiet_port());
  static Bytes convert_4bit(const Bytes& bytes, platform::SellerPort& seller = platform::quiet_port());
  static Bytes convert_8bit(const Bytes& bytes, platform::SellerPort& seller = platform::quiet_port());
  // 16- and 32-bit files to a 24-bit file, the layout chosen by the source pixel format of
  // the last load_any (16: RGB555, ARGB1555, RGB565; 32: RGB, ARGB laid over white,
  // PARGB); any other format gives a white picture of the file's size.
  Bytes convert_16bit(const Bytes& bytes) const;
  Bytes convert_32bit(const Bytes& bytes) const;
  static Bytes convert_16bit(const Bytes& bytes, int source_pixel_format,
                             platform::SellerPort& seller = platform::quiet_port());
  static Bytes convert_32bit(const Bytes& bytes, int source_pixel_format,
                             platform::SellerPort& seller = platform::quiet_port());

  // Replaces the picture by a W × H one made by area averaging, exactly: every new byte
  // is the running sum of old byte × overlap share, truncated at each addition, x
  // segments outer and y segments inner. An empty picture gives a black W × H one. Sizes
  // below 1 or beyond kMaxPicturePixels change nothing.
  void resize(int new_width, int new_height);
  // Joins two pictures of any format side by side (first on the left) or one above the
  // other (first at the bottom as seen). The object then holds the joined picture and the
  // joined 24-bit BMP bytes are returned (row padding 0xFF). Empty bytes when a picture
  // cannot be loaded or the heights (widths) differ; the object then holds the first.
  Bytes join_horizontal(const Bytes& first, const Bytes& second);
  Bytes join_vertical(const Bytes& first, const Bytes& second);

  // A complete 24-bit BMP file (54-byte header, 3780 pixels a metre) every byte of whose
  // pixel rows is 255 (white) or 0. Empty bytes for a negative size or one beyond
  // kMaxPicturePixels.
  static Bytes make_blank_bmp(int width, int height, bool white = true);
  // The format its first bytes show: 1 BMP, 2 GIF, 3 JPEG, 4 PNG, 5 ICO, 6 TIFF, 7 TGA,
  // 8 PCX, 9 CUR, 0 none.
  static int detect_format(const Bytes& bytes);
  // The source layout of picture bytes as a GDI+ pixel-format number; 0 when the codec
  // cannot decode them.
  static int gdiplus_pixel_format(const Bytes& bytes);
  // The cut list of an axis resized from m to n pixels: the ascending unit positions of
  // every old and new pixel border on a grid of m × n units, each once.
  static std::vector<std::int64_t> resize_cuts(std::int64_t m, std::int64_t n);
  static std::int64_t gcd(std::int64_t a, std::int64_t b);

  // --- Geometry (bmp_picture_transform.cpp) -------------------------------------------
  // Nearest-neighbour rescale by whole percentages (0 or not given: 100). The new file
  // keeps the old header, its four size values rewritten. A negative percentage or a
  // new size below 1 pixel or beyond kMaxPicturePixels changes nothing.
  void scale_percent(int width_percent = 0, int height_percent = 0);
  // Mirrors that keep the header, padding bytes and both matrices.
  void flip_vertical_in_place();
  void flip_horizontal_in_place();
  // Crops to the box of pixels whose blue byte is not 0 (trim_black) or not 255
  // (trim_white). trim_black gives what crop gives; trim_white the box's left column
  // before the cut, or -1 when crop refuses (nothing beyond one row or one column).
  bool trim_black();
  int trim_white();
  // The bounding box of the picture turned by the angle of its own diagonal: width the
  // diagonal, height 2 W H / diagonal, each to the nearest integer. 0 and 0 for an empty
  // picture.
  void rotated_size(int& width_out, int& height_out) const;
  // New pictures on a white blank (matrices emptied): a quarter turn anticlockwise, the
  // mirror across the bottom-left to top-right diagonal, a half turn, top and bottom
  // exchanged, left and right exchanged.
  void rotate_90_a();
  void mirror_diagonal();
  void rotate_180();
  void flip_vertical();
  void flip_horizontal();
  // Centres the picture on a white canvas, extra column on the left and extra row at the
  // bottom, and loads the canvas through the picture codec. A canvas smaller than the
  // picture shows the part that falls on it. A canvas size below 1 or beyond
  // kMaxPicturePixels changes nothing.
  void center_on_canvas(int canvas_width, int canvas_height);

  // --- Colour and neighbourhood filters (bmp_picture_filters.cpp) ----------------------
  // Every channel byte v becomes ((v / 255 - 0.5) f + 0.5) 255, truncated and clamped,
  // f = ((amount + 100) / 100)² in single precision.
  void contrast(int amount);
  void invert();
  // Window filters over n × n (3 when not given; an even n raised by one; a negative n
  // changes nothing). The border of (n - 1) / 2 pixels keeps its bytes. Median: the middle
  // colour integer; max / min: the pixel of highest / lowest grey 11-59-30, the first in
  // window order (rows upward, each left to right) among equals. A stop request leaves
  // the picture as it was.
  void median_filter(int n = 3, std::stop_token stop = {});
  void max_filter(int n = 3, std::stop_token stop = {});
  void min_filter(int n = 3, std::stop_token stop = {});
  // Black or white by the pixel's grey against 85 % of the mean grey of a window of half
  // side width / 16 (grey 0.299 B + 0.587 G + 0.114 R + 0.5 by byte position).
  void adaptive_threshold();
  // Whitens the pixels whose colour integer (grey 11-59-30) is greater than (test 1),
  // less than (2), equal to (3) or other than (4) value; another test changes nothing.
  void whiten_by_colour(int value, int test);
  void whiten_by_grey(int value, int test);
  // Keeps the pixels of the `count` most frequent 4-4-4-bit colour bins (grey levels),
  // ties to the higher bin (lighter level), and whitens the others.
  void keep_main_colours(int count);
  void keep_main_greys(int count);

  // --- Effects (bmp_picture_effects.cpp) ----------------------------------------------
  // Channel bytes are clamped to 0..255 wherever a formula leaves that range. The
  // neighbourhood effects read the unchanged picture and write into a copy that replaces
  // the file bytes; header and matrices stay.
  void mean_filter_3() { mean_filter(3); }
  void sharpen();
  void emboss();
  // 255 - p for channel values below t (1..255, else 128).
  void solarize(int t = 128);
  // Every inner pixel takes a random pixel of its 3 × 3 block; seeded from the clock
  // unless a seed is given.
  void diffuse(std::optional<std::uint32_t> seed = std::nullopt);
  void engrave();
  void gaussian_blur();
  // t 0..255, else 3.
  void outline_sketch(int t = 3);
  void edge_detect();
  // 1 blue, 2 green, 3 red := luminance, the other two 0; another type changes nothing.
  void channel_tint(int type);
  void greyscale();
  void threshold(int t);
  void brightness(int d);
  void non_white_to_black();
  // The mean of get_pixel_grey over the picture; 0 for an empty picture.
  float average_grey() const;

  // --- Black-and-white clean-up and morphology (bmp_picture_morphology.cpp) ----------
  // Whitens every dark pixel whose 3 × 3 block holds at most n dark pixels (n 0..8,
  // else 3); the picture is reloaded.
  void remove_isolated_pixels(int n = 3);
  // Delete (whiten) the stored rows or columns of at most n dark pixels; the deleting
  // ones leave a black-and-white picture. The dark-pixel matrix is rebuilt for the new
  // picture. Deleting every row (column) leaves a W × 0 (0 × H) picture, a 54-byte BMP.
  // An empty object (no picture loaded) stays empty.
  void delete_sparse_rows(int n = 0);
  int delete_sparse_columns(int n = 0);
  void whiten_sparse_columns(int n);
  void whiten_sparse_rows(int n);
  // Halves a black-and-white picture after raising both sizes to a multiple of 4: a new
  // pixel is black unless all four of its pixels have blue byte 255.
  void halve_binary();
  // One-pixel erosion / dilation along rows (horizontal) or columns, by colour integer.
  void erode(bool horizontal = true);
  void dilate(bool horizontal = true);
  // Thinning to a skeleton one pixel wide. A stop request leaves the picture as it was.
  void thin(std::stop_token stop = {});
  void open();
  void close();
  // Whitens the dark pixels whose pattern of dark neighbours is one of 25 patterns of
  // loose ends and specks; the picture is reloaded.
  void remove_by_pattern();
  static const std::uint8_t thinning_table[256];
  static const std::uint8_t pattern_keep_table[256];

  // --- Dark-pixel analysis and segmentation (bmp_picture_blobs.cpp) -------------------
  // The integral image of the dark-pixel matrix (the matrix is built first when it has
  // no rows, and used as it is otherwise).
  void build_integral();
  // Dark pixels in columns x .. x + w - 1, rows y .. y + h - 1, from the integral image
  // (not built here). The rectangle is cut to the integral image; 0 when nothing is left.
  int count_dark_in_rect(int x, int y, int w, int h) const;
  // Stores value in the matrix cell of column x, stored row y, from 1; nothing outside.
  void matrix_set(int x, int y, int value);
  // Whitens the 8-connected dark blobs of at most n pixels; gives the total size of the
  // blobs kept.
  int remove_small_blobs(int n);
  // Whitens the blobs of size greater than (type 1), less than (2), equal to (3) or other
  // than (4) n; another type changes nothing and gives 0.
  int remove_blobs_by_size(int n, int type);
  // Appends one piece per blob of at least n pixels, in search order (leftmost column,
  // then lowest row in it): the blob black on white, cut to its box, and its left column.
  void segment_components(std::vector<BmpPicture>& pictures, std::vector<int>& positions,
                          int n) const;
  // Appends one piece per run of columns from a column holding a black pixel to the next
  // all-white column, cut to the box of its non-white pixels, and the run's first column.
  void segment_columns(std::vector<BmpPicture>& pictures, std::vector<int>& positions) const;
  // Replaces the arrays by the n slices of width W / n (rounded up) and their first
  // columns. Slices that would begin beyond the last column are left out; n below 1
  // changes nothing.
  void split_equal(std::vector<BmpPicture>& pictures, std::vector<int>& positions, int n) const;
  // Draws the points black on a white picture of this picture's size, loads it into
  // target trimmed to its dark pixels and gives the smallest x (the width when empty).
  int points_to_picture(const std::vector<ComponentPoint>& points, BmpPicture& target) const;

  // The fields, for the picture code built on this class.
  const Bytes& bmp_bytes() const { return bmp_bytes_; }
  int pixel_offset() const { return pixel_offset_; }
  int image_size() const { return image_size_; }
  int row_stride() const { return row_stride_; }
  int row_padding() const { return row_padding_; }
  int source_pixel_format() const { return source_pixel_format_; }
  const Matrix& dark_matrix() const { return dark_matrix_; }
  const Matrix& dark_integral() const { return dark_integral_; }

 private:
  // load_bmp of bytes the object may keep.
  bool load_bmp_owned(Bytes&& bytes);
  // The converting roads of load_bmp (and the refusals), by the value at offset 28.
  bool load_converted(const Bytes& bytes, int road);
  // Takes a 24-bit file as the picture after checking every field against its length.
  bool take_24bit(Bytes&& file);
  void make_empty();
  // The pixels x1..x2 × y1..y2 (inclusive, inside the picture) as a new 24-bit file.
  Bytes cut_box(int x1, int y1, int x2, int y2) const;
  // Loads file bytes built by an operation (the result is not looked at).
  void load_built(Bytes&& bytes) { load_bmp_owned(std::move(bytes)); }
  // One blob search: calls found(points) for each blob in search order.
  template <typename Found>
  void search_blobs(Found&& found) const;
  // Whitens the blobs that `remove` picks by size; the total size of the others.
  template <typename Remove>
  int remove_blobs_where(Remove&& remove);
  // A new file whose rows (or columns) are those of the dark matrix that hold more than
  // n dark pixels, black and white.
  void keep_dense_lines(int n, bool rows);
  void whiten_sparse_lines(int n, bool rows);
  // The resized pixels written into `out`, a black new_width × new_height blank.
  void resize_into(Bytes& out, int new_width, int new_height) const;
  bool inside(int x, int y) const {
    return x >= 0 && y >= 0 && x < pixel_width_ && y < pixel_height_;
  }
  std::size_t place(int x, int y) const {
    return static_cast<std::size_t>(pixel_offset_) +
           static_cast<std::size_t>(row_stride_) * static_cast<std::size_t>(y) +
           3 * static_cast<std::size_t>(x);
  }

  Bytes bmp_bytes_;
  std::int32_t pixel_offset_ = 0;
  std::int32_t image_size_ = 0;
  std::int32_t row_stride_ = 0;
  std::int32_t pixel_width_ = 0;
  std::int32_t pixel_height_ = 0;
  std::int32_t source_pixel_format_ = 0;
  Matrix dark_matrix_;
  Matrix dark_integral_;
  std::int32_t row_padding_ = 0;
  platform::SellerPort* seller_ = &platform::quiet_port();
};

}  // namespace tavrilo::picture
