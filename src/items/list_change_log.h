#pragma once
// The rows of one list that its changes touched, as the item store's change feed tells
// them: what a file that held the list at one revision has to look at to hold it at a later
// one. The day's backup file takes from it the rows an edit rewrote, so that an append
// after one edit costs one line whatever the list's size, never a walk over every row.
//
// Changes arrive on the writers' threads, questions come from a backup worker: every
// method may be called from any thread. A question walks the changes it needs without the
// log's lock, so that a writer (the window's thread, saving a row) never waits for a walk
// over a long run of changes: it waits only for another change's entry to go in.

#include "items/item_store.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavrilo::items {

class ListChangeLog {
 public:
  // Takes one change of the list, in the order the store made them (a listener's call).
  // A change that does not follow the last one taken (one the feed did not tell) starts
  // the log again from it.
  void take(const ItemStoreChange& change);

  // Rows one after another: `first` and the `count` - 1 rows after it.
  struct RowRun {
    std::size_t first = 0;
    std::size_t count = 0;
    bool operator==(const RowRun&) const = default;
  };

  // The rows of the list at revision `to` that the changes after revision `from` put there
  // (appended or rewritten), as runs, ascending, apart and none empty; nothing when the log
  // cannot tell, because it does not reach back to `from` or not yet up to `to` (the change
  // is still on its way to the listeners). Equal revisions of the list hold equal rows:
  // none changed. A batch edit of a million rows is one run, not 8 MB of row numbers.
  std::optional<std::vector<RowRun>> rows_changed(std::uint64_t from, std::uint64_t to) const;

  // Forgets the changes up to revision `through`: no question reaches back before it.
  void forget_through(std::uint64_t through);

 private:
  struct Entry {
    std::uint64_t revision = 0;
    ItemStoreChange::Kind kind = ItemStoreChange::Kind::Appended;
    // The rows, or for rows one after another (an append, an import of a million
    // records) the first and how many, without a copy of each number.
    std::vector<std::size_t> rows;
    std::size_t first = 0;
    std::size_t count = 0;
  };

  mutable std::mutex mutex_;
  // Shared with the questions walking them; an entry never changes once in.
  std::deque<std::shared_ptr<const Entry>> entries_;
  bool started_ = false;
  // The entries hold every change after revision `base_`, up to `last_`.
  std::uint64_t base_ = 0;
  std::uint64_t last_ = 0;
  // The rows the entries name, all together: a log nobody asks for long (the day's file
  // failing to be written) gives up its entries rather than grow without end.
  std::size_t rows_held_ = 0;
};

}  // namespace tavrilo::items
