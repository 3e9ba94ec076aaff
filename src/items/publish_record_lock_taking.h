#pragma once
// How an attempt at the publish record's file waits: for its turn among this copy's threads
// (PublishRecordTurn, publish_record_lock.h), then for the file's lock, which other copies
// take too (platform::FileLock, waited for in short tries). Another copy may stop while it
// holds the lock: the wait says whom it waits for, to the attempt's own waiter, to those
// waiting for the turn meanwhile and to whoever waits for a change the attempt is to write,
// and it ends at its stop or after its bound, never without an end. The program's end
// waits no longer than the end's bound, counted from its first wait.
//
// Needs: the record's lock (which guards what it knows of the waits), the turn, the lock
// file's name, and the condition on which whoever waits for a change on the disk waits
// (woken to hear whom the writer waits for). Offers: the turn and the file's lock as an
// attempt asks for them (take_turn, take_file_lock: the lock file is opened once and kept
// open, and opened anew when another hand took it away or put another file in its place),
// what the waiters are told (told, status), the copy last waited for (last_holder), and the
// end's bound.

#include "items/publish_record.h"
#include "items/publish_record_lock.h"
#include "platform/clock.h"
#include "platform/file_lock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace tavrilo::items {

// How one attempt waits for its turn and the file's lock: for whom (told who holds it),
// until which stop, for how long at most.
struct LockTaking {
  const RecordWait* wait = nullptr;
  std::stop_token stop;
  std::optional<std::chrono::milliseconds> bound;
};

class PublishRecordLockTaking {
 public:
  PublishRecordLockTaking(PublishRecordLock& lock, PublishRecordTurn& turn, std::filesystem::path lock_file,
                          std::condition_variable_any& change_waiters);

  const std::filesystem::path& lock_file() const { return lock_file_.path(); }
  // ---- without the record's lock ----
  // The waits for another copy's lock (the writer's too); their bound is the end's, which
  // is kEndLockBound when they give none.
  void set_waits(platform::LockWait waits);
  // The waits' clock.
  const platform::Clock& clock();
  // What is left of the end bound (from the end's first wait).
  std::chrono::milliseconds end_bound_left();
  // The turn as `taking` says (its bound counted from `began`, on the waits' clock): false
  // with errno ECANCELED or ETIMEDOUT.
  bool take_turn(const LockTaking& taking, std::chrono::steady_clock::time_point began);
  // The file's lock as `taking` says (its bound counted from `began`); nothing with errno
  // ECANCELED or ETIMEDOUT when the wait ended so, else the system's reason. With the turn,
  // and given back (the lock ended) before the turn is: the lock file stays open for the
  // copy's life, locked only while an attempt holds it.
  std::optional<platform::FileLock> take_file_lock(const LockTaking& taking,
                                                   std::chrono::steady_clock::time_point began);

  // ---- with the record's lock ----
  // While an attempt waits for another copy's lock, the status naming it (else empty);
  // each telling gets a new number, so that whoever waits for a change hears it once.
  const std::string& status() const { return holder_status_; }
  std::uint64_t told() const { return holder_told_; }
  // The copy last waited for (its lock_holder_text); empty once its lock was had.
  const std::string& last_holder() const { return last_holder_; }

  // How long the program's end waits for a lock another copy keeps, unless told otherwise.
  static constexpr std::chrono::milliseconds kEndLockBound{10000};

 private:
  // The waits as `taking` asks for them, from `began`.
  platform::LockWait waits_for(const LockTaking& taking, std::chrono::steady_clock::time_point began);

  PublishRecordLock& lock_;
  PublishRecordTurn& turn_;
  // ---- with the turn ----
  platform::KeptLockFile lock_file_;
  std::condition_variable_any& change_waiters_;
  // ---- with `lock_` ----
  platform::LockWait waits_;
  std::string holder_status_;
  std::uint64_t holder_told_ = 0;
  std::string last_holder_;
  // The end began (flush_at_end or the journal's end): its waits end then.
  std::optional<std::chrono::steady_clock::time_point> end_deadline_;
};

}  // namespace tavrilo::items
