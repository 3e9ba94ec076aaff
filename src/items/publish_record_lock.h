#pragma once
// The publish record's locks within this copy: over its memory (publish_record_memory.h),
// and the turn at its file (publish_record_journal.h).
//
// The memory's lock offers what a mutex
// does, and to a holder that takes it again and again (a catch-up putting another copy's
// lines in a piece at a time) a way to let the threads that wait for it have it first: the
// window's status reads and the publishing worker's changes then go between the pieces,
// not after the last one (a mutex given back is mostly taken again at once by the thread
// that gave it back, before a waiter woken for it runs).

#include "platform/file_lock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavrilo::items {

class PublishRecordLock {
 public:
  void lock() {
    arrived_.fetch_add(1, std::memory_order_acq_rel);
    mutex_.lock();
    served_.fetch_add(1, std::memory_order_acq_rel);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    arrived_.fetch_add(1, std::memory_order_acq_rel);
    served_.fetch_add(1, std::memory_order_acq_rel);
    return true;
  }
  void unlock() { mutex_.unlock(); }

  // The threads waiting for it now.
  std::uint64_t waiting() const {
    return arrived_.load(std::memory_order_acquire) - served_.load(std::memory_order_acquire);
  }
  // Without the lock: returns once every thread that was waiting for it has had it. The
  // wait is for those alone, so a steady stream of later ones never holds the caller up.
  void let_waiters_first() const {
    const std::uint64_t waited_for = arrived_.load(std::memory_order_acquire);
    while (served_.load(std::memory_order_acquire) < waited_for) std::this_thread::yield();
  }

 private:
  std::mutex mutex_;
  // The takings begun and those that got the lock: the difference waits.
  std::atomic<std::uint64_t> arrived_{0};
  std::atomic<std::uint64_t> served_{0};
};

// The record's file within this copy: one thread at a time reads or writes it (the
// writer's attempt, a claim, a flush, a look's catch-up), each in the order it asked, the
// turn handed to the next waiter by the thread that lets it go, so that no thread of the
// copy polls for a turn another one holds. (Another copy's hold on the file is waited
// for in short tries: platform::LockWait.) A holder that takes long, a catch-up of
// another copy's big record, lets the threads waiting for it have their turn between its
// pieces and has it back after them.
class PublishRecordTurn {
 public:
  // For a holder that waits as long as it takes (the start, the end, a setting).
  void lock() { take({}); }
  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  // Hands the turn to the thread that has waited longest.
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      if (queue_.empty()) {
        held_ = false;
      } else {
        queue_.front()->handed = true;
        queue_.pop_front();
      }
    }
    changed_.notify_all();
  }

  // Waits for the turn as `wait` says: false with errno ECANCELED at its stop, ETIMEDOUT
  // after its bound, measured by its clock (a bound is waited for in its sleep's pauses
  // when it gives one, as tests give a clock they move; else, and always without a bound,
  // the wait is for the turn handed over). `heard` runs on the waiting thread, without the
  // turn, once as the wait begins and after each nudge(): what the waiter should hear
  // meanwhile (whom the turn's holder waits for).
  bool take(const platform::LockWait& wait, const std::function<void()>& heard = {}) {
    std::unique_lock guard(mutex_);
    if (!held_) {
      held_ = true;
      return true;
    }
    Waiter self;
    queue_.push_back(&self);
    if (arrival_) arrival_();
    const platform::Clock& clock = wait.clock != nullptr ? *wait.clock : platform::system_clock();
    const auto began = clock.steady_now();
    std::uint64_t nudges = nudges_ - 1;  // heard once at the start
    for (;;) {
      if (self.handed) return true;
      int error = 0;
      if (wait.stop.stop_requested()) {
        error = ECANCELED;
      } else if (wait.bound && clock.steady_now() - began >= *wait.bound) {
        error = ETIMEDOUT;
      }
      if (error != 0) {
        queue_.erase(std::find(queue_.begin(), queue_.end(), &self));
        errno = error;
        return false;
      }
      if (nudges != nudges_) {
        nudges = nudges_;
        if (heard) {
          guard.unlock();
          heard();
          guard.lock();
        }
        continue;
      }
      const auto news = [&] { return self.handed || nudges != nudges_; };
      if (wait.sleep && wait.bound) {
        guard.unlock();
        wait.sleep(wait.pause, wait.stop);
        guard.lock();
      } else if (wait.bound) {
        changed_.wait_for(guard, wait.stop, *wait.bound - (clock.steady_now() - began), news);
      } else {
        changed_.wait(guard, wait.stop, news);
      }
    }
  }
  // Wakes the waiters to hear what changed (see take).
  void nudge() {
    {
      std::lock_guard guard(mutex_);
      ++nudges_;
    }
    changed_.notify_all();
  }
  // Tells the holder that something waits for it (its arrival hook runs), as a thread
  // beginning to wait for the turn does.
  void poke() {
    std::lock_guard guard(mutex_);
    if (arrival_) arrival_();
  }
  // The threads waiting for the turn now.
  std::size_t waiting() const {
    std::lock_guard guard(mutex_);
    return queue_.size();
  }
  // The holder: `hook` runs whenever a thread begins to wait for the turn, from now until
  // it is set again (empty: nothing runs), under the turn's own mutex, so that it never
  // runs once it was replaced: it only tells the holder (which waits for something else
  // meanwhile) that a thread waits.
  void on_arrival(std::function<void()> hook) {
    std::lock_guard guard(mutex_);
    arrival_ = std::move(hook);
  }
  // The holder: every thread waiting now has its turn first; returns with the turn again,
  // before those that came meanwhile.
  void let_waiters_first() {
    std::unique_lock guard(mutex_);
    if (queue_.empty()) return;
    Waiter self;
    queue_.push_back(&self);
    queue_.front()->handed = true;
    queue_.pop_front();
    changed_.notify_all();
    changed_.wait(guard, [&] { return self.handed; });
  }

 private:
  struct Waiter {
    bool handed = false;
  };
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool held_ = false;
  std::deque<Waiter*> queue_;  // the oldest first
  std::uint64_t nudges_ = 0;
  std::function<void()> arrival_;
};

}  // namespace tavrilo::items
