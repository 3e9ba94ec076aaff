#include "items/publish_record_writer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
// How long an attempt under way runs before a wait for it counts its pauses: a transaction
// of this copy's mostly ends well within it.
constexpr std::chrono::milliseconds kLongAttempt{250};
// How often at most the thread copies what the WAL holds into the database's own file.
constexpr std::chrono::milliseconds kCheckpointEvery{5000};
// How many items the note of the program's end names.
constexpr std::size_t kUnwrittenTitlesNamed = 5;

bool is_outcome(const RecordChange& change) { return std::holds_alternative<OutcomeChange>(change); }
bool is_marks(const RecordChange& change) {
  return std::holds_alternative<SeenChange>(change) || std::holds_alternative<ListingChange>(change);
}

}  // namespace

PublishRecordWriter::PublishRecordWriter(RecordDatabase& database, record_decisions::Copy copy)
    : database_(database), copy_(copy) {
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

void PublishRecordWriter::queue(RecordChange change) {
  {
    std::lock_guard guard(lock_);
    if (is_marks(change)) ++marks_;
    if (is_outcome(change)) {
      ++outcomes_;
      outcomes_waiting_.push_back(std::get<OutcomeChange>(change));
    }
    if (const auto* edit = std::get_if<record_decisions::Edit>(&change)) index_waiting(*edit);
    queue_.push_back(std::move(change));
  }
  wake_.notify_all();
}

void PublishRecordWriter::queue(std::vector<record_decisions::Edit>&& edits) {
  if (edits.empty()) return;
  {
    std::lock_guard guard(lock_);
    for (record_decisions::Edit& edit : edits) {
      index_waiting(edit);
      queue_.emplace_back(std::move(edit));
    }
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

std::vector<OutcomeChange> PublishRecordWriter::outcomes_waiting_now() const {
  std::lock_guard guard(lock_);
  return {outcomes_waiting_.begin(), outcomes_waiting_.end()};
}

std::string PublishRecordWriter::problem() const {
  std::lock_guard guard(lock_);
  return problem_;
}

std::vector<record_decisions::Edit> PublishRecordWriter::chain(const VersionKey& key) const {
  std::vector<record_decisions::Edit> found;
  std::lock_guard guard(lock_);
  // Newest first: each step back is the newest edit that gave the version reached (an edit
  // back to an earlier version ends the chain where it would go round).
  VersionKey reached = key;
  while (found.size() < 64) {
    const auto waiting = edits_by_after_.find(reached);
    if (waiting == edits_by_after_.end() || waiting->second.empty()) break;
    const record_decisions::Edit& edit = waiting->second.back();
    const bool round = edit.before == key || std::any_of(found.begin(), found.end(), [&](const auto& known) {
                         return known.after == edit.before;
                       });
    found.push_back(edit);
    if (round) break;
    reached = edit.before;
  }
  return found;
}

std::optional<record_decisions::Edit> PublishRecordWriter::published_edit_from(const VersionKey& before) const {
  std::lock_guard guard(lock_);
  const auto marked = published_by_before_.find(before);
  if (marked == published_by_before_.end() || marked->second.empty()) return std::nullopt;
  return marked->second.front();
}

void PublishRecordWriter::index_waiting(const record_decisions::Edit& edit) {
  edits_by_after_[edit.after].push_back(edit);
  if (edit.published) published_by_before_[edit.before].push_back(edit);
}

bool PendingMarks::seen_of(std::string_view item_id, std::string_view shop_id) const {
  return std::any_of(seen.begin(), seen.end(), [&](const SeenChange& s) {
    return s.item_id == item_id && publish_shop_counts(s.shop_id, shop_id);
  });
}

void PendingMarks::join_into(ListingMarks& into, std::string_view item_id, std::string_view shop_id) const {
  for (const ListingChange& listing : listings) {
    if (listing.item_id == item_id && publish_shop_counts(listing.shop_id, shop_id)) {
      listing_marks_join(into, listing.marks);
    }
  }
}

PendingMarks PublishRecordWriter::pending_marks() const {
  PendingMarks pending;
  std::lock_guard guard(lock_);
  // None waits: the queue (a batch edit's hundreds of thousands) is not looked through.
  if (marks_ == 0) return pending;
  const auto take = [&](const RecordChange& change) {
    if (const auto* seen = std::get_if<SeenChange>(&change)) pending.seen.push_back(*seen);
    if (const auto* listing = std::get_if<ListingChange>(&change)) pending.listings.push_back(*listing);
  };
  for (const RecordChange& change : taken_) take(change);
  for (const RecordChange& change : queue_) take(change);
  return pending;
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
    const auto began = waiting.now();
    const std::stop_token stop = waiting.stop();
    const auto began_really = std::chrono::steady_clock::now();
    while (writing_) {
      if (stop.stop_requested()) return false;
      if (waiting.waits.bound && waiting.now() - began >= *waiting.waits.bound) return false;
      // The attempt ends the wait the moment it ends. A wait measured by a clock of the
      // caller's (tests) moves it by a pause of its own only where the attempt goes on a while.
      if (written_.wait_for(guard, std::chrono::milliseconds(20), [&] { return !writing_; })) break;
      if (waiting.waits.sleep && std::chrono::steady_clock::now() - began_really >= kLongAttempt) {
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
        for (const RecordChange& change : taken_) apply(t, change);
      },
      waiting);
  std::lock_guard guard(lock_);
  writing_ = false;
  const bool ok = ran == RecordDatabase::Ran::done;
  if (ok) checkpoint_due_ = true;
  if (ok) {
    for (const RecordChange& change : taken_) {
      if (is_marks(change)) --marks_;
      if (is_outcome(change)) {
        --outcomes_;
        if (!outcomes_waiting_.empty()) outcomes_waiting_.pop_front();
      }
      // A written edit waits no more: the oldest of its version's (the queue's order).
      if (const auto* edit = std::get_if<record_decisions::Edit>(&change)) {
        const auto waiting = edits_by_after_.find(edit->after);
        if (waiting != edits_by_after_.end()) {
          waiting->second.pop_front();
          if (waiting->second.empty()) edits_by_after_.erase(waiting);
        }
        if (const auto marked = published_by_before_.find(edit->before);
            edit->published && marked != published_by_before_.end()) {
          marked->second.pop_front();
          if (marked->second.empty()) published_by_before_.erase(marked);
        }
      }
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
        // The moment is read here, under the lock: the wait reads its deadline while the lock
        // is let go, and a failed attempt of another thread's moves retry_at_ meanwhile.
        const auto retry_at = retry_at_;
        wake_.wait_until(guard, stop, retry_at, [&] { return std::chrono::steady_clock::now() >= retry_at_; });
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
    checkpoint_if_due(waiting);
  }
}

void PublishRecordWriter::checkpoint_if_due(const RecordDatabase::Waiting& waiting) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard guard(lock_);
    if (!checkpoint_due_ || now - checkpointed_ < kCheckpointEvery) return;
    checkpoint_due_ = false;
    checkpointed_ = now;
  }
  database_.checkpoint(waiting);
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
  for (const RecordChange& change : taken_) name(change);
  for (const RecordChange& change : queue_) name(change);
  if (!titles.empty()) text += "，涉及商品：" + titles;
  text += "。这些商品再次发布前，请先到店铺确认是否已发布";
  return text;
}

}  // namespace tavrilo::items
