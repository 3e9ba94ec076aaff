/*
 * Checks VersionService's startup check against a fake maker service whose pages are fetched
 * in-process through a lambda. The check reads a list of version items from the main version page
 * or its fallback. Depending on those items it then opens the updater, passes notices and a logo
 * to the observer, removes what an earlier update left, and starts a visit on a worker thread.
 * Message boxes, opened addresses and the pause after a failure go through a seller port that
 * records them. set_item numbers items from one, as RemoteConfig::item does.
 */
#include "app/version_service.h"

#include "app/updater.h"
#include "fakes/fake_maker_service.h"
#include "platform/seller_port.h"
#include "support/gbk.h"
#include "support/temp_folder.h"
#include "web/encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;
using fakes::FakeMakerService;

constexpr const char* kHost = "https://maker.example";

// An address on the test host, built in one string: GCC 12 warns of a copy out of bounds
// on `std::string(kHost) + path`, and on such a string moved into another (a false
// positive).
std::string on_host(std::string_view path) {
  std::string address(kHost);
  address += path;
  return address;
}

// The seller of the check: boxes and opened addresses recorded by a scripted port, the
// pause after a failure recorded instead of slept.
class RecordingSeller final : public platform::SellerPort {
 public:
  int message_box(const platform::MessageBoxRequest& request) override { return port_.message_box(request); }
  bool open_address(const std::string& address) override { return port_.open_address(address); }
  // Adds the pause to a running total instead of sleeping, so a failed check finishes at once and
  // its pause can be compared.
  void wait(std::chrono::microseconds duration) override { waited += duration; }
  std::vector<platform::MessageBoxRequest> asked() const { return port_.asked(); }
  std::vector<std::string> opened() const { return port_.opened(); }
  std::chrono::microseconds waited{0};

 private:
  platform::ScriptedSellerPort port_;
};

class RecordingObserver final : public VersionServiceObserver {
 public:
  // Holds a reference, so the seller must outlive the observer.
  explicit RecordingObserver(platform::SellerPort& seller) : seller_(seller) {}
  platform::SellerPort& seller() override { return seller_; }
  void startup_notice(const std::string& text) override { notices.push_back(text); }
  void logo_picture(const std::string& bytes) override { logos.push_back(bytes); }
  void open_updater() override { ++updater_opened; }
  std::vector<std::string> notices;
  std::vector<std::string> logos;
  int updater_opened = 0;

 private:
  platform::SellerPort& seller_;
};

// The check against the fake maker service, its pages fetched in-process.
class VersionCheck : public ::testing::Test {
 protected:
  VersionCheck() {
    // The default items point at the test host, so addresses built from them are answered by the
    // fetch lambda.
    items = maker.default_version_items(on_host("/"));
    maker.set_version_items(items);
  }

  VersionCheckRequest request() const {
    // Each address made where it is kept, not built apart and moved in (see on_host).
    return VersionCheckRequest{.product_id = "tavriloapp",
                               .version_text = "9.4.6",
                               .version_page = on_host("/zqvapp/banben.php"),
                               .version_fallback = on_host("/blog/banben.htm"),
                               .notice_page = on_host("/zqvapp/tongzhi.php"),
                               .notice_fallback = on_host("/blog/tongzhi.htm"),
                               .display_name = "Tavrilo",
                               .maker_site_address = "http://www.tavrilo.invalid"};
  }

  VersionService service() {
    return VersionService(
        [this](const std::string& address) {
          fetched.push_back(address);
          if (address.rfind(kHost, 0) != 0) return std::string();
          return maker.handle("GET", address.substr(std::string(kHost).size()), "").body;
        },
        [this](const std::string& address, std::stop_token) { visited.push_back(address); }, folder.path());
  }

  void set_item(std::size_t n, const std::string& value) {
    // One-based: set_item(1) changes vector index 0, and the whole list is handed to the service
    // again.
    items[n - 1] = value;
    maker.set_version_items(items);
  }

  FakeMakerService maker;
  std::vector<std::string> items;
  test::TempFolder folder;
  RecordingSeller seller;
  std::vector<std::string> fetched;
  std::vector<std::string> visited;
  // Declared after seller, which it refers to, so the seller is built first and destroyed last.
  RecordingObserver observer{seller};
};

TEST_F(VersionCheck, TwentyTwoItemsStartTwentyOneEndWithTheMessage) {
  // Twenty-two items are enough to proceed; one fewer fails.
  items.resize(22);
  maker.set_version_items(items);
  VersionService ok = service();
  EXPECT_EQ(ok.version_service_check(request(), observer), VersionCheckOutcome::proceed);
  EXPECT_EQ(ok.remote_config().size(), 22u);
  EXPECT_EQ(ok.own_version(), 946);
  EXPECT_EQ(seller.asked().size(), 0u);

  items.resize(21);
  maker.set_version_items(items);
  VersionService short_reply = service();
  // The failure shows one warning box, opens the maker site named in the request, pauses one
  // second and keeps no config.
  EXPECT_EQ(short_reply.version_service_check(request(), observer), VersionCheckOutcome::failed);
  ASSERT_EQ(seller.asked().size(), 1u);
  EXPECT_EQ(test::readable(seller.asked()[0].text), test::readable(kVersionServiceFailedMessage));
  EXPECT_EQ(seller.asked()[0].style, 48);
  EXPECT_EQ(test::readable(seller.asked()[0].title), test::readable("提示"));
  EXPECT_EQ(seller.opened(), std::vector<std::string>{"http://www.tavrilo.invalid"});
  EXPECT_EQ(seller.waited, std::chrono::seconds(1));
  EXPECT_TRUE(short_reply.remote_config().empty());
}

TEST_F(VersionCheck, FallbackCopyServesWhenTheMainPageLacksTheBlock) {
  // The main pages lack the item block, so both the items and the support line come from the
  // fallback pages.
  maker.set_blocks_on_main_pages(false);
  maker.set_notice("kefu", "", "客服 QQ 10000");
  VersionService check = service();
  EXPECT_EQ(check.version_service_check(request(), observer), VersionCheckOutcome::proceed);
  EXPECT_EQ(check.remote_config().item(1), "9.4.6");
  EXPECT_EQ(test::readable(check.support_contact_text()), test::readable("客服 QQ 10000"));
}

TEST_F(VersionCheck, NewerVersionOpensTheUpdaterAndNothingElseRuns) {
  // Against own version 946: 9.4.7 is newer, 9.4.6 is equal, and "10.0" reads 100 and is lower.
  const std::pair<const char*, bool> cases[] = {{"9.4.7", true}, {"9.4.6", false}, {"10.0", false}};
  for (const auto& [version, newer] : cases) {
    set_item(1, version);
    set_item(8, "1");
    maker.set_notice("tavriloapp", "", "开机通知");
    RecordingObserver seen{seller};
    VersionService check = service();
    const auto outcome = check.version_service_check(request(), seen);
    // A newer version ends the check with the updater opened and no startup notice. Otherwise,
    // with item 8 at 1, the startup notice reaches the observer.
    EXPECT_EQ(outcome, newer ? VersionCheckOutcome::updated : VersionCheckOutcome::proceed) << version;
    EXPECT_EQ(seen.updater_opened, newer ? 1 : 0) << version;
    EXPECT_EQ(seen.notices.size(), newer ? 0u : 1u) << version;
  }
}

TEST_F(VersionCheck, NoticesLogoVisitAndSupportLine) {
  // Item 8 at 1 turns on the startup notice. Items 15 and 16 name the notice keys for the extra
  // text and for the logo address, and item 12 at 1 turns on the visit.
  set_item(8, "1");
  set_item(15, "tz1");
  set_item(16, "logo");
  set_item(12, "1");
  maker.set_notice("tavriloapp", "", "开机通知");
  maker.set_notice("tavriloapp", "tz1", "第一行/换行第二行");
  maker.set_notice("tavriloapp", "logo", on_host("/zqvapp/logo.png"));
  maker.set_raw_answer("/zqvapp/logo.png", "PNGBYTES");
  {
    VersionService check = service();
    ASSERT_EQ(check.version_service_check(request(), observer), VersionCheckOutcome::proceed);
    ASSERT_EQ(seller.asked().size(), 1u);
    EXPECT_EQ(test::readable(seller.asked()[0].text), test::readable("有通知！请查收"));
    EXPECT_EQ(test::readable(seller.asked()[0].title), test::readable("收到系统消息"));
    EXPECT_EQ(seller.asked()[0].style, 64);
    EXPECT_EQ(observer.notices, std::vector<std::string>{"开机通知"});
    EXPECT_EQ(test::readable(check.notice_texts()[0]), test::readable("第一行/换行第二行"));
    // The logo notice holds an address; the service fetches it and hands over the raw bytes.
    EXPECT_EQ(observer.logos, std::vector<std::string>{"PNGBYTES"});
    // The support line falls back to the built-in one when the service has none.
    EXPECT_EQ(test::readable(check.support_contact_text()), test::readable(kBuiltInSupportContact));
  }  // the visit worker is joined here
  EXPECT_EQ(visited, std::vector<std::string>{on_host("/zqvapp/visit.htm")});
}

TEST_F(VersionCheck, BlankNoticeOnTheMainPageIsReadFromTheFallback) {
  maker.set_notice("tavriloapp", "tz1", "   ");
  VersionService check = service();
  // Both copies hold only blanks: the fallback is asked, and nothing comes of it.
  EXPECT_EQ(check.notice_service_fetch(request().notice_page, request().notice_fallback, "tavriloapp", "tz1"), "");
  // Blank text on the main page counts as no notice, so the fallback is the last page fetched.
  EXPECT_EQ(fetched.back(), request().notice_fallback);
  // A key with no notice on either page gives an empty text.
  EXPECT_EQ(check.notice_service_fetch(request().notice_page, request().notice_fallback, "tavriloapp", "none"), "");
}

TEST_F(VersionCheck, Item7RemovesALeftoverUpdateProgramAndItsStagingFolder) {
  // Item 7 at 1 makes the check delete the leftover update program and the staging folder with its
  // contents.
  set_item(7, "1");
  std::ofstream(folder.path() / std::string(kUpdateProgramName)) << "old";
  fs::create_directories(folder.path() / std::string(kUpdateStagingFolder) / "lib");
  VersionService check = service();
  ASSERT_EQ(check.version_service_check(request(), observer), VersionCheckOutcome::proceed);
  EXPECT_FALSE(fs::exists(folder.path() / std::string(kUpdateProgramName)));
  EXPECT_FALSE(fs::exists(folder.path() / std::string(kUpdateStagingFolder)));
}

TEST_F(VersionCheck, HiddenVisitOnlyToAPlainPageOfAnHttpService) {
  set_item(12, "1");
  // Item 6 holds a climbing name while item 12 turns the visit on.
  set_item(6, "../../evil");
  {
    VersionService check = service();
    ASSERT_EQ(check.version_service_check(request(), observer), VersionCheckOutcome::proceed);
  }
  // No visit was made to the climbing name.
  EXPECT_TRUE(visited.empty());
}

}  // namespace
}  // namespace tavrilo::app
