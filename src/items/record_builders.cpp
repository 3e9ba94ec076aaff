/*
 * Builds the pipe-separated record line that an editor save writes, along with the field texts the
 * builders share. item_record_from_editor trims and limits the editor's text boxes and takes each
 * picture group from the picture list through group_name and group_text. It then hands the
 * category, shop categories, discount and description boxes to item_record_fill_shared_fields, and
 * ItemRecord::line joins the fields. Picture rows are matched to a group by caption, so a detail
 * group is found only through the category's detail group names, by position.
 */
#include "items/record_builders.h"

#include "items/field_rules.h"
#include "items/gbk_walk.h"
#include "items/item_record.h"
#include "web/text_routines.h"

#include <array>

namespace tavrilo::items {
namespace {

constexpr int kDetailGroups = 4;

// Takes the current category's entries by 1-based position: with three entries, n 2 gives the
// second. n 0, or n beyond the size, gives an empty string instead of reading out of range.
std::string category_item(const MarketChoices& choices, std::size_t n) {
  return n >= 1 && n <= choices.current_category.size() ? choices.current_category[n - 1]
                                                        : std::string();
}

// Caption of group n (1..7); "" for a detail group the category does not have.
std::string group_name(int n, const std::vector<std::string>& detail_group_names,
                       int detail_group_count) {
  if (n == 1) return std::string(kCoverGroup);
  if (n == 2) return std::string(kColourGroup);
  if (n == 7) return std::string(kSizeChartGroup);
  const int detail = n - 2;  // 1..4
  // A detail group counts only when both the category's group count and its list of names reach
  // it. With a count of 2 and four names, n 5 (detail 3) gives the empty caption, so its field
  // becomes the empty field.
  const int known = std::min<int>(detail_group_count, static_cast<int>(detail_group_names.size()));
  return detail <= known ? detail_group_names[detail - 1] : std::string();
}

std::string group_text(const std::string& name, const std::vector<PictureListRow>& pictures) {
  // Rows without a group have an empty caption; they belong to no field.
  if (name.empty()) return std::string(kEmptyField);
  std::string paths;
  bool any = false;
  // Each row whose caption equals the group's name adds its path, in the list's order. The joined
  // paths are encoded once as a whole: rows a and b give the encoding of "a,b".
  for (const PictureListRow& row : pictures) {
    if (row.group != name) continue;
    if (any) paths += ',';
    paths += row.path;
    any = true;
  }
  if (!any) return std::string(kEmptyField);
  return item_field_encode(paths);
}

}  // namespace

std::string item_shop_categories_text(const std::vector<CheckListEntry>& shop_category_list,
                                      const std::vector<std::string>& shop_category_ids,
                                      const std::vector<std::string>& shop_category_names) {
  // Ids and check list entries are paired by position, so a list whose length differs from the
  // ids' gives no shop categories at all. A checked entry with no name at its position is skipped
  // instead.
  if (shop_category_list.size() != shop_category_ids.size()) return {};
  // The text holds the members only, without braces. Checking entries 0 and 2 of three gives entry
  // 0's id-name member, a comma, then entry 2's.
  std::string out;
  for (std::size_t i = 0; i < shop_category_list.size(); ++i) {
    if (!shop_category_list[i].checked || i >= shop_category_names.size()) continue;
    if (!out.empty()) out += ',';
    // The back-end reads this object with the shop category's id as key, its name as value.
    out += detail::json_string(shop_category_ids[i]);
    out += ':';
    out += detail::json_string(shop_category_names[i]);
  }
  return out;
}

std::string item_styles_text() { return {}; }

std::string item_property_elements_suffix(const std::vector<CheckListEntry>& elements) {
  std::string joined;
  bool any = false;
  for (const CheckListEntry& entry : elements) {
    if (!entry.checked) continue;
    if (any) joined += ';';
    joined += entry.text;
    any = true;
  }
  if (!any) return {};
  std::string out = ",元素:";
  out += joined;
  return out;
}

std::string item_description_parts(const EditorSnapshot& editor, std::string_view size_table_text) {
  const std::array<std::string_view, 6> parts = {
      editor.编辑框_产品介绍, editor.编辑框_尺码说明, size_table_text,
      editor.编辑框_细节描述, editor.编辑框_实拍描述, editor.编辑框_资质介绍,
  };
  std::string out;
  // All six parts are written even when empty, so there are always five separators between them.
  // Each part is encoded on its own, in the order of fields 27 to 32.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '|';
    out += item_field_encode(parts[i]);
  }
  return out;
}

std::string item_picture_groups_from_editor(int n, const std::vector<PictureListRow>& pictures,
                                            const std::vector<std::string>& detail_group_names,
                                            int detail_group_count) {
  // Groups 1 to 7 each give one field; any other n except 0 gives the empty field.
  if (n >= 1 && n <= 7) {
    return group_text(group_name(n, detail_group_names, detail_group_count), pictures);
  }
  if (n != 0) return std::string(kEmptyField);
  // Fields 14 to 19 hold detail groups 1, 3, 2 and 4 in this order.
  constexpr std::array<int, 6> kFieldOrder = {1, 2, 3, 5, 4, 6};
  std::string out;
  for (std::size_t i = 0; i < kFieldOrder.size(); ++i) {
    if (i > 0) out += '|';
    out += group_text(group_name(kFieldOrder[i], detail_group_names, detail_group_count), pictures);
  }
  return out;
}

void item_record_fill_shared_fields(ItemRecord& record, const EditorSnapshot& editor,
                                    const MarketChoices& choices,
                                    std::string_view size_table_text) {
  // Positions 2 and 3 of the current category are its name and its id; a shorter category leaves
  // both empty.
  record.item_category_name = category_item(choices, 2);
  record.item_category_id = category_item(choices, 3);
  record.item_shop_categories = item_field_encode(item_shop_categories_text(
      editor.选择列表框_店铺分类, choices.shop_category_ids, choices.shop_category_names));
  record.item_styles = item_field_encode(item_styles_text());
  record.item_sku_dimension_count = std::to_string(choices.sku_dimension_count);
  record.item_colour_label = item_field_encode(choices.sku_colour_label);
  record.item_size_label = item_field_encode(choices.sku_size_label);
  record.item_freight_template_id = item_field_encode(choices.freight_template_id);
  record.item_intro_text = item_field_encode(editor.编辑框_产品介绍);
  record.item_size_notes = item_field_encode(editor.编辑框_尺码说明);
  record.item_size_table = item_field_encode(size_table_text);
  record.item_detail_text = item_field_encode(editor.编辑框_细节描述);
  record.item_photo_text = item_field_encode(editor.编辑框_实拍描述);
  record.item_credentials_text = item_field_encode(editor.编辑框_资质介绍);
  record.item_discount_activity_id = item_field_encode(choices.discount_activity_id);
  record.item_discount = item_field_encode(choices.discount_activity_discount);
}

std::string item_record_from_editor(const EditorSnapshot& editor, const MarketChoices& choices,
                                    std::string_view property_json,
                                    std::string_view size_table_text) {
  // Title, subtitle, description and tags are trimmed first, so the limits below count only the
  // kept text. The tags are made from the trimmed title before it is cut to kTitleLimit.
  const std::string title = web::text_trim(editor.编辑框_商品标题);
  const std::string subtitle = web::text_trim(editor.编辑框_商品副标题);
  const std::string description = web::text_trim(editor.编辑框_商品描述);
  const std::string tags = web::text_trim(editor.编辑框_商品标签);
  const std::string colours = item_field_encode(item_comma_list_normalise(editor.编辑框_商品颜色));
  const std::string sizes = item_field_encode(item_comma_list_normalise(editor.编辑框_商品尺码));
  const auto group = [&](int n) {
    return item_picture_groups_from_editor(n, editor.超级列表框_商品详情图列表,
                                           choices.detail_group_names, choices.detail_group_count);
  };

  ItemRecord record;
  // A save from the editor always writes an unpublished mark and origin "1", whatever the item
  // held before.
  record.item_published = std::string("0");
  record.item_origin = std::string("1");
  record.item_title = item_field_encode(item_field_truncate(title, kTitleLimit));
  record.item_subtitle = item_field_encode(item_field_truncate(subtitle, kSubtitleLimit));
  record.item_description = item_field_encode(item_field_truncate(description, kDescriptionLimit));
  record.item_tags = item_field_encode(item_tags_normalise(item_tags_from_title(title, tags)));
  // Price and stock go through item_text_default_100 and are not encoded, unlike the text fields
  // around them.
  record.item_price = item_text_default_100(editor.编辑框_商品价格);
  record.item_stock = item_text_default_100(editor.编辑框_商品库存);
  record.item_code = item_field_encode(editor.编辑框_商品货号);
  record.item_colours = item_field_encode(item_list_field_limit(colours));
  record.item_sizes = item_field_encode(item_list_field_limit(sizes));
  // The checked property elements are appended after the property JSON, and the two are encoded as
  // a single field.
  record.item_properties = item_field_encode(
      std::string(property_json) + item_property_elements_suffix(editor.选择列表框_属性元素));
  // Groups go to their fields in the same order n 0 joins them: cover, colour, detail fields 1, 3,
  // 2 and 4 from n 3, 5, 4 and 6, then the size chart.
  record.item_cover_pictures = group(1);
  record.item_colour_pictures = group(2);
  record.item_detail_group1_pictures = group(3);
  record.item_detail_group3_pictures = group(5);
  record.item_detail_group2_pictures = group(4);
  record.item_detail_group4_pictures = group(6);
  record.item_size_chart_pictures = group(7);
  // The shared fields are filled last. They set none of the fields assigned above, so this order
  // matters only if the two sets come to overlap.
  item_record_fill_shared_fields(record, editor, choices, size_table_text);
  return record.line();
}

}  // namespace tavrilo::items
