#include "items/backup.h"

#include "items/item_record.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/seller_port.h"
#include "platform/write_failures.h"
#include "web/record_scrambler.h"

#include "support/concat.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readable;

std::string record(std::string_view title, int fields = 35) {
  std::string line = "0|0|" + std::string(title);
  for (int n = 4; n <= fields; ++n) line += "|@@@";
  return line;
}

std::vector<std::string> file_lines(const std::string& gbk_path) {
  const auto bytes = platform::read_file(platform::fs_path(gbk_path));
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
  std::optional<std::string> choose_import_file(const std::string& initial_folder,
                                                std::string_view filter) override {
    asked_folder = initial_folder;
    asked_filter = std::string(filter);
    return import_file;
  }
  std::optional<std::string> choose_export_folder(std::string_view prompt) override {
    asked_prompt = std::string(prompt);
    return export_folder;
  }
  platform::SellerPort& seller() override { return port; }
  std::optional<std::string> import_file;
  std::optional<std::string> export_folder;
  std::string asked_folder, asked_filter, asked_prompt;
  platform::ScriptedSellerPort port;
};

class BackupTest : public ::testing::Test {
 protected:
  BackupTest() : clock_(platform::from_local({2016, 10, 1, 9, 5, 0})) {
  }

  std::unique_ptr<BackupService> make_service(BackupFileWriter writer = {}) {
    BackupServiceOptions options;
    options.program_folder = folder();
    options.clock = &clock_;
    options.publishing_active = [this] { return publishing_.load(); };
    options.observer = &observer_;
    options.file_writer = std::move(writer);
    return std::make_unique<BackupService>(store_, std::move(options));
  }
  std::string folder() const { return platform::gbk_name(temp_.path()); }
  std::string data_file(std::string_view name) const {
    return platform::path_join(platform::path_join(folder(), "商品数据"), name);
  }
  void at(platform::DateTime when) { clock_.set(platform::from_local(when)); }

  test::TempFolder temp_;
  platform::ManualClock clock_;
  ItemStore store_;
  std::atomic<bool> publishing_{false};
  RecordingObserver observer_;
};

TEST_F(BackupTest, FileNamesAtTheStatedTimes) {
  auto service = make_service();
  struct Case {
    platform::DateTime when;
    BackupKind kind;
    const char* name;
  };
  const Case cases[] = {
      {{2016, 10, 1, 9, 5, 0}, BackupKind::WholeDay, "2016年10月1日商品数据备份-自动备份【全天数据】.txt"},
      {{2016, 10, 1, 23, 59, 59}, BackupKind::LastData, "2016年10月1日商品数据备份-自动备份【最后一次数据】.txt"},
      {{2016, 10, 1, 9, 5, 3}, BackupKind::BeforeBatchEdit,
       "2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时5分3秒】.txt"},
      {{2016, 10, 1, 9, 0, 0}, BackupKind::BeforeBatchEdit,
       "2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时】.txt"},
      {{2016, 10, 1, 0, 0, 0}, BackupKind::BeforeBatchEdit,
       "2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日】.txt"},
  };
  for (const Case& c : cases) {
    at(c.when);
    EXPECT_EQ(readable(service->backup_file_path(c.kind)), readable(data_file(c.name)));
  }
  at({2016, 10, 1, 9, 5, 0});
  EXPECT_EQ(readable(service->export_file_path("/out", 12)),
            readable("/out/商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt"));
  EXPECT_EQ(readable(service->export_file_path("/out/", 12)),
            readable("/out/商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt"));
}

// The whole-day file keeps every version seen that day once; the last-data file only the
// last state.
TEST_F(BackupTest, WholeDayFileMergesAndDedupes) {
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  store_.append(StoreList::Items, record("乙"));
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  const std::string whole_day = data_file("2016年10月1日商品数据备份-自动备份【全天数据】.txt");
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

TEST(BackupWholeDayMerge, KeepsFirstOccurrencesInPlace) {
  EXPECT_EQ(backup_whole_day_merge("A\r\nB\r\nA\r\n\r\n", "C\r\nB\r\nD"), "A\r\nB\r\nC\r\nD\r\n");
  EXPECT_EQ(backup_whole_day_merge("", "X\r\nX\r\n"), "X\r\n");
}

// The whole-day merge that reads the old file block by block and keeps only hashes gives
// the file the rule gives: first occurrences in place, later ones gone, blank lines gone,
// odd line ends (LF alone, CR before CR LF, a last line without its end) read as the rule
// reads them. Every block and part size, and a hash every line shares, so that each drop
// rests on the byte comparison alone.
TEST(WholeDayMerge, GivesTheRulesFileInAnyBlockSize) {
  platform::Random random(20240601);
  std::vector<std::string> pool;
  for (int i = 0; i < 12; ++i) pool.push_back(record("商品" + std::to_string(i)));
  const std::vector<std::string> odd = {"", "\r", "abc", "abc\r", "abc\r\r", "ab", "\r\r"};
  const std::string_view ends[] = {"\r\n", "\n", "\r\r\n"};
  test::TempFolder temp;
  for (int round = 0; round < 400; ++round) {
    std::string old;
    const int old_lines = static_cast<int>(random.between(0, 20));
    for (int i = 0; i < old_lines; ++i) {
      old += random.between(0, 3) == 0 ? odd[static_cast<std::size_t>(random.between(0, 6))]
                                       : web::encipher_text(pool[static_cast<std::size_t>(random.between(0, 11))], kBackupKey);
      if (i + 1 < old_lines || random.between(0, 1) == 0) old += ends[random.between(0, 2)];
    }
    ItemStore store;
    for (int i = static_cast<int>(random.between(0, 15)); i > 0; --i) {
      store.append(StoreList::Items, pool[static_cast<std::size_t>(random.between(0, 11))]);
    }
    const ItemRows rows = store.items();
    const bool has_old = round % 3 != 0;
    const std::string expected = backup_whole_day_merge(has_old ? old : std::string(), backup_file_text(rows));

    const fs::path path = temp.path() / ("day-" + std::to_string(round) + ".txt");
    if (has_old) std::ofstream(path, std::ios::binary) << old;
    const std::size_t chunk = std::vector<std::size_t>{1, 7, 64, 4096, kBackupChunkBytes}[round % 5];
    const BackupLineHash shared = [](std::string_view) -> std::uint64_t { return 42; };
    WholeDayMerge merge(rows, chunk, round % 2 == 0 ? shared : backup_line_hash);
    ASSERT_TRUE(merge.open_old(path));
    std::string merged;
    for (platform::ChunkStep step = platform::ChunkStep::more; step == platform::ChunkStep::more;) {
      std::string part;
      step = merge.next(part);
      ASSERT_NE(step, platform::ChunkStep::failed);
      merged += part;
    }
    ASSERT_EQ(merged, expected) << "round " << round << " chunk " << chunk << "\nold: " << readable(old);
  }
}

// A write that replaces a file keeps the file it replaces as an earlier generation, three
// at most, the newest first; they are listed by their whole names, the latest written
// first, with the records each holds.
TEST_F(BackupTest, ReplacedFilesAreKeptAsEarlierGenerations) {
  auto service = make_service();
  for (int i = 1; i <= 5; ++i) {
    store_.append(StoreList::Items, record("商品" + std::to_string(i)));
    ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  }
  const std::string last = data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt");
  const std::vector<std::string> names = {
      "2016年10月1日商品数据备份-自动备份【最后一次数据】.txt",
      "2016年10月1日商品数据备份-自动备份【最后一次数据-之前第1份】.txt",
      "2016年10月1日商品数据备份-自动备份【最后一次数据-之前第2份】.txt",
      "2016年10月1日商品数据备份-自动备份【最后一次数据-之前第3份】.txt"};
  EXPECT_EQ(readable(backup_generation_path(last, 2)), readable(data_file(names[2])));
  for (std::size_t n = 0; n < names.size(); ++n) {
    EXPECT_EQ(file_lines(data_file(names[n])).size(), 5 - n) << readable(names[n]);
    EXPECT_EQ(backup_file_record_count(data_file(names[n])), 5 - n) << readable(names[n]);
  }
  EXPECT_FALSE(fs::exists(platform::fs_path(backup_generation_path(last, 4))));

  // Written within one tick of the file system's clock, the files would tie.
  const auto now = fs::file_time_type::clock::now();
  for (std::size_t n = 0; n < names.size(); ++n) {
    fs::last_write_time(platform::fs_path(data_file(names[n])), now - std::chrono::minutes(n));
  }
  std::vector<std::string> listed;
  for (const BackupFileEntry& entry : backup_files_list(service->backup_folder())) {
    listed.push_back(readable(entry.name));
    EXPECT_TRUE(entry.written.has_value());
  }
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(readable(name));
  EXPECT_EQ(listed, expected);

  // Other files that a write replaces keep theirs the same way.
  EXPECT_EQ(readable(backup_generation_path("/d/商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt", 1)),
            readable("/d/商品数据备份-商品：12个 备份时间：2016年10月1日9时5分-之前第1份.txt"));
  ASSERT_EQ(service->backup_write(BackupKind::BeforeBatchEdit), BackupOutcome::Written);
  store_.clear(StoreList::Items);
  store_.append(StoreList::Items, record("批量编辑后"));
  ASSERT_EQ(service->backup_write(BackupKind::BeforeBatchEdit), BackupOutcome::Written);
  EXPECT_EQ(file_lines(backup_generation_path(service->backup_file_path(BackupKind::BeforeBatchEdit), 1)).size(), 5u);
}

// The seller imports an older backup into the empty list of a new start; the automatic
// backup then writes that older list as the last data, and the newest list stays in the
// earlier generation, whole and importable.
TEST_F(BackupTest, ImportingAnOlderBackupKeepsTheNewestList) {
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
  const std::string older = data_file("2016年10月1日商品数据备份-自动备份【批量编辑前数据-2016年10月1日9时5分】.txt");
  ItemStore restarted;
  BackupServiceOptions options;
  options.program_folder = folder();
  options.clock = &clock_;
  BackupService service(restarted, std::move(options));
  ASSERT_EQ(service.backup_import_file(older).added, 2u);
  clock_.advance(30s);
  ASSERT_TRUE(service.backup_timer_tick());
  service.wait_idle();

  const std::string last = service.backup_file_path(BackupKind::LastData);
  EXPECT_EQ(file_lines(last), (std::vector<std::string>{record("甲"), record("乙")}));
  EXPECT_EQ(file_lines(backup_generation_path(last, 1)), newest);
  restarted.clear(StoreList::Items);
  EXPECT_EQ(service.backup_import_file(backup_generation_path(last, 1)).added, 3u);
  EXPECT_EQ(restarted.items().to_vector(), newest);
}

// A write that fails leaves the file and its earlier generations as they were.
TEST_F(BackupTest, FailedWriteKeepsTheGenerationsAsTheyWere) {
  store_.append(StoreList::Items, record("甲"));
  {
    auto service = make_service();
    ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
    store_.append(StoreList::Items, record("乙"));
    ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  }
  const std::string last = data_file("2016年10月1日商品数据备份-自动备份【最后一次数据】.txt");
  store_.append(StoreList::Items, record("丙"));
  auto failing = make_service([](const fs::path&, const std::string&) { return false; });
  EXPECT_EQ(failing->backup_write(BackupKind::LastData), BackupOutcome::Failed);
  EXPECT_EQ(file_lines(last), (std::vector<std::string>{record("甲"), record("乙")}));
  EXPECT_EQ(file_lines(backup_generation_path(last, 1)), std::vector<std::string>{record("甲")});
  EXPECT_FALSE(fs::exists(platform::fs_path(backup_generation_path(last, 2))));
}

// The automatic backups write only a list that changed since the day's files were written:
// an idle period writes nothing and the label keeps the last backup's time; a change, a
// new day or a file gone are written again.
TEST_F(BackupTest, AutomaticBackupsWriteOnlyAChangedList) {
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  service->backup_start_auto();
  service->wait_idle();
  ASSERT_EQ(observer_.captions.size(), 2u);
  const fs::path last = platform::fs_path(service->backup_file_path(BackupKind::LastData));
  const fs::path day = platform::fs_path(service->backup_file_path(BackupKind::WholeDay));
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
  EXPECT_FALSE(fs::exists(platform::fs_path(backup_generation_path(platform::gbk_name(last), 1))));
  EXPECT_TRUE(service->schedule().next_due().has_value()) << "the timer runs on";

  store_.replace(StoreList::Items, 0, record("甲改"));
  tick();
  EXPECT_EQ(observer_.captions.size(), 4u);
  EXPECT_EQ(file_lines(platform::gbk_name(last)), std::vector<std::string>{record("甲改")});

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

// The start-up import takes the last data of the newest date, whatever else lies in the
// folder; today's file brought back is not written again by the first automatic backup.
TEST_F(BackupTest, StartUpImportTakesTheNewestLastData) {
  auto service = make_service();
  platform::ScriptedSellerPort port;
  EXPECT_EQ(service->backup_import_last_data(port).outcome, LastDataImport::Outcome::Missing);

  const std::pair<platform::DateTime, const char*> days[] = {
      {{2016, 9, 29, 10, 0, 0}, "九月二十九"}, {{2016, 9, 30, 10, 0, 0}, "九月三十"}, {{2016, 9, 8, 10, 0, 0}, "九月八"}};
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
  EXPECT_EQ(readable(imported.path), readable(data_file("2016年9月30日商品数据备份-自动备份【最后一次数据】.txt")));
  EXPECT_EQ(store_.items().to_vector(), std::vector<std::string>{record("九月三十")});
  EXPECT_TRUE(port.asked().empty());

  // Today's file: the next automatic backup finds the day's files holding the list.
  service->backup_start_auto();
  service->wait_idle();
  store_.clear(StoreList::Items);
  const std::size_t captions = observer_.captions.size();
  imported = service->backup_import_last_data(port);
  EXPECT_EQ(readable(imported.path), readable(service->backup_file_path(BackupKind::LastData)));
  clock_.advance(30s);
  ASSERT_TRUE(service->backup_timer_tick());
  service->wait_idle();
  EXPECT_EQ(observer_.captions.size(), captions);
  EXPECT_FALSE(fs::exists(platform::fs_path(backup_generation_path(imported.path, 1))));
}

// A crash in the middle of a write: the writer leaves half a temporary file and never
// gets to the rename. The day's file stays whole, and the next backup merges with it.
TEST_F(BackupTest, InterruptedWriteLeavesTheOldFileWhole) {
  store_.append(StoreList::Items, record("甲"));
  const std::string whole_day = data_file("2016年10月1日商品数据备份-自动备份【全天数据】.txt");
  {
    auto service = make_service();
    ASSERT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  }
  const auto before = platform::read_file(platform::fs_path(whole_day));
  ASSERT_TRUE(before);

  store_.append(StoreList::Items, record("乙"));
  observer_.captions.clear();
  {
    auto crashing = make_service([](const fs::path& path, const std::string& bytes) {
      std::ofstream half(path.parent_path() / test::concat(".", path.filename().string(), ".crash"), std::ios::binary);
      half.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
      return false;
    });
    EXPECT_EQ(crashing->backup_write(BackupKind::WholeDay), BackupOutcome::Failed);
    EXPECT_EQ(crashing->backup_write(BackupKind::LastData), BackupOutcome::Failed);
    EXPECT_TRUE(observer_.captions.empty()) << "no backup time shown for a failed write";
    EXPECT_TRUE(crashing->schedule().next_due().has_value()) << "the timer runs again";
  }
  EXPECT_EQ(platform::read_file(platform::fs_path(whole_day)), before);

  auto service = make_service();
  ASSERT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Written);
  EXPECT_EQ(file_lines(whole_day), (std::vector<std::string>{record("甲"), record("乙")}));
}

// With the real writer a write that cannot complete (the target is a folder) fails
// without touching what is there.
TEST_F(BackupTest, FailedWriteIsReportedNotShownAsDone) {
  auto service = make_service();
  store_.append(StoreList::Items, record("甲"));
  const fs::path target = platform::fs_path(service->backup_file_path(BackupKind::LastData));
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

  fs::remove(data_folder);
  EXPECT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  fs::remove_all(data_folder);
  ASSERT_TRUE(platform::write_file_atomically(data_folder, "not a folder again"));
  EXPECT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Failed);
  EXPECT_EQ(told.size(), 2u);
  platform::write_failure_report().reset();
}

TEST_F(BackupTest, SkippedWhilePublishingOrEmpty) {
  auto service = make_service();
  EXPECT_EQ(service->backup_write(BackupKind::WholeDay), BackupOutcome::Empty);
  EXPECT_FALSE(fs::exists(platform::fs_path(service->backup_file_path(BackupKind::WholeDay))));
  EXPECT_TRUE(observer_.kinds.empty());

  store_.append(StoreList::Items, record("甲"));
  publishing_ = true;
  for (BackupKind kind : {BackupKind::WholeDay, BackupKind::LastData, BackupKind::BeforeBatchEdit}) {
    EXPECT_EQ(service->backup_write(kind), BackupOutcome::Skipped);
  }
  // An export goes on while publishing.
  const std::string export_path = service->export_file_path(folder(), 1);
  EXPECT_EQ(service->backup_write(BackupKind::Export, export_path), BackupOutcome::Written);
  EXPECT_EQ(file_lines(export_path), std::vector<std::string>{record("甲")});
  ASSERT_EQ(observer_.captions.size(), 1u);
  EXPECT_EQ(readable(observer_.captions[0]), readable("2016-10-01 09:05:00 商品数据已备份！"));
}

// The timer: due 30 s after the last backup ended, stopped while one runs, and kept
// running without a backup while publishing.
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
  clock_.advance(30s);
  publishing_ = true;
  EXPECT_FALSE(service->backup_timer_tick());
  clock_.advance(29s);
  EXPECT_FALSE(service->schedule().due());
  clock_.advance(1s);
  publishing_ = false;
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

// The backup file written chunk by chunk is byte for byte the whole text written at once,
// whatever the chunk size: lines shorter than a chunk, longer than one, exactly one.
TEST(BackupFileChunks, StreamedFileEqualsTheWholeText) {
  ItemStore store;
  store.append(StoreList::Items, record("甲"));
  store.append(StoreList::Items, record(std::string(5000, 'x')));
  store.append(StoreList::Items, "");
  for (int i = 0; i < 50; ++i) store.append(StoreList::Items, record("商品" + std::to_string(i)));
  const ItemRows rows = store.items();
  const std::string whole = backup_file_text(rows);
  ASSERT_EQ(whole.substr(0, 4), web::encipher_text(rows[0], kBackupKey).substr(0, 4));

  test::TempFolder temp;
  for (std::size_t chunk : {std::size_t{1}, std::size_t{64}, std::size_t{4096}, kBackupChunkBytes}) {
    const fs::path path = temp.path() / ("streamed-" + std::to_string(chunk) + ".txt");
    ASSERT_TRUE(platform::write_file_atomically_chunks(path, backup_file_chunks(rows, chunk)));
    EXPECT_EQ(platform::read_file(path), whole) << "chunk " << chunk;
  }
}

TEST_F(BackupTest, LastDataFileIsTheWholeText) {
  for (int i = 0; i < 300; ++i) store_.append(StoreList::Items, record("商品" + std::to_string(i)));
  auto service = make_service();
  ASSERT_EQ(service->backup_write(BackupKind::LastData), BackupOutcome::Written);
  EXPECT_EQ(platform::read_file(platform::fs_path(service->backup_file_path(BackupKind::LastData))),
            backup_file_text(store_.items()));
}

// The import reads a file block by block: lines across block boundaries, one line longer
// than a block, LF-only ends and a last line without its end all come in as from the
// whole text.
TEST_F(BackupTest, FileImportReadInBlocksEqualsTheWholeText) {
  std::string text;
  for (int i = 0; i < 2500; ++i) {
    text += web::encipher_text(record("商品" + std::to_string(i)), kBackupKey);
    text += i % 7 == 0 ? "\n" : "\r\n";
    if (i == 1200) {
      text += web::encipher_text(record(std::string(700000, 'y')), kBackupKey) + "\r\n";
      text += "damaged line\r\n";
    }
  }
  text += web::encipher_text(record("末"), kBackupKey);
  const fs::path path = temp_.path() / "import.txt";
  ASSERT_TRUE(platform::write_file_atomically(path, text));

  const ImportedLines expected = backup_import_lines(text);
  ASSERT_EQ(expected.records.size(), 2502u);
  auto service = make_service();
  const ImportedLines imported = service->backup_import_file(platform::gbk_name(path));
  EXPECT_EQ(imported.added, expected.records.size());
  EXPECT_EQ(imported.skipped, expected.skipped);
  EXPECT_EQ(store_.items().to_vector(), expected.records);
  EXPECT_EQ(service->backup_import_file(platform::gbk_name(temp_.path() / "missing.txt")).added, 0u);
}

// A long line lets the windows run while it is deciphered; an import started from them
// meanwhile reads its own file and leaves the first import's lines as they were.
TEST_F(BackupTest, ImportStartedWhileALongLineIsReadLeavesTheFirstWhole) {
  std::string outer;
  for (int i = 0; i < 300; ++i) outer += web::encipher_text(record("外" + std::to_string(i)), kBackupKey) + "\r\n";
  outer += web::encipher_text(record(std::string(20000, 'L')), kBackupKey) + "\r\n";
  for (int i = 300; i < 600; ++i) outer += web::encipher_text(record("外" + std::to_string(i)), kBackupKey) + "\r\n";
  std::string inner;
  for (int i = 0; i < 400; ++i) inner += web::encipher_text(record("内" + std::to_string(i)), kBackupKey) + "\r\n";
  const fs::path outer_path = temp_.path() / "outer.txt";
  const fs::path inner_path = temp_.path() / "inner.txt";
  ASSERT_TRUE(platform::write_file_atomically(outer_path, outer));
  ASSERT_TRUE(platform::write_file_atomically(inner_path, inner));

  ItemStore inner_store;
  BackupServiceOptions options;
  options.program_folder = folder();
  BackupService inner_service(inner_store, options);
  bool started = false;
  // The windows' events, pumped while the long line is deciphered, start the second import.
  struct Windows final : platform::SellerPort {
    std::function<void()> events;
    void pump() override { events(); }
  } windows;
  windows.events = [&] {
    if (std::exchange(started, true)) return;
    EXPECT_EQ(inner_service.backup_import_file(platform::gbk_name(inner_path)).added, 400u);
  };
  auto service = make_service();
  EXPECT_EQ(service->backup_import_file(platform::gbk_name(outer_path), windows).added, 601u);
  ASSERT_TRUE(started);
  EXPECT_EQ(store_.items().to_vector(), backup_import_lines(outer).records);
  EXPECT_EQ(inner_store.items().to_vector(), backup_import_lines(inner).records);
}

// The import counts fields as the record split does: a separator inside a GBK character,
// a trailing separator, an empty line.
TEST(BackupImportLines, CountsFieldsAsTheRecordSplit) {
  const std::vector<std::string> lines = {
      record("甲"), record("甲", 34), record("甲", 36), record("甲") + "|", record("\x81|") ,
      record("\x81|", 34), "|", "a", std::string(34, '|'), std::string(35, '|')};
  for (const std::string& plain : lines) {
    const ImportedLines imported = backup_import_lines(web::encipher_text(plain, kBackupKey));
    const std::size_t fields = item_record_split(plain).size();
    const bool taken = fields == 35 || fields == 34;
    EXPECT_EQ(imported.records.size(), taken ? 1u : 0u) << plain << " fields " << fields;
  }
}

// Runs of high bytes of every length before a "|", some reaching back across the blocks
// the import looks at the text in: an odd run makes the "|" the trail of a double-byte
// character, an even one leaves it a separator. The import takes exactly the lines the
// record split gives 34 or 35 fields.
TEST(BackupImportLines, CountsFieldsAsTheRecordSplitWhateverTheRunsOfHighBytes) {
  platform::Random random(20240917);
  int taken_lines = 0;
  int refused_lines = 0;
  for (int round = 0; round < 600; ++round) {
    std::string plain = record(std::string(static_cast<std::size_t>(random.between(0, 70)), 'a'),
                               static_cast<int>(random.between(34, 36)));
    for (int inserts = static_cast<int>(random.between(1, 4)); inserts > 0; --inserts) {
      const std::size_t bar = plain.find('|', static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(plain.size()) - 1)));
      if (bar == std::string::npos) continue;
      plain.insert(bar, static_cast<std::size_t>(random.between(1, 140)), static_cast<char>(random.between(0x81, 0xFE)));
    }
    // A "|" at the very end opens no field unless it is the trail of a character.
    if (random.between(0, 3) == 0) plain += std::string(static_cast<std::size_t>(random.between(0, 3)), '\xB0') + "|";
    const std::size_t fields = item_record_split(plain).size();
    const ImportedLines imported = backup_import_lines(web::encipher_text(plain, kBackupKey));
    const bool taken = fields == 35 || fields == 34;
    ASSERT_EQ(imported.records.size(), taken ? 1u : 0u) << readable(plain) << " fields " << fields;
    if (taken) {
      ASSERT_EQ(item_record_split(imported.records[0]).size(), 35u) << readable(plain);
      ++taken_lines;
    } else {
      ++refused_lines;
    }
  }
  EXPECT_GT(taken_lines, 100);
  EXPECT_GT(refused_lines, 100);
}

TEST(BackupImportLines, TakesRecordsOf34Or35FieldsOnly) {
  std::string file;
  auto line = [&file](std::string_view plain, std::string_view key = kBackupKey) {
    file += web::encipher_text(plain, key) + "\r\n";
  };
  line(record("好", 35));
  line(record("短", 34));
  line(record("太短", 33));
  line(record("太长", 36));
  line(record("外来", 35), "another key");
  file += "not hex at all\r\n\r\n   \r\n";
  file += web::encipher_text(record("无结尾", 35), kBackupKey);  // last line without CR LF

  const ImportedLines imported = backup_import_lines(file);
  ASSERT_EQ(imported.records.size(), 3u);
  EXPECT_EQ(imported.records[0], record("好"));
  EXPECT_EQ(imported.records[1], record("短", 34) + "|@@@");
  EXPECT_EQ(item_record_split(imported.records[1]).size(), 35u);
  EXPECT_EQ(imported.records[2], record("无结尾"));
  EXPECT_EQ(imported.skipped, 4u);

  // A 34-field line whose last field ends in half a character: the padding stays a field
  // of its own instead of becoming the character's second byte.
  const std::string half = record("短", 33) + "|\xB0\xA1\xD6";
  ASSERT_EQ(item_record_split(half).size(), 34u);
  const ImportedLines padded = backup_import_lines(web::encipher_text(half, kBackupKey) + "\r\n");
  ASSERT_EQ(padded.records.size(), 1u);
  const auto fields = item_record_split(padded.records[0]);
  ASSERT_EQ(fields.size(), 35u);
  EXPECT_EQ(fields[33], "\xB0\xA1");
  EXPECT_EQ(fields[34], "@@@");

  // A 34-field line that ends in a separator (which opens no field) gets its 35th field
  // right after it, not a 36th; a "|" that is the trail of a character stays in its field.
  struct Case {
    std::string plain;
    std::string record;
  } cases[] = {
      {record("短", 34) + "|", record("短", 34) + "|@@@"},
      {record("短", 33) + "|\xB0|", record("短", 33) + "|\xB0||@@@"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(item_record_split(c.plain).size(), 34u) << readable(c.plain);
    const ImportedLines closed = backup_import_lines(web::encipher_text(c.plain, kBackupKey));
    ASSERT_EQ(closed.records.size(), 1u) << readable(c.plain);
    EXPECT_EQ(closed.records[0], c.record);
    EXPECT_EQ(item_record_split(closed.records[0]).size(), 35u) << readable(c.plain);
  }
}

TEST_F(BackupTest, ImportAppendsAndCountsWhatItSkipped) {
  auto service = make_service();
  const std::string path = folder() + "/导入.txt";
  std::string file = web::encipher_text(record("甲"), kBackupKey) + "\r\n" +
                     web::encipher_text(record("乙", 30), kBackupKey) + "\r\n";
  ASSERT_TRUE(platform::write_file_atomically(platform::fs_path(path), file));
  store_.append(StoreList::Items, record("原有"));

  ScriptedDialogs dialogs;
  dialogs.import_file = path;
  EXPECT_EQ(service->backup_import(dialogs), 1u);
  EXPECT_EQ(readable(dialogs.asked_folder), readable(folder() + "/商品数据/"));
  EXPECT_EQ(readable(dialogs.asked_filter), readable("文本文件（*.txt）|*.txt"));
  ASSERT_EQ(dialogs.port.asked().size(), 1u);
  EXPECT_EQ(readable(dialogs.port.asked()[0].text), readable("导入了1个商品，另有1行不是完整的商品数据，已跳过"));

  // Importing twice appends twice; a clean file says nothing.
  ASSERT_TRUE(platform::write_file_atomically(platform::fs_path(path),
                                              web::encipher_text(record("甲"), kBackupKey) + "\r\n"));
  EXPECT_EQ(service->backup_import(dialogs), 1u);
  EXPECT_EQ(dialogs.port.asked().size(), 1u);
  EXPECT_EQ(store_.items().to_vector(), (std::vector<std::string>{record("原有"), record("甲"), record("甲")}));

  dialogs.import_file.reset();
  EXPECT_EQ(service->backup_import(dialogs), 0u);
  EXPECT_EQ(store_.count(StoreList::Items), 3u);
}

TEST_F(BackupTest, ExportWritesANewFileAndConfirms) {
  auto service = make_service();
  ScriptedDialogs dialogs;
  dialogs.export_folder = folder();
  EXPECT_EQ(service->backup_export(dialogs), BackupOutcome::Empty);
  EXPECT_TRUE(dialogs.asked_prompt.empty()) << "an empty list asks nothing";

  for (int i = 0; i < 12; ++i) store_.append(StoreList::Items, record("商品" + std::to_string(i)));
  dialogs.export_folder.reset();
  EXPECT_EQ(service->backup_export(dialogs), BackupOutcome::Skipped);
  EXPECT_EQ(readable(dialogs.asked_prompt), readable("请选择保存到的文件夹"));
  EXPECT_EQ(dialogs.port.asked().size(), 0u);

  dialogs.export_folder = folder();
  EXPECT_EQ(service->backup_export(dialogs), BackupOutcome::Written);
  const std::string path = folder() + "/商品数据备份-商品：12个 备份时间：2016年10月1日9时5分.txt";
  EXPECT_EQ(file_lines(path), store_.items().to_vector());
  ASSERT_EQ(dialogs.port.asked().size(), 1u);
  EXPECT_EQ(readable(dialogs.port.asked()[0].text), readable("备份完成"));
  EXPECT_EQ(dialogs.port.asked()[0].style, 4160);
  EXPECT_EQ(readable(dialogs.port.asked()[0].title), readable("提示"));

  auto failing = make_service([](const fs::path&, const std::string&) { return false; });
  EXPECT_EQ(failing->backup_export(dialogs), BackupOutcome::Failed);
  ASSERT_EQ(dialogs.port.asked().size(), 2u);
  EXPECT_NE(readable(dialogs.port.asked()[1].text), readable("备份完成"));
}

}  // namespace
}  // namespace tavrilo::items
