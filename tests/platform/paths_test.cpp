/*
 * Tests path handling and the program folder's files. fs_path turns a GBK name with either
 * separator into a UTF-8 filesystem path, and gbk_name turns it back. path_join joins two levels,
 * and resolve_program_folder picks the data folder from its inputs. The file helpers replace files
 * whole, read them to their end and clear temporary files left by killed writes.
 */
#include "platform/paths.h"
#include "platform/program_folder.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

namespace tavrilo::platform {
namespace {

TEST(Paths, GbkNamesBecomeUtf8PathsWithForwardSeparators) {
  // Backslashes become separators.
  EXPECT_EQ(fs_path("a\\b/c").generic_string(), "a/b/c");
  // 商品数据 in GBK → UTF-8.
  EXPECT_EQ(fs_path("x\\商品数据").generic_string(), "x/\xE5\x95\x86\xE5\x93\x81\xE6\x95\xB0\xE6\x8D\xAE");
  // 誠 is GBK D5 5C: its trail byte is a backslash and must not split the name.
  EXPECT_EQ(fs_path("\xD5\x5C.txt").generic_string(), "\xE8\xAA\xA0.txt");
  // gbk_name undoes fs_path, giving back the GBK name with forward slashes.
  EXPECT_EQ(gbk_name(fs_path("d/商品数据")), "d/商品数据");
}

// Separators trailing the folder or leading the name collapse into one /. An empty side yields the
// other side as it is, and a root folder keeps its single /.
TEST(Paths, JoinPutsOneSeparatorBetweenLevels) {
  struct Case { const char* folder; const char* name; const char* joined; };
  const Case cases[] = {
      {"a", "b", "a/b"},        {"a\\", "b", "a/b"},     {"a/", "\\b", "a/b"},
      {"", "b", "b"},           {"a", "", "a"},          {"/", "b", "/b"},
      {"\xD5\x5C", "b", "\xD5\x5C/b"},  // trail byte 0x5C is not a separator
  };
  for (const auto& c : cases) EXPECT_EQ(path_join(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
}

// A writable executable folder is used first. Failing that, the XDG data home with tavrilo
// appended is used, then .local/share/tavrilo under the user home. A home environment value
// overrides all of these, and a --home argument overrides everything and is created if missing.
TEST(ProgramFolder, ChosenInTheDocumentedOrder) {
  test::TempFolder temp;
  const auto exe = temp.path() / "bin";
  std::filesystem::create_directories(exe);

  ProgramFolderInputs in;
  in.executable_folder = exe;
  in.xdg_data_home = (temp.path() / "xdg").string();
  in.user_home = (temp.path() / "home").string();
  EXPECT_EQ(resolve_program_folder(in), exe.lexically_normal());

  ::chmod(exe.c_str(), 0555);
  if (::access(exe.c_str(), W_OK) != 0) {  // root can write anyway
    EXPECT_EQ(resolve_program_folder(in), temp.path() / "xdg" / "tavrilo");
    in.xdg_data_home.reset();
    EXPECT_EQ(resolve_program_folder(in), temp.path() / "home/.local/share/tavrilo");
  }
  ::chmod(exe.c_str(), 0755);

  in.home_env = (temp.path() / "env").string();
  EXPECT_EQ(resolve_program_folder(in), temp.path() / "env");
  in.home_argument = (temp.path() / "arg").string();
  EXPECT_EQ(resolve_program_folder(in), temp.path() / "arg");
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "arg"));

  // program_folder_inputs takes the argument that follows --home.
  const char* argv[] = {"tavrilo", "--home", "/some/where"};
  EXPECT_EQ(program_folder_inputs(3, argv).home_argument.value_or(""), "/some/where");
}

// write_private_file makes owner-only files. write_file_atomically replaces the content and leaves
// no temporary file, and it fails in a missing folder, where read_file gives no value.
TEST(ProgramFolder, FilesAreReplacedWholeAndPrivateOnesAreOwnerOnly) {
  test::TempFolder temp;
  const auto file = temp.path() / "cookies";
  ASSERT_TRUE(write_private_file(file, "secret"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(write_file_atomically(file, "second", true));
  EXPECT_EQ(read_file(file).value_or(""), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1) << "no temporary file left";
  EXPECT_FALSE(write_file_atomically(temp.path() / "missing/x", "y"));
  EXPECT_FALSE(read_file(temp.path() / "missing/x").has_value());
}

// A file is read to its end, not to the size the system tells: files under /proc tell
// none, and a pipe (as a file that grows while it is read) gives far more than its size
// said, in pieces.
TEST(ProgramFolder, AFileIsReadToItsEndPastTheSizeTheSystemTells) {
  const std::optional<std::string> status = read_file("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_NE(status->find("\nPid:"), std::string::npos);

  test::TempFolder temp;
  const auto pipe = temp.path() / "growing";
  // A FIFO reports no size up front. The writer thread's open for writing blocks until read_file
  // opens the FIFO for reading.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string sent;
  for (int i = 0; sent.size() < 100'000; ++i) sent += "line " + std::to_string(i) + "\n";
  std::thread writer([&] {
    // A reader that stops early fails the write instead of ending the tests.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // At most 3000 bytes go into each write, so the reader gets the data in many pieces. The loop
    // stops on an error or a zero-byte write.
    for (std::size_t at = 0; at < sent.size();) {
      const ssize_t n = ::write(fd, sent.data() + at, std::min<std::size_t>(3000, sent.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  const std::optional<std::string> got = read_file(pipe);
  writer.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), sent.size());
  EXPECT_TRUE(*got == sent);
}

// Only files named like a temporary that no one holds locked are removed: a leading dot, the
// target name, ".tmp-" and six characters. The kept names show the rest: a short suffix, no
// leading dot, a folder.
TEST(ProgramFolder, TemporaryFilesOfKilledWritesAreRemovedButNotThoseBeingWritten) {
  test::TempFolder temp;
  const auto stale = temp.path() / ".Config.ini.tmp-Ab12cD";
  const auto busy = temp.path() / ".cookies.txt.tmp-XyZ789";
  for (const char* name : {"Config.ini", ".hidden", ".Config.ini.tmp-short", "x.tmp-abcdef"}) {
    ASSERT_TRUE(write_file_atomically(temp.path() / name, "keep"));
  }
  ASSERT_TRUE(write_file_atomically(stale, "left by a killed program"));
  ASSERT_TRUE(write_file_atomically(busy, "being written"));
  std::filesystem::create_directory(temp.path() / ".folder.tmp-abcdef");
  // A running writer holds its temporary file locked.
  const int fd = ::open(busy.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The exclusive flock stands for a writer still at work. It is released only after the cleanup
  // has run.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  EXPECT_TRUE(temporary_file_name(stale.filename().string()));
  // Exactly one file is removed: the stale one.
  EXPECT_EQ(remove_stale_temporary_files(temp.path()), 1u);
  ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(busy));
  EXPECT_TRUE(std::filesystem::exists(temp.path() / ".folder.tmp-abcdef"));
  for (const char* name : {"Config.ini", ".hidden", ".Config.ini.tmp-short", "x.tmp-abcdef"}) {
    EXPECT_TRUE(std::filesystem::exists(temp.path() / name)) << name;
  }
}

}  // namespace
}  // namespace tavrilo::platform
