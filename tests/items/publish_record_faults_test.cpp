// The publish record under what a seller's machine does to it: a second copy of the program
// sending the same items at the same moment, a lock file taken away while both write, a
// full disk (a writer that fails part of the way), a record file deleted, replaced by an
// older copy or cut short while the program runs, links put where the files belong, and
// damage kept aside as it was found, once.

#include "items/publish_record.h"

#include "items/item_record.h"
#include "items/item_store.h"
#include "items/publish_record_lines.h"
#include "items/whole_day_file.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"
#include "support/full_disk.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/paused_waits.h"
#include "support/stopped_lock_holder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace tavrilo::items::record_faults {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using tavrilo::test::readable;

std::string item_of(const std::string& title, const char* lead = "0|0|") {
  return lead + tavrilo::test::titled_record(title).substr(4);
}

// An item of `title` at `price`: records of one title that are different items.
std::string item_line_of(const std::string& title, const std::string& price) {
  return tavrilo::test::item_line({{2, title}, {6, price}});
}

PublishMemory memory_of(State state, const std::string& id, const std::string& title = "连衣裙") {
  PublishMemory m;
  m.state = state;
  // Moved in, not assigned from the literal: GCC 12 at -O3 takes that assignment for a
  // copy of an impossible length (-Wstringop-overflow).
  m.shop_id = std::string("A");
  m.item_id = id;
  m.title = title;
  return m;
}

std::string file_bytes(const fs::path& path) { return platform::read_file(path).value_or(std::string()); }

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The window's edit of a row holding `row`, which becomes `edited`, told to `record`.
void edit_row(PublishRecord& record, const std::string& row, const std::string& edited) {
  ItemStore store;
  store.set_rewrite_watcher(&record);
  store.append_all(StoreList::Items, {row});
  store.put(StoreList::Items, 0, edited);
  store.set_rewrite_watcher(nullptr);
}

std::vector<fs::path> kept_copies(const fs::path& folder) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("publish_record.kept-")) kept.push_back(entry.path());
  }
  return kept;
}

class PublishRecordFaultTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  fs::path lock_file() const {
    fs::path lock = file();
    lock.replace_extension(".lock");
    return lock;
  }
  // At `copy`'s next write (an append, or the file written anew) the lock file is taken
  // away and `meanwhile` done (another copy acting under the lock file it makes anew)
  // before the write goes on; gives whether that came.
  std::shared_ptr<std::atomic<bool>> taken_away_at_next_write(PublishRecord& copy, std::function<void()> meanwhile) {
    auto came = std::make_shared<std::atomic<bool>>(false);
    copy.set_part_writer([came, lock = lock_file(), meanwhile = std::move(meanwhile)](int fd, std::string_view part) {
      if (!came->exchange(true)) {
        fs::remove(lock);
        meanwhile();
      }
      return backup_part_write(fd, part);
    });
    return came;
  }
  tavrilo::test::TempFolder folder;
};

// ---- two copies ----------------------------------------------------------------------------------

// Two copies (two records on one file, as two processes have) look for the same items and
// then claim them: the one that claims second learns that the other's save is on its way,
// named by its time, and writes nothing. Another copy's edit of the item is no claim; a
// look that comes after the other's claim sees its entry (the publishing loop holds the row
// on it).
TEST_F(PublishRecordFaultTest, OfTwoCopiesClaimingAnItemOnlyTheFirstSendsIt) {
  PublishRecord first(file());
  PublishRecord second(file());
  const std::string item = item_of("连衣裙");
  first.look_begins(item);
  second.look_begins(item);
  PublishMemory claim = memory_of(State::unsettled, "");
  claim.sent_at = 1'700'000'000'123;
  EXPECT_EQ(first.claim(item, claim).outcome, PublishRecord::Claim::Outcome::claimed);
  const PublishRecord::Claim lost = second.claim(item, memory_of(State::unsettled, ""));
  ASSERT_EQ(lost.outcome, PublishRecord::Claim::Outcome::other_copy);
  ASSERT_TRUE(lost.other.has_value());
  EXPECT_EQ(lost.other->sent_at, 1'700'000'000'123);
  EXPECT_EQ(second.find(item, "A")->sent_at, 1'700'000'000'123) << "the other's entry, not a claim of its own";

  // The first's outcome after the look of the second is a line of the item as well.
  const std::string other = item_of("衬衫");
  ASSERT_TRUE(first.remember(other, memory_of(State::published, "990001")));
  second.look_begins(other);
  ASSERT_TRUE(second.find(other, "A").has_value());
  ASSERT_TRUE(first.remember(other, memory_of(State::published, "990002")));
  EXPECT_EQ(second.claim(other, memory_of(State::unsettled, "")).outcome, PublishRecord::Claim::Outcome::other_copy);
  // Nothing came since this look: the claim is the second's.
  second.look_begins(other);
  EXPECT_EQ(second.claim(other, memory_of(State::unsettled, "")).outcome, PublishRecord::Claim::Outcome::claimed);
  EXPECT_EQ(PublishRecord(file()).find(other, "A")->state, State::unsettled);
}

// Two copies pressing the start button on the same rows at the same moment, round after
// round: every item is claimed by exactly one of them, whatever the order their threads
// take.
TEST_F(PublishRecordFaultTest, TwoCopiesSendingTheSameRowsAtOnceClaimEachItemOnce) {
  PublishRecord copies[2] = {PublishRecord(file()), PublishRecord(file())};
  constexpr int kRounds = 20;
  constexpr int kRows = 5;
  std::vector<std::atomic<int>> claims(kRounds * kRows);
  for (int round = 0; round < kRounds; ++round) {
    std::latch looked(2);
    const auto publish = [&](PublishRecord& copy) {
      for (int row = 0; row < kRows; ++row) copy.look_begins(item_of("商品" + std::to_string(round * kRows + row)));
      looked.arrive_and_wait();
      for (int row = 0; row < kRows; ++row) {
        const int n = round * kRows + row;
        if (copy.claim(item_of("商品" + std::to_string(n)), memory_of(State::unsettled, "")).outcome ==
            PublishRecord::Claim::Outcome::claimed) {
          ++claims[static_cast<std::size_t>(n)];
        }
      }
    };
    std::thread other([&] { publish(copies[1]); });
    publish(copies[0]);
    other.join();
  }
  for (std::size_t n = 0; n < claims.size(); ++n) EXPECT_EQ(claims[n].load(), 1) << "item " << n;
  EXPECT_EQ(PublishRecord(file()).size(), claims.size());
}

// The lock file taken away again and again while two copies write, one of them writing the
// file anew often: every entry ends at the state its copy last gave it, and none appears
// that nobody wrote.
TEST_F(PublishRecordFaultTest, ALockFileTakenAwayWhileTwoCopiesWriteLosesNothing) {
  constexpr int kItems = 40;
  constexpr int kRounds = 6;
  {
    PublishRecord copies[2] = {PublishRecord(file()), PublishRecord(file())};
    copies[1].set_compaction_floor(16);
    std::atomic<bool> writing{true};
    // The file as a write leaves it: written anew (another inode) or appended to.
    const auto written = [&] {
      struct stat info {};
      if (::stat(file().c_str(), &info) != 0) return std::tuple<ino_t, off_t, long>{};
      return std::tuple<ino_t, off_t, long>{info.st_ino, info.st_size, info.st_mtim.tv_nsec};
    };
    // Every millisecond, at whatever step the copies' attempts are, once a write went through
    // since the last time: an attempt gives up after a thousand rounds that each lost the lock
    // file, and a machine slow enough (the thread sanitizer's build on two busy cores) would
    // otherwise have every round of one lose it. So no attempt loses more rounds than the
    // copies make writes, fewer than a thousand.
    int removed = 0;
    std::thread remover([&] {
      for (auto last = written(); writing;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (const auto now = written(); now != last) {
          last = now;
          std::error_code ignored;
          removed += fs::remove(lock_file(), ignored) ? 1 : 0;
        }
      }
    });
    const auto write = [&](int copy) {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kItems; ++i) {
          const std::string id = std::to_string(copy) + "-" + std::to_string(round);
          ASSERT_TRUE(copies[copy].remember(item_of(std::to_string(copy) + "号" + std::to_string(i)),
                                            memory_of(State::published, id)));
        }
      }
    };
    std::thread second([&] { write(1); });
    write(0);
    second.join();
    writing = false;
    remover.join();
    EXPECT_GE(removed, kRounds) << "the lock file was hardly taken away";
  }
  const PublishRecord after(file());
  EXPECT_EQ(after.size(), 2u * kItems);
  EXPECT_EQ(after.read_problem(), "");
  for (int copy = 0; copy < 2; ++copy) {
    for (int i = 0; i < kItems; ++i) {
      const auto found = after.find(item_of(std::to_string(copy) + "号" + std::to_string(i)), "A");
      ASSERT_TRUE(found.has_value()) << copy << " " << i;
      EXPECT_EQ(found->item_id, std::to_string(copy) + "-" + std::to_string(kRounds - 1)) << copy << " " << i;
    }
  }
}

// An entry one copy forgot (its save failed for a reason the back-end gave) stays forgotten
// when that copy writes the file anew and the other, which still knew it, reads it whole
// and writes it anew in turn.
TEST_F(PublishRecordFaultTest, AnEntryOneCopyForgotStaysForgottenThroughBothCopiesRewrites) {
  PublishRecord first(file());
  PublishRecord second(file());
  const std::string failed = item_of("失败的商品");
  ASSERT_TRUE(first.remember(failed, memory_of(State::unsettled, "")));
  second.look_begins(failed);
  ASSERT_TRUE(second.find(failed, "A").has_value());
  ASSERT_TRUE(first.forget(failed, "A"));
  // The first writes the file anew (most of its lines superseded), then the second.
  first.set_compaction_floor(4);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(first.remember(item_of("一"), memory_of(State::published, std::to_string(i))));
  second.set_compaction_floor(4);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(second.remember(item_of("二"), memory_of(State::published, std::to_string(i))));
  EXPECT_FALSE(second.find(failed, "A").has_value());
  const PublishRecord after(file());
  EXPECT_FALSE(after.find(failed, "A").has_value());
  EXPECT_EQ(after.size(), 2u);
}

// The forgettings a file written anew keeps do not count as superseded lines: a record of
// many failed saves is not written anew at every change.
TEST_F(PublishRecordFaultTest, KeptForgettingsDoNotMakeEveryChangeARewrite) {
  PublishRecord record(file());
  record.set_compaction_floor(16);
  for (int i = 0; i < 40; ++i) {
    const std::string failed = item_of("失败" + std::to_string(i));
    ASSERT_TRUE(record.remember(failed, memory_of(State::unsettled, "")));
    ASSERT_TRUE(record.forget(failed, "A"));
  }
  ASSERT_TRUE(record.remember(item_of("一"), memory_of(State::published, "0")));
  std::set<ino_t> files;
  for (int i = 1; i <= 30; ++i) {
    ASSERT_TRUE(record.remember(item_of("一"), memory_of(State::published, std::to_string(i))));
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    files.insert(info.st_ino);
  }
  EXPECT_LE(files.size(), 2u) << "written anew at almost every change";
  EXPECT_EQ(PublishRecord(file()).find(item_of("一"), "A")->item_id, "30");
}

// ---- a full disk ---------------------------------------------------------------------------------

using test::FullDisk;

// A write that fails half-way through a change's lines leaves the file as it was (nothing
// half-written that the next start would read), the save it was to protect is told, and
// the seller sees the record is behind; the box says what the record does about it: it
// keeps the lines and writes them itself once it can (not that later changes are lost).
TEST_F(PublishRecordFaultTest, AWriterThatFailsHalfWayLeavesTheFileAsItWas) {
  struct Told {
    ~Told() { platform::write_failure_report().reset(); }
    std::vector<std::string> texts;
  } told;
  platform::write_failure_report().reset();
  platform::write_failure_report().set_teller([&told](const std::string& text) { told.texts.push_back(text); });
  FullDisk disk;  // outlives the record, whose end writes through it
  PublishRecord record(file());
  record.set_part_writer(disk.writer());
  ASSERT_TRUE(record.remember(item_of("一"), memory_of(State::published, "1")));
  const std::string before = file_bytes(file());
  disk.full = true;
  EXPECT_FALSE(record.remember(item_of("二"), memory_of(State::unsettled, "")));
  EXPECT_EQ(file_bytes(file()), before);
  EXPECT_EQ(readable(record.write_problem()), readable(platform::write_failure_reason(ENOSPC)));
  EXPECT_EQ(record.behind(), 1u);
  const PublishRecord meanwhile(file());
  EXPECT_EQ(meanwhile.size(), 1u);
  EXPECT_EQ(meanwhile.read_problem(), "") << "no part line";
  EXPECT_TRUE(record.find(item_of("二"), "A").has_value()) << "the run still knows it";
  ASSERT_EQ(told.texts.size(), 1u);
  EXPECT_NE(told.texts[0].find("程序会自动重试"), std::string::npos) << readable(told.texts[0]);
  EXPECT_EQ(told.texts[0].find("此后的修改不会保存到该文件"), std::string::npos) << readable(told.texts[0]);
}

// Lines that could not be written wait, one for each entry in its newest state however
// often it changed meanwhile, and are written by the timer once the disk has room, without
// any further change; a flush and the program's end write them too.
TEST_F(PublishRecordFaultTest, LinesThatCouldNotBeWrittenWaitOneAnEntryAndAreWrittenLater) {
  constexpr int kPublished = 50;
  constexpr int kEdits = 20;
  std::vector<std::string> rows;
  FullDisk disk;  // outlives the record, whose end writes through it
  {
    PublishRecord record(file());
    record.set_part_writer(disk.writer());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    for (int i = 0; i < kPublished; ++i) {
      rows.push_back(item_of("商品" + std::to_string(i), "1|0|"));
      ASSERT_TRUE(record.remember(rows.back(), memory_of(State::published, std::to_string(880000 + i))));
    }
    store.append_all(StoreList::Items, rows);
    const std::size_t lines_before = line_count(file_bytes(file()));
    std::vector<std::size_t> all(kPublished);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

    // Twenty batch edits of every published row while the disk is full.
    disk.full = true;
    for (int edit = 0; edit < kEdits; ++edit) {
      store.update_rows(StoreList::Items, all, [&](std::size_t position, const std::string&) {
        return "0|1|" + item_of("商品" + std::to_string(position - 1) + "改" + std::to_string(edit)).substr(4);
      });
      EXPECT_FALSE(record.flush());
    }
    EXPECT_EQ(record.behind(), static_cast<std::size_t>(kPublished));
    EXPECT_EQ(line_count(file_bytes(file())), lines_before);

    // Room again: the timer writes them, one line an entry.
    record.set_retry_interval(std::chrono::milliseconds(20));
    disk.full = false;
    for (int i = 0; i < 3000 && record.behind() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(record.behind(), 0u);
    EXPECT_EQ(record.write_problem(), "");
    EXPECT_EQ(line_count(file_bytes(file())), lines_before + kPublished);

    // A change the end of the program finds waiting is written by it.
    disk.full = true;
    store.put(StoreList::Items, 0, "0|1|" + item_of("最后一改").substr(4));
    EXPECT_FALSE(record.flush());
    disk.full = false;
    store.set_rewrite_watcher(nullptr);
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), static_cast<std::size_t>(kPublished));
  EXPECT_EQ(restarted.find("0|1|" + item_of("最后一改").substr(4), "A")->item_id, "880000");
  for (int i = 1; i < kPublished; ++i) {
    const auto found =
        restarted.find("0|1|" + item_of("商品" + std::to_string(i) + "改" + std::to_string(kEdits - 1)).substr(4), "A");
    ASSERT_TRUE(found.has_value()) << i;
    EXPECT_EQ(found->item_id, std::to_string(880000 + i));
  }
}

// ---- the file changed under the program ------------------------------------------------------------

// A record file deleted, replaced by an older copy or cut short while the program runs:
// the next change finds it is not the file the run wrote, and writes every entry the run
// knows anew, whole.
TEST_F(PublishRecordFaultTest, AFileDeletedReplacedOrCutShortIsWrittenAnewWhole) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& file, const std::string& older)> damage;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& file, const std::string&) { fs::remove(file); }},
      {"replaced by an older copy",
       [](const fs::path& file, const std::string& older) { ASSERT_TRUE(platform::write_file_atomically(file, older)); }},
      {"cut short at a line", [](const fs::path& file, const std::string& older) { fs::resize_file(file, older.size()); }},
      {"cut short inside a line",
       [](const fs::path& file, const std::string& older) { fs::resize_file(file, older.size() + 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    {
      PublishRecord record(path);
      std::string older;
      for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(record.remember(item_of("商品" + std::to_string(i)), memory_of(State::published, std::to_string(i))));
        if (i == 3) older = file_bytes(path);
      }
      c.damage(path, older);
      ASSERT_TRUE(record.remember(item_of("新商品"), memory_of(State::unsettled, "")));
    }
    const PublishRecord restarted(path);
    EXPECT_EQ(restarted.size(), 8u);
    EXPECT_EQ(restarted.read_problem(), "");
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(restarted.find(item_of("商品" + std::to_string(i)), "A").has_value()) << i;
  }
}

// A link where the record file belongs is never written through: the file it leads to
// stays as it was (a dangling link makes nothing outside the folder), what it held is
// read, and a file of the program's own takes the link's place. The day file refuses one.
TEST_F(PublishRecordFaultTest, ALinkWhereTheFileBelongsIsNeverWrittenThrough) {
  const tavrilo::test::TempFolder outside;
  const fs::path target = outside.path() / "elsewhere.txt";
  PublishMemory held = memory_of(State::published, "770001");
  held.sent_key = publish_item_key(item_of("链接里的商品"));
  held.keys = {held.sent_key};
  const std::string outside_text = PublishRecord::file_text({held});
  struct Case {
    const char* what;
    bool target_exists;
  };
  for (const Case& c : {Case{"a link to a file outside", true}, Case{"a dangling link", false}}) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    fs::remove(target);
    if (c.target_exists) {
      ASSERT_TRUE(platform::write_file_atomically(target, outside_text));
    }
    fs::create_symlink(target, path);
    {
      PublishRecord record(path);
      EXPECT_EQ(record.size(), c.target_exists ? 1u : 0u);
      ASSERT_TRUE(record.remember(item_of("新商品"), memory_of(State::unsettled, "")));
    }
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(fs::exists(target), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(file_bytes(target), outside_text);
    }
    const PublishRecord restarted(path);
    EXPECT_EQ(restarted.size(), c.target_exists ? 2u : 1u);

    // A link put there while the program runs: replaced as well, nothing written through it.
    {
      PublishRecord record(path);
      fs::remove(path);
      fs::create_symlink(target, path);
      ASSERT_TRUE(record.remember(item_of("又一个"), memory_of(State::unsettled, "")));
    }
    EXPECT_FALSE(fs::is_symlink(path));
    if (c.target_exists) {
      EXPECT_EQ(file_bytes(target), outside_text);
    }
    EXPECT_EQ(PublishRecord(path).size(), c.target_exists ? 3u : 2u);
  }

  // The day file's append refuses a link, and says why.
  const fs::path day = folder.path() / "day.txt";
  fs::create_symlink(target, day);
  ItemStore store;
  store.append(StoreList::Items, item_of("一"));
  WholeDayFile table;
  int error = 0;
  EXPECT_FALSE(table.append_new_lines(day, store.items(), {}, &error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_TRUE(fs::is_symlink(day));
}

// ---- the lock ------------------------------------------------------------------------------------

// A lock file that cannot be taken says which file it is and why, and the record's own
// file that may not be written in a folder that may is told as such.
TEST_F(PublishRecordFaultTest, ALockFileThatCannotBeTakenIsNamedWithItsReason) {
  struct Case {
    const char* what;
    std::function<void()> make;
    int reason;
    bool names_lock;
  };
  const Case cases[] = {
      {"a folder", [&] { fs::create_directories(lock_file() / "inside"); }, EISDIR, true},
      {"a link", [&] { fs::create_symlink(folder.path() / "elsewhere", lock_file()); }, ELOOP, true},
      {"a lock file without rights",
       [&] {
         std::ofstream(lock_file()).put('x');
         fs::permissions(lock_file(), fs::perms::none);
       },
       platform::kFileNotWritable, true},
      {"a read-only record file",
       [&] {
         std::ofstream(file()) << kPublishRecordHeader << "\n";
         fs::permissions(file(), fs::perms::owner_read);
       },
       platform::kFileNotWritable, false},
  };
  // Found at the start, or made after a copy wrote a line and kept its lock file open (the
  // files it had taken away first).
  for (const bool after_a_line : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (after_a_line ? ", after a line" : ", at the start"));
      if (c.reason == platform::kFileNotWritable && ::geteuid() == 0) continue;  // rights do not bind root
      fs::remove_all(lock_file());
      fs::remove(file());
      std::optional<PublishRecord> record;
      if (after_a_line) {
        record.emplace(file());
        ASSERT_TRUE(record->remember(item_of("零"), memory_of(State::published, "880000")));
        fs::remove_all(lock_file());
        fs::remove(file());
      }
      c.make();
      if (!record) record.emplace(file());
      EXPECT_FALSE(record->remember(item_of("一"), memory_of(State::unsettled, "")));
      const std::string problem = record->write_problem();
      EXPECT_NE(problem.find(platform::write_failure_reason(c.reason)), std::string::npos) << readable(problem);
      EXPECT_EQ(problem.find("publish_record.lock") != std::string::npos, c.names_lock) << readable(problem);
      std::error_code ignored;
      fs::permissions(file(), fs::perms::owner_all, fs::perm_options::replace, ignored);
    }
  }
}

// The lock file stays open for the copy's life and is locked only while an attempt holds
// it: another copy meets no lock between two lines. Another copy stopped while it holds the
// file this copy keeps open, which another hand then takes away, holds a file no copy locks
// any more: the next line goes at once, under the path's new file.
TEST_F(PublishRecordFaultTest, ALockFileKeptOpenStandsInNoOnesWayAndIsAlwaysThePathsFile) {
  platform::ManualClock clock;
  PublishRecord record(file());
  record.set_lock_waits(tavrilo::test::paused_waits(clock));
  ASSERT_TRUE(record.remember(item_of("一"), memory_of(State::published, "880001")));
  EXPECT_TRUE(platform::FileLock::try_take(lock_file(), platform::FileLock::Mode::exclusive).has_value())
      << "no lock held between lines";

  tavrilo::test::StoppedLockHolder holder(lock_file());
  ASSERT_TRUE(holder.holding());
  ASSERT_TRUE(fs::remove(lock_file()));
  // Told whom it waits for, the line's wait stops.
  std::vector<std::string> told;
  std::stop_source stop;
  const RecordWait wait{stop.get_token(), [&](const std::string& status) {
                          told.push_back(status);
                          stop.request_stop();
                        }};
  EXPECT_TRUE(record.remember(item_of("二"), memory_of(State::published, "880002"), wait));
  EXPECT_TRUE(told.empty()) << readable(told.front());
  EXPECT_TRUE(fs::exists(lock_file()));
  EXPECT_EQ(PublishRecord(file()).size(), 2u);
}

// ---- damage kept aside ---------------------------------------------------------------------------

// The copy kept aside is the file as it was found, byte for byte, and a file of its own that
// nothing done to the record afterwards changes; the same damage found again at the next
// start is not kept again; the program's own line of any length is no damage.
TEST_F(PublishRecordFaultTest, DamageIsKeptAsideAsFoundOnceAndTheProgramsOwnLinesAreNone) {
  PublishMemory entry = memory_of(State::published, "880001");
  entry.sent_key = publish_item_key(item_of("商品"));
  entry.keys = {entry.sent_key};
  const std::string healthy = PublishRecord::file_text({entry});
  // A line no program wrote, then a hand-typed last line without its end.
  const std::string found = healthy + "published\tzz\n" + "手工输入的一行";
  ASSERT_TRUE(platform::write_file_atomically(file(), found));
  {
    PublishRecord record(file());
    EXPECT_NE(record.read_problem(), "");
    // The change reads the file under the lock, taking off the part line, and writes it.
    ASSERT_TRUE(record.remember(item_of("新商品"), memory_of(State::unsettled, "")));
  }
  std::vector<fs::path> kept = kept_copies(folder.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(file_bytes(kept[0]), found);
  struct stat info {};
  ASSERT_EQ(::stat(kept[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u) << "a copy, not a second name of the record";

  // The same damage again (an old tool writes the file back): not kept a second time.
  ASSERT_TRUE(platform::write_file_atomically(file(), found));
  {
    const PublishRecord again(file());
    EXPECT_NE(readable(again.read_problem()).find(readable(platform::gbk_name(kept[0]))), std::string::npos);
  }
  EXPECT_EQ(kept_copies(folder.path()).size(), 1u);

  // An entry with a title of 600,000 bytes: a line over 1 MB, and the program's own. (The
  // start without the record reads back the copy kept above, whose entry went with the
  // file, and takes it in.)
  fs::remove(file());
  {
    PublishRecord record(file());
    EXPECT_TRUE(record.find(item_of("商品"), "A").has_value());
    PublishMemory huge = memory_of(State::published, "880002", std::string(600'000, 'x'));
    ASSERT_TRUE(record.remember(item_of("长标题"), huge));
  }
  for (int start = 0; start < 2; ++start) {
    const PublishRecord record(file());
    EXPECT_EQ(record.read_problem(), "");
    EXPECT_EQ(record.find(item_of("长标题"), "A")->title.size(), 600'000u);
  }
  EXPECT_TRUE(kept_copies(folder.path()).empty()) << "nothing more kept aside";
}

// ---- another copy's line is news ------------------------------------------------------------------

using Outcome = PublishRecord::Claim::Outcome;

// A copy whose edit of the item's row waits for the disk reads the other copy's outcome of
// the item before its own line goes: the outcome and id are taken in, and its line adds
// only the version its edit gave the item. The item stays published with its id in both
// copies and after a restart, and is known by the edited row.
TEST_F(PublishRecordFaultTest, AnEditLineThatWaitedNeverUndoesAnotherCopysOutcome) {
  FullDisk disk;  // outlives the records, whose end writes through it
  const std::string sent = item_of("连衣裙");
  const std::string edited = item_of("夏季连衣裙");
  {
    PublishRecord a(file());
    PublishRecord b(file());
    b.set_part_writer(disk.writer());
    a.look_begins(sent);
    ASSERT_EQ(a.claim(sent, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
    b.look_begins(sent);
    ASSERT_EQ(b.find(sent, "A")->state, State::unsettled);
    ItemStore store;
    store.set_rewrite_watcher(&b);
    store.append_all(StoreList::Items, {sent});
    disk.full = true;
    store.put(StoreList::Items, 0, edited);  // the row of an unsettled save: the item's
    store.set_rewrite_watcher(nullptr);
    EXPECT_FALSE(b.flush());
    ASSERT_TRUE(a.remember(sent, memory_of(State::published, "880001")));
    disk.full = false;
    ASSERT_TRUE(b.flush());
    a.look_begins(edited);
    for (const PublishRecord* copy : {&a, &b}) {
      SCOPED_TRACE(copy == &a ? "the copy that published" : "the copy that edited");
      for (const std::string& row : {sent, edited}) {
        const auto found = copy->find(row, "A");
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->state, State::published);
        EXPECT_EQ(found->item_id, "880001");
      }
    }
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), 1u);
  for (const std::string& row : {sent, edited}) {
    const auto found = restarted.find(row, "A");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->state, State::published);
    EXPECT_EQ(found->item_id, "880001");
  }
}

// Both copies know an old save that got no answer; one of them edits the row and its line
// waits. The other claims the item: a claim of the first after its look is refused as the
// other copy's, and a look after the other's claim learns the claim's time (the publishing
// loop holds the row on it), whichever comes first.
TEST_F(PublishRecordFaultTest, AClaimOfAnotherCopyIsSeenByACopyWhoseEditLineWaits) {
  constexpr std::int64_t kOldSave = 1'600'000'000'000;
  constexpr std::int64_t kClaim = 1'700'000'000'123;
  for (const bool look_first : {true, false}) {
    SCOPED_TRACE(look_first ? "looked before the other's claim" : "looked after the other's claim");
    fs::remove(file());
    FullDisk disk;
    const std::string old = item_of("衬衫");
    const std::string edited = item_of("长袖衬衫");
    {
      PublishMemory unanswered = memory_of(State::unsettled, "");
      unanswered.sent_at = kOldSave;
      ASSERT_TRUE(PublishRecord(file()).remember(old, unanswered));
    }
    PublishRecord a(file());
    PublishRecord b(file());
    a.set_part_writer(disk.writer());
    ItemStore store;
    store.set_rewrite_watcher(&a);
    store.append_all(StoreList::Items, {old});
    disk.full = true;
    store.put(StoreList::Items, 0, edited);
    store.set_rewrite_watcher(nullptr);
    EXPECT_FALSE(a.flush());

    if (look_first) a.look_begins(edited);
    b.look_begins(old);
    PublishMemory claim = memory_of(State::unsettled, "");
    claim.sent_at = kClaim;
    ASSERT_EQ(b.claim(old, claim).outcome, Outcome::claimed);
    if (look_first) {
      const PublishRecord::Claim second = a.claim(edited, memory_of(State::unsettled, ""));
      ASSERT_EQ(second.outcome, Outcome::other_copy);
      EXPECT_EQ(second.other->sent_at, kClaim);
    } else {
      a.look_begins(edited);
    }
    EXPECT_EQ(a.find(edited, "A")->sent_at, kClaim);
    disk.full = false;
    ASSERT_TRUE(a.flush());
    const PublishRecord restarted(file());
    EXPECT_EQ(restarted.find(edited, "A")->sent_at, kClaim) << "the claim, not the old save";
    EXPECT_EQ(restarted.find(old, "A")->sent_at, kClaim);
  }
}

// Another copy's claim read once (at a look at another item) stays news when the file is
// read again whole (another copy wrote it anew with the same lines): the claim of the item
// since its look is refused, not made as if nothing had come.
TEST_F(PublishRecordFaultTest, AnotherCopysClaimReadOnceStaysNewsWhenTheFileIsReadAgainWhole) {
  PublishRecord a(file());
  PublishRecord b(file());
  const std::string item = item_of("连衣裙");
  a.look_begins(item);
  b.look_begins(item);
  ASSERT_EQ(b.claim(item, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
  a.look_begins(item_of("衬衫"));
  ASSERT_TRUE(platform::write_file_atomically(file(), file_bytes(file())));
  EXPECT_EQ(a.claim(item, memory_of(State::unsettled, "")).outcome, Outcome::other_copy);
}

// Two copies that collected the same item (two records of one title) press the start
// button together: once both have looked, the claim of the second is refused on the first's
// save of the title into the shop, named by it, and writes nothing. A save of the title
// into another shop, or one the look came after (the look in the shop finds it), is no
// claim of this item's.
TEST_F(PublishRecordFaultTest, TwoCopiesThatCollectedTheSameItemDoNotBothSendIt) {
  PublishRecord a(file());
  PublishRecord b(file());
  const std::string ours = item_line_of("连衣裙", "99");
  const std::string theirs = item_line_of("连衣裙", "98");
  a.look_begins(ours);
  b.look_begins(theirs);
  PublishMemory claim = memory_of(State::unsettled, "");
  claim.sent_at = 1'700'000'000'123;
  ASSERT_EQ(a.claim(ours, claim).outcome, Outcome::claimed);
  const PublishRecord::Claim second = b.claim(theirs, memory_of(State::unsettled, ""));
  ASSERT_EQ(second.outcome, Outcome::other_copy);
  EXPECT_EQ(second.other->sent_at, 1'700'000'000'123);
  EXPECT_EQ(readable(second.other->title), readable("连衣裙"));
  EXPECT_FALSE(PublishRecord(file()).find(theirs, "A").has_value()) << "no claim of the second written";

  // The first's outcome in shop A since the second's look: a claim into shop B is the
  // second's own.
  b.look_begins(theirs);
  ASSERT_TRUE(a.remember(ours, memory_of(State::published, "880001")));
  PublishMemory elsewhere = memory_of(State::unsettled, "");
  elsewhere.shop_id = "B";
  EXPECT_EQ(b.claim(theirs, elsewhere).outcome, Outcome::claimed);
  // A save of the title read before the look is the look's to find in the shop.
  const std::string third = item_line_of("连衣裙", "97");
  b.look_begins(third);
  EXPECT_EQ(b.claim(third, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
}

// Another copy's claim, read before this copy's own claim of the item, stays news since
// this copy's look through whatever the other copy's later lines of the entry only mark or
// edit (the listing seen, a hold's first look and lag, an edit of its row): the claim is
// refused.
TEST_F(PublishRecordFaultTest, AnotherCopysClaimStaysNewsThroughItsLaterMarksAndEdits) {
  const std::string item = item_of("连衣裙");
  struct Case {
    const char* what;
    std::function<void(PublishRecord& a, std::uint64_t number)> later;
  };
  const Case cases[] = {
      {"a hold's lag", [](PublishRecord& a, std::uint64_t n) { a.hold_lag(n, std::chrono::minutes(30)); }},
      {"an edit of its row",
       [&](PublishRecord& a, std::uint64_t) {
         edit_row(a, "1|0|" + item.substr(4), "1|0|" + item_of("夏季连衣裙").substr(4));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file());
    PublishRecord a(file());
    PublishRecord b(file());
    a.look_begins(item);
    b.look_begins(item);
    ASSERT_EQ(a.claim(item, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
    b.look_begins(item_of("别的"));  // reads the claim
    c.later(a, a.find(item, "A")->number);
    ASSERT_TRUE(a.flush());
    const PublishRecord::Claim second = b.claim(item, memory_of(State::unsettled, ""));
    EXPECT_EQ(second.outcome, Outcome::other_copy) << "both copies would send the item";
  }
}

// A claim whose entry another copy let go while the lock file was taken away, the
// forgetting written before the claim's line: every reader takes a line after the
// forgetting of its number for dead, so the claim, decided again, is written anew under a
// number of its own, for the other copy and the next start to see.
TEST_F(PublishRecordFaultTest, AClaimWhoseEntryWasLetGoBeforeItsLineIsWrittenAnew) {
  const std::string item = item_of("连衣裙");
  PublishRecord a(file());
  PublishRecord b(file());
  ASSERT_TRUE(a.remember(item, memory_of(State::published, "880001")));
  a.look_begins(item);
  b.look_begins(item);
  const auto armed = taken_away_at_next_write(a, [&] { EXPECT_TRUE(b.forget(item, "A")); });
  PublishMemory claim = memory_of(State::unsettled, "");
  claim.sent_at = 1'700'000'000'123;
  ASSERT_EQ(a.claim(item, claim).outcome, Outcome::claimed);
  EXPECT_TRUE(armed->load());
  b.look_begins(item);
  for (const PublishRecord* copy : {&a, &b}) {
    EXPECT_EQ(copy->find(item, "A").value_or(PublishMemory{}).sent_at, 1'700'000'000'123);
  }
  EXPECT_EQ(PublishRecord(file()).find(item, "A").value_or(PublishMemory{}).sent_at, 1'700'000'000'123);
}

// The claimed save's moment, written as its request leaves (the pictures took longer than
// another copy's wait for the claim), is a claim again, since this copy's own claim: another
// copy's line of the item since then, or its save of the title, keeps the save from going,
// whether this copy read it before (a look at another item) or reads it under the lock. The
// other's line of the item stays as it is; this copy's claim, where the entry is still its
// own, is withdrawn, here and for the next start. A save of the title read before the claim
// is not news; with nothing since, the moment is written.
TEST_F(PublishRecordFaultTest, ASaveLeavesOnlyWhenNoOtherCopyWroteItsItemOrTitleSinceItsClaim) {
  constexpr std::int64_t kClaim = 1'700'000'000'123;
  constexpr std::int64_t kTheirs = 1'700'000'091'000;
  constexpr std::int64_t kLeft = 1'700'000'095'456;
  enum class Other { none, same_item, same_title };
  const auto sent_at = [](std::int64_t at) {
    PublishMemory m;
    m.shop_id = "A";
    m.title = "连衣裙";
    m.sent_at = at;
    return m;
  };
  for (const Other other : {Other::none, Other::same_item, Other::same_title}) {
    for (const bool read_before : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(other)) + (read_before ? ", read before" : ", read under the lock"));
      fs::remove(file());
      PublishRecord a(file());
      PublishRecord b(file());
      const std::string ours = item_line_of("连衣裙", "99");
      const std::string theirs = other == Other::same_title ? item_line_of("连衣裙", "98") : ours;
      ASSERT_TRUE(b.remember(item_line_of("连衣裙", "97"), memory_of(State::published, "880001")));
      a.look_begins(ours);
      const std::size_t before_claim = file_bytes(file()).size();
      ASSERT_EQ(a.claim(ours, sent_at(kClaim)).outcome, Outcome::claimed);
      const std::string claim_line = file_bytes(file()).substr(before_claim);
      if (other != Other::none) {
        b.look_begins(theirs);
        ASSERT_EQ(b.claim(theirs, sent_at(kTheirs)).outcome, Outcome::claimed);
      }
      if (read_before) a.look_begins(item_of("衬衫"));
      const PublishRecord::Claim leaving = a.claim(ours, sent_at(kLeft), {}, PublishRecord::Since::claim);
      const PublishRecord restarted(file());
      if (other == Other::none) {
        EXPECT_EQ(leaving.outcome, Outcome::claimed);
        EXPECT_EQ(restarted.find(ours, "A").value_or(PublishMemory{}).sent_at, kLeft);
        continue;
      }
      ASSERT_EQ(leaving.outcome, Outcome::other_copy);
      EXPECT_EQ(leaving.other->sent_at, kTheirs);
      if (other == Other::same_item) {
        EXPECT_EQ(a.find(ours, "A").value_or(PublishMemory{}).sent_at, kTheirs) << "the other's line, not withdrawn";
        EXPECT_EQ(restarted.find(ours, "A").value_or(PublishMemory{}).sent_at, kTheirs);
      } else {
        EXPECT_FALSE(a.find(ours, "A").has_value()) << "the claim withdrawn";
        EXPECT_FALSE(restarted.find(ours, "A").has_value());
        EXPECT_EQ(restarted.find(theirs, "A").value_or(PublishMemory{}).sent_at, kTheirs);
        // The claim's line again, as a copy that had not read the withdrawal writes it: the
        // withdrawn claim stays gone.
        std::ofstream(file(), std::ios::app) << claim_line;
        a.look_begins(ours);
        EXPECT_FALSE(a.find(ours, "A").has_value()) << "the withdrawn claim brought back";
      }
    }
  }
}

// An entry forgotten here (its save failed for a reason the back-end gave) stays forgotten:
// another copy whose edit line of it waited lets it go and writes the forgetting, and a
// line of it written by a copy that had not read the forgetting brings it back neither
// here nor at the next start.
TEST_F(PublishRecordFaultTest, AnEntryForgottenHereIsNotBroughtBackByAnotherCopysLine) {
  FullDisk disk;  // outlives the records, whose end writes through it
  const std::string failed = item_of("失败的商品");
  const std::string edited = item_of("改过的失败商品");
  {
    PublishRecord a(file());
    PublishRecord b(file());
    ASSERT_TRUE(a.remember(failed, memory_of(State::unsettled, "")));
    const std::string text = file_bytes(file());
    const std::string line_of_it = text.substr(text.find('\n') + 1);
    b.look_begins(failed);
    b.set_part_writer(disk.writer());
    ItemStore store;
    store.set_rewrite_watcher(&b);
    store.append_all(StoreList::Items, {failed});
    disk.full = true;
    store.put(StoreList::Items, 0, edited);
    store.set_rewrite_watcher(nullptr);
    EXPECT_FALSE(b.flush());
    ASSERT_TRUE(a.forget(failed, "A"));
    disk.full = false;
    ASSERT_TRUE(b.flush());
    EXPECT_FALSE(b.find(edited, "A").has_value());

    // The line as a copy that never read the forgetting writes it.
    std::ofstream(file(), std::ios::app) << line_of_it;
    a.look_begins(failed);
    b.look_begins(failed);
    EXPECT_FALSE(a.find(failed, "A").has_value());
    EXPECT_FALSE(b.find(failed, "A").has_value());
    EXPECT_EQ(a.size(), 0u);
  }
  const PublishRecord restarted(file());
  EXPECT_FALSE(restarted.find(failed, "A").has_value());
  EXPECT_FALSE(restarted.find(edited, "A").has_value());
}

// Lines of other items another copy appended: more than a megabyte, so that a catch-up
// reads and parses them on a thread of their own while it puts them in. Each item's save is
// told twice, unanswered and then published, some thousand lines apart: a catch-up that put
// a later line in before an earlier one would leave items unsettled.
std::string others_lines(std::vector<std::string>& items) {
  const std::string title_tail(120, 'x');
  std::string unanswered;
  std::string published;
  for (std::uint64_t number = 1; unanswered.size() + published.size() < (std::size_t{1} << 20) + 4096; ++number) {
    const std::string title = "别的商品" + std::to_string(number) + title_tail;
    items.push_back(item_of(title));
    PublishMemory m = memory_of(State::unsettled, "", title);
    m.sent_key = publish_item_key(items.back());
    m.keys = {m.sent_key};
    publish_record_line_write(unanswered, number, m);
    m.state = State::published;
    m.item_id = std::to_string(700000 + number);
    publish_record_line_write(published, number, m);
  }
  return unanswered + published;
}

// Holds `copy`'s reading of the file once it is a megabyte past `from` (in the lines
// others_lines made), until let go; on its own after 30 s, which no test should need.
class HeldReading {
 public:
  HeldReading(PublishRecord& copy, std::uint64_t from) : copy_(copy) {
    copy_.set_part_reader([this, from](int fd, char* into, std::size_t size, std::uint64_t offset) -> long {
      if (offset >= from + (1 << 20)) {
        std::unique_lock guard(lock_);
        held_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(guard, std::chrono::seconds(30), [&] { return let_go_; })) gave_up_ = true;
      }
      return ::pread(fd, into, size, static_cast<off_t>(offset));
    });
  }
  ~HeldReading() {
    let_go();
    copy_.set_part_reader({});
  }
  HeldReading(const HeldReading&) = delete;
  HeldReading& operator=(const HeldReading&) = delete;

  // Waits until the reading is held.
  void wait_held() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return held_; });
  }
  // Lets the reading go on; whether it had stopped waiting on its own before.
  bool let_go() {
    bool gave_up = false;
    {
      std::lock_guard guard(lock_);
      gave_up = gave_up_;
      let_go_ = true;
    }
    changed_.notify_all();
    return gave_up;
  }

 private:
  PublishRecord& copy_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  bool let_go_ = false;
  bool gave_up_ = false;
};

// A look of `copy` whose catch-up of more than a megabyte of another copy's lines (and of
// what `meanwhile` has the other copy write after them) is held half-way, as a slow disk
// would hold it, until let go.
class HeldCatchUp {
 public:
  HeldCatchUp(PublishRecord& copy, const fs::path& file, const std::function<void()>& meanwhile = {}) {
    const std::uint64_t read_before = file_bytes(file).size();
    std::ofstream(file, std::ios::app) << others_lines(others);
    if (meanwhile) meanwhile();
    reading_.emplace(copy, read_before);
    look_ = std::thread([&copy] { copy.look_begins(item_of("别的")); });
    reading_->wait_held();
  }
  ~HeldCatchUp() { let_go(); }
  HeldCatchUp(const HeldCatchUp&) = delete;
  HeldCatchUp& operator=(const HeldCatchUp&) = delete;

  // Lets the reading go on and waits for the look's end; whether the reading had stopped
  // waiting on its own before.
  bool let_go() {
    const bool gave_up = reading_->let_go();
    if (look_.joinable()) look_.join();
    return gave_up;
  }
  std::vector<std::string> others;  // the other copy's items

 private:
  std::optional<HeldReading> reading_;
  std::thread look_;
};

// Another copy's lines of an item, read by a copy whose own line of the item waits for the
// disk, and the same read in one go or (over a megabyte of them) apart from their putting
// in: the other copy's outcome and id are news, a change of its state alone too; this
// copy's waiting outcome stands over the other's line and its forgetting, and keeps the
// versions the other copy knew; this copy's waiting edit adds only its version to the
// other's outcome. Both copies and the next start agree.
TEST_F(PublishRecordFaultTest, AnotherCopysLinesAreNewsAndThisCopysWaitingOutcomeStandsReadInOneGoOrApart) {
  constexpr std::int64_t kClaim = 1'700'000'000'123;
  const std::string sent = item_of("连衣裙");
  const std::string edited = item_of("夏季连衣裙");
  struct Seen {
    State state;
    const char* item_id;
    const std::string* row;  // the row the item is found by
  };
  struct Case {
    const char* what;
    // What the copy `b` has waiting (its disk full), and what `a` writes of the item.
    std::function<void(PublishRecord& a, PublishRecord& b, FullDisk& disk)> meanwhile;
    Seen seen;
    bool news = false;  // a claim of `b` since its look is refused
  };
  const auto edit = [&](PublishRecord& record) { edit_row(record, sent, edited); };
  const Case cases[] = {
      {"our outcome waits; theirs comes",
       [&](PublishRecord& a, PublishRecord& b, FullDisk& disk) {
         disk.full = true;
         EXPECT_FALSE(b.remember(sent, memory_of(State::published, "880002")));
         ASSERT_TRUE(a.remember(sent, memory_of(State::published, "880001")));
       },
       {State::published, "880002", &sent}},
      {"our outcome waits; they forget the item",
       [&](PublishRecord& a, PublishRecord& b, FullDisk& disk) {
         disk.full = true;
         EXPECT_FALSE(b.remember(sent, memory_of(State::published, "880002")));
         ASSERT_TRUE(a.forget(sent, "A"));
       },
       {State::published, "880002", &sent}},
      {"our outcome waits; they edited the item",
       [&](PublishRecord& a, PublishRecord& b, FullDisk& disk) {
         disk.full = true;
         EXPECT_FALSE(b.remember(sent, memory_of(State::published, "880002")));
         edit(a);
         ASSERT_TRUE(a.flush());
       },
       {State::published, "880002", &edited}},
      {"our edit waits; their outcome comes",
       [&](PublishRecord& a, PublishRecord& b, FullDisk& disk) {
         disk.full = true;
         edit(b);
         EXPECT_FALSE(b.flush());
         ASSERT_TRUE(a.remember(sent, memory_of(State::published, "880001")));
       },
       {State::published, "880001", &edited}},
      {"nothing waits; their state alone changes",
       [&](PublishRecord& a, PublishRecord&, FullDisk&) {
         ASSERT_TRUE(a.remember(sent, memory_of(State::published, "")));
       },
       {State::published, "", &sent},
       true},
  };
  for (const bool apart : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (apart ? ", read apart" : ", read in one go"));
      fs::remove(file());
      FullDisk disk;  // outlives the records, whose end writes through it
      std::vector<std::string> others;
      {
        PublishRecord a(file());
        PublishRecord b(file());
        b.set_part_writer(disk.writer());
        a.look_begins(sent);
        PublishMemory claim = memory_of(State::unsettled, "");
        claim.sent_at = kClaim;
        ASSERT_EQ(a.claim(sent, claim).outcome, Outcome::claimed);
        b.look_begins(sent);
        ASSERT_EQ(b.find(sent, "A")->sent_at, kClaim);
        c.meanwhile(a, b, disk);
        if (apart) std::ofstream(file(), std::ios::app) << others_lines(others);
        disk.full = false;
        if (c.news) {
          // Since its look, the other copy changed the save: a claim of the item is refused.
          EXPECT_EQ(b.claim(sent, memory_of(State::unsettled, "")).outcome, Outcome::other_copy);
        }
        ASSERT_TRUE(b.flush());
        a.look_begins(sent);
        for (const PublishRecord* copy : {&a, &b}) {
          SCOPED_TRACE(copy == &a ? "the other copy" : "the copy whose line waited");
          const auto found = copy->find(*c.seen.row, "A");
          ASSERT_TRUE(found.has_value());
          EXPECT_EQ(found->state, c.seen.state);
          EXPECT_EQ(found->item_id, c.seen.item_id);
          if (apart) {
            EXPECT_EQ(copy->size(), others.size() + 1);
            std::size_t put_in_order = 0;
            for (std::size_t i = 0; i < others.size(); ++i) {
              const auto other = copy->find(others[i], "A");
              if (other && other->item_id == std::to_string(700001 + i)) ++put_in_order;
            }
            EXPECT_EQ(put_in_order, others.size()) << "each item's later line last";
          }
        }
      }
      const PublishRecord restarted(file());
      const auto found = restarted.find(*c.seen.row, "A");
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->state, c.seen.state);
      EXPECT_EQ(found->item_id, c.seen.item_id);
      EXPECT_EQ(found->sent_at, kClaim) << "the moment of the claim's save, kept by every later line";
    }
  }
}

// ---- between the pieces of another copy's big catch-up ------------------------------------------

// A copy catching up with over a megabyte of lines another copy appended (read apart, put
// in a piece at a time), its reading held half-way as a slow disk would hold it: a save
// whose entry, item and title no line yet to come names goes to the disk meanwhile, and so
// does another save queued behind one that waits; a save that such a line names comes out
// as if it had waited for the whole catch-up: this copy's waiting outcome stands over the
// other's line, the other's outcome over this copy's waiting edit, a claim of an item or
// title the other copy claimed in a line yet to come is refused, and one of an item whose
// entry such a line lets go is written under a number of its own (a line after the
// forgetting of its number would be dead to every reader). Both copies and the next start
// agree.
TEST_F(PublishRecordFaultTest, ASaveGoesBetweenThePiecesOfAnotherCopysBigCatchUpUnlessALineYetToComeNamesIt) {
  using namespace std::chrono_literals;
  using Outcome = PublishRecord::Claim::Outcome;
  constexpr std::int64_t kTheirs = 1'700'000'000'777;
  const std::string known = item_of("连衣裙");  // claimed by `a`, known to both
  const std::string fresh = item_of("新商品");
  const std::string same_title = item_line_of("同标题", "99");
  const std::string theirs_titled = item_line_of("同标题", "98");
  const std::string edited = item_of("夏季连衣裙");
  struct Expected {
    const std::string* row;
    State state;
    const char* item_id;
    void seen_in(const PublishRecord& copy) const {
      const auto found = copy.find(*row, "A");
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->state, state);
      EXPECT_EQ(found->item_id, item_id);
    }
  };
  struct Case {
    const char* what;
    // What the other copy writes after the megabyte, read last.
    std::function<void(PublishRecord& b)> theirs;
    // The save, on a thread of its own while the reading is held: whether it went (true,
    // or claimed) as it should.
    std::function<bool(PublishRecord& a)> save;
    bool goes_between;
    Expected after;
    bool waits_for_its_line = true;  // (an edit's line is waited for by nobody: it ends at once)
  };
  const auto edit = [&](PublishRecord& record) {
    edit_row(record, known, edited);
    return true;
  };
  const Case cases[] = {
      {"an outcome of an item no line to come names", [](PublishRecord&) {},
       [&](PublishRecord& a) { return a.remember(fresh, memory_of(State::published, "880101", "新商品")); }, true,
       {&fresh, State::published, "880101"}},
      {"a claim of an item no line to come names", [](PublishRecord&) {},
       [&](PublishRecord& a) {
         return a.claim(fresh, memory_of(State::unsettled, "", "新商品")).outcome == Outcome::claimed;
       },
       true, {&fresh, State::unsettled, ""}},
      {"an outcome of an entry a line to come changes",
       [&](PublishRecord& b) { ASSERT_TRUE(b.remember(known, memory_of(State::published, "880009"))); },
       [&](PublishRecord& a) { return a.remember(known, memory_of(State::published, "880001")); }, false,
       {&known, State::published, "880001"}},
      {"an edit of an entry a line to come gives another outcome",
       [&](PublishRecord& b) { ASSERT_TRUE(b.remember(known, memory_of(State::published, "880009"))); }, edit,
       false, {&edited, State::published, "880009"}, false},
      {"a claim of an item the other copy claims in a line to come",
       [&](PublishRecord& b) {
         b.look_begins(fresh);
         PublishMemory claim = memory_of(State::unsettled, "", "新商品");
         claim.sent_at = kTheirs;
         ASSERT_EQ(b.claim(fresh, claim).outcome, Outcome::claimed);
       },
       [&](PublishRecord& a) {
         const PublishRecord::Claim claim = a.claim(fresh, memory_of(State::unsettled, "", "新商品"));
         return claim.outcome == Outcome::other_copy && claim.other && claim.other->sent_at == kTheirs;
       },
       false, {&fresh, State::unsettled, ""}},
      {"a claim of an item whose entry a line to come lets go",
       [&](PublishRecord& b) { ASSERT_TRUE(b.forget(known, "A")); },
       [&](PublishRecord& a) {
         return a.claim(known, memory_of(State::unsettled, "")).outcome == Outcome::claimed;
       },
       false, {&known, State::unsettled, ""}},
      {"a claim of a title the other copy sent in a line to come",
       [&](PublishRecord& b) {
         b.look_begins(theirs_titled);
         ASSERT_EQ(b.claim(theirs_titled, memory_of(State::unsettled, "", "同标题")).outcome, Outcome::claimed);
       },
       [&](PublishRecord& a) {
         return a.claim(same_title, memory_of(State::unsettled, "", "同标题")).outcome == Outcome::other_copy;
       },
       false, {&theirs_titled, State::unsettled, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file());
    {
      PublishRecord a(file());
      PublishRecord b(file());
      a.look_begins(known);
      ASSERT_EQ(a.claim(known, memory_of(State::unsettled, "")).outcome, Outcome::claimed);
      for (const std::string* item : {&fresh, &same_title}) a.look_begins(*item);
      b.look_begins(known);
      // The reading stops a megabyte in until it is let go.
      HeldCatchUp held(a, file(), [&] { c.theirs(b); });
      auto save = std::async(std::launch::async, [&] { return c.save(a); });
      if (!c.waits_for_its_line) {
        ASSERT_EQ(save.wait_for(60s), std::future_status::ready);
      }
      // A save behind it that nothing to come names.
      auto behind = std::async(std::launch::async, [&] {
        return a.remember(item_of("后来的商品"), memory_of(State::published, "880200", "后来的商品"));
      });
      ASSERT_EQ(behind.wait_for(60s), std::future_status::ready);
      EXPECT_TRUE(behind.get());
      if (c.goes_between) {
        ASSERT_EQ(save.wait_for(60s), std::future_status::ready);
        EXPECT_TRUE(save.get());
        bool on_disk = false;
        for (const PublishMemory& m : PublishRecord::file_entries(file_bytes(file()))) {
          on_disk = on_disk || m.title == "新商品";
        }
        EXPECT_TRUE(on_disk) << "its line went while the catch-up was held";
      } else if (c.waits_for_its_line) {
        EXPECT_NE(save.wait_for(0s), std::future_status::ready) << "decided before the lines naming it were read";
      }
      EXPECT_FALSE(held.let_go()) << "a save waited for the catch-up's end";
      if (!c.goes_between) {
        EXPECT_TRUE(save.get());
      }
      ASSERT_TRUE(a.flush());
      b.look_begins(known);
      for (const PublishRecord* copy : {&a, &b}) {
        SCOPED_TRACE(copy == &a ? "the copy that caught up" : "the other copy");
        c.after.seen_in(*copy);
        EXPECT_EQ(copy->find(held.others.back(), "A").value_or(PublishMemory{}).state, State::published);
      }
    }
    SCOPED_TRACE("the next start");
    const PublishRecord restarted(file());
    c.after.seen_in(restarted);
    EXPECT_TRUE(restarted.find(item_of("后来的商品"), "A").has_value());
  }
}

// The lock file taken away while a big catch-up of another copy's lines is read under it: a
// save that goes between its pieces meanwhile writes nothing under the lock the catch-up
// lost, and is neither failed nor said to have failed; its line goes in the round the
// catch-up's attempt makes under the lock taken anew.
TEST_F(PublishRecordFaultTest, ASaveBetweenThePiecesOfACatchUpThatLostItsLockFileIsWrittenInTheNextRound) {
  using namespace std::chrono_literals;
  const std::string fresh = item_of("新商品");
  PublishRecord a(file());
  ASSERT_TRUE(a.remember(item_of("先前的商品"), memory_of(State::published, "880100", "先前的商品")));
  // The reading stops a megabyte in until it is let go.
  HeldCatchUp held(a, file());
  ASSERT_TRUE(fs::remove(lock_file()));
  auto save = std::async(std::launch::async,
                         [&] { return a.remember(fresh, memory_of(State::published, "880101", "新商品")); });
  held.let_go();
  ASSERT_EQ(save.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(save.get());
  EXPECT_EQ(a.write_problem(), "");
  const PublishRecord restarted(file());
  ASSERT_TRUE(restarted.find(fresh, "A").has_value());
  EXPECT_EQ(restarted.find(fresh, "A")->item_id, "880101");
  EXPECT_EQ(restarted.find(held.others.back(), "A").value_or(PublishMemory{}).state, State::published);
}

// The lock file taken away while a big catch-up of another copy's lines is read under it,
// and a claim of an item decided between its pieces meanwhile: nothing of it goes under the
// lock the catch-up lost, and another copy that claims the item under the lock made anew
// (it cannot see this copy's claim) sends it. This copy decides again once it has read
// what the other wrote, and refuses: of the two, one sends. The other's claim stands in
// both copies and for the next start.
TEST_F(PublishRecordFaultTest, AClaimBetweenThePiecesOfACatchUpThatLostItsLockFileIsDecidedAgain) {
  using namespace std::chrono_literals;
  constexpr std::int64_t kOurs = 1'700'000'000'111;
  constexpr std::int64_t kTheirs = 1'700'000'000'222;
  const std::string fresh = item_of("新商品");
  PublishRecord a(file());
  PublishRecord b(file());
  ASSERT_TRUE(a.remember(item_of("先前的商品"), memory_of(State::published, "880100", "先前的商品")));
  a.look_begins(fresh);
  b.look_begins(fresh);
  // The reading stops a megabyte in until it is let go.
  HeldCatchUp held(a, file());
  ASSERT_TRUE(fs::remove(lock_file()));
  PublishMemory ours = memory_of(State::unsettled, "", "新商品");
  ours.sent_at = kOurs;
  auto claim = std::async(std::launch::async, [&] { return a.claim(fresh, ours); });
  PublishMemory theirs = ours;
  theirs.sent_at = kTheirs;
  EXPECT_EQ(b.claim(fresh, theirs).outcome, Outcome::claimed);
  held.let_go();
  ASSERT_EQ(claim.wait_for(60s), std::future_status::ready);
  const PublishRecord::Claim decided = claim.get();
  EXPECT_EQ(decided.outcome, Outcome::other_copy) << "both copies would send the item";
  ASSERT_TRUE(decided.other.has_value());
  EXPECT_EQ(decided.other->sent_at, kTheirs);
  ASSERT_TRUE(a.flush());
  b.look_begins(fresh);
  for (const PublishRecord* copy : {&a, &b}) {
    EXPECT_EQ(copy->find(fresh, "A").value_or(PublishMemory{}).sent_at, kTheirs);
  }
  EXPECT_EQ(PublishRecord(file()).find(fresh, "A").value_or(PublishMemory{}).sent_at, kTheirs);
}

// A claim whose line goes while the lock file is taken away, and another copy claims the
// item under the one made anew before that line is on the disk: the round that wrote it
// does not count, and the next, having read the file again, decides again: this copy
// refuses and withdraws its claim line; the other's stands.
TEST_F(PublishRecordFaultTest, AClaimWrittenUnderALockLostMeanwhileIsDecidedAgainInTheNextRound) {
  constexpr std::int64_t kOurs = 1'700'000'000'111;
  constexpr std::int64_t kTheirs = 1'700'000'000'222;
  const std::string item = item_of("连衣裙");
  PublishRecord a(file());
  PublishRecord b(file());
  a.look_begins(item);
  b.look_begins(item);
  PublishMemory ours = memory_of(State::unsettled, "");
  ours.sent_at = kOurs;
  PublishMemory theirs = ours;
  theirs.sent_at = kTheirs;
  Outcome others = Outcome::unwritable;
  const auto armed = taken_away_at_next_write(a, [&] { others = b.claim(item, theirs).outcome; });
  const PublishRecord::Claim decided = a.claim(item, ours);
  EXPECT_TRUE(armed->load());
  EXPECT_EQ(others, Outcome::claimed);
  EXPECT_EQ(decided.outcome, Outcome::other_copy) << "both copies would send the item";
  ASSERT_TRUE(a.flush());
  b.look_begins(item);
  for (const PublishRecord* copy : {&a, &b}) {
    EXPECT_EQ(copy->find(item, "A").value_or(PublishMemory{}).sent_at, kTheirs);
    EXPECT_EQ(copy->entries_of(item, "A").size(), 1u) << "this copy's claim withdrawn";
  }
  EXPECT_EQ(PublishRecord(file()).entries_of(item, "A").size(), 1u);
}

// A save's line that goes between the pieces of a big catch-up while the lock file is taken
// away, and the file written anew meanwhile by another copy (its line goes to the file
// replaced): it is not on the disk, and the save is not told that it is, until the catch-up
// has read the file again under the lock taken anew and written what the file lacks.
TEST_F(PublishRecordFaultTest, ALineWrittenUnderALockLostMeanwhileCountsOnlyOnceTheFileIsReadAgain) {
  using namespace std::chrono_literals;
  const std::string fresh = item_of("新商品");
  PublishRecord a(file());
  ASSERT_TRUE(a.remember(item_of("先前的商品"), memory_of(State::published, "880100", "先前的商品")));
  HeldCatchUp held(a, file());
  const auto armed =
      taken_away_at_next_write(a, [&] { EXPECT_TRUE(platform::write_file_atomically(file(), file_bytes(file()))); });
  // Whether the line was in the file when the save was told it is.
  auto save = std::async(std::launch::async, [&] {
    const bool written = a.remember(fresh, memory_of(State::published, "880101", "新商品"));
    bool on_disk = false;
    for (const PublishMemory& m : PublishRecord::file_entries(file_bytes(file()))) {
      on_disk = on_disk || m.item_id == "880101";
    }
    return std::pair(written, on_disk);
  });
  ASSERT_EQ(save.wait_for(0s), std::future_status::timeout);
  held.let_go();
  ASSERT_EQ(save.wait_for(60s), std::future_status::ready);
  const auto [written, on_disk] = save.get();
  EXPECT_TRUE(armed->load()) << "the line went between the pieces";
  EXPECT_TRUE(written);
  EXPECT_TRUE(on_disk) << "told written while the file by its name lacked it";
  EXPECT_EQ(PublishRecord(file()).find(fresh, "A").value_or(PublishMemory{}).item_id, "880101");
}

// The lock file taken away and made anew by another copy at each step of a write: while
// the file is read under it (the other's claim is then read before this copy decides),
// while the lines go (another copy wrote the file anew meanwhile, without them: it is
// read again and written anew), and while the file is written anew (the other's line,
// appended to the file about to be replaced, is read first). Nothing either copy wrote is
// lost, and an item is claimed once.
TEST_F(PublishRecordFaultTest, ALockFileTakenAwayAtEachStepOfAWriteLosesNoLineAndNoClaim) {
  const PublishMemory published = memory_of(State::published, "880001");
  {
    SCOPED_TRACE("while the file is read");
    PublishRecord a(file());
    PublishRecord b(file());
    const std::string item = item_of("连衣裙");
    a.look_begins(item);
    b.look_begins(item);
    // Something for the first to read (of another title: a save of the item's title would
    // refuse its claim by itself).
    ASSERT_TRUE(b.remember(item_of("别的商品"), memory_of(State::published, "880002", "别的商品")));
    std::atomic<bool> armed{true};
    Outcome others = Outcome::unwritable;
    a.set_part_reader([&](int fd, char* into, std::size_t size, std::uint64_t offset) -> long {
      const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
      if (got == 0 && armed.exchange(false)) {
        // Read to the end: the lock file goes, and the other claims under one made anew.
        fs::remove(lock_file());
        others = b.claim(item, memory_of(State::unsettled, "")).outcome;
      }
      return got;
    });
    const Outcome ours = a.claim(item, memory_of(State::unsettled, "")).outcome;
    EXPECT_EQ(others, Outcome::claimed);
    EXPECT_EQ(ours, Outcome::other_copy);
  }
  {
    SCOPED_TRACE("while the lines go");
    fs::remove(file());
    {
      PublishRecord a(file());
      ASSERT_TRUE(a.remember(item_of("一"), published));
      // Another copy, under a lock file made anew, writes the file anew without this line.
      taken_away_at_next_write(a,
                               [&] { EXPECT_TRUE(platform::write_file_atomically(file(), file_bytes(file()))); });
      ASSERT_TRUE(a.remember(item_of("二"), published));
    }
    const PublishRecord restarted(file());
    EXPECT_TRUE(restarted.find(item_of("一"), "A").has_value());
    EXPECT_TRUE(restarted.find(item_of("二"), "A").has_value());
  }
  {
    SCOPED_TRACE("while the file is written anew");
    fs::remove(file());
    {
      PublishRecord a(file());
      PublishRecord b(file());
      ASSERT_TRUE(a.remember(item_of("一"), published));
      fs::remove(file());  // the next change writes it anew, whole
      // Another copy appends to the file this one is about to replace.
      const auto armed = taken_away_at_next_write(a, [&] { EXPECT_TRUE(b.remember(item_of("三"), published)); });
      ASSERT_TRUE(a.remember(item_of("二"), published));
      EXPECT_TRUE(armed->load()) << "written anew";
    }
    const PublishRecord restarted(file());
    for (const char* title : {"一", "二", "三"}) EXPECT_TRUE(restarted.find(item_of(title), "A").has_value()) << title;
  }
}

// A file read only in part that cannot be kept aside (its kept copy's name would be too
// long) is never written: the run knows what it read, and neither a claim, a change nor a
// flush adds to the file.
TEST_F(PublishRecordFaultTest, AFileThatCouldNotBeReadWholeNorKeptIsNeverWrittenOver) {
  const fs::path long_named = folder.path() / (std::string(226, 'p') + ".txt");
  PublishMemory known = memory_of(State::published, "880001");
  known.sent_key = publish_item_key(item_of("连衣裙"));
  std::string text = PublishRecord::file_text({known});
  text.insert(text.find('\n') + 1, "这一行不是本程序写的\n");
  ASSERT_TRUE(platform::write_file_atomically(long_named, text));
  PublishRecord record(long_named);
  EXPECT_NE(record.read_problem(), "");
  EXPECT_EQ(record.find(item_of("连衣裙"), "A")->item_id, "880001");
  const std::string other = item_of("衬衫");
  record.look_begins(other);
  EXPECT_EQ(record.claim(other, memory_of(State::unsettled, "")).outcome, Outcome::unwritable);
  EXPECT_FALSE(record.remember(other, memory_of(State::published, "880002")));
  EXPECT_FALSE(record.flush());
  EXPECT_EQ(file_bytes(long_named), text);
}

}  // namespace
}  // namespace tavrilo::items::record_faults
