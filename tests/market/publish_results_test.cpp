// What is recorded after a save: the status texts with the listing and discount options,
// the main list's cell, and the published mark in the store the record came from.

#include "market/publish_results.h"

#include "publish_fixture.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds an outcome that the result handler takes as a save: kind sent, saved set, and the id both
// in the answer's result member and in item_id, so either source gives "1234" in the status text.
PublishOutcome saved(std::string id) {
  PublishOutcome outcome;
  outcome.kind = PublishOutcome::Kind::sent;
  outcome.answer = "{\"status\":{\"code\":1001,\"msg\":\"保存成功\"},\"result\":\"" + id + "\"}";
  outcome.saved = true;
  outcome.item_id = std::move(id);
  return outcome;
}

class PublishResultTest : public test::PublishTest {
 protected:
  // Gives the record's first field, which these tests read as the published mark ("1" once marked,
  // "0" before); the row must exist because record() is dereferenced.
  std::string published(items::StoreList list, std::size_t row) {
    return items::item_record_split(*store.record(list, row))[0];
  }
};

TEST_F(PublishResultTest, StatusNamesListingDiscountAndTheId) {
  struct Case {
    const char* name;
    const char* list;
    const char* discount_option;
    const char* activity;
    std::string discount_answer;
    std::string status;
  };
  // The status grows by the options in effect. Listing "1" adds 上架成功. With discount "1", the
  // discount answer's msg decides: "正常" adds 打折成功, and any other msg, such as 商品不存在, is added as
  // it stands. With no activity chosen, the discount option counts as off.
  const Case cases[] = {
      {"both off", "0", "0", "A1", "", "发布成功，商品ID：1234"},
      {"listed", "1", "0", "A1", "", "发布成功，上架成功，商品ID：1234"},
      {"discounted", "0", "1", "A1", "{\"status\":{\"msg\":\"正常\"}}", "发布成功，打折成功，商品ID：1234"},
      {"discount refused", "1", "1", "A1", "{\"status\":{\"code\":4001,\"msg\":\"商品不存在\"}}",
       "发布成功，上架成功，商品不存在，商品ID：1234"},
      {"no activity chosen", "0", "1", "", "", "发布成功，商品ID：1234"},
  };
  const std::string record = record_with({{3, "裙"}});
  for (const Case& c : cases) {
    config.write_text("shezhi", "自动上架", c.list);
    config.write_text("shezhi", "自动打折", c.discount_option);
    discount.activity_id = c.activity;
    discount.answer = c.discount_answer;
    discount.calls.clear();
    // Each case rebuilds the list with a different record ahead of the published one, so the mark
    // must find row 1 by its record, and row 0 must keep its "0".
    store.clear(items::StoreList::Items);
    store.append(items::StoreList::Items, record_with({{3, "别的"}}));
    store.append(items::StoreList::Items, record);
    PublishServices s = services();
    const PublishResult result = publish_result_handle(s, store, saved("1234"), {0, false, 1}, record);
    EXPECT_TRUE(result.success) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    // The discount service runs only when the option is "1" and the activity id is non-empty;
    // *c.activity is false just for the empty text.
    EXPECT_EQ(discount.calls.size(), std::string(c.discount_option) == "1" && *c.activity ? 1u : 0u) << c.name;
    EXPECT_EQ(published(items::StoreList::Items, 1), "1") << c.name;
    EXPECT_EQ(published(items::StoreList::Items, 0), "0") << c.name;
  }
  // Only the last case is checked here: the main list is told row 1 with the 发布成功！ form, not the
  // comma form of result.status.
  EXPECT_EQ(observer.main_statuses.back(), (std::pair<std::size_t, std::string>{1, "发布成功！商品ID：1234"}));
}

TEST_F(PublishResultTest, MoveModeMarksTheMoveQueueAndLeavesTheMainList) {
  const std::string record = record_with({{3, "裙"}});
  store.append(items::StoreList::MoveQueue, record_with({{3, "甲"}}));
  store.append(items::StoreList::MoveQueue, record);
  store.append(items::StoreList::Items, record);
  PublishServices s = services();
  // In move mode the move queue is marked even though the Items list holds the same record; only
  // the plain status observer hears, and the main list stays silent.
  publish_result_handle(s, store, saved("77"), {1, true, std::nullopt}, record);
  EXPECT_EQ(published(items::StoreList::MoveQueue, 1), "1");
  EXPECT_EQ(published(items::StoreList::MoveQueue, 0), "0");
  EXPECT_EQ(published(items::StoreList::Items, 0), "0");
  EXPECT_THAT(observer.main_statuses, IsEmpty());
  EXPECT_THAT(observer.statuses, ElementsAre(std::pair<std::size_t, std::string>{1, "发布成功，商品ID：77"}));
}

TEST_F(PublishResultTest, FailuresWriteTheirTextAndChangeNoRecord) {
  const std::string record = record_with({{3, "裙"}});
  store.append(items::StoreList::Items, record);
  PublishServices s = services();
  PublishOutcome failed;
  failed.kind = PublishOutcome::Kind::sent;
  // The failure shares code 1001 with a save but has a different msg and no saved flag. The status
  // becomes the msg, a blank line (\r\n\r\n), then each reason from the result array.
  failed.answer = "{\"status\":{\"code\":1001,\"msg\":\"商品信息提交失败\"},\"result\":[\"标题过长\"]}";
  const PublishResult result = publish_result_handle(s, store, failed, {0, false, 0}, record);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.status, "商品信息提交失败\r\n\r\n标题过长");
  EXPECT_THAT(observer.main_statuses, ElementsAre(std::pair<std::size_t, std::string>{0, result.status}));
  EXPECT_EQ(published(items::StoreList::Items, 0), "0");

  // A record changed in its row while it was published keeps the change and no mark.
  store.replace(items::StoreList::Items, 0, record_with({{3, "改过的裙"}}));
  // The row no longer holds the published record, so the saved outcome finds nothing to mark and
  // the edited title in field 2 survives.
  publish_result_handle(s, store, saved("5"), {0, false, 0}, record);
  EXPECT_EQ(published(items::StoreList::Items, 0), "0");
  EXPECT_EQ(items::item_record_split(*store.record(items::StoreList::Items, 0))[2], "改过的裙");
}

}  // namespace
}  // namespace tavrilo::market
