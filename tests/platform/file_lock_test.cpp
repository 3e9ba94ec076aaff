// The lock between copies of the program: a copy that waited for the lock while another
// hand took the lock file away holds the lock on the file at the path once it has it, not
// on the file that was taken away, which no later copy would ever lock again.

#include "platform/file_lock.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>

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

}  // namespace
}  // namespace tavrilo::platform
