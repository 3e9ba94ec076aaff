#pragma once
// The publish record's insides, shared by its two halves: what it knows in memory
// (publish_record.cpp) and its file with the writer thread (publish_record_file.cpp).

#include "items/publish_record.h"
#include "items/publish_record_lines.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrilo::items {

struct VersionKeyHash {
  std::size_t operator()(const VersionKey& key) const noexcept {
    return static_cast<std::size_t>(key.low ^ (key.high * 0x9E3779B97F4A7C15ULL));
  }
};
// An entry's number or a title's hash, its bits mixed so that the low ones index a table.
struct NumberHash {
  std::size_t operator()(std::uint64_t number) const noexcept {
    number ^= number >> 33;
    number *= 0xFF51AFD7ED558CCDULL;
    return static_cast<std::size_t>(number ^ (number >> 33));
  }
};

// The entries by a key (a version, a number, a title's hash): open addressing over one
// array, so that a look-up reads one or two cache lines instead of walking allocated
// nodes, and an entry put in allocates nothing. A key may be held by several entries (a
// version of an item published into two shops, a title used twice).
template <typename Key, typename Hash>
class SlotIndex {
 public:
  void insert(const Key& key, std::uint32_t at) {
    // At most half the slots taken, so that a look-up ends soon at an empty one.
    if (2 * (taken_ + 1) > slots_.size()) rebuild(std::max<std::size_t>(64, 4 * (full_ + 1)));
    for (std::size_t i = start(key);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.state == kFull) continue;
      if (slot.state == kEmpty) ++taken_;
      slot = Slot{key, at, kFull};
      ++full_;
      return;
    }
  }
  void erase(const Key& key, std::uint32_t at) {
    if (slots_.empty()) return;
    for (std::size_t i = start(key);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.state == kEmpty) return;
      if (slot.state == kFull && slot.key == key && slot.at == at) {
        slot.state = kErased;
        --full_;
        return;
      }
    }
  }
  // Every entry holding `key`, in no order.
  template <typename Visit>
  void each(const Key& key, Visit visit) const {
    if (slots_.empty()) return;
    for (std::size_t i = start(key);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[i];
      if (slot.state == kEmpty) return;
      if (slot.state == kFull && slot.key == key) visit(slot.at);
    }
  }
  // An entry holding `key`: for keys held once (numbers).
  std::optional<std::uint32_t> find(const Key& key) const {
    std::optional<std::uint32_t> found;
    each(key, [&](std::uint32_t at) { found = at; });
    return found;
  }
  bool contains(const Key& key) const { return find(key).has_value(); }
  // Asks for the slot `key` goes to ahead of its use: in a table the record's size each
  // look-up misses the cache, and several asked for together are waited for once.
  void prefetch(const Key& key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[start(key)]);
  }
  // Every key held, with its entry, in no order.
  template <typename Visit>
  void each_held(Visit visit) const {
    for (const Slot& slot : slots_) {
      if (slot.state == kFull) visit(slot.key, slot.at);
    }
  }
  std::size_t size() const { return full_; }
  void clear() {
    slots_.clear();
    taken_ = 0;
    full_ = 0;
  }
  // Room for `count` keys without a rebuild.
  void reserve(std::size_t count) {
    if (2 * count > slots_.size()) rebuild(2 * count);
  }

 private:
  static constexpr std::uint32_t kEmpty = 0, kFull = 1, kErased = 2;
  struct Slot {
    Key key{};
    std::uint32_t at = 0;
    std::uint32_t state = kEmpty;
  };
  std::size_t start(const Key& key) const { return Hash{}(key) & (slots_.size() - 1); }
  void rebuild(std::size_t capacity) {
    std::size_t size = 64;
    while (size < capacity) size *= 2;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    taken_ = 0;
    full_ = 0;
    for (const Slot& slot : old) {
      if (slot.state == kFull) insert(slot.key, slot.at);
    }
  }
  std::vector<Slot> slots_;
  std::size_t taken_ = 0;  // slots full or erased
  std::size_t full_ = 0;
};
using VersionIndex = SlotIndex<VersionKey, VersionKeyHash>;
using NumberIndex = SlotIndex<std::uint64_t, NumberHash>;

// The digest of one version of an item (publish_item_key's).
VersionKey record_version_key(std::string_view record);

// An entry in memory: as its line holds it, with when it last changed.
struct RecordEntry : PublishRecordEntry {
  std::uint64_t order = 0;  // the newest entry has the highest
  // When another copy's line last set it (the count of such lines read so far); 0: never.
  std::uint64_t foreign = 0;
  // A slot of a gone entry is empty: every living entry has a number.
  bool alive() const { return number != 0; }
};

struct PublishRecord::State {
  // ---- memory: guarded by `lock`, which is never held across a disk write ----
  mutable std::mutex lock;
  std::vector<RecordEntry> entries;  // gone entries stay as dead slots until a restart
  VersionIndex by_version;
  NumberIndex by_number;
  NumberIndex by_title;  // by the title's hash
  std::uint64_t next_order = 1;
  // The living entries that are not published (unsettled, placeholder): while there are
  // none, a rewrite's digest need not be made to know whether the row is such an item's.
  std::atomic<std::size_t> unsettled{0};

  // The rows that are a published item's, by the store serial of their record, with the
  // record's digest when known (zeros when not): apart from the memory, as the store asks
  // for every row it rewrites, under its own lock.
  mutable std::mutex follow_lock;
  std::unordered_map<std::uint64_t, VersionKey> followed;
  std::atomic<bool> any_followed{false};
  std::mt19937_64 numbers;

  // The living entries holding `key`, in no order.
  template <typename Visit>
  void each_holding(const VersionKey& key, Visit visit) const {
    by_version.each(key, visit);
  }
  // The living entries.
  std::size_t live() const { return by_number.size(); }
  // The living entry holding `key` of the shop `shop_id` that changed last.
  std::optional<std::uint32_t> newest_holding(const VersionKey& key, std::string_view shop_id) const;
  // Puts `entry` in (replacing the living entry of its number) and gives its slot.
  std::uint32_t put(RecordEntry entry);
  void drop(std::uint32_t at);
  // Asks for the index slots that putting `entry` in will touch (see SlotIndex::prefetch).
  void prefetch_slots(const PublishRecordEntry& entry) const;
  // Takes entry `at`'s versions and title out of the indexes.
  void unindex(std::uint32_t at);
  // `key` becomes the item's newest version; the oldest beyond what is kept go.
  void add_version(std::uint32_t at, const VersionKey& key);
  // A line read from the file (the file's order is the order of the changes).
  void apply(const PublishRecordLine& line);
  // Every entry gone, for a reading of the whole file.
  void clear();
  std::uint64_t new_number();
  // Queues the line of entry `at` (or its forgetting) for the file; gives its change
  // number. An entry waits with one line, its newest state, however often it changes
  // before it is written. The caller wakes the writer once the lock is let go.
  std::uint64_t queue_line(std::uint32_t at);
  std::uint64_t queue_forgotten(std::uint64_t number);
  // remember()'s change of the memory; gives the entry's slot.
  std::uint32_t remember_locked(const VersionKey& key, PublishMemory memory);
  // The numbers of entries that other copies forgot or this one did: a file written anew
  // keeps them, so that a copy that still knows such an entry lets it go.
  void tombstone(std::uint64_t number);

  // ---- the file: `pending` and the counts with `lock`; the rest with `io` ----
  std::filesystem::path file;  // empty: memory only
  std::filesystem::path lock_file;
  // The file exists but could not be read (or what it held could not be kept aside): it
  // is never written.
  bool unreadable = false;
  std::string problem;  // what a file read only in part held, and where it was kept
  // The entries whose lines are not yet on the disk, in the order of their first change
  // since, and the same as a set.
  std::vector<std::uint64_t> pending;
  std::unordered_set<std::uint64_t> pending_set;
  std::vector<std::uint64_t> tombstones;  // the oldest first
  std::unordered_set<std::uint64_t> tombstone_set;
  std::uint64_t queued = 0;          // changes queued so far
  std::uint64_t written = 0;         // changes on the disk
  std::uint64_t attempted = 0;       // the changes the last attempt covered
  std::uint64_t failed_through = 0;  // the last change of an attempt that failed
  int failed_error = 0;
  bool last_failed = false;  // the last attempt failed: what waits is tried on the timer
  std::filesystem::path failed_path;  // the file the failed attempt could not write
  bool rewrite_wanted = false;  // the file is to be written anew before anything is appended
  bool stopping = false;
  std::condition_variable wake;  // the writer: work or the end
  std::condition_variable done;  // whoever waits for a change on the disk
  std::size_t compaction_floor = 4096;
  std::chrono::milliseconds retry_interval{5000};
  bool retry_now = false;  // the interval changed: the writer tries at once
  PublishRecord::PartWriter part_writer;
  // Lines read from other copies so far: an entry's `foreign` counts in it.
  std::uint64_t foreign_lines = 0;
  // The moment of each item's look (foreign_lines then), for its claim.
  std::unordered_map<VersionKey, std::uint64_t, VersionKeyHash> looked;
  // The newest forgettings a file written anew keeps.
  static constexpr std::size_t kTombstonesKept = 4096;
  // Whether the file is due to be written anew: most of its lines are superseded (a file
  // written anew holds a line for every living entry and every forgetting it keeps).
  bool compaction_due() const {
    return file_lines >= compaction_floor && file_lines > 2 * (live() + std::min(tombstones.size(), kTombstonesKept));
  }
  std::thread writer;

  // ---- the file's side, one writer at a time: the writer thread, a claim, a flush ----
  std::mutex io;
  int fd = -1;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t known_bytes = 0;   // the bytes of the file read or written so far
  std::uint64_t file_lines = 0;    // the lines it holds
  std::string read_buffer;
  std::string batch;               // the lines of an attempt
  std::string line_keys;           // a line's versions as text, made anew for every line

  void read_at_start();
  // A file that exists but cannot be read: it is never written, and the log says why.
  void refuse_writing(int error);
  void writer_run();
  // One attempt, under `io` and the file's lock: what other copies appended is read, then
  // `decide` (when given) runs on the memory, under its lock, and the waiting lines go to
  // the disk. False when they could not.
  bool attempt(const std::function<void()>& decide = {});
  // Puts the waiting lines on the disk (the file's lock held, as long as `still_ours`
  // says so); false with `error` set (ESTALE: the lock was lost, nothing was written).
  bool write_pending(int& error, const std::function<bool()>& still_ours = {});
  // Reads what other copies appended (or the whole file, when it is no longer the file
  // read before).
  bool catch_up(int& error);
  bool rewrite(int& error, const std::function<bool()>& still_ours = {});
  bool open_file(int& error);
  void close_file();
  // Waits until change `change` is on the disk or an attempt to write it failed.
  bool wait_written(std::uint64_t change);
};

}  // namespace tavrilo::items
