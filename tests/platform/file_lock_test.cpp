// The lock between copies of the program: a copy that waited for the lock while another
// hand took the lock file away holds the lock on the file at the path once it has it, not
// on the file that was taken away, which no later copy would ever lock again. A lock file
// kept open for a holder's life is locked only while a lock taken through it lives, and
// every taking is on the file at the path, whatever became of the one kept.

#include "platform/file_lock.h"

#include "support/stopped_lock_holder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tavrilo::platform {
namespace {

namespace fs = std::filesystem;

// How many of this process's open files are `path`'s file.
int open_copies(const fs::path& path) {
  int count = 0;
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(path, error);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) == wanted) ++count;
  }
  return count;
}

// A wait in tries measured by `clock`, each pause of 50 ms moving it and then counted in
// `pauses` and told to `paused`; the holder it waits for, once it has waited a second, goes
// into `told`.
LockWait manual_wait(ManualClock& clock, int& pauses, std::vector<long>& told, std::function<void(int)> paused) {
  using namespace std::chrono_literals;
  LockWait wait;
  wait.tell_after = 1s;
  wait.pause = 50ms;
  wait.clock = &clock;
  wait.waiting = [&told](long holder_pid) { told.push_back(holder_pid); };
  wait.sleep = [&clock, &pauses, paused = std::move(paused)](std::chrono::milliseconds pause, std::stop_token token) {
    clock.advance(pause);
    paused(++pauses);
    return !token.stop_requested();
  };
  return wait;
}

TEST(FileLockTest, AWaiterWhoseLockFileWasTakenAwayLocksTheFileAtThePath) {
  const test::TempFolder folder;
  const fs::path path = folder.path() / "record.lock";
  std::optional<FileLock> first = FileLock::take(path, FileLock::Mode::exclusive);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->held_at(path));

  // The second copy opens the lock file and waits for the lock.
  std::promise<void> let_go;
  auto second = std::async(std::launch::async, [&] {
    std::optional<FileLock> lock = FileLock::take(path, FileLock::Mode::exclusive);
    const bool at_path = lock && lock->held_at(path);
    // Whether a third copy could take the lock of the path's file now.
    const bool taken_elsewhere = !FileLock::try_take(path, FileLock::Mode::exclusive).has_value();
    let_go.get_future().wait();
    return std::make_pair(at_path, taken_elsewhere);
  });
  // Once the second has the lock file open, another hand takes it away and the first lets go.
  for (int i = 0; i < 30000 && open_copies(path) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(open_copies(path), 2);
  fs::remove(path);
  EXPECT_FALSE(first->held_at(path));
  first.reset();

  let_go.set_value();
  const auto [at_path, taken_elsewhere] = second.get();
  EXPECT_TRUE(at_path) << "the lock is on the file at the path";
  EXPECT_TRUE(taken_elsewhere) << "no third copy takes the lock meanwhile";
  EXPECT_TRUE(fs::exists(path));
}

// The same through a lock file kept open: the waiter's file was taken away while it waited
// for the lock, and once it has the lock it lets that file go and locks the path's.
TEST(KeptLockFileTest, AWaiterWhoseKeptFileWasTakenAwayLocksTheFileAtThePath) {
  const test::TempFolder folder;
  const fs::path path = folder.path() / "record.lock";
  std::optional<FileLock> first = FileLock::take(path, FileLock::Mode::exclusive);
  ASSERT_TRUE(first.has_value());
  KeptLockFile kept(path);
  std::promise<void> waiting;
  std::promise<void> let_go;
  ManualClock clock;
  LockWait wait;
  wait.clock = &clock;
  wait.sleep = [&, told = false](std::chrono::milliseconds pause, std::stop_token) mutable {
    if (!std::exchange(told, true)) waiting.set_value();
    clock.advance(pause);
    std::this_thread::yield();
    return true;
  };
  auto second = std::async(std::launch::async, [&] {
    std::optional<FileLock> lock = kept.take(FileLock::Mode::exclusive, wait);
    const bool at_path = lock && lock->held_at(path);
    const bool taken_elsewhere = !FileLock::try_take(path, FileLock::Mode::exclusive).has_value();
    let_go.get_future().wait();
    return std::make_pair(at_path, taken_elsewhere);
  });
  waiting.get_future().wait();
  fs::remove(path);
  first.reset();

  let_go.set_value();
  const auto [at_path, taken_elsewhere] = second.get();
  EXPECT_TRUE(at_path) << "the lock is on the file at the path";
  EXPECT_TRUE(taken_elsewhere) << "no third copy takes the lock meanwhile";
}

// A lock file kept open between takings stands in no other copy's way, and each taking is
// on the file at the path: a file taken away, moved aside or replaced since the last taking
// is let go (closed) and the path's file opened, made when missing, or the taking fails as
// FileLock::take does where a link or a folder stands.
TEST(KeptLockFileTest, EachTakingIsOnTheFileAtThePathAndNoneStandsInTheWayBetweenThem) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& path)> meanwhile;  // between two takings
    int error;                                            // 0: taken
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, 0},
      {"taken away", [](const fs::path& path) { fs::remove(path); }, 0},
      {"taken away and made anew by another copy",
       [](const fs::path& path) {
         fs::remove(path);
         FileLock::take(path, FileLock::Mode::exclusive);
       },
       0},
      {"moved aside", [](const fs::path& path) { fs::rename(path, fs::path(path) += ".aside"); }, 0},
      {"replaced by another file",
       [](const fs::path& path) {
         std::ofstream(fs::path(path) += ".new").put('x');
         fs::rename(fs::path(path) += ".new", path);
       },
       0},
      {"a link put in its place",
       [](const fs::path& path) {
         fs::remove(path);
         fs::create_symlink(path.parent_path() / "elsewhere", path);
       },
       ELOOP},
      {"a folder put in its place",
       [](const fs::path& path) {
         fs::remove(path);
         fs::create_directories(path);
       },
       EISDIR},
  };
  LockWait once;
  once.bound = std::chrono::milliseconds(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempFolder folder;
    const fs::path path = folder.path() / "record.lock";
    KeptLockFile kept(path);
    for (int taking = 0; taking < 2; ++taking) {
      std::optional<FileLock> lock = kept.take(FileLock::Mode::exclusive, once);
      ASSERT_TRUE(lock.has_value());
      EXPECT_TRUE(lock->held_at(path));
      EXPECT_FALSE(FileLock::try_take(path, FileLock::Mode::exclusive).has_value()) << "held while it lives";
    }
    EXPECT_EQ(open_copies(path), 1) << "kept open";
    EXPECT_TRUE(FileLock::try_take(path, FileLock::Mode::exclusive).has_value()) << "locked only while a lock lives";
    EXPECT_FALSE(file_locked_elsewhere(path));

    c.meanwhile(path);
    errno = 0;
    std::optional<FileLock> lock = kept.take(FileLock::Mode::exclusive, once);
    const int error = errno;
    EXPECT_EQ(open_copies(fs::path(path) += ".aside"), 0) << "the file moved aside is let go";
    if (c.error != 0) {
      EXPECT_FALSE(lock.has_value());
      EXPECT_EQ(error, c.error);
      EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));
      continue;
    }
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(lock->held_at(path));
    EXPECT_FALSE(FileLock::try_take(path, FileLock::Mode::exclusive).has_value()) << "the path's file is locked";
    EXPECT_EQ(open_copies(path), 1);
  }
}

TEST(FileLockTest, ALinkOrAFolderWhereTheLockFileBelongsIsNeverLockedAndSaysWhy) {
  const test::TempFolder folder;
  const fs::path link = folder.path() / "link.lock";
  fs::create_symlink(folder.path() / "elsewhere", link);
  errno = 0;
  EXPECT_FALSE(FileLock::take(link, FileLock::Mode::exclusive).has_value());
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));

  const fs::path inside = folder.path() / "folder.lock";
  fs::create_directories(inside);
  errno = 0;
  EXPECT_FALSE(FileLock::take(inside, FileLock::Mode::exclusive).has_value());
  EXPECT_EQ(errno, EISDIR);
}

// A copy stopped while it holds the lock (a debugger, a suspended session) holds it until it
// goes on: the wait is made of short tries that see the stop and the bound, and says, once
// a moment has passed, which process it waits for.
TEST(FileLockTest, AWaitForAStoppedHolderNamesItAndEndsAtItsBoundOrItsStop) {
  using namespace std::chrono_literals;
  const test::TempFolder folder;
  const fs::path path = folder.path() / "record.lock";
  test::StoppedLockHolder holder(path);
  ASSERT_TRUE(holder.holding());
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(file_lock_holder(fd), holder.pid());
    ::close(fd);
  }
  EXPECT_EQ(file_lock_holder(path), holder.pid());
  EXPECT_EQ(file_lock_holder(folder.path() / "missing.lock"), 0);
  EXPECT_EQ(lock_holder_text(holder.pid()), "另一个本程序（进程 " + std::to_string(holder.pid()) + "）");
  EXPECT_EQ(lock_holder_text(0), "另一个本程序");

  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> bound;
    int stop_after_pauses;  // the stop comes after this many pauses (0: never)
    int expected_errno;
    std::vector<long> told;
  };
  const Case cases[] = {
      {"the bound ends it, told once on the way", 5s, 0, ETIMEDOUT, {holder.pid()}},
      {"a bound of nothing is one try", 0ms, 0, ETIMEDOUT, {}},
      {"the stop ends it before it was told", std::nullopt, 3, ECANCELED, {}},
      {"the stop ends it after it was told", std::nullopt, 40, ECANCELED, {holder.pid()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    std::stop_source stop;
    int pauses = 0;
    std::vector<long> told;
    LockWait wait = manual_wait(clock, pauses, told, [&](int paused) {
      if (paused == c.stop_after_pauses) stop.request_stop();
    });
    wait.stop = stop.get_token();
    wait.bound = c.bound;
    errno = 0;
    EXPECT_FALSE(FileLock::take(path, FileLock::Mode::exclusive, wait).has_value());
    EXPECT_EQ(errno, c.expected_errno);
    EXPECT_EQ(told, c.told);
    if (c.bound) {
      EXPECT_EQ(clock.steady_now().time_since_epoch(), *c.bound) << "tried until its bound, no longer";
    }
  }

  // The real pause wakes at the stop: a wait with neither hook nor bound ends when another
  // thread stops it once it was told.
  std::stop_source stop;
  std::promise<long> told;
  auto waiter = std::async(std::launch::async, [&] {
    LockWait wait;
    wait.stop = stop.get_token();
    wait.tell_after = 0ms;
    wait.waiting = [&](long holder_pid) { told.set_value(holder_pid); };
    const bool taken = FileLock::take(path, FileLock::Mode::exclusive, wait).has_value();
    return std::make_pair(taken, errno);
  });
  EXPECT_EQ(told.get_future().get(), holder.pid());
  stop.request_stop();
  const auto [taken, error] = waiter.get();
  EXPECT_FALSE(taken);
  EXPECT_EQ(error, ECANCELED);

  // Once the copy goes on (here: ends) the lock is taken at the next try.
  holder.end();
  LockWait once;
  once.bound = 0ms;
  EXPECT_TRUE(FileLock::take(path, FileLock::Mode::exclusive, once).has_value());
}

// A copy waits in tries for the lock a stopped copy holds, and another hand takes the lock
// file away meanwhile (as the program's record lets a copy do past one that hangs): the
// waiter takes the lock of the file at the path at its next try, not once the stopped copy
// goes on, which may be never; so does a wait through a lock file kept open. Its bound
// still counts from the wait's beginning, and the holder is told of once.
TEST(FileLockTest, AWaitInTriesWhoseLockFileIsTakenAwayTakesTheFileAtThePath) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    int taken_away_after;  // pauses before the lock file goes (0: never)
    bool taken;
  };
  const Case cases[] = {
      {"taken away after a few tries", 3, true},
      {"taken away once the holder was told of", 30, true},
      {"never taken away: the bound ends it", 0, false},
  };
  for (const bool through_kept : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (through_kept ? ", through a lock file kept open" : ""));
      const test::TempFolder folder;
      const fs::path path = folder.path() / "record.lock";
      test::StoppedLockHolder holder(path);
      ASSERT_TRUE(holder.holding());
      ManualClock clock;
      int pauses = 0;
      std::vector<long> told;
      LockWait wait = manual_wait(clock, pauses, told, [&](int paused) {
        if (paused == c.taken_away_after) fs::remove(path);
      });
      wait.bound = 5s;
      const auto began = clock.steady_now();
      errno = 0;
      KeptLockFile kept(path);
      const std::optional<FileLock> lock = through_kept ? kept.take(FileLock::Mode::exclusive, wait)
                                                        : FileLock::take(path, FileLock::Mode::exclusive, wait);
      EXPECT_EQ(lock.has_value(), c.taken);
      EXPECT_EQ(told, c.taken_away_after == 3 ? std::vector<long>{} : std::vector<long>{holder.pid()});
      if (c.taken) {
        EXPECT_TRUE(lock->held_at(path));
        EXPECT_EQ(pauses, c.taken_away_after) << "the next try takes it";
        EXPECT_TRUE(file_locked_elsewhere(path));
      } else {
        EXPECT_EQ(errno, ETIMEDOUT);
        EXPECT_EQ(clock.steady_now() - began, 5s);
      }
    }
  }
}

// A copy stopped while it holds the lock file kept open is waited for as long as that file
// is at the path; once another hand took it away, the stopped copy holds a file no copy
// locks any more, and the next taking locks the path's file at once.
TEST(KeptLockFileTest, AStoppedHolderOfAKeptFileTakenAwayIsNotWaitedFor) {
  using namespace std::chrono_literals;
  const test::TempFolder folder;
  const fs::path path = folder.path() / "record.lock";
  KeptLockFile kept(path);
  LockWait once;
  once.bound = 0ms;
  ASSERT_TRUE(kept.take(FileLock::Mode::exclusive, once).has_value());
  test::StoppedLockHolder holder(path);
  ASSERT_TRUE(holder.holding());
  errno = 0;
  EXPECT_FALSE(kept.take(FileLock::Mode::exclusive, once).has_value());
  EXPECT_EQ(errno, ETIMEDOUT);

  fs::remove(path);
  const std::optional<FileLock> lock = kept.take(FileLock::Mode::exclusive, once);
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(lock->held_at(path));
}

}  // namespace
}  // namespace tavrilo::platform
