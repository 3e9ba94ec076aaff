#pragma once
// The publish record's lock over its memory (publish_record_memory.h). Offers what a mutex
// does, and to a holder that takes it again and again (a catch-up putting another copy's
// lines in a piece at a time) a way to let the threads that wait for it have it first: the
// window's status reads and the publishing worker's changes then go between the pieces,
// not after the last one (a mutex given back is mostly taken again at once by the thread
// that gave it back, before a waiter woken for it runs).

#include <atomic>
#include <cstdint>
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

}  // namespace tavrilo::items
