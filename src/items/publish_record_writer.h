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
// What waits is known to the record meanwhile: a claim finds the item by the versions an
// edit not yet written gave it (chain), and what was learnt of a listing counts before it is
// written (listing_marks).
//
// Needs: the database, the decisions, the copy deciding, how to wait for another copy.
// Offers: the queue, its flush, and what waits in it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "items/publish_record_database.h"
#include "items/publish_record_decisions.h"
#include "items/publish_record_keys.h"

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
// Moments of entry `number`'s listing read ahead of the clock, as this copy took them (the
// first time it read them): a later run and another copy take them as the same moments.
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
using RecordChange =
    std::variant<record_decisions::Edit, SeenChange, FirstLookChange, HoldLagChange, ListingChange,
                 MomentsTakenChange, OutcomeChange>;

// What changes waiting for the writer learnt of listings, taken at one moment. A reading
// that takes it before it reads the database misses nothing the writer commits meanwhile
// (a change is in the one, or in the other, or in both).
struct PendingMarks {
  std::vector<SeenChange> seen;
  std::vector<ListingChange> listings;
  // Whether a reading's sighting of listing `item_id` in shop `shop_id` waits (a shop not
  // known on either side counting as any).
  bool seen_of(std::string_view item_id, std::string_view shop_id) const;
  // What the waiting changes learnt of the listing, joined into `into` in the order they
  // were learnt (as the writer joins them into the database): a leaving a sighting ended
  // names no end a later leaving keeps, whichever of them waits.
  void join_into(ListingMarks& into, std::string_view item_id, std::string_view shop_id) const;
};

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

  // Writes everything queued so far on the calling thread, waiting for another copy as
  // `waiting` says: true when nothing waits any more.
  bool flush(const RecordDatabase::Waiting& waiting);
  // Whether an outcome waits (a later outcome then goes after it).
  bool outcome_waiting() const;

  // The versions edits not yet written gave the item of version `key` before it, newest
  // first: the claim finds it by them too.
  std::vector<record_decisions::Edit> chain(const VersionKey& key) const;
  // The oldest edit not yet written of a row marked published whose version was `before`.
  std::optional<record_decisions::Edit> published_edit_from(const VersionKey& before) const;
  // The outcomes and forgettings waiting now, the oldest first.
  std::vector<OutcomeChange> outcomes_waiting_now() const;
  // What the changes waiting now learnt of listings.
  PendingMarks pending_marks() const;

  // Waits for an attempt under way to end (however long its write takes): whether changes
  // are still waiting then.
  bool wait_attempt_ended();
  // Changes not yet written (those being written count).
  std::size_t behind() const;
  // Why the last attempt failed (GBK); empty once one succeeded.
  std::string problem() const;
  // What is still waiting, for the note the program's end leaves (GBK); empty when nothing.
  std::string unwritten_text(const std::filesystem::path& file) const;

  // The waits of the thread's attempts, and the pause before a failed one is tried again.
  void set_waits(platform::LockWait waits);
  void set_retry_interval(std::chrono::milliseconds interval);

 private:
  // What the WAL holds goes into the database's own file now and then, after writes (and
  // once after the start, for what an earlier run left there): the file alone, copied or
  // kept without its WAL, is then the record, and SQLite's own checkpoint (every thousand
  // pages) is not waited for.
  void checkpoint_if_due(const RecordDatabase::Waiting& waiting);
  // Indexes a waiting edit (under lock_).
  void index_waiting(const record_decisions::Edit& edit);
  void loop(std::stop_token stop);
  // Writes the changes queued; false when they could not be (they wait again, first).
  bool write_some(const RecordDatabase::Waiting& waiting, std::size_t most);
  void apply(RecordDatabase::Transaction& t, const RecordChange& change);

  RecordDatabase& database_;
  const record_decisions::Copy copy_;
  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  std::condition_variable written_;
  std::deque<RecordChange> queue_;
  // The edits waiting (queued or taken), by the version each gave, the oldest first: a
  // claim's or a look's chain costs its own length, not the queue's (a batch edit queues
  // hundreds of thousands).
  std::unordered_map<VersionKey, std::deque<record_decisions::Edit>, VersionKeyHash> edits_by_after_;
  // Of those, the edits of rows marked published, by the version each edited (few: the mark
  // goes with the row's first edit).
  std::unordered_map<VersionKey, std::deque<record_decisions::Edit>, VersionKeyHash> published_by_before_;
  // Changes an attempt took, and whether one is under way (one at a time, in order).
  std::vector<RecordChange> taken_;
  bool writing_ = false;
  std::size_t outcomes_ = 0;  // outcomes among the queued and taken
  std::size_t marks_ = 0;     // sightings and listing changes among them
  bool checkpoint_due_ = true;
  std::chrono::steady_clock::time_point checkpointed_{};
  std::deque<OutcomeChange> outcomes_waiting_;  // those, in the queue's order
  std::string problem_;
  platform::LockWait waits_;
  std::chrono::milliseconds retry_interval_{1000};
  std::chrono::steady_clock::time_point retry_at_{};
  bool put_back_wanted_ = false;
  std::jthread thread_;
};

}  // namespace tavrilo::items
