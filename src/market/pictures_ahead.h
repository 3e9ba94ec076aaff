#pragma once
// A record's pictures fitted a few ahead of their uploads, on a thread of their own.
// Fitting a main picture for the marketplace takes milliseconds of processor time; made
// while the picture before it is on its way to the back-end, that time is no longer added
// to each upload. Only pictures read from files are fitted ahead: a picture at an address
// is fetched when its turn comes, so the record's requests go out in the same order.
// The next record's first picture, when known, follows the record's own: it is fitted
// while the record is saved, and the next record's pictures take it over.

#include "picture/picture_format.h"

#include <cstddef>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrilo::market {

class PicturesAhead {
 public:
  // A picture (file path or address) and the group it is uploaded in.
  using Entry = std::pair<std::string, std::string>;

  // The pictures in the order the record uploads them, and the next record's first. The
  // first is started at once, unless the record before fitted it already.
  explicit PicturesAhead(std::vector<Entry> order, std::optional<Entry> then = std::nullopt);
  // Waits for a fitting under way, or leaves the next record's first picture to it.
  ~PicturesAhead();
  PicturesAhead(const PicturesAhead&) = delete;
  PicturesAhead& operator=(const PicturesAhead&) = delete;

  // The fitted bytes of `picture` in `group` when they were made ahead (true); false when
  // the picture is not one the order expects or was not fitted ahead. Either way the
  // pictures after it are started, a few at a time.
  bool take(const std::string& picture, const std::string& group, picture::Bytes& fitted);

 private:
  // Starts pictures from `next_start_` on until a few are under way.
  void fill();

  std::vector<Entry> order_;  // the record's pictures, then the next record's first
  std::size_t own_count_ = 0;
  std::size_t cursor_ = 0;      // where the next picture is looked for
  std::size_t next_start_ = 0;  // the next picture to start
  std::deque<std::pair<std::size_t, std::future<picture::Bytes>>> pending_;  // by place, in order
};

}  // namespace tavrilo::market
