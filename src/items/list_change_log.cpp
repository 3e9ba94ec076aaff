#include "items/list_change_log.h"

#include <algorithm>
#include <utility>

namespace tavrilo::items {

namespace {

// Past this many rows named (and twice the list's size), following the log costs more than
// looking at every row of the list.
constexpr std::size_t kRowsHeldFloor = std::size_t{1} << 16;

}  // namespace

void ListChangeLog::take(const ItemStoreChange& change) {
  const std::uint64_t revision = change.after.revision();
  // Made before the lock: a change of many rows that are no run copies their numbers,
  // which costs the change, not the log.
  auto entry = std::make_shared<Entry>();
  entry->revision = revision;
  entry->kind = change.kind;
  entry->count = change.rows.size();
  const bool run = !change.rows.empty() && change.rows.back() >= change.rows.front() &&
                   change.rows.back() - change.rows.front() + 1 == change.rows.size();
  if (run) {
    entry->first = change.rows.front();
  } else {
    entry->rows = change.rows;
  }
  // Entries given up go after the lock, as does this one when it is not kept.
  std::deque<std::shared_ptr<const Entry>> dropped;
  std::lock_guard guard(mutex_);
  if (!started_ || revision != last_ + 1) {
    dropped.swap(entries_);
    rows_held_ = 0;
    base_ = revision - 1;
    started_ = true;
  }
  last_ = revision;
  // A change forgotten before it arrived: a file was written of the list it made.
  if (revision <= base_) return;
  if (rows_held_ + change.rows.size() > std::max(kRowsHeldFloor, 2 * change.after.size())) {
    dropped.swap(entries_);
    rows_held_ = 0;
    base_ = revision;
    return;
  }
  entries_.push_back(std::move(entry));
  rows_held_ += change.rows.size();
}

std::optional<std::vector<std::size_t>> ListChangeLog::rows_changed(std::uint64_t from, std::uint64_t to) const {
  if (from == to) return std::vector<std::size_t>{};
  std::vector<std::shared_ptr<const Entry>> walked;
  {
    std::lock_guard guard(mutex_);
    if (!started_ || from > to || from < base_ || to > last_) return std::nullopt;
    for (const std::shared_ptr<const Entry>& entry : entries_) {
      if (entry->revision <= from) continue;
      if (entry->revision > to) break;
      walked.push_back(entry);
    }
  }
  // The rows put there so far, numbered as the list stood after each change.
  std::vector<std::size_t> rows;
  for (const std::shared_ptr<const Entry>& walked_entry : walked) {
    const Entry& entry = *walked_entry;
    switch (entry.kind) {
      case ItemStoreChange::Kind::Appended:
      case ItemStoreChange::Kind::Replaced:
        if (entry.rows.empty()) {
          for (std::size_t row = entry.first; row < entry.first + entry.count; ++row) rows.push_back(row);
        } else {
          rows.insert(rows.end(), entry.rows.begin(), entry.rows.end());
        }
        break;
      case ItemStoreChange::Kind::Removed: {
        // The removed rows (ascending, numbered as before) go; the others move up by the
        // number removed above them.
        const auto removed_above = [&entry](std::size_t row) -> std::optional<std::size_t> {
          if (entry.rows.empty()) {
            if (row < entry.first) return 0;
            if (row < entry.first + entry.count) return std::nullopt;
            return entry.count;
          }
          const auto at = std::lower_bound(entry.rows.begin(), entry.rows.end(), row);
          if (at != entry.rows.end() && *at == row) return std::nullopt;
          return static_cast<std::size_t>(at - entry.rows.begin());
        };
        std::size_t kept = 0;
        for (const std::size_t row : rows) {
          const std::optional<std::size_t> above = removed_above(row);
          if (above) rows[kept++] = row - *above;
        }
        rows.resize(kept);
        break;
      }
      case ItemStoreChange::Kind::Cleared:
        rows.clear();
        break;
    }
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void ListChangeLog::forget_through(std::uint64_t through) {
  std::vector<std::shared_ptr<const Entry>> forgotten;
  std::lock_guard guard(mutex_);
  while (!entries_.empty() && entries_.front()->revision <= through) {
    rows_held_ -= entries_.front()->count;
    forgotten.push_back(std::move(entries_.front()));
    entries_.pop_front();
  }
  base_ = std::max(base_, through);
}

}  // namespace tavrilo::items
