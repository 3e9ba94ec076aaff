// Reading a 1 MB item page of three sites of different shapes, each beside a single
// std::search pass over the same bytes for a marker the page lacks, the two taking turns
// (page_parse_measure.h): 杭州女装网 (the page alone, table cuts only), JD (the page and
// its two service answers, with the colour choice of its own) and 开山网 (the wholesale
// family: a page preparation that moves the picture host over the whole page, and the
// choice hook). The ratio counter is the parse's time over the one pass, with its spread.
// No request is made.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "page_parse_measure.h"
#include "collect/page_cuts.h"
#include "collect/sites/hznz_mmgg.h"
#include "collect/sites/jd.h"
#include "collect/sites/wholesale_family.h"

namespace {

using namespace tavrilo::collect;

constexpr std::size_t kSize = 1024 * 1024;

// About 1 MB of recommended items and script (the bulk of a real page) between `head`
// and `tail`, so every cut crosses the page.
std::string page_of(const std::string& head, const std::string& tail) {
  std::string p = head;
  for (int i = 0; p.size() < kSize - tail.size(); ++i) {
    const std::string n = std::to_string(700000 + i);
    p += "<li class=\"rec\"><a href=\"http://www.example.cn/p/" + n + ".html\" title=\"夏季新款 女装 连衣裙 " + n +
         "\"><img data-src=\"http://img.example.cn/r/" + n + "_220x220.jpg\"></a><span class=\"price\">" +
         std::to_string(i % 300) + ".00</span></li>\r\n";
  }
  return p + tail;
}

const std::string& hznz_page() {
  static const std::string page = page_of(
      "<html><head><title>连衣裙/夏_杭州女装网</title></head><body>\r\n"
      "<a title=\"遭到厂家投诉\"><span>128.00</span></a><label id=\"productShopPrice\">98.00</label>\r\n",
      "<div class=\"gallery\">\r\n<img id='http://img.hznzcn.com/g/1.jpg'><img "
      "id='http://img.hznzcn.com/g/2.jpg'></div>\r\n"
      "<dl><dt>选择颜色</dt><dd><a href=\"#\">粉色</a><a href=\"#\">白色</a></dd><dt>选择尺码</dt><dd><a "
      "href=\"#\">S</a>"
      "<a href=\"#\">M</a></dd><dt>购买数量</dt></dl><label id=\"productCoodsNo\">HZ-2016</label>\r\n"
      "<div class=\"detail rrng1_detail\"><div id='props'><ul><li><span>材质</span>：棉</li></ul></div>"
      "<img original=\"http://img.hznzcn.com/d/1.jpg\"></div><div class=\"detail "
      "rrng2_detail\"></div></body></html>\r\n");
  return page;
}

const std::string& jd_page() {
  static const std::string page = page_of(
      "<html><head><title>男士衬衫 长袖-京东</title></head><body>\r\n"
      "<script>var pageConfig = { product: { skuid: 100200, desc: '//cd.jd.com/description/channel?skuId=100200',\r\n"
      " colorSize: [{\"skuId\":100200,\"颜色\":\"红色\",\"尺码\":\"XL\"}], warestatus: 1 } };</script>\r\n",
      "<ul class=\"lh spec-items\"><li><img src='//img10.360buyimg.com/n5/s54x54_jfs/t1/a.jpg' "
      "data-url='a'></li></ul>\r\n"
      "<div id=\"choose-attr-1\"><div class=\"item\" data-value=\"红色\"><img "
      "src=\"//img14.360buyimg.com/n9/s40x40_jfs/t2/r.jpg\">"
      "<i>红色</i></div></div><div id=\"choose-amount\"></div>\r\n"
      "<ul class=\"p-parameter-list\"><li title=\"棉\">面料：棉</li></ul></body></html>\r\n");
  return page;
}

const std::string& kaishan_page() {
  static const std::string page = page_of(
      "<html><head><meta property=\"og:title\" content=\"童装卫衣 K-501\"/>\r\n"
      "<meta property=\"product:price\" content=\"39.00\"/></head><body>\r\n"
      "<ul><li class=\"tb-selected\"><img src=\"http://img.k3.cn/g/1_550x550.jpg\"></li></ul><a>下载记录</a>\r\n",
      "<p class=\"bot\">颜色：<span>红色;黑色</span></p><p class=\"bot b_size\">尺码：S;M;L</p>\r\n"
      "<div class=\"productmemo\"><img src=\"http://img.k3.cn/d/1_750x750.jpg\"></div><div id=\"downlist\"></div>\r\n"
      "<div class=\"propshowbox\"><ul><li title=\"面料：棉\">点击搜索：面料</li></ul></div></body></html>\r\n");
  return page;
}

const std::string kJdPriceAnswer = "[{\"id\":\"J_100200\",\"p\":\"129.00\",\"m\":\"199.00\"}]";
const std::string kJdDescriptionAnswer =
    "showdesc({\"content\":\"<img data-lazyload=\\\"//img30.360buyimg.com/d/1.jpg\\\">\"})";

std::size_t parse_hznz(const std::string& page) {
  const PageCut cut = cut_item_page(page, hznz_page_cuts());
  return cut.title.size() + cut.covers.size() + cut.colours.size() + hznz_properties(cut.page).size();
}

std::size_t parse_jd(const std::string& page) {
  const PageCut cut = cut_item_page(page, jd_page_cuts());
  const JdColourChoice choice = jd_colour_choice(cut.page);
  return cut.covers.size() + cut.sizes.size() + jd_sku_id(cut.page).size() +
         jd_price_from_answer(kJdPriceAnswer).size() + choice.colours.size() + jd_description_address(cut.page).size() +
         jd_description_pictures(kJdDescriptionAnswer).size();
}

std::size_t parse_kaishan(const std::string& page) {
  const PageCut cut =
      cut_item_page(family_move_pictures(page, FamilyMember::kaishan), family_page_cuts(FamilyMember::kaishan));
  const FamilyChoice choice = family_choice(cut.page, FamilyMember::kaishan);
  return cut.covers.size() + cut.description_pictures.size() + cut.properties.size() + choice.colours.size() +
         choice.sizes.size();
}

// A marker none of the pages holds.
constexpr std::string_view kAbsent = "choose-attr-1 tb-absent-marker";

void measure(benchmark::State& state, const char* name, const std::string& page,
             std::size_t (*parse)(const std::string&)) {
  tavrilo::bench::measure_page_parse(state, name, page, kAbsent, parse);
}

void BM_HznzPageOnly(benchmark::State& state) { measure(state, "杭州女装网 (page only)", hznz_page(), parse_hznz); }
void BM_JdWithServices(benchmark::State& state) { measure(state, "JD (page and services)", jd_page(), parse_jd); }
void BM_KaishanWithHooks(benchmark::State& state) {
  measure(state, "开山网 (page preparation and hook)", kaishan_page(), parse_kaishan);
}
BENCHMARK(BM_HznzPageOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JdWithServices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KaishanWithHooks)->Unit(benchmark::kMillisecond);

}  // namespace
