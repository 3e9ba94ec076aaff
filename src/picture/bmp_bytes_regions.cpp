// BmpBytes: the connected regions of non-white pixels, each cut out as a picture of its
// own.

#include <algorithm>
#include <array>

#include "picture/bmp_bytes.h"

namespace tavrilo::picture {
namespace {

constexpr std::int32_t kWhite = 16777215;

// The walk's directions in bit order: left, upper left, up, upper right, right, lower
// right, down, lower left.
constexpr std::array<std::array<int, 2>, 8> kSteps = {
    {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}}};

// How often the walk lets pending window messages through: a region of millions of
// elements stays responsive without paying for a pump on every step.
constexpr std::uint32_t kStepsPerPump = 1u << 16;

std::uint32_t key_of(std::int32_t i, std::int32_t j) {
  return static_cast<std::uint32_t>(j) * 65536u + (static_cast<std::uint32_t>(i) & 65535u);
}

// The depth-first region walk on an explicit stack, in the visiting order of the
// recursive walk. Keys already met are kept in a bit per element: keys and elements map
// one to one while both sides stay within 65535, so this is a set without collisions.
class RegionWalker {
 public:
  RegionWalker(ColourArray& array, platform::SellerPort& seller)
      : array_(array),
        seller_(seller),
        seen_(static_cast<std::size_t>(array.width()) * static_cast<std::size_t>(array.height()), 0) {}

  void mark(std::uint32_t key) {
    const std::int32_t i = static_cast<std::int32_t>(key & 65535u);
    const std::int32_t j = static_cast<std::int32_t>(key >> 16);
    if (i >= 1 && j >= 1 && i <= array_.width() && j <= array_.height()) seen_[cell(i, j)] = 1;
  }

  // Unmarks what a walk marked, so that the next region starts from an empty set.
  void unmark(const std::vector<std::int32_t>& keys) {
    for (std::int32_t k : keys) {
      const auto key = static_cast<std::uint32_t>(k);
      const std::int32_t i = static_cast<std::int32_t>(key & 65535u);
      const std::int32_t j = static_cast<std::int32_t>(key >> 16);
      if (i >= 1 && j >= 1 && i <= array_.width() && j <= array_.height()) seen_[cell(i, j)] = 0;
    }
  }

  void walk(std::int32_t i, std::int32_t j, std::vector<std::int32_t>& keys,
            std::vector<std::int32_t>& colours) {
    stack_.clear();
    enter(i, j);
    std::uint32_t steps = 0;
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == 8) {
        stack_.pop_back();
        continue;
      }
      const int d = top.next++;
      if ((top.mask & (1u << d)) == 0) continue;
      const std::int32_t ni = std::int32_t{top.i} + kSteps[static_cast<std::size_t>(d)][0];
      const std::int32_t nj = std::int32_t{top.j} + kSteps[static_cast<std::size_t>(d)][1];
      if (ni < 1 || nj < 1 || ni > array_.width() || nj > array_.height()) continue;
      if (++steps % kStepsPerPump == 0) seller_.pump();
      std::uint8_t& seen = seen_[cell(ni, nj)];
      if (seen != 0) continue;
      seen = 1;
      keys.push_back(static_cast<std::int32_t>(key_of(ni, nj)));
      colours.push_back(array_(ni, nj));
      enter(ni, nj);  // `top` may move: it is not used after this
    }
  }

 private:
  // Six bytes a frame: a walk through a region of millions of elements is as deep as
  // the region is large. Sides stay within 65535, so each index fits 16 bits.
  struct Frame {
    std::uint16_t i;
    std::uint16_t j;
    std::uint8_t mask;
    std::uint8_t next;
  };

  std::size_t cell(std::int32_t i, std::int32_t j) const {
    return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(array_.height()) +
           static_cast<std::size_t>(j - 1);
  }

  bool white(std::int32_t v) const { return (v & 0xFFFFFF) == 0xFFFFFF; }

  // Takes the element's mask on the array as it now stands (every direction for a white
  // element; the dark neighbours otherwise), whitens it and puts it on the stack.
  void enter(std::int32_t i, std::int32_t j) {
    std::uint8_t mask = 0xFF;
    std::int32_t* column = &array_(i, 1);
    if (!white(column[j - 1])) {
      mask = 0;
      for (int d = 0; d < 8; ++d) {
        const std::int32_t ni = i + kSteps[static_cast<std::size_t>(d)][0];
        const std::int32_t nj = j + kSteps[static_cast<std::size_t>(d)][1];
        if (ni < 1 || nj < 1 || ni > array_.width() || nj > array_.height()) continue;
        if (!white(array_(ni, nj))) mask |= static_cast<std::uint8_t>(1u << d);
      }
    }
    column[j - 1] = kWhite;
    stack_.push_back(Frame{static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(j), mask, 0});
  }

  ColourArray& array_;
  platform::SellerPort& seller_;
  std::vector<std::uint8_t> seen_;
  std::vector<Frame> stack_;
};

bool keyable(const ColourArray& array) {
  return array.width() <= BmpBytes::kMaxRegionSide && array.height() <= BmpBytes::kMaxRegionSide;
}

RegionPicture cut_with(RegionWalker& walker, ColourArray& array, std::int32_t i, std::int32_t j,
                       std::vector<std::int32_t>& keys, std::vector<std::int32_t>& colours) {
  keys.assign(1, static_cast<std::int32_t>(key_of(i, j)));
  colours.assign(1, array(i, j));
  walker.mark(key_of(i, j));
  walker.walk(i, j, keys, colours);
  walker.unmark(keys);

  // The bounding box from the keys' unsigned 16-bit halves.
  std::uint32_t min_i = 65535, max_i = 0, min_j = 65535, max_j = 0;
  for (std::int32_t k : keys) {
    const auto key = static_cast<std::uint32_t>(k);
    min_i = std::min(min_i, key & 65535u);
    max_i = std::max(max_i, key & 65535u);
    min_j = std::min(min_j, key >> 16);
    max_j = std::max(max_j, key >> 16);
  }
  RegionPicture region;
  region.pixels = ColourArray(static_cast<std::int32_t>(max_i - min_i + 1),
                              static_cast<std::int32_t>(max_j - min_j + 1), kWhite);
  for (std::size_t n = 0; n < keys.size(); ++n) {
    const auto key = static_cast<std::uint32_t>(keys[n]);
    region.pixels(static_cast<std::int32_t>((key & 65535u) - min_i + 1),
                  static_cast<std::int32_t>((key >> 16) - min_j + 1)) = colours[n];
  }
  return region;
}

}  // namespace

std::int32_t BmpBytes::neighbour_mask(std::span<const std::uint8_t> bmp, std::int32_t x,
                                      std::int32_t y) {
  const auto found = layout(bmp);
  const auto colour = [&](std::int64_t px, std::int64_t py) -> std::int32_t {
    if (!found || px < INT32_MIN || py < INT32_MIN || px > INT32_MAX || py > INT32_MAX) return -1;
    return colour_at(bmp, *found, static_cast<std::int32_t>(px), static_cast<std::int32_t>(py));
  };
  if (colour(x, y) == kWhite) return -1;
  std::int32_t m = 0;
  for (int d = 0; d < 8; ++d) {
    const std::int32_t v = colour(std::int64_t{x} + kSteps[static_cast<std::size_t>(d)][0],
                                  std::int64_t{y} + kSteps[static_cast<std::size_t>(d)][1]);
    if (v != kWhite && v != -1) m |= 1 << d;
  }
  return m;
}

void BmpBytes::region_grow(ColourArray& array, std::int32_t i, std::int32_t j,
                           std::vector<std::int32_t>& keys, std::vector<std::int32_t>& colours,
                           platform::SellerPort& seller) {
  // Keys of larger arrays would collide; an element outside the array has no walk.
  if (!keyable(array) || i < 1 || j < 1 || i > array.width() || j > array.height()) return;
  RegionWalker walker(array, seller);
  for (std::int32_t k : keys) walker.mark(static_cast<std::uint32_t>(k));
  walker.walk(i, j, keys, colours);
}

RegionPicture BmpBytes::cut_region(ColourArray& array, std::int32_t i, std::int32_t j,
                                   platform::SellerPort& seller) {
  if (!keyable(array) || i < 1 || j < 1 || i > array.width() || j > array.height()) return {};
  RegionWalker walker(array, seller);
  std::vector<std::int32_t> keys, colours;
  return cut_with(walker, array, i, j, keys, colours);
}

std::int32_t BmpBytes::split_regions(std::span<const std::uint8_t> bmp,
                                     std::vector<RegionPicture>& regions,
                                     platform::SellerPort& seller) {
  regions.clear();
  ColourArray array;
  if (to_colour_array(bmp, array, seller) == 0 || !keyable(array)) return 0;
  RegionWalker walker(array, seller);
  std::vector<std::int32_t> keys, colours;
  for (std::int32_t i = 1; i <= array.width(); ++i) {
    for (std::int32_t j = 1; j <= array.height(); ++j) {
      if (array(i, j) != kWhite) regions.push_back(cut_with(walker, array, i, j, keys, colours));
    }
    seller.pump();
  }
  return static_cast<std::int32_t>(regions.size());
}

}  // namespace tavrilo::picture
