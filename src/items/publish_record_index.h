#pragma once
// The publish record's indexes: entries found by a key (a version, a number, a title's or
// an item id's hash, a source), a key held by one entry or by many. Nothing here locks:
// the record's memory (publish_record_memory.h) holds its indexes under the record's lock.
//
// Needs: the key's hash (a functor of the key), an entry named by its slot in the memory
// (any number but kNone). Offers: insert and erase of an entry's key, each and find of a
// key's entries, and rooms (key tables made ahead, without the owner's lock) taken in later.

#include "items/publish_record.h"
#include "platform/large_table.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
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

// Asks for the cache line holding `address`, ahead of its use. An instruction of its own:
// GCC at -O1 drops its prefetch builtin where the address is reached through a vector
// under a branch, and the program's quick build then waited for every slot it had asked
// for.
inline void prefetch_line(const void* address) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
  __builtin_prefetch(address);
#endif
}

// The entries by a key, in two tables of open addressing, so that a look-up reads one or
// two cache lines instead of walking allocated nodes, and an entry put in allocates
// nothing:
//  - the keys, each once, with one entry of the key in its slot: a key held once (nearly
//    every version and number) is found, put in and taken out in one slot;
//  - the key's other entries, each in a slot of its own found by the key and the entry
//    together, chained to the key's slot and to each other both ways.
// So every insert and erase costs the same however many entries share the key (a source
// of thousands of collected items, a title used again, a version published into several
// shops): one open-addressed run of a key's entries would make each of them walk the run,
// the square of the entries. A slot taken out moves the slots after it back into the gap
// (no marks of erased slots stay behind), so that an edit that adds a version to every
// entry and drops its oldest leaves the tables as full as they were, and never has them
// made anew; a slot moved keeps its chain, whose links are mended.
template <typename Key, typename Hash>
class SlotIndex {
 public:
  // No entry: the mark of an empty slot and of a chain's end.
  static constexpr std::uint32_t kNone = UINT32_MAX;

  void insert(const Key& key, std::uint32_t at) {
    // At most half the slots full, so that a look-up ends soon at an empty one.
    if (2 * (keys_held_ + 1) > keys_.size()) rehome_keys(table_of<KeySlot>(4 * (keys_held_ + 1)));
    std::size_t i = key_home(key);
    for (; keys_[i].at != kNone; i = next(i, keys_)) {
      if (keys_[i].key == key) {
        chain(i, key, at);
        return;
      }
    }
    keys_[i] = KeySlot{key, at, kNone};
    ++keys_held_;
  }
  void erase(const Key& key, std::uint32_t at) {
    const std::size_t i = key_slot(key);
    if (i == kNoSlot) return;
    KeySlot& slot = keys_[i];
    if (slot.at == at) {
      if (slot.more == kNone) {
        take_key(i);
        return;
      }
      // The chain's first entry takes the key's slot.
      const std::uint32_t first = slot.more;
      slot.at = pairs_[first].at;
      slot.more = pairs_[first].next;
      if (slot.more != kNone) pairs_[slot.more].prev = kNone;
      take_pair(first);
      return;
    }
    const std::size_t p = pair_slot(key, at);
    if (p == kNoSlot) return;
    const std::uint32_t before = pairs_[p].prev;
    const std::uint32_t after = pairs_[p].next;
    (before == kNone ? slot.more : pairs_[before].next) = after;
    if (after != kNone) pairs_[after].prev = before;
    take_pair(p);
  }
  // Every entry holding `key`, in no order.
  template <typename Visit>
  void each(const Key& key, Visit visit) const {
    const std::size_t i = key_slot(key);
    if (i == kNoSlot) return;
    visit(keys_[i].at);
    for (std::uint32_t p = keys_[i].more; p != kNone; p = pairs_[p].next) visit(pairs_[p].at);
  }
  // An entry holding `key`: for keys held once (numbers).
  std::optional<std::uint32_t> find(const Key& key) const {
    const std::size_t i = key_slot(key);
    if (i == kNoSlot) return std::nullopt;
    return keys_[i].at;
  }
  bool contains(const Key& key) const { return key_slot(key) != kNoSlot; }
  // Asks for the slot `key` goes to ahead of its use: in a table the record's size each
  // look-up misses the cache, and several asked for together are waited for once.
  void prefetch(const Key& key) const {
    if (!keys_.empty()) prefetch_line(&keys_[key_home(key)]);
  }
  // The same, and the slot entry `at` would take in the chain of a key already held (a
  // key many entries share: its entries' slots are spread over the table, a miss apiece).
  void prefetch(const Key& key, std::uint32_t at) const {
    prefetch(key);
    if (!pairs_.empty()) prefetch_line(&pairs_[pair_home(key, at)]);
  }
  // Every key held, with its entry, in no order.
  template <typename Visit>
  void each_held(Visit visit) const {
    for (const KeySlot& slot : keys_) {
      if (slot.at != kNone) visit(slot.key, slot.at);
    }
    for (const PairSlot& slot : pairs_) {
      if (slot.at != kNone) visit(slot.key, slot.at);
    }
  }
  // The entries held, of every key.
  std::size_t size() const { return keys_held_ + pairs_held_; }
  void clear() {
    keys_.clear();
    pairs_.clear();
    keys_held_ = 0;
    pairs_held_ = 0;
  }
  // Room for `count` keys without a rebuild.
  void reserve(std::size_t count) {
    if (2 * count > keys_.size()) rehome_keys(table_of<KeySlot>(2 * count));
  }

 private:
  // A key's slot: the key, one of its entries, and the first slot of its other entries'
  // chain (kNone: none). Empty when `at` is kNone.
  // A table of slots: a big record's are tens of megabytes, made whole at once.
  template <typename Slot>
  using Table = std::vector<Slot, platform::LargeTableAllocator<Slot>>;
  struct KeySlot {
    Key key{};
    std::uint32_t at = kNone;
    std::uint32_t more = kNone;
  };
  // An entry of a key held by several, in the chain of the key's slot: `prev` kNone for
  // the chain's first.
  struct PairSlot {
    Key key{};
    std::uint32_t at = kNone;
    std::uint32_t next = kNone;
    std::uint32_t prev = kNone;
  };

 public:
  // Empty slots for `count` keys, made apart from any index (without its owner's lock: a
  // table of millions of slots takes a while to make), and taken in by take_room. The
  // entries of keys held more than once find room as they come: a table of them made anew
  // costs what they cost, spread over the entries that filled it.
  using Room = Table<KeySlot>;
  static Room room_for(std::size_t count) { return table_of<KeySlot>(2 * count); }
  // Whether `count` keys fit without a rebuild.
  bool has_room(std::size_t count) const { return 2 * count <= keys_.size(); }
  // Takes `room` in when it holds more slots than the index: the keys move into it.
  void take_room(Room&& room) {
    if (room.size() > keys_.size()) rehome_keys(std::move(room));
  }

 private:
  static constexpr std::size_t kNoSlot = SIZE_MAX;

  // An empty table of at least `capacity` slots (a power of two, 64 at least).
  template <typename Slot>
  static Table<Slot> table_of(std::size_t capacity) {
    std::size_t size = 64;
    while (size < capacity) size *= 2;
    return Table<Slot>(size);
  }
  template <typename Slot>
  static std::size_t next(std::size_t i, const Table<Slot>& table) {
    return (i + 1) & (table.size() - 1);
  }
  // Whether a slot whose home is `home` is still reached from it across an empty slot at
  // `gap` while it stands at `at`: its home lies cyclically in (gap, at].
  static bool reached(std::size_t gap, std::size_t home, std::size_t at) {
    return gap <= at ? (gap < home && home <= at) : (gap < home || home <= at);
  }
  std::size_t key_home(const Key& key) const { return Hash{}(key) & (keys_.size() - 1); }
  // The home of an entry of a shared key: the key's hash and the entry mixed, so that the
  // entries of one key spread over the table.
  std::size_t pair_home(const Key& key, std::uint32_t at) const {
    std::uint64_t mixed = static_cast<std::uint64_t>(Hash{}(key)) ^ (at * 0x9E3779B97F4A7C15ULL);
    mixed ^= mixed >> 32;
    mixed *= 0xD6E8FEB86659FD93ULL;
    mixed ^= mixed >> 32;
    return static_cast<std::size_t>(mixed) & (pairs_.size() - 1);
  }
  std::size_t key_slot(const Key& key) const {
    if (keys_.empty()) return kNoSlot;
    for (std::size_t i = key_home(key); keys_[i].at != kNone; i = next(i, keys_)) {
      if (keys_[i].key == key) return i;
    }
    return kNoSlot;
  }
  std::size_t pair_slot(const Key& key, std::uint32_t at) const {
    if (pairs_.empty()) return kNoSlot;
    for (std::size_t p = pair_home(key, at); pairs_[p].at != kNone; p = next(p, pairs_)) {
      if (pairs_[p].at == at && pairs_[p].key == key) return p;
    }
    return kNoSlot;
  }
  // Entry `at` of the key in slot `i` joins the head of the key's chain.
  void chain(std::size_t i, const Key& key, std::uint32_t at) {
    if (2 * (pairs_held_ + 1) > pairs_.size()) rehome_pairs(table_of<PairSlot>(4 * (pairs_held_ + 1)));
    link(i, key, at);
  }
  void link(std::size_t i, const Key& key, std::uint32_t at) {
    std::size_t p = pair_home(key, at);
    while (pairs_[p].at != kNone) p = next(p, pairs_);
    const auto slot = static_cast<std::uint32_t>(p);
    pairs_[p] = PairSlot{key, at, keys_[i].more, kNone};
    if (keys_[i].more != kNone) pairs_[keys_[i].more].prev = slot;
    keys_[i].more = slot;
    ++pairs_held_;
  }
  // Empties key slot `gap`; the keys after it that a look-up would no longer reach move
  // back into it (nothing points at a key's slot: a chain's first entry has no `prev`).
  void take_key(std::size_t gap) {
    for (std::size_t j = next(gap, keys_); keys_[j].at != kNone; j = next(j, keys_)) {
      if (reached(gap, key_home(keys_[j].key), j)) continue;
      keys_[gap] = keys_[j];
      gap = j;
    }
    keys_[gap] = KeySlot{};
    --keys_held_;
  }
  // Empties pair slot `gap`, already out of its chain; a slot moved back into it is
  // found again by its neighbours in the chain.
  void take_pair(std::size_t gap) {
    for (std::size_t j = next(gap, pairs_); pairs_[j].at != kNone; j = next(j, pairs_)) {
      if (reached(gap, pair_home(pairs_[j].key, pairs_[j].at), j)) continue;
      PairSlot& moved = pairs_[gap];
      moved = pairs_[j];
      const auto to = static_cast<std::uint32_t>(gap);
      (moved.prev == kNone ? keys_[key_slot(moved.key)].more : pairs_[moved.prev].next) = to;
      if (moved.next != kNone) pairs_[moved.next].prev = to;
      gap = j;
    }
    pairs_[gap] = PairSlot{};
    --pairs_held_;
  }
  // The keys move into `table` (empty); their chains stay where they are.
  void rehome_keys(Table<KeySlot>&& table) {
    Table<KeySlot> old = std::exchange(keys_, std::move(table));
    for (const KeySlot& slot : old) {
      if (slot.at == kNone) continue;
      std::size_t i = key_home(slot.key);
      while (keys_[i].at != kNone) i = next(i, keys_);
      keys_[i] = slot;
    }
  }
  // The shared keys' entries move into `table` (empty, larger), their chains kept: the
  // old slots taken in order land in a few runs of the new table one after another, and
  // the links follow through a map of old slots to new ones, instead of every entry
  // chained anew from its key's slot (two misses of the cache apiece).
  void rehome_pairs(Table<PairSlot>&& table) {
    Table<PairSlot> old = std::exchange(pairs_, std::move(table));
    Table<std::uint32_t> moved(old.size(), kNone);
    for (std::size_t j = 0; j < old.size(); ++j) {
      if (old[j].at == kNone) continue;
      std::size_t p = pair_home(old[j].key, old[j].at);
      while (pairs_[p].at != kNone) p = next(p, pairs_);
      pairs_[p] = old[j];
      moved[j] = static_cast<std::uint32_t>(p);
    }
    const auto to = [&moved](std::uint32_t link) { return link == kNone ? kNone : moved[link]; };
    for (PairSlot& slot : pairs_) {
      if (slot.at == kNone) continue;
      slot.next = to(slot.next);
      slot.prev = to(slot.prev);
    }
    for (KeySlot& slot : keys_) {
      if (slot.at != kNone) slot.more = to(slot.more);
    }
  }

  Table<KeySlot> keys_;
  Table<PairSlot> pairs_;
  std::size_t keys_held_ = 0;
  std::size_t pairs_held_ = 0;
};
using VersionIndex = SlotIndex<VersionKey, VersionKeyHash>;
using NumberIndex = SlotIndex<std::uint64_t, NumberHash>;

}  // namespace tavrilo::items
