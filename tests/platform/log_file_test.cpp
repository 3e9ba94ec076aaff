/*
 * Tests the process-wide log file and log_address. log_file_open starts writing under the logs
 * subfolder of the given folder, log_line appends one line per call from any thread, and
 * log_file_close stops the log, after which log_line does nothing. Lines are written as UTF-8, and
 * breaks inside a line become spaces. The file rotates at a size cap into a bounded set of
 * numbered files, and a second running copy writes its own file. log_address strips user details,
 * query values and fragments from an address before it is logged.
 */
#include "platform/log_file.h"

#include "platform/codepage.h"
#include "platform/file_lock.h"
#include "platform/program_folder.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Closes the log on destruction so that no test leaves it open for the next one. file() and text()
// point into folder/logs, and text() gives "" for a missing file.
class LogFile : public ::testing::Test {
 protected:
  ~LogFile() override { log_file_close(); }
  fs::path file(const char* name = "tavrilo.log") const { return folder.path() / "logs" / name; }
  std::string text(const char* name = "tavrilo.log") const { return read_file(file(name)).value_or(""); }

  test::TempFolder folder;
};

TEST_F(LogFile, ClosedLogIsANoOp) {
  log_file_close();
  EXPECT_FALSE(log_file_is_open());
  log_line("nothing");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(LogFile, WritesOneUtf8LinePerCallFromAnyThread) {
  ASSERT_TRUE(log_file_open(folder.path()));
  EXPECT_TRUE(log_file_is_open());
  log_line("程序启动");  // GBK in memory
  log_line("two\r\nlines");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 50; ++i) log_line("worker line");
    });
  }
  for (auto& thread : threads) thread.join();
  log_file_close();
  log_line("after close");

  const std::string written = text();
  EXPECT_THAT(written, HasSubstr("\xE7\xA8\x8B\xE5\xBA\x8F\xE5\x90\xAF\xE5\x8A\xA8\n"));  // UTF-8 in the file
  // Each of CR and LF became one space.
  EXPECT_THAT(written, HasSubstr("two  lines\n"));
  // 202 lines means the 2 lines above plus 4 threads times 50. None was lost or merged, and the
  // call after close added nothing.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 202);
  EXPECT_THAT(written, ::testing::Not(HasSubstr("after close")));
}

TEST_F(LogFile, RotatesAtItsCapAndKeepsAFewFiles) {
  // The cap is 1000 bytes with 2 older files kept. 200 lines of about 50 bytes each pass the cap
  // many times, yet only tavrilo.1.log and tavrilo.2.log exist beside the current file, and the
  // newest line is in tavrilo.log.
  ASSERT_TRUE(log_file_open(folder.path(), 1000, 2));
  for (int i = 0; i < 200; ++i) log_line("line " + std::to_string(i) + std::string(40, 'x'));
  log_file_close();
  EXPECT_LE(fs::file_size(file()), 1000u);
  EXPECT_LE(fs::file_size(file("tavrilo.1.log")), 1000u);
  EXPECT_TRUE(fs::exists(file("tavrilo.2.log")));
  EXPECT_FALSE(fs::exists(file("tavrilo.3.log")));
  EXPECT_THAT(text(), HasSubstr("line 199x"));
}

// Two copies of the program running at once never write one file as one: while another
// copy holds tavrilo.log, this one writes tavrilo-2.log; once it is gone, tavrilo.log again.
TEST_F(LogFile, AnotherCopyOfTheProgramWritesAFileOfItsOwn) {
  fs::create_directories(file().parent_path());
  // Holding the lock file beside tavrilo.log exclusively stands for another running copy, so the
  // open that follows chooses tavrilo-2.log.
  std::optional<FileLock> other = FileLock::try_take(file(".tavrilo.log.lock"), FileLock::Mode::exclusive);
  ASSERT_TRUE(other);
  ASSERT_TRUE(log_file_open(folder.path()));
  log_line("second copy");
  log_file_close();
  EXPECT_THAT(text("tavrilo-2.log"), HasSubstr("second copy"));
  EXPECT_FALSE(fs::exists(file()));

  // Dropping the lock lets the next open take tavrilo.log again.
  other.reset();
  ASSERT_TRUE(log_file_open(folder.path()));
  log_line("alone again");
  log_file_close();
  EXPECT_THAT(text(), HasSubstr("alone again"));
  EXPECT_THAT(text("tavrilo-2.log"), Not(HasSubstr("alone again")));
}

TEST_F(LogFile, OpenFailsWhereNoFolderCanBeMade) {
  // A file named logs blocks the subfolder, so the open fails and log_line after it must still be
  // harmless.
  write_file_atomically(folder.path() / "logs", "a file, not a folder");
  EXPECT_FALSE(log_file_open(folder.path()));
  EXPECT_FALSE(log_file_is_open());
  log_line("nothing");
}

// log_address empties every query value and writes a member without = as *. It drops user and
// password, anything after ; in the path, and the fragment. A scheme written with no slashes is
// dropped along with the user details.
TEST(LogAddress, KeepsNoQueryValueUserOrFragment) {
  struct Case {
    const char* address;
    const char* logged;
  } cases[] = {
      {"http://shop.example/a", "http://shop.example/a"},
      {"https://shop.example/login?sid=SECRET&user=me", "https://shop.example/login?sid=&user="},
      {"https://user:pw@shop.example/p?x", "https://shop.example/p?*"},
      {"http://shop.example/p;jsessionid=SECRET?a=1#tok=SECRET", "http://shop.example/p?a="},
      {"http://shop.example/p#frag?x=SECRET", "http://shop.example/p"},
      {"shop.example?token=SECRET&&", "shop.example?token="},
      // A member without "=" is all value: a token given as a bare query.
      {"http://shop.example/cb?SECRET", "http://shop.example/cb?*"},
      {"http://shop.example/p?a=1&SECRET&b=", "http://shop.example/p?a=&*&b="},
      // libcurl reads user and password after any number of slashes, or backslashes.
      {"http:/user:pw@shop.example/p", "http:/shop.example/p"},
      {"http:///user:pw@shop.example/p", "http:///shop.example/p"},
      {"https:\\\\user:pw@shop.example/p", "https:\\\\shop.example/p"},
      {"http:user:pw@shop.example/p", "shop.example/p"},
      {"user:pw@shop.example/p", "shop.example/p"},
      {"shop.example:8080/p?x=1", "shop.example:8080/p?x="},
      // What is no scheme to us may be one to a client, and "//" begins an authority.
      {"7ttps://u:pw@h/p", "7ttps://h/p"},
      {"+x://u:pw@h", "+x://h"},
      {"//u:pw@host/p?k=v", "//host/p?k="},
      {"http://a@b@host/p", "http://host/p"},
      {"h/p/u:pw@x/q", "h/p/x/q"},
  };
  for (const auto& c : cases) EXPECT_EQ(log_address(c.address), c.logged) << c.address;
}

}  // namespace
}  // namespace tavrilo::platform
