#pragma once
// The publish record's changes that nothing waits for, written on a thread of the record's
// own in transactions of many: an edit's new versions of published items (a batch edit of
// every price rewrites hundreds of thousands of rows: the window's thread never waits for a
// commit), what readings and holds learnt of listings and saves, and an outcome whose own
// transaction could not be written (a full disk, another copy that held the database), to
// be written once it can. A change that could not be written waits, in its order, and is
// tried again after a while; what is still waiting at the program's end is said in the log
// and to the next start.
//
// What waits is known to the record meanwhile: a claim and a read find the item by the
// versions an edit not yet written gave it (chain), what was learnt of a listing counts before
// it is written (listing_marks), and a read of entries sees them as this copy's changes still
// waiting will make them (an outcome, a forgetting, a sighting, a hold's first look and lag:
// apply_waiting). Each is found through an index of what waits, so that a read costs the
// same whatever a batch edit left waiting.
//
// Needs: the database, the decisions, the copy deciding, how to wait for another copy.
// Offers: the queue, its flush, and what waits in it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "items/publish_record_database.h"
#include "items/publish_record_decisions.h"
#include "items/publish_record_store.h"

namespace tavrilo::items {

// A reading showed the listing.
struct SeenChange {
  std::string item_id;
  std::string shop_id;
};
// A hold first looked at the save of an entry (at `boot_ms` into `boot`).
struct FirstLookChange {
  std::uint64_t number = 0;
  PublishRecordEntry save;  // its sent moments: the save looked at
  VersionKey boot;
  std::int64_t boot_ms = 0;
};
// A hold of an entry's listing began keeping a listing lag.
struct HoldLagChange {
  std::uint64_t number = 0;
  std::int64_t lag_ms = 0;
};
// Something learnt of a listing leaving the lists, or of a sighting.
struct ListingChange {
  std::string item_id;
  std::string shop_id;
  ListingMarks marks;
};
// Moments of an entry's listing that lay ahead of the clock when this run read them, and the
// moments this run took them as (the first time it read them): written in their place, so that
// a later run, and another copy, take them as the same moments.
struct MomentsTakenChange {
  std::uint64_t number = 0;
  RecordMoment left_at;  // as read; the same as taken_left_at when it was not ahead
  RecordMoment seen_at;
  RecordMoment taken_left_at;
  RecordMoment taken_seen_at;
};
// An outcome (or forgetting) whose own transaction could not be written.
struct OutcomeChange {
  bool forget = false;
  VersionKey key;
  std::string shop_id;   // a forgetting's
  PublishMemory memory;  // an outcome's
};
using RecordChange = std::variant<record_decisions::Edit, SeenChange, FirstLookChange, HoldLagChange, ListingChange,
                                  MomentsTakenChange, OutcomeChange>;

class PublishRecordWriter {
 public:
  PublishRecordWriter(RecordDatabase& database, record_decisions::Copy copy);
  // Stops the thread: what waits stays (flush, flush_at_end).
  ~PublishRecordWriter();
  PublishRecordWriter(const PublishRecordWriter&) = delete;
  PublishRecordWriter& operator=(const PublishRecordWriter&) = delete;

  void queue(RecordChange change);
  // The database's file went from under a read: the newest is put back at the next turn.
  void put_back_wanted();
  void queue(std::vector<record_decisions::Edit>&& edits);
  // An outcome whose own transaction failed for `problem`: it waits, and the problem is the
  // writer's until it is written.
  void queue_failed(OutcomeChange change, std::string problem);

  // Writes everything queued so far on the calling thread, waiting for another copy as
  // `waiting` says: true when nothing waits any more.
  bool flush(const RecordDatabase::Waiting& waiting);
  // Whether an outcome waits (a later outcome then goes after it).
  bool outcome_waiting() const;

  // The versions edits not yet written gave the item of version `key` before it, newest
  // first: the claim finds it by them too.
  std::vector<record_decisions::Edit> chain(const VersionKey& key) const;
  // The versions edits not yet written gave it after, oldest first.
  std::vector<record_decisions::Edit> chain_on(const VersionKey& key) const;
  // What waiting changes learnt of listing `item_id` in shop `shop_id` (a shop not known on
  // either side counting as any), in the order they are to be written: joined in that order
  // into what the database holds, they make what it will hold.
  std::vector<ListingMarks> listing_marks(std::string_view item_id, std::string_view shop_id) const;
  // `found`, entries of the item known by `keys` read from the database, as the changes
  // waiting will make them: the outcomes and forgettings of the item in their order (an
  // outcome's new entry numbered 0: not in the database yet), then what readings and holds
  // learnt of each entry.
  void apply_waiting(std::vector<StoredEntry>& found, const std::vector<VersionKey>& keys) const;
  // What readings and holds learnt, waiting, of entry `entry`.
  void apply_waiting(StoredEntry& entry) const;

  // Changes not yet written (those being written count).
  std::size_t behind() const;
  // Waits until no attempt is under way (the thread's own); gives whether anything still
  // waits.
  bool wait_attempt_ended();
  // Why the last attempt failed (GBK); empty once one succeeded.
  std::string problem() const;
  // What is still waiting, for the note the program's end leaves (GBK); empty when nothing.
  std::string unwritten_text(const std::filesystem::path& file) const;

  // The waits of the thread's attempts, and the pause before a failed one is tried again.
  void set_waits(platform::LockWait waits);
  void set_retry_interval(std::chrono::milliseconds interval);

 private:
  void loop(std::stop_token stop);
  // Writes the changes queued; false when they could not be (they wait again, first).
  bool write_some(const RecordDatabase::Waiting& waiting, std::size_t most);
  void apply(RecordDatabase::Transaction& t, const RecordChange& change);
  // A change as it waits: with the number it is found by in the index.
  struct Queued {
    std::uint64_t id = 0;
    RecordChange change;
  };
  struct Pending;
  void push(RecordChange&& change);  // lock_ held

  RecordDatabase& database_;
  const record_decisions::Copy copy_;
  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  std::condition_variable written_;
  std::deque<Queued> queue_;
  // Changes an attempt took, and whether one is under way (one at a time, in order).
  std::vector<Queued> taken_;
  std::uint64_t next_id_ = 0;
  // What waits (queued and taken), indexed.
  std::unique_ptr<Pending> pending_;
  bool writing_ = false;
  std::size_t outcomes_ = 0;  // outcomes among the queued and taken
  std::string problem_;
  platform::LockWait waits_;
  std::chrono::milliseconds retry_interval_{1000};
  std::chrono::steady_clock::time_point retry_at_{};
  bool put_back_wanted_ = false;
  std::jthread thread_;
};

}  // namespace tavrilo::items
