// Publishing one record against the fake marketplace: the full road with pictures, the
// anti-merge double save, records of another category, saves that name no item, records
// that are refused before anything is sent, and the back-end's failure answers.

#include "market/item_publish.h"

#include "market/publish_results.h"
#include "platform/codepage.h"
#include "publish_fixture.h"
#include "support/gbk.h"
#include "web/encoding.h"
#include "web/text_routines.h"

#include <gmock/gmock.h>

#include <optional>

namespace tavrilo::market {
namespace {

using fakes::JsonValue;
using fakes::MarketHost;
using tavrilo::test::readable;
using tavrilo::test::u8;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Fixture for one record's publish against the fake marketplace. The constructor chooses a
// category before any test body runs, so every publish has a main-window category. The tests below
// expect that category to be 1002 in save bodies and Referers.
class ItemPublishTest : public test::PublishTest {
 protected:
  ItemPublishTest() { choose_category(); }

  // Every recorded call to the back-end's save path, oldest first. With anti-merge on, index 0 is
  // the placeholder save and index 1 is the save under the record's own category.
  std::vector<fakes::MarketCall> saves() const { return market.calls(MarketHost::backend, "/pcnew/item/save"); }
  // Fails the test when fewer than i+1 saves were made. In that case it returns an empty JsonValue
  // instead of indexing past the end, so later lookups find nothing rather than crash. A body that
  // does not parse also gives the empty value.
  JsonValue save_body(std::size_t i) const {
    const auto calls = saves();
    EXPECT_GT(calls.size(), i);
    if (calls.size() <= i) return {};
    return fakes::json_parse(calls[i].request.body).value_or(JsonValue{});
  }
  // Picture uploads are counted as calls to the media host, apart from the back-end's calls.
  std::size_t uploads() const { return market.call_count(MarketHost::media, "/image/put"); }

  // The row is appended before the publish runs because publish_result_handle is handed that row
  // and marks it. Field 0 of the stored record reads "1" after a success and stays "0" after a
  // failure. The outcome is copied out only when the caller passes somewhere to put it.
  PublishResult publish_into_store(const std::string& record, PublishOutcome* outcome_out = nullptr) {
    const std::size_t row = store.append(items::StoreList::Items, record);
    PublishServices s = services();
    const PublishOutcome outcome = market_item_publish_run(s, record);
    if (outcome_out) *outcome_out = outcome;
    return publish_result_handle(s, store, outcome, {0, false, row}, record);
  }
};

// Auto-listing and auto-discount are switched on and an activity id is given. The status must name
// the save, the listing and the discount, and end with the new item's id.
TEST_F(ItemPublishTest, FullRecordIsSavedWithItsPicturesListedAndDiscounted) {
  config.write_text("shezhi", "自动上架", "1");
  config.write_text("shezhi", "自动打折", "1");
  discount.activity_id = "A77";
  const std::string record = full_record();
  const PublishResult result = publish_into_store(record);

  const auto state = publish_state();
  ASSERT_THAT(state.items, SizeIs(1)) << readable(result.status);
  const fakes::FakeSavedItem& item = state.items.begin()->second;
  EXPECT_EQ(result.status, "发布成功，上架成功，打折成功，商品ID：" + item.item_id);
  // One discount call is expected, recorded as activity:item:additem:8.5.
  EXPECT_THAT(discount.calls, ElementsAre("A77:" + item.item_id + ":additem:8.5"));
  EXPECT_TRUE(item.on_sale);
  EXPECT_EQ(item.cid, "1002");

  const JsonValue& body = item.json;
  // ElementsAre checks the save body's members in their exact order, not just their presence.
  EXPECT_THAT(body.keys(), ElementsAre("cid", "details", "title", "description", "code", "coverImages", "brandId",
                                       u8("颜色"), u8("尺码"), "skus", u8("面料"), u8("风格"), "classIds",
                                       "decStockType", "postage", "saleType", "skuProperties"));
  EXPECT_EQ(body.string_at("title"), u8("夏季新款连衣裙"));
  EXPECT_EQ(body.string_at("code"), "LYQ-01");
  EXPECT_EQ(body.find("postage")->string_at("id"), "175");
  EXPECT_EQ(body.find("classIds")->string_at("11"), u8("新品上架"));
  EXPECT_EQ(body.find("details")->string_at("size_info"), u8("偏大一码"));
  // skuProperties nests size name, then size label, then measurement name, with the measurement's
  // value at the bottom.
  EXPECT_EQ(body.find("skuProperties")->find(u8("尺码"))->find("S")->string_at(u8("胸围")), "84");
  EXPECT_EQ(body.find(u8("颜色"))->string_at(u8("黑色")), "10000002");
  EXPECT_EQ(body.find(u8("尺码"))->string_at("M"), "20000002");

  // Two covers, two colour pictures, one picture in each of detail groups 1 and 2 (fields
  // 16 and 18), all of them pictures the fake kept.
  ASSERT_EQ(body.find("coverImages")->items.size(), 2u);
  // The detail groups come first, then the fixed info members, and each group carries its own
  // images array.
  const JsonValue& details = *body.find("details");
  EXPECT_THAT(details.keys(), ElementsAre("model_images", "detail_images", "real_images", "scene_images",
                                          "brand_info", "package_info", "service_info", "qualification_info",
                                          "shop_info", "size_info"));
  EXPECT_EQ(details.find("model_images")->find("images")->items.size(), 1u);
  EXPECT_THAT(details.find("detail_images")->find("images")->items[0].text, ::testing::EndsWith(".png"));
  EXPECT_THAT(details.find("real_images")->find("images")->items, IsEmpty());
  const JsonValue& skus = *body.find("skus");
  // Four SKUs. The first two share a picture path and the third has another, so each colour's SKUs
  // stand together under that colour's picture.
  ASSERT_EQ(skus.items.size(), 4u);
  EXPECT_EQ(skus.items[0].string_at("price"), "123456.78");
  EXPECT_EQ(skus.items[0].find("stock")->text, "200");
  EXPECT_NE(skus.items[0].string_at("path"), skus.items[2].string_at("path"));
  EXPECT_EQ(skus.items[0].string_at("path"), skus.items[1].string_at("path"));
  // Six uploads: two covers, two colour pictures and one picture in each of the two detail groups,
  // 2+2+1+1. The fake kept all six.
  EXPECT_EQ(uploads(), 6u);
  EXPECT_EQ(state.pictures.size(), 6u);

  // The save's header lines, in their order, and nothing of the session's extra headers.
  const fakes::RecordedRequest save = saves().at(0).request;
  // The back-end's own address, against which Origin and Referer are checked.
  const std::string base = "http://" + fakes::FakeMarket::host_name(MarketHost::backend);
  std::vector<std::string> names = save.header_names();
  // Only the first seven header names are compared, so headers after them do not affect this
  // check.
  names.resize(7);
  EXPECT_THAT(names, ElementsAre("Host", "Accept", "Origin", "X-Requested-With", "User-Agent", "Content-Type", "Referer"));
  EXPECT_EQ(save.header("Origin"), base);
  EXPECT_EQ(save.header("Referer"), base + "/goods/publish/add?cid=1002");
  EXPECT_EQ(save.header("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_THAT(save.header("User-Agent"), HasSubstr("Chrome/50.0.2661.102"));

  // The log: covers with the pause after each, colour pictures without, detail groups.
  const auto log = observer.log_copy();
  EXPECT_EQ(observer.count_containing(" 正在上传主图"), 2u);
  EXPECT_EQ(observer.count_containing(" 正在上传颜色图"), 2u);
  EXPECT_EQ(observer.count_containing(" 正在上传模特图1/1"), 1u);
  EXPECT_EQ(observer.count_containing(" 正在上传细节图1/1"), 1u);
  // Four one-second waits are expected in all. The log comment above ties one of them to each of
  // the two cover uploads.
  EXPECT_EQ(wait.count(std::chrono::seconds(1)), 4u);

  // The record is marked published in the store; the main list shows the id.
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 0))[0], "1");
  EXPECT_THAT(observer.main_statuses, ElementsAre(std::pair<std::size_t, std::string>{0, "发布成功！商品ID：" + item.item_id}));
}

// Anti-merge makes two saves of one item. The first goes under placeholder category 2001 with no
// itemId and empty skuProperties. The second goes under the record's own category 1002, names the
// item and carries the real properties.
TEST_F(ItemPublishTest, AntiMergeSavesUnderThePlaceholderThenUnderItsOwnCategory) {
  config.write_text("shezhi", "防止合并同款", "1");
  PublishOutcome outcome;
  const PublishResult result = publish_into_store(full_record(), &outcome);
  ASSERT_TRUE(result.success) << readable(result.status);

  const auto state = publish_state();
  ASSERT_THAT(state.items, SizeIs(1));
  const fakes::FakeSavedItem& item = state.items.begin()->second;
  // The fake keeps the item's category history in order, so the placeholder must come first.
  EXPECT_THAT(item.cids, ElementsAre("2001", "1002"));
  EXPECT_EQ(outcome.item_id, item.item_id);
  EXPECT_THAT(shelf.calls, ElementsAre(item.item_id + ":1", item.item_id + ":2"));

  const JsonValue first = save_body(0);
  EXPECT_EQ(first.string_at("cid"), "2001");
  EXPECT_EQ(first.find("itemId"), nullptr);
  EXPECT_THAT(first.find("skuProperties")->keys(), IsEmpty());
  // The placeholder properties: one member per property of the placeholder's template.
  const JsonValue placeholder =
      fakes::json_parse(platform::gbk_to_utf8("{" + choice.placeholder_properties() + "}")).value_or(JsonValue{});
  EXPECT_EQ(placeholder.keys(), std::vector<std::string>({u8("面料"), u8("风格"), u8("重量"), u8("图案")}));
  for (const std::string& key : placeholder.keys()) EXPECT_NE(first.find(key), nullptr);
  EXPECT_EQ(saves()[0].request.header("Referer"),
            "http://" + fakes::FakeMarket::host_name(MarketHost::backend) + "/goods/publish/add?cid=2001");
  // The placeholder's properties must not be empty, so the member check just above has something
  // to check.
  EXPECT_EQ(choice.placeholder_properties().empty(), false);

  const JsonValue second = save_body(1);
  // The second save must open with cid and then itemId; the next two lines pin that order.
  EXPECT_THAT(second.keys(), ::testing::IsSupersetOf({"cid", "itemId"}));
  EXPECT_EQ(second.keys()[0], "cid");
  EXPECT_EQ(second.keys()[1], "itemId");
  EXPECT_EQ(second.string_at("cid"), "1002");
  EXPECT_EQ(second.string_at("itemId"), item.item_id);
  EXPECT_NE(second.find(u8("风格")), nullptr);
  EXPECT_EQ(second.find("skuProperties")->find(u8("尺码"))->find("S")->string_at(u8("衣长")), "80");
  EXPECT_EQ(saves()[1].request.header("Referer"), "http://" + fakes::FakeMarket::host_name(MarketHost::backend) +
                                                      "/goods/publish/edit?cid=1002&itemId=" + item.item_id);

  // The wait: N seconds, counted down in the label.
  const auto log = observer.log_copy();
  // rfind with position 0 matches only at the start, so this finds the first log line that begins
  // with the wait text.
  const auto wait_line = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("正在设置防止合并同款，大约需要", 0) == 0;
  });
  ASSERT_NE(wait_line, log.end());
  // std::stoi reads the digits right after the prefix and stops at the first non-digit.
  const int n = std::stoi(wait_line->substr(std::string("正在设置防止合并同款，大约需要").size()));
  EXPECT_GE(n, 30);
  EXPECT_LE(n, 60);
  EXPECT_EQ(*wait_line, "正在设置防止合并同款，大约需要" + std::to_string(n) + "秒，请稍等...");
  EXPECT_EQ(log.back(), "已设置防止合并同款！");
  // The countdown holds n+2 entries. For n = 45 that is 47 entries: [0] is "45", [45] is "45/45",
  // and the last one, [46], is "" to clear the label.
  ASSERT_EQ(observer.countdowns.size(), static_cast<std::size_t>(n) + 2);
  EXPECT_EQ(observer.countdowns.front(), std::to_string(n));
  EXPECT_EQ(observer.countdowns[static_cast<std::size_t>(n)], std::to_string(n) + "/" + std::to_string(n));
  EXPECT_EQ(observer.countdowns.back(), "");
}

// The on_wait hook sees each wait's index. At index 5, which the existing comment places inside
// the anti-merge wait, it queues a failure list for the next save, so only the second save fails.
TEST_F(ItemPublishTest, AFailedSecondSaveNamesTheItemLeftInThePlaceholder) {
  config.write_text("shezhi", "防止合并同款", "1");
  // The second save fails: injected while the anti-merge wait runs.
  wait.on_wait = [this](std::size_t index) {
    if (index == 5) {
      market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::save_failure_list_answer({"标题过长"}));
    }
  };
  const PublishResult result = publish_into_store(full_record());
  const auto state = publish_state();
  ASSERT_THAT(state.items, SizeIs(1));
  // The fake keys saved items by item id. The one item here is the one left in the placeholder.
  const std::string id = state.items.begin()->first;
  EXPECT_FALSE(result.success);
  EXPECT_THAT(result.status, Not(HasSubstr("成功")));
  // The reason and the note on the stray item stay apart in the one-line status cell.
  EXPECT_THAT(result.status, HasSubstr("商品信息提交失败\r\n\r\n标题过长；" + std::string(kPublishStrayInPlaceholder) + id));
  EXPECT_THAT(observer.log_copy(), Contains("防止合并同款设置失败：商品信息提交失败"));
  EXPECT_THAT(observer.log_copy(), Not(Contains("已设置防止合并同款！")));
  // A failed second save leaves the record unpublished even though an item exists.
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 0))[0], "0");
}

// A save answer without an item id is a failure in both modes. With anti-merge on, the status also
// names the placeholder category 2001 where an item may be left.
TEST_F(ItemPublishTest, ASaveThatNamesNoItemIsAFailure) {
  struct Case {
    bool anti_merge;
    std::string status;
  };
  const Case cases[] = {{false, std::string(kPublishNoItemId)},
                        {true, std::string(kPublishMaybeStrayInPlaceholder) + "2001"}};
  for (const Case& c : cases) {
    config.write_text("shezhi", "防止合并同款", c.anti_merge ? "1" : "0");
    // Calls and stored rows are reset each pass, so the one-save and empty-shelf checks see only
    // this case.
    market.forget_calls();
    store.clear(items::StoreList::Items);
    // The first save gets the answer without an id, so no second save is made and the shelf is
    // never called.
    market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::save_without_id_answer());
    const PublishResult result = publish_into_store(full_record());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.status, c.status);
    EXPECT_THAT(shelf.calls, IsEmpty());
    EXPECT_THAT(saves(), SizeIs(1));
    EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 0))[0], "0");
  }
}

// Category 200201 gets its own schema: two other detail groups, one colour and no sizes. The save
// must follow that schema, not the default one.
TEST_F(ItemPublishTest, ARecordOfAnotherCategoryIsPublishedWithItsOwnSchema) {
  market.with_state([](fakes::FakeMarketState& s) {
    fakes::FakeItemSchema shoes = s.default_schema;
    shoes.detail_groups = {{"鞋底图", "sole_images"}, {"上脚图", "wear_images"}};
    shoes.colours = {{"30000001", "米白"}};
    shoes.has_sizes = false;
    s.schemas["200201"] = shoes;
  });
  const std::string detail = picture_file("d.jpg", 700, 700);
  // Field numbers as the body checks show them: 3 title, 7 price, 8 stock, 10 colours, 14 covers,
  // 16 first detail group, 20 category.
  const std::string record = record_with({{3, "短靴"},
                                          {7, "199"},
                                          {8, "10"},
                                          {10, "米白"},
                                          {14, cover_address()},
                                          {16, detail},
                                          {20, "200201"}});
  PublishServices s = services();
  ASSERT_TRUE(market_item_publish_run(s, record).saved);
  // The same services publish twice. The single fetch checked below shows the category's schema is
  // reused within the run.
  ASSERT_TRUE(market_item_publish_run(s, record).saved);
  // One fetch of the record's category for the run.
  const auto fetches = market.calls(MarketHost::backend, "/pcnew/item/add");
  ASSERT_THAT(fetches, SizeIs(1));
  EXPECT_EQ(fetches[0].query_value("cid"), "200201");

  const JsonValue body = save_body(0);
  EXPECT_EQ(body.string_at("cid"), "200201");
  EXPECT_THAT(body.find("details")->keys(), ElementsAre("sole_images", "wear_images", "brand_info", "package_info",
                                                        "service_info", "qualification_info", "shop_info",
                                                        "size_info"));
  EXPECT_EQ(body.find("details")->find("sole_images")->find("images")->items.size(), 1u);
  EXPECT_EQ(body.find(u8("颜色"))->string_at(u8("米白")), "30000001");
  // With no sizes in the schema, the body still has a 规格 member.
  EXPECT_NE(body.find(u8("规格")), nullptr);
  // Two uploads of the sole picture, one per run, each listed under the schema's own group name.
  EXPECT_EQ(observer.count_containing(" 正在上传鞋底图1/1"), 2u);
  // The upload's Referer still names the category chosen in the main window.
  EXPECT_THAT(market.calls(MarketHost::media, "/image/put")[0].request.header("Referer"), HasSubstr("cid=1002"));

  // A category the back-end refuses: nothing is uploaded or saved.
  market.with_state([](fakes::FakeMarketState& st) { st.refused_cids["2001"] = "无权限"; });
  market.forget_calls();
  PublishOutcome refused;
  // A refused category gives the back-end's message followed by CRLF, and the kind is refused.
  EXPECT_EQ(publish_into_store(record_with({{3, "单鞋"}, {20, "2001"}}), &refused).status, "无权限\r\n");
  EXPECT_EQ(refused.kind, PublishOutcome::Kind::refused);
  EXPECT_EQ(uploads(), 0u);
  EXPECT_THAT(saves(), IsEmpty());
}

// Each case is refused before any upload or save. Its outcome has no back-end answer, and the
// status is the refusal text, or empty for a record with the wrong field count.
TEST_F(ItemPublishTest, RecordsRefusedBeforeAnythingIsSent) {
  const std::string cover = cover_address();
  struct Case {
    const char* name;
    std::string record;
    std::string status;
  };
  std::string short_record = record_with({{3, "x"}});
  // Cutting at the last '|' drops the final field. The case name gives the count that remains.
  short_record.resize(short_record.rfind('|'));
  const Case cases[] = {
      {"34 fields", short_record, ""},
      {"empty item", record_with({{7, "100.00"}, {14, cover}}), "未获取到商品信息，请检查商品是否存在\r\n"},
      {"property with a raw quote", record_with({{3, "裙"}, {13, "\"品牌\":\"Levi\"s\""}, {14, cover}, {20, "1002"}}),
       std::string(kJsonBadProperties) + "\r\n"},
      {"stock that is no number", record_with({{3, "裙"}, {8, "很多"}, {11, "S"}, {14, cover}, {20, "1002"}}),
       std::string(kJsonBadStock) + "\r\n"},
      {"property posing as the cid", record_with({{3, "裙"}, {13, "\"cid\":\"1\""}, {14, cover}, {20, "1002"}}),
       std::string(kJsonBadProperties) + "\r\n"},
  };
  // One set of services is used for all cases and for the later direct calls, so the upload and
  // save counts cover all of them.
  PublishServices s = services();
  for (const Case& c : cases) {
    PublishOutcome outcome;
    EXPECT_EQ(publish_into_store(c.record, &outcome).status, c.status) << c.name;
    EXPECT_EQ(outcome.kind, PublishOutcome::Kind::refused) << c.name;
    EXPECT_EQ(outcome.answer, "") << c.name;
  }
  // The routine's own answer for a refused record reads as the back-end's would.
  EXPECT_EQ(market_item_publish(s, short_record), "数据错误");
  EXPECT_EQ(market_item_publish(s, cases[1].record), "message\":\"未获取到商品信息，请检查商品是否存在\"");
  EXPECT_EQ(uploads(), 0u);
  EXPECT_THAT(saves(), IsEmpty());
  // The same empty item with another price is published, with an empty title.
  const PublishOutcome priced = market_item_publish_run(s, record_with({{7, "99"}, {14, cover}, {20, "1002"}}));
  EXPECT_TRUE(priced.saved);
  EXPECT_EQ(save_body(0).string_at("title"), "");
}

// Each case makes the save fail in a different way. A status that says the item may exist gives
// the seller the reason in full-width parentheses.
TEST_F(ItemPublishTest, AFailedSaveRequestShowsItsReasonAfterTheStatus) {
  // A server that is started and then stopped gives an address that refuses connections.
  fakes::FakeServer gone;
  gone.stop();
  fakes::FakeAnswer server_error = fakes::json_answer(fakes::backend_json(5000, "系统繁忙"));
  server_error.status = 500;
  fakes::FakeAnswer never;
  never.never = true;
  fakes::FakeAnswer bad_gateway = fakes::text_answer("<html><body><h1>502 Bad Gateway</h1></body></html>");
  bad_gateway.status = 502;
  struct Case {
    const char* name;
    std::optional<fakes::FakeAnswer> answer;  // none: the back-end refuses the connection
    std::string status;
  };
  // Every save that did not succeed has a status the seller can read; one whose item may
  // exist says so.
  const Case cases[] = {
      {"refused", std::nullopt, "保存无应答，请到店铺确认是否已发布（连接被拒绝）"},
      {"error answer", server_error, "系统繁忙\r\n（HTTP 500）"},
      {"silent back-end", never, "保存无应答，请到店铺确认是否已发布（请求超时）"},
      {"a proxy's error page", bad_gateway, "保存应答无法识别，请到店铺确认是否已发布（HTTP 502）"},
      {"an answer without a message", fakes::text_answer("<html><body>OK</body></html>"),
       "保存应答无法识别，请到店铺确认是否已发布（应答不是有效的JSON：<html><body>OK</body></html>）"},
  };
  const std::string record = record_with({{3, "裙"}, {14, cover_address()}, {20, "1002"}});
  // The back-end address is kept so it can be restored after each case.
  const std::string base = backend.session().base_url();
  for (const Case& c : cases) {
    store.clear(items::StoreList::Items);
    if (c.answer) {
      market.fail_next(MarketHost::backend, "/pcnew/item/save", *c.answer);
    } else {
      // The save goes to the back-end's address as the session holds it.
      backend.session().set_base_url(gone.url(""));
    }
    PublishServices s = services();
    // A short save timeout keeps the silent back-end case from taking long. It still ends as a
    // timeout status.
    s.save_timeout = std::chrono::milliseconds(400);
    const std::size_t row = store.append(items::StoreList::Items, record);
    const PublishOutcome outcome = market_item_publish_run(s, record);
    const PublishResult result = publish_result_handle(s, store, outcome, {0, false, row}, record);
    // The address is restored whatever the outcome, so later cases and the final publish reach the
    // fake back-end.
    backend.session().set_base_url(base);
    EXPECT_FALSE(result.success) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name << ": " << readable(result.status);
  }
  // A save that succeeds after a failed request carries no reason.
  store.clear(items::StoreList::Items);
  // With no failure queued, the same record is saved and its status carries no reason.
  EXPECT_THAT(publish_into_store(record).status, StartsWith("发布成功"));
}

// Record text containing quotes, backslashes and markers must reach the save body as the
// expectations show. Title and description lose their quotes. The code keeps both quotes and the
// backslash. The colour keeps its quote.
TEST_F(ItemPublishTest, TextsWithQuotesBackslashesAndMarkersArriveAsMeant) {
  const std::string record = record_with({{3, "新款\"爆款\"\\裙"},
                                          {5, "描述\"带引号"},
                                          {7, "0"},
                                          {8, "5"},
                                          {9, "A\"1\\"},
                                          {10, "黑\"色"},
                                          {13, "\"材质\":\"棉zqvSXzqv麻\""},
                                          {14, cover_address()},
                                          {20, "1002"},
                                          {28, "："},
                                          {29, "\"S\":{\"衣长\":\"6\\\\0\"}"}});
  PublishServices s = services();
  ASSERT_TRUE(market_item_publish_run(s, record).saved);
  const JsonValue body = save_body(0);
  EXPECT_EQ(body.string_at("title"), u8("新款爆款\\裙"));
  EXPECT_EQ(body.string_at("description"), u8("描述带引号"));
  EXPECT_EQ(body.string_at("code"), "A\"1\\");
  EXPECT_EQ(body.string_at(u8("材质")), u8("棉,麻"));
  EXPECT_EQ(body.find("details")->string_at("size_info"), "");
  EXPECT_EQ(body.find("skus")->items[0].string_at("style"), u8("黑\"色"));
  EXPECT_EQ(body.find("skus")->items[0].string_at("price"), "100");
  // Stock is sent as a JSON string, not a number.
  EXPECT_TRUE(body.find("skus")->items[0].find("stock")->is_string());
  // Field 29 is taken as JSON, so the doubled backslash in the record arrives as one backslash.
  EXPECT_EQ(body.find("skuProperties")->find(u8("尺码"))->find("S")->string_at(u8("衣长")), "6\\0");
}

// Three colours but one colour picture: the two missing pictures are filled from the first cover.
TEST_F(ItemPublishTest, MissingColourPicturesAreFilledFromTheFirstCover) {
  const std::string colour = picture_file("c.jpg", 700, 900);
  PublishServices s = services();
  const std::string record = record_with({{3, "裙"},
                                          {10, "红色,黑色,白色"},
                                          {14, cover_address() + "," + picture_file("c2.jpg", 700, 900)},
                                          {15, colour},
                                          {20, "1002"}});
  ASSERT_TRUE(market_item_publish_run(s, record).saved);
  const auto uploads_made = market.calls(MarketHost::media, "/image/put");
  ASSERT_EQ(uploads_made.size(), 5u);  // two covers, then the colour picture and the first cover twice
  const auto state = publish_state();
  // Uploads 3 and 4 carry the same bytes, the first cover's, while upload 2 is the colour picture.
  EXPECT_EQ(state.pictures[3].bytes, state.pictures[4].bytes);
  EXPECT_NE(state.pictures[2].bytes, state.pictures[3].bytes);
  EXPECT_EQ(observer.count_containing(" 正在上传颜色图3/3"), 1u);

  // No colours, no sizes and no covers: one SKU of "默认色" with the stand-in picture.
  s.colour_picture_fallback = cover_address();
  market.forget_calls();
  ASSERT_TRUE(market_item_publish_run(s, record_with({{3, "裙"}, {20, "1002"}})).saved);
  const JsonValue body = save_body(0);
  EXPECT_EQ(body.find(u8("颜色"))->keys(), std::vector<std::string>{u8("默认色")});
  EXPECT_THAT(body.find(u8("规格"))->keys(), IsEmpty());
  ASSERT_EQ(body.find("skus")->items.size(), 1u);
  EXPECT_NE(body.find("skus")->items[0].string_at("path"), "");
}

// Each failure answer maps to its own status. Every case except the request-data error also adds a
// one-second pause after the failed save.
TEST_F(ItemPublishTest, FailureAnswersBecomeTheirStatusAndPauseASecond) {
  struct Case {
    const char* name;
    fakes::FakeAnswer answer;
    std::string status;
    bool pause;
  };
  const Case cases[] = {
      {"forbidden words", fakes::save_forbidden_answer("最好"), "存在违禁词\r\n", true},
      {"failure list", fakes::save_failure_list_answer({"标题过长", "价格有误"}),
       "商品信息提交失败\r\n\r\n标题过长", true},
      {"request data error", fakes::json_answer(fakes::backend_json(4000, "请求数据出错")), "请求数据出错\r\n",
       false},
      // The back-end may have made the item: the status says so instead of nothing.
      {"empty answer", fakes::empty_answer(), "保存无应答，请到店铺确认是否已发布", true},
  };
  const std::string record = record_with({{3, "裙"}, {14, cover_address()}, {20, "1002"}});
  for (const Case& c : cases) {
    store.clear(items::StoreList::Items);
    market.fail_next(MarketHost::backend, "/pcnew/item/save", c.answer);
    // Waits add up across cases, so each case counts only its own.
    const std::size_t waits_before = wait.count(std::chrono::seconds(1));
    const PublishResult result = publish_into_store(record);
    EXPECT_FALSE(result.success) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    // One pause after the cover upload, and one after the failed save unless the data was wrong.
    EXPECT_EQ(wait.count(std::chrono::seconds(1)) - waits_before, c.pause ? 2u : 1u) << c.name;
  }
  // A forbidden word the fake knows itself.
  market.with_part<fakes::FakePublishState>([](fakes::FakePublishState& st) { st.forbidden_words = {u8("最")}; });
  EXPECT_EQ(publish_into_store(record_with({{3, "最美裙"}, {14, cover_address()}, {20, "1002"}})).status,
            "存在违禁词\r\n");
}

// A save's answer is believed only as whole JSON that says one thing: saved where its words
// of success stand and nothing says failure, refused where something says failure and no
// word of success stands. An answer cut short or that is no JSON, whatever words it holds,
// and one that says both or neither leave the item unknown: held as a save that may have
// made it, with why, never forgotten as refused (which would send it again).
TEST_F(ItemPublishTest, ASaveIsBelievedOnlyWhereItsAnswerSaysOneThingAsJson) {
  // Builds a back-end answer around a message. For example, framed("保存成功", ",\"result\":7123")
  // gives {"status":{"code":1001,"msg":"保存成功"},"result":7123}.
  const auto framed = [](std::string_view gbk_word, std::string_view rest) {
    return "{\"status\":{\"code\":1001,\"msg\":" + fakes::json_string(gbk_word) + "}" + std::string(rest) + "}";
  };
  // Every unknown outcome starts with this text, and the reason follows in full-width parentheses.
  const std::string unknown = "保存应答无法识别，请到店铺确认是否已发布";
  struct Case {
    const char* what;
    std::string answer;  // UTF-8
    bool saved;
    std::string status;  // of one not saved; its start, of one saved
  };
  const Case cases[] = {
      {"saved, its id a number", framed("保存成功", ",\"result\":7123"), true, "发布成功"},
      {"saved, with harmless members", framed("操作成功！", ",\"code\":200.0,\"result\":\"7124\""), true, "发布成功"},
      {"cut short after its words of success", framed("保存成功", ",\"result\":\"71"), false, unknown + "（应答不完整）"},
      {"its words of success in a page that is no JSON", web::utf8_from_gbk("<p>\"msg\":\"保存成功\",\"result\":\"7125\"</p>"),
       false, unknown + "（应答不是有效的JSON：<p>\"msg\":\"保存成功\",\"result\":\"7125\"</p>）"},
      {"words of success and a failure", framed("保存成功", ",\"result\":\"7126\",\"errors\":[" +
                                                               fakes::json_string("图片无效") + "]"),
       false, unknown + "（图片无效）"},
      {"neither: 正常 and no words of a save", framed("正常", ",\"result\":\"7127\""), false,
       unknown + "（应答未表明成功）"},
      {"refused", framed("类目不存在", ""), false, "类目不存在\r\n"},
  };
  const std::string record = record_with({{3, "裙"}, {14, cover_address()}, {20, "1002"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store.clear(items::StoreList::Items);
    market.fail_next(MarketHost::backend, "/pcnew/item/save", fakes::json_answer(c.answer));
    PublishOutcome outcome;
    const PublishResult result = publish_into_store(record, &outcome);
    EXPECT_EQ(result.success, c.saved);
    EXPECT_EQ(outcome.saved, c.saved);
    if (c.saved) {
      // A saved status is checked only by its start, because the item id follows it.
      EXPECT_THAT(readable(result.status), StartsWith(readable(c.status)));
      EXPECT_THAT(outcome.item_id, StartsWith("712"));
    } else {
      EXPECT_EQ(readable(result.status), readable(c.status));
      // publish_status_unsettled must be true exactly for statuses that begin with the unknown
      // text. An unsettled status is held as a save that may have happened, not as a refusal.
      EXPECT_EQ(publish_status_unsettled(result.status), c.status.starts_with(unknown));
    }
  }
}

// The message is trimmed and ends with CRLF. The forbidden-words phrase is found even outside
// JSON. A bare "数据错误" gives empty text.
TEST(PublishReplyErrorText, StringValuesEachOnALine) {
  EXPECT_EQ(publish_reply_error_text("{\"status\":{\"code\":2001,\"msg\":\" 价格有误 \"},\"result\":\"\"}"),
            "价格有误\r\n");
  EXPECT_EQ(publish_reply_error_text("xx存在违禁词yy\"msg\":\"a\""), "存在违禁词\r\n");
  EXPECT_EQ(publish_reply_error_text(publish_reply_shaped(kPublishEmptyItemWords)),
            "未获取到商品信息，请检查商品是否存在\r\n");
  EXPECT_EQ(publish_reply_error_text("数据错误"), "");
}

}  // namespace
}  // namespace tavrilo::market
