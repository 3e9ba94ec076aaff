/*
 * Builds the fake item page and the detail-info JSON answer for one MogujieItem, and registers
 * both on FakeSourceSites through install_mogujie. The item's flags shape the output:
 * hidden_id_only moves the id from the script object into a hidden input, styles adds a style
 * member to each sku, picture_groups chooses grouped image lists or one space-separated string,
 * and size_table adds a size member. Every picture address comes from picture() on
 * kMogujiePictureHost. Both texts go through web::utf8_from_gbk before they are returned.
 */
#include "fakes/fake_item_sites.h"

#include "web/encoding.h"

namespace tavrilo::fakes {
namespace {

// Content type for the item page; the detail-info answer sets its own JSON type inline.
constexpr std::string_view kUtf8 = "text/html; charset=UTF-8";

std::string picture(std::string_view name) { return "http://" + std::string(kMogujiePictureHost) + "/p1/" + std::string(name) + ".jpg"; }

}  // namespace

std::string mogujie_item_address(const MogujieItem& item) {
  // The fixed "?acm=3.ms.1_4" query is not part of the path that install_mogujie registers.
  return "https://" + std::string(kMogujieItemHost) + "/detail/" + item.id + "?acm=3.ms.1_4";
}

std::string mogujie_item_page(const MogujieItem& item) {
  std::string page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\" />\r\n"
                     "<title>【韩版显瘦 牛仔裤】-蘑菇街</title>\r\n</head><body>\r\n"
                     "<h1 class=\"goods-title\"><span itemprop=\"name\">韩版显瘦 牛仔裤|高腰</span></h1>\r\n"
                     "<a class=\"share\" href=\"http://service.weibo.com/share/share.php?url=x&amp;title=高腰弹力 显瘦百搭&amp;pic=1\">分享</a>\r\n";
  // The id is written exactly once: here as a hidden input, or below as the itemId member.
  if (item.hidden_id_only) page += "<input type=\"hidden\" id=\"J_ItemId\" value=\"" + item.id + "\" />\r\n";
  page += "<script>\r\nvar detailInfo = {\r\n";
  if (!item.hidden_id_only) page += "  itemId: '" + item.id + "',\r\n";
  // topImages lists top1 twice, so that list holds a repeated address.
  page += "  originPrice: '￥" + item.origin_price + "',\r\n  nowPrice: '￥" + item.now_price + "',\r\n"
          "  topImages: [\"" + picture("top1") + "\",\"" + picture("top2") + "\",\"" + picture("top1") + "\"],\r\n"
          "  attribute: {\"skus\":[";
  // The first two skus share the blue picture and differ only in size. Without styles, each sku
  // carries only img and size.
  page += "{\"img\":\"" + picture("blue") + "\"," + (item.styles ? "\"style\":\"浅蓝\"," : "") + "\"size\":\"S\"},";
  page += "{\"img\":\"" + picture("blue") + "\"," + (item.styles ? "\"style\":\"浅蓝\"," : "") + "\"size\":\"M\"},";
  page += "{\"img\":\"" + picture("black") + "\"," + (item.styles ? "\"style\":\"黑色\"," : "") + "\"size\":\"S\"}";
  page += "]}\r\n};\r\n</script>\r\n</body></html>\r\n";
  return web::utf8_from_gbk(page);
}

std::string mogujie_detail_answer(const MogujieItem& item) {
  std::string answer = "{\"status\":{\"code\":1001},\"result\":{\"data\":{\"desc\":\"面料柔软\\n 舒适\",\"detailImage\":[";
  // Grouped form: four keyed lists that hold two, one, one and two addresses.
  if (item.picture_groups) {
    answer += "{\"list\":[\"" + picture("show1") + "\",\"" + picture("show2") + "\"],\"key\":\"产品展示\",\"desc\":\"\"},"
              "{\"list\":[\"" + picture("work1") + "\"],\"key\":\"商品详情\",\"desc\":\"\"},"
              "{\"list\":[\"" + picture("style1") + "\"],\"key\":\"功能详情\",\"desc\":\"\"},"
              "{\"list\":[\"" + picture("intro1") + "\",\"" + picture("intro2") + "\"],\"key\":\"产品介绍\",\"desc\":\"\"}";
  } else {
    // Flat form: five addresses joined by single spaces in one string. The last one is a .png
    // built inline rather than through picture().
    answer += "{\"images\":\"" + picture("flat1") + " " + picture("flat2") + " " + picture("flat3") + " " +
              picture("flat4") + " http://" + std::string(kMogujiePictureHost) + "/p1/flat5.png\",\"desc\":\"\"}";
  }
  answer += "],\"itemParams\":{\"info\":{\"set\":[{\"value\":\"棉\",\"key\":\"面料\"},{\"value\":\"高腰\",\"key\":\"腰型\"}],"
            "\"key\":\"产品参数\",\"desc\":\"\"},";
  // The third row holds only two cells, and its second cell is "70|71".
  if (item.size_table) {
    answer += "\"size\":{\"tables\":[[[\"尺码\",\"腰围\",\"臀围\"],[\"S\",\"66\",\"88\"],[\"M\",\"70|71\"]]],"
              "\"key\":\"尺码说明\",\"desc\":\"\"},";
  }
  answer += "\"images\":{\"images\":[\"" + picture("intro2") + "\",\"" + picture("param1") +
            "\"],\"key\":\"product_info\"}}}}}";
  return web::utf8_from_gbk(answer);
}

// The detail-info route does not depend on the item id; only the page path carries it.
void install_mogujie(FakeSourceSites& sites, const MogujieItem& item) {
  sites.answer(kMogujieItemHost, "/detail/" + item.id, text_answer(mogujie_item_page(item), std::string(kUtf8)));
  sites.answer(kMogujieItemHost, "/ajax/mgj.pc.detailinfo/v1",
               text_answer(mogujie_detail_answer(item), "application/json; charset=UTF-8"));
}

}  // namespace tavrilo::fakes
