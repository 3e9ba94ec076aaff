#include "collect/sites/meilishuo.h"

#include "collect/sites/site_fixture.h"
#include "web/encoding.h"

#include <gmock/gmock.h>

#include <set>

namespace tavrilo::collect {
namespace {

using ::testing::IsEmpty;
using test::readable;
using test_sites::expect_rows;
using test_sites::file_names;

TEST(MeilishuoPictures, OriginalAddressOfEachForm) {
  struct Case {
    const char* address;
    const char* original;
  };
  const Case cases[] = {
      {"/pic/a/3c/9e/k7_640_960_q90.jpg_250x250.jpg", "/pic/_o/3c/9e/k7_640_960.jpg"},
      // Fewer than three "_": no stem, the bare folder (which the list then drops).
      {"http://d01.res.meilishuo.net/pic/a/3c/9e/k7_640_960.jpg", "/pic/"},
      {"http://d02.res.meilishuo.net/picdetail/a/1/2/x_1_2_3.png", "/picdetail/_o/1/2/x_1_2.png"},
      {"http://d06.res.meilishuo.net/p1/1/abc.jpg.jpg", "http://d06.res.meilishuo.net/p1/1/abc.jpg"},
      {"http://d06.res.meilishuo.net/pic/_o/aa/bb.jpg", "/pic/_o/aa/bb"},
      {"http://d06.res.meilishuo.net/_o/aa/bb.png", ""},
      {"no_picture.jpg", "/pic/"},
  };
  for (const Case& c : cases) EXPECT_EQ(collect_meilishuo_picture_original(c.address), c.original) << c.address;
}

TEST(MeilishuoPictures, RelativeOnesGetAServerAndUnreadableOnesAreDropped) {
  TextList list = {"/pic/a/3c/9e/k7_640_960_q90.jpg_250x250.jpg", "/pic/a/3c/9e/k7_640_960_q90.jpg_1x1.jpg",
                   "http://d06.res.meilishuo.net/p1/1/abc.jpg.jpg", "no_picture.jpg",
                   "http://d06.res.meilishuo.net/_o/aa/bb.png"};
  int drawn = 0;
  collect_meilishuo_picture_urls(
      list, [](int n) { return "server" + std::to_string(n); }, [&drawn] { return std::to_string(++drawn); });
  EXPECT_EQ(list, (TextList{"http://server1/pic/_o/3c/9e/k7_640_960.jpg", "http://d06.res.meilishuo.net/p1/1/abc.jpg"}))
      << readable(list);
}

TEST(MeilishuoPictures, RandomNumberTextStaysInItsBounds) {
  for (const long long drawn : {1LL, 2LL, 5LL, 9LL}) {
    const auto draw = [drawn](long long, long long) { return drawn; };
    const int as_text = std::stoi(random_number_text(1, 9, 2, draw));
    EXPECT_GE(as_text, 1) << drawn;
    EXPECT_LE(as_text, 9) << drawn;
    EXPECT_EQ(as_text % 2, 0) << drawn;
    EXPECT_EQ(std::stoi(random_number_text(1, 9, 1, draw)) % 2, 1) << drawn;
    EXPECT_EQ(random_number_text(1, 9, 0, draw), std::to_string(drawn));
  }
  platform::Random random{3};
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    seen.insert(random_number_text(1, 6, 0, [&random](long long l, long long h) { return random.between(l, h); }));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));
}

TEST(MeilishuoPage, SizeTableHtmlBecomesJson) {
  EXPECT_EQ(size_table_html_to_json("<table><thead><tr><td>尺码</td><td>衣长</td></tr></thead><tbody>"
                                    "<trclass=\\\"odd\\\"><td>S</td><td>60</td></tr><tr><td>M</td><td></td></tr>"
                                    "</tbody></table>"),
            "\"S\":{\"衣长\":\"60\"},\"M\":{\"衣长\":\"-\"}");
  // A row of another length empties the table.
  EXPECT_EQ(size_table_html_to_json("<thead><tr><td>尺码</td><td>衣长</td></tr></thead><tbody>"
                                    "<tr><td>S</td></tr></tbody>"),
            "");
  // A cell ending in a backslash cannot take the closing quote.
  EXPECT_EQ(size_table_html_to_json("<thead><tr><td>尺码</td><td>衣长</td></tr></thead><tbody>"
                                    "<tr><td>S\\</td><td>6|0</td></tr></tbody>"),
            "\"S\\\\\":{\"衣长\":\"6-0\"}");
}

class MeilishuoCollect : public test_sites::SiteCollect {
 protected:
  MeilishuoCollect() { fakes::install_meilishuo(sites, item); }
  CollectOutcome collect(std::string line) { return SiteCollect::collect(&collect_site_meilishuo, std::move(line)); }
  std::string address() const { return fakes::meilishuo_item_address(item); }
  fakes::MeilishuoItem item;
};

TEST_F(MeilishuoCollect, SharePageGivesTheExpectedItem) {
  ASSERT_TRUE(sites.ok());
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  const CollectedItem& got = items.at(0);
  expect_rows({{"site name", got.site_name, "美丽说"},
               {"title", got.title, "春装碎花连衣裙新款"},
               {"subtitle", got.subtitle, "显瘦 收腰 气质款"},
               {"description", got.description, "春天的第一条裙子"},
               {"price", got.price, "128"},
               {"item number", got.item_code, "MLS-3456789"},
               {"size table", got.size_table_text,
                "\"S\":{\"衣长\":\"80\",\"胸围\":\"84\"},\"M\":{\"衣长\":\"82\\\"约\\\"\",\"胸围\":\"-\"}"}},
              {{"covers", got.cover_pictures,
                {"http://d01.res.meilishuo.net/pic/_o/a1/b2/cover1.jpg", "http://d02.res.meilishuo.net/pic/_o/a1/b2/cover2.jpg"}},
               // The relative colour picture has no server to be completed with: it goes.
               {"colour pictures", got.colour_pictures,
                {"http://d04.res.meilishuo.net/pic/_o/c1/red.jpg", "http://d04.res.meilishuo.net/pic/_o/c1/blue.jpg"}},
               {"colours", got.colours, {"红色", "蓝色"}},
               {"sizes", got.sizes, {"S", "M"}},
               {"properties", got.properties, {"材质:棉", "风格:韩版"}},
               {"wearing effect", file_names(got.effect_pictures), {"k7_640_960.jpg_0.jpg", "k8_640_960.jpg_0.jpg"}},
               {"workmanship", file_names(got.detail_pictures), {"long.jpg_0.jpg"}},
               {"product introduction", got.intro_pictures, {}}});
  // The relative detail pictures were fetched from the marketplace's picture servers.
  std::size_t server_requests = 0;
  for (int n = 1; n <= 6; ++n) server_requests += sites.request_count(fakes::meilishuo_picture_server(n));
  EXPECT_EQ(server_requests, 3u);
}

TEST_F(MeilishuoCollect, PriceRuleSizeTableSettingAndOffSalePage) {
  item.price_max = "99.00";
  item.off_sale = true;
  fakes::install_meilishuo(sites, item);
  settings.collect_size_table_on = false;
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(items.at(0).price, "99");
  EXPECT_EQ(items.at(0).size_table_text, "");
  EXPECT_EQ(items.at(0).cover_pictures.size(), 2u);

  settings.collect_discount_price_on = false;
  items.clear();
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(items.at(0).price, "128");
}

TEST_F(MeilishuoCollect, SharePageFromTheRelayIsConverted) {
  sites.answer(fakes::kMeilishuoShareHost, "/share/item/3456789", fakes::text_answer("<html>busy</html>"));
  relay_answer = fakes::meilishuo_share_page(item);  // the relay's answer is UTF-8 here
  ASSERT_EQ(collect(address()), CollectOutcome::handed_over);
  EXPECT_EQ(items.at(0).title, "春装碎花连衣裙新款");
  EXPECT_EQ(relay_payloads.size(), 1u);
}

}  // namespace
}  // namespace tavrilo::collect
