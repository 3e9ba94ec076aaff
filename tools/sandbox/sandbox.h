#pragma once
// The sandbox: every fake the program talks to, running on 127.0.0.1 (ephemeral ports)
// with sample data, and a program folder that points the program at them.
//
//   - the fake marketplace (back-end, shop, account, main, media, shop-page and picture
//     hosts) with a logged-in session;
//   - the maker's web service (version and notice pages, page relay, category list);
//   - the source sites with sample items and their pictures, and the login pages of
//     Taobao, 1688 and Tmall (a form that sets the site's login cookie);
//   - the marketplace's account login page for the browser login window.
//
// The program folder gets a hosts file whose connect-to entries send every host to the
// fakes (the marketplace's and the maker's hosts by name, every other host on ports 80 and
// 443 to the source sites, so nothing leaves the machine), the certificate authorities
// the fakes' HTTPS certificates are signed by, and a Config.ini with the session cookie
// and the category of the sample items; the session cookie also joins the cookie file.
// Other files and keys of an existing folder are kept. The shop itself (its listings, the
// items its saves made, their pictures, the ids it hands out next) is kept in the folder's
// kShopFolderName across starts, as a real shop keeps it (sandbox_shop.h).
//
// tavrilo-sandbox runs one; tests start one in-process.

#include "fakes/fake_maker_service.h"
#include "fakes/fake_market.h"
#include "fakes/fake_server.h"
#include "fakes/fake_source_sites.h"
#include "fakes/test_certificates.h"
#include "platform/hosts.h"
#include "sandbox/sample_items.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::sandbox {

// The maker's service, under a name the fakes' certificate covers.
inline constexpr std::string_view kMakerServiceHost = "service.shop.example";
// The file of the program folder that holds the fakes' certificate authorities.
inline constexpr std::string_view kCaFileName = "sandbox-ca.pem";
// The folder of the program folder that keeps the sandbox's shop.
inline constexpr std::string_view kShopFolderName = "sandbox-shop";
// The category the sample items are published into, chosen in Config.ini.
inline constexpr std::string_view kSampleCategoryId = "1002";

class Sandbox {
 public:
  // Starts every fake; ok() tells whether all of them run.
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  bool ok() const;
  // What failed when ok() is false.
  std::string problem() const;

  // Writes hosts.txt, the CA file and the Config.ini keys into `home`, creating the
  // folder when missing. False when a file cannot be written.
  bool write_program_folder(const std::filesystem::path& home) const;
  // Takes up the shop kept in `home`'s kShopFolderName (a first start there keeps the
  // sample shop) and keeps it there from now on. False, with the reason in problem(), when
  // the kept shop cannot be read or written.
  bool keep_shop(const std::filesystem::path& home);

  // The hosts file's settings, with the CA file of the sandbox's own folder.
  platform::Hosts hosts() const;
  // The session cookie text written to Config.ini ("mls_session=...").
  const std::string& session_cookie() const { return session_cookie_; }
  const std::vector<SampleItem>& sample_items() const { return samples_; }
  // The category file's lines (plain, "ancestors|name|cid") the maker's service hands out.
  const std::vector<std::string>& category_entries() const { return category_entries_; }

  fakes::FakeMarket& market() { return *market_; }
  fakes::FakeMakerService& maker() { return maker_; }
  fakes::FakeSourceSites& source_sites() { return *sites_; }

 private:
  tavrilo::test::TempFolder folder_;  // the CA bundle
  fakes::TestCertificates certificates_;
  fakes::FakeMakerService maker_;  // before its server, which calls into it
  fakes::FakeServer maker_server_;
  std::unique_ptr<fakes::FakeMarket> market_;
  std::unique_ptr<fakes::FakeSourceSites> sites_;
  std::filesystem::path ca_bundle_;
  std::string session_cookie_;
  std::vector<SampleItem> samples_;
  std::vector<std::string> category_entries_;
  std::string problem_;
};

}  // namespace tavrilo::sandbox
