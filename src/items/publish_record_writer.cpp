#include "items/publish_record_writer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "items/publish_record_keys.h"
#include "platform/paths.h"

namespace tavrilo::items {
namespace {

// The most changes one transaction of the thread writes: another copy's claim waits for it
// no longer than that many take.
constexpr std::size_t kChangesATransaction = 4000;
// How often the thread looks whether the database's file went from under the record.
constexpr std::chrono::milliseconds kMovedLook{1000};
// How long an attempt of the thread waits for another copy's transaction before it gives
// up and tries again after its pause.
constexpr std::chrono::milliseconds kThreadWaitBound{2000};
// How many items the note of the program's end names.
constexpr std::size_t kUnwrittenTitlesNamed = 5;

bool is_outcome(const RecordChange& change) { return std::holds_alternative<OutcomeChange>(change); }

// Takes out of `map` the change numbered `id` under `key`.
template <typename Map, typename Key>
void take_out(Map& map, const Key& key, std::uint64_t id) {
  const auto found = map.find(key);
  if (found == map.end()) return;
  auto& changes = found->second;
  changes.erase(std::remove_if(changes.begin(), changes.end(), [&](const auto& c) { return c.first == id; }),
                changes.end());
  if (changes.empty()) map.erase(found);
}

}  // namespace

// What waits, found the ways the record asks for it, each change with its number, in the order
// it was queued.
struct PublishRecordWriter::Pending {
  template <typename Change>
  using ById = std::vector<std::pair<std::uint64_t, Change>>;
  // Edits by the version each gives, and by the version each was of.
  std::unordered_map<VersionKey, ById<record_decisions::Edit>, VersionKeyHash> edits;
  std::unordered_map<VersionKey, ById<record_decisions::Edit>, VersionKeyHash> edits_from;
  // Sightings and what was learnt of listings, by listing.
  std::unordered_map<std::string, ById<std::string>> seen;
  std::unordered_map<std::string, ById<ListingChange>> listings;
  // First looks and holds' lags, by entry.
  std::unordered_map<std::uint64_t, ById<FirstLookChange>> looks;
  std::unordered_map<std::uint64_t, ById<HoldLagChange>> lags;
  ById<OutcomeChange> outcomes;

  void add(std::uint64_t id, const RecordChange& change) {
    if (const auto* edit = std::get_if<record_decisions::Edit>(&change)) {
      edits[edit->after].emplace_back(id, *edit);
      edits_from[edit->before].emplace_back(id, *edit);
    } else if (const auto* s = std::get_if<SeenChange>(&change)) {
      seen[s->item_id].emplace_back(id, s->shop_id);
    } else if (const auto* look = std::get_if<FirstLookChange>(&change)) {
      looks[look->number].emplace_back(id, *look);
    } else if (const auto* lag = std::get_if<HoldLagChange>(&change)) {
      lags[lag->number].emplace_back(id, *lag);
    } else if (const auto* listing = std::get_if<ListingChange>(&change)) {
      listings[listing->item_id].emplace_back(id, *listing);
    } else if (const auto* outcome = std::get_if<OutcomeChange>(&change)) {
      outcomes.emplace_back(id, *outcome);
    }
  }
  void remove(std::uint64_t id, const RecordChange& change) {
    if (const auto* edit = std::get_if<record_decisions::Edit>(&change)) {
      take_out(edits, edit->after, id);
      take_out(edits_from, edit->before, id);
    } else if (const auto* s = std::get_if<SeenChange>(&change)) {
      take_out(seen, s->item_id, id);
    } else if (const auto* look = std::get_if<FirstLookChange>(&change)) {
      take_out(looks, look->number, id);
    } else if (const auto* lag = std::get_if<HoldLagChange>(&change)) {
      take_out(lags, lag->number, id);
    } else if (const auto* listing = std::get_if<ListingChange>(&change)) {
      take_out(listings, listing->item_id, id);
    } else if (std::holds_alternative<OutcomeChange>(change)) {
      outcomes.erase(std::remove_if(outcomes.begin(), outcomes.end(), [&](const auto& c) { return c.first == id; }),
                     outcomes.end());
    }
  }
};

PublishRecordWriter::PublishRecordWriter(RecordDatabase& database, record_decisions::Copy copy)
    : database_(database), copy_(copy), pending_(std::make_unique<Pending>()) {
  thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
}

PublishRecordWriter::~PublishRecordWriter() {
  thread_.request_stop();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PublishRecordWriter::set_waits(platform::LockWait waits) {
  std::lock_guard guard(lock_);
  waits_ = std::move(waits);
}

void PublishRecordWriter::set_retry_interval(std::chrono::milliseconds interval) {
  std::lock_guard guard(lock_);
  retry_interval_ = interval;
  retry_at_ = {};
  wake_.notify_all();
}

void PublishRecordWriter::push(RecordChange&& change) {
  if (is_outcome(change)) ++outcomes_;
  const std::uint64_t id = ++next_id_;
  pending_->add(id, change);
  queue_.push_back(Queued{id, std::move(change)});
}

void PublishRecordWriter::queue(RecordChange change) {
  {
    std::lock_guard guard(lock_);
    push(std::move(change));
  }
  wake_.notify_all();
}

void PublishRecordWriter::queue_failed(OutcomeChange change, std::string problem) {
  {
    std::lock_guard guard(lock_);
    push(std::move(change));
    problem_ = std::move(problem);
    // Tried again after a while, as an attempt of the thread's own that failed.
    retry_at_ = std::chrono::steady_clock::now() + retry_interval_;
  }
  wake_.notify_all();
}

void PublishRecordWriter::queue(std::vector<record_decisions::Edit>&& edits) {
  if (edits.empty()) return;
  {
    std::lock_guard guard(lock_);
    for (record_decisions::Edit& edit : edits) push(std::move(edit));
  }
  wake_.notify_all();
}

void PublishRecordWriter::put_back_wanted() {
  {
    std::lock_guard guard(lock_);
    put_back_wanted_ = true;
  }
  wake_.notify_all();
}

bool PublishRecordWriter::outcome_waiting() const {
  std::lock_guard guard(lock_);
  return outcomes_ != 0;
}

std::size_t PublishRecordWriter::behind() const {
  std::lock_guard guard(lock_);
  return queue_.size() + taken_.size();
}

bool PublishRecordWriter::wait_attempt_ended() {
  std::unique_lock guard(lock_);
  written_.wait(guard, [&] { return !writing_; });
  return !queue_.empty();
}

std::string PublishRecordWriter::problem() const {
  std::lock_guard guard(lock_);
  return problem_;
}

std::vector<record_decisions::Edit> PublishRecordWriter::chain(const VersionKey& key) const {
  std::vector<record_decisions::Edit> found;
  std::lock_guard guard(lock_);
  // Newest first: each step back is the edit before the one reached whose new version is the
  // version reached.
  VersionKey reached = key;
  std::uint64_t before_id = UINT64_MAX;
  while (found.size() < 64) {
    const auto edits = pending_->edits.find(reached);
    if (edits == pending_->edits.end()) break;
    const auto& candidates = edits->second;
    auto it = candidates.rbegin();
    while (it != candidates.rend() && it->first >= before_id) ++it;
    if (it == candidates.rend()) break;
    found.push_back(it->second);
    before_id = it->first;
    reached = it->second.before;
  }
  return found;
}

std::vector<record_decisions::Edit> PublishRecordWriter::chain_on(const VersionKey& key) const {
  std::vector<record_decisions::Edit> found;
  std::lock_guard guard(lock_);
  // Oldest first: each step on is the first edit after the one reached that was of the
  // version reached.
  VersionKey reached = key;
  std::uint64_t after_id = 0;
  while (found.size() < 64) {
    const auto edits = pending_->edits_from.find(reached);
    if (edits == pending_->edits_from.end()) break;
    const auto& candidates = edits->second;
    auto it = candidates.begin();
    while (it != candidates.end() && it->first <= after_id) ++it;
    if (it == candidates.end()) break;
    found.push_back(it->second);
    after_id = it->first;
    reached = it->second.after;
  }
  return found;
}

std::vector<ListingMarks> PublishRecordWriter::listing_marks(std::string_view item_id,
                                                             std::string_view shop_id) const {
  std::vector<ListingMarks> marks;
  std::lock_guard guard(lock_);
  const auto found = pending_->listings.find(std::string(item_id));
  if (found == pending_->listings.end()) return marks;
  for (const auto& [id, listing] : found->second) {
    if (publish_shop_counts(listing.shop_id, shop_id)) marks.push_back(listing.marks);
  }
  return marks;
}

void PublishRecordWriter::apply_waiting(StoredEntry& e) const {
  std::lock_guard guard(lock_);
  const Pending& p = *pending_;
  if (!e.item_id.empty()) {
    if (const auto seen = p.seen.find(e.item_id); seen != p.seen.end()) {
      for (const auto& [id, shop] : seen->second) e.seen = e.seen || publish_shop_counts(e.shop_id, shop);
    }
    if (const auto listing = p.listings.find(e.item_id); listing != p.listings.end()) {
      for (const auto& [id, change] : listing->second) {
        if (publish_shop_counts(e.shop_id, change.shop_id)) listing_marks_join(e.listing, change.marks);
      }
    }
  }
  if (const auto looks = p.looks.find(e.number); looks != p.looks.end()) {
    for (const auto& [id, look] : looks->second) record_decisions::first_look_into(e, look.save, look.boot, look.boot_ms);
  }
  if (const auto lags = p.lags.find(e.number); lags != p.lags.end()) {
    for (const auto& [id, lag] : lags->second) record_decisions::hold_lag_into(e, lag.lag_ms);
  }
}

void PublishRecordWriter::apply_waiting(std::vector<StoredEntry>& found, const std::vector<VersionKey>& keys) const {
  std::vector<OutcomeChange> outcomes;
  {
    std::lock_guard guard(lock_);
    for (const auto& [id, outcome] : pending_->outcomes) outcomes.push_back(outcome);
  }
  const auto holds = [](const StoredEntry& e, const VersionKey& key) {
    return std::find(e.versions.begin(), e.versions.end(), key) != e.versions.end();
  };
  // The outcomes of the item, as the writer will decide them (record_decisions::remember and
  // forget): later than anything the database holds.
  std::int64_t newest = 0;
  for (const StoredEntry& e : found) newest = std::max(newest, e.seq);
  for (const OutcomeChange& outcome : outcomes) {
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
    entry.seq = entry.told_seq = ++newest;
    entry.told_by = copy_.id;
    if (same == found.end()) {
      found.push_back(std::move(entry));
    } else {
      *same = std::move(entry);
    }
  }
  for (StoredEntry& e : found) apply_waiting(e);
}

void PublishRecordWriter::apply(RecordDatabase::Transaction& t, const RecordChange& change) {
  namespace decide = record_decisions;
  if (const auto* edit = std::get_if<decide::Edit>(&change)) {
    decide::edit(t, *edit);
  } else if (const auto* seen = std::get_if<SeenChange>(&change)) {
    decide::seen(t, seen->item_id, seen->shop_id);
  } else if (const auto* look = std::get_if<FirstLookChange>(&change)) {
    decide::first_look(t, look->number, look->save, look->boot, look->boot_ms);
  } else if (const auto* lag = std::get_if<HoldLagChange>(&change)) {
    decide::hold_lag(t, lag->number, lag->lag_ms);
  } else if (const auto* listing = std::get_if<ListingChange>(&change)) {
    decide::listing(t, listing->item_id, listing->shop_id, listing->marks);
  } else if (const auto* taken = std::get_if<MomentsTakenChange>(&change)) {
    decide::moments_taken(t, taken->number, taken->left_at, taken->seen_at, taken->taken_left_at,
                          taken->taken_seen_at);
  } else if (const auto* outcome = std::get_if<OutcomeChange>(&change)) {
    if (outcome->forget) {
      decide::forget(t, outcome->key, outcome->shop_id);
    } else {
      decide::remember(t, copy_, outcome->key, outcome->memory);
    }
  }
}

bool PublishRecordWriter::write_some(const RecordDatabase::Waiting& waiting, std::size_t most) {
  {
    std::unique_lock guard(lock_);
    // One attempt at a time, in the order of the queue: the one under way (the thread's,
    // whose waits end after a while) is waited for within this wait's stop and bound.
    const auto steady = [&] {
      return waiting.waits.clock != nullptr ? waiting.waits.clock->steady_now() : std::chrono::steady_clock::now();
    };
    const auto began = steady();
    const std::stop_token stop = waiting.wait != nullptr ? waiting.wait->stop : waiting.waits.stop;
    while (writing_) {
      if (stop.stop_requested()) return false;
      if (waiting.waits.bound && steady() - began >= *waiting.waits.bound) return false;
      // The attempt ends the wait the moment it ends. A wait measured by a clock of the
      // caller's (tests) moves it by a pause of its own only where the attempt goes on a while.
      if (written_.wait_for(guard, std::chrono::milliseconds(20), [&] { return !writing_; })) break;
      if (waiting.waits.sleep) {
        guard.unlock();
        const bool go_on = waiting.waits.sleep(waiting.waits.pause, stop);
        guard.lock();
        if (!go_on) return false;
      }
    }
    if (queue_.empty()) return true;
    writing_ = true;
    const std::size_t count = std::min(most, queue_.size());
    taken_.assign(std::make_move_iterator(queue_.begin()),
                  std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(count)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
  }
  const RecordDatabase::Ran ran = database_.run(
      RecordDatabase::Kind::write,
      [&](RecordDatabase::Transaction& t) {
        for (const Queued& queued : taken_) apply(t, queued.change);
      },
      waiting);
  std::lock_guard guard(lock_);
  writing_ = false;
  const bool ok = ran == RecordDatabase::Ran::done;
  if (ok) {
    for (const Queued& queued : taken_) {
      outcomes_ -= is_outcome(queued.change) ? 1 : 0;
      pending_->remove(queued.id, queued.change);
    }
    taken_.clear();
    problem_.clear();
  } else {
    // Back in front, in their order: tried again after a while.
    queue_.insert(queue_.begin(), std::make_move_iterator(taken_.begin()), std::make_move_iterator(taken_.end()));
    taken_.clear();
    if (ran == RecordDatabase::Ran::failed) problem_ = database_.problem();
    retry_at_ = std::chrono::steady_clock::now() + retry_interval_;
  }
  written_.notify_all();
  wake_.notify_all();
  return ok;
}

bool PublishRecordWriter::flush(const RecordDatabase::Waiting& waiting) {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (queue_.empty() && !writing_) break;
    }
    if (!write_some(waiting, kChangesATransaction)) return false;
  }
  // On the disk means in the file the path names: one deleted or replaced since the last
  // change gets the newest put back.
  if (!database_.moved()) return true;
  return database_.run(
             RecordDatabase::Kind::write, [](RecordDatabase::Transaction&) {}, waiting) ==
         RecordDatabase::Ran::done;
}

void PublishRecordWriter::loop(std::stop_token stop) {
  // Behind the windows and the publishing: nothing waits for these changes.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
  for (;;) {
    RecordDatabase::Waiting waiting;
    bool look = false;
    {
      std::unique_lock guard(lock_);
      // Now and then, and when a read saw it, the thread looks whether the database's file
      // went from under the record, and puts the newest back: a file deleted or replaced by
      // an older copy under the running copies is mended before any copy decides from it.
      look =
          !wake_.wait_for(guard, stop, kMovedLook, [&] { return (!queue_.empty() && !writing_) || put_back_wanted_; });
      if (stop.stop_requested()) return;
      look = look || std::exchange(put_back_wanted_, false);
      // A failed attempt is tried again after a while (a change queued meanwhile wakes no
      // earlier try).
      if (std::chrono::steady_clock::now() < retry_at_) {
        // The moment copied: the wait reads it while `lock_` is let go.
        const auto until = retry_at_;
        wake_.wait_until(guard, stop, until, [&] { return std::chrono::steady_clock::now() >= retry_at_; });
        if (stop.stop_requested()) return;
        continue;
      }
      waiting.waits = waits_;
    }
    waiting.waits.stop = stop;
    // A copy that holds the database long (stopped inside a transaction) is tried again
    // later: meanwhile a flush of the program's end can take its turn.
    waiting.waits.bound = kThreadWaitBound;
    if (look && database_.moved())
      database_.run(
          RecordDatabase::Kind::write, [](RecordDatabase::Transaction&) {}, waiting);
    write_some(waiting, kChangesATransaction);
  }
}

std::string PublishRecordWriter::unwritten_text(const std::filesystem::path& file) const {
  std::lock_guard guard(lock_);
  const std::size_t left = queue_.size() + taken_.size();
  if (left == 0) return {};
  std::string text = "程序结束时发布记录有 " + std::to_string(left) + " 条改动未能写入";
  if (const std::string holder = database_.last_holder(); !holder.empty()) {
    text += "（" + holder + "一直占用发布记录）";
  } else if (!problem_.empty()) {
    text += "（" + problem_ + "）";
  }
  text += "：" + platform::gbk_name(file);
  std::string titles;
  std::size_t named = 0;
  const auto name = [&](const RecordChange& change) {
    std::string title;
    if (const auto* outcome = std::get_if<OutcomeChange>(&change)) {
      title = !outcome->memory.title.empty() || outcome->memory.item_id.empty() ? outcome->memory.title
                                                                                : "商品ID：" + outcome->memory.item_id;
    } else if (const auto* edit = std::get_if<record_decisions::Edit>(&change)) {
      title = edit->title;
    }
    if (title.empty() || named > kUnwrittenTitlesNamed || titles.find(title) != std::string::npos) return;
    if (named++ == kUnwrittenTitlesNamed) {
      titles += "等";
      return;
    }
    titles += (titles.empty() ? "" : "、") + title;
  };
  for (const Queued& queued : taken_) name(queued.change);
  for (const Queued& queued : queue_) name(queued.change);
  if (!titles.empty()) text += "，涉及商品：" + titles;
  text += "。这些商品再次发布前，请先到店铺确认是否已发布";
  return text;
}

}  // namespace tavrilo::items
