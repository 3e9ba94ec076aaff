#pragma once
// The item JSON of the item save (ItemSaveJson): one compact object whose members come in
// a fixed order, built as GBK text and sent as UTF-8.
//
// Every text goes into the body through a real JSON string escaper, so a quote, a
// backslash or a control character in a title, a colour or a path can neither end its
// string nor add members. Three record fields hold JSON members rather than plain texts
// (the property members, the shop categories and the size table), and so does the
// category's brand member: those are read as members, checked, and written out again
// through the same escaper. A record whose fields cannot make valid JSON gets a reason
// instead of a body.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

// Stands for a comma that ends a property value; the body carries "," in its place.
inline constexpr std::string_view kPublishCommaMarker = "zqvSXzqv";
// The size member when the item has no sizes.
inline constexpr std::string_view kPublishNoSizeMember = "规格";
inline constexpr std::string_view kPublishDefaultColour = "默认色";
inline constexpr std::string_view kPublishDefaultPrice = "100";

// ---- JSON texts ---------------------------------------------------------------------

// The GBK text as a JSON string, quotes included: a double quote, a backslash and every
// control character escaped; double-byte characters (whose trail byte may equal "\") kept
// whole.
std::string publish_json_string(std::string_view gbk);

// One member of a JSON object read from a record field: a string or an object.
struct JsonFragmentValue;
struct JsonFragmentMember {
  std::string key;  // GBK, unescaped
  std::vector<JsonFragmentValue> value;  // exactly one
};
struct JsonFragmentValue {
  bool is_object = false;
  std::string text;                          // the string (GBK, unescaped)
  std::vector<JsonFragmentMember> members;  // the object's members
};

// Reads the members of a JSON object written without its braces ("a":"b","c":{"d":"e"}),
// values strings or objects of the same. Texts written by this program's builders are
// JSON strings; a field that is no valid JSON is read the way older data files wrote it,
// every text standing between two double quotes as it is (a backslash is then a character
// of its own). Nothing when neither reading works. A blank text gives no member.
std::optional<std::vector<JsonFragmentMember>> json_fragment_read(std::string_view gbk);

// The members written compactly, every key and string through publish_json_string, with
// kPublishCommaMarker turned into "," inside each text.
std::string json_fragment_write(const std::vector<JsonFragmentMember>& members);

// ---- values ---------------------------------------------------------------------------

// The price as plain decimal text, read exactly (no binary rounding): "198.00" → "198",
// "19.90" → "19.9", "123456.78" stays. The leading number of the text is read (blanks,
// sign, digits, a decimal point, an exponent); a price not above 0.0000001 (zero,
// negative, unreadable) is "100".
std::string publish_price_text(std::string_view cleaned_price);

// The leading number of the text, as a double (0 when none): for the empty-item test.
double publish_leading_number(std::string_view text);

// The stock as a JSON number (leading zeros dropped), or nothing when the text is no
// plain decimal number.
std::optional<std::string> publish_stock_number(std::string_view stock);

// ---- members ----------------------------------------------------------------------------

// One SKU dimension record (AttributeTemplateEntry): name | values | ids.
// The member of one dimension: `name` with an object of one string member per value, the
// value (or the template value it contains between dots) as key and its id (or "") as
// value, in the order of `values`. `dimension_record` may be empty (no template).
std::string publish_spec_json_build(const std::vector<std::string>& values, std::string_view dimension_record,
                                    std::string_view name);

// The pairs publish_spec_json_build writes, for checks.
std::vector<std::pair<std::string, std::string>> publish_spec_pairs(const std::vector<std::string>& values,
                                                                    std::string_view dimension_record);

// The cover objects {"path":P,"imageId":""} joined by "," for a "," list of uploaded
// paths (entries trimmed, blank ones left out).
std::string publish_cover_images_json(std::string_view uploaded_paths);

// The list as JSON strings joined by ","; an empty text gives an empty text.
std::string publish_quoted_list(std::string_view comma_list);

// The GBK body in UTF-8; nothing when a byte sequence is no GBK character.
std::optional<std::string> publish_body_to_utf8(std::string_view gbk);

// ---- the whole body -------------------------------------------------------------------------

struct PublishDetailGroup {
  std::string key;                    // the JSON key of the group
  std::vector<std::string> paths;     // uploaded paths
};

// What one save carries, every text cleaned from the record.
struct ItemSaveContent {
  std::string cid;
  std::string item_id;  // only the second save of anti-merge publishing
  std::vector<PublishDetailGroup> detail_groups;
  std::string size_notes;
  std::string title;
  std::string description;
  std::string code;
  std::vector<std::string> cover_paths;
  std::string brand_json;  // category_brand_json: a brandId member and its comma, or ""
  std::string colour_member_name;  // sku_dimension1_name
  std::string size_member_name;    // sku_dimension2_name
  std::string colour_dimension;    // sku_dimensions record 1, or ""
  std::string size_dimension;      // sku_dimensions record 2, or ""
  std::vector<std::string> colours;       // at least one
  std::vector<std::string> colour_paths;  // colour j takes path j
  std::vector<std::string> sizes;
  std::string price;  // normalised
  std::string stock;
  std::string properties;      // property members (field 13, or the placeholder's)
  std::string shop_categories; // content of classIds (field 21)
  std::string freight_template_id;
  std::string size_table;      // content of skuProperties' 尺码 object (field 29), or ""
  bool list_after_publishing = false;
};

// Why a record cannot be saved: one of the texts below.
inline constexpr std::string_view kJsonBadProperties = "商品属性数据有误，无法生成发布数据";
inline constexpr std::string_view kJsonBadShopCategories = "店铺分类数据有误，无法生成发布数据";
inline constexpr std::string_view kJsonBadSizeTable = "尺码表数据有误，无法生成发布数据";
inline constexpr std::string_view kJsonBadBrand = "品牌数据有误，无法生成发布数据";
inline constexpr std::string_view kJsonBadStock = "库存不是数字，无法生成发布数据";
inline constexpr std::string_view kJsonBadText = "商品数据含有无法识别的字符，无法生成发布数据";

struct ItemSaveJson {
  std::string gbk;    // the body as GBK text
  std::string utf8;   // the body sent
  std::string error;  // empty when the body was built; else why not (texts above)
  bool ok() const { return error.empty(); }
};

ItemSaveJson item_save_json_build(const ItemSaveContent& content);

}  // namespace tavrilo::market
