/*
 * Tests MarketCategoryMapper over a category list parsed from two scrambled lines, with a choice
 * and freight templates built on it and a discount source that always gives the same pair. The
 * fixture members are declared in the order they depend on each other: list, random, choice,
 * freight, mapper, each built from the ones before. Before login the mapper gives defaults; after
 * the schema and freight templates load, it maps a property text onto the schema's ids once.
 */
#include "market/market_category_mapper.h"

#include "market/category_file.h"
#include "market_fixture.h"

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class MapperTest : public test::MarketTest {
 protected:
  MapperTest() {
    list.category_file_parse(category_line_encipher("女装|连衣裙|1002") + "\r\n" +
                             category_line_encipher("女鞋|单鞋|2001"));
    // Selects the first parsed line, so the current category is the first one.
    list.combo_select(0);
  }
  CategoryList list{backend, folder.path(), {"", "", "fenlei"}};
  platform::Random random{11};
  CategoryChoice choice{backend, list, random};
  FreightTemplates freight{backend, choice};
  MarketCategoryMapper mapper{choice, freight, [] { return std::pair<std::string, std::string>("88", "9.5"); }};
};

TEST_F(MapperTest, RecordBuildersSeeTheLoadedSchemaAndMapOntoItOnce) {
  // Before any login or schema load the choices hold the freight template 174 and no SKU
  // dimensions.
  items::MarketChoices before = mapper.market_choices();
  EXPECT_EQ(before.freight_template_id, "174");
  EXPECT_EQ(before.sku_dimension_count, 0);

  log_in();
  config.write_text("shezhi", "显示全部属性", "1");
  freight.freight_template_combo_fill();
  choice.category_schema_load();
  // The detail group count, labels and size table entries come from the schema loaded above; the
  // discount id and value come from the lambda given to the mapper.
  const items::MarketChoices choices = mapper.market_choices();
  EXPECT_THAT(choices.current_category, ElementsAre("女装", "连衣裙", "1002"));
  EXPECT_EQ(choices.sku_dimension_count, 2);
  EXPECT_EQ(choices.sku_colour_label, "颜色");
  EXPECT_EQ(choices.sku_size_label, "尺码");
  EXPECT_THAT(choices.size_table_entries, ElementsAre("衣长", "胸围", "肩宽", "袖长"));
  EXPECT_EQ(choices.detail_group_count, 4);
  EXPECT_EQ(choices.discount_activity_id, "88");
  EXPECT_EQ(choices.discount_activity_discount, "9.5");

  const std::string members = mapper.map_properties("面料:纯棉,图案:条纹格子,重量:0");
  // The members come out in a different order from the input, and a value made of two known words
  // maps to two ids in one object.
  EXPECT_THAT(members, ::testing::StartsWith("\"面料\":{\"棉\":\"101\"},\"重量\":\"0\",\"图案\":{\"条纹\":\"402\",\"格子\":\"403\"}"));

  mapper.placeholder_properties_fill("面料:麻");
  const std::string placeholder = choice.placeholder_properties();
  EXPECT_THAT(placeholder, HasSubstr("\"面料\":{\"麻\":\"102\"}"));
  // A second fill with another text leaves the placeholder properties exactly as the first fill
  // made them.
  mapper.placeholder_properties_fill("面料:棉");
  EXPECT_EQ(choice.placeholder_properties(), placeholder);
}

}  // namespace
}  // namespace tavrilo::market
