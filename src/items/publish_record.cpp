#include "items/publish_record.h"

#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "items/item_editor.h"
#include "items/item_record.h"
#include "items/publish_record_database.h"
#include "items/publish_record_decisions.h"
#include "items/publish_record_keys.h"
#include "items/publish_record_migration.h"
#include "items/publish_record_rows.h"
#include "items/publish_record_rules.h"
#include "items/publish_record_store.h"
#include "items/publish_record_writer.h"
#include "items/unwritten_at_end.h"

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
namespace decide = record_decisions;
using Transaction = RecordDatabase::Transaction;

// How long the program's end and the record's own end wait for another copy's transaction
// unless set_lock_waits says.
constexpr milliseconds kEndBound{10000};

std::int64_t steady_ms_of(const platform::Clock& clock) {
  return std::chrono::duration_cast<milliseconds>(clock.steady_now().time_since_epoch()).count();
}


// A folder of its own for a record kept for its object's life only.
fs::path temporary_folder() {
  std::error_code error;
  std::string pattern = (fs::temp_directory_path(error) / "tavrilo-record-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fs::path("tavrilo-record-" + std::to_string(::getpid()));
  return pattern;
}

}  // namespace

struct PublishRecord::State {
  // A record kept for its object's life only lives in a folder of its own, removed at the end.
  fs::path temporary;
  fs::path file;
  std::unique_ptr<RecordDatabase> database;
  // This copy of the program, as the outcomes it writes name it.
  decide::Copy copy;
  std::unique_ptr<PublishRecordWriter> writer;
  PublishRecordRows rows;

  // Guards what follows.
  mutable std::mutex lock;
  platform::LockWait waits;
  std::string problem;       // why the last outcome of this copy's could not be written
  bool end_told = false;     // the end's note of what was not written is left
  std::string read_problem;  // what the seller is told of the record
  // The moment (the record's change count) of each item's look, for its claim; and of each
  // item's claim, for its save's leaving.
  std::unordered_map<VersionKey, std::int64_t, VersionKeyHash> looked;
  std::unordered_map<VersionKey, std::int64_t, VersionKeyHash> claimed;
  // When a hold first looked at an entry's save in this run, on the steady clock, and the
  // look that is: the save it looked at (its moment) and the look's moment on the boot's
  // clock (zeros: a clock that knows no boot).
  struct Look {
    PublishRecordEntry save;
    VersionKey boot;
    std::int64_t boot_ms = 0;
    std::int64_t steady_ms = 0;
  };
  std::unordered_map<std::uint64_t, Look> looks;
  // The listing lags this run's holds began keeping, by entry (written on the writer).
  std::unordered_map<std::uint64_t, std::int64_t> hold_lags;
  // What is learnt of listings no entry of the record made, which no entry can keep: for
  // the run, by their item ids, with the shop each was known in (empty: not known). An entry
  // of the listing known since takes it over.
  struct Unrecorded {
    std::string shop_id;
    ListingMarks marks;
  };
  std::unordered_map<std::string, Unrecorded> unrecorded;
  // The moment a leaving whose moment no clock can tell (publish_moment_ago) was first asked
  // about in this run, on the steady clock, by listing: its wait runs from then.
  struct Anchor {
    RecordMoment left_at;
    std::optional<std::int64_t> steady_ms;
  };
  std::unordered_map<std::string, Anchor> anchors;
  // Moments read from the record that lie ahead of the clock, as this run takes them.
  AheadMoments ahead;
  // The versions of the entries whose save is unsettled or stands in the placeholder
  // category (their rows are the item's as a published mark's is), as last read.
  std::unordered_set<VersionKey, VersionKeyHash> unsettled;
  std::atomic<bool> any_unsettled{false};
  // When the set was last read (steady clock, ms): another copy's claims join it meanwhile.
  std::atomic<std::int64_t> unsettled_read_ms{0};

  RecordDatabase::Waiting waiting(const RecordWait* wait) const {
    std::lock_guard guard(lock);
    RecordDatabase::Waiting out;
    out.wait = wait;
    out.waits = waits;
    if (wait != nullptr) out.waits.stop = wait->stop;
    return out;
  }
  RecordDatabase::Waiting end_waiting() const {
    RecordDatabase::Waiting out = waiting(nullptr);
    if (!out.waits.bound) out.waits.bound = kEndBound;
    return out;
  }
  // Reads in one transaction; what `work` finds stands as found (nothing when the database
  // cannot be read).
  bool read(const std::function<void(Transaction&)>& work, bool fresh = false) const {
    return database->run(RecordDatabase::Kind::read, work, waiting(nullptr), fresh) == RecordDatabase::Ran::done;
  }
  // Writes in one transaction; false (problem kept) when it could not be.
  bool write(const std::function<void(Transaction&)>& work, const RecordWait* wait) {
    return write_ran(work, wait) == RecordDatabase::Ran::done;
  }
  RecordDatabase::Ran write_ran(const std::function<void(Transaction&)>& work, const RecordWait* wait) {
    const RecordDatabase::Ran ran = database->run(RecordDatabase::Kind::write, work, waiting(wait));
    std::lock_guard guard(lock);
    if (ran == RecordDatabase::Ran::done) {
      problem.clear();
    } else if (ran == RecordDatabase::Ran::failed) {
      problem = database->problem();
    }
    return ran;
  }
  // The item of version `key` by every version this copy knows of it: the versions that
  // edits not yet written gave it before (they reach the database on the writer thread, and
  // meanwhile the entries hold only the versions before them).
  struct VersionsKnown {
    std::vector<VersionKey> keys;
    // The oldest edit not yet written of the item's row while it was marked published: where
    // no entry knows the item, the entries that edit makes the item's once written.
    std::optional<decide::Edit> marked;
  };
  VersionsKnown versions_known(const VersionKey& key) const {
    VersionsKnown known{{key}, std::nullopt};
    const std::vector<decide::Edit> chain = writer->chain(key);
    for (const decide::Edit& edit : chain) known.keys.push_back(edit.before);
    if (!chain.empty() && chain.back().published) {
      known.marked = chain.back();
    } else {
      known.marked = writer->published_edit_from(known.keys.back());
    }
    return known;
  }
  // The entries `found` of the item of versions `keys` as this copy's outcomes and forgettings
  // still waiting for the writer make them (record_decisions::remember and forget): later
  // than anything the database holds. A run knows what it decided before the disk has it.
  void outcomes_into(std::vector<StoredEntry>& found, const std::vector<VersionKey>& keys) const {
    if (!writer->outcome_waiting()) return;
    const auto holds = [](const StoredEntry& e, const VersionKey& key) {
      return std::find(e.versions.begin(), e.versions.end(), key) != e.versions.end();
    };
    std::int64_t newest = 0;
    for (const StoredEntry& e : found) newest = std::max(newest, e.seq);
    for (const OutcomeChange& outcome : writer->outcomes_waiting_now()) {
      if (std::find(keys.begin(), keys.end(), outcome.key) == keys.end()) continue;
      const std::string& shop = outcome.forget ? outcome.shop_id : outcome.memory.shop_id;
      auto same = found.end();
      for (auto it = found.begin(); it != found.end(); ++it) {
        if (it->shop_id == shop && holds(*it, outcome.key) && (same == found.end() || it->seq > same->seq)) same = it;
      }
      if (outcome.forget) {
        if (same != found.end()) found.erase(same);
        continue;
      }
      std::vector<VersionKey> known;
      if (same == found.end()) {
        for (const StoredEntry& e : found) {
          if (!holds(e, outcome.key)) continue;
          for (const VersionKey& version : e.versions) {
            if (std::find(known.begin(), known.end(), version) == known.end()) known.push_back(version);
          }
        }
      }
      StoredEntry entry;
      static_cast<PublishRecordEntry&>(entry) = entry_remembered(same == found.end() ? nullptr : &*same, known,
                                                                 outcome.memory, outcome.key,
                                                                 same == found.end() ? 0 : same->number);
      entry.seq = ++newest;
      if (same == found.end()) {
        found.push_back(std::move(entry));
      } else {
        *same = std::move(entry);
      }
    }
  }
  // The entries of the item of versions `known` as this copy knows them: the database's,
  // then what waits for the writer.
  std::vector<StoredEntry> item_entries(const VersionsKnown& known, bool fresh = false) const {
    std::vector<StoredEntry> found;
    read(
        [&](Transaction& t) {
          found.clear();
          each_holding_any(t, known, [&](StoredEntry&& e) { found.push_back(std::move(e)); });
        },
        fresh);
    outcomes_into(found, known.keys);
    return found;
  }
  // Writes the edits of `chain` (the newest first) in the order they were made.
  static void edits_into(Transaction& t, const std::vector<decide::Edit>& chain) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) decide::edit(t, *it);
  }
  // Visits each entry holding one of the versions once. Where none does, the entries the
  // edit of the row marked published will make the item's once written: those of the same
  // item it joins, else one of its own.
  static void each_holding_any(Transaction& t, const VersionsKnown& known, const record_store::Visit& visit) {
    std::unordered_set<std::uint64_t> seen;
    for (const VersionKey& key : known.keys) {
      record_store::each_holding(t, key, [&](StoredEntry&& e) {
        if (seen.insert(e.number).second) visit(std::move(e));
      });
    }
    if (!seen.empty() || !known.marked) return;
    std::vector<StoredEntry> adopters = decide::edit_adopters(t, *known.marked);
    if (adopters.empty()) adopters.push_back(decide::edit_entry(*known.marked, 0));
    for (StoredEntry& e : adopters) visit(std::move(e));
  }

  // The unsettled versions as the database has them now.
  void refresh_unsettled() {
    std::unordered_set<VersionKey, VersionKeyHash> keys;
    const bool read_ok = read([&](Transaction& t) {
      keys.clear();
      // Through the index of those entries alone (the state written out, as that index's;
      // those entries first): a join from every version of a big record would read them all
      // at each decision.
      static_assert(static_cast<int>(PublishMemory::State::published) == 2, "the index entry_unsettled names it");
      RecordStatement s = t.sql(
          "SELECT v.key FROM entry e INDEXED BY entry_unsettled CROSS JOIN version v ON v.number = e.number"
          " WHERE e.state <> 2");
      while (s.step()) keys.insert(s.key(0));
    });
    if (!read_ok) return;
    std::lock_guard guard(lock);
    unsettled = std::move(keys);
    any_unsettled = !unsettled.empty();
    unsettled_read_ms = steady_ms();
  }
  // Read again where the set is older than a second: the rows of saves another copy made
  // are watched too (one read of their index, not one a row).
  void unsettled_fresh() {
    if (steady_ms() - unsettled_read_ms.load() >= 1000) refresh_unsettled();
  }
  static std::int64_t steady_ms() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  // An outcome waiting for the writer goes first: a later one of this copy's never stands
  // under an earlier one. False when it still waits.
  bool outcomes_first(const RecordWait& wait) {
    if (!writer->outcome_waiting()) return true;
    return writer->flush(waiting(&wait));
  }
  // An entry as the record's callers see it: with what this copy learnt of it that waits for
  // the writer (a sighting, a leaving, the lag a hold began keeping), so that a look after a
  // look knows what the first learnt.
  // `pending` is taken before the entry was read.
  PublishMemory memory_of(StoredEntry e, const PendingMarks& pending) const {
    if (!e.item_id.empty()) {
      e.seen = e.seen || pending.seen_of(e.item_id, e.shop_id);
      pending.join_into(e.listing, e.item_id, e.shop_id);
    }
    {
      std::lock_guard guard(lock);
      if (const auto kept = hold_lags.find(e.number); kept != hold_lags.end()) {
        e.hold_lag_ms = std::max(e.hold_lag_ms, kept->second);
      }
    }
    return decide::memory_of(e, copy.id);
  }
  // The entries as the record's callers see them, newest first.
  std::vector<PublishMemory> newest_first(std::vector<StoredEntry>& found, const PendingMarks& pending) const {
    std::sort(found.begin(), found.end(), [](const StoredEntry& a, const StoredEntry& b) { return a.seq > b.seq; });
    std::vector<PublishMemory> out;
    out.reserve(found.size());
    for (StoredEntry& e : found) out.push_back(memory_of(std::move(e), pending));
    return out;
  }
  // What `learnt` says of listing `item_id` in shop `shop_id` goes to its entries, or stays
  // with the run where no entry made it (`lock` not held).
  void learn_listing(std::string_view item_id, std::string_view shop_id, const ListingMarks& learnt) {
    std::vector<StoredEntry> listed;
    read([&](Transaction& t) { listed = decide::listing_entries(t, item_id, shop_id); });
    if (!listed.empty()) {
      writer->queue(ListingChange{std::string(item_id), std::string(shop_id), learnt});
      return;
    }
    std::lock_guard guard(lock);
    Unrecorded& kept = unrecorded[std::string(item_id)];
    // What was kept of the id in another shop is another listing's.
    if (!kept.shop_id.empty() && !shop_id.empty() && kept.shop_id != shop_id) kept.marks = {};
    kept.shop_id = std::string(shop_id);
    listing_marks_join(kept.marks, learnt);
  }
  // What the run kept of listings no entry made goes to the entries of them known now.
  void take_over_unrecorded() {
    std::vector<std::pair<std::string, Unrecorded>> kept;
    {
      std::lock_guard guard(lock);
      kept.assign(unrecorded.begin(), unrecorded.end());
    }
    for (const auto& [item_id, listing] : kept) {
      std::vector<StoredEntry> listed;
      read([&](Transaction& t) { listed = decide::listing_entries(t, item_id, listing.shop_id); });
      if (listed.empty()) continue;
      writer->queue(ListingChange{item_id, listing.shop_id, listing.marks});
      std::lock_guard guard(lock);
      unrecorded.erase(item_id);
    }
  }
};

// ---- the record ---------------------------------------------------------------------------------

PublishRecord::PublishRecord() : PublishRecord(fs::path()) {}

PublishRecord::PublishRecord(fs::path file, std::string vfs) : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (file.empty()) {
    s.temporary = temporary_folder();
    file = s.temporary / std::string(kPublishRecordFileName);
  }
  s.file = file;
  // A record of the object's life alone need not outlast a crash.
  s.database = std::make_unique<RecordDatabase>(file, std::move(vfs), s.temporary.empty());
  std::random_device random;
  s.copy.id = static_cast<std::int64_t>((static_cast<std::uint64_t>(random()) << 31 ^ random()) >> 1) + 1;
  s.writer = std::make_unique<PublishRecordWriter>(*s.database, s.copy);
  s.database->set_moved_seen([writer = s.writer.get()] { writer->put_back_wanted(); });
  if (s.temporary.empty()) {
    s.read_problem =
        take_text_record(*s.database, file.parent_path() / std::string(kPublishRecordTextFileName), s.end_waiting());
  }
  s.refresh_unsettled();
}

PublishRecord::~PublishRecord() {
  State& s = *state_;
  s.database->set_moved_seen({});
  // What could not be written is told to the next start, as the program's end tells it.
  if (s.temporary.empty()) {
    flush_at_end();
  } else {
    s.writer->flush(s.end_waiting());
  }
  // The database's file went from under this copy and nothing was written since: it is put
  // back before the copy lets go of it (it may be the last copy that holds it).
  if (s.database->holds_moved()) {
    s.database->run(RecordDatabase::Kind::write, [](Transaction&) {}, s.end_waiting());
  }
  s.writer.reset();
  s.database.reset();
  if (!s.temporary.empty()) {
    std::error_code ignored;
    fs::remove_all(s.temporary, ignored);
  }
}

const fs::path& PublishRecord::file() const { return state_->file; }

std::size_t PublishRecord::size() const {
  std::int64_t count = 0;
  state_->read([&](Transaction& t) { count = record_store::count(t); });
  return static_cast<std::size_t>(count);
}

std::string PublishRecord::read_problem() const {
  State& s = *state_;
  std::vector<std::string> notes = s.database->notes_take();
  std::lock_guard guard(s.lock);
  for (std::string& note : notes) s.read_problem = s.read_problem.empty() ? note : s.read_problem + "；" + note;
  return s.read_problem;
}

void PublishRecord::set_retry_interval(milliseconds interval) { state_->writer->set_retry_interval(interval); }

void PublishRecord::set_before_commit(std::function<void()> hook) {
  state_->database->set_before_commit(std::move(hook));
}

bool PublishRecord::flush() {
  State& s = *state_;
  return s.writer->flush(s.waiting(nullptr));
}

bool PublishRecord::flush_at_end() {
  State& s = *state_;
  if (s.writer->flush(s.end_waiting())) {
    // The program's end leaves the record in the database's own file: a run may end without
    // closing its connections (SQLite's own checkpoint at the last close).
    s.database->checkpoint(s.end_waiting());
    return true;
  }
  // A record this program never writes leaves nothing for the next start to tell.
  if (s.database->newer_schema()) return false;
  // An attempt of the writer's own under way as the end gave up: what it leaves (nothing when
  // its write went through) is what the note says.
  if (!s.writer->wait_attempt_ended()) return true;
  {
    std::lock_guard guard(s.lock);
    if (std::exchange(s.end_told, true)) return false;
  }
  if (const std::string text = s.writer->unwritten_text(s.file); !text.empty()) {
    unwritten_at_end_note(s.file.parent_path(), text);
  }
  return false;
}

void PublishRecord::set_lock_waits(platform::LockWait waits) {
  State& s = *state_;
  {
    std::lock_guard guard(s.lock);
    s.waits = waits;
  }
  s.writer->set_waits(std::move(waits));
}

std::size_t PublishRecord::behind() const { return state_->writer->behind(); }

bool PublishRecord::newer_format() const { return state_->database->newer_schema(); }

std::string PublishRecord::write_problem() const {
  const State& s = *state_;
  if (s.database->newer_schema()) return std::string(kRecordNewerReason);
  if (std::string problem = s.writer->problem(); !problem.empty()) return problem;
  // A write of any thread of this copy's went since: the disk takes them again.
  if (s.database->problem().empty()) return {};
  std::lock_guard guard(s.lock);
  return s.problem;
}

// ---- what the record knows ----------------------------------------------------------------------

std::optional<PublishMemory> PublishRecord::find(std::string_view record, std::string_view shop_id) const {
  const State::VersionsKnown keys = state_->versions_known(record_version_key(record));
  const PendingMarks pending = state_->writer->pending_marks();
  std::optional<StoredEntry> newest;        // of any shop
  std::optional<StoredEntry> same_shop;     // of `shop_id`
  std::optional<StoredEntry> shop_unknown;  // of a shop not known
  for (StoredEntry& e : state_->item_entries(keys)) {
    const auto newer = [&](const std::optional<StoredEntry>& than) { return !than || e.seq > than->seq; };
    if (e.shop_id == shop_id && newer(same_shop)) same_shop = e;
    if (e.shop_id.empty() && newer(shop_unknown)) shop_unknown = e;
    if (newer(newest)) newest = std::move(e);
  }
  const std::optional<StoredEntry>& found = shop_id.empty() ? newest : same_shop ? same_shop : shop_unknown;
  if (!found) return std::nullopt;
  return state_->memory_of(*found, pending);
}

std::string PublishRecord::status_text(std::string_view record, std::optional<std::string_view> shop_id) const {
  const VersionKey key = record_version_key(record);
  const State::VersionsKnown keys = state_->versions_known(key);
  std::optional<StoredEntry> newest;
  for (StoredEntry& e : state_->item_entries(keys)) {
    if (shop_id && !publish_shop_counts(e.shop_id, *shop_id)) continue;
    if (!newest || e.seq > newest->seq) newest = std::move(e);
  }
  if (!newest) return {};
  const StoredEntry& m = *newest;
  const std::string id = m.item_id.empty() ? std::string() : std::string(kStatusIdLead) + m.item_id;
  if (m.state == PublishMemory::State::published) {
    if (!(m.sent == key)) return std::string(kStatusEditedSincePublished) + id;
    return std::string(kStatusPublishedBefore) + id;
  }
  return m.note.empty() ? std::string(kStatusSaveUnanswered) + id : m.note;
}

bool PublishRecord::known_elsewhere_only(std::string_view record, std::string_view shop_id) const {
  PublishItemKeys item;
  item.version = record_version_key(record);
  return known_elsewhere_only(item, shop_id);
}

bool PublishRecord::known_elsewhere_only(const PublishItemKeys& item, std::string_view shop_id) const {
  return known(item, shop_id).elsewhere_only;
}

bool PublishRecord::title_sent(std::string_view title, std::string_view shop_id) const {
  bool sent = false;
  state_->read([&](Transaction& t) {
    sent = false;
    record_store::each_titled(t, title,
                              [&](StoredEntry&& e) { sent = sent || publish_shop_counts(e.shop_id, shop_id); });
  });
  return sent;
}

std::vector<PublishMemory> PublishRecord::entries_of(std::string_view record, std::string_view shop_id) const {
  PublishItemKeys item;
  item.version = record_version_key(record);
  return entries_of(item, shop_id);
}

std::vector<PublishMemory> PublishRecord::entries_of(const PublishItemKeys& item, std::string_view shop_id) const {
  return known(item, shop_id).entries;
}

std::vector<PublishMemory> PublishRecord::others_of(std::string_view record, std::string_view shop_id,
                                                    Others which) const {
  PublishItemKeys item;
  item.title = publish_sent_title(record);
  if (item.title.empty()) return {};
  item.version = record_version_key(record);
  if (which == Others::same_item) item.source = record_source_key(record);
  return others_of(item, shop_id, which);
}

std::vector<PublishMemory> PublishRecord::others_of(const PublishItemKeys& item, std::string_view shop_id,
                                                    Others which) const {
  const Known found = known(item, shop_id);
  return which == Others::same_item ? found.same_item : found.titled;
}

PublishRecord::Known PublishRecord::known(const PublishItemKeys& item, std::string_view shop_id) const {
  const State& s = *state_;
  Known out;
  std::vector<StoredEntry> holding;
  std::vector<StoredEntry> titled;
  std::vector<StoredEntry> same_item;
  std::int64_t mark = 0;
  // The item by every version this copy knows of it (an edit not yet written gave it its
  // newest), as its claim finds it.
  const State::VersionsKnown keys = s.versions_known(item.version);
  const PendingMarks pending = s.writer->pending_marks();
  const auto holds = [&](const StoredEntry& e) {
    return std::any_of(keys.keys.begin(), keys.keys.end(), [&](const VersionKey& key) {
      return std::find(e.versions.begin(), e.versions.end(), key) != e.versions.end();
    });
  };
  // Read from the file the path names: the look decides from it.
  s.read(
      [&](Transaction& t) {
        holding.clear();
        titled.clear();
        same_item.clear();
        mark = record_store::seq_now(t);
        State::each_holding_any(t, keys, [&](StoredEntry&& e) { holding.push_back(std::move(e)); });
        // Other records of the title (not holding the item's version): the same item collected
        // apart, or another item the shop would count as a duplicate of it; of those, the same
        // item's where the source agrees too (a record without pictures has no source).
        record_store::each_titled(t, item.title, [&](StoredEntry&& e) {
          if (!publish_shop_counts(e.shop_id, shop_id)) return;
          if (holds(e)) return;
          if (!(item.source == VersionKey{}) && e.source == item.source) same_item.push_back(e);
          titled.push_back(std::move(e));
        });
      },
      true);
  s.outcomes_into(holding, keys.keys);
  std::vector<StoredEntry> entries;
  bool here = false;
  bool elsewhere = false;
  for (StoredEntry& e : holding) {
    const bool counts = publish_shop_counts(e.shop_id, shop_id);
    (counts ? here : elsewhere) = true;
    if (counts) entries.push_back(std::move(e));
  }
  // The shop's own entries before those of a shop not known, as find() prefers them.
  std::sort(entries.begin(), entries.end(), [](const StoredEntry& a, const StoredEntry& b) {
    if (a.shop_id.empty() != b.shop_id.empty()) return !a.shop_id.empty();
    return a.seq > b.seq;
  });
  out.entries.reserve(entries.size());
  for (StoredEntry& e : entries) out.entries.push_back(s.memory_of(std::move(e), pending));
  out.titled = s.newest_first(titled, pending);
  out.same_item = s.newest_first(same_item, pending);
  out.elsewhere_only = elsewhere && !here;
  out.mark = static_cast<std::uint64_t>(mark);
  return out;
}

std::vector<PublishMemory> PublishRecord::listed_as(std::string_view item_id, std::string_view shop_id) const {
  const PendingMarks pending = state_->writer->pending_marks();
  std::vector<StoredEntry> found;
  state_->read([&](Transaction& t) { found = decide::listing_entries(t, item_id, shop_id); }, true);
  return state_->newest_first(found, pending);
}

std::uint64_t PublishRecord::learnt_mark() const {
  std::int64_t mark = 0;
  state_->read([&](Transaction& t) { mark = record_store::seq_now(t); }, true);
  return static_cast<std::uint64_t>(mark);
}

std::vector<PublishMemory> PublishRecord::listings_learnt(std::uint64_t& mark, std::string_view shop_id) const {
  const State& s = *state_;
  std::vector<PublishMemory> out;
  std::int64_t now = 0;
  const bool read = s.read(
      [&](Transaction& t) {
        out.clear();
        now = record_store::seq_now(t);
        record_store::each_told_since(t, static_cast<std::int64_t>(mark), s.copy.id, [&](StoredEntry&& e) {
          if (e.item_id.empty() || !publish_shop_counts(e.shop_id, shop_id)) return;
          PublishMemory m;
          m.state = e.state;
          m.shop_id = std::move(e.shop_id);
          m.item_id = std::move(e.item_id);
          m.title = std::move(e.title);
          out.push_back(std::move(m));
        });
      },
      true);
  if (read) mark = static_cast<std::uint64_t>(now);
  return out;
}

// ---- what readings and holds learn --------------------------------------------------------------

void PublishRecord::listing_seen(std::string_view item_id, std::string_view shop_id) {
  if (item_id.empty()) return;
  state_->writer->queue(SeenChange{std::string(item_id), std::string(shop_id)});
}

std::chrono::milliseconds PublishRecord::held_since(std::uint64_t number, const platform::Clock& clock) {
  State& s = *state_;
  const platform::BootTime boot = clock.boot_now();
  const VersionKey boot_key = version_key_of(boot.boot_id);
  const std::int64_t since_boot = boot.since_boot.count();
  const std::int64_t steady_ms = steady_ms_of(clock);
  const std::int64_t wall_ms = std::chrono::duration_cast<milliseconds>(clock.now().time_since_epoch()).count();
  std::optional<StoredEntry> entry;
  s.read([&](Transaction& t) { entry = record_store::numbered(t, number); }, true);
  if (!entry) return milliseconds(0);
  std::optional<FirstLookChange> first;
  std::int64_t elapsed = 0;
  {
    std::lock_guard guard(s.lock);
    auto found = s.looks.find(number);
    if (found != s.looks.end() && !same_save(found->second.save, *entry)) {
      s.looks.erase(found);
      found = s.looks.end();
    }
    // A look of this boot the entry keeps (an earlier run's, another copy's) that this run's
    // does not already stand for: the boot's clock tells how long ago it was. Of two looks
    // within the boot the later stands.
    const bool kept_look = !(boot_key == VersionKey{}) && entry->looked_boot == boot_key &&
                           entry->looked_boot_ms >= 0 && entry->looked_boot_ms <= since_boot &&
                           !look_before_save(*entry, since_boot, wall_ms);
    const bool kept_later = kept_look && (found == s.looks.end() || found->second.boot == VersionKey{} ||
                                          entry->looked_boot_ms > found->second.boot_ms);
    if (kept_later) {
      State::Look look{*entry, entry->looked_boot, entry->looked_boot_ms,
                       steady_ms - (since_boot - entry->looked_boot_ms)};
      found = s.looks.insert_or_assign(number, std::move(look)).first;
    } else if (found == s.looks.end()) {
      // The first look, or one of another boot (or ahead of this boot's clock, or before the
      // save it looked at, which no look can be): from now on, kept where a restart of this
      // boot can read it back.
      State::Look look{*entry, boot_key, boot_key == VersionKey{} ? 0 : since_boot, steady_ms};
      if (!(boot_key == VersionKey{})) first = FirstLookChange{number, *entry, boot_key, since_boot};
      found = s.looks.emplace(number, std::move(look)).first;
    }
    elapsed = std::max<std::int64_t>(0, steady_ms - found->second.steady_ms);
  }
  if (first) s.writer->queue(std::move(*first));
  return milliseconds(elapsed);
}

std::chrono::milliseconds PublishRecord::hold_lag(std::uint64_t number, milliseconds in_force) {
  State& s = *state_;
  std::optional<StoredEntry> entry;
  s.read([&](Transaction& t) { entry = record_store::numbered(t, number); }, true);
  if (!entry) return in_force;
  std::int64_t lag = entry->hold_lag_ms;
  bool keep = false;
  {
    std::lock_guard guard(s.lock);
    if (const auto kept = s.hold_lags.find(number); kept != s.hold_lags.end()) lag = std::max(lag, kept->second);
    if (lag <= 0 && in_force.count() > 0) {
      // Kept from now on: a lower setting shortens no hold that has named its end.
      lag = in_force.count();
      s.hold_lags[number] = lag;
      keep = true;
    }
  }
  if (lag <= 0) return in_force;
  if (keep) s.writer->queue(HoldLagChange{number, lag});
  return milliseconds(lag);
}

// ---- outcomes and claims ------------------------------------------------------------------------

bool PublishRecord::remember(std::string_view record, PublishMemory memory, const RecordWait& wait) {
  State& s = *state_;
  const VersionKey key = record_version_key(record);
  if (memory.source.empty()) memory.source = publish_item_source(record);
  // The item's edits not yet written go first, in the same transaction: the entry knows every
  // version this copy knows of the item.
  const std::vector<decide::Edit> chain = s.writer->chain(key);
  const bool ok = s.outcomes_first(wait) && s.write(
                                                [&](Transaction& t) {
                                                  State::edits_into(t, chain);
                                                  decide::remember(t, s.copy, key, memory);
                                                },
                                                &wait);
  // Not written: the change waits for the writer's next try (and the save it was to protect
  // does not go: the caller is told).
  if (!ok) s.writer->queue(OutcomeChange{false, key, {}, std::move(memory)});
  s.refresh_unsettled();
  return ok;
}

bool PublishRecord::forget(std::string_view record, std::string_view shop_id, const RecordWait& wait) {
  State& s = *state_;
  const VersionKey key = record_version_key(record);
  {
    std::lock_guard guard(s.lock);
    s.claimed.erase(key);  // no save of this claim goes
  }
  const std::vector<decide::Edit> chain = s.writer->chain(key);
  const bool ok = s.outcomes_first(wait) && s.write(
                                                [&](Transaction& t) {
                                                  State::edits_into(t, chain);
                                                  decide::forget(t, key, shop_id);
                                                },
                                                &wait);
  if (!ok) {
    // The entry let go is named by the title and the listing it had, should the program's end
    // leave it unwritten.
    OutcomeChange change{true, key, std::string(shop_id), {}};
    if (const std::optional<PublishMemory> gone = find(record, shop_id)) {
      change.memory.title = gone->title;
      change.memory.item_id = gone->item_id;
    }
    s.writer->queue(std::move(change));
  }
  s.refresh_unsettled();
  return ok;
}

void PublishRecord::look_begins(std::string_view record, const RecordWait& wait) {
  PublishItemKeys item;
  item.version = record_version_key(record);
  look_begins(item, wait);
}

void PublishRecord::look_begins(const PublishItemKeys& item, const RecordWait& wait) {
  State& s = *state_;
  // The item's edits not yet written go first, in a transaction of their own: the look
  // finds its entries by its newest version, as the claim after it does.
  if (const std::vector<decide::Edit> chain = s.writer->chain(item.version); !chain.empty()) {
    s.write(
        [&](Transaction& t) {
          State::edits_into(t, chain);
        },
        &wait);
  }
  std::int64_t mark = 0;
  // Read from the file the path names: a look never begins from one that went.
  const bool read = s.database->run(
                        RecordDatabase::Kind::read, [&](Transaction& t) { mark = record_store::seq_now(t); },
                        s.waiting(&wait), true) == RecordDatabase::Ran::done;
  if (read) {
    std::lock_guard guard(s.lock);
    s.looked.insert_or_assign(item.version, mark);
  }
  // The row it looks for is watched from now on should another copy's save have made it one.
  s.refresh_unsettled();
  s.take_over_unrecorded();
}

PublishRecord::Claim PublishRecord::claim(std::string_view record, PublishMemory memory, const RecordWait& wait,
                                          Since since) {
  State& s = *state_;
  const VersionKey key = record_version_key(record);
  if (memory.source.empty()) memory.source = publish_item_source(record);
  const bool leaving = since == Since::claim;
  // The moment the count begins at: the item's look, or this copy's claim of it; without
  // one, the claim's own.
  std::optional<std::int64_t> from;
  {
    std::lock_guard guard(s.lock);
    auto& moments = leaving ? s.claimed : s.looked;
    if (const auto found = moments.find(key); found != moments.end()) {
      from = found->second;
      moments.erase(found);
    }
  }
  // The item by every version this copy knows of it: an edit not yet written gave it its
  // newest, and is written first, in the claim's own transaction.
  const std::vector<decide::Edit> chain = s.writer->chain(key);
  std::vector<VersionKey> keys{key};
  for (const decide::Edit& edit : chain) keys.push_back(edit.before);
  Claim claim;
  decide::Claimed decided;
  if (!s.outcomes_first(wait)) return claim;
  const RecordDatabase::Ran ran = s.write_ran(
      [&](Transaction& t) {
        decided = {};
        State::edits_into(t, chain);
        decided = decide::claim(t, s.copy, keys, memory, from ? *from : record_store::seq_now(t), leaving);
      },
      &wait);
  s.refresh_unsettled();
  // A refusal read under the write lock stands, whether what its transaction wrote besides (an
  // edit's version, a claim withdrawn) went or not: no save of it goes either way.
  if (ran != RecordDatabase::Ran::done && !(ran == RecordDatabase::Ran::failed && decided.other)) return claim;
  if (!decided.claimed) {
    claim.outcome = Claim::Outcome::other_copy;
    claim.other = std::move(decided.other);
    return claim;
  }
  claim.outcome = Claim::Outcome::claimed;
  if (!leaving) {
    std::lock_guard guard(s.lock);
    s.claimed.insert_or_assign(key, decided.seq);
  }
  return claim;
}

// ---- the item list's rows ----------------------------------------------------------------------

void PublishRecord::follow_row(std::uint64_t serial) { state_->rows.follow(serial); }

bool PublishRecord::watches(std::string_view before, std::uint64_t serial) const {
  if (item_record_published(before)) return true;
  const State& s = *state_;
  if (s.rows.followed(serial)) return true;
  state_->unsettled_fresh();
  if (!s.any_unsettled) return false;
  // The row of an unsettled or placeholder save: its item, as a published row is.
  const VersionKey key = record_version_key(before);
  {
    std::lock_guard guard(s.lock);
    if (s.unsettled.contains(key)) return true;
  }
  // Its earlier edits are not written yet: the row is watched by the versions they came from.
  const std::vector<decide::Edit> chain = s.writer->chain(key);
  if (chain.empty()) return false;
  std::lock_guard guard(s.lock);
  return std::any_of(chain.begin(), chain.end(), [&](const decide::Edit& e) { return s.unsettled.contains(e.before); });
}

void PublishRecord::rows_present(const ItemRows& rows) { state_->rows.present(rows); }

bool PublishRecord::learning_rows() const { return state_->rows.learning(); }

std::size_t PublishRecord::rows_learnt() const { return state_->rows.learnt(); }

void PublishRecord::records_rewritten(const std::vector<Rewrite>& rewrites) {
  State& s = *state_;
  const std::vector<PublishRecordRows::Digested> digested = s.rows.digest(rewrites);
  std::vector<decide::Edit> edits;
  edits.reserve(rewrites.size());
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    const PublishRecordRows::Digested& d = digested[i];
    if (d.before == d.after) continue;  // the published mark or the origin alone
    if (s.any_unsettled) {
      // The row of an unsettled save stays watched through its next edits.
      std::lock_guard guard(s.lock);
      if (s.unsettled.contains(d.before)) s.unsettled.insert(d.after);
    }
    decide::Edit edit;
    edit.before = d.before;
    edit.after = d.after;
    edit.published = d.marked;
    // What a row no entry knows needs to find its item's entries, or make one.
    if (d.marked) {
      edit.source = record_source_key(rewrites[i].before());
      edit.title = publish_sent_title(rewrites[i].before());
    }
    edits.push_back(std::move(edit));
  }
  // The writer takes them; nothing here waits for the disk.
  s.writer->queue(std::move(edits));
}

// ---- the text record's text ---------------------------------------------------------------------

std::string PublishRecord::file_text(const std::vector<PublishMemory>& entries) {
  std::string text(kPublishRecordHeader);
  text += '\n';
  std::uint64_t number = 0;
  for (const PublishMemory& m : entries) publish_record_line_write(text, ++number, m);
  return text;
}

std::vector<PublishMemory> PublishRecord::file_entries(std::string_view text) {
  return publish_record_entries_of(text);
}

// ---- listings that left the goods lists ---------------------------------------------------------

void PublishRecord::listing_deleted(std::string_view item_id, std::string_view shop_id) {
  if (item_id.empty()) return;
  state_->learn_listing(item_id, shop_id, listing_leaving(LeftMark::deleted, {}, 0));
}

void PublishRecord::listing_moved(std::string_view item_id, std::string_view shop_id, std::string_view list,
                                  const platform::Clock& clock, milliseconds lag) {
  if (item_id.empty() || lag.count() <= 0) return;
  // A listing deleted stays deleted, whatever a move of it answered since (the join).
  state_->learn_listing(
      item_id, shop_id,
      listing_leaving(left_mark_of(ListingLeaving::moved, list), record_moment_now(clock), lag.count()));
}

void PublishRecord::listing_sighted(std::string_view item_id, std::string_view shop_id, const platform::Clock& clock) {
  if (item_id.empty()) return;
  State& s = *state_;
  s.writer->queue(SeenChange{std::string(item_id), std::string(shop_id)});
  s.writer->queue(
      ListingChange{std::string(item_id), std::string(shop_id), listing_sighting(record_moment_now(clock))});
  std::lock_guard guard(s.lock);
  const auto kept = s.unrecorded.find(std::string(item_id));
  if (kept != s.unrecorded.end() && kept->second.marks.left != LeftMark::deleted &&
      publish_shop_counts(kept->second.shop_id, shop_id)) {
    s.unrecorded.erase(kept);
  }
}

PublishRecord::ListingLeft PublishRecord::listing_left(std::string_view item_id, std::string_view shop_id,
                                                       const platform::Clock& clock, bool missed, milliseconds lag) {
  ListingLeft out;
  if (item_id.empty()) return out;
  State& s = *state_;
  const RecordMoment now = record_moment_now(clock);
  const platform::BootTime boot = clock.boot_now();
  const std::int64_t steady_now = steady_ms_of(clock);
  // What waits for the writer is taken first: the reading after it misses nothing committed
  // meanwhile.
  const PendingMarks pending = s.writer->pending_marks();
  std::vector<StoredEntry> listed;
  s.read([&](Transaction& t) { listed = decide::listing_entries(t, item_id, shop_id); }, true);
  // What the database holds, then what this copy learnt since in the order it learnt it.
  ListingMarks marks;
  {
    std::lock_guard guard(s.lock);
    for (const StoredEntry& e : listed) {
      // A moment ahead of the clock is taken as the first time this run reads it, and written
      // so: a later run and another copy take it as the same moment.
      const ListingMarks taken = s.ahead.taken(e.listing, now);
      if (!(taken == e.listing)) {
        s.writer->queue(MomentsTakenChange{e.number, e.listing.left_at, e.listing.seen_at, taken.left_at,
                                           taken.seen_at});
      }
      listing_marks_join(marks, taken);
    }
    pending.join_into(marks, item_id, shop_id);
    // What the run kept of the listing while no entry made it goes to an entry known since.
    if (const auto kept = s.unrecorded.find(std::string(item_id));
        kept != s.unrecorded.end() && publish_shop_counts(kept->second.shop_id, shop_id)) {
      listing_marks_join(marks, kept->second.marks);
      if (!listed.empty()) {
        s.writer->queue(ListingChange{std::string(item_id), std::string(shop_id), kept->second.marks});
        s.unrecorded.erase(kept);
      }
    }
  }
  if (missed && !leaving_stands(marks) && lag.count() > 0) {
    // The first whole look that missed it: its wait begins, once.
    const ListingMarks vanished = listing_leaving(LeftMark::vanished, now, lag.count());
    listing_marks_join(marks, vanished);
    s.learn_listing(item_id, shop_id, vanished);
  }
  if (!leaving_stands(marks)) return out;
  out.how = marks.left == LeftMark::deleted    ? ListingLeaving::deleted
            : marks.left == LeftMark::vanished ? ListingLeaving::vanished
                                               : ListingLeaving::moved;
  if (marks.left == LeftMark::on_sale) out.list = kListOnSale;
  if (marks.left == LeftMark::warehouse) out.list = kListWarehouse;
  out.lag = milliseconds(marks.left_lag_ms);
  if (out.how == ListingLeaving::deleted) return out;
  const std::string boot_id = marks.left_at.boot == VersionKey{} ? std::string() : version_key_text(marks.left_at.boot);
  std::optional<milliseconds> ago =
      publish_moment_ago(boot_id, marks.left_at.boot_ms, marks.left_at.wall_ms, boot, now.wall_ms);
  if (!ago) {
    // A moment no clock can tell (a boot not readable now): the wait runs from the first
    // time this run asks, never longer.
    std::lock_guard guard(s.lock);
    State::Anchor& anchor = s.anchors[std::string(item_id)];
    if (!(anchor.left_at == marks.left_at) || !anchor.steady_ms) anchor = {marks.left_at, steady_now};
    ago = milliseconds(std::max<std::int64_t>(0, steady_now - *anchor.steady_ms));
  }
  out.ago = *ago;
  return out;
}

}  // namespace tavrilo::items
