/*
 * Builds the fake desktop page, mobile page, parameter, promotion and price answers for one GBK
 * item of the shop site, and installs them with its description and pictures on FakeSourceSites.
 * The desktop page carries the title, the description and promotion addresses in a setup script,
 * then thumbnails, colour swatches and the choice lists. The mobile page carries the price in one
 * of four forms and, when asked, the parameter address. install_tmall routes each of these to its
 * host and path, then answers a description script and every picture it names.
 */
#include "fakes/fake_item_sites.h"

namespace tavrilo::fakes {

// Answers `host` and `path` with a 300 x 320 JPEG, both sides above the small-picture filter's
// default limit of 250 so the program keeps it; `shade` lets each path get its own pattern.
void install_kept_picture(FakeSourceSites& sites, std::string_view host, std::string_view path, int shade) {
  const picture::Bytes bytes = fixture_picture(300, 320, picture::kFormatJpeg, shade);
  sites.answer(host, path, text_answer(std::string(bytes.begin(), bytes.end()), "image/jpeg"));
}

namespace {

// The content type for the pages whose text is GBK; the promotion and market-price answers are
// sent without it.
constexpr std::string_view kGbk = "text/html; charset=GBK";

// Writes the sale-property block: one dl per choice group, whose name is both its title and its
// data-property, and one li per entry.
std::string choice_block(const TmallItem& item) {
  std::string block = "<div class=\"tb-sku\">\r\n";
  for (const ChoiceGroup& group : item.groups) {
    block += "<dl class=\"tb-prop tm-sale-prop tm-clear\"><dt class=\"tb-metatit\">" + group.name +
             "</dt><dd><ul data-property=\"" + group.name + "\" class=\"tm-clear J_TSaleProp\">\r\n";
    // The counter restarts in each group, so colour {red, black} and size {M} give data-values
    // 1627207:1, 1627207:2 and 1627207:1.
    int n = 0;
    for (const std::string& entry : group.entries) {
      block += "<li data-value=\"1627207:" + std::to_string(++n) + "\"><a href=\"#\"><span>" + entry +
               "</span></a></li>\r\n";
    }
    block += "</ul></dd></dl>\r\n";
  }
  // The quantity row follows the groups in every case, so an item with no groups still gets the
  // block holding just this row.
  block += "<dl class=\"tb-amount tm-clear\"><dt class=\"tb-metatit\">数量</dt></dl>\r\n</div>\r\n";
  return block;
}

}  // namespace

std::string tmall_item_address(const TmallItem& item) {
  // id comes after an spm parameter, so a reader has to find it among the query parameters.
  return "http://" + std::string(kTmallItemHost) + "/item.htm?spm=a220m.1000858&id=" + item.id;
}

std::string tmall_desktop_page(const TmallItem& item) {
  // title_tmall_dot picks which of the two site suffixes follows the title.
  std::string page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\" />\r\n<title>" + item.title +
                     (item.title_tmall_dot ? "-tmall.com天猫" : "-天猫") + "</title>\r\n";
  page += "<script src=\"//g.alicdn.com/kissy/k/1.4.14/seed-min.js\"></script>\r\n</head><body>\r\n";
  if (item.market) page += "<div class=\"tm-chaoshi\">天猫超市 好货低价</div>\r\n";
  page += "<script>TShop.Setup({\"itemDO\":{\"itemId\":\"" + item.id + "\"},";
  // An empty description_address gives the default, scheme-less, on the description host; item id
  // 42 gives //<description host>/i2/42/desc.htm. A given address is written as it stands.
  const std::string description = item.description_address.empty()
                                      ? "//" + std::string(kTmallDescHost) + "/i2/" + item.id + "/desc.htm"
                                      : item.description_address;
  const std::string promotion = item.promotion_address.empty()
                                    ? "//" + std::string(kTmallPromotionHost) + "/core/promotion.htm?itemId=" + item.id
                                    : item.promotion_address;
  // Without a description the api object holds only fetchDcUrl, so the page names no descUrl at
  // all.
  if (item.description) page += "\"api\":{\"descUrl\":\"" + description + "\",";
  else page += "\"api\":{";
  page += "\"fetchDcUrl\":\"//hdc1.alicdn.com/asyn.htm\"}});\r\n";
  page += "var itemId:'" + item.id + "';\r\n";
  page += "var l,url='" + promotion + "';\r\n";
  // The first cover is named twice, each with a 60x60 size suffix, so the thumbnail list holds a
  // duplicate.
  page += "</script>\r\n<ul id=\"J_UlThumb\">\r\n"
          "<li><a href=\"#\"><img src=\"//img.alicdn.com/bao/uploaded/i1/TB1cover1.jpg_60x60q90.jpg\" /></a></li>\r\n"
          "<li><a href=\"#\"><img src=\"//img.alicdn.com/bao/uploaded/i2/TB1cover2.jpg_60x60q90.jpg\" /></a></li>\r\n"
          "<li><a href=\"#\"><img src=\"//img.alicdn.com/bao/uploaded/i1/TB1cover1.jpg_60x60q90.jpg\" /></a></li>\r\n"
          "</ul>\r\n";
  // The swatch pictures appear only inside inline background styles, not as img tags.
  page += "<ul class=\"tm-colour\">\r\n"
          "<li><a style=\"background:url(//img.alicdn.com/bao/uploaded/i3/TB1camel.jpg_40x40q90.jpg)\"></a></li>\r\n"
          "<li><a style=\"background:url(//img.alicdn.com/bao/uploaded/i4/TB1black.jpg_40x40q90.jpg)\"></a></li>\r\n"
          "</ul>\r\n";
  page += choice_block(item);
  page += "</body></html>\r\n";
  return page;
}

std::string tmall_mobile_page(const TmallItem& item) {
  std::string page = "<html><head><title>" + item.title + "-天猫Tmall.com</title></head><body>\r\n<script>\r\n"
                     "var _DATA_Mdskip = {\"defaultModel\":{\"itemPriceResultDO\":{\"priceInfo\":{\"def\":{";
  // plain writes the price beside a 499.00 tag price; promotion writes a price key twice, 499.00
  // first and the item's price second; reserve writes it under reservePrice alone; none writes
  // only a type.
  switch (item.price_form) {
    case TmallPriceForm::plain:
      page += "\"tagPrice\":\"499.00\",\"price\":\"" + item.price + "\",\"type\":1";
      break;
    case TmallPriceForm::promotion:
      page += "\"promotionId\":\"9001\",\"tagPrice\":\"0\",\"price\":\"499.00\",\"x\":1,\"price\":\"" + item.price +
              "\",\"type\":2";
      break;
    case TmallPriceForm::reserve:
      page += "\"reservePrice\":\"" + item.price + "\",\"type\":3";
      break;
    case TmallPriceForm::none:
      page += "\"type\":0";
      break;
  }
  page += "}}}}};\r\n";
  // The parameter address is written only when item.parameters is set, defaulting the same way as
  // the description address.
  if (item.parameters) {
    const std::string parameters =
        item.parameter_address.empty()
            ? "//" + std::string(kTmallParameterHost) + "/mobile/itemPackage.do?itemId=" + item.id
            : item.parameter_address;
    page += "var _DATA_Detail = {\"propertyUrl\":\"" + parameters + "\"};\r\n";
  }
  page += "</script></body></html>\r\n";
  return page;
}

std::string tmall_parameter_answer() {
  // One group of three properties, 货号 among them; the material value holds two spaces in a row.
  return "{\"data\":{\"props\":{\"groupProps\":[{\"k\":\"参数\",\"v\":[{\"k\":\"品牌\",\"v\":\"Ochirly/欧时力\"},"
         "{\"k\":\"货号\",\"v\":\"T-2024-88\"},{\"k\":\"面料\",\"v\":\"羊毛  90%\"}]}]}}}";
}

std::string tmall_promotion_answer(const std::string& price) {
  // An empty price gives a failure answer with no promotion list.
  if (price.empty()) return "{\"success\":false}";
  return "{\"promotion\":{\"promotionList\":[{\"price\":\"" + price + "\",\"promType\":\"1\",\"type\":\"限时\"}]}}";
}

std::string tmall_market_answer(const std::string& price) {
  std::string answer = "onMdskip({\"defaultModel\":{\"deliveryDO\":{\"areaId\":330100},\"itemPriceResultDO\":{";
  // An empty price leaves itemPriceResultDO empty, with no priceInfo.
  if (!price.empty()) answer += "\"priceInfo\":{\"def\":{\"postageFree\":false,\"price\":\"" + price + "\"}}";
  answer += "}}})";
  return answer;
}

std::vector<std::string> tmall_description_picture_paths() {
  // Two JPEG paths and one PNG path; install_tmall answers all three with a JPEG whatever the
  // extension.
  return {"/imgextra/i1/TB1d1.jpg", "/imgextra/i2/TB1d2.jpg", "/imgextra/i3/TB1d3.png"};
}

void install_tmall(FakeSourceSites& sites, const TmallItem& item) {
  sites.answer(kTmallItemHost, "/item.htm", text_answer(tmall_desktop_page(item), std::string(kGbk)));
  sites.answer(kTmallMobileHost, "/item.htm", text_answer(tmall_mobile_page(item), std::string(kGbk)));
  sites.answer(kTmallPromotionHost, "/core/promotion.htm", text_answer(tmall_promotion_answer(item.promotion_price)));
  sites.answer(kTmallMdskipHost, "/core/initItemDetail.htm", text_answer(tmall_market_answer(item.market_price)));
  sites.answer(kTmallParameterHost, "/mobile/itemPackage.do", text_answer(tmall_parameter_answer(), std::string(kGbk)));
  // The description is a script assigning single-quoted HTML whose img addresses are scheme-less
  // on the picture host.
  std::string description = "var desc='<p>";
  const auto paths = tmall_description_picture_paths();
  for (const std::string& path : paths) description += "<img src=\"//" + std::string(kTmallPictureHost) + path + "\" />";
  description += "</p>';";
  // Only the default description path built from the item id is routed here.
  sites.answer(kTmallDescHost, "/i2/" + item.id + "/desc.htm", text_answer(description, std::string(kGbk)));
  // Shades count from 1, so the three pictures get shades 1, 2 and 3.
  int shade = 0;
  for (const std::string& path : paths) install_kept_picture(sites, kTmallPictureHost, path, ++shade);
}

}  // namespace tavrilo::fakes
