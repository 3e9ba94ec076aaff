#pragma once
// The rows of the item list that are a published item's, for the publish record: which rows
// it follows through their rewrites (the row this run sent, a row marked published), and the
// digests of their records, kept with them so that the next rewrite of a row digests only
// its new version. The rows marked published of the newest list told have their digests
// learnt on a thread of their own, at a low priority, ahead of their first rewrite: the first
// batch edit after a load or an import then digests each of them once, not twice. What is
// kept is this run's, of this run's rows: nothing of the record.
//
// Needs: the item store's rows and rewrites. Offers: follow, followed, present (the list
// told), and the digests of a batch of rewrites (digest).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "items/item_store.h"
#include "items/publish_record.h"

namespace tavrilo::items {

// Rows by the store serial of their record, with the record's digest when known (zeros when
// not). Open addressing, a serial its own hash: the store gives serials one after another,
// so the rows of a turn of an edit, asked about one after another, read neighbouring slots.
class FollowedRows {
 public:
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  bool contains(std::uint64_t serial) const { return !slots_.empty() && slots_[place(serial)].full; }
  // Whether `serial` is followed, with its digest then.
  bool find(std::uint64_t serial, VersionKey& key) const;
  // Takes `serial` out; gives whether it was followed and its digest then.
  bool take(std::uint64_t serial, VersionKey& key);
  // Room for `count` serials without a rebuild.
  void reserve(std::size_t count);
  // Follows `serial` with `key`; with `keep`, a digest it has stays.
  void put(std::uint64_t serial, const VersionKey& key, bool keep = false);

 private:
  struct Slot {
    std::uint64_t serial = 0;
    VersionKey key;
    bool full = false;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t next(std::size_t i) const { return (i + 1) & mask(); }
  // The slot holding `serial`, or the empty one that ends its run.
  std::size_t place(std::uint64_t serial) const;
  void rebuild(std::size_t size);
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

class PublishRecordRows {
 public:
  PublishRecordRows() = default;
  // Stops the learning.
  ~PublishRecordRows();
  PublishRecordRows(const PublishRecordRows&) = delete;
  PublishRecordRows& operator=(const PublishRecordRows&) = delete;

  // The row whose record has store serial `serial` is followed through its rewrites.
  void follow(std::uint64_t serial);
  bool followed(std::uint64_t serial) const;
  // The list's rows now (a load, an import): the digests of those marked published are
  // learnt on the thread, those of an older list let go.
  void present(const ItemRows& rows);
  bool learning() const;
  std::size_t learnt() const;

  // The digests of each rewrite's record before and after, and whether its row is a
  // published item's (followed, or marked published before the rewrite); the rows that are
  // follow their new records.
  struct Digested {
    VersionKey before;
    VersionKey after;
    bool followed = false;  // the row is a published item's: its new record is followed
    bool marked = false;    // its record before carried the published mark
  };
  std::vector<Digested> digest(const std::vector<ItemRewriteWatcher::Rewrite>& rewrites);

 private:
  void learn(const ItemRows& rows);
  void learn_loop();

  // The rows followed, apart from the record, as the store asks for every row it rewrites,
  // under its own lock.
  mutable std::mutex follow_lock_;
  FollowedRows followed_;
  std::atomic<bool> any_followed_{false};
  // The digests of the rows marked published of the newest list told, by serial, learnt
  // ahead of their first rewrite, which takes them out; guarded by `follow_lock_`. A serial
  // names one record's text for good, so a digest learnt never goes stale.
  FollowedRows learnt_;

  // The thread that learns them, started by the first list told, and what it is told.
  mutable std::mutex learn_lock_;
  std::condition_variable learn_wake_;
  std::optional<ItemRows> learn_next_;
  bool learning_ = false;
  std::atomic<bool> learn_stop_{false};
  std::thread learner_;
};

}  // namespace tavrilo::items
