#pragma once
// The source sites, faked: one plain-HTTP and one HTTPS server on 127.0.0.1 that answer
// for any host by its Host line and path, so the program keeps the sites' real addresses
// (item.taobao.com, img.alicdn.com, …) while the connect-to map sends them here. The
// HTTPS certificate names the source sites' domains under a certificate authority made
// for the test run.
//
// Each site's pages are built by functions of their own; this file holds the shared
// harness and Taobao. Other sites add their routes from files of their own through
// route() and answer().

#include "fakes/fake_server.h"
#include "picture/picture_format.h"
#include "platform/http_transport.h"
#include "support/temp_folder.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrilo::fakes {

class FakeSourceSites {
 public:
  // `extra_names`: further DNS names (wildcards allowed) for the HTTPS certificate.
  explicit FakeSourceSites(std::vector<std::string> extra_names = {});
  FakeSourceSites(const FakeSourceSites&) = delete;
  FakeSourceSites& operator=(const FakeSourceSites&) = delete;

  bool ok() const { return ok_ && http_.ok() && https_.ok(); }

  // Every host on ports 80 and 443 reaches the fakes, and their CA is trusted. Put
  // entries for other fakes in front: the first entry that matches wins.
  platform::TransportSettings transport_settings() const;

  // Answers requests for `host` (letter case ignored, no port) and `path` (query ignored)
  // over either scheme. A later route for the same place replaces the earlier.
  void route(std::string_view host, std::string_view path, FakeServer::Handler handler);
  void answer(std::string_view host, std::string_view path, FakeAnswer answer);
  // Each request takes the next answer; the last one repeats.
  void answer_in_turn(std::string_view host, std::string_view path, std::vector<FakeAnswer> answers);

  // The requests that reached `host` (and `path`, when given), both schemes, in order.
  std::vector<RecordedRequest> requests(std::string_view host, std::string_view path = {}) const;
  std::size_t request_count(std::string_view host, std::string_view path = {}) const;
  // Every host (lower case, no port) that some request reached.
  std::set<std::string> hosts_reached() const;

  const FakeServer& http_server() const { return http_; }
  const FakeServer& https_server() const { return https_; }

  // The HTTPS certificate's files.
  struct Certificates {
    bool ok = false;
    std::string ca, cert, key;
  };

 private:
  FakeAnswer answer_for(const RecordedRequest& request);

  test::TempFolder folder_;
  TestCertificates server_files_;  // the files the HTTPS server reads, ours copied over
  Certificates certificates_;
  bool ok_ = false;
  FakeServer http_;
  FakeServer https_;

  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::string>, FakeServer::Handler> routes_;
  struct Arrival {
    std::string host;
    RecordedRequest request;
  };
  std::vector<Arrival> arrivals_;
};

// ---- pictures ----------------------------------------------------------------------------

// A picture of `width` x `height` in `format` (picture::kFormatJpeg or kFormatPng) filled
// with a pattern of mid colours, which the small-picture filter keeps when both sides
// reach its limit (250 by default). `shade` varies the pattern.
picture::Bytes fixture_picture(int width, int height, int format, int shade = 0);
// A tall JPEG (400 x 2000) of three photo blocks between white bands: kept whole when
// long pictures are not split, three pieces when they are.
picture::Bytes fixture_long_picture();
inline constexpr int kLongPictureBlocks = 3;

// ---- Taobao ------------------------------------------------------------------------------

// The hosts of the Taobao fixture.
inline constexpr std::string_view kTaobaoItemHost = "item.taobao.com";
inline constexpr std::string_view kTaobaoPictureHost = "img.alicdn.com";
inline constexpr std::string_view kTaobaoDescHost = "dsc.taobaocdn.com";
inline constexpr std::string_view kTaobaoDescApiHost = "desc.alicdn.com";
inline constexpr std::string_view kTaobaoDetailSkipHost = "detailskip.taobao.com";
inline constexpr std::string_view kTaobaoLoginHost = "login.taobao.com";

// The forms in which a Taobao item page names its description page.
enum class TaobaoDescriptionForm { dynamic_script, api_item_desc, protocol_test, none };

// One Taobao item as the fake serves it. Texts are GBK.
struct TaobaoItem {
  std::string id = "520123456789";
  std::string title = "春季新款女装 连衣裙/长袖|修身";
  std::string price = "128.00";                // as the page writes it
  std::string discount_price = "99.00";        // as the discount service writes it; "" none
  TaobaoDescriptionForm description_form = TaobaoDescriptionForm::dynamic_script;
  std::string colour_list_name = "颜色分类";   // the first choice list
  std::string size_list_name = "尺码";         // the second choice list
  bool choice_lists = true;                    // false: no colour or size list at all
  bool item_number_property = true;            // the property list names "货号"
};

// The item page's address, as a seller would paste it.
std::string taobao_item_address(const TaobaoItem& item);
std::string taobao_item_page(const TaobaoItem& item);
// The description page's address for the item's form; empty for none.
std::string taobao_description_address(const TaobaoItem& item);
std::string taobao_description_page(const TaobaoItem& item);
std::string taobao_discount_answer(const std::string& price);
std::string taobao_login_wall_page();
std::string taobao_password_page();

// The description pictures of the page, in the order the description cut finds them
// (".jpg" pass, then ".gif", ".png", ".jpeg"): the three the filter keeps and the long
// one, with the small icon between them.
struct TaobaoDescriptionPicture {
  std::string path;  // on kTaobaoPictureHost
  picture::Bytes bytes;
  bool kept;         // by the default small-picture filter
};
std::vector<TaobaoDescriptionPicture> taobao_description_pictures();

// Routes the item page, its description page, the pictures and the discount service.
void install_taobao(FakeSourceSites& sites, const TaobaoItem& item);

}  // namespace tavrilo::fakes
