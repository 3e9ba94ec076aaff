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

std::optional<std::vector<ListChangeLog::RowRun>> ListChangeLog::rows_changed(std::uint64_t from,
                                                                            std::uint64_t to) const {
  if (from == to) return std::vector<RowRun>{};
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
  // The runs put there so far, numbered as the list stood after each change; in any order
  // and overlapping until the end.
  std::vector<RowRun> runs;
  for (const std::shared_ptr<const Entry>& walked_entry : walked) {
    const Entry& entry = *walked_entry;
    switch (entry.kind) {
      case ItemStoreChange::Kind::Appended:
      case ItemStoreChange::Kind::Replaced:
        if (entry.rows.empty()) {
          if (entry.count > 0) runs.push_back({entry.first, entry.count});
        } else {
          for (const std::size_t row : entry.rows) {
            if (!runs.empty() && runs.back().first + runs.back().count == row) {
              ++runs.back().count;
            } else {
              runs.push_back({row, 1});
            }
          }
        }
        break;
      case ItemStoreChange::Kind::Removed: {
        // The removed rows (ascending, numbered as before) go; the others move up by the
        // number removed above them. A run splits where rows of it went.
        std::vector<RowRun> kept;
        const auto keep = [&kept](std::size_t first, std::size_t end, std::size_t above) {
          if (first < end) kept.push_back({first - above, end - first});
        };
        for (const RowRun& run : runs) {
          const std::size_t end = run.first + run.count;
          if (entry.rows.empty()) {
            const std::size_t gone_end = entry.first + entry.count;
            keep(run.first, std::min(end, entry.first), 0);
            keep(std::max(run.first, gone_end), end, entry.count);
            continue;
          }
          auto gone = std::lower_bound(entry.rows.begin(), entry.rows.end(), run.first);
          std::size_t first = run.first;
          for (; gone != entry.rows.end() && *gone < end; ++gone) {
            keep(first, *gone, static_cast<std::size_t>(gone - entry.rows.begin()));
            first = *gone + 1;
          }
          keep(first, end, static_cast<std::size_t>(gone - entry.rows.begin()));
        }
        runs = std::move(kept);
        break;
      }
      case ItemStoreChange::Kind::Cleared:
        runs.clear();
        break;
    }
  }
  std::sort(runs.begin(), runs.end(), [](const RowRun& a, const RowRun& b) { return a.first < b.first; });
  // Runs that overlap or touch are one.
  std::size_t merged = 0;
  for (const RowRun& run : runs) {
    if (merged > 0 && run.first <= runs[merged - 1].first + runs[merged - 1].count) {
      RowRun& last = runs[merged - 1];
      last.count = std::max(last.first + last.count, run.first + run.count) - last.first;
    } else {
      runs[merged++] = run;
    }
  }
  runs.resize(merged);
  return runs;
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
