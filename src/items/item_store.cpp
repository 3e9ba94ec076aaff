#include "items/item_store.h"

#include "items/item_record.h"

#include <algorithm>
#include <utility>

namespace tavrilo::items {

// The rows of one list in chunks of kChunkRows records, every chunk full but the last.
// A snapshot shares the table. Every table and chunk carries the epoch in which the
// store made it; taking a snapshot starts a new epoch, so anything of an older epoch may
// be held by a snapshot and is copied before a write, while anything of the current epoch
// is the store's alone. Taking a snapshot costs one pointer copy; a write after it copies
// the table's chunk pointers and the one chunk it changes.
struct ItemRows::Table {
  static constexpr std::size_t kChunkRows = 256;
  struct Chunk {
    std::vector<std::string> rows;
    std::uint64_t epoch = 0;
  };
  std::vector<std::shared_ptr<Chunk>> chunks;
  std::size_t count = 0;
  std::uint64_t revision = 0;
  std::uint64_t epoch = 0;
};

namespace {

using Table = ItemRows::Table;
using Chunk = Table::Chunk;

}  // namespace

// ---- ItemRows ----

ItemRows::ItemRows() : table_(std::make_shared<const Table>()) {}

ItemRows::ItemRows(std::shared_ptr<const Table> table) : table_(std::move(table)) {}

std::size_t ItemRows::size() const noexcept { return table_->count; }

const std::string& ItemRows::operator[](std::size_t row) const {
  return table_->chunks[row / Table::kChunkRows]->rows[row % Table::kChunkRows];
}

const std::string* ItemRows::find(std::size_t row) const noexcept {
  if (row >= table_->count) return nullptr;
  return &(*this)[row];
}

std::vector<std::string> ItemRows::to_vector() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (const auto& chunk : table_->chunks) {
    out.insert(out.end(), chunk->rows.begin(), chunk->rows.end());
  }
  return out;
}

std::uint64_t ItemRows::revision() const noexcept { return table_->revision; }

// ---- ItemStore ----

struct ItemStore::ListState {
  std::shared_ptr<Table> table = std::make_shared<Table>();
  std::uint64_t epoch = 0;

  // A snapshot of the list; what it holds is not written again.
  ItemRows share() {
    ++epoch;
    return ItemRows(table);
  }

  Table& writable() {
    if (table->epoch != epoch) {
      table = std::make_shared<Table>(*table);
      table->epoch = epoch;
    }
    return *table;
  }

  // Chunk `index` of the writable table.
  std::vector<std::string>& writable_chunk(std::size_t index) {
    std::shared_ptr<Chunk>& chunk = writable().chunks[index];
    if (chunk->epoch != epoch) {
      chunk = std::make_shared<Chunk>(*chunk);
      chunk->epoch = epoch;
    }
    return chunk->rows;
  }

  std::size_t count() const { return table->count; }

  const std::string& row(std::size_t row) const {
    return table->chunks[row / Table::kChunkRows]->rows[row % Table::kChunkRows];
  }

  void push_back(std::string record) {
    Table& t = writable();
    if (t.count % Table::kChunkRows == 0) {
      auto chunk = std::make_shared<Chunk>();
      chunk->rows.reserve(Table::kChunkRows);
      chunk->epoch = epoch;
      t.chunks.push_back(std::move(chunk));
    }
    writable_chunk(t.chunks.size() - 1).push_back(std::move(record));
    ++t.count;
  }

  void set(std::size_t row, std::string record) {
    writable_chunk(row / Table::kChunkRows)[row % Table::kChunkRows] = std::move(record);
  }

  void bump_revision() { ++writable().revision; }
};

ItemStore::ItemStore()
    : items_(std::make_unique<ListState>()), move_queue_(std::make_unique<ListState>()) {}

ItemStore::~ItemStore() = default;

ItemStore::ListState& ItemStore::state(StoreList list) {
  return list == StoreList::MoveQueue ? *move_queue_ : *items_;
}

const ItemStore::ListState& ItemStore::state(StoreList list) const {
  return list == StoreList::MoveQueue ? *move_queue_ : *items_;
}

ItemRows ItemStore::snapshot(StoreList list) const {
  std::lock_guard lock(mutex_);
  // Sharing moves the list's epoch, bookkeeping that the lock guards; the rows stay as
  // they are.
  ListState& s = list == StoreList::MoveQueue ? *move_queue_ : *items_;
  return s.share();
}

std::size_t ItemStore::count(StoreList list) const {
  std::lock_guard lock(mutex_);
  return state(list).count();
}

std::optional<std::string> ItemStore::record(StoreList list, std::size_t row) const {
  std::lock_guard lock(mutex_);
  const ListState& s = state(list);
  if (row >= s.count()) return std::nullopt;
  return s.row(row);
}

std::size_t ItemStore::append(StoreList list, std::string record) {
  std::size_t row = 0;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    row = s.count();
    s.push_back(std::move(record));
    queue_change(list, ItemStoreChange::Kind::Appended, {row});
  }
  deliver_changes();
  return row;
}

std::size_t ItemStore::append_all(StoreList list, std::vector<std::string> records) {
  std::size_t first = 0;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    first = s.count();
    if (records.empty()) return first;
    std::vector<std::size_t> rows;
    rows.reserve(records.size());
    for (std::string& record : records) {
      rows.push_back(s.count());
      s.push_back(std::move(record));
    }
    queue_change(list, ItemStoreChange::Kind::Appended, std::move(rows));
  }
  deliver_changes();
  return first;
}

bool ItemStore::replace(StoreList list, std::size_t row, std::string record) {
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    if (row >= s.count()) return false;
    s.set(row, std::move(record));
    queue_change(list, ItemStoreChange::Kind::Replaced, {row});
  }
  deliver_changes();
  return true;
}

bool ItemStore::put(StoreList list, std::size_t row, std::string record) {
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    if (row > s.count()) return false;
    if (row == s.count()) {
      s.push_back(std::move(record));
      queue_change(list, ItemStoreChange::Kind::Appended, {row});
    } else {
      s.set(row, std::move(record));
      queue_change(list, ItemStoreChange::Kind::Replaced, {row});
    }
  }
  deliver_changes();
  return true;
}

bool ItemStore::set_field(StoreList list, std::size_t row, int field, std::string_view value) {
  if (field < 1) return false;
  const RecordEdit edit = [&](std::size_t, const std::string& record) -> std::optional<std::string> {
    std::vector<std::string> fields = item_record_split(record);
    if (fields.size() < static_cast<std::size_t>(field)) return std::nullopt;
    fields[field - 1] = item_record_field_safe(value);
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += kFieldSeparator;
      line += fields[i];
    }
    return line;
  };
  return update_rows(list, {row}, edit) == 1;
}

std::size_t ItemStore::update_rows(StoreList list, const std::vector<std::size_t>& rows,
                                   const RecordEdit& edit) {
  std::size_t changed = 0;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    std::vector<std::size_t> rewritten;
    std::size_t position = 0;
    for (std::size_t row : rows) {
      if (row >= s.count()) continue;
      ++position;
      std::optional<std::string> result = edit(position, s.row(row));
      if (!result) continue;
      s.set(row, std::move(*result));
      rewritten.push_back(row);
    }
    changed = rewritten.size();
    if (changed == 0) return 0;
    queue_change(list, ItemStoreChange::Kind::Replaced, std::move(rewritten));
  }
  deliver_changes();
  return changed;
}

std::size_t ItemStore::remove_rows(StoreList list, const std::vector<std::size_t>& rows) {
  std::vector<std::size_t> removed;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    const std::size_t count = s.count();
    std::vector<bool> gone(count, false);
    for (std::size_t row : rows) {
      if (row < count) gone[row] = true;
    }
    for (std::size_t row = 0; row < count; ++row) {
      if (gone[row]) removed.push_back(row);
    }
    if (removed.empty()) return 0;
    ListState rebuilt;
    rebuilt.epoch = s.epoch;
    rebuilt.table->epoch = s.epoch;
    rebuilt.table->revision = s.table->revision;
    for (std::size_t row = 0; row < count; ++row) {
      if (!gone[row]) rebuilt.push_back(s.row(row));
    }
    s.table = std::move(rebuilt.table);
    queue_change(list, ItemStoreChange::Kind::Removed, removed);
  }
  deliver_changes();
  return removed.size();
}

void ItemStore::clear(StoreList list) {
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    auto empty = std::make_shared<Table>();
    empty->revision = s.table->revision;
    empty->epoch = s.epoch;
    s.table = std::move(empty);
    queue_change(list, ItemStoreChange::Kind::Cleared, {});
  }
  deliver_changes();
}

std::vector<std::size_t> ItemStore::publish_selected_rows() const {
  std::lock_guard lock(mutex_);
  return publish_selected_rows_;
}

void ItemStore::set_publish_selected_rows(std::vector<std::size_t> rows) {
  std::lock_guard lock(mutex_);
  publish_selected_rows_ = std::move(rows);
}

std::vector<std::size_t> ItemStore::take_publish_selected_rows() {
  std::lock_guard lock(mutex_);
  return std::exchange(publish_selected_rows_, {});
}

void ItemStore::add_listener(ItemStoreListener& listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(&listener);
  listener_count_.store(listeners_.size());
}

void ItemStore::remove_listener(ItemStoreListener& listener) {
  std::lock_guard lock(listeners_mutex_);
  std::erase(listeners_, &listener);
  listener_count_.store(listeners_.size());
}

void ItemStore::queue_change(StoreList list, ItemStoreChange::Kind kind,
                             std::vector<std::size_t> rows) {
  // Without listeners nobody follows the changes; skipping the snapshot spares the next
  // write a copy.
  if (listener_count_.load() == 0) {
    state(list).bump_revision();
    return;
  }
  // The revision moves before the snapshot is taken, so that the snapshot does not make
  // the next write copy the table.
  state(list).bump_revision();
  ItemStoreChange change;
  change.list = list;
  change.kind = kind;
  change.rows = std::move(rows);
  change.after = state(list).share();
  pending_.push_back(std::move(change));
}

void ItemStore::deliver_changes() {
  // One thread at a time delivers, draining the queue in order; a writer that finds
  // another thread delivering leaves its change to it. The second look at the queue
  // after letting go catches a change queued just before that.
  for (;;) {
    bool expected = false;
    if (!delivering_.compare_exchange_strong(expected, true)) return;
    for (;;) {
      ItemStoreChange change;
      {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) break;
        change = std::move(pending_.front());
        pending_.pop_front();
      }
      std::lock_guard lock(listeners_mutex_);
      const std::vector<ItemStoreListener*> listeners = listeners_;
      for (ItemStoreListener* listener : listeners) {
        // A listener removed by an earlier one in this round is not called.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
        listener->item_store_changed(change);
      }
    }
    delivering_.store(false);
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return;
  }
}

}  // namespace tavrilo::items
