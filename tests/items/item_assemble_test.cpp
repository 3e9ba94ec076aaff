/*
 * Tests item_record_assemble, which turns one collected item into a pipe-separated record and
 * sends it to a list chosen by the item's mode. Collect appends to the Items list. Move appends to
 * the MoveQueue, and non-empty editor values there replace the collected ones. DownloadPictures
 * writes a folder through FakeFolders and adds no record. Each test starts from the fixture's item
 * and fake editor. It checks the record by splitting it into fields or parsing it with
 * ItemRecord::parse. FakeMapper keeps every property text it was asked to map, so tests can see
 * what reached it and which placeholder text it kept.
 */
#include "items/item_assemble.h"

#include "items/item_fakes.h"
#include "items/item_record.h"
#include "items/record_builders.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::items {
namespace {

using test::FakeEditor;
using test::FakeFolders;
using test::FakeMapper;
using tavrilo::test::readable;

// Shows each differing field readably.
void expect_fields(const std::string& line, const std::vector<std::string>& expected) {
  // Asserting the count first ends the helper on a wrong field count, so the loop never indexes
  // past the shorter vector.
  const auto fields = item_record_split(line);
  ASSERT_EQ(fields.size(), expected.size()) << readable(line);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Field numbers in the message start at 1, while the record's fields are indexed from 0
    // elsewhere in these tests.
    EXPECT_EQ(fields[i], expected[i]) << "field " << i + 1 << ": " << readable(fields[i]);
  }
}

// Each test gets a fresh store, fresh fakes and this item. The item has padded price and sizes, a
// full-width comma in a colour and a decorated cover URL, so trimming and cleaning show in the
// expected fields.
class Assemble : public ::testing::Test {
 protected:
  Assemble() {
    // The spaces are expected to be trimmed: field 26 reads "好看的裙子".
    editor.values.编辑框_产品介绍 = " 好看的裙子 ";
    // Only the checked entry reaches the record: field 20 holds "\"11\":\"新品\"", and the unchecked
    // "热卖" is absent.
    editor.values.选择列表框_店铺分类 = {{"新品", true}, {"热卖", false}};

    item.site_name = "淘宝";
    item.title = "春季新款连衣裙 女";
    item.price = " 59 ";
    item.item_code = "K-1";
    item.cover_pictures = {"http://a.com/1.JPG_400x400.jpg?x=1", "http://a.com/2.jpg"};
    item.effect_pictures = {"http://a.com/e.jpg"};
    item.detail_pictures = {"http://a.com/d.jpg"};
    item.style_pictures = {"http://a.com/s.jpg"};
    item.intro_pictures = {"http://a.com/i.jpg"};
    item.properties = {"材质:棉", "风格:甜美,可爱"};
    // Within one entry the full-width comma becomes a space, "红 粉"; separate entries are joined
    // with ",", giving "红 粉,蓝".
    item.colours = {"红，粉", "蓝"};
    item.sizes = {" S ", "M"};
  }

  ItemStore store;
  FakeEditor editor;
  FakeMapper mapper;
  FakeFolders folders;
  // "300" is the stock a Collect writes into field 7. A Move with an empty editor stock writes
  // "100" instead.
  AssembleContext context{store, mapper, editor, folders, "300"};
  CollectedItem item;
};

// The title loses its space ("春季新款连衣裙 女" to "春季新款连衣裙女"). The tags are that title cut into
// two-character pieces. Inside a property value "甜美,可爱" becomes "甜美;可爱", so "," only separates
// properties. The mapper's output then takes the place of the raw text.
TEST_F(Assemble, CollectAppendsTheRecordToTheItemList) {
  item.mode = CollectMode::Collect;
  item_record_assemble(item, context);

  ASSERT_EQ(store.count(StoreList::Items), 1u);
  EXPECT_EQ(store.count(StoreList::MoveQueue), 0u);
  const std::string title = "春季新款连衣裙女";
  expect_fields(*store.record(StoreList::Items, 0), {
      "0", "0",
      title, title, title,                      // subtitle and description take the title
      "春季,新款,连衣,裙女",                    // tags from the title
      "59", "300", "K-1",
      "红 粉,蓝", "S,M",
      "连衣裙",
      "\"mapped\":\"材质:棉,风格:甜美;可爱\"",
      "http://a.com/1.jpg,http://a.com/2.jpg", "@@@",
      "http://a.com/e.jpg", "http://a.com/d.jpg", "http://a.com/s.jpg", "http://a.com/i.jpg",
      "50003",
      "\"11\":\"新品\"", "@@@",
      "2", "颜色", "尺码", "174",
      "好看的裙子", "@@@",
      "\"S\":{\"衣长\":\"-\",\"胸围\":\"-\"}",   // default size table from the first size
      "@@@", "@@@", "@@@",
      "A1", "9.5",
      "@@@",
  });
  // The joined property text reached the mapper exactly once, for this one item.
  EXPECT_EQ(mapper.mapped, std::vector<std::string>{"材质:棉,风格:甜美;可爱"});
  EXPECT_EQ(mapper.placeholder_properties, "\"placeholder\":\"材质:棉,风格:甜美;可爱\"");
}

// An 80-character title is cut to 30 for the title and subtitle, while the description keeps all
// 80. An item's own size table text is used as given instead of the default built from the sizes.
TEST_F(Assemble, CollectCutsEachTextToItsOwnLimit) {
  item.mode = CollectMode::Collect;
  item.title = std::string(80, 'x');
  item.size_table_text = "own table";
  item_record_assemble(item, context);
  const auto record = ItemRecord::parse(*store.record(StoreList::Items, 0));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->item_title, std::string(30, 'x'));
  EXPECT_EQ(record->item_subtitle, std::string(30, 'x'));
  EXPECT_EQ(record->item_description, std::string(80, 'x'));
  EXPECT_EQ(record->item_size_table, "own table");
  // With a title of only 'x', the tags are these three fixed words.
  EXPECT_EQ(record->item_tags, "新款,流行,当季");
}

// Record separators inside values are removed: "a|b@@@c&d" becomes "abcd". Every empty list still
// yields "@@@", so the line keeps all 35 fields.
TEST_F(Assemble, NothingDeliveredBreaksTheRecord) {
  item.mode = CollectMode::Collect;
  item.title = "a|b@@@c&d";
  item.price = "1|2";
  item.properties = {};
  item.colours = {};
  item.sizes = {};
  item.cover_pictures = {};
  mapper.choices.size_table_entries = {};
  item_record_assemble(item, context);
  const std::string line = *store.record(StoreList::Items, 0);
  const auto fields = item_record_split(line);
  ASSERT_EQ(fields.size(), 35u) << readable(line);
  EXPECT_EQ(fields[2], "abcd");
  EXPECT_EQ(fields[9], "@@@");   // no colours
  EXPECT_EQ(fields[13], "@@@");  // no cover pictures
  // Without sizes no size table is built, so the field stays "@@@".
  EXPECT_EQ(fields[28], "@@@");  // no size table without sizes
  // With no properties the mapper is handed the empty marker itself.
  EXPECT_EQ(mapper.mapped, std::vector<std::string>{"@@@"});
}

// In Move, each non-empty editor box replaces the collected value. Editor picture rows go by their
// group: "封面图" replaces the covers, and "细节做工" fills detail group 3. Checked element entries are
// appended to the mapped properties as "元素:印花;刺绣".
TEST_F(Assemble, MoveLetsTheEditorsValuesWin) {
  item.mode = CollectMode::Move;
  editor.values.编辑框_商品标题 = " 自定义标题 ";
  editor.values.编辑框_商品价格 = "88";
  editor.values.编辑框_商品颜色 = "黑,白";
  editor.values.超级列表框_商品详情图列表 = {
      {"1", "封面图", "/home/p/own.jpg", "本地"},
      {"2", "细节做工", "http://b.com/own-detail.jpg", "网络"},
  };
  editor.values.选择列表框_属性元素 = {{"印花", true}, {"拼接", false}, {"刺绣", true}};
  item_record_assemble(item, context);

  EXPECT_EQ(store.count(StoreList::Items), 0u);
  ASSERT_EQ(store.count(StoreList::MoveQueue), 1u);
  const std::string line = *store.record(StoreList::MoveQueue, 0);
  // The second field is "1" for a Move, where a Collect writes "0".
  EXPECT_TRUE(line.starts_with("0|1|")) << readable(line);
  const auto record = ItemRecord::parse(line);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->item_title, "自定义标题");
  // The subtitle follows the editor's title, not the collected one.
  EXPECT_EQ(record->item_subtitle, "自定义标题");  // the empty subtitle takes the editor's title
  EXPECT_EQ(record->item_tags, "自定,义标,新款,流行,当季");
  EXPECT_EQ(record->item_price, "88");
  EXPECT_EQ(record->item_stock, "100");  // empty editor stock, not the collection default
  EXPECT_EQ(record->item_colours, "黑,白");
  EXPECT_EQ(record->item_sizes, "S,M");
  EXPECT_EQ(record->item_properties, "\"mapped\":\"材质:棉,风格:甜美;可爱\",元素:印花;刺绣");
  EXPECT_EQ(record->item_cover_pictures, "/home/p/own.jpg");
  EXPECT_EQ(record->item_detail_group3_pictures, "http://b.com/own-detail.jpg");
  // Groups the editor leaves empty keep the collected pictures.
  EXPECT_EQ(record->item_detail_group1_pictures, "http://a.com/e.jpg");
  EXPECT_EQ(record->item_detail_group2_pictures, "http://a.com/s.jpg");
  EXPECT_EQ(record->item_size_table, "\"S\":{\"衣长\":\"-\",\"胸围\":\"-\"}");
  // The editor's values are read once per assembled item.
  EXPECT_EQ(editor.calls, 1);
}

// With every editor box empty the collected values stay. A price that is empty in both the item
// and the editor becomes "100".
TEST_F(Assemble, MoveWithAnEmptyEditorKeepsTheCollectedValues) {
  item.mode = CollectMode::Move;
  item.price = "";
  item_record_assemble(item, context);
  const auto record = ItemRecord::parse(*store.record(StoreList::MoveQueue, 0));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->item_origin, "1");
  EXPECT_EQ(record->item_title, "春季新款连衣裙女");
  EXPECT_EQ(record->item_price, "100");
  EXPECT_EQ(record->item_colours, "红 粉,蓝");
  EXPECT_EQ(record->item_cover_pictures, "http://a.com/1.jpg,http://a.com/2.jpg");
  EXPECT_EQ(record->item_properties, "\"mapped\":\"材质:棉,风格:甜美;可爱\"");
}

// The folder is named site_name, "-", then the title with brackets, parentheses, spaces and "abc"
// gone. The info text is title, description and tags, each ended by "\r\n". Each picture kind gets
// its own subfolder and keeps its URLs uncleaned.
TEST_F(Assemble, DownloadPicturesFillsAnItemFolderInsteadOfARecord) {
  item.mode = CollectMode::DownloadPictures;
  item.title = "【包邮】春季 新款(女)abc";
  item.description = "描述";
  item.tags = "a,b";
  item.colour_pictures = {"http://a.com/c.jpg"};
  item.size_chart_pictures = {"http://a.com/z.jpg"};
  item_record_assemble(item, context);

  EXPECT_EQ(store.count(StoreList::Items), 0u);
  EXPECT_EQ(store.count(StoreList::MoveQueue), 0u);
  EXPECT_EQ(editor.calls, 0);
  const std::string folder = "淘宝-包邮春季新款女";
  const std::vector<std::string> expected = {
      "create " + folder,
      "info " + folder + " 包邮春季新款女\r\n描述\r\na,b\r\n",
      "download " + folder + "\\封面图 jpg http://a.com/1.JPG_400x400.jpg?x=1 http://a.com/2.jpg",
      "download " + folder + "\\颜色图 jpg http://a.com/c.jpg",
      "download " + folder + "\\穿着效果图 jpg http://a.com/e.jpg",
      "download " + folder + "\\细节做工图 jpg http://a.com/d.jpg",
      "download " + folder + "\\商品介绍图 jpg http://a.com/i.jpg",
      "download " + folder + "\\整体款式图 jpg http://a.com/s.jpg",
      "download " + folder + "\\商品尺码图 jpg http://a.com/z.jpg",
  };
  // The download calls are compared in order, so the order of picture kinds is part of what is
  // checked.
  ASSERT_EQ(folders.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(folders.calls[i], expected[i]) << readable(folders.calls[i]);
  }
}

// An item collected or moved while no category is chosen could never be published: no
// record is added for it. Picture folders need no category.
TEST_F(Assemble, NoRecordIsAddedWithoutACategory) {
  // A category with only two entries counts as no category here. Both record modes then return
  // false.
  mapper.choices.current_category = {"女装-连衣裙", "连衣裙"};
  for (CollectMode mode : {CollectMode::Collect, CollectMode::Move}) {
    item.mode = mode;
    EXPECT_FALSE(item_record_assemble(item, context));
  }
  EXPECT_EQ(store.count(StoreList::Items), 0u);
  EXPECT_EQ(store.count(StoreList::MoveQueue), 0u);
  item.mode = CollectMode::DownloadPictures;
  EXPECT_TRUE(item_record_assemble(item, context));
  EXPECT_FALSE(folders.calls.empty());
}

// The second item is mapped too, so the mapper sees two texts. The placeholder still holds the
// first item's properties.
TEST_F(Assemble, ThePlaceholderPropertiesComeFromTheFirstItemOnly) {
  item.mode = CollectMode::Collect;
  item_record_assemble(item, context);
  item.properties = {"材质:麻"};
  item_record_assemble(item, context);
  EXPECT_EQ(mapper.placeholder_properties, "\"placeholder\":\"材质:棉,风格:甜美;可爱\"");
  EXPECT_EQ(mapper.mapped.size(), 2u);
}

// A save in the editor after further items were collected keeps the size table of the
// item it loaded.
TEST_F(Assemble, AnEditorSaveKeepsTheLoadedItemsSizeTable) {
  // Two items with different size tables are stored. A save built from the editor is then given
  // the first record's table explicitly, and the result must keep that table rather than the last
  // collected one.
  item.mode = CollectMode::Collect;
  item.size_table_text = "\"S\":{\"衣长\":\"60\"}";
  item_record_assemble(item, context);
  item.size_table_text = "\"XL\":{\"衣长\":\"75\"}";
  item_record_assemble(item, context);

  const auto loaded = ItemRecord::parse(*store.record(StoreList::Items, 0));
  ASSERT_TRUE(loaded);
  EditorSnapshot editor_values = editor.values;
  editor_values.编辑框_商品标题 = loaded->item_title;
  const auto saved = ItemRecord::parse(item_record_from_editor(
      editor_values, mapper.choices, "\"mapped\":\"x\"", loaded->item_size_table));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->item_size_table, "\"S\":{\"衣长\":\"60\"}");
}

}  // namespace
}  // namespace tavrilo::items
