#include "items/backup_service.h"

#include "items/backup_listing.h"
#include "items/item_record.h"
#include "items/unwritten_at_end.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/seller_port.h"
#include "platform/write_failures.h"
#include "web/record_scrambler.h"

#include "support/full_disk.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <string>
#include <utility>
#include <vector>

// A disk that takes a file's bytes but fails to put them down: while `failing_sync_name`
// is set, fsync and fdatasync of a regular file whose path holds it (UTF-8) fail with EIO;
// every other sync is the system's. The backups call them as the system's own.
namespace {
std::mutex failing_sync_mutex;
std::string failing_sync_name;

bool sync_fails(int fd) {
  std::lock_guard guard(failing_sync_mutex);
  if (failing_sync_name.empty()) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char target[4096] = {};
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return n > 0 && std::string_view(target, static_cast<std::size_t>(n)).find(failing_sync_name) != std::string_view::npos;
}
}  // namespace

extern "C" int fsync(int fd) {
  if (sync_fails(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  if (sync_fails(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavrilo::test::readable;

std::string record(std::string_view title, int fields = 35) {
  std::string line = "0|0|" + std::string(title);
  for (int n = 4; n <= fields; ++n) line += "|@@@";
  return line;
}

std::vector<std::string> file_lines(const fs::path& path) {
  const auto bytes = platform::read_file(path);
  std::vector<std::string> lines;
  if (!bytes) return lines;
  EXPECT_TRUE(bytes->empty() || bytes->ends_with("\r\n")) << "a backup file ends with CR LF";
  std::size_t start = 0;
  while (start < bytes->size()) {
    const std::size_t end = bytes->find("\r\n", start);
    lines.push_back(web::decipher_text(bytes->substr(start, end - start), kBackupKey));
    start = end + 2;
  }
  return lines;
}

class RecordingObserver : public BackupObserver {
 public:
  void backup_written(BackupKind kind, const std::string& caption) override {
    std::lock_guard guard(mutex);
    kinds.push_back(kind);
    captions.push_back(caption);
  }
  std::mutex mutex;
  std::vector<BackupKind> kinds;
  std::vector<std::string> captions;
};

class ScriptedDialogs : public BackupDialogs {
 public:
  std::optional<fs::path> choose_import_file(const fs::path& initial_folder, std::string_view filter) override {
    asked_folder = initial_folder;
    asked_filter = std::string(filter);
    return import_file;
  }
  std::optional<fs::path> choose_export_folder(std::string_view prompt) override {
    asked_prompt = std::string(prompt);
    return export_folder;
  }
  platform::SellerPort& seller() override { return port; }
  std::optional<fs::path> import_file;
  std::optional<fs::path> export_folder;
  fs::path asked_folder;
  std::string asked_filter, asked_prompt;
  platform::ScriptedSellerPort port;
};

class BackupTest : public ::testing::Test {
 protected:
  BackupTest() : clock_(platform::from_local({2016, 10, 1, 9, 5, 0})) {}

  std::unique_ptr<BackupService> make_service(BackupPartWriter writer = {}, ItemStore* store = nullptr) {
    BackupServiceOptions options;
    options.program_folder = temp_.path();
    options.clock = &clock_;
    options.observer = &observer_;
    options.part_writer = std::move(writer);
    return std::make_unique<BackupService>(store ? *store : store_, std::move(options));
  }
  fs::path data_file(std::string_view gbk_name) const {
    return temp_.path() / platform::fs_path("商品数据") / platform::fs_path(gbk_name);
  }
  void at(platform::DateTime when) { clock_.set(platform::from_local(when)); }
  // The names of the data folder's files, newest first.
  std::vector<std::string> listed() const {
    std::vector<std::string> names;
    for (const BackupFileEntry& entry : backup_files_list(temp_.path() / platform::fs_path("商品数据"))) {
      names.push_back(readable(entry.name));
    }
    return names;
  }

  tavrilo::test::TempFolder temp_;
  platform::ManualClock clock_;
  ItemStore store_;
  RecordingObserver observer_;
};

TEST_F(BackupTest, FilesOfTheCurrentTime) {
  auto service = make_service();
  EXPECT_EQ(service->backup_file_path(BackupKind::WholeDay), data_file("2016年10月1日商品数据备份-自动备份【全天数据】.txt"));
  EXPECT_EQ(service->backup_file_path(BackupKind::LastData),
            data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt"));
  EXPECT_EQ(service->export_file_path("/out", 12),
            fs::path("/out") / platform::fs_path("商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt"));
}

// The whole-day file keeps every version seen that day once; the last-data file only the
// last state.
TEST_F(BackupTest, WholeDayFileMergesAndDedupes) {
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  store_.append(StoreList::Items, record("乙"));
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  const fs::path whole_day = data_file("2016年10月1日商品数据备份-自动备份【全天数据】.txt");
  EXPECT_EQ(file_lines(whole_day), (std::vector<std::string>{record("甲"), record("乙")}));

  store_.replace(StoreList::Items, 0, record("甲改"));
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  EXPECT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  EXPECT_EQ(file_lines(whole_day), (std::vector<std::string>{record("甲"), record("乙"), record("甲改")}));
  EXPECT_EQ(file_lines(data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt")),
            (std::vector<std::string>{record("甲改"), record("乙")}));

  // The next day starts a file of its own.
  at({2016, 10, 2, 8, 0, 0});
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  EXPECT_EQ(file_lines(data_file("2016年10月2日商品数据备份-自动备份【全天数据】.txt")).size(), 2u);
  EXPECT_EQ(file_lines(whole_day).size(), 3u);
  ASSERT_EQ(observer_.captions.size(), 5u);
  EXPECT_EQ(readable(observer_.captions[0]), readable("2016-10-01 09:05:00 商品数据已自动备份！"));
}

// A write that replaces a file keeps the file it replaces as an earlier generation, three
// at most, the newest first; they are listed by their whole names, the latest first, with
// the records each holds.
TEST_F(BackupTest, ReplacedFilesAreKeptAsEarlierGenerations) {
  auto service = make_service();
  for (int i = 1; i <= 5; ++i) {
    store_.append(StoreList::Items, record("商品" + std::to_string(i)));
    ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  }
  const std::vector<std::string> names = {
      "2016年10月1日商品数据备份-自动备份【最后一次数据】.txt",
      "2016年10月1日商品数据备份-自动备份【最后一次数据-之前第1份】.txt",
      "2016年10月1日商品数据备份-自动备份【最后一次数据-之前第2份】.txt",
      "2016年10月1日商品数据备份-自动备份【最后一次数据-之前第3份】.txt"};
  for (std::size_t n = 0; n < names.size(); ++n) {
    EXPECT_EQ(file_lines(data_file(names[n])).size(), 5 - n) << readable(names[n]);
  }
  EXPECT_FALSE(fs::exists(backup_generation_path(data_file(names[0]), 4)));

  // Written within one tick of the file system's clock, the files would tie.
  const auto now = fs::file_time_type::clock::now();
  for (std::size_t n = 0; n < names.size(); ++n) fs::last_write_time(data_file(names[n]), now - std::chrono::minutes(n));
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(readable(name));
  EXPECT_EQ(listed(), expected);

  // Other files that a write replaces keep theirs the same way.
  ASSERT_EQ(service->backup_write(BackupKind::BeforeBatchEdit), BackupOutcome::Written);
  store_.clear(StoreList::Items);
  store_.append(StoreList::Items, record("批量编辑后"));
  ASSERT_EQ(service->backup_write(BackupKind::BeforeBatchEdit), BackupOutcome::Written);
  EXPECT_EQ(file_lines(backup_generation_path(service->backup_file_path(BackupKind::BeforeBatchEdit), 1)).size(), 5u);
}

// The seller imports an older backup into the list of a new start and works on: however
// many automatic backups follow, the list the import replaced stays, under a name of its
// own that the import dialog lists, and comes back whole.
TEST_F(BackupTest, ImportingAnOlderBackupKeepsTheNewestListForGood) {
  const std::vector<std::string> newest = {record("甲"), record("乙改"), record("丙")};
  {
    auto service = make_service();
    store_.append(StoreList::Items, record("甲"));
    store_.append(StoreList::Items, record("乙"));
    ASSERT_EQ(service->backup_write(BackupKind::BeforeBatchEdit), BackupOutcome::Written);
    store_.replace(StoreList::Items, 1, record("乙改"));
    store_.append(StoreList::Items, record("丙"));
    service->backup_start_auto();
    service->wait_idle();
  }
  const fs::path older = data_file("2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时5分】.txt");
  at({2016, 10, 1, 10, 0, 0});
  ItemStore restarted;
  auto service = make_service({}, &restarted);
  at({2016, 10, 1, 10, 0, 7});
  ASSERT_EQ(service->backup_import_file(older).added, 2u);
  for (int backup = 0; backup < 5; ++backup) {
    restarted.append(StoreList::Items, record("新" + std::to_string(backup)));
    clock_.advance(30s);
    ASSERT_TRUE(service->backup_timer_tick());
    service->wait_idle();
  }
  const fs::path kept = data_file("2016年10月1日商品数据备份-自动备份【导入前数据-2016年10月1日10时0分7秒】.txt");
  EXPECT_EQ(file_lines(kept), newest);
  const std::vector<std::string> names = listed();
  EXPECT_NE(std::find(names.begin(), names.end(), readable(platform::gbk_name(kept.filename()))), names.end());
  restarted.clear(StoreList::Items);
  EXPECT_EQ(service->backup_import_file(kept).added, 3u);
  EXPECT_EQ(restarted.items().to_vector(), newest);
}

// 删除全部, and a new run that collects anew without importing: the list each replaced is
// kept the same way; a run that changes nothing keeps nothing.
TEST_F(BackupTest, AListReplacedAsAWholeIsKeptUnderItsOwnName) {
  auto service = make_service();
  store_.append(StoreList::Items, record("早上的"));
  service->backup_auto_now();
  at({2016, 10, 1, 11, 0, 0});
  store_.clear(StoreList::Items);
  store_.append(StoreList::Items, record("删除后新采集的"));
  service->backup_auto_now();
  EXPECT_EQ(file_lines(data_file("2016年10月1日商品数据备份-自动备份【删除全部前数据-2016年10月1日11时】.txt")),
            std::vector<std::string>{record("早上的")});
  service.reset();

  at({2016, 10, 1, 15, 0, 0});
  service = make_service();
  store_.append(StoreList::Items, record("下午的"));
  service->backup_auto_now();
  EXPECT_EQ(file_lines(data_file("2016年10月1日商品数据备份-自动备份【本次运行前数据-2016年10月1日15时】.txt")),
            std::vector<std::string>{record("删除后新采集的")});
  store_.append(StoreList::Items, record("晚上的"));
  service->backup_auto_now();
  EXPECT_EQ(listed().size(), 7u) << "the day, the last data, its three generations, two kept lists";
  service.reset();

  // A run that takes up today's last data whole at its start goes on from it: nothing is
  // replaced, nothing more is kept.
  at({2016, 10, 1, 20, 0, 0});
  store_.clear(StoreList::Items);
  service = make_service();
  platform::ScriptedSellerPort port;
  ASSERT_EQ(service->backup_import_last_data(port).outcome, LastDataImport::Outcome::Imported);
  store_.append(StoreList::Items, record("夜里的"));
  service->backup_auto_now();
  EXPECT_EQ(listed().size(), 7u);
  EXPECT_EQ(file_lines(service->backup_file_path(BackupKind::LastData)),
            (std::vector<std::string>{record("删除后新采集的"), record("下午的"), record("晚上的"), record("夜里的")}));
}

// The files of the data folder as they stand: name, size and time written.
using FolderState = std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>>;

// A list the seller emptied (删除全部, or every row deleted one by one) is written as an
// empty last data, so that the next start brings none of its rows back, and the list
// before it stays under a name of its own, also when it came from an earlier day's file;
// the empty list is written once, not at every turn of the timer. An empty list nobody
// emptied writes nothing: a run without the import, whose 删除全部 finds nothing to delete,
// leaves the last run's list where the next start finds it.
TEST_F(BackupTest, AListTheSellerEmptiedStaysEmptyAtTheNextStart) {
  struct Case {
    const char* name;
    std::function<void(ItemStore&)> empty;
    platform::DateTime emptied;  // the run that empties the list starts an hour before
  };
  const auto delete_all = [](ItemStore& store) { store.clear(StoreList::Items); };
  const auto delete_each = [](ItemStore& store) {
    while (store.count(StoreList::Items) > 0) store.remove_rows(StoreList::Items, {0});
  };
  const Case cases[] = {{"删除全部", delete_all, {2016, 10, 1, 11, 0, 0}},
                        {"every row deleted", delete_each, {2016, 10, 1, 11, 0, 0}},
                        {"删除全部 the next day", delete_all, {2016, 10, 2, 11, 0, 0}},
                        {"every row deleted the next day", delete_each, {2016, 10, 2, 11, 0, 0}}};
  const std::vector<std::string> list = {record("甲"), record("乙"), record("丙")};
  for (const Case& c : cases) {
    SCOPED_TRACE(readable(c.name));
    fs::remove_all(temp_.path() / platform::fs_path("商品数据"));
    at({2016, 10, 1, 9, 5, 0});
    platform::ScriptedSellerPort port;
    const auto tick = [&](BackupService& service) {
      clock_.advance(30s);
      service.backup_timer_tick();
      service.wait_idle();
    };
    {
      ItemStore run;
      run.append_all(StoreList::Items, list);
      make_service({}, &run)->backup_auto_now();
    }
    const fs::path first_last = data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt");
    {
      // A run without the import: its list was never anything but empty.
      at({2016, 10, 1, 10, 0, 0});
      ItemStore run;
      auto service = make_service({}, &run);
      c.empty(run);
      run.clear(StoreList::Items);
      tick(*service);
      service->backup_auto_now();
      EXPECT_EQ(file_lines(first_last), list);
    }
    platform::DateTime emptied = c.emptied;
    emptied.hour -= 1;
    at(emptied);
    const std::string day = backup_date_text(c.emptied);
    const fs::path last = data_file(day + "商品数据备份-自动备份【最后一次数据】.txt");
    {
      ItemStore run;
      auto service = make_service({}, &run);
      ASSERT_EQ(service->backup_import_last_data(port).lines.added, 3u);
      at(c.emptied);
      c.empty(run);
      tick(*service);
      ASSERT_TRUE(fs::exists(last));
      EXPECT_EQ(fs::file_size(last), 0u) << "the last data of the emptied list";
      const auto written = fs::last_write_time(last);
      for (int turn = 0; turn < 3; ++turn) tick(*service);
      service->backup_auto_now();
      EXPECT_EQ(fs::last_write_time(last), written) << "an emptied list written again";
      EXPECT_FALSE(fs::exists(backup_generation_path(last, 2))) << "generations pushed out by empty lists";
    }
    const fs::path kept = data_file(day + "商品数据备份-自动备份【删除全部前数据-" + backup_moment_text(c.emptied) + "】.txt");
    EXPECT_EQ(file_lines(kept), list);

    ItemStore next_start;
    auto service = make_service({}, &next_start);
    EXPECT_EQ(service->backup_import_last_data(port).outcome, LastDataImport::Outcome::Imported);
    EXPECT_EQ(next_start.count(StoreList::Items), 0u);
    EXPECT_TRUE(port.asked().empty());
    EXPECT_EQ(service->backup_import_file(kept).added, 3u);
    EXPECT_EQ(next_start.items().to_vector(), list);
  }
}

// A start that takes up the last data whole and changes nothing writes nothing until the
// list changes: not the last data again (byte for byte, pushing an earlier generation
// out), not the day's file, whatever day the last data is of, neither at the timer's turns
// nor at the end. A change is written as ever; so is the list when another copy wrote
// another list into the file it came from.
TEST_F(BackupTest, AStartThatChangesNothingWritesNothing) {
  struct Case {
    const char* name;
    platform::DateTime start;  // of the next run; the last ran on 2016-10-01
  };
  const Case cases[] = {{"the same day", {2016, 10, 1, 15, 0, 0}}, {"the next day", {2016, 10, 2, 8, 0, 0}}};
  const fs::path data_folder = temp_.path() / platform::fs_path("商品数据");
  const auto folder_state = [&] {
    FolderState state;
    for (const auto& entry : fs::directory_iterator(data_folder)) {
      state[readable(platform::gbk_name(entry.path().filename()))] = {entry.file_size(), entry.last_write_time()};
    }
    return state;
  };
  std::vector<std::string> list;
  for (int i = 0; i < 40; ++i) list.push_back(record("商品" + std::to_string(i)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_folder);
    at({2016, 10, 1, 9, 5, 0});
    {
      ItemStore run;
      run.append_all(StoreList::Items, list);
      make_service({}, &run)->backup_auto_now();
    }
    const FolderState before = folder_state();
    ASSERT_EQ(before.size(), 2u);

    at(c.start);
    observer_.captions.clear();
    ItemStore run;
    auto service = make_service({}, &run);
    platform::ScriptedSellerPort port;
    ASSERT_EQ(service->backup_import_last_data(port).lines.added, list.size());
    for (int turn = 0; turn < 3; ++turn) {
      clock_.advance(30s);
      service->backup_timer_tick();
      service->wait_idle();
    }
    service->backup_auto_now();
    EXPECT_EQ(folder_state(), before);
    EXPECT_TRUE(observer_.captions.empty());

    run.replace(StoreList::Items, 7, record("库存118"));
    clock_.advance(30s);
    ASSERT_TRUE(service->backup_timer_tick());
    service->wait_idle();
    std::vector<std::string> edited = list;
    edited[7] = record("库存118");
    EXPECT_EQ(file_lines(service->backup_file_path(BackupKind::LastData)), edited);
    EXPECT_EQ(file_lines(service->backup_file_path(BackupKind::WholeDay)).size(),
              c.start.day == 1 ? list.size() + 1 : list.size());
  }

  // Another copy writes its list into the file this list came from: this list is no
  // longer on the disk, and the next turn writes it.
  ItemStore run;
  auto service = make_service({}, &run);
  platform::ScriptedSellerPort port;
  ASSERT_GT(service->backup_import_last_data(port).lines.added, 0u);
  const fs::path last = service->backup_file_path(BackupKind::LastData);
  ASSERT_TRUE(platform::write_file_atomically(last, web::encipher_text(record("另一个"), kBackupKey) + "\r\n"));
  clock_.advance(30s);
  ASSERT_TRUE(service->backup_timer_tick());
  service->wait_idle();
  EXPECT_EQ(file_lines(last), run.items().to_vector());
}

// The seller's windows run while the start-up import comes in (the file read, the rows
// put in the list a portion at a time); whatever he changes meanwhile is his change, not
// the file's, and starts the automatic backups as it does at any time. A list of three
// portions, changed once in such a moment: a start killed right after the import, and one
// after the program's end, bring the list back whole as it stood then, the change in it
// (never half the list the import had put in when the change came). Left unchanged, the
// start writes nothing, however many portions the list came in.
TEST_F(BackupTest, AChangeMadeWhileTheStartUpImportComesInIsKept) {
  constexpr std::size_t kRows = 20000;
  const std::string edited = record("库存118");
  struct Case {
    const char* name;
    bool while_read;  // before any row came in, else between two portions
    std::function<void(ItemStore&)> change;
  };
  const Case cases[] = {
      {"nothing changed", false, nullptr},
      // What the editor's save does to the row it shows.
      {"a row saved in the editor", false, [&](ItemStore& s) { s.put(StoreList::Items, 5, edited); }},
      {"rows rewritten by a batch edit", false,
       [&](ItemStore& s) {
         s.update_rows(StoreList::Items, {1, 8000}, [&](std::size_t, const std::string&) { return edited; });
       }},
      {"a row collected", false, [&](ItemStore& s) { s.append(StoreList::Items, edited); }},
      {"a row deleted", false, [&](ItemStore& s) { s.remove_rows(StoreList::Items, {3}); }},
      {"a row saved while the file is read", true, [&](ItemStore& s) { s.put(StoreList::Items, 0, edited); }},
  };
  std::vector<std::string> list;
  for (std::size_t i = 0; i < kRows; ++i) list.push_back(record("商品" + std::to_string(i)));
  const fs::path last = data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt");
  struct Windows final : platform::SellerPort {
    std::function<void()> events;
    void pump() override { events(); }
  };
  // What a start at this moment brings back, against `expected`.
  const auto next_start_shows = [&](const std::vector<std::string>& expected) {
    ItemStore next_start;
    auto service = make_service({}, &next_start);
    platform::ScriptedSellerPort port;
    ASSERT_EQ(service->backup_import_last_data(port).outcome, LastDataImport::Outcome::Imported);
    const std::vector<std::string> brought_back = next_start.items().to_vector();
    EXPECT_EQ(brought_back.size(), expected.size());
    const auto differs = std::mismatch(brought_back.begin(), brought_back.end(), expected.begin(), expected.end());
    EXPECT_TRUE(differs.first == brought_back.end() && differs.second == expected.end())
        << "the start shows row " << differs.first - brought_back.begin() << " otherwise than the list stood";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_file(""));
    at({2016, 10, 1, 9, 5, 0});
    {
      ItemStore before;
      before.append_all(StoreList::Items, list);
      make_service({}, &before)->backup_auto_now();
    }
    const auto written_before = fs::last_write_time(last);

    at({2016, 10, 1, 15, 0, 0});
    ItemStore run;
    auto service = make_service({}, &run);
    bool changed = false;
    Windows windows;
    windows.events = [&] {
      const std::size_t rows = run.count(StoreList::Items);
      if (!c.change || changed || (c.while_read ? rows != 0 : rows == 0 || rows == kRows)) return;
      changed = true;
      c.change(run);
      service->backup_start_auto();
    };
    ASSERT_EQ(service->backup_import_last_data(windows).lines.added, kRows);
    ASSERT_EQ(changed, c.change != nullptr);
    service->wait_idle();
    {
      SCOPED_TRACE("killed after the import");
      next_start_shows(run.items().to_vector());
    }

    clock_.advance(30s);
    service->backup_timer_tick();
    service->wait_idle();
    const std::vector<std::string> at_end = run.items().to_vector();
    EXPECT_TRUE(service->backup_auto_now());
    service.reset();
    if (!c.change) {
      EXPECT_EQ(fs::last_write_time(last), written_before);
    }
    EXPECT_EQ(at_end == list, !c.change);
    SCOPED_TRACE("after the end");
    next_start_shows(at_end);
  }
}

// A turn of the timer while an import is still coming in (or a batch edit is between its
// turns) writes no half list: it waits for the edit's end, and the turn after it writes.
TEST_F(BackupTest, TheTimerWaitsForAnEditInStepsToEnd) {
  auto service = make_service();
  clock_.advance(30s);
  {
    const ItemStore::EditInSteps importing = store_.edit_in_steps();
    store_.append(StoreList::Items, record("甲"));
    EXPECT_FALSE(service->backup_timer_tick());
    service->wait_idle();
    store_.append(StoreList::Items, record("乙"));
  }
  EXPECT_FALSE(fs::exists(service->backup_file_path(BackupKind::LastData)));
  ASSERT_TRUE(service->backup_timer_tick());
  service->wait_idle();
  EXPECT_EQ(file_lines(service->backup_file_path(BackupKind::LastData)),
            (std::vector<std::string>{record("甲"), record("乙")}));
}

// A full disk, told by each writer of the data folder in its own words, once per cause,
// and each does what its words say: the automatic backups write the list, with the edit
// made meanwhile, at the timer's first turn after space came back; the backup before a
// batch edit is not written again; the final backups leave a note the next start shows.
TEST_F(BackupTest, EachWritersFullDiskBoxSaysWhatThatWriterDoes) {
  std::vector<std::string> told;
  platform::write_failure_report().reset();
  platform::write_failure_report().set_teller([&](const std::string& text) { told.push_back(text); });
  struct ForgetTeller {
    ~ForgetTeller() { platform::write_failure_report().reset(); }
  } forget_teller;
  test::FullDisk disk;
  auto service = make_service(disk.writer());
  const auto tick = [&] {
    clock_.advance(30s);
    ASSERT_TRUE(service->backup_timer_tick());
    service->wait_idle();
  };
  store_.append(StoreList::Items, record("甲"));
  service->backup_start_auto();
  service->wait_idle();
  // A batch edit on a full disk: the backup before it, then the automatic ones after it,
  // and the timer's turns while the disk stays full.
  disk.full = true;
  service->backup_start(BackupKind::BeforeBatchEdit);
  const fs::path before_edit = service->backup_file_path(BackupKind::BeforeBatchEdit);
  store_.replace(StoreList::Items, 0, record("甲改"));
  service->backup_start_auto();
  service->wait_idle();
  tick();
  tick();
  ASSERT_EQ(told.size(), 2u) << "one box for each writer";
  const fs::path last = service->backup_file_path(BackupKind::LastData);
  EXPECT_EQ(told[0], platform::write_failure_text(before_edit, ENOSPC, kBeforeBatchEditFailedSequel))
      << readable(told[0]);
  EXPECT_EQ(told[1], platform::write_failure_text(last, ENOSPC, kAutoBackupFailedSequel)) << readable(told[1]);
  for (const std::string& box : told) {
    EXPECT_EQ(box.find("此后的修改不会保存"), std::string::npos) << readable(box);
  }

  disk.full = false;
  tick();
  EXPECT_EQ(file_lines(last), std::vector<std::string>{record("甲改")});
  EXPECT_EQ(file_lines(service->backup_file_path(BackupKind::WholeDay)),
            (std::vector<std::string>{record("甲"), record("甲改")}));
  for (int turn = 0; turn < 3; ++turn) tick();
  EXPECT_FALSE(fs::exists(before_edit)) << "the backup before the edit written after all";
  EXPECT_EQ(told.size(), 2u);

  disk.full = true;
  store_.replace(StoreList::Items, 0, record("甲再改"));
  service->backup_auto_now();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[2], platform::write_failure_text(last, ENOSPC, kFinalBackupFailedSequel)) << readable(told[2]);
  const std::string note = unwritten_at_end_take(temp_.path());
  EXPECT_NE(note.find(platform::gbk_name(last)), std::string::npos) << readable(note);
  EXPECT_EQ(file_lines(last), std::vector<std::string>{record("甲改")});
}

// A write that fails leaves the file and its earlier generations as they were, whether it
// fails before its first part or in the middle.
TEST_F(BackupTest, FailedWriteKeepsTheGenerationsAsTheyWere) {
  store_.append(StoreList::Items, record("甲"));
  {
    auto service = make_service();
    ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
    store_.append(StoreList::Items, record("乙"));
    ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  }
  const fs::path last = data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt");
  store_.append(StoreList::Items, record("丙"));
  const BackupPartWriter failures[] = {
      [](int, std::string_view) {
        errno = ENOSPC;
        return false;
      },
      [](int fd, std::string_view part) {
        backup_part_write(fd, part.substr(0, part.size() / 2));
        errno = EIO;
        return false;
      }};
  for (const BackupPartWriter& writer : failures) {
    auto failing = make_service(writer);
    EXPECT_EQ(failing->backup_write(BackupKind::LastData), BackupOutcome::Failed);
    EXPECT_EQ(file_lines(last), (std::vector<std::string>{record("甲"), record("乙")}));
    EXPECT_EQ(file_lines(backup_generation_path(last, 1)), std::vector<std::string>{record("甲")});
    EXPECT_FALSE(fs::exists(backup_generation_path(last, 2)));
  }
}

// The automatic backups write only a list that changed since the day's files were written:
// an idle period writes nothing and the label keeps the last backup's time; a change, a
// new day or a file gone are written again. The last data comes first.
TEST_F(BackupTest, AutomaticBackupsWriteOnlyAChangedListTheLastDataFirst) {
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  service->backup_start_auto();
  service->wait_idle();
  ASSERT_EQ(observer_.captions.size(), 2u);
  EXPECT_EQ(observer_.kinds, (std::vector<BackupKind>{BackupKind::LastData, BackupKind::WholeDay}));
  const fs::path last = service->backup_file_path(BackupKind::LastData);
  const fs::path day = service->backup_file_path(BackupKind::WholeDay);
  const auto last_time = fs::last_write_time(last);
  const auto day_time = fs::last_write_time(day);

  const auto tick = [&] {
    clock_.advance(30s);
    EXPECT_TRUE(service->backup_timer_tick());
    service->wait_idle();
  };
  tick();
  service->backup_auto_now();
  EXPECT_EQ(observer_.captions.size(), 2u) << "an unchanged list written again";
  EXPECT_EQ(fs::last_write_time(last), last_time);
  EXPECT_EQ(fs::last_write_time(day), day_time);
  EXPECT_FALSE(fs::exists(backup_generation_path(last, 1)));
  EXPECT_TRUE(service->schedule().next_due().has_value()) << "the timer runs on";

  store_.replace(StoreList::Items, 0, record("甲改"));
  tick();
  EXPECT_EQ(observer_.captions.size(), 4u);
  EXPECT_EQ(file_lines(last), std::vector<std::string>{record("甲改")});

  fs::remove(last);
  tick();
  EXPECT_EQ(observer_.captions.size(), 6u);
  EXPECT_TRUE(fs::exists(last));

  at({2016, 10, 2, 0, 0, 5});
  tick();
  EXPECT_EQ(observer_.captions.size(), 8u);
  EXPECT_EQ(file_lines(data_file("2016年10月2日商品数据备份-自动备份【最后一次数据】.txt")),
            std::vector<std::string>{record("甲改")});
}

// What a restart reads first is written first: while the day's file of a long day is
// still being written, the last data already holds the edit (a shutdown that kills the
// program soon after its end began loses nothing).
TEST_F(BackupTest, TheEditIsInTheLastDataWhileTheDayIsStillWritten) {
  std::mutex gate;
  std::unique_lock held(gate);
  std::atomic<bool> day_waiting{false};
  auto service = make_service([&](int fd, std::string_view part) {
    char target[4096] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)).find(platform::gbk_to_utf8("全天数据")) !=
                     std::string_view::npos) {
      day_waiting = true;
      std::lock_guard wait(gate);
    }
    return backup_part_write(fd, part);
  });
  for (int i = 0; i < 50; ++i) store_.append(StoreList::Items, record("商品" + std::to_string(i)));
  store_.replace(StoreList::Items, 7, record("库存118"));
  service->backup_start_auto();
  while (!day_waiting) std::this_thread::yield();
  const std::vector<std::string> last = file_lines(service->backup_file_path(BackupKind::LastData));
  ASSERT_EQ(last.size(), 50u);
  EXPECT_EQ(last[7], record("库存118"));
  EXPECT_FALSE(fs::exists(service->backup_file_path(BackupKind::WholeDay)) &&
               fs::file_size(service->backup_file_path(BackupKind::WholeDay)) > 0);
  held.unlock();
  service->wait_idle();
  EXPECT_EQ(file_lines(service->backup_file_path(BackupKind::WholeDay)).size(), 50u);
}

// The start-up import takes the last data of the newest date, whatever else lies in the
// folder.
TEST_F(BackupTest, StartUpImportTakesTheNewestLastData) {
  auto service = make_service();
  platform::ScriptedSellerPort port;
  EXPECT_EQ(service->backup_import_last_data(port).outcome, LastDataImport::Outcome::Missing);

  const std::pair<platform::DateTime, const char*> days[] = {
      {{2016, 9, 29, 10, 0, 0}, "九月二十九"}, {{2016, 9, 30, 10, 0, 0}, "九月三十"}, {{2016, 9, 8, 10, 0, 0}, "九月八"},
      {{2017, 1, 1, 10, 0, 0}, "时钟错了"}};
  for (const auto& [when, title] : days) {
    at(when);
    store_.clear(StoreList::Items);
    store_.append(StoreList::Items, record(title));
    service->backup_start_auto();
    service->wait_idle();
    ASSERT_EQ(service->backup_write(BackupKind::BeforeBatchEdit), BackupOutcome::Written);
  }
  store_.clear(StoreList::Items);
  at({2016, 10, 1, 9, 0, 0});
  LastDataImport imported = service->backup_import_last_data(port);
  EXPECT_EQ(imported.outcome, LastDataImport::Outcome::Imported);
  EXPECT_EQ(imported.path, data_file("2016年9月30日商品数据备份-自动备份【最后一次数据】.txt"));
  EXPECT_EQ(store_.items().to_vector(), std::vector<std::string>{record("九月三十")});
  EXPECT_TRUE(port.asked().empty());
}

// A crash in the middle of a write: the temporary file is left half written and never
// renamed. The day's files stay whole, and the next backups complete them.
TEST_F(BackupTest, InterruptedWriteLeavesTheOldFileWhole) {
  store_.append(StoreList::Items, record("甲"));
  const fs::path whole_day = data_file("2016年10月1日商品数据备份-自动备份【全天数据】.txt");
  const fs::path last = data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt");
  {
    auto service = make_service();
    service->backup_auto_now();
  }
  const auto day_before = platform::read_file(whole_day);
  const auto last_before = platform::read_file(last);
  ASSERT_TRUE(day_before && last_before);

  store_.append(StoreList::Items, record("乙"));
  observer_.captions.clear();
  {
    auto crashing = make_service([](int fd, std::string_view part) {
      backup_part_write(fd, part.substr(0, part.size() / 2));
      errno = EIO;
      return false;
    });
    EXPECT_EQ(crashing->backup_write(BackupKind::WholeDay), BackupOutcome::Failed);
    EXPECT_EQ(crashing->backup_write(BackupKind::LastData), BackupOutcome::Failed);
    EXPECT_TRUE(observer_.captions.empty()) << "no backup time shown for a failed write";
    EXPECT_TRUE(crashing->schedule().next_due().has_value()) << "the timer runs again";
  }
  EXPECT_EQ(platform::read_file(whole_day), day_before);
  EXPECT_EQ(platform::read_file(last), last_before);

  auto service = make_service();
  service->backup_auto_now();
  EXPECT_EQ(file_lines(whole_day), (std::vector<std::string>{record("甲"), record("乙")}));
  EXPECT_EQ(file_lines(last), (std::vector<std::string>{record("甲"), record("乙")}));
}

// With the real writer a write that cannot complete (the target is a folder) fails
// without touching what is there.
TEST_F(BackupTest, FailedWriteIsReportedNotShownAsDone) {
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  const fs::path target = service->backup_file_path(BackupKind::LastData);
  fs::create_directories(target / "keep");
  EXPECT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Failed);
  EXPECT_TRUE(fs::exists(target / "keep"));
  EXPECT_TRUE(observer_.kinds.empty());
}

// A data folder that cannot take the backups (here a file stands where it belongs) is
// told to the seller once, however often the backups come round, and told again only
// after backups worked in between.
TEST_F(BackupTest, FailingAutomaticBackupsAreToldOncePerCause) {
  std::vector<std::string> told;
  platform::write_failure_report().reset();
  platform::write_failure_report().set_teller([&](const std::string& text) { told.push_back(text); });
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  const fs::path data_folder = temp_.path() / platform::fs_path("商品数据");
  ASSERT_TRUE(platform::write_file_atomically(data_folder, "not a folder"));
  for (int round = 0; round < 3; ++round) {
    service->backup_start_auto();
    service->wait_idle();
  }
  EXPECT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Failed);
  EXPECT_TRUE(observer_.kinds.empty()) << "nothing shown as saved";
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find(platform::gbk_name(data_folder)), std::string::npos) << readable(told[0]);
  // In the automatic backups' own words: they try again at every turn of the timer.
  EXPECT_TRUE(told[0].ends_with(kAutoBackupFailedSequel)) << readable(told[0]);

  fs::remove(data_folder);
  EXPECT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  fs::remove_all(data_folder);
  ASSERT_TRUE(platform::write_file_atomically(data_folder, "not a folder again"));
  EXPECT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Failed);
  EXPECT_EQ(told.size(), 2u);
  platform::write_failure_report().reset();
}

// The day's file takes from the list's changes the rows to look at, not from a walk over
// the list: after any mix of appends, edits, batch edits, removals, clears and edits back
// to an earlier text between backups, it is byte for byte the file that a look at every
// row makes.
TEST_F(BackupTest, TheDayFileFollowsTheChangesAsAWalkOverTheListWould) {
  auto service = make_service();
  WholeDayFile walked;
  const fs::path walked_path = temp_.path() / "walked.txt";
  const fs::path day = service->backup_file_path(BackupKind::WholeDay);
  std::mt19937 random(47);
  int texts = 0;
  const auto text = [&] { return record("商品" + std::to_string(random() % 4 == 0 ? texts / 2 : ++texts)); };
  for (int step = 0; step < 400; ++step) {
    const std::size_t count = store_.count(StoreList::Items);
    const auto any_row = [&] { return static_cast<std::size_t>(random() % std::max<std::size_t>(count, 1)); };
    switch (random() % 8) {
      case 0:
      case 1: store_.append(StoreList::Items, text()); break;
      case 2: store_.append_all(StoreList::Items, {text(), text()}); break;
      case 3:
      case 4: store_.replace(StoreList::Items, any_row(), text()); break;
      case 5: {
        std::vector<std::size_t> rows;
        for (std::size_t row = random() % 3; row < count; row += 3) rows.push_back(row);
        store_.update_rows(StoreList::Items, rows, [&](std::size_t, const std::string&) { return text(); });
        break;
      }
      case 6: store_.remove_rows(StoreList::Items, {any_row()}); break;
      default:
        if (random() % 8 == 0) store_.clear(StoreList::Items);
        break;
    }
    if (random() % 3 != 0) continue;
    const ItemRows rows = store_.items();
    if (rows.empty()) continue;
    ASSERT_EQ(service->backup_write(BackupKind::WholeDay, rows), BackupOutcome::Written);
    ASSERT_TRUE(walked.append_new_lines(walked_path, rows, backup_part_write));
    ASSERT_EQ(platform::read_file(day), platform::read_file(walked_path)) << "step " << step;
  }
  EXPECT_GT(file_lines(day).size(), 100u);
}

// A sync that fails is a failed backup, for the last data as for the day's file: not shown
// as saved, told through the write-failure report, and the file holds what it held.
TEST_F(BackupTest, AFailedSyncIsAFailedBackup) {
  struct FailingSyncs {
    explicit FailingSyncs(std::string_view gbk_name) {
      std::lock_guard guard(failing_sync_mutex);
      failing_sync_name = platform::gbk_to_utf8(gbk_name);
    }
    ~FailingSyncs() {
      std::lock_guard guard(failing_sync_mutex);
      failing_sync_name.clear();
    }
  };
  std::vector<std::string> told;
  platform::write_failure_report().reset();
  platform::write_failure_report().set_teller([&](const std::string& text) { told.push_back(text); });
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  ASSERT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  const fs::path last = service->backup_file_path(BackupKind::LastData);
  const fs::path day = service->backup_file_path(BackupKind::WholeDay);
  store_.replace(StoreList::Items, 0, record("甲改"));
  const std::size_t shown = observer_.kinds.size();

  {
    FailingSyncs failing("最后一次数据");
    EXPECT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Failed);
  }
  EXPECT_EQ(file_lines(last), std::vector<std::string>{record("甲")});
  EXPECT_FALSE(fs::exists(backup_generation_path(last, 1)));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], platform::write_failure_text(last, EIO, kAutoBackupFailedSequel)) << readable(told[0]);

  // A write into the folder that works lets the same cause be told again.
  ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  {
    FailingSyncs failing("全天数据");
    EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Failed);
  }
  EXPECT_EQ(file_lines(day), std::vector<std::string>{record("甲")});
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], platform::write_failure_text(day, EIO, kAutoBackupFailedSequel)) << readable(told[1]);
  EXPECT_EQ(observer_.kinds.size(), shown + 1) << "only the last data that was written is shown";

  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  EXPECT_EQ(file_lines(day), (std::vector<std::string>{record("甲"), record("甲改")}));
  platform::write_failure_report().reset();
}

// Backups started on their own (before a batch edit) are written in the order they were
// started, each of the list as it was then, before an automatic backup started after them.
TEST_F(BackupTest, StartedBackupsAreWrittenBeforeLaterAutomaticOnes) {
  std::mutex gate;
  std::unique_lock held(gate);
  std::atomic<bool> first_waiting{false};
  auto service = make_service([&](int fd, std::string_view part) {
    char target[4096] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0 && !first_waiting &&
        std::string_view(target, static_cast<std::size_t>(n)).find(platform::gbk_to_utf8("批量编辑前数据")) !=
            std::string_view::npos) {
      first_waiting = true;
      std::lock_guard wait(gate);
    }
    return backup_part_write(fd, part);
  });
  store_.append(StoreList::Items, record("甲"));
  service->backup_start(BackupKind::BeforeBatchEdit);
  const fs::path first = service->backup_file_path(BackupKind::BeforeBatchEdit);
  while (!first_waiting) std::this_thread::yield();
  // While the first is being written: a second one, of the list edited once, then the
  // automatic backups of the list edited again.
  store_.replace(StoreList::Items, 0, record("甲改"));
  clock_.advance(5s);
  service->backup_start(BackupKind::BeforeBatchEdit);
  const fs::path second = service->backup_file_path(BackupKind::BeforeBatchEdit);
  ASSERT_NE(first, second);
  store_.replace(StoreList::Items, 0, record("甲再改"));
  service->backup_start_auto();
  held.unlock();
  service->wait_idle();

  std::lock_guard guard(observer_.mutex);
  EXPECT_EQ(observer_.kinds, (std::vector<BackupKind>{BackupKind::BeforeBatchEdit, BackupKind::BeforeBatchEdit,
                                                       BackupKind::LastData, BackupKind::WholeDay}));
  EXPECT_EQ(file_lines(first), std::vector<std::string>{record("甲")});
  EXPECT_EQ(file_lines(second), std::vector<std::string>{record("甲改")});
  EXPECT_EQ(file_lines(service->backup_file_path(BackupKind::LastData)), std::vector<std::string>{record("甲再改")});
}

TEST_F(BackupTest, AnEmptyListWritesNothing) {
  auto service = make_service();
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Empty);
  EXPECT_FALSE(fs::exists(service->backup_file_path(BackupKind::WholeDay)));
  EXPECT_TRUE(observer_.kinds.empty());

  store_.append(StoreList::Items, record("甲"));
  const fs::path export_path = service->export_file_path(temp_.path(), 1);
  EXPECT_EQ(service->backup_write(BackupKind::Export, export_path), BackupOutcome::Written);
  EXPECT_EQ(file_lines(export_path), std::vector<std::string>{record("甲")});
  ASSERT_EQ(observer_.captions.size(), 1u);
  EXPECT_EQ(readable(observer_.captions[0]), readable("2016-10-01 09:05:00 商品数据已备份！"));
}

// The timer: due 30 s after the last backup ended, stopped while one runs.
TEST_F(BackupTest, AutomaticBackupsFollowTheSchedule) {
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  EXPECT_FALSE(service->backup_timer_tick());
  clock_.advance(29s);
  EXPECT_FALSE(service->backup_timer_tick());
  clock_.advance(1s);
  EXPECT_TRUE(service->backup_timer_tick());
  service->wait_idle();
  EXPECT_EQ(file_lines(data_file("2016年10月1日商品数据备份-自动备份【全天数据】.txt")),
            std::vector<std::string>{record("甲")});
  EXPECT_EQ(file_lines(data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt")),
            std::vector<std::string>{record("甲")});

  EXPECT_FALSE(service->backup_timer_tick()) << "re-armed when the backup ended";
  clock_.advance(29s);
  EXPECT_FALSE(service->schedule().due());
  clock_.advance(1s);
  EXPECT_TRUE(service->backup_timer_tick());
  service->wait_idle();
}

// The list is taken when the backup starts; what the store does afterwards is not in it.
// The object's end waits for a pending backup, so the program's end never loses it.
TEST_F(BackupTest, AutomaticBackupWritesTheListAsItWasAndFinishesAtTheEnd) {
  for (int i = 0; i < 200; ++i) store_.append(StoreList::Items, record("商品" + std::to_string(i)));
  {
    auto service = make_service();
    service->backup_start_auto();
    store_.clear(StoreList::Items);
  }
  EXPECT_EQ(file_lines(data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt")).size(), 200u);
  EXPECT_EQ(file_lines(data_file("2016年10月1日商品数据备份-自动备份【全天数据】.txt")).size(), 200u);
}

TEST_F(BackupTest, LastDataFileIsTheWholeText) {
  for (int i = 0; i < 300; ++i) store_.append(StoreList::Items, record("商品" + std::to_string(i)));
  auto service = make_service();
  ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  EXPECT_EQ(platform::read_file(service->backup_file_path(BackupKind::LastData)), backup_file_text(store_.items()));
}

// A long line lets the windows run once it is read; an import started from them meanwhile
// reads its own file and leaves the first import's lines as they were.
TEST_F(BackupTest, ImportStartedWhileALongLineIsReadLeavesTheFirstWhole) {
  std::string outer;
  for (int i = 0; i < 300; ++i) outer += web::encipher_text(record("外" + std::to_string(i)), kBackupKey) + "\r\n";
  outer += web::encipher_text(record(std::string(300000, 'L')), kBackupKey) + "\r\n";
  for (int i = 300; i < 600; ++i) outer += web::encipher_text(record("外" + std::to_string(i)), kBackupKey) + "\r\n";
  std::string inner;
  for (int i = 0; i < 400; ++i) inner += web::encipher_text(record("内" + std::to_string(i)), kBackupKey) + "\r\n";
  const fs::path outer_path = temp_.path() / "outer.txt";
  const fs::path inner_path = temp_.path() / "inner.txt";
  ASSERT_TRUE(platform::write_file_atomically(outer_path, outer));
  ASSERT_TRUE(platform::write_file_atomically(inner_path, inner));

  ItemStore inner_store;
  auto inner_service = make_service({}, &inner_store);
  bool started = false;
  // The windows' events, pumped while the long line is deciphered, start the second import.
  struct Windows final : platform::SellerPort {
    std::function<void()> events;
    void pump() override { events(); }
  } windows;
  windows.events = [&] {
    if (std::exchange(started, true)) return;
    EXPECT_EQ(inner_service->backup_import_file(inner_path).added, 400u);
  };
  auto service = make_service();
  EXPECT_EQ(service->backup_import_file(outer_path, windows).added, 601u);
  ASSERT_TRUE(started);
  EXPECT_EQ(store_.items().to_vector(), backup_import_lines(outer).records);
  EXPECT_EQ(inner_store.items().to_vector(), backup_import_lines(inner).records);
}

TEST_F(BackupTest, ImportAppendsAndCountsWhatItSkipped) {
  auto service = make_service();
  const fs::path path = temp_.path() / platform::fs_path("导入.txt");
  std::string file = web::encipher_text(record("甲"), kBackupKey) + "\r\n" +
                     web::encipher_text(record("乙", 30), kBackupKey) + "\r\n";
  ASSERT_TRUE(platform::write_file_atomically(path, file));
  store_.append(StoreList::Items, record("原有"));

  ScriptedDialogs dialogs;
  dialogs.import_file = path;
  EXPECT_EQ(service->backup_import(dialogs), 1u);
  EXPECT_EQ(dialogs.asked_folder, temp_.path() / platform::fs_path("商品数据"));
  EXPECT_EQ(readable(dialogs.asked_filter), readable("文本文件（*.txt）|*.txt"));
  ASSERT_EQ(dialogs.port.asked().size(), 1u);
  EXPECT_EQ(readable(dialogs.port.asked()[0].text), readable("导入了1个商品，另有1行不是完整的商品数据，已跳过"));

  // Importing twice appends twice; a clean file says nothing.
  ASSERT_TRUE(platform::write_file_atomically(path, web::encipher_text(record("甲"), kBackupKey) + "\r\n"));
  EXPECT_EQ(service->backup_import(dialogs), 1u);
  EXPECT_EQ(dialogs.port.asked().size(), 1u);
  EXPECT_EQ(store_.items().to_vector(), (std::vector<std::string>{record("原有"), record("甲"), record("甲")}));

  // A file that cannot be read is said to be so.
  dialogs.import_file = temp_.path() / "missing.txt";
  EXPECT_EQ(service->backup_import(dialogs), 0u);
  ASSERT_EQ(dialogs.port.asked().size(), 2u);
  EXPECT_EQ(readable(dialogs.port.asked()[1].text), readable("无法读取所选的文件：missing.txt"));

  dialogs.import_file.reset();
  EXPECT_EQ(service->backup_import(dialogs), 0u);
  EXPECT_EQ(store_.count(StoreList::Items), 3u);
}

TEST_F(BackupTest, ExportWritesANewFileAndConfirms) {
  auto service = make_service();
  ScriptedDialogs dialogs;
  dialogs.export_folder = temp_.path();
  EXPECT_EQ(service->backup_export(dialogs), BackupOutcome::Empty);
  EXPECT_TRUE(dialogs.asked_prompt.empty()) << "an empty list asks nothing";

  for (int i = 0; i < 12; ++i) store_.append(StoreList::Items, record("商品" + std::to_string(i)));
  dialogs.export_folder.reset();
  EXPECT_EQ(service->backup_export(dialogs), BackupOutcome::Skipped);
  EXPECT_EQ(readable(dialogs.asked_prompt), readable("请选择保存到的文件夹"));
  EXPECT_EQ(dialogs.port.asked().size(), 0u);

  dialogs.export_folder = temp_.path();
  EXPECT_EQ(service->backup_export(dialogs), BackupOutcome::Written);
  const fs::path path = temp_.path() / platform::fs_path("商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt");
  EXPECT_EQ(file_lines(path), store_.items().to_vector());
  ASSERT_EQ(dialogs.port.asked().size(), 1u);
  EXPECT_EQ(readable(dialogs.port.asked()[0].text), readable("备份完成"));
  EXPECT_EQ(dialogs.port.asked()[0].style, 4160);
  EXPECT_EQ(readable(dialogs.port.asked()[0].title), readable("提示"));

  auto failing = make_service([](int, std::string_view) {
    errno = ENOSPC;
    return false;
  });
  EXPECT_EQ(failing->backup_export(dialogs), BackupOutcome::Failed);
  ASSERT_EQ(dialogs.port.asked().size(), 2u);
  EXPECT_NE(readable(dialogs.port.asked()[1].text), readable("备份完成"));
}

}  // namespace
}  // namespace tavrilo::items
