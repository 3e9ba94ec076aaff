/*
 * Checks the update path. update_plan decides, from the remote config and the running version,
 * whether to fetch a package, send the user to a download page, or do nothing. update_download
 * fetches the package over HTTPS through ClientPackageDownloader, unpacks it into a staging folder
 * with update_package_unpack, and starts the update program through a ProgramLauncher, reporting
 * progress to an observer. The unpack tests build zip archives in a temporary folder, and the
 * download tests serve them from a fake maker service on a fake HTTPS server trusted through a
 * test CA. The failure tests check that a refused or broken download leaves no package file or
 * staging folder and launches nothing.
 */
#include "app/updater.h"

#include "app/package_downloader.h"
#include "app/zip_fixture.h"
#include "fakes/fake_maker_service.h"
#include "fakes/fake_server.h"
#include "fakes/test_certificates.h"
#include "support/concat.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <sys/stat.h>

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// Builds a 23-item config: version as item 1, package tag as item 2, base address as item 3,
// folder as item 4 and a product name as item 5, with every other item "0".
RemoteConfig config_with(const std::string& version, const std::string& tag, const std::string& base,
                         const std::string& folder = "zqvapp/") {
  std::vector<std::string> items(23, "0");
  items[0] = version;
  items[1] = tag;
  items[2] = base;
  items[3] = folder;
  items[4] = "tavrilo";
  return RemoteConfig(items);
}

TEST(UpdatePlan, DecidesByVersionAndRefusesAnythingButAPlainHttpsPackage) {
  struct Case {
    const char* name;
    std::string version;
    std::string tag;
    std::string base;
    UpdatePlan::Kind kind;
  };
  // Against own version 946: "9.4.7" reads 947 and downloads, "9.5" reads 95 and "10.0" reads 100
  // (both lower), and "9.10.0" reads 9100 and downloads. Plain http, a tag that is not a plain
  // file name, or a base that is not an http address give the download page instead.
  const Case cases[] = {
      {"newer", "9.4.7", "947", "https://maker.example/", UpdatePlan::Kind::download},
      {"same", "9.4.6", "946", "https://maker.example/", UpdatePlan::Kind::not_newer},
      {"two parts read as 95", "9.5", "95", "https://maker.example/", UpdatePlan::Kind::not_newer},
      {"10.0 read as 100", "10.0", "100", "https://maker.example/", UpdatePlan::Kind::not_newer},
      {"9.10.0 read as 9100", "9.10.0", "9100", "https://maker.example/", UpdatePlan::Kind::download},
      {"plain http", "9.4.7", "947", "http://maker.example/", UpdatePlan::Kind::download_page},
      {"tag with a path", "9.4.7", "../../bin/x", "https://maker.example/", UpdatePlan::Kind::download_page},
      {"tag with a backslash", "9.4.7", "..\\x", "https://maker.example/", UpdatePlan::Kind::download_page},
      {"no address", "9.4.7", "947", "ftp://maker.example/", UpdatePlan::Kind::download_page},
  };
  for (const Case& c : cases) {
    const UpdatePlan plan = update_plan(config_with(c.version, c.tag, c.base), 946, "/prog");
    EXPECT_EQ(plan.kind, c.kind) << c.name;
    if (plan.kind == UpdatePlan::Kind::download) {
      // The package address is the base, the folder, "zujian/m_update", the tag and ".zip". The
      // local file goes straight into the program folder under the same name.
      EXPECT_EQ(plan.package_url, c.base + "zqvapp/zujian/m_update" + c.tag + ".zip") << c.name;
      EXPECT_EQ(plan.package_path, fs::path("/prog") / ("m_update" + c.tag + ".zip")) << c.name;
    }
  }
  // The page address is the base, the folder, "xiazai/", item 5, "V", the version text and ".zip".
  EXPECT_EQ(update_plan(config_with("9.4.7", "947", "http://m.example/"), 946, "/p").download_page_address,
            "http://m.example/zqvapp/xiazai/tavriloV9.4.7.zip");
}

TEST(UpdateProgress, PercentTruncatedAndRemainingSecondsToHundredths) {
  struct Case {
    std::int64_t total, done, elapsed;
    int percent;
    const char* seconds;
  };
  // Percent is done*100/total, truncated, so 1000 of 3000 gives 33. Remaining time scales the
  // elapsed milliseconds by the bytes still to come. 250000 bytes in 2000 ms leaves 750000 bytes,
  // which is 6000 ms, shown as "6". 500 bytes in 7126 ms leaves 500 more, which is 7.126 s, shown
  // as "7.13". A zero total reports 0 percent and "0".
  const Case cases[] = {
      {1000000, 250000, 2000, 25, "6"},
      {1000, 999, 7119, 99, "0.01"},
      {1000000, 1000000, 5000, 100, "0"},
      {3000, 1000, 1500, 33, "3"},
      {1000, 500, 7126, 50, "7.13"},
      {0, 0, 0, 0, "0"},
  };
  for (const Case& c : cases) {
    const UpdateProgress report = update_progress_report(c.total, c.done, c.elapsed);
    EXPECT_EQ(report.percent, c.percent) << c.total << " " << c.done;
    EXPECT_EQ(report.label, std::string(kUpdateRemainingLead) + c.seconds + std::string(kUpdateRemainingTail))
        << c.total << " " << c.done;
  }
}

TEST(UpdateEntryNames, OnlyRelativeNamesThatStayInTheFolder) {
  // A trailing "/" on a folder entry and ".." inside a name both pass. Refused names are empty,
  // absolute, climbing, or hold a "." part, an empty part, a drive colon or a control byte.
  for (const char* good : {"tavrilo-update", "lib/a.so", "data/", "a/b/c.txt", "a..b"}) {
    EXPECT_TRUE(update_entry_name_safe(good)) << good;
  }
  for (const char* bad : {"", "/etc/passwd", "../evil", "a/../../evil", "a/..", "./x", "a//b", "C:x", "/",
                          "a/\x01"}) {
    EXPECT_FALSE(update_entry_name_safe(bad)) << bad;
  }
}

class Unpack : public ::testing::Test {
 protected:
  fs::path archive(const std::vector<ZipEntry>& entries) {
    // The archive is rebuilt at the same path on each call, so each case replaces the last one.
    const fs::path file = folder.path() / "package.zip";
    test::write_bytes(file, test::make_zip(entries, folder.path() / "scratch.zip"));
    return file;
  }
  test::TempFolder folder;
  // Declared after folder because its initializer reads folder's path.
  fs::path staging = folder.path() / "staging";
};

TEST_F(Unpack, WholePackageLandsInTheStagingFolderWithItsProgramExecutable) {
  const UnpackResult result = update_package_unpack(
      archive({{"tavrilo-update", test::kMarkingUpdateScript}, {"lib/", ""}, {"lib/data.txt", "数据"}}), staging);
  ASSERT_TRUE(result.ok()) << result.entry;
  std::ifstream in(staging / "lib" / "data.txt");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "数据");
  // The unpacked update program gets exactly owner read, write and execute.
  EXPECT_TRUE(fs::status(staging / "tavrilo-update").permissions() == fs::perms::owner_all);
}

TEST_F(Unpack, HostileOrBrokenPackagesAreRefusedAndLeaveNothing) {
  const std::string program = test::kMarkingUpdateScript;
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    UnpackError error;
  };
  // An entry that climbs out, is absolute or climbs with backslashes, a link or device entry, or a
  // repeated name each give unsafe_entry, wherever the entry sits in the archive. A program that
  // is missing from the top level gives no_update_program.
  const Case cases[] = {
      {"zip slip", {{"tavrilo-update", program}, {"../evil", "x"}}, UnpackError::unsafe_entry},
      {"deep zip slip", {{"tavrilo-update", program}, {"a/../../evil", "x"}}, UnpackError::unsafe_entry},
      {"absolute", {{"/tmp/evil", "x"}, {"tavrilo-update", program}}, UnpackError::unsafe_entry},
      {"backslash climb", {{"..\\evil", "x"}}, UnpackError::unsafe_entry},
      {"link", {{"lib", "/etc", S_IFLNK | 0777}, {"tavrilo-update", program}}, UnpackError::unsafe_entry},
      {"device", {{"dev", "", S_IFCHR | 0644}}, UnpackError::unsafe_entry},
      {"duplicate", {{"tavrilo-update", program}, {"tavrilo-update", "#!/bin/sh\nrm -rf ~\n"}},
       UnpackError::unsafe_entry},
      {"no program", {{"readme.txt", "x"}}, UnpackError::no_update_program},
      {"program in a folder", {{"sub/tavrilo-update", program}}, UnpackError::no_update_program},
  };
  for (const Case& c : cases) {
    const UnpackResult result = update_package_unpack(archive(c.entries), staging);
    EXPECT_EQ(result.error, c.error) << c.name;
    // After a refusal no staging folder remains, and nothing was written beside it.
    EXPECT_FALSE(fs::exists(staging)) << c.name;
    EXPECT_FALSE(fs::exists(folder.path() / "evil")) << c.name;
  }
}

TEST_F(Unpack, CutShortOrCorruptedArchivesAreDamaged) {
  const std::string bytes =
      test::make_zip({{"tavrilo-update", test::concat(std::string(4000, 'u'), "end")}}, folder.path() / "scratch.zip");
  const fs::path file = folder.path() / "package.zip";

  // Cutting the file in half removes the end of the archive, so it cannot be opened at all, unlike
  // a whole archive with bad data.
  test::write_bytes(file, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(update_package_unpack(file, staging).error, UnpackError::cannot_open);

  std::string corrupted = bytes;
  // The compressed data begins after the 30-byte local header and the name.
  corrupted[30 + 14 + 3] = static_cast<char>(corrupted[30 + 14 + 3] ^ 0x55);
  test::write_bytes(file, corrupted);
  EXPECT_EQ(update_package_unpack(file, staging).error, UnpackError::damaged);
  EXPECT_FALSE(fs::exists(staging));

  test::write_bytes(file, "not a zip at all");
  EXPECT_EQ(update_package_unpack(file, staging).error, UnpackError::cannot_open);
}

class RecordingLauncher final : public ProgramLauncher {
 public:
  // Records the call and reports success without running anything, so a test can check whether a
  // launch was asked for.
  bool launch(const fs::path& program, const fs::path& working_folder) override {
    launched.emplace_back(program, working_folder);
    return true;
  }
  std::vector<std::pair<fs::path, fs::path>> launched;
};

class RecordingProgress final : public UpdaterObserver {
 public:
  void update_progress(const UpdateProgress& progress) override {
    // Guarded by the same lock the test takes before reading the reports at the end.
    std::lock_guard guard(lock);
    reports.push_back(progress);
  }
  std::mutex lock;
  std::vector<UpdateProgress> reports;
};

// The whole download over HTTPS from the fake maker service, trusted through the test CA.
class UpdateDownload : public ::testing::Test {
 protected:
  // Members are built before this body runs, so the fake service is attached to a server that
  // already exists. certificates comes before server because the server is built from it.
  UpdateDownload() { maker.attach(server); }

  UpdatePlan plan(const std::string& base) {
    return update_plan(config_with("9.4.7", "947", base), 946, folder.path());
  }
  UpdateOutcome run(const UpdatePlan& plan, ProgramLauncher& launcher, const std::string& ca) {
    // A new downloader for each run, trusting the CA file passed in.
    ClientPackageDownloader downloader(platform::HttpTransport({{}, ca}));
    // The last address is sent as the Referer of the package request.
    return update_download(plan, {downloader, launcher, folder.path(), "http://www.tavrilo.invalid"}, progress);
  }

  fakes::TestCertificates certificates;
  fakes::FakeMakerService maker;
  fakes::FakeServer server{certificates};
  test::TempFolder folder;
  RecordingProgress progress;
  RecordingLauncher launcher;
};

TEST_F(UpdateDownload, NewerVersionDownloadsUnpacksAndStartsTheUpdateProgram) {
  ASSERT_TRUE(certificates.ok());
  maker.set_update_package("m_update947.zip",
                           test::make_zip({{"tavrilo-update", test::kMarkingUpdateScript}}, folder.path() / "s.zip"));
  // A package left from an earlier attempt is not taken for this one.
  test::write_bytes(folder.path() / "m_update947.zip", "old");
  // A real launcher, so the unpacked script actually runs.
  SpawnLauncher spawn;
  const UpdateOutcome outcome = run(plan(server.url("/")), spawn, certificates.ca_file().string());
  ASSERT_EQ(outcome.kind, UpdateOutcome::Kind::started);
  EXPECT_FALSE(fs::exists(folder.path() / "m_update947.zip"));

  // The script runs in the program folder and leaves its mark there.
  const fs::path mark = folder.path() / "update-started";
  // The script runs as a separate process, so the test polls for its mark for up to ten seconds.
  for (int i = 0; i < 1000 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(mark));

  const auto requests = server.requests();
  // Exactly one request is made, for the package path under the folder's "zujian/".
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/zqvapp/zujian/m_update947.zip");
  EXPECT_EQ(requests[0].header("Referer"), "http://www.tavrilo.invalid");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
  // The header sent is the constant without its first character.
  EXPECT_EQ(requests[0].header("User-Agent"), std::string(kUpdateUserAgent).substr(1));
  std::lock_guard guard(progress.lock);
  ASSERT_FALSE(progress.reports.empty());
  // The last progress report reaches 100 percent.
  EXPECT_EQ(progress.reports.back().percent, 100);
}

TEST_F(UpdateDownload, TruncatedOrUntrustedDownloadsAreNeverUnpacked) {
  const std::string package =
      test::make_zip({{"tavrilo-update", test::kMarkingUpdateScript + std::string(5000, '#')}},
                     folder.path() / "s.zip");
  // The fake server cuts the body short, so the download is incomplete and the plan falls back to
  // the download page.
  maker.set_update_package("m_update947.zip", package, /*truncated=*/true);
  UpdateOutcome outcome = run(plan(server.url("/")), launcher, certificates.ca_file().string());
  EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::download_page);
  EXPECT_EQ(outcome.download_page_address, server.url("/") + "zqvapp/xiazai/tavriloV9.4.7.zip");

  maker.set_update_package("m_update947.zip", package);
  // With a different CA file the server is not trusted, and the result is again the download page.
  outcome = run(plan(server.url("/")), launcher, certificates.stranger_ca_file().string());
  EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::download_page);

  // A 404 page with its own length is no package either.
  outcome = run(update_plan(config_with("9.4.7", "948", server.url("/")), 946, folder.path()), launcher,
                certificates.ca_file().string());
  // Tag 948 asks for a package the fake service does not hold.
  EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::download_page);

  // None of the three failures reached the launcher or left a package file or staging folder
  // behind.
  EXPECT_TRUE(launcher.launched.empty());
  EXPECT_FALSE(fs::exists(folder.path() / "m_update947.zip"));
  EXPECT_FALSE(fs::exists(folder.path() / std::string(kUpdateStagingFolder)));
}

TEST_F(UpdateDownload, APackageThatDidNotComeSaysWhyAndOneThatTricklesEndsAtTheLimit) {
  fakes::FakeAnswer trickle = fakes::text_answer(std::string(64 * 40, 'x'), "application/zip");
  trickle.body_pause = std::chrono::milliseconds(50);  // two seconds in all, never a stall
  server.answer("/zqvapp/zujian/m_update947.zip", trickle);
  // The downloader's own limit is 400 ms, well under the two seconds the body takes to arrive.
  ClientPackageDownloader limited(platform::HttpTransport({{}, certificates.ca_file().string()}),
                                  std::chrono::milliseconds(400));
  UpdateOutcome outcome =
      update_download(plan(server.url("/")), {limited, launcher, folder.path(), "http://www.tavrilo.invalid"}, progress);
  EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::download_page);
  // failure carries the downloader's timeout text, while the missing package below carries the
  // HTTP status.
  EXPECT_EQ(outcome.failure, "请求超时");
  EXPECT_FALSE(fs::exists(folder.path() / "m_update947.zip"));

  // No package of that name on the service.
  outcome = run(update_plan(config_with("9.4.7", "948", server.url("/")), 946, folder.path()), launcher,
                certificates.ca_file().string());
  // Tag 948 names no package on the service.
  EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::download_page);
  EXPECT_EQ(outcome.failure, "HTTP 404");
  EXPECT_TRUE(launcher.launched.empty());
}

TEST_F(UpdateDownload, MaliciousPackageIsReportedDamagedAndNothingStarts) {
  maker.set_update_package("m_update947.zip",
                           test::make_zip({{"tavrilo-update", test::kMarkingUpdateScript}, {"../escaped", "x"}},
                                          folder.path() / "s.zip"));
  const UpdateOutcome outcome = run(plan(server.url("/")), launcher, certificates.ca_file().string());
  // An unsafe entry in a downloaded package gives damaged, and the unpack result with the refused
  // entry's name is passed back.
  EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::damaged);
  EXPECT_EQ(outcome.unpack.error, UnpackError::unsafe_entry);
  EXPECT_EQ(outcome.unpack.entry, "../escaped");
  EXPECT_TRUE(launcher.launched.empty());
  // Nothing was written outside the program folder, and the downloaded package was removed.
  EXPECT_FALSE(fs::exists(folder.path().parent_path() / "escaped"));
  EXPECT_FALSE(fs::exists(folder.path() / "m_update947.zip"));
}

TEST_F(UpdateDownload, PlainHttpPlanFetchesNothing) {
  const UpdatePlan http_plan = plan("http://127.0.0.1:1/");
  // Plain http already gives the download page at planning time, so update_download opens no
  // connection and the server sees no request.
  ASSERT_EQ(http_plan.kind, UpdatePlan::Kind::download_page);
  EXPECT_EQ(run(http_plan, launcher, certificates.ca_file().string()).kind, UpdateOutcome::Kind::download_page);
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace tavrilo::app
