#include "items/item_store.h"

#include "items/item_record.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <utility>

namespace tavrilo::items {

// One record as the lists hold it: its text and its serial. Records are shared, never
// copied, between the tables and chunks of the snapshots that hold them: a removal or a
// chunk copied on write copies pointers, not the texts of a hundred thousand records.
struct ItemRows::Stored {
  std::string text;
  std::uint64_t serial = 0;
};

// The rows of one list in chunks of at most kChunkRows records, reached through a table
// of chunk slots with room to spare and the row each chunk starts at. A snapshot shares
// the table and keeps its own row count, chunk count and revision.
//
// Appends write only beyond every snapshot's rows: into the unused part of the last chunk
// or into an unused slot, never moving what a snapshot reads (the slots, the starts and
// the rows are fixed arrays). So an append copies nothing and costs the same whatever the
// length of the list; only a full table is copied, into one of twice the room, which
// spreads to a constant per append. Changes of existing rows copy on write: every table
// and chunk carries the epoch in which the store made it, taking a snapshot starts a new
// epoch, and anything of an older epoch may be held by a snapshot, so it is copied before
// a row in it changes. Removals and clearing build a new table, so that rows a snapshot
// holds are never written again by later appends.
//
// A removal shares the chunks that keep all their rows, and gives each of the others a
// chunk that picks the rows it keeps out of it by their place: it touches no record. A
// copy of a kept record's pointer would count one more holder in that record's memory, a
// miss of the processor's cache for each, a tenth of a second for a thousand rows deleted
// from a million. A picking chunk holds the places alone, some 300 bytes where a chunk
// holding its rows takes 4 KB: a removal makes one for every chunk that loses a row (391
// when 1,000 rows spread over 100,000 go), and the first removals of a run, which find
// nothing freed to reuse, take fresh memory, slow to touch here (1.7 MB of 4 KB chunks
// at a run's first delete of those rows). So no row is appended to a picking chunk: the
// last chunk, when it picks, is copied out before it takes one. A
// picking chunk is copied out whole (its records counted) when a row of it is rewritten,
// and when it keeps less than half its source, which then lets go of the records removed.
// Chunks are full, and a row's chunk its number over kChunkRows, until a removal leaves
// some short; then the starts are searched.
struct ItemRows::Table {
  static constexpr std::size_t kChunkRows = 256;
  struct HeldChunk;
  struct Chunk {
    std::uint64_t epoch = 0;
    // The rows picked out of another chunk's (a PickingChunk, left by a removal); 0: the
    // chunk holds its rows itself (a HeldChunk).
    std::uint16_t picked = 0;

    inline const std::shared_ptr<const Stored>& at(std::size_t offset) const;
    // This chunk's first `count` rows in a chunk holding them itself, of epoch `made_in`.
    std::shared_ptr<HeldChunk> copied(std::size_t count, std::uint64_t made_in) const {
      auto copy = std::make_shared<HeldChunk>();
      for (std::size_t offset = 0; offset < count; ++offset) copy->rows[offset] = at(offset);
      copy->epoch = made_in;
      return copy;
    }
  };
  struct HeldChunk : Chunk {
    std::array<std::shared_ptr<const Stored>, kChunkRows> rows;
  };
  // Its `picked` rows are rows `pick[i]` of `source`.
  struct PickingChunk : Chunk {
    std::shared_ptr<const HeldChunk> source;
    std::array<std::uint8_t, kChunkRows> pick{};
  };
  explicit Table(std::size_t slot_count = 0)
      : chunks(slot_count ? std::make_unique<std::shared_ptr<Chunk>[]>(slot_count) : nullptr),
        starts(slot_count ? std::make_unique<std::size_t[]>(slot_count) : nullptr),
        capacity(slot_count) {}
  std::unique_ptr<std::shared_ptr<Chunk>[]> chunks;
  std::unique_ptr<std::size_t[]> starts;  // the first row of each chunk
  std::size_t capacity = 0;               // slots
  bool full = true;                       // every chunk but the last holds kChunkRows rows
  std::uint64_t epoch = 0;

  // The chunk holding `row` among the first `used` chunks.
  std::size_t chunk_of(std::size_t row, std::size_t used) const {
    if (full) return row / kChunkRows;
    // No chunk holds more than kChunkRows rows, so the row's chunk is not before this one.
    const std::size_t* const all = starts.get();
    return static_cast<std::size_t>(std::upper_bound(all + row / kChunkRows, all + used, row) - all) - 1;
  }
  const std::shared_ptr<const Stored>& stored(std::size_t row, std::size_t used) const {
    const std::size_t k = chunk_of(row, used);
    return chunks[k]->at(row - starts[k]);
  }
};

const std::shared_ptr<const ItemRows::Stored>& ItemRows::Table::Chunk::at(std::size_t offset) const {
  if (picked == 0) return static_cast<const HeldChunk*>(this)->rows[offset];
  const auto* picking = static_cast<const PickingChunk*>(this);
  return picking->source->rows[picking->pick[offset]];
}

namespace {

using Table = ItemRows::Table;
using Chunk = Table::Chunk;
using HeldChunk = Table::HeldChunk;
using PickingChunk = Table::PickingChunk;
using Stored = ItemRows::Stored;

constexpr std::size_t kFirstSlots = 16;

// The serials of every store of the program come from one count, so that a serial names
// one record of one store: a watcher of two stores (or of one after another) never takes
// a record of one for a record of the other.
std::atomic<std::uint64_t> next_serial{1};

// `count` serials one after another; gives the first.
std::uint64_t take_serials(std::size_t count) {
  return next_serial.fetch_add(count, std::memory_order_relaxed);
}

const std::shared_ptr<const Table>& empty_table() {
  static const std::shared_ptr<const Table> table = std::make_shared<const Table>();
  return table;
}

}  // namespace

// ---- ItemRows ----

ItemRows::ItemRows() : table_(empty_table()) {}

ItemRows::ItemRows(std::shared_ptr<const Table> table, std::size_t count, std::size_t chunks, std::uint64_t revision)
    : table_(std::move(table)), count_(count), chunks_(chunks), revision_(revision) {}

std::size_t ItemRows::size() const noexcept { return count_; }

const std::string& ItemRows::operator[](std::size_t row) const { return table_->stored(row, chunks_)->text; }

std::uint64_t ItemRows::serial(std::size_t row) const { return table_->stored(row, chunks_)->serial; }

const std::string* ItemRows::find(std::size_t row) const noexcept {
  if (row >= count_) return nullptr;
  return &(*this)[row];
}

std::vector<std::string> ItemRows::to_vector() const {
  std::vector<std::string> out;
  out.reserve(count_);
  for (std::size_t row = 0; row < count_; ++row) out.push_back((*this)[row]);
  return out;
}

std::uint64_t ItemRows::revision() const noexcept { return revision_; }

void item_rows_release_elsewhere(ItemRows rows) {
  // Below this the release costs less than starting a thread.
  constexpr std::size_t kReleasedElsewhere = 16384;
  if (rows.size() < kReleasedElsewhere) return;
  std::thread([held = std::move(rows)]() mutable { const ItemRows gone = std::move(held); }).detach();
}

// ---- ItemRowsReadOnce ----

// The snapshot's chunks with the rows each holds of it; a chunk read past is let go. The
// store never writes a chunk or a table slot a snapshot holds (see Table), so the chunks
// are read here as the snapshot would read them.
struct ItemRowsReadOnce::Chunks {
  std::vector<std::pair<std::shared_ptr<const Chunk>, std::size_t>> held;
  std::size_t chunk = 0;   // the chunk read now
  std::size_t offset = 0;  // its next row
};

ItemRowsReadOnce::ItemRowsReadOnce(ItemRows rows) : chunks_(std::make_unique<Chunks>()), count_(rows.count_) {
  const Table& table = *rows.table_;
  chunks_->held.reserve(rows.chunks_);
  for (std::size_t k = 0; k < rows.chunks_; ++k) {
    const std::size_t end = k + 1 < rows.chunks_ ? table.starts[k + 1] : rows.count_;
    chunks_->held.emplace_back(table.chunks[k], end - table.starts[k]);
  }
}

ItemRowsReadOnce::ItemRowsReadOnce(ItemRowsReadOnce&&) noexcept = default;
ItemRowsReadOnce& ItemRowsReadOnce::operator=(ItemRowsReadOnce&&) noexcept = default;
ItemRowsReadOnce::~ItemRowsReadOnce() = default;

const std::string* ItemRowsReadOnce::next() {
  Chunks& c = *chunks_;
  while (c.chunk < c.held.size() && c.offset == c.held[c.chunk].second) {
    c.held[c.chunk].first.reset();
    ++c.chunk;
    c.offset = 0;
  }
  if (c.chunk == c.held.size()) return nullptr;
  return &c.held[c.chunk].first->at(c.offset++)->text;
}

// ---- ItemRewriteWatcher ----

const std::string& ItemRewriteWatcher::Rewrite::before() const { return before_record->text; }
const std::string& ItemRewriteWatcher::Rewrite::after() const { return after_record->text; }
std::uint64_t ItemRewriteWatcher::Rewrite::before_serial() const { return before_record->serial; }
std::uint64_t ItemRewriteWatcher::Rewrite::after_serial() const { return after_record->serial; }

// ---- ItemStore ----

struct ItemStore::ListState {
  std::shared_ptr<Table> table = std::make_shared<Table>();
  std::size_t count = 0;
  std::size_t used = 0;  // chunks
  std::uint64_t revision = 0;
  std::uint64_t epoch = 0;

  // A snapshot of the list; the rows it holds are not written again.
  ItemRows share() {
    ++epoch;
    return ItemRows(table, count, used, revision);
  }

  // A copy of the table's used slots in a table of `slot_count` slots, of this epoch.
  void copy_table(std::size_t slot_count) {
    auto copy = std::make_shared<Table>(slot_count);
    std::copy(table->chunks.get(), table->chunks.get() + used, copy->chunks.get());
    std::copy(table->starts.get(), table->starts.get() + used, copy->starts.get());
    copy->full = table->full;
    copy->epoch = epoch;
    table = std::move(copy);
  }

  // Row `row` to be rewritten: its chunk and the table are copied first when a snapshot
  // may hold them.
  std::shared_ptr<const Stored>& writable_row(std::size_t row) {
    if (table->epoch != epoch) copy_table(table->capacity);
    const std::size_t k = table->chunk_of(row, used);
    if (table->chunks[k]->epoch != epoch || table->chunks[k]->picked > 0) copy_chunk(k);
    return held(k).rows[row - table->starts[k]];
  }

  // Chunk `k` replaced by a copy of this epoch that holds its rows; the table must be of
  // this epoch.
  void copy_chunk(std::size_t k) {
    const auto [first, end] = chunk_rows(k);
    table->chunks[k] = table->chunks[k]->copied(end - first, epoch);
  }
  // Chunk `k`, which must pick nothing, as the one holding its rows that it is.
  HeldChunk& held(std::size_t k) { return static_cast<HeldChunk&>(*table->chunks[k]); }

  const std::shared_ptr<const Stored>& stored(std::size_t row) const { return table->stored(row, used); }
  const std::string& row(std::size_t row) const { return stored(row)->text; }

  // The rows of chunk `k`: [first, end).
  std::pair<std::size_t, std::size_t> chunk_rows(std::size_t k) const {
    return {table->starts[k], k + 1 < used ? table->starts[k + 1] : count};
  }

  void push_back(std::string record, std::uint64_t serial) {
    push_back(std::make_shared<const Stored>(Stored{std::move(record), serial}));
  }
  void push_back(std::shared_ptr<const Stored> record) {
    if (used == 0 || count - table->starts[used - 1] == Table::kChunkRows) {
      if (used == table->capacity) copy_table(std::max(kFirstSlots, 2 * table->capacity));
      auto chunk = std::make_shared<HeldChunk>();
      chunk->epoch = epoch;
      table->chunks[used] = std::move(chunk);
      table->starts[used] = count;
      ++used;
    } else if (table->chunks[used - 1]->picked > 0) {
      // A removal left the last chunk picking its rows: it takes the new one once it holds
      // them itself. The slot changes, so the table is copied first when a snapshot may
      // read it; the rows a snapshot reads stay where they were.
      if (table->epoch != epoch) copy_table(table->capacity);
      copy_chunk(used - 1);
    }
    held(used - 1).rows[count - table->starts[used - 1]] = std::move(record);
    ++count;
  }

  void set(std::size_t row, std::shared_ptr<const Stored> record) { writable_row(row) = std::move(record); }

  // Removes the rows of `gone` (ascending, every one a row of the list) into a new table:
  // a chunk that keeps all its rows is shared as it is, one that keeps some is picked.
  void remove(const std::vector<std::size_t>& gone) {
    auto rebuilt = std::make_shared<Table>(std::max(kFirstSlots, table->capacity));
    rebuilt->epoch = epoch;
    std::size_t rebuilt_used = 0;
    std::size_t rebuilt_count = 0;
    auto next_gone = gone.begin();
    for (std::size_t k = 0; k < used; ++k) {
      const auto [first, end] = chunk_rows(k);
      const std::shared_ptr<Chunk>& chunk = table->chunks[k];
      std::shared_ptr<Chunk> kept = chunk;
      if (next_gone != gone.end() && *next_gone < end) {
        // The places of the rows it keeps.
        std::array<std::uint8_t, Table::kChunkRows> places{};
        std::size_t count = 0;
        for (std::size_t offset = 0; offset < end - first; ++offset) {
          if (next_gone != gone.end() && *next_gone == first + offset) {
            ++next_gone;
            continue;
          }
          places[count++] = static_cast<std::uint8_t>(offset);
        }
        if (count == 0) continue;
        if (2 * count < Table::kChunkRows) {
          auto copy = std::make_shared<HeldChunk>();
          for (std::size_t i = 0; i < count; ++i) copy->rows[i] = chunk->at(places[i]);
          kept = std::move(copy);
        } else {
          // Picked out of the chunk that holds the rows, also when this one picks them.
          auto picking = std::make_shared<PickingChunk>();
          const auto* picks = chunk->picked > 0 ? static_cast<const PickingChunk*>(chunk.get()) : nullptr;
          picking->source = picks ? picks->source : std::static_pointer_cast<const HeldChunk>(chunk);
          for (std::size_t i = 0; i < count; ++i) picking->pick[i] = picks ? picks->pick[places[i]] : places[i];
          picking->picked = static_cast<std::uint16_t>(count);
          kept = std::move(picking);
        }
        kept->epoch = epoch;
        rebuilt->chunks[rebuilt_used] = std::move(kept);
        rebuilt->starts[rebuilt_used++] = rebuilt_count;
        rebuilt_count += count;
        continue;
      }
      rebuilt->chunks[rebuilt_used] = std::move(kept);
      rebuilt->starts[rebuilt_used++] = rebuilt_count;
      rebuilt_count += end - first;
    }
    for (std::size_t k = 0; k + 1 < rebuilt_used; ++k) {
      if (rebuilt->starts[k + 1] - rebuilt->starts[k] != Table::kChunkRows) rebuilt->full = false;
    }
    table = std::move(rebuilt);
    used = rebuilt_used;
    count = rebuilt_count;
  }

  // Drops every row: a new table, as snapshots may still read the old one's rows.
  void reset() {
    table = std::make_shared<Table>();
    table->epoch = epoch;
    count = 0;
    used = 0;
  }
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
  return state(list).count;
}

std::optional<std::string> ItemStore::record(StoreList list, std::size_t row) const {
  std::lock_guard lock(mutex_);
  const ListState& s = state(list);
  if (row >= s.count) return std::nullopt;
  return s.row(row);
}

std::optional<ItemStore::SerialRecord> ItemStore::serial_record(StoreList list, std::size_t row) const {
  std::lock_guard lock(mutex_);
  const ListState& s = state(list);
  if (row >= s.count) return std::nullopt;
  const Stored& stored = *s.stored(row);
  return SerialRecord{stored.text, stored.serial};
}

std::size_t ItemStore::append(StoreList list, std::string record) {
  std::size_t row = 0;
  std::optional<ItemRows> present;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    row = s.count;
    s.push_back(std::move(record), take_serials(1));
    queue_change(list, ItemStoreChange::Kind::Appended, {row});
    present = rows_for_watcher(list);
  }
  tell_rows_present(present);
  deliver_changes();
  return row;
}

std::size_t ItemStore::append_all(StoreList list, std::vector<std::string> records, std::uint64_t* revision) {
  std::size_t first = 0;
  std::optional<ItemRows> present;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    first = s.count;
    if (records.empty()) {
      if (revision != nullptr) *revision = s.revision;
      return first;
    }
    std::vector<std::size_t> rows;
    rows.reserve(records.size());
    std::uint64_t serial = take_serials(records.size());
    for (std::string& record : records) {
      rows.push_back(s.count);
      s.push_back(std::move(record), serial++);
    }
    queue_change(list, ItemStoreChange::Kind::Appended, std::move(rows));
    if (revision != nullptr) *revision = s.revision;
    present = rows_for_watcher(list);
  }
  tell_rows_present(present);
  deliver_changes();
  return first;
}

bool ItemStore::replace(StoreList list, std::size_t row, std::string record) {
  std::vector<ItemRewriteWatcher::Rewrite> rewrites;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    if (row >= s.count) return false;
    rewrite_row(s, row, std::move(record), rewrites);
    queue_change(list, ItemStoreChange::Kind::Replaced, {row});
  }
  tell_rewrites(rewrites);
  deliver_changes();
  return true;
}

bool ItemStore::put(StoreList list, std::size_t row, std::string record) {
  std::vector<ItemRewriteWatcher::Rewrite> rewrites;
  std::optional<ItemRows> present;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    if (row > s.count) return false;
    if (row == s.count) {
      s.push_back(std::move(record), take_serials(1));
      queue_change(list, ItemStoreChange::Kind::Appended, {row});
      present = rows_for_watcher(list);
    } else {
      rewrite_row(s, row, std::move(record), rewrites);
      queue_change(list, ItemStoreChange::Kind::Replaced, {row});
    }
  }
  tell_rewrites(rewrites);
  tell_rows_present(present);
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
  std::vector<ItemRewriteWatcher::Rewrite> rewrites;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    std::vector<std::size_t> rewritten;
    std::size_t position = 0;
    for (std::size_t row : rows) {
      if (row >= s.count) continue;
      ++position;
      std::optional<std::string> result = edit(position, s.row(row));
      if (!result) continue;
      rewrite_row(s, row, std::move(*result), rewrites);
      rewritten.push_back(row);
    }
    changed = rewritten.size();
    if (changed == 0) return 0;
    queue_change(list, ItemStoreChange::Kind::Replaced, std::move(rewritten));
  }
  tell_rewrites(rewrites);
  deliver_changes();
  return changed;
}

std::size_t ItemStore::remove_rows(StoreList list, const std::vector<std::size_t>& rows) {
  std::vector<std::size_t> removed;
  {
    std::lock_guard lock(mutex_);
    ListState& s = state(list);
    for (std::size_t row : rows) {
      if (row < s.count) removed.push_back(row);
    }
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    if (removed.empty()) return 0;
    s.remove(removed);
    queue_change(list, ItemStoreChange::Kind::Removed, removed);
  }
  deliver_changes();
  return removed.size();
}

void ItemStore::clear(StoreList list) {
  {
    std::lock_guard lock(mutex_);
    state(list).reset();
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

ItemStore::EditInSteps ItemStore::edit_in_steps() {
  std::lock_guard lock(mutex_);
  ++edits_in_steps_;
  return EditInSteps(*this);
}

ItemStore::EditInSteps::~EditInSteps() {
  if (store_ == nullptr) return;
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(store_->mutex_);
    if (--store_->edits_in_steps_ == 0) waiting.swap(store_->after_edits_);
  }
  for (const std::function<void()>& then : waiting) then();
}

bool ItemStore::editing_in_steps() const {
  std::lock_guard lock(mutex_);
  return edits_in_steps_ > 0;
}

void ItemStore::after_edits_in_steps(std::function<void()> then) {
  {
    std::lock_guard lock(mutex_);
    if (edits_in_steps_ > 0) {
      after_edits_.push_back(std::move(then));
      return;
    }
  }
  then();
}

void ItemStore::set_rewrite_watcher(ItemRewriteWatcher* watcher) {
  std::optional<ItemRows> present;
  {
    std::lock_guard lock(mutex_);
    rewrite_watcher_ = watcher;
    present = rows_for_watcher(StoreList::Items);
  }
  tell_rows_present(present);
}

std::optional<ItemRows> ItemStore::rows_for_watcher(StoreList list) {
  if (rewrite_watcher_ == nullptr || list != StoreList::Items || items_->count == 0) return std::nullopt;
  return items_->share();
}

void ItemStore::tell_rows_present(const std::optional<ItemRows>& rows) {
  if (!rows) return;
  ItemRewriteWatcher* watcher = nullptr;
  {
    std::lock_guard lock(mutex_);
    watcher = rewrite_watcher_;
  }
  if (watcher != nullptr) watcher->rows_present(*rows);
}

void ItemStore::rewrite_row(ListState& list, std::size_t row, std::string record,
                            std::vector<ItemRewriteWatcher::Rewrite>& rewrites) {
  std::shared_ptr<const Stored> before = list.stored(row);
  // A record written back as it was is the same record: whoever follows the row by its
  // serial (publishing, the day's backup file) keeps following it.
  const bool same = before->text == record;
  auto after = std::make_shared<const Stored>(Stored{std::move(record), same ? before->serial : take_serials(1)});
  if (!same && rewrite_watcher_ != nullptr && rewrite_watcher_->watches(before->text, before->serial)) {
    rewrites.push_back({before, after});
  }
  list.set(row, std::move(after));
}

void ItemStore::tell_rewrites(const std::vector<ItemRewriteWatcher::Rewrite>& rewrites) {
  if (rewrites.empty()) return;
  ItemRewriteWatcher* watcher = nullptr;
  {
    std::lock_guard lock(mutex_);
    watcher = rewrite_watcher_;
  }
  if (watcher != nullptr) watcher->records_rewritten(rewrites);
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
  ++state(list).revision;
  // Without listeners nobody follows the changes; skipping the snapshot spares the next
  // rewrite of a row a copy.
  if (listener_count_.load() == 0) return;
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
