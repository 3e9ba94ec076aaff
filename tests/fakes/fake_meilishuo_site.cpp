/*
 * Builds the HTML share page of a fake item and registers it, with its pictures, on
 * FakeSourceSites. meilishuo_share_page fills a fixed page from the item's id, price range,
 * off-sale flag and size-table flag, then passes it through web::utf8_from_gbk before it is
 * served. install_meilishuo routes that page under the item's id and keeps the detail pictures on
 * each numbered picture server.
 */
#include "fakes/fake_item_sites.h"

#include "web/encoding.h"

#include <cstdio>

namespace tavrilo::fakes {

// n is zero-padded to two digits, so 3 gives d03 and 12 gives d12.
std::string meilishuo_picture_server(int n) {
  char host[32];
  std::snprintf(host, sizeof host, "d%02d.res.meilishuo.net", n);
  return host;
}

std::string meilishuo_item_address(const MeilishuoItem& item) {
  return "http://" + std::string(kMeilishuoShareHost) + "/share/item/" + item.id + "?d_r=1";
}

std::string meilishuo_share_page(const MeilishuoItem& item) {
  std::string page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\" />\r\n"
                     "<title>春装碎花连衣裙_美丽说</title>\r\n</head><body>\r\n"
                     "<h4 class=\"item-sub-title\">显瘦 收腰\r\n 气质款</h4>\r\n"
                     "<p class=\"desc\"> 春天的第一条裙子</p>\r\n"
                     "<span id=\"price-original\" class=\"num\" data-price-min=\"" + item.price_min +
                     "\" data-price-max=\"" + item.price_max + "\">128</span>\r\n";
  // An off-sale item shows the off-shelf notice instead of the like link, never both.
  page += item.off_sale ? "<div class=\"off\">宝贝已下架</div>" : "<a class=\"addOneLike\" href=\"#\">喜欢</a>";
  page += "<div class=\"pics\">\r\n"
          "<img src=\"http://" + meilishuo_picture_server(1) + "/pic/N/a1/b2/cover1.jpg\" />\r\n"
          "<img src=\"http://" + meilishuo_picture_server(2) + "/pic/N/a1/b2/cover2.jpg\" />\r\n"
          "</div>\r\n<div class=\"sidebar\"><img src=\"http://x.meilishuo.net/ad.jpg\" /></div>\r\n";
  // The k7 path appears on servers 3 and 5 with the same size suffix, and the last span holds no
  // address at all.
  page += "<div class=\"detail\">\r\n"
          "<span asrc=\"http://" + meilishuo_picture_server(3) + "/pic/a/3c/9e/k7_640_960_q90.jpg_250x250\"></span>\r\n"
          "<span asrc=\"http://" + meilishuo_picture_server(4) + "/pic/a/3c/9e/k8_640_960_q90.jpg_250x250\"></span>\r\n"
          "<span asrc=\"http://" + meilishuo_picture_server(5) + "/pic/a/3c/9e/k7_640_960_q90.jpg_250x250\"></span>\r\n"
          "<span asrc=\"http://" + meilishuo_picture_server(6) + "/p1/1/abc/long.jpg\"></span>\r\n"
          "<span asrc=\"no_picture\"></span>\r\n"
          "</div>\r\n";
  page += "<ul class=\"format\"><li class=\"f1\">材质：棉</li><li class=\"f2\">风格：  韩版&nbsp;</li></ul>\r\n";
  if (item.size_table) {
    page += "<table class=\"pro_table\">\r\n<thead><tr><td>尺码</td><td>衣长</td><td>胸围</td></tr></thead>\r\n"
            "<tbody><tr class=\"odd\"><td>S</td><td>80</td><td>84</td></tr>\r\n"
            "<tr><td>M</td><td>82 \"约\"</td><td></td></tr></tbody>\r\n</table>\r\n";
  }
  // The colour images come in three forms: absolute, root-relative and protocol-relative. The
  // sizes list S twice.
  page += "<script>\r\nfml.vars.goods = {title: \"春装碎花连衣裙/新款\", picSrc: \"x.jpg\", \"sku_no\":\"MLS-" + item.id +
          "\",\"color_image\":[\"http://" + meilishuo_picture_server(4) + "/pic/P/c1/red.jpg\",\"/pic/P/c1/rel.jpg\","
          "\"//" + meilishuo_picture_server(4) + "/pic/P/c1/blue.jpg\"],\"image\":[], goods_prop = [{\"value\":[\"红色\", "
          "\"蓝色\"],\"name\":\"颜色\"}], skus:[{\"size\":\"S\"},{\"size\":\"M\"},{\"size\":\"S\"}]};\r\n"
          "fml.vars.shareInfo = {};\r\n</script>\r\n</body></html>\r\n";
  return web::utf8_from_gbk(page);
}

std::vector<std::string> meilishuo_detail_picture_paths() {
  return {"/pic/_o/3c/9e/k7_640_960.jpg", "/pic/_o/3c/9e/k8_640_960.jpg"};
}

void install_meilishuo(FakeSourceSites& sites, const MeilishuoItem& item) {
  sites.answer(kMeilishuoShareHost, "/share/item/" + item.id,
               text_answer(meilishuo_share_page(item), "text/html; charset=UTF-8"));
  // Every server from 1 to 6 answers both detail paths, with shade 1 for the k7 picture and 2 for
  // k8, so any server a page names serves them.
  for (int n = 1; n <= 6; ++n) {
    int shade = 0;
    for (const std::string& path : meilishuo_detail_picture_paths()) {
      install_kept_picture(sites, meilishuo_picture_server(n), path, ++shade);
    }
  }
  // Only server 6 keeps this path, with shade 7, so it differs from every detail picture.
  install_kept_picture(sites, meilishuo_picture_server(6), "/p1/1/abc/long.jpg", 7);
}

}  // namespace tavrilo::fakes
