#include "items/backup_generations.h"

#include "items/backup_names.h"
#include "platform/program_folder.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string content(const fs::path& path) { return platform::read_file(path).value_or("-"); }

// The file and its generations 1 to 3 as their contents ("-" for a name with no file).
std::vector<std::string> chain(const fs::path& file) {
  std::vector<std::string> found{content(file)};
  for (int n = 1; n <= kBackupGenerations; ++n) found.push_back(content(backup_generation_path(file, n)));
  return found;
}

bool replace(const fs::path& file, const std::string& bytes) {
  std::optional<platform::TemporaryFile> next = platform::TemporaryFile::create(file);
  return next && next->write(bytes) && next->sync() && backup_commit_keeping_generations(*next);
}

// Every state a kill can leave a replacement in, and what the next replacement makes of
// it: the new list under the name, the one it replaced as generation 1, no generation
// twice, none lost but the oldest when all four names are taken.
TEST(BackupGenerations, TheNextReplacementMendsWhateverAKillLeft) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // file, generation 1, 2, 3 ("-": none)
    bool generation1_is_the_file;     // a second name of the file itself
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"a first backup", {"-", "-", "-", "-"}, false, {"N", "-", "-", "-"}},
      {"a file without generations", {"A", "-", "-", "-"}, false, {"N", "A", "-", "-"}},
      {"every generation taken: the oldest goes", {"A", "B", "C", "D"}, false, {"N", "A", "B", "C"}},
      {"killed after generation 1 became the file", {"A", "A", "B", "C"}, true, {"N", "A", "B", "C"}},
      {"killed after the oldest went", {"A", "B", "C", "-"}, false, {"N", "A", "B", "C"}},
      {"killed after 2 moved to 3", {"A", "B", "-", "C"}, false, {"N", "A", "B", "C"}},
      {"killed after 1 moved to 2", {"A", "-", "B", "C"}, false, {"N", "A", "B", "C"}},
      {"an earlier generation that holds the same list is another backup", {"A", "A", "B", "C"}, false,
       {"N", "A", "A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tavrilo::test::TempFolder temp;
    const fs::path file = temp.path() / "2016年10月1日商品数据备份-自动备份【最后一次数据】.txt";
    for (int n = 0; n <= kBackupGenerations; ++n) {
      const fs::path name = n == 0 ? file : backup_generation_path(file, n);
      if (c.before[n] == "-") continue;
      if (n == 1 && c.generation1_is_the_file) {
        ASSERT_EQ(::link(file.c_str(), name.c_str()), 0);
      } else {
        write(name, c.before[n]);
        // Written apart in time, as real generations are.
        fs::last_write_time(name, fs::file_time_type::clock::now() - std::chrono::minutes(10 - n));
      }
    }
    ASSERT_TRUE(replace(file, "N"));
    EXPECT_EQ(chain(file), c.after);
  }
}

// A generation kept where the file system has no second names is a copy with the file's
// time; a replacement cut short after the copy finds it to be the file itself.
TEST(BackupGenerations, ACopyWithTheFilesTimeStandsForTheFile) {
  tavrilo::test::TempFolder temp;
  const fs::path file = temp.path() / "last.txt";
  write(file, "A");
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  // Another file system: no second name can be made across it.
  const fs::path elsewhere = fs::path("/dev/shm") / ("tavrilo-copy-" + std::to_string(::getpid()) + ".txt");
  std::error_code ec;
  fs::remove(elsewhere, ec);
  if (!fs::is_directory("/dev/shm") || ::link(file.c_str(), elsewhere.c_str()) == 0) {
    fs::remove(elsewhere, ec);
    GTEST_SKIP() << "no second file system to copy across";
  }
  ASSERT_TRUE(backup_keep_copy(file, elsewhere));
  EXPECT_EQ(content(elsewhere), "A");
  EXPECT_EQ(fs::last_write_time(elsewhere), fs::last_write_time(file));
  EXPECT_TRUE(backup_same_file(file, elsewhere));
  fs::remove(elsewhere, ec);

  // The copy as generation 1, as the fallback leaves it when the rename never came.
  const fs::path generation = backup_generation_path(file, 1);
  write(generation, "A");
  fs::last_write_time(generation, fs::last_write_time(file));
  write(backup_generation_path(file, 2), "B");
  ASSERT_TRUE(replace(file, "N"));
  EXPECT_EQ(chain(file), (std::vector<std::string>{"N", "A", "B", "-"}));
  // A file of the same bytes written at another time is another backup.
  write(backup_generation_path(file, 1), "N");
  fs::last_write_time(backup_generation_path(file, 1), fs::file_time_type::clock::now() - std::chrono::minutes(1));
  ASSERT_TRUE(replace(file, "M"));
  EXPECT_EQ(chain(file), (std::vector<std::string>{"M", "N", "N", "B"}));
  EXPECT_FALSE(backup_keep_copy(file, backup_generation_path(file, 1))) << "a kept file is never replaced";
}

// A new file that cannot take the name (a folder stands there) leaves everything as it was.
TEST(BackupGenerations, ANewFileThatCannotTakeTheNameMovesNothing) {
  tavrilo::test::TempFolder temp;
  const fs::path file = temp.path() / "last.txt";
  fs::create_directories(file / "keep");
  write(backup_generation_path(file, 1), "B");
  EXPECT_FALSE(replace(file, "N"));
  EXPECT_TRUE(fs::is_directory(file / "keep"));
  EXPECT_EQ(content(backup_generation_path(file, 1)), "B");
  EXPECT_FALSE(fs::exists(backup_generation_path(file, 2)));
}

}  // namespace
}  // namespace tavrilo::items
