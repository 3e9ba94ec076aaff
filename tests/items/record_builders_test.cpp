/*
 * Checks how the item editor's boxes become the fields of a saved item record: picture groups
 * taken from the editor's picture list, shop categories, property elements, the description, and
 * the whole line that ItemRecord::parse reads back. The expected strings show that parts of one
 * field are joined with '|' and that an empty part is written as "@@@".
 */
#include "items/record_builders.h"

#include "items/item_fakes.h"
#include "items/item_record.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::items {
namespace {

using tavrilo::test::readable;

// Each row holds an index, a group, a picture path and a source. The two cover rows (1 and 9) are
// apart in the list, which shows that a group's paths are joined in row order. Row 8 has no group.
const std::vector<PictureListRow> kPictures = {
    {"1", "封面图", "a1", "本地"},
    {"2", "颜色图", "b", "本地"},
    {"3", "G1", "c", "本地"},
    {"4", "G2", "d", "本地"},
    {"5", "G3", "e", "本地"},
    {"6", "G4", "f", "本地"},
    {"7", "尺码说明", "g", "本地"},
    {"8", "", "no-group", "本地"},
    {"9", "封面图", "a2", "本地"},
};

TEST(PictureGroups, FromTheEditorsPictureList) {
  // names are the category's detail-group names and count is how many it has. With n 0, all fields
  // are joined with '|': covers, colours, then detail groups 1, 3, 2 and 4, and a missing group is
  // written as "@@@".
  const std::vector<std::string> names = {"G1", "G2", "G3", "G4"};
  struct Case {
    int n;
    std::vector<std::string> names;
    int count;
    std::string expected;
    const char* what;
  } cases[] = {
      {1, names, 4, "a1,a2", "a group's rows in row order"},
      {7, names, 4, "g", "size chart"},
      {0, names, 4, "a1,a2|b|c|e|d|f", "fields 14 to 19 hold detail groups 1, 3, 2, 4"},
      {3, {"G9", "G2", "G3", "G4"}, 4, "@@@", "a group without rows"},
      {8, names, 4, "@@@", "no such group"},
      // A category with fewer detail groups still keeps covers, colours, its own detail
      // groups and the size chart of a saved item.
      {0, {"G1", "G2", "G3"}, 3, "a1,a2|b|c|e|d|@@@", "three detail groups"},
      {7, {"G1", "G2", "G3"}, 3, "g", "size chart with three detail groups"},
      // Pictures without a group belong to no field, also before a category is read.
      {3, {}, 0, "@@@", "no detail groups"},
      {1, {}, 0, "a1,a2", "covers before a category is read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_picture_groups_from_editor(c.n, kPictures, c.names, c.count), c.expected)
        << c.what;
  }
}

TEST(EditorFields, ShopCategoriesElementsAndDescription) {
  const std::vector<std::string> ids = {"11", "12", "13"};
  const std::vector<std::string> names = {"新品", "热\"卖", "特价"};
  // Only ticked entries are kept. Each is written as "id":"name" using the shop's name at the same
  // position, so its quote is escaped even though the list's label has none.
  EXPECT_EQ(item_shop_categories_text({{"新品", true}, {"热卖", true}, {"特价", false}}, ids, names),
            "\"11\":\"新品\",\"12\":\"热\\\"卖\"");
  EXPECT_EQ(item_shop_categories_text({{"新品", false}, {"热卖", false}, {"特价", false}}, ids, names), "");
  // A list that does not match the shop's categories entry for entry gives nothing.
  EXPECT_EQ(item_shop_categories_text({{"新品", true}}, ids, names), "");

  // Ticked elements are joined with ';' after ",元素:". When none is ticked, the suffix is empty.
  EXPECT_EQ(item_property_elements_suffix({{"印花", true}, {"拼接", false}, {"刺绣", true}}),
            ",元素:印花;刺绣");
  EXPECT_EQ(item_property_elements_suffix({{"印花", false}}), "");
  EXPECT_EQ(item_styles_text(), "");

  EditorSnapshot editor;
  editor.编辑框_产品介绍 = " intro ";
  editor.编辑框_尺码说明 = "";
  editor.编辑框_细节描述 = "a|b";
  editor.编辑框_实拍描述 = "photo";
  editor.编辑框_资质介绍 = "@@@";
  // Parts are trimmed and joined in this order: intro, size chart, the given table, detail, photo,
  // qualification. An empty part becomes "@@@", and a '|' inside a part is dropped.
  EXPECT_EQ(item_description_parts(editor, "table"), "intro|@@@|table|ab|photo|@@@");
}

TEST(EditorRecord, BuiltFromTheEditorsBoxes) {
  test::FakeMapper mapper;
  EditorSnapshot editor;
  editor.编辑框_商品标题 = " 夏季 连衣裙 ";
  editor.编辑框_商品价格 = "";
  editor.编辑框_商品库存 = " 20 ";
  editor.编辑框_商品颜色 = "红，蓝,,红";
  editor.编辑框_商品尺码 = " ";
  editor.编辑框_商品货号 = "A|1";
  editor.超级列表框_商品详情图列表 = {{"1", "封面图", "http://a.com/1.jpg", "网络"},
                                     {"2", "尺码说明", "/p/size.jpg", "本地"}};
  editor.选择列表框_属性元素 = {{"印花", true}};
  editor.选择列表框_店铺分类 = {{"新品", false}, {"热卖", true}};

  // The fake mapper supplies the category name and its id. The properties text and the size table
  // given here land in their fields; properties only gain the elements suffix.
  const std::string line =
      item_record_from_editor(editor, mapper.choices, "\"材质\":\"棉\"", "\"S\":{}");
  const auto fields = item_record_split(line);
  ASSERT_EQ(fields.size(), 35u) << readable(line);
  const auto record = ItemRecord::parse(line);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->item_origin, "1");
  // Spaces are removed from the title and '|' from the code. Colours split at either comma form
  // lose blanks and repeats. An empty price becomes "100".
  EXPECT_EQ(record->item_title, "夏季连衣裙");
  EXPECT_EQ(record->item_subtitle, "");  // the editor's save does not fill it from the title
  EXPECT_EQ(record->item_tags, "夏季,连衣,新款,流行,当季");
  EXPECT_EQ(record->item_price, "100");
  EXPECT_EQ(record->item_stock, "20");
  EXPECT_EQ(record->item_code, "A1");
  EXPECT_EQ(record->item_colours, "红,蓝");
  EXPECT_EQ(record->item_sizes, "");
  EXPECT_EQ(record->item_category_name, "连衣裙");
  EXPECT_EQ(record->item_category_id, "50003");
  EXPECT_EQ(record->item_properties, "\"材质\":\"棉\",元素:印花");
  EXPECT_EQ(record->item_cover_pictures, "http://a.com/1.jpg");
  EXPECT_EQ(record->item_size_chart_pictures, "/p/size.jpg");
  EXPECT_EQ(record->item_shop_categories, "\"12\":\"热卖\"");
  EXPECT_EQ(record->item_sku_dimension_count, "2");
  EXPECT_EQ(record->item_size_table, "\"S\":{}");
  EXPECT_EQ(record->item_discount, "9.5");
}

}  // namespace
}  // namespace tavrilo::items
