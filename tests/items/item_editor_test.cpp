/*
 * Tests ItemEditor, which moves records between ItemStore and the window through ItemEditorView.
 * FakeView copies whatever show_record displays into its snapshot, so a save reads back exactly
 * what a load showed. A selection goes through item_list_on_select, which pauses on the seller
 * port until a category exists, up to a bound set with set_select_wait_steps. The fixture counts
 * those pauses and their nesting instead of sleeping. Save writes only to the loaded row, and only
 * while that row still matches what was loaded; deletions forget the loaded item. The remaining
 * tests cover list cells, text cleaning, check lists, picture rows and detail captions.
 */
#include "items/item_editor.h"

#include "items/item_record.h"
#include "platform/seller_port.h"
#include "support/gbk.h"

#include <gmock/gmock.h>

#include <functional>

namespace tavrilo::items {
namespace {

using tavrilo::test::readable;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A record with every field set, so that a round trip shows each one.
std::string full_record(std::string_view title, std::string_view size_table = "\"S\":{\"衣长\":\"60\"}") {
  // Every field gets a distinct value, apart from the two "@@@" at indexes 20 and 21, so a field
  // moved or dropped on a round trip changes the line.
  std::vector<std::string> fields(kItemFieldCount);
  fields[0] = "0";
  fields[1] = "1";
  fields[2] = std::string(title);
  fields[3] = "副标题";
  fields[4] = "描述文字";
  fields[5] = "新款,流行,当季";
  fields[6] = "99.5";
  fields[7] = "20";
  fields[8] = "A-100";
  fields[9] = "红,蓝";
  fields[10] = "S,M";
  fields[11] = "连衣裙";
  fields[12] = "\"面料\":\"棉\"";
  fields[13] = "http://p/c1.jpg,http://p/c2.jpg";
  fields[14] = "http://p/colour.jpg";
  fields[15] = "d1.jpg";
  fields[16] = "d3.jpg";
  fields[17] = "d2.jpg";
  fields[18] = "d4.jpg";
  fields[19] = "50003";
  fields[20] = "@@@";
  fields[21] = "@@@";
  fields[22] = "2";
  fields[23] = "颜色";
  fields[24] = "尺码";
  fields[25] = "174";
  fields[26] = "介绍";
  fields[27] = "说明";
  fields[28] = std::string(size_table);
  fields[29] = "细节";
  fields[30] = "实拍";
  fields[31] = "资质";
  fields[32] = "A1";
  fields[33] = "9.5";
  fields[34] = "chart.jpg";
  // The joined line is the form the store holds and the editor loads.
  return item_record_join(fields);
}

// The main window as the editor's rules see it: the boxes a record was shown in are the
// boxes a save reads back.
class FakeView final : public ItemEditorView {
 public:
  FakeView() {
    choices.current_category = {"女装-连衣裙", "连衣裙", "50003"};
    choices.sku_dimension_count = 2;
    choices.sku_colour_label = "颜色";
    choices.sku_size_label = "尺码";
    choices.detail_group_names = {"G1", "G2", "G3", "G4"};
    choices.detail_group_count = 4;
    choices.freight_template_id = "174";
    choices.discount_activity_id = "A1";
    choices.discount_activity_discount = "9.5";
    snapshot.编辑框_产品介绍 = "介绍";
    snapshot.编辑框_尺码说明 = "说明";
    snapshot.编辑框_细节描述 = "细节";
    snapshot.编辑框_实拍描述 = "实拍";
    snapshot.编辑框_资质介绍 = "资质";
  }

  bool market_session_check() override { return logged_in; }
  // A category counts only with three entries. This is why tests use {"p", "n", "1"} and clear the
  // vector to mean none.
  bool current_category_empty() override { return choices.current_category.size() < 3; }
  void category_schema_load() override {
    ++schema_loads;
    if (on_schema_load) on_schema_load();
  }
  bool category_schema_loading() override { return loading; }
  bool category_schema_loaded() override { return schema_loaded; }
  std::optional<std::size_t> current_row() override { return row; }
  std::vector<std::size_t> selected_rows() override { return selected; }
  // The row joins the selection once, however often it is made current.
  void set_current_row(std::size_t r) override {
    row = r;
    if (std::find(selected.begin(), selected.end(), r) == selected.end()) selected.push_back(r);
  }
  EditorSnapshot editor_snapshot() override { return snapshot; }
  MarketChoices market_choices() override { return choices; }
  std::string item_property_json() override { return property_json; }
  // Uses the real caption function, so the captions the editor shows groups under are the ones
  // production builds from the choices.
  std::array<std::string, 5> detail_selector_captions() override {
    return items::detail_selector_captions(choices.detail_group_names, choices.detail_group_count);
  }
  // The nine boxes are copied in order: title, subtitle, description, tags, price, stock, code,
  // colours, sizes. Each shown title is logged, so tests can tell which rows were loaded and how
  // often. The property text is kept as the view's JSON and returned.
  std::string show_record(const EditorLoad& load) override {
    ++shown;
    shown_titles.push_back(load.boxes[0]);
    auto& s = snapshot;
    std::string* boxes[] = {&s.编辑框_商品标题, &s.编辑框_商品副标题, &s.编辑框_商品描述,
                            &s.编辑框_商品标签, &s.编辑框_商品价格,   &s.编辑框_商品库存,
                            &s.编辑框_商品货号, &s.编辑框_商品颜色,   &s.编辑框_商品尺码};
    for (std::size_t i = 0; i < 9; ++i) *boxes[i] = load.boxes[i];
    s.超级列表框_商品详情图列表 = load.pictures;
    property_json = load.property_text;
    return load.property_text;
  }
  void cover_preview_start(const std::string& path) override { previews.push_back(path); }
  // Only the title box is cleared, which is the box the deletion tests read.
  void clear_fields() override {
    ++cleared;
    snapshot.编辑框_商品标题.clear();
  }
  void clear_pictures() override { snapshot.超级列表框_商品详情图列表.clear(); }
  void hint(const std::string& text) override { hints.push_back(text); }
  void message(std::string_view text) override { messages.emplace_back(text); }
  void backup_start_auto() override { ++backups; }
  void open_publish_window() override { ++publish_windows; }
  void open_address(const std::string& address) override { addresses.push_back(address); }
  platform::SellerPort& seller() override { return port; }

  // The selection's pauses are handed to `on_wait`, not slept.
  struct Port final : platform::SellerPort {
    void wait(std::chrono::microseconds) override {
      if (on_wait) on_wait();
    }
    std::function<void()> on_wait;
  };

  bool logged_in = true;
  bool schema_loaded = true;
  bool loading = false;
  int schema_loads = 0;
  std::function<void()> on_schema_load;
  std::optional<std::size_t> row;
  std::vector<std::size_t> selected;
  EditorSnapshot snapshot;
  MarketChoices choices;
  std::string property_json;
  int shown = 0;
  std::vector<std::string> shown_titles;  // of the records shown, in turn
  int cleared = 0;
  int backups = 0;
  int publish_windows = 0;
  std::vector<std::string> previews;
  std::vector<std::string> hints;
  std::vector<std::string> messages;
  std::vector<std::string> addresses;
  Port port;
};

class ItemEditorTest : public ::testing::Test {
 protected:
  // depth rises during each pause. A selection that paused inside another pause would push
  // max_depth to 2, so tests that expect 1 show that nested selections never pause.
  ItemEditorTest() {
    // The selection's 100 ms pauses are counted, not slept.
    view.port.on_wait = [this] {
      ++waits;
      ++depth;
      max_depth = std::max(max_depth, depth);
      if (during_wait) during_wait();
      --depth;
    };
  }

  void fill(std::initializer_list<std::string_view> titles) {
    for (const auto title : titles) store.append(StoreList::Items, full_record(title));
  }
  // Makes a single row current and selected, then fires the handler the way a click would.
  void select(std::size_t row) {
    view.row = row;
    view.selected = {row};
    editor.item_list_on_select();
  }
  // Field 2 of each record is the title.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& record : store.items()) out.push_back(item_record_split(record)[2]);
    return out;
  }

  ItemStore store;
  FakeView view;
  // The two bases are the item-page and backend addresses that the page-opening tests expect as
  // prefixes.
  ItemEditor editor{store, view, {"http://item.example", "http://backend.example"}};
  int waits = 0;
  int depth = 0;
  int max_depth = 0;
  std::function<void()> during_wait;
};

// current_item_index counts from 1 and is 0 when no item is loaded, so row 2 gives 3. The cover
// preview is the first cover URL. A save with nothing edited must give back the same line byte for
// byte.
TEST_F(ItemEditorTest, SaveWritesTheLoadedRecordBackInPlaceKeepingEveryField) {
  fill({"第一件", "第二件", "第三件"});
  const std::string original = *store.record(StoreList::Items, 2);
  select(2);
  ASSERT_EQ(editor.current_item_index(), 3);
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "第三件");
  EXPECT_EQ(editor.cover_preview_path(), "http://p/c1.jpg");
  // Fields 16 to 19 hold detail groups 1, 3, 2, 4 and come back under their captions.
  std::vector<std::string> groups;
  for (const auto& row : view.snapshot.超级列表框_商品详情图列表) groups.push_back(row.group + ":" + row.path);
  EXPECT_THAT(groups, ElementsAre("封面图:http://p/c1.jpg", "封面图:http://p/c2.jpg", "颜色图:http://p/colour.jpg",
                                  "G1:d1.jpg", "G3:d3.jpg", "G2:d2.jpg", "G4:d4.jpg", "尺码说明:chart.jpg"));

  // A successful save shows one hint and starts one automatic backup.
  editor.item_editor_save();
  ASSERT_EQ(store.count(StoreList::Items), 3u);
  const std::string saved = *store.record(StoreList::Items, 2);
  EXPECT_EQ(readable(saved), readable(original));
  EXPECT_THAT(titles(), ElementsAre("第一件", "第二件", "第三件"));
  EXPECT_THAT(view.hints, ElementsAre("商品已保存"));
  EXPECT_EQ(view.backups, 1);
}

// A batch edit (or any other writer) rewrites the row the editor holds: the editor shows
// the new values, and a save never writes the older ones back over them unseen.
TEST_F(ItemEditorTest, ARowChangedByAnotherWriterIsShownAnewAndNeverUndoneBySave) {
  // A change reported for another row leaves the editor alone. A change to the loaded row reloads
  // it, and a save afterwards keeps the new title.
  fill({"第一件", "第二件"});
  select(1);
  ASSERT_EQ(view.snapshot.编辑框_商品标题, "第二件");

  // The change is told to the editor: it shows the new title, and a save keeps it.
  store.replace(StoreList::Items, 1, full_record("批量改过"));
  editor.item_list_row_changed(0);  // another row: nothing to show
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "第二件");
  editor.item_list_row_changed(1);
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "批量改过");
  editor.item_editor_save();
  EXPECT_THAT(titles(), ElementsAre("第一件", "批量改过"));
  EXPECT_THAT(view.hints, ElementsAre("商品已保存"));

  // A change the editor was not told of: the save shows the new values instead of writing.
  store.replace(StoreList::Items, 1, full_record("又改过"));
  editor.item_editor_save();
  EXPECT_THAT(titles(), ElementsAre("第一件", "又改过"));
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "又改过");
  EXPECT_THAT(view.messages, ElementsAre("该商品已被修改，已重新载入修改后的内容，请确认后再保存"));
  // Seen, the next save goes through with the seller's own change.
  view.snapshot.编辑框_商品标题 = "卖家改的";
  editor.item_editor_save();
  EXPECT_THAT(titles(), ElementsAre("第一件", "卖家改的"));
  // After the editor's own save, a change report on that row finds nothing new and reloads
  // nothing.
  editor.item_list_row_changed(1);  // its own save is nothing new
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "卖家改的");
}

// Record 1 is shown before record 0. The save of record 0 must still keep record 0's size table,
// not the one shown last.
TEST_F(ItemEditorTest, SaveKeepsTheLoadedRecordsOwnSizeTable) {
  store.append(StoreList::Items, full_record("甲", "\"S\":{\"衣长\":\"58\"}"));
  store.append(StoreList::Items, full_record("乙", "\"XL\":{\"衣长\":\"70\"}"));
  select(1);
  select(0);
  view.snapshot.编辑框_商品标题 = "甲改";
  editor.item_editor_save();
  const auto fields = item_record_split(*store.record(StoreList::Items, 0));
  EXPECT_EQ(fields[2], "甲改");
  EXPECT_EQ(readable(fields[28]), readable("\"S\":{\"衣长\":\"58\"}"));
}

// Each deletion forgets the loaded item and clears the editor. A later save is refused with a
// message and leaves the remaining rows as they are; deleting rows 0 and 2 leaves "二" and "四".
TEST_F(ItemEditorTest, AfterADeletionTheNextSaveOverwritesNothing) {
  struct Case {
    const char* name;
    std::function<void(ItemEditor&)> remove;
    std::vector<std::string> left;
  } cases[] = {
      {"delete selected", [](ItemEditor& e) { e.item_list_delete_selected({0, 2}); }, {"二", "四"}},
      {"delete all", [](ItemEditor& e) { e.item_list_delete_all(); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.clear(StoreList::Items);
    view.messages.clear();
    fill({"一", "二", "三", "四"});
    select(2);
    c.remove(editor);
    EXPECT_EQ(editor.current_item_index(), 0);
    EXPECT_EQ(view.snapshot.编辑框_商品标题, "");  // the editor was cleared

    view.snapshot.编辑框_商品标题 = "改过的三";
    editor.item_editor_save();
    EXPECT_EQ(titles(), c.left);
    EXPECT_THAT(view.messages, ElementsAre("请选择要保存的商品"));
  }
}

// Three row indexes for two records is refused as a whole, so no record is deleted.
TEST_F(ItemEditorTest, DeletingMoreRowsThanRecordsIsRefused) {
  fill({"一", "二"});
  editor.item_list_delete_selected({0, 1, 2});
  EXPECT_THAT(view.messages, ElementsAre("选择的商品数据有误，请重新打开软件再试"));
  EXPECT_THAT(titles(), ElementsAre("一", "二"));
}

// While logged out, both saves return without a message or a publish window. Logged in but with
// nothing loaded, each save shows its own message.
TEST_F(ItemEditorTest, SavesAskForALoginAndALoadedItem) {
  fill({"一"});
  view.logged_in = false;
  select(0);
  editor.item_editor_save();
  editor.item_editor_save_and_publish();
  EXPECT_THAT(view.messages, IsEmpty());
  EXPECT_EQ(view.publish_windows, 0);

  view.logged_in = true;
  ItemEditor fresh{store, view, {}};
  fresh.item_editor_save();
  fresh.item_editor_save_and_publish();
  EXPECT_THAT(view.messages, ElementsAre("请选择要保存的商品", "请选择要保存并发布的商品"));
  EXPECT_EQ(view.publish_windows, 0);
}

// The save is written first, then the selected rows are handed to the store for publishing and the
// publish window opens once.
TEST_F(ItemEditorTest, SaveAndPublishHandsTheSelectionToPublishing) {
  fill({"一", "二", "三"});
  select(1);
  view.selected = {0, 1};
  view.snapshot.编辑框_商品标题 = "二改";
  editor.item_editor_save_and_publish();
  EXPECT_THAT(titles(), ElementsAre("一", "二改", "三"));
  EXPECT_THAT(store.publish_selected_rows(), ElementsAre(0u, 1u));
  EXPECT_EQ(view.publish_windows, 1);
  EXPECT_EQ(view.backups, 1);
}

// With no category, the schema load is started once and the selection pauses until one appears.
// Here it appears during pause 3, so there are 3 waits. With the bound at 5 and no category, the
// row is loaded anyway after 5 waits.
TEST_F(ItemEditorTest, SelectionWaitsForTheCategoryWithABound) {
  fill({"一", "二"});
  view.choices.current_category.clear();
  // The category arrives during the third pause.
  during_wait = [this] {
    if (waits == 3) view.choices.current_category = {"p", "n", "1"};
  };
  select(1);
  EXPECT_EQ(view.schema_loads, 1);
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "二");

  // A category that never comes holds the selection only up to the bound.
  view.choices.current_category.clear();
  during_wait = nullptr;
  waits = 0;
  editor.set_select_wait_steps(5);
  select(0);
  EXPECT_EQ(waits, 5);
  EXPECT_EQ(editor.current_item_index(), 1);
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "一");

  // With a category the pause still takes one step.
  view.choices.current_category = {"p", "n", "1"};
  // Even with the category already present, one pause still happens.
  waits = 0;
  select(1);
  EXPECT_EQ(waits, 1);
}

// Rows 1 and 2 are picked during the first two pauses. Those selections never pause inside the
// running one (max_depth 1), and the last row picked, row 2, is the one loaded (index 3).
TEST_F(ItemEditorTest, ASelectionArrivingWhileAnotherWaitsDoesNotWaitInsideIt) {
  fill({"一", "二", "三"});
  view.choices.current_category.clear();
  editor.set_select_wait_steps(4);
  // While the first selection waits, the seller picks two more rows.
  int calls = 0;
  during_wait = [&] {
    if (++calls <= 2) {
      view.row = calls;  // rows 1, then 2
      editor.item_list_on_select();
    }
  };
  select(0);
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(editor.current_item_index(), 3);
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "三");
}

// A held arrow key moves the current row again and again while the selection waits: the
// editor loads the row where the key stops, once, not every row passed on the way; a key
// held past the bound of steps has its row loaded at the bound and again where it stops.
TEST_F(ItemEditorTest, ARowStillMovingIsLoadedWhereItStops) {
  struct Case {
    const char* what;
    int moves;  // the first waits each see the row move one further
    int steps;  // the bound
    std::vector<std::string> shown;
    int waits;
  };
  const Case cases[] = {
      {"not moving", 0, 10, {"一"}, 1},
      {"stopping within the bound", 4, 10, {"五"}, 5},
      {"held past the bound", 5, 3, {"四", "六"}, 6},
  };
  fill({"一", "二", "三", "四", "五", "六"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    view.shown_titles.clear();
    waits = 0;
    int moves = 0;
    during_wait = [&] {
      if (moves == c.moves) return;
      view.row = static_cast<std::size_t>(++moves);
      editor.item_list_on_select();
    };
    editor.set_select_wait_steps(c.steps);
    select(0);
    EXPECT_EQ(max_depth, 1);
    EXPECT_EQ(view.shown_titles, c.shown);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(editor.current_item_index(), c.moves + 1);
  }
}

// While a schema is loading, a selection neither pauses nor loads. Only a finished-load call made
// after loading has stopped takes it up, and a further call loads nothing again.
TEST_F(ItemEditorTest, ASelectionDuringASchemaLoadIsTakenUpWhenTheLoadEnds) {
  fill({"一", "二"});
  view.loading = true;
  select(1);
  EXPECT_EQ(waits, 0);
  EXPECT_EQ(view.shown, 0);
  EXPECT_EQ(editor.current_item_index(), 0);
  editor.category_schema_load_finished();  // still loading: nothing yet
  view.loading = false;
  editor.category_schema_load_finished();
  EXPECT_EQ(editor.current_item_index(), 2);
  EXPECT_EQ(view.snapshot.编辑框_商品标题, "二");
  // Without a selection waiting, a finished load loads nothing.
  editor.category_schema_load_finished();
  EXPECT_EQ(view.shown, 1);
}

// No current row forgets the item (index 0). Row 3 with one record still sets index 4 but shows
// nothing, and a save there leaves the store unchanged.
TEST_F(ItemEditorTest, NoCurrentRowForgetsTheItemAndARowBeyondTheStoreLoadsNothing) {
  fill({"一"});
  select(0);
  view.row.reset();
  editor.item_list_on_select();
  EXPECT_EQ(editor.current_item_index(), 0);

  const int shown = view.shown;
  select(3);
  EXPECT_EQ(editor.current_item_index(), 4);
  EXPECT_EQ(view.shown, shown);
  // Saving there is one past nothing: the store stays as it is.
  editor.item_editor_save();
  EXPECT_THAT(titles(), ElementsAre("一"));
}

// Without a loaded schema, a new blank item only starts a schema load. Once it is loaded,
// blank_item_record is appended and a hint is shown.
TEST_F(ItemEditorTest, NewBlankItemNeedsTheLoadedSchema) {
  view.choices.current_category.clear();
  view.schema_loaded = false;
  editor.item_list_new_blank();
  EXPECT_EQ(view.schema_loads, 1);
  EXPECT_EQ(store.count(StoreList::Items), 0u);

  view.schema_loaded = true;
  editor.item_list_new_blank();
  ASSERT_EQ(store.count(StoreList::Items), 1u);
  EXPECT_EQ(*store.record(StoreList::Items, 0), blank_item_record());
  EXPECT_THAT(view.hints, ElementsAre("空白商品已创建"));
}

// Only the first status yields an id, the digits after its marker; the empty, other and absent
// statuses leave it empty. With an empty id, the page calls add no address, while the discount
// page opens regardless.
TEST_F(ItemEditorTest, RightClickTakesTheItemIdForTheMarketplacePages) {
  struct Case {
    std::optional<std::string> status;
    std::string id;
  } cases[] = {
      {std::string("发布成功！商品ID：123"), "123"},
      {std::string(""), ""},
      {std::string("正在发布"), ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    editor.item_list_on_right_click(c.status);
    EXPECT_EQ(editor.current_item_id(), c.id);
  }
  editor.item_list_on_right_click(std::string("发布成功！商品ID：987"));
  editor.item_open_detail_page();
  editor.item_open_edit_page();
  editor.item_list_on_right_click(std::string(""));
  editor.item_open_detail_page();
  editor.item_open_edit_page();
  editor.discount_page_open();
  EXPECT_THAT(view.addresses, ElementsAre("http://item.example/detail/987",
                                          "http://backend.example/goods/publish/edit?itemId=987",
                                          "http://backend.example/pc/shopadmin/promotion/discount/list"));
}

// A 12-field line is padded to 35 fields with "@@@". In a cell the marker reads as empty, even
// inside a value: "红@@@" shows as "红".
TEST(ItemListRows, CellsShowFieldsWithoutTheEmptyMarker) {
  const auto fields = item_editor_fields("0|0|标题|@@@|描述|@@@|9|8|H|红@@@|S|裙");
  ASSERT_EQ(fields.size(), 35u);
  EXPECT_EQ(fields[34], "@@@");
  const std::vector<std::string> expected = {"", "", "标题", "", "描述", "", "9", "8", "H", "红", "S", "裙"};
  for (int column = 0; column < kItemListColumnCount; ++column) {
    EXPECT_EQ(item_list_cell_text(fields, column), expected[static_cast<std::size_t>(column)]) << column;
  }
}

TEST(EditorTexts, CleaningAppendingAndLengths) {
  // Cleaning trims the ends and removes "|", "\r", "\n" and "@@@"; a lone marker becomes "".
  EXPECT_EQ(item_field_clean("  a|b\r\nc@@@d  "), "abcd");
  EXPECT_EQ(item_field_clean("@@@"), "");

  struct Case {
    std::vector<CheckListEntry> list;
    std::string box;
    std::string expected;
  } cases[] = {
      {{{"红", true}, {"蓝", false}, {"黑", true}}, "", "红,黑"},
      {{{"红", true}, {"白", true}}, " 红，蓝,,红 ", "红,蓝,白"},
      {{}, "S,M", "S,M"},
      {{{"L", false}}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readable(check_list_append_to_box(c.list, c.box)), readable(c.expected));
  }

  // The limit counts two bytes as one character, so 60 bytes pass and 62 bytes exceed it.
  EXPECT_TRUE(text_length_exceeded(std::string(31 * 2, '\xB0'), kTitleBoxLimit));  // 31 characters, 62 units
  EXPECT_FALSE(text_length_exceeded(std::string(30 * 2, '\xB0'), kTitleBoxLimit));
}

TEST(PictureList, GroupsBecomeRowsNumberedAsAdded) {
  std::vector<PictureListRow> rows;
  picture_list_add_group(rows, "@@@", "封面图");
  picture_list_add_group(rows, "http://a/1.jpg,D:/b.jpg", "封面图");
  picture_list_add_group(rows, "https://c.jpg", "颜色图");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].number, "2");
  EXPECT_EQ(rows[0].source, "网络");
  EXPECT_EQ(rows[1].source, "本地");
  // Only "http://" counts as a network picture.
  EXPECT_EQ(rows[2].source, "本地");

  std::string cover = "old";
  // An empty list leaves the remembered cover alone; otherwise the first entry is kept.
  item_editor_remember_cover("@@@", cover);
  EXPECT_EQ(cover, "old");
  item_editor_remember_cover("x.jpg,y.jpg", cover);
  EXPECT_EQ(cover, "x.jpg");

  // Two names with count 2 fill the first two captions, and the fixed captions fill the rest.
  EXPECT_THAT(detail_selector_captions({"模特图", "细节图"}, 2),
              ElementsAre("模特图", "细节图", "整体款式", "细节做工", "尺码说明"));
}

}  // namespace
}  // namespace tavrilo::items
