/*
 * Builds the fake 1688 item: a desktop page declared as GBK, a mobile page converted to UTF-8, a
 * GBK description page, and the pictures that page names. Both item pages write their SKU groups
 * through sku_groups, with a different opening key each. Both name a description address that by
 * default points at kAlibabaDescHost under /i1/<id>/ as desc.htm or mdesc.htm. install_alibaba
 * answers exactly those paths, so a parser that follows either page finds the description and then
 * its pictures.
 */
#include "fakes/fake_item_sites.h"

#include "web/encoding.h"

namespace tavrilo::fakes {
namespace {

// The content types that install_alibaba sends with the GBK pages and with the converted mobile
// page.
constexpr std::string_view kGbk = "text/html; charset=GBK";
constexpr std::string_view kUtf8 = "text/html; charset=UTF-8";

// One SKU group as the pages write it: the group's opening key, the names (each with its
// picture for the first group) and the group's "prop".
std::string sku_groups(const AlibabaItem& item, std::string_view opening) {
  std::string text;
  bool first = true;
  for (const ChoiceGroup& group : item.groups) {
    // A comma goes before every group except the first, so the groups drop straight into the
    // surrounding "[...]".
    if (!text.empty()) text += ",";
    text.append("{").append(opening).append("[");
    bool first_entry = true;
    // Counts entries from 1, so pictures are named sku1.jpg, sku2.jpg and so on within the group.
    int n = 0;
    for (const std::string& entry : group.entries) {
      ++n;
      if (!first_entry) text += ",";
      first_entry = false;
      text += "{";
      // Only the first group's entries carry an imageUrl. With the default groups this gives
      // {"value":[{"imageUrl":".../sku1.jpg","name":"红色"},{"imageUrl":".../sku2.jpg","name":"黑色"}],"prop":"颜色"}
      // followed by a second group with names only.
      if (first) text += "\"imageUrl\":\"https://" + std::string(kAlibabaPictureHost) + "/img/ibank/sku" + std::to_string(n) + ".jpg\",";
      text += "\"name\":\"" + entry + "\"}";
    }
    text += "],\"prop\":\"" + group.name + "\"}";
    first = false;
  }
  return text;
}

}  // namespace

std::string alibaba_item_address(const AlibabaItem& item) {
  return "https://" + std::string(kAlibabaItemHost) + "/offer/" + item.id + ".html";
}

std::string alibaba_desktop_page(const AlibabaItem& item) {
  std::string page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\" />\r\n<title>" + item.title +
                     " - 阿里巴巴</title>\r\n<meta name=\"keywords\" content=\"" + item.keywords + "\" />\r\n"
                     "<meta name=\"description\" content=\"货号:H-2024-7，面料:棉\" />\r\n"
                     "<meta property=\"og:product:price\" content=\"" + item.price + "\"/>\r\n</head><body>\r\n";
  // The tabs hold three originals: cover1 appears twice, and cover2 is written without a scheme,
  // starting with "//". A parser reading these gets both a repeated address and a scheme-less one.
  page += "<ul class=\"nav-tabs\"><li data-imgs='{\"preview\":\"x\",\"original\":\"https://" +
          std::string(kAlibabaPictureHost) + "/img/ibank/cover1.jpg\"}'></li>"
          "<li data-imgs='{\"original\":\"//" + std::string(kAlibabaPictureHost) + "/img/ibank/cover2.jpg\"}'></li>"
          "<li data-imgs='{\"original\":\"https://" + std::string(kAlibabaPictureHost) + "/img/ibank/cover1.jpg\"}'></li></ul>\r\n";
  // The lazy-load marker appears only when lazy_pictures is set, so tests can turn it off.
  if (item.lazy_pictures) page += "<img data-lazy-src=\"//img.1688.com/x.png\" />\r\n";
  page += "<script>var iDetailData = {\"sku\":{\"skuProps\":[" + sku_groups(item, "\"value\":") + "]}};</script>\r\n";
  page += "<div id=\"mod-detail-attributes\" data-feature-json='{\"title\":\"产品属性\"}'><table><tbody>\r\n"
          "<tr><td class=\"de-feature\">品牌</td><td class=\"de-value\">其他</td>"
          "<td class=\"de-feature\">货号</td><td class=\"de-value\">H-2024-7</td></tr>\r\n"
          "<tr><td class=\"de-feature\">面料名称</td><td class=\"de-value\">棉</td></tr>\r\n"
          "</tbody></table></div>\r\n";
  // The address as written replaces the default. A parser reading the desktop page follows
  // data-tfs-url to this address.
  const std::string description = item.description_address.empty()
                                      ? "https://" + std::string(kAlibabaDescHost) + "/i1/" + item.id + "/desc.htm"
                                      : item.description_address;
  page += "<div id=\"desc-lazyload-container\" data-tfs-url=\"" + description + "\"></div>\r\n</body></html>\r\n";
  return page;
}

std::string alibaba_mobile_page(const AlibabaItem& item) {
  // This default uses mdesc.htm rather than desc.htm, so the mobile and desktop paths each lead to
  // a description path of their own.
  const std::string mobile_description = item.description_address.empty()
                                             ? "https://" + std::string(kAlibabaDescHost) + "/i1/" + item.id + "/mdesc.htm"
                                             : item.description_address;
  // The whole item is a single wingxViewData object. Here each SKU group carries "unit":"件" before
  // its value list, unlike the desktop page.
  std::string page = "<html><head><title>" + item.title + "</title><meta name=\"keywords\" content=\"" + item.keywords +
                     "\" /></head><body>\r\n<script>window.wingxViewData={\"price\":\"" + item.price + "\","
                     "\"skuProps\":[" + sku_groups(item, "\"unit\":\"件\",\"value\":") + "],"
                     "\"subject\":\"" + item.title + "\",\"imageList\":["
                     "{\"originalImageURI\":\"https://" + std::string(kAlibabaPictureHost) + "/img/ibank/cover1.jpg\"},"
                     "{\"originalImageURI\":\"https://" + std::string(kAlibabaPictureHost) + "/img/ibank/cover2.jpg\"}],"
                     "\"productFeatureList\":[{\"name\":\"品牌\",\"value\":\"其他\"},{\"name\":\"货号\",\"value\":\"H-2024-7\"}],"
                     "\"rateAverageStarLevel\":4.8,"
                     "\"detailUrl\":\"" + mobile_description + "\"};"
                     "</script>\r\n</body></html>\r\n";
  // The page is assembled in the same GBK text as the desktop page and then converted as a whole,
  // so this host answers in UTF-8 to match kUtf8.
  return web::utf8_from_gbk(page);
}

// Shared by the description page and install_alibaba, so every picture the description names is
// also served.
std::vector<std::string> alibaba_description_picture_paths() {
  return {"/img/ibank/d1.jpg", "/img/ibank/d2.jpg", "/img/ibank/d3.jpg"};
}

std::string alibaba_description_page() {
  // The description is a script assignment whose "content" string holds HTML. Quotes inside it are
  // escaped as \", while the \r\n breaks stay raw.
  std::string page = "var offer_details={\"content\":\"<p>\r\n";
  for (const std::string& path : alibaba_description_picture_paths()) {
    page += "<img src=\\\"https://" + std::string(kAlibabaPictureHost) + path + "\\\" />\r\n";
  }
  return page + "</p>\"};";
}

void install_alibaba(FakeSourceSites& sites, const AlibabaItem& item) {
  // The same path is answered on both the desktop host and the mobile host.
  const std::string path = "/offer/" + item.id + ".html";
  sites.answer(kAlibabaItemHost, path, text_answer(alibaba_desktop_page(item), std::string(kGbk)));
  sites.answer(kAlibabaMobileHost, path, text_answer(alibaba_mobile_page(item), std::string(kUtf8)));
  // Both description names serve the same GBK page, so desktop and mobile parsing reach the same
  // pictures.
  for (const char* name : {"/desc.htm", "/mdesc.htm"}) {
    sites.answer(kAlibabaDescHost, "/i1/" + item.id + name, text_answer(alibaba_description_page(), std::string(kGbk)));
  }
  int shade = 0;
  // The pre-increment gives the three pictures shade values 1, 2 and 3.
  for (const std::string& p : alibaba_description_picture_paths()) install_kept_picture(sites, kAlibabaPictureHost, p, ++shade);
}

}  // namespace tavrilo::fakes
