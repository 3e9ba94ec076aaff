// Reading a 1 MB Taobao item page — page rewrites, title, price, pictures, choice lists,
// properties, item id and description address — beside a single std::search pass over the
// same bytes for a marker the page lacks, the two taking turns (page_parse_measure.h). The
// ratio counter is the parse's time over the one pass: how many whole-page scans the parse
// costs, with its spread. No request is made; the page is built here.

#include "page_parse_measure.h"
#include "collect/page_cuts.h"
#include "collect/sites/taobao.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using namespace tavrilo::collect;

// An item page of about 1 MB: the page head, a long configuration script and recommended
// items (the bulk of a real page), then the choice lists, the properties and the
// description address near the end, so every cut crosses the page.
const std::string& taobao_page() {
  static const std::string page = [] {
    constexpr std::size_t kSize = 1024 * 1024;
    std::string p =
        "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gbk\" />\r\n"
        "<title>春季新款女装 修身显瘦 连衣裙/长袖-淘宝网</title>\r\n</head>\r\n<body>\r\n<script>\r\n"
        " var g_config = {\r\n  itemId           : '520123456789',\r\n"
        "  idata: { item: { auctionImages    : [\"//img.alicdn.com/bao/uploaded/i1/cover1.jpg\","
        "\"//img.alicdn.com/bao/uploaded/i2/cover2.jpg\",\"//img.alicdn.com/bao/uploaded/i3/cover3.jpg\"] } },\r\n";
    for (int i = 0; p.size() < kSize - 4096; ++i) {
      const std::string n = std::to_string(600000 + i);
      p += "  rec" + n + ": {\"itemId\":\"" + n + "\",\"title\":\"夏季新款　女装 连衣裙 修身显瘦\",\"pic\":\"//img.alicdn.com/"
           "tps/i" + n + ".jpg_120x120\",\"price\":\"" + std::to_string(i % 500) + ".00\",\"sold\":" + n.substr(3) +
           "},\r\n<div class=\"tb-rec\"><a href=\"//item.taobao.com/item.htm?id=" + n + "\"><span class=\"title\">"
           "包邮 七天退换</span></a></div>\r\n";
    }
    p += "  desc: config.dynamicScript(\"desc\", \"//dsc.taobaocdn.com/i1/520123456789/desc.js\", \"gbk\"),\r\n"
         " };\r\n</script>\r\n"
         "<input type=\"hidden\" name=\"current_price\" value= \"128.00\"/>\r\n"
         "<ul data-property=\"颜色分类\" class=\"J_TSaleProp tb-img tb-clearfix\">\r\n";
    for (const char* colour : {"酒红色", "黑色", "白色", "藏青色", "米色"}) {
      p += "<li><a href=\"#\" style=\"background:url(//img.alicdn.com/bao/uploaded/i3/" + std::string(colour) +
           ".jpg_30x30.jpg) center no-repeat;\"><span>" + colour + "</span></a></li>\r\n";
    }
    p += "</ul>\r\n<ul data-property=\"尺码\" class=\"J_TSaleProp tb-clearfix\">\r\n";
    for (const char* size : {"S", "M", "L", "XL", "XXL"}) p += "<li><a href=\"#\"><span>" + std::string(size) + "</span></a></li>\r\n";
    p += "</ul>\r\n<dl class=\"tb-amount tb-clearfix\"></dl>\r\n<ul class=\"attributes-list\">\r\n";
    for (const char* property : {"品牌：&nbsp;其它", "货号: A-2016-01", "风格:", "面料:  棉", "袖长: 长袖", "裙长: 中长裙"}) {
      p += "<li title=\"x\">" + std::string(property) + "</li>\r\n";
    }
    p += "</ul>\r\n</body>\r\n</html>\r\n";
    return p;
  }();
  return page;
}

std::size_t parse(const std::string& page) {
  const PageCut cut = cut_item_page(page, taobao_page_cuts());
  const std::string id = collect_taobao_item_id(page);
  const std::string description = collect_taobao_description_address(cut.page);
  return cut.title.size() + cut.covers.size() + cut.colour_pictures.size() + cut.colours.size() + cut.sizes.size() +
         cut.properties.size() + id.size() + description.size();
}

void BM_TaobaoPageParse(benchmark::State& state) {
  tavrilo::bench::measure_page_parse(state, "Taobao", taobao_page(), "J_TSaleProp tb-img tb-clearfix tb-absent", parse);
}
BENCHMARK(BM_TaobaoPageParse)->Unit(benchmark::kMillisecond);

}  // namespace
