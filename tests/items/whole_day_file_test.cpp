#include "items/whole_day_file.h"

#include "items/backup_text.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "web/record_scrambler.h"

#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using tavrilo::test::readable;

std::string line_of(const std::string& record) { return web::encipher_text(record, kBackupKey); }

// The lines of a file as a split at LF gives them (one CR before the LF taken off); a last
// line without its LF is not a line.
std::vector<std::string> whole_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1) {
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

// The file the day's backups must leave: the old file without a last line cut short (a
// whole last line without its end stays, ended), then every line of the list the file
// lacks, once, in the list's order.
std::string expected_file(std::string_view old, const ItemRows& rows) {
  const std::size_t cut = old.rfind('\n') == std::string_view::npos ? 0 : old.rfind('\n') + 1;
  std::string file(old.substr(0, cut));
  std::string_view last = old.substr(cut);
  const bool ends_in_cr = last.ends_with('\r');
  if (ends_in_cr) last.remove_suffix(1);
  if (!last.empty() && !web::decipher_text(last, kBackupKey).empty()) {
    file += old.substr(cut);
    file += ends_in_cr ? "\n" : "\r\n";
  }
  const std::vector<std::string> held = whole_lines(file);
  std::set<std::string> seen(held.begin(), held.end());
  for (const std::string& record : rows) {
    const std::string line = line_of(record);
    if (!line.empty() && seen.insert(line).second) file += line + "\r\n";
  }
  return file;
}

std::string read(const fs::path& path) { return platform::read_file(path).value_or("<unreadable>"); }

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ItemRows rows_of(ItemStore& store) { return store.items(); }

// The day's file after appends is the old file and the lines it lacked, whatever the
// part size, however the old file's lines end (LF alone, CR CR LF, blank lines, lines
// repeated), with lines longer than a 4096-byte block among old lines and records, and
// with a hash every line shares, so that every "already there" rests on the bytes alone.
// A second append with some records changed adds only their lines, whether the table was
// kept from the first append or is read again from the file.
TEST(WholeDayFile, AppendsWhatTheFileLacksInAnyPartSize) {
  platform::Random random(20240601);
  std::vector<std::string> pool;
  for (int i = 0; i < 12; ++i) pool.push_back(tavrilo::test::titled_record("商品" + std::to_string(i)));
  // Real records with long descriptions give lines longer than a read block.
  pool.push_back(tavrilo::test::titled_record(std::string(5000, 'd')));
  pool.push_back(tavrilo::test::titled_record("长" + std::string(9000, 'x')));
  const std::vector<std::string> odd = {"", "\r", "abc", "abc\r", "ab", std::string(12000, 'z')};
  const std::string_view ends[] = {"\r\n", "\n", "\r\r\n"};
  const BackupLineHash shared = [](std::string_view) -> std::uint64_t { return 42; };
  tavrilo::test::TempFolder temp;
  for (int round = 0; round < 60; ++round) {
    std::string old;
    const int old_lines = static_cast<int>(random.between(0, 16));
    for (int i = 0; i < old_lines; ++i) {
      old += random.between(0, 3) == 0 ? odd[static_cast<std::size_t>(random.between(0, 5))]
                                       : line_of(pool[static_cast<std::size_t>(random.between(0, 13))]);
      // The last line sometimes without its end: an append cut short, or an editor's save.
      if (i + 1 < old_lines || random.between(0, 2) != 0) old += ends[random.between(0, 2)];
    }
    ItemStore store;
    for (int i = static_cast<int>(random.between(0, 15)); i > 0; --i) {
      store.append(StoreList::Items, pool[static_cast<std::size_t>(random.between(0, 13))]);
    }
    const fs::path path = temp.path() / ("day-" + std::to_string(round) + ".txt");
    const bool has_old = round % 3 != 0;
    if (has_old) write(path, old);
    const std::size_t part = std::vector<std::size_t>{1, 7, 64, 4096, 1 << 20}[round % 5];
    WholeDayFile day(round % 2 == 0 ? shared : backup_line_hash, part);
    const ItemRows first = rows_of(store);
    ASSERT_TRUE(day.append_new_lines(path, first, backup_part_write)) << "round " << round;
    const std::string after_first = expected_file(has_old ? old : std::string(), first);
    ASSERT_EQ(read(path), after_first) << "round " << round << " part " << part << "\nold: " << readable(old);

    // Some records change; the rest keep theirs.
    for (std::size_t row = 0; row < first.size(); ++row) {
      if (random.between(0, 2) == 0) store.replace(StoreList::Items, row, pool[static_cast<std::size_t>(random.between(0, 13))] + "|改");
    }
    const ItemRows second = rows_of(store);
    const std::string after_second = expected_file(after_first, second);
    const fs::path again = temp.path() / ("again-" + std::to_string(round) + ".txt");
    write(again, after_first);
    ASSERT_TRUE(day.append_new_lines(path, second, backup_part_write));
    EXPECT_EQ(read(path), after_second) << "round " << round << ", table kept";
    WholeDayFile fresh(round % 2 == 0 ? shared : backup_line_hash, part);
    ASSERT_TRUE(fresh.append_new_lines(again, second, backup_part_write));
    EXPECT_EQ(read(again), after_second) << "round " << round << ", table read from the file";
  }
}

// A day's file of many read blocks: earlier versions of every record, then the current
// ones; a tenth of the list changed adds a tenth of its lines.
TEST(WholeDayFile, ADayOfManyBlocksAddsOnlyTheChangedLines) {
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "day.txt";
  ItemStore store;
  std::string old;
  for (int version = 0; version < 3; ++version) {
    for (int i = 0; i < 3000; ++i) old += line_of(tavrilo::test::titled_record("商品" + std::to_string(i) + "v" + std::to_string(version))) + "\r\n";
  }
  for (int i = 0; i < 3000; ++i) {
    // One record with a description longer than a read block.
    const std::string title = "商品" + std::to_string(i) + (i == 1500 ? std::string(300000, 'd') : std::string());
    store.append(StoreList::Items, tavrilo::test::titled_record(title));
    old += line_of(tavrilo::test::titled_record(title)) + "\r\n";
  }
  write(path, old);
  for (std::size_t i = 0; i < 3000; i += 10) store.replace(StoreList::Items, i, tavrilo::test::titled_record("改" + std::to_string(i)));
  WholeDayFile day;
  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(read(path), expected_file(old, store.items()));
}

// A file of one line many times over (pasted, or left by another program) is read as one
// line: equal lines are entered in the table once, so look-ups do not walk runs of them.
TEST(WholeDayFile, ManyEqualLinesAreOneLine) {
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "day.txt";
  std::string old;
  for (int i = 0; i < 20000; ++i) old += line_of(tavrilo::test::titled_record("同一行")) + "\r\n";
  write(path, old);
  ItemStore store;
  store.append(StoreList::Items, tavrilo::test::titled_record("同一行"));
  for (int i = 0; i < 2000; ++i) store.append(StoreList::Items, tavrilo::test::titled_record("商品" + std::to_string(i)));
  WholeDayFile day;
  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(read(path), expected_file(old, store.items()));
}

TEST(WholeDayFile, AnUnchangedListAddsNothingAndAChangedOneOnlyItsNewLines) {
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "day.txt";
  ItemStore store;
  for (int i = 0; i < 300; ++i) store.append(StoreList::Items, tavrilo::test::titled_record("商品" + std::to_string(i)));
  WholeDayFile day;
  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  const std::uint64_t whole = fs::file_size(path);
  EXPECT_EQ(day.appended_bytes(), whole);

  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(day.appended_bytes(), 0u);
  EXPECT_EQ(fs::file_size(path), whole);

  store.replace(StoreList::Items, 7, tavrilo::test::titled_record("改"));
  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(day.appended_bytes(), line_of(tavrilo::test::titled_record("改")).size() + 2);
  // Back to what it was: the day has that version already.
  store.replace(StoreList::Items, 7, tavrilo::test::titled_record("商品7"));
  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(day.appended_bytes(), 0u);
}

// Two copies of the program append to one day's file: each reads what the other appended
// before it appends, so no line is there twice.
TEST(WholeDayFile, LinesAnotherCopyAppendedAreNotAppendedAgain) {
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "day.txt";
  ItemStore mine, theirs;
  mine.append(StoreList::Items, tavrilo::test::titled_record("甲"));
  theirs.append(StoreList::Items, tavrilo::test::titled_record("乙"));
  WholeDayFile my_day, their_day;
  ASSERT_TRUE(my_day.append_new_lines(path, mine.items(), backup_part_write));
  ASSERT_TRUE(their_day.append_new_lines(path, theirs.items(), backup_part_write));
  mine.append(StoreList::Items, tavrilo::test::titled_record("乙"));
  mine.append(StoreList::Items, tavrilo::test::titled_record("丙"));
  ASSERT_TRUE(my_day.append_new_lines(path, mine.items(), backup_part_write));
  EXPECT_EQ(whole_lines(read(path)), (std::vector<std::string>{line_of(tavrilo::test::titled_record("甲")),
                                                               line_of(tavrilo::test::titled_record("乙")),
                                                               line_of(tavrilo::test::titled_record("丙"))}));

  // A file put in its place (another day's copied over it) is read anew.
  write(path, line_of(tavrilo::test::titled_record("丙")) + "\r\n");
  const fs::path replaced = temp.path() / "other.txt";
  write(replaced, line_of(tavrilo::test::titled_record("丁")) + "\r\n");
  fs::rename(replaced, path);
  ASSERT_TRUE(my_day.append_new_lines(path, mine.items(), backup_part_write));
  EXPECT_EQ(whole_lines(read(path)), (std::vector<std::string>{line_of(tavrilo::test::titled_record("丁")),
                                                               line_of(tavrilo::test::titled_record("甲")),
                                                               line_of(tavrilo::test::titled_record("乙")),
                                                               line_of(tavrilo::test::titled_record("丙"))}));
}

// An append that fails part of the way (a full disk) leaves the file as it was; an append
// cut short by a kill leaves half a line, which the next append cuts off. Either way the
// next append gives the whole day.
TEST(WholeDayFile, AnAppendCutShortLeavesNoHalfLineBehind) {
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "day.txt";
  ItemStore store;
  for (int i = 0; i < 50; ++i) store.append(StoreList::Items, tavrilo::test::titled_record("商品" + std::to_string(i)));
  WholeDayFile day(backup_line_hash, 512);
  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  const std::string before = read(path);

  for (int i = 50; i < 100; ++i) store.append(StoreList::Items, tavrilo::test::titled_record("商品" + std::to_string(i)));
  int parts = 0;
  const BackupPartWriter failing = [&parts](int fd, std::string_view part) {
    if (++parts < 3) return backup_part_write(fd, part);
    backup_part_write(fd, part.substr(0, part.size() / 2));
    errno = ENOSPC;
    return false;
  };
  int error = 0;
  EXPECT_FALSE(day.append_new_lines(path, store.items(), failing, &error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(read(path), before);

  // A kill in the middle of a line: the half line stays in the file until the next read.
  const std::string half = line_of(tavrilo::test::titled_record("商品50"));
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << half.substr(0, half.size() / 2);
  }
  WholeDayFile restarted;
  ASSERT_TRUE(restarted.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(read(path), expected_file(before, store.items()));
  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(day.appended_bytes(), 0u);
}

// A last line that is whole but has no line end (an editor that drops the final line
// end saved the file) is a record version like any other: it stays, and the next line
// appended starts a line of its own, whether a new run reads the file or the run that
// wrote it finds it so; a line ending in CR alone gets its LF.
TEST(WholeDayFile, AWholeLastLineWithoutItsEndIsKept) {
  const std::string a = tavrilo::test::titled_record("甲");
  const std::string old_b = tavrilo::test::titled_record("乙");
  const std::string new_b = tavrilo::test::titled_record("乙改");
  struct Case {
    const char* name;
    bool written_by_this_run;
    std::string_view last_end;  // what the editor left after the last line
  };
  const Case cases[] = {
      {"read by a new run", false, ""},
      {"saved by an editor after this run's append", true, ""},
      {"CR alone, read by a new run", false, "\r"},
      {"CR alone, after this run's append", true, "\r"},
  };
  tavrilo::test::TempFolder temp;
  for (const Case& c : cases) {
    const fs::path path = temp.path() / (std::string(c.name) + ".txt");
    ItemStore store;
    store.append(StoreList::Items, a);
    store.append(StoreList::Items, old_b);
    WholeDayFile day;
    if (c.written_by_this_run) {
      ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write)) << c.name;
    }
    write(path, line_of(a) + "\r\n" + line_of(old_b) + std::string(c.last_end));
    store.replace(StoreList::Items, 1, new_b);
    ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write)) << c.name;
    EXPECT_EQ(whole_lines(read(path)), (std::vector<std::string>{line_of(a), line_of(old_b), line_of(new_b)})) << c.name;
    EXPECT_TRUE(read(path).ends_with("\r\n")) << c.name;
    // The line is known as the file's: the list holding that version again adds nothing.
    store.replace(StoreList::Items, 1, old_b);
    ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write)) << c.name;
    EXPECT_EQ(day.appended_bytes(), 0u) << c.name;
  }
}

// The day's file changed otherwise than by an append (an editor saved it, with a line
// changed in place at the same size, perhaps with a line added) is read again: a record
// whose line the edit took away is written again, though the record did not change. A
// file whose time alone changed keeps its table and takes nothing. The edits are dated a
// minute later, as a person's are.
TEST(WholeDayFile, AFileChangedOtherwiseThanByAnAppendIsReadAgain) {
  struct Case {
    const char* name;
    bool replace_line;
    bool add_line;
  };
  const Case cases[] = {
      {"a line changed in place, same size", true, false},
      {"a line changed in place and one added", true, true},
      {"the time alone changed", false, false},
  };
  tavrilo::test::TempFolder temp;
  for (const Case& c : cases) {
    const fs::path path = temp.path() / (std::string(c.name) + ".txt");
    ItemStore store;
    for (int i = 0; i < 10; ++i) store.append(StoreList::Items, tavrilo::test::titled_record("商品" + std::to_string(i)));
    WholeDayFile day;
    ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write)) << c.name;
    std::string edited = read(path);
    const std::string third = line_of(tavrilo::test::titled_record("商品3"));
    const std::string other = line_of(tavrilo::test::titled_record("商品X"));
    ASSERT_EQ(third.size(), other.size());
    if (c.replace_line) edited.replace(edited.find(third), third.size(), other);
    if (c.add_line) edited += line_of(tavrilo::test::titled_record("另一个")) + "\r\n";
    {
      // In place, as an editor that writes over its file does.
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, edited.data(), edited.size()), static_cast<ssize_t>(edited.size()));
      struct stat info {};
      ASSERT_EQ(::fstat(fd, &info), 0);
      const struct timespec later[2] = {{info.st_atim.tv_sec + 60, 0}, {info.st_mtim.tv_sec + 60, 0}};
      ASSERT_EQ(::futimens(fd, later), 0);
      ::close(fd);
    }
    ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write)) << c.name;
    EXPECT_EQ(read(path), expected_file(edited, store.items())) << c.name;
    if (!c.replace_line) {
      EXPECT_EQ(day.appended_bytes(), 0u) << c.name;
    }
  }
}

// Two copies of the program append to one day's file at the same moment, each writing
// its parts in pieces as a slow disk may take them: the lock keeps each append whole, so
// neither reads the other's line half written (and cuts it as an append cut short), and
// the file ends with every line of both, once. A lock belongs to an open file, so two
// objects of one process contend for it as two processes do.
TEST(WholeDayFile, TwoCopiesAppendingAtOnceKeepEachOthersLines) {
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "day.txt";
  const BackupPartWriter in_pieces = [](int fd, std::string_view part) {
    for (std::size_t at = 0; at < part.size(); at += 97) {
      if (!backup_part_write(fd, part.substr(at, 97))) return false;
      std::this_thread::yield();
    }
    return true;
  };
  std::vector<std::string> expected;
  std::mutex expected_mutex;
  const auto copy = [&](const std::string& name) {
    ItemStore store;
    WholeDayFile day(backup_line_hash, 300);
    for (int round = 0; round < 40; ++round) {
      for (int i = 0; i < 3; ++i) {
        const std::string record = tavrilo::test::titled_record(name + std::to_string(round) + "-" + std::to_string(i));
        store.append(StoreList::Items, record);
        std::lock_guard guard(expected_mutex);
        expected.push_back(line_of(record));
      }
      if (!day.append_new_lines(path, store.items(), in_pieces)) ADD_FAILURE() << name << " round " << round;
    }
  };
  std::thread first(copy, "甲");
  std::thread second(copy, "乙");
  first.join();
  second.join();
  const std::string bytes = read(path);
  EXPECT_TRUE(bytes.ends_with("\r\n"));
  std::vector<std::string> lines = whole_lines(bytes);
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// A damaged file with a line far longer than any record (zero bytes without a line end)
// is read without holding the line, and the damage is not carried on.
TEST(WholeDayFile, ALineTooLongForARecordIsPassedOver) {
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "day.txt";
  const std::string kept = line_of(tavrilo::test::titled_record("甲"));
  write(path, kept + "\r\n" + std::string(kMaxRecordLineBytes + 100, '\0') + "\r\n");
  const std::uint64_t size = fs::file_size(path);
  ItemStore store;
  store.append(StoreList::Items, tavrilo::test::titled_record("甲"));
  store.append(StoreList::Items, tavrilo::test::titled_record("乙"));
  WholeDayFile day;
  ASSERT_TRUE(day.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(day.appended_bytes(), line_of(tavrilo::test::titled_record("乙")).size() + 2);
  EXPECT_EQ(fs::file_size(path), size + day.appended_bytes());

  // Nothing but zero bytes: a last line without its end, cut off.
  write(path, std::string(1 << 20, '\0'));
  WholeDayFile again;
  ASSERT_TRUE(again.append_new_lines(path, store.items(), backup_part_write));
  EXPECT_EQ(read(path), kept + "\r\n" + line_of(tavrilo::test::titled_record("乙")) + "\r\n");
}

TEST(WholeDayFile, NoRegularFileWhereTheFileBelongsIsRefused) {
  tavrilo::test::TempFolder temp;
  const fs::path fifo = temp.path() / "day.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ItemStore store;
  store.append(StoreList::Items, tavrilo::test::titled_record("甲"));
  WholeDayFile day;
  int error = 0;
  EXPECT_FALSE(day.append_new_lines(fifo, store.items(), backup_part_write, &error));
  EXPECT_NE(error, 0);
}

// The table keeps a line's place in 40 bits: a file of 1 TiB (sparse here) is refused as
// too big and left as it was, never appended to with places that would not fit.
TEST(WholeDayFile, AFileOfATebibyteIsRefused) {
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "day.txt";
  const std::uint64_t big = std::uint64_t{1} << 40;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, static_cast<off_t>(big - 1)) == 0;
    ::close(fd);
    if (!sized) GTEST_SKIP() << "no sparse file of 1 TiB here";
  }
  ItemStore store;
  store.append(StoreList::Items, tavrilo::test::titled_record("甲"));
  WholeDayFile day;
  int error = 0;
  EXPECT_FALSE(day.append_new_lines(path, store.items(), backup_part_write, &error));
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(fs::file_size(path), big - 1);
}

}  // namespace
}  // namespace tavrilo::items
