#include "app/application.h"

#include "items/backup.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> backup_records(Application& app, items::BackupKind kind) {
  const auto bytes = platform::read_file(platform::fs_path(app.backups().backup_file_path(kind)));
  if (!bytes) return {};
  return items::backup_import_lines(*bytes).records;
}

std::string record(const std::string& title) { return test::titled_record(title); }

TEST(ApplicationExit, FinalBackupIsWrittenEvenWhilePublishingAndWorkersAreToldToStop) {
  test::TempFolder folder;
  platform::ManualClock clock(std::chrono::system_clock::now());
  Application app(folder.path(), &clock);
  EXPECT_EQ(app.gzip_codec().ready, 1);
  app.set_publishing_active([] { return true; });
  app.item_store().append(items::StoreList::Items, record("连衣裙"));
  app.item_store().append(items::StoreList::Items, record("衬衫"));
  EXPECT_EQ(app.backups().backup_write(items::BackupKind::LastData), items::BackupOutcome::Skipped);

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
