/*
 * A thread started by the constructor runs ask_pages: it waits on changed_ until may_ask allows a
 * page, fetches it with lock_ released and queues the answer. take waits for the queue's front to
 * be its page, and moving taken_ on lets the thread ask further. Every shared counter and flag
 * changes under lock_, followed by notify_all.
 */
#include "market/goods_pages_ahead.h"

#include <utility>

namespace tavrilo::market {

GoodsPagesAhead::GoodsPagesAhead(Fetch fetch, int first, int last, std::stop_token stop, InTime in_time)
    : fetch_(std::move(fetch)),
      in_time_(std::move(in_time)),
      next_(first),
      last_(last),
      taken_(first),
      reader_stop_(std::move(stop), PassStop{&stop_}),
      thread_([this] { ask_pages(); }) {}

GoodsPagesAhead::~GoodsPagesAhead() {
  {
    std::lock_guard guard(lock_);
    // Set under the lock so the thread's wait sees it; the stop then cuts short a fetch on its way
    // before join.
    leaving_ = true;
  }
  stop_.request_stop();
  changed_.notify_all();
  thread_.join();
}

void GoodsPagesAhead::allow_to(int last) {
  std::lock_guard guard(lock_);
  if (last <= last_) return;
  last_ = last;
  changed_.notify_all();
}

bool GoodsPagesAhead::may_ask() const {
  if (leaving_) return true;
  // The page the reader waits for is asked whatever came before it.
  if (waiting_ && next_ == taken_) return true;
  // With taken_ 5, pages 5 and 6 may be asked, and page 7 only once page 5 is taken.
  return !failed_ && next_ <= last_ && next_ - taken_ < kAhead;
}

std::optional<BackendAnswer> GoodsPagesAhead::take(int page) {
  std::unique_lock guard(lock_);
  if (asked_.empty() || asked_.front().page != page) {
    waiting_ = true;
    changed_.notify_all();  // a page not asked ahead is asked for now
    changed_.wait(guard, [&] { return !asked_.empty() && asked_.front().page == page; });
    waiting_ = false;
  }
  Asked asked = std::move(asked_.front());
  asked_.pop_front();
  taken_ = page + 1;
  changed_.notify_all();
  guard.unlock();
  // Thrown after the unlock, so the thread can go on asking meanwhile.
  if (asked.thrown) std::rethrow_exception(asked.thrown);
  if (asked.out_of_time) return std::nullopt;
  return std::move(asked.answer);
}

void GoodsPagesAhead::ask_pages() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return may_ask(); });
    if (leaving_) return;
    Asked asked;
    asked.page = next_++;
    guard.unlock();
    if (in_time_ && !in_time_()) {
      asked.out_of_time = true;
    } else {
      try {
        asked.answer = fetch_(asked.page, stop_.get_token());
      } catch (...) {
        asked.thrown = std::current_exception();
      }
    }
    guard.lock();
    // Only the last page counts: a page answered well after a failure lets asking ahead resume.
    failed_ = asked.out_of_time || asked.thrown != nullptr || asked.answer.timed_out ||
              !asked.answer.request_failure.empty();
    asked_.push_back(std::move(asked));
    changed_.notify_all();
  }
}

}  // namespace tavrilo::market
