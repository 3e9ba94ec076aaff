#include "sandbox/sandbox.h"

#include "sandbox/sandbox_shop.h"

#include "app/settings.h"
#include "fakes/fake_item_sites.h"
#include "fakes/fake_market_login.h"
#include "fakes/fake_market_publish.h"
#include "fakes/fake_market_shelf.h"
#include "fakes/fake_wholesale_sites.h"
#include "market/market_texts.h"
#include "picture/picture_format.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

#include <algorithm>
#include <system_error>

namespace tavrilo::sandbox {
namespace {

// Route groups of the fake marketplace that its constructor does not install (the tests
// that need them install them themselves). A group added that way joins this list.
constexpr void (*kExtraMarketRoutes[])(fakes::FakeMarket&) = {
    fakes::install_publish_routes,
    // The account host's login page, which 窗口_浏览器登录后台 opens.
    fakes::install_login_routes,
};

// Item 23 of the version page: the category file's stem.
constexpr std::size_t kCategoryStemItem = 22;
// Every marketplace host of the fake lies under this domain.
constexpr std::string_view kMarketCookieDomain = ".shop.example";
// The saved session cookie's lifetime: a session cookie would not be kept in the file.
constexpr long kSessionSeconds = 7 * 24 * 3600;
// Category tree levels: a leaf is a category without children on level 2 to 5; the
// level-5 categories count as leaves whatever lies below them.
constexpr int kFirstLeafLevel = 2;
constexpr int kLastLevel = 5;

void collect_leaves(const std::vector<fakes::FakeCategory>& level, const std::string& ancestors, int depth,
                    std::vector<std::string>& entries) {
  for (const fakes::FakeCategory& category : level) {
    if (depth >= kFirstLeafLevel && (category.children.empty() || depth == kLastLevel)) {
      entries.push_back(ancestors + "|" + category.name + "|" + category.cid);
      continue;
    }
    if (depth < kLastLevel) {
      collect_leaves(category.children, ancestors.empty() ? category.name : ancestors + "-" + category.name,
                     depth + 1, entries);
    }
  }
}

// The source sites' login pages that 窗口_货源登录 opens, at the login hosts' default
// names: a form whose sending sets the site's login cookie, so a seller can try the
// window without leaving the machine.
struct SourceLoginPage {
  std::string_view host;
  std::string_view path;
  std::string_view site;
  std::string_view cookie_domain;
};
constexpr SourceLoginPage kSourceLoginPages[] = {
    {"login.taobao.com", "/member/login.jhtml", "Taobao", ".taobao.com"},
    {"login.1688.com", "/member/signin.htm", "1688", ".1688.com"},
    {"login.tmall.com", "/", "Tmall", ".tmall.com"},
};

void install_source_login_pages(fakes::FakeSourceSites& sites) {
  for (const SourceLoginPage& page : kSourceLoginPages) {
    const std::string site(page.site);
    const std::string cookie = "Set-Cookie: _nk_=sandbox_seller; Domain=" + std::string(page.cookie_domain) +
                               "; Path=/; Max-Age=" + std::to_string(kSessionSeconds);
    sites.route(page.host, page.path, [site, cookie](const fakes::RecordedRequest& request) {
      if (request.method == "POST") {
        fakes::FakeAnswer done = fakes::text_answer(
            "<html><head><meta charset=\"utf-8\"><title>" + site + " sandbox: logged in</title></head>"
            "<body><p id=\"logged-in\">logged in as sandbox_seller</p></body></html>",
            "text/html; charset=utf-8");
        done.header_lines.push_back(cookie);
        return done;
      }
      return fakes::text_answer(
          "<html><head><meta charset=\"utf-8\"><title>" + site + " sandbox login</title></head><body>"
          "<form id=\"login\" method=\"post\"><input name=\"user\" value=\"sandbox_seller\">"
          "<input name=\"password\" type=\"password\"><button type=\"submit\">login</button></form>"
          "</body></html>",
          "text/html; charset=utf-8");
    });
  }
}

std::string https_address(std::string_view host, std::string_view path) {
  return "https://" + std::string(host) + std::string(path);
}

}  // namespace

Sandbox::Sandbox() : maker_server_(certificates_) {
  if (!certificates_.ok()) {
    problem_ = "the openssl tool could not make the certificates";
    return;
  }

  // The maker's service: start-up pages naming this service, and the category list.
  maker_.attach(maker_server_);
  std::vector<std::string> version_items = maker_.default_version_items(https_address(kMakerServiceHost, "/"));
  const std::string category_stem = version_items[kCategoryStemItem];
  maker_.set_version_items(std::move(version_items));

  market_ = std::make_unique<fakes::FakeMarket>(certificates_);
  for (const auto install : kExtraMarketRoutes) install(*market_);
  session_cookie_ = market_->open_session();
  // The shop as a new seller finds it: items on sale and in the warehouse, two duplicates
  // for 去除重复商品 (the title of item 1, the picture of item 3) and a running activity
  // with one item for 批量打折.
  market_->with_part<fakes::FakeShelfState>([](fakes::FakeShelfState& shelf) {
    using Place = fakes::FakeGoods::Place;
    fakes::FakeGoods same_title = fakes::fake_sample_goods(12, Place::on_sale);
    same_title.title = fakes::fake_sample_goods(1, Place::on_sale).title;
    same_title.sales = 0;
    fakes::FakeGoods same_picture = fakes::fake_sample_goods(13, Place::warehouse);
    same_picture.image = fakes::fake_sample_goods(3, Place::on_sale).image;
    same_picture.sales = 0;
    shelf.goods.push_back(std::move(same_title));
    shelf.goods.push_back(std::move(same_picture));
    shelf.goods_page_size = 10;
  });
  market_->with_state([this](fakes::FakeMarketState& state) {
    collect_leaves(state.category_tree, {}, 1, category_entries_);
  });
  maker_.set_category_entries(category_stem, category_entries_);

  sites_ = std::make_unique<fakes::FakeSourceSites>(fakes::wholesale_certificate_names());
  samples_ = install_sample_items(*sites_);
  install_source_login_pages(*sites_);
  // The share page's detail pictures are completed to the marketplace's picture servers,
  // which are the fake marketplace's here.
  int shade = 41;
  for (const std::string& path : fakes::meilishuo_detail_picture_paths()) {
    const picture::Bytes bytes = fakes::fixture_picture(400, 500, picture::kFormatJpeg, shade++);
    const std::string body(bytes.begin(), bytes.end());
    market_->route(fakes::MarketHost::picture, path, [body](fakes::FakeMarket&, const fakes::MarketCall&) {
      return fakes::text_answer(body, "image/jpeg");
    });
  }

  // One file trusted by the program: the authority of the marketplace's and the maker's
  // certificate, and that of the source sites'.
  std::string bundle;
  for (const std::filesystem::path& ca :
       {certificates_.ca_file(), std::filesystem::path(sites_->transport_settings().extra_ca_file)}) {
    const auto text = platform::read_file(ca);
    if (!text) {
      problem_ = "a certificate authority file cannot be read: " + ca.string();
      return;
    }
    bundle += *text;
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  }
  ca_bundle_ = folder_.path() / std::string(kCaFileName);
  if (!platform::write_file_atomically(ca_bundle_, bundle)) problem_ = "the CA file cannot be written";

  if (problem_.empty() && !maker_server_.ok()) problem_ = "the maker's service did not start";
  if (problem_.empty() && !market_->ok()) problem_ = "the marketplace did not start";
  if (problem_.empty() && !sites_->ok()) problem_ = "the source sites did not start";
}

Sandbox::~Sandbox() {
  // The servers call into the fakes: stop them before anything goes.
  maker_server_.stop();
  sites_.reset();
  market_.reset();
}

bool Sandbox::ok() const { return problem_.empty(); }

bool Sandbox::keep_shop(const std::filesystem::path& home) {
  if (!ok()) return false;
  std::string problem;
  if (shop_keep_in(*market_, home / std::string(kShopFolderName), problem)) return true;
  problem_ = problem;
  return false;
}

std::string Sandbox::problem() const { return problem_; }

platform::Hosts Sandbox::hosts() const {
  if (!market_ || !sites_) return {};
  // The marketplace's hosts by name first: the first connect-to entry that matches wins.
  platform::Hosts hosts = market_->hosts();
  hosts.set(platform::host_role::kMakerService, std::string(kMakerServiceHost));
  hosts.set(platform::host_role::kMakerVersionFallback,
            https_address(kMakerServiceHost, fakes::FakeMakerService::kVersionFallbackPath));
  hosts.set(platform::host_role::kMakerNoticeFallback,
            https_address(kMakerServiceHost, fakes::FakeMakerService::kNoticeFallbackPath));
  hosts.add_connect_to(maker_server_.connect_to(kMakerServiceHost, 443));
  // Every other host on the web's ports reaches the source sites.
  for (const std::string& entry : sites_->transport_settings().connect_to) hosts.add_connect_to(entry);
  hosts.set_ca_file(ca_bundle_.string());
  return hosts;
}

bool Sandbox::write_program_folder(const std::filesystem::path& home) const {
  if (!ok()) return false;
  std::error_code error;
  std::filesystem::create_directories(home, error);
  if (error) return false;

  const auto bundle = platform::read_file(ca_bundle_);
  if (!bundle || !platform::write_file_atomically(home / std::string(kCaFileName), *bundle)) return false;

  platform::Hosts hosts = this->hosts();
  hosts.set_ca_file(std::string(kCaFileName));  // beside the hosts file
  if (!platform::write_file_atomically(home / std::string(platform::kHostsFileName), hosts.to_text())) return false;

  // The session as a login leaves it: in Config.ini, which the back-end requests read,
  // and in the cookie store, which the browser windows and the cookie-store-only requests
  // use. The store keeps the seller's other cookies.
  platform::CookieStore cookies(platform::system_clock(), home / std::string(platform::kCookieFileName));
  if (!cookies.load()) return false;
  const std::string backend = "http://" + fakes::FakeMarket::host_name(fakes::MarketHost::backend) + "/";
  if (!cookies.set_from_header(backend, session_cookie_ + "; domain=" + std::string(kMarketCookieDomain) +
                                          "; path=/; max-age=" + std::to_string(kSessionSeconds))) {
    return false;
  }

  app::Settings settings(platform::gbk_name(home));
  if (!settings.write_text(market::kSectionSession, market::kKeyCookie, session_cookie_)) return false;
  // The sample items are dresses: their category is chosen unless the seller chose one in
  // an earlier run.
  if (settings.read_text(market::kSectionCategory, market::kKeyCategoryIndex).empty()) {
    const std::string sample_end = std::string("|").append(kSampleCategoryId);
    const auto sample = std::find_if(category_entries_.begin(), category_entries_.end(),
                                     [&sample_end](const std::string& entry) { return entry.ends_with(sample_end); });
    if (sample != category_entries_.end()) {
      settings.write_text(market::kSectionCategory, market::kKeyCategoryIndex,
                          std::to_string(sample - category_entries_.begin()));
    }
  }
  return true;
}

}  // namespace tavrilo::sandbox
