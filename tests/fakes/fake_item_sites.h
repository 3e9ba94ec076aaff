#pragma once
// Tmall, 1688, Mogujie and the marketplace's share pages, faked on FakeSourceSites. Each
// site's pages are written in the site's own charset (GBK: the Tmall pages, the 1688
// desktop page; UTF-8: Mogujie, the share page, the 1688 mobile page) and hold the
// markers the parsers read, with the services they ask. Texts of the structs are GBK.

#include "fakes/fake_source_sites.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrilo::fakes {

// A list of choices under its name ("颜色分类": 红色, 黑色).
struct ChoiceGroup {
  std::string name;
  std::vector<std::string> entries;
};

// A picture that the default small-picture filter keeps, for any host's `path`.
void install_kept_picture(FakeSourceSites& sites, std::string_view host, std::string_view path, int shade);

// ---- Tmall -------------------------------------------------------------------------------

inline constexpr std::string_view kTmallItemHost = "detail.tmall.com";
inline constexpr std::string_view kTmallMobileHost = "detail.m.tmall.com";
inline constexpr std::string_view kTmallPromotionHost = "mdskip.tmall.com";
inline constexpr std::string_view kTmallMdskipHost = "mdskip.taobao.com";
inline constexpr std::string_view kTmallParameterHost = "mdetail.tmall.com";
inline constexpr std::string_view kTmallPictureHost = "img.alicdn.com";
inline constexpr std::string_view kTmallDescHost = "dsc.taobaocdn.com";

enum class TmallPriceForm { plain, promotion, reserve, none };

struct TmallItem {
  std::string id = "41234567890";
  std::string title = "秋冬新款 羊毛大衣/女";
  bool title_tmall_dot = true;  // "-tmall.com天猫"; false: only "-天猫"
  std::vector<ChoiceGroup> groups = {{"颜色分类", {"驼色", "黑色", "驼色"}}, {"尺码", {"S", "M", "L"}}};
  TmallPriceForm price_form = TmallPriceForm::plain;
  std::string price = "399.00";          // the mobile page's price (the second with a promotion)
  std::string promotion_price = "359.00";  // the promotion service's; "" answers no price
  bool market = false;                   // a supermarket item ("天猫超市")
  std::string market_price = "35.90";    // the supermarket service's; "" none
  bool description = true;               // the page names its description
  bool parameters = true;                // the mobile page names its parameter list
  // The addresses the pages name, as written; empty: the fake's own.
  std::string description_address, promotion_address, parameter_address;
};

std::string tmall_item_address(const TmallItem& item);
std::string tmall_desktop_page(const TmallItem& item);
std::string tmall_mobile_page(const TmallItem& item);
std::string tmall_parameter_answer();
std::string tmall_promotion_answer(const std::string& price);
std::string tmall_market_answer(const std::string& price);
// The description pictures' paths on kTmallPictureHost, in page order.
std::vector<std::string> tmall_description_picture_paths();
void install_tmall(FakeSourceSites& sites, const TmallItem& item);

// ---- 1688 --------------------------------------------------------------------------------

inline constexpr std::string_view kAlibabaItemHost = "detail.1688.com";
inline constexpr std::string_view kAlibabaMobileHost = "m.1688.com";
inline constexpr std::string_view kAlibabaPictureHost = "cbu01.alicdn.com";
inline constexpr std::string_view kAlibabaDescHost = "desc.alicdn.com";

struct AlibabaItem {
  std::string id = "530012345678";
  std::string title = "2024新款女士针织衫 批发";
  std::string keywords = "针织衫,毛衣,女装";
  std::string price = "35.00";
  std::vector<ChoiceGroup> groups = {{"颜色", {"红色", "黑色"}}, {"尺码", {"S", "M"}}};
  bool lazy_pictures = true;  // the desktop page holds "data-lazy-src=\""
  // The description address both pages name, as written; empty: the fake's own.
  std::string description_address;
};

std::string alibaba_item_address(const AlibabaItem& item);
std::string alibaba_desktop_page(const AlibabaItem& item);  // GBK
std::string alibaba_mobile_page(const AlibabaItem& item);   // UTF-8
std::string alibaba_description_page();                     // GBK
std::vector<std::string> alibaba_description_picture_paths();
// Desktop page, mobile page, description pages and pictures.
void install_alibaba(FakeSourceSites& sites, const AlibabaItem& item);

// ---- Mogujie -----------------------------------------------------------------------------

inline constexpr std::string_view kMogujieItemHost = "shop.mogujie.com";
inline constexpr std::string_view kMogujiePictureHost = "s11.mogucdn.com";

struct MogujieItem {
  std::string id = "1k2mabc";
  bool hidden_id_only = false;      // the id only in the hidden field "J_ItemId"
  std::string origin_price = "128.00";
  std::string now_price = "99.00";
  bool picture_groups = true;       // false: a detail answer without named groups
  bool size_table = true;
  bool styles = true;               // the SKUs name their colours
};

std::string mogujie_item_address(const MogujieItem& item);
std::string mogujie_item_page(const MogujieItem& item);      // UTF-8
std::string mogujie_detail_answer(const MogujieItem& item);  // UTF-8
void install_mogujie(FakeSourceSites& sites, const MogujieItem& item);

// ---- the marketplace's share page ---------------------------------------------------------

inline constexpr std::string_view kMeilishuoShareHost = "www.meilishuo.com";
// Picture servers 1 to 6 as the hosts file names them by default.
std::string meilishuo_picture_server(int n);

struct MeilishuoItem {
  std::string id = "3456789";
  std::string price_min = "128.00";
  std::string price_max = "0";
  bool size_table = true;
  bool off_sale = false;  // the page says "宝贝已下架" instead of "addOneLike"
};

std::string meilishuo_item_address(const MeilishuoItem& item);
std::string meilishuo_share_page(const MeilishuoItem& item);  // UTF-8
// The full-size paths the share page's detail pictures become (every picture server
// answers them).
std::vector<std::string> meilishuo_detail_picture_paths();
void install_meilishuo(FakeSourceSites& sites, const MeilishuoItem& item);

}  // namespace tavrilo::fakes
