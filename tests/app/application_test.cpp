#include "app/application.h"

#include "fakes/fake_server.h"
#include "fakes/test_certificates.h"
#include "items/backup.h"
#include "items/publish_record.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/seller_port.h"
#include "support/failing_vfs.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/stopped_lock_holder.h"
#include "support/stopped_record_copy.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> backup_records(Application& app, items::BackupKind kind) {
  const auto bytes = platform::read_file(app.backups().backup_file_path(kind));
  if (!bytes) return {};
  return items::backup_import_lines(*bytes).records;
}

std::string record(const std::string& title) { return test::titled_record(title); }

TEST(ApplicationExit, FinalBackupIsWrittenAndWorkersAreToldToStop) {
  test::TempFolder folder;
  platform::ManualClock clock(std::chrono::system_clock::now());
  Application app(folder.path(), &clock);
  EXPECT_EQ(app.gzip_codec().ready, 1);
  app.item_store().append(items::StoreList::Items, record("连衣裙"));
  app.item_store().append(items::StoreList::Items, record("衬衫"));

  const std::stop_token stop = app.stop_token();
  app.prepare_immediate_exit();
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_EQ(backup_records(app, items::BackupKind::LastData),
            (std::vector<std::string>{record("连衣裙"), record("衬衫")}));
  EXPECT_EQ(backup_records(app, items::BackupKind::WholeDay).size(), 2u);
  // Nothing half-written beside the files.
  for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// The seller at start-up: boxes recorded by a scripted port, pumps counted, pauses not slept.
class StartupSeller final : public platform::SellerPort {
 public:
  void pump() override { ++pumps; }
  void wait(std::chrono::microseconds) override {}
  int message_box(const platform::MessageBoxRequest& request) override { return boxes.message_box(request); }
  platform::ScriptedSellerPort boxes;
  std::atomic<int> pumps{0};
};

struct SilentObserver : VersionServiceObserver {
  explicit SilentObserver(platform::SellerPort& port) : port(port) {}
  platform::SellerPort& seller() override { return port; }
  void startup_notice(const std::string&) override {}
  void logo_picture(const std::string&) override {}
  void open_updater() override {}
  platform::SellerPort& port;
};

TEST(ApplicationStartup, AMakerServiceThatNeverAnswersEndsInTheFailureMessageInBoundedTime) {
  fakes::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  fakes::FakeServer silent(certificates);
  fakes::FakeAnswer never;
  never.never = true;
  silent.fallback([never](const fakes::RecordedRequest&) { return never; });
  fakes::FakeServer fallback;
  fakes::FakeAnswer hang_up;
  hang_up.hang_up = true;
  fallback.fallback([hang_up](const fakes::RecordedRequest&) { return hang_up; });

  test::TempFolder folder;
  std::ofstream(folder.path() / "hosts.txt")
      << "maker.service = 127.0.0.1:" << silent.port() << "\nmaker.version_fallback = " << fallback.url("/v")
      << "\nmaker.site = 127.0.0.1:1\nca-file = " << certificates.ca_file().string() << "\n";
  StartupSeller seller;
  Application app(folder.path(), nullptr, &seller);
  // Long enough for the TLS handshake and the request to reach the server on a busy machine
  // (the request count below depends on it), short beside the built-in limit.
  const std::chrono::milliseconds limit{2000};
  app.set_startup_read_limit(limit);
  SilentObserver observer(seller);
  const auto start = std::chrono::steady_clock::now();
  const VersionCheckOutcome outcome = app.version_service().version_service_check(app.version_check_request(), observer);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(outcome, VersionCheckOutcome::failed);
  EXPECT_LT(took, limit + std::chrono::seconds(5));
  ASSERT_EQ(seller.boxes.asked().size(), 1u);
  EXPECT_EQ(seller.boxes.asked()[0].text, kVersionServiceFailedMessage);
  // The windows kept running while the silent service was waited for.
  EXPECT_GT(seller.pumps.load(), 0);
  EXPECT_GE(silent.request_count(), 1u);
}

TEST(ApplicationStartup, HostsFileProblemsAndAMissingCaFileAreToldByName) {
  test::TempFolder folder;
  std::ofstream(folder.path() / "hosts.txt") << "maker.site = www.maker.test\nno equals sign here\n"
                                                "maker.sitee = typo.test\nca-file = certs/absent.pem\n";
  platform::ScriptedSellerPort seller;
  Application app(folder.path(), nullptr, &seller);
  app.report_startup_problems();

  ASSERT_EQ(app.startup_problems().size(), 3u);
  ASSERT_EQ(seller.asked().size(), 1u);
  const std::string text = seller.asked()[0].text;
  EXPECT_NE(text.find("line 2"), std::string::npos) << text;
  EXPECT_NE(text.find("maker.sitee"), std::string::npos) << text;
  EXPECT_NE(text.find((folder.path() / "certs/absent.pem").string()), std::string::npos) << text;
  EXPECT_EQ(app.maker_site_address(), "http://www.maker.test");  // the good lines still count

  test::TempFolder clean;
  Application quiet(clean.path());
  EXPECT_TRUE(quiet.startup_problems().empty());
}

// A change of the publish record that could not be written a moment before the end (the
// disk was full, another copy was inside a transaction) is written by the program's end,
// not left to a timer the end never waits for: the next start knows the item.
TEST(ApplicationExit, ThePublishRecordsWaitingLinesAreWrittenAtTheEnd) {
  test::TempFolder folder;
  const std::string item = "0|0|" + record("连衣裙").substr(4);
  // The disk of the record the application opens; full until the end. It outlives the
  // application, whose end writes through it.
  test::FailingVfs disk(test::FailingVfs::Registered::as_default);
  {
    Application app(folder.path());
    items::PublishRecord& known = app.publish_record();
    known.set_retry_interval(std::chrono::hours(1));
    disk.fail(test::FailingVfs::Failure::full);
    items::PublishMemory published;
    published.state = items::PublishMemory::State::published;
    published.item_id = "880007";
    EXPECT_FALSE(known.remember(item, published));
    ASSERT_GT(disk.failed(), 0) << "the record wrote through the failing disk";
    disk.fail(test::FailingVfs::Failure::none);
    app.prepare_immediate_exit();
    // What the next start reads, while this run's record still stands as the end left it.
    const items::PublishRecord next_start(folder.path() / std::string(items::kPublishRecordFileName));
    ASSERT_TRUE(next_start.find(item, "").has_value());
    EXPECT_EQ(next_start.find(item, "")->item_id, "880007");
  }
}

// Another copy of the program stopped inside a transaction of the record (a debugger, a
// suspended session).
TEST(ApplicationStoppedCopyChild, StopsInsideARecordTransaction) { test::stopped_record_copy_child(); }

// Another copy stopped while it holds the record's write lock (a debugger, a suspended
// session) does not keep this one from ending: a wait for it names it, the end waits its
// bound, and the next start tells the seller what was not written.
TEST(ApplicationExit, AStoppedCopyHoldingTheRecordsLockEndsTheWaitAndTheNextStartIsTold) {
  using namespace std::chrono_literals;
  test::TempFolder folder;
  const std::string item = "0|0|" + record("连衣裙").substr(4);
  test::StoppedRecordCopy holder("ApplicationStoppedCopyChild.StopsInsideARecordTransaction",
                                 folder.path() / std::string(items::kPublishRecordFileName));
  ASSERT_TRUE(holder.stopped());
  platform::ManualClock clock;  // outlives the record that waits by it
  {
    Application app(folder.path());
    items::PublishRecord& known = app.publish_record();
    platform::LockWait waits;
    waits.clock = &clock;
    waits.bound = 3s;
    waits.sleep = [&clock](std::chrono::milliseconds pause, std::stop_token stop) {
      clock.advance(pause);
      std::this_thread::yield();
      return !stop.stop_requested();
    };
    known.set_lock_waits(waits);
    items::PublishMemory published;
    published.state = items::PublishMemory::State::published;
    published.item_id = "880007";
    published.title = "连衣裙";
    std::stop_source stop;
    std::string waiting;
    EXPECT_FALSE(known.remember(item, published, {stop.get_token(), [&](const std::string& status) {
                                                    waiting = status;
                                                    stop.request_stop();
                                                  }}));
    EXPECT_NE(waiting.find(platform::lock_holder_text(holder.pid())), std::string::npos) << test::readable(waiting);
    app.prepare_immediate_exit();
  }
  platform::ScriptedSellerPort seller;
  Application next(folder.path(), nullptr, &seller);
  next.report_startup_problems();
  ASSERT_EQ(seller.notices().size(), 1u);
  const std::string text = seller.notices()[0].text;
  EXPECT_NE(text.find("连衣裙"), std::string::npos) << test::readable(text);
  EXPECT_NE(text.find(platform::lock_holder_text(holder.pid())), std::string::npos) << test::readable(text);
}

// Another copy stopped in its own final backups, holding their lock, does not keep this one
// from ending: the end waits its bound and writes its final backups without the lock, and
// the next start hears which copy held it, that this run's list went to the last data
// (its count and the file) and under which name it is kept should that copy write its own
// list over it. A run without a list leaves nothing at stake, and no note.
TEST(ApplicationExit, AStoppedCopyInItsFinalBackupsIsGivenUpAndTheNextStartToldWhereTheListIs) {
  using namespace std::chrono_literals;
  for (const bool with_list : {true, false}) {
    SCOPED_TRACE(with_list ? "a list of two" : "an empty list");
    test::TempFolder folder;
    test::StoppedLockHolder holder(Application::final_backups_lock_path(folder.path()));
    ASSERT_TRUE(holder.holding());
    platform::ManualClock clock;
    fs::path last_data;
    {
      Application app(folder.path());
      platform::LockWait wait;
      wait.clock = &clock;
      wait.bound = 3s;
      wait.sleep = [&clock](std::chrono::milliseconds pause, std::stop_token stop) {
        clock.advance(pause);
        std::this_thread::yield();
        return !stop.stop_requested();
      };
      app.set_final_backups_wait(wait);
      if (with_list) {
        app.item_store().append(items::StoreList::Items, record("连衣裙"));
        app.item_store().append(items::StoreList::Items, record("衬衫"));
      }
      const auto began = clock.steady_now();
      app.prepare_immediate_exit();
      EXPECT_GE(clock.steady_now() - began, 3s) << "waited its bound first";
      last_data = app.backups().backup_file_path(items::BackupKind::LastData);
      EXPECT_EQ(backup_records(app, items::BackupKind::LastData).size(), with_list ? 2u : 0u);
    }
    platform::ScriptedSellerPort seller;
    Application next(folder.path(), nullptr, &seller);
    next.report_startup_problems();
    if (!with_list) {
      EXPECT_TRUE(seller.notices().empty());
      continue;
    }
    ASSERT_EQ(seller.notices().size(), 1u);
    const std::string text = seller.notices()[0].text;
    EXPECT_TRUE(text.starts_with(std::string(kFinalBackupsUnguardedLead) + platform::lock_holder_text(holder.pid())))
        << test::readable(text);
    EXPECT_NE(text.find("2" + std::string(kFinalBackupsUnguardedCount) + platform::gbk_name(last_data)),
              std::string::npos)
        << test::readable(text);
    EXPECT_TRUE(text.ends_with(platform::gbk_name(items::backup_generation_path(last_data, 1))))
        << test::readable(text);
  }
}

// A publish record another hand touched is read for what it holds and kept aside whole; the
// seller hears once where, and the record goes on. An earlier release's text record read only
// in part (a byte-order mark an editor put in front) is taken in for the entries it holds; a
// file in the database's place that is no database holds nothing this program reads, and a
// new record is begun.
TEST(ApplicationStartup, APublishRecordReadOnlyInPartIsToldWithWhereItWasKept) {
  items::PublishMemory entry;
  entry.state = items::PublishMemory::State::published;
  entry.item_id = "880006";
  entry.sent_key = items::publish_item_key("0|0|连衣裙");
  const std::string touched = "\xEF\xBB\xBF" + items::PublishRecord::file_text({entry});
  struct Case {
    const char* what;
    std::string_view file;  // where the touched text lies
    const char* kept_as;    // the kept file's name begins so
    bool entry_read;        // its entry is known afterwards
  };
  const Case cases[] = {
      {"an earlier release's text record", items::kPublishRecordTextFileName, "publish_record.taken-into-database-",
       true},
      {"no database in the database's place", items::kPublishRecordFileName, "publish_record.damaged-", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder folder;
    std::ofstream(folder.path() / std::string(c.file)) << touched;
    platform::ScriptedSellerPort seller;
    Application app(folder.path(), nullptr, &seller);
    app.report_startup_problems();

    const std::optional<items::PublishMemory> found = app.publish_record().find("1|0|连衣裙", "");
    EXPECT_EQ(found.has_value(), c.entry_read);
    if (found) {
      EXPECT_EQ(found->item_id, "880006");
    }
    ASSERT_EQ(seller.notices().size(), 1u);
    const std::string text = seller.notices()[0].text;
    EXPECT_NE(text.find(platform::gbk_name(folder.path() / c.kept_as)), std::string::npos) << test::readable(text);
    EXPECT_TRUE(seller.asked().empty());
    // Kept aside as it was.
    std::vector<fs::path> kept;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (file.path().filename().string().starts_with(c.kept_as)) kept.push_back(file.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(platform::read_file(kept[0]), touched);
    // The record goes on: a save's outcome is written.
    items::PublishMemory published;
    published.state = items::PublishMemory::State::published;
    published.item_id = "880008";
    EXPECT_TRUE(app.publish_record().remember("0|0|衬衫", published))
        << test::readable(app.publish_record().write_problem());
    app.prepare_immediate_exit();
    const items::PublishRecord next_start(folder.path() / std::string(items::kPublishRecordFileName));
    const std::optional<items::PublishMemory> written = next_start.find("0|0|衬衫", "");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->item_id, "880008");
  }
}

TEST(ApplicationStartup, TemporaryFilesOfAKilledRunAreRemoved) {
  test::TempFolder folder;
  const fs::path data = folder.path() / platform::fs_path(items::kBackupFolderName);
  fs::create_directories(data);
  const fs::path left[] = {folder.path() / ".Config.ini.tmp-a1B2c3", folder.path() / ".cookies.txt.tmp-zzzzzz",
                           data / ".backup.txt.tmp-Q9w8E7"};
  for (const auto& file : left) std::ofstream(file) << "half";
  std::ofstream(data / "kept.txt") << "whole";
  Application app(folder.path());
  for (const auto& file : left) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(data / "kept.txt"));
}

TEST(ApplicationAddresses, MakerPagesComeFromTheHostsFileOverTls) {
  test::TempFolder folder;
  std::ofstream(folder.path() / "hosts.txt") << "maker.service = 127.0.0.1:4443\nmaker.site = www.maker.test\n"
                                                "market.backend = seller.test\n";
  Application app(folder.path());
  const VersionCheckRequest request = app.version_check_request();
  EXPECT_EQ(request.version_page, "https://127.0.0.1:4443/zqvapp/banben.php");
  EXPECT_EQ(request.notice_page, "https://127.0.0.1:4443/zqvapp/tongzhi.php");
  EXPECT_EQ(request.minimum_items, 22u);
  EXPECT_EQ(request.maker_site_address, "http://www.maker.test");
  EXPECT_EQ(app.market_base_url(), "http://seller.test");
  EXPECT_EQ(app.config_ini_path(), platform::gbk_name(folder.path()) + "/Config.ini");
}

}  // namespace
}  // namespace tavrilo::app
