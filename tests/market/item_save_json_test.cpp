// The item JSON: member order and fixed texts, escaping of every text, the members read
// from record fields, exact prices, and records that cannot make valid JSON.

#include "market/item_save_json.h"

#include "fakes/fake_json.h"
#include "support/gbk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrilo::market {
namespace {

using fakes::JsonValue;
using tavrilo::test::readable;
using tavrilo::test::u8;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds a record with two colours and three sizes, dimension texts that cover only some of them,
// and member fields already written as JSON fragments; each test changes a few fields of a fresh
// copy.
ItemSaveContent sample_content() {
  ItemSaveContent c;
  c.cid = "1234";
  c.detail_groups = {{"detail_1", {"/p1/a.jpg", "/p1/b.jpg"}}, {"detail_2", {}}};
  c.size_notes = "偏小一码";
  c.title = "连衣裙";
  c.description = "好看的连衣裙";
  c.code = "A001";
  c.cover_paths = {"/p1/c1.jpg", "/p1/c2.jpg"};
  // The brand field is a whole member with its trailing comma; once it is cleared, no brandId
  // member appears in the body.
  c.brand_json = "\"brandId\":{\"无品牌\":\"77\"},";
  c.colour_member_name = "颜色";
  c.size_member_name = "尺码";
  // A dimension text is label|values|ids, with each id pairing with the value at the same
  // position; a colour or size that the values lack gets an empty id, as the colour and size
  // members checked below show.
  c.colour_dimension = "颜色|黑色,白色|11,12";
  c.size_dimension = "尺码|S,M|21,22";
  c.colours = {"黑色", "红色"};
  c.colour_paths = {"/p1/k1.jpg", "/p1/k2.jpg"};
  c.sizes = {"S", "M", "L"};
  c.price = "19.9";
  c.stock = "200";
  // Properties are member fragments copied into the body after skus; the fields checked in later
  // tests must not clash with body or dimension member names.
  c.properties = "\"面料\":{\"棉\":\"12\"},\"风格\":\"通勤\"";
  c.shop_categories = "\"501\":\"新品\"";
  c.freight_template_id = "174";
  c.size_table = "\"S\":{\"衣长\":\"60\"}";
  return c;
}

// Parses the UTF-8 form with the fake parser; a failure is recorded with the parser's message and
// a readable GBK body, and an empty value is returned so the caller goes on.
JsonValue parsed(const ItemSaveJson& json) {
  std::string error;
  auto value = fakes::json_parse(json.utf8, &error);
  EXPECT_TRUE(value.has_value()) << error << "\n" << readable(json.gbk);
  return value.value_or(JsonValue{});
}

TEST(ItemSaveJson, MembersComeInTheFixedOrderWithTheFixedTexts) {
  const ItemSaveJson json = item_save_json_build(sample_content());
  ASSERT_TRUE(json.ok()) << readable(json.error);
  const JsonValue body = parsed(json);
  // The colour and size members are named by colour_member_name and size_member_name, the
  // properties' members follow skus, and five fixed members close the body.
  EXPECT_THAT(body.keys(), ElementsAre("cid", "details", "title", "description", "code", "coverImages", "brandId",
                                       u8("颜色"), u8("尺码"), "skus", u8("面料"), u8("风格"), "classIds",
                                       "decStockType", "postage", "saleType", "skuProperties"));
  // The record's detail groups come first, then the five fixed groups and size_info, which holds
  // size_notes.
  EXPECT_THAT(body.find("details")->keys(),
              ElementsAre("detail_1", "detail_2", "brand_info", "package_info", "service_info", "qualification_info",
                          "shop_info", "size_info"));
  // The line break the back-end's own page has before the service_info object.
  EXPECT_THAT(json.gbk, HasSubstr("\"service_info\":\r\r\n{\"text\":\"\",\"images\":[]}"));
  EXPECT_THAT(json.gbk, HasSubstr("\"detail_1\":{\"text\":\"\",\"images\":[\"/p1/a.jpg\",\"/p1/b.jpg\"]}"));
  // Each cover path becomes an object with an empty imageId, in record order.
  EXPECT_THAT(json.gbk, HasSubstr("\"coverImages\":[{\"path\":\"/p1/c1.jpg\",\"imageId\":\"\"},"
                                  "{\"path\":\"/p1/c2.jpg\",\"imageId\":\"\"}]"));
  // postage carries freight_template_id and skuProperties wraps size_table under the size member
  // name; saleType is 3 here and 1 in the next test, where sizes are empty and
  // list_after_publishing is set.
  EXPECT_THAT(json.gbk, HasSubstr("\"decStockType\":{\"付款减库存\":\"0\"},\"postage\":{\"id\":\"174\"},"
                                  "\"saleType\":{\"id\":\"3\"},\"skuProperties\":{\"尺码\":{\"S\":{\"衣长\":\"60\"}}}}"));
  // Worked pairing: the first colour is in the template values and gets 11, the second is not and
  // gets an empty id; S and M get 21 and 22, and L gets an empty id.
  EXPECT_THAT(json.gbk, HasSubstr("\"颜色\":{\"黑色\":\"11\",\"红色\":\"\"},\"尺码\":{\"S\":\"21\",\"M\":\"22\",\"L\":\"\"}"));

  // Two colours and three sizes: six SKUs, colour by colour; stock a bare number.
  const JsonValue& skus = *body.find("skus");
  // Two colours times three sizes gives six SKUs, colour by colour: item 2 is the first colour
  // with L, and item 3 is the second colour with S.
  ASSERT_EQ(skus.items.size(), 6u);
  EXPECT_EQ(skus.items[0].string_at("style"), u8("黑色"));
  EXPECT_EQ(skus.items[2].string_at("size"), "L");
  EXPECT_EQ(skus.items[3].string_at("style"), u8("红色"));
  // Colour paths follow colour order, so every SKU of the second colour takes the second path.
  EXPECT_EQ(skus.items[3].string_at("path"), "/p1/k2.jpg");
  EXPECT_THAT(skus.items[0].keys(), ElementsAre("style", "size", "stock", "price", "code", "path"));
  // With sizes, stock is written as a bare number and price as text.
  EXPECT_TRUE(skus.items[0].find("stock")->is_number());
  EXPECT_EQ(skus.items[0].string_at("price"), "19.9");
}

TEST(ItemSaveJson, WithoutSizesTheSpecMemberIsEmptyAndStockIsAString) {
  ItemSaveContent c = sample_content();
  c.sizes.clear();
  c.colours = {"默认色"};
  c.colour_paths = {"/p1/c1.jpg"};
  c.size_table.clear();
  c.list_after_publishing = true;
  c.item_id = "998";
  const ItemSaveJson json = item_save_json_build(c);
  ASSERT_TRUE(json.ok());
  const JsonValue body = parsed(json);
  // A set item_id puts itemId directly after cid.
  EXPECT_EQ(body.keys()[1], "itemId");
  // Without sizes, an empty spec member stands where the size member was.
  EXPECT_THAT(json.gbk, HasSubstr("\"规格\":{}"));
  ASSERT_EQ(body.find("skus")->items.size(), 1u);
  // One SKU per colour, with no size key.
  EXPECT_THAT(body.find("skus")->items[0].keys(), ElementsAre("style", "stock", "price", "code", "path"));
  // Without sizes, stock is written as a string, as given.
  EXPECT_TRUE(body.find("skus")->items[0].find("stock")->is_string());
  // The cleared size table leaves skuProperties empty.
  EXPECT_THAT(json.gbk, HasSubstr("\"saleType\":{\"id\":\"1\"},\"skuProperties\":{}}"));
}

// The whole body byte for byte, with sizes (one SKU per colour and size, the stock a bare
// number) and without (one SKU per colour, the stock as written): a colour without a
// picture of its own, a blank cover and a quote in a colour included.
TEST(ItemSaveJson, BodiesWithAndWithoutSizesByteForByte) {
  ItemSaveContent sized = sample_content();
  // The quote in the second colour must come out escaped both in the colour member's key and in
  // each SKU's style.
  sized.colours = {"黑色", "红\"色"};
  // Only one colour path for two colours: the second colour's SKUs get an empty path.
  sized.colour_paths = {"/p1/k1.jpg"};
  sized.sizes = {"S", "M"};
  // Leading zeros are dropped, so the stock is the number 200.
  sized.stock = "0200";
  // With brand and properties cleared, no brandId appears and nothing stands between skus and
  // classIds.
  sized.brand_json.clear();
  sized.properties.clear();
  sized.detail_groups = {{"detail_1", {"/p1/a.jpg"}}};
  // The blank cover is dropped, leaving two cover objects.
  sized.cover_paths = {"/p1/c1.jpg", "", "/p1/c2.jpg"};
  ItemSaveContent plain = sized;
  plain.sizes.clear();
  // Without sizes this non-numeric stock is written as a string; with sizes the same kind of text
  // is refused as kJsonBadStock.
  plain.stock = "很多";
  plain.size_table.clear();
  plain.item_id = "998";
  plain.list_after_publishing = true;
  struct Case {
    const char* name;
    // A reference is enough because both records live until the loop ends.
    const ItemSaveContent& content;
    std::string body;
  };
  const Case cases[] = {
      {"with sizes", sized,
      "{\"cid\":\"1234\",\"details\":{\"detail_1\":{\"text\":\"\",\"images\":[\"/p1/a.jpg\"]},\"brand_info\":{\"text\":\"\","
      "\"images\":[]},\"package_info\":{\"text\":\"\",\"images\":[]},\"service_info\":\r\r\n{\"text\":\"\","
      "\"images\":[]},\"qualification_info\":{\"text\":\"\",\"images\":[]},\"shop_info\":{\"text\":\"\","
      "\"images\":[]},\"size_info\":\"偏小一码\"},\"title\":\"连衣裙\",\"description\":\"好看的连衣裙\",\"code\":\"A001\","
      "\"coverImages\":[{\"path\":\"/p1/c1.jpg\",\"imageId\":\"\"},{\"path\":\"/p1/c2.jpg\",\"imageId\":\"\"}],"
      "\"颜色\":{\"黑色\":\"11\",\"红\\\"色\":\"\"},\"尺码\":{\"S\":\"21\",\"M\":\"22\"},\"skus\":[{\"style\":\"黑色\","
      "\"size\":\"S\",\"stock\":200,\"price\":\"19.9\",\"code\":\"\",\"path\":\"/p1/k1.jpg\"},{\"style\":\"黑色\","
      "\"size\":\"M\",\"stock\":200,\"price\":\"19.9\",\"code\":\"\",\"path\":\"/p1/k1.jpg\"},{\"style\":\"红\\\"色\","
      "\"size\":\"S\",\"stock\":200,\"price\":\"19.9\",\"code\":\"\",\"path\":\"\"},{\"style\":\"红\\\"色\","
      "\"size\":\"M\",\"stock\":200,\"price\":\"19.9\",\"code\":\"\",\"path\":\"\"}],\"classIds\":{\"501\":\"新品\"},"
      "\"decStockType\":{\"付款减库存\":\"0\"},\"postage\":{\"id\":\"174\"},\"saleType\":{\"id\":\"3\"},\"skuProperties\":{\"尺码\":{\"S\":{\"衣长\":\"60\"}}}}"},
      {"without sizes", plain,
      "{\"cid\":\"1234\",\"itemId\":\"998\",\"details\":{\"detail_1\":{\"text\":\"\",\"images\":[\"/p1/a.jpg\"]},"
      "\"brand_info\":{\"text\":\"\",\"images\":[]},\"package_info\":{\"text\":\"\",\"images\":[]},\"service_info\":\r\r\n{\"text\":\"\","
      "\"images\":[]},\"qualification_info\":{\"text\":\"\",\"images\":[]},\"shop_info\":{\"text\":\"\","
      "\"images\":[]},\"size_info\":\"偏小一码\"},\"title\":\"连衣裙\",\"description\":\"好看的连衣裙\",\"code\":\"A001\","
      "\"coverImages\":[{\"path\":\"/p1/c1.jpg\",\"imageId\":\"\"},{\"path\":\"/p1/c2.jpg\",\"imageId\":\"\"}],"
      "\"颜色\":{\"黑色\":\"11\",\"红\\\"色\":\"\"},\"规格\":{},\"skus\":[{\"style\":\"黑色\",\"stock\":\"很多\",\"price\":\"19.9\","
      "\"code\":\"\",\"path\":\"/p1/k1.jpg\"},{\"style\":\"红\\\"色\",\"stock\":\"很多\",\"price\":\"19.9\","
      "\"code\":\"\",\"path\":\"\"}],\"classIds\":{\"501\":\"新品\"},\"decStockType\":{\"付款减库存\":\"0\"},\"postage\":{\"id\":\"174\"},"
      "\"saleType\":{\"id\":\"1\"},\"skuProperties\":{}}"},
  };
  // Each body is compared byte for byte in GBK, including the line break before service_info.
  for (const Case& c : cases) {
    const ItemSaveJson json = item_save_json_build(c.content);
    ASSERT_TRUE(json.ok()) << c.name;
    EXPECT_EQ(json.gbk, c.body) << c.name << "\n" << readable(json.gbk);
  }
}

// Texts with quotes, backslashes and control characters in every slot: the body stays
// valid JSON with exactly its own members, and each text arrives as it was.
TEST(ItemSaveJson, HostileTextsCannotBreakTheBodyOrAddMembers) {
  ItemSaveContent c = sample_content();
  // The text holds a quote, a sequence that would read as a second cid member if not escaped, a
  // backslash, a tab and the control byte 0x01.
  const std::string evil = "a\",\"cid\":\"666\\\t\x01z";
  c.title = evil;
  c.description = evil;
  c.code = evil;
  c.size_notes = evil;
  c.colours = {evil, "黑色\\"};
  c.sizes = {evil};
  c.cover_paths = {evil};
  c.colour_paths = {evil, evil};
  c.detail_groups = {{"detail_1", {evil}}};
  c.freight_template_id = evil;
  // Stock stays a plain number, because with sizes any other stock is refused.
  c.stock = "7";
  c.price = evil;
  // The fields that hold members, written by the builders with escaped strings.
  c.properties = "\"面料\":\"a\\\",\\\"cid\\\":\\\"666\"";
  c.shop_categories = "\"501\":\"x\\\\\"";
  c.size_table = "\"S\":{\"衣长\":\"6\\\"0\"}";
  const ItemSaveJson json = item_save_json_build(c);
  ASSERT_TRUE(json.ok()) << readable(json.error);
  const JsonValue body = parsed(json);
  // Exactly one cid, the record's own, shows the text added no member.
  EXPECT_EQ(body.count("cid"), 1u);
  EXPECT_EQ(body.string_at("cid"), "1234");
  EXPECT_EQ(body.string_at("title"), evil);
  EXPECT_EQ(body.string_at("code"), evil);
  EXPECT_EQ(body.find("details")->string_at("size_info"), evil);
  // The first SKU pairs the first colour with the only size, so its style, size and path all come
  // from the text.
  EXPECT_EQ(body.find("skus")->items[0].string_at("style"), evil);
  EXPECT_EQ(body.find("skus")->items[0].string_at("size"), evil);
  EXPECT_EQ(body.find("skus")->items[0].string_at("path"), evil);
  EXPECT_EQ(body.find("coverImages")->items[0].string_at("path"), evil);
  // The escaped fragment decodes back to its raw characters, which form no extra member.
  EXPECT_EQ(body.string_at(u8("面料")), "a\",\"cid\":\"666");
  EXPECT_EQ(body.find("classIds")->string_at("501"), "x\\");
  EXPECT_EQ(body.find("skuProperties")->find(u8("尺码"))->find("S")->string_at(u8("衣长")), "6\"0");
  // The second colour's trailing backslash stays part of its key.
  EXPECT_EQ(body.find(u8("颜色"))->keys()[1], u8("黑色\\"));
}

// Fields as older data files wrote them: texts between quotes with nothing escaped, so a
// backslash is a character of its own; the comma marker stands for ",".
TEST(ItemSaveJson, UnescapedFieldsOfOlderFilesAreReadAsTheyWereMeant) {
  ItemSaveContent c = sample_content();
  // The text between the markers comes out as a comma, and a backslash before x is no JSON escape,
  // so it stays a character.
  c.properties = "\"材质\":\"棉zqvSXzqv麻\",\"路径\":\"C:\\x\"";
  c.size_table = "\"S\":{\"衣长\":\"60\\\"";
  const ItemSaveJson json = item_save_json_build(c);
  // The size table above ends inside a string either way: refused.
  EXPECT_EQ(json.error, kJsonBadSizeTable);
  // A backslash before 0 is likewise no escape and is kept, so the size value is read as 6, a
  // backslash and 0.
  c.size_table = "\"S\":{\"衣长\":\"6\\0\"}";
  const ItemSaveJson fixed = item_save_json_build(c);
  ASSERT_TRUE(fixed.ok());
  const JsonValue body = parsed(fixed);
  EXPECT_EQ(body.string_at(u8("材质")), u8("棉,麻"));
  EXPECT_EQ(body.string_at(u8("路径")), "C:\\x");
  EXPECT_EQ(body.find("skuProperties")->find(u8("尺码"))->find("S")->string_at(u8("衣长")), "6\\0");
}

// Each case changes one field of a fresh sample; each refusal gives its own error constant and
// leaves utf8 empty.
TEST(ItemSaveJson, RecordsThatCannotMakeValidJsonGetAReason) {
  struct Case {
    const char* name;
    void (*change)(ItemSaveContent&);
    std::string_view error;
  };
  const Case cases[] = {
      {"raw quote inside a property value", [](ItemSaveContent& c) { c.properties = "\"品牌\":\"Levi\"s\""; },
       kJsonBadProperties},
      {"property named like a body member", [](ItemSaveContent& c) { c.properties = "\"cid\":\"1\""; },
       kJsonBadProperties},
      {"property named like the colour member", [](ItemSaveContent& c) { c.properties = "\"颜色\":\"1\""; },
       kJsonBadProperties},
      {"shop categories that are no members", [](ItemSaveContent& c) { c.shop_categories = "501:新品"; },
       kJsonBadShopCategories},
      {"size table nested without end", [](ItemSaveContent& c) { c.size_table = std::string(50, '{'); },
       kJsonBadSizeTable},
      {"brand that is no member", [](ItemSaveContent& c) { c.brand_json = "brandId,"; }, kJsonBadBrand},
      {"stock that is no number", [](ItemSaveContent& c) { c.stock = "很多"; }, kJsonBadStock},
      {"empty stock with sizes", [](ItemSaveContent& c) { c.stock.clear(); }, kJsonBadStock},
      {"pair that is no GBK character", [](ItemSaveContent& c) { c.title = "a\xA1\x40"; }, kJsonBadText},
  };
  for (const Case& k : cases) {
    ItemSaveContent c = sample_content();
    k.change(c);
    const ItemSaveJson json = item_save_json_build(c);
    EXPECT_EQ(json.error, k.error) << k.name;
    EXPECT_TRUE(json.utf8.empty()) << k.name;
  }
}

// With the groups, brand and member fields all empty, each spot where they would go must still
// leave valid JSON.
TEST(ItemSaveJson, EmptyPropertiesAndDetailGroupsLeaveNoStrayComma) {
  ItemSaveContent c = sample_content();
  c.properties.clear();
  c.detail_groups.clear();
  c.shop_categories.clear();
  c.brand_json.clear();
  const ItemSaveJson json = item_save_json_build(c);
  ASSERT_TRUE(json.ok());
  parsed(json);
  // With no detail groups, details opens directly with brand_info.
  EXPECT_THAT(json.gbk, HasSubstr("\"details\":{\"brand_info\""));
  // Empty shop categories give an empty classIds object right after skus.
  EXPECT_THAT(json.gbk, HasSubstr("}],\"classIds\":{},"));
}

TEST(PublishPrice, ReadExactlyAsDecimalText) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Trailing zeros and leading zeros are dropped, and exponents are written out; zero, negative,
  // empty and non-numeric input, 0.0000001 and 1e999 give 100; the leading space and trailing text
  // around 12.5 are ignored; 16777217, one more than 2^24, which a float cannot hold, stays exact.
  const Case cases[] = {
      {"198.00", "198"},     {"19.90", "19.9"},     {"123456.78", "123456.78"}, {"0", "100"},
      {"abc", "100"},        {"", "100"},           {"-5", "100"},              {"0.0000001", "100"},
      {"0.00000011", "0.00000011"}, {"0.000001", "0.000001"}, {" 12.5元", "12.5"},   {"007", "7"},
      {"1e3", "1000"},       {"2.5E-1", "0.25"},    {"16777217", "16777217"},    {"1e999", "100"},
  };
  for (const Case& k : cases) EXPECT_EQ(publish_price_text(k.in), k.out) << k.in;
}

TEST(PublishStock, PlainNumbersOnly) {
  // Leading zeros are dropped, -0 becomes 0, and a decimal stays as written; empty text, an
  // exponent or a trailing space give no number.
  EXPECT_EQ(publish_stock_number("200"), "200");
  EXPECT_EQ(publish_stock_number("0200"), "200");
  EXPECT_EQ(publish_stock_number("0"), "0");
  EXPECT_EQ(publish_stock_number("-0"), "0");
  EXPECT_EQ(publish_stock_number("1.50"), "1.50");
  EXPECT_EQ(publish_stock_number(""), std::nullopt);
  EXPECT_EQ(publish_stock_number("1e3"), std::nullopt);
  EXPECT_EQ(publish_stock_number("12 "), std::nullopt);
}

TEST(PublishSpecPairs, TemplateValuesMatchBetweenDots) {
  // A colour matches a template value only as a whole part between dots: the one with a dot pairs
  // as the part before the dot, and one that merely contains a value gets no id.
  const auto pairs = publish_spec_pairs({"黑色", "深黑色", "黑色.大码", "白色"}, "颜色|黑色,白色|11,12");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"黑色", "11"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"深黑色", ""}));
  EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"黑色", "11"}));
  EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"白色", "12"}));
  // Ids that do not pair with the values: no template.
  EXPECT_EQ(publish_spec_pairs({"黑色"}, "颜色|黑色,白色|11")[0].second, "");
  // An empty dimension text gives every colour an empty id.
  EXPECT_EQ(publish_spec_pairs({"黑色"}, "")[0].second, "");
}

TEST(PublishQuotedList, EscapedStringsJoined) {
  EXPECT_EQ(publish_quoted_list(""), "");
  // The text is split on commas, and each item is escaped, quoted and joined with commas.
  EXPECT_EQ(publish_quoted_list("a,b\"c"), "\"a\",\"b\\\"c\"");
  // Cover items are trimmed, blank ones are dropped, and each remaining item becomes a path
  // object.
  EXPECT_EQ(publish_cover_images_json(" a , ,b"),
            "{\"path\":\"a\",\"imageId\":\"\"},{\"path\":\"b\",\"imageId\":\"\"}");
}

}  // namespace
}  // namespace tavrilo::market
