/*
 * Turns one collected item either into a record line appended to the item list or the move list,
 * or into an item folder of its texts and pictures. item_record_assemble chooses by the item's
 * mode. build_record reads the mapper's market choices once and starts from the collected values.
 * In Move mode it lets each editor box that is set, and each editor picture group that has
 * pictures, replace the collected value. It then fills an ItemRecord field by field and returns
 * its line(). download_pictures writes the folder and makes no record.
 */
#include "items/item_assemble.h"

#include "items/field_rules.h"
#include "items/item_record.h"
#include "items/record_builders.h"
#include "web/text_routines.h"

#include <array>

namespace tavrilo::items {
namespace {

// The size table an item is delivered with: its own, or, without one, a default built
// from its first size and the category's size-table entries.
std::string delivered_size_table(const CollectedItem& item, const MarketChoices& choices) {
  // The item's own table is returned as it stands (untrimmed) as soon as it has any non-blank
  // text.
  if (!web::text_trim(item.size_table_text).empty()) return item.size_table_text;
  // Without sizes no default can be built, so the table is empty.
  if (item.sizes.empty()) return {};
  return web::text_trim(
      item_sku_stock_text(web::text_trim(item.sizes.front()), choices.size_table_entries));
}

std::string encoded_pictures(const std::vector<std::string>& pictures) {
  return item_field_encode(item_picture_list_text(pictures));
}

// The record of Collect mode (origin "0") or Move mode (origin "1").
std::string build_record(const CollectedItem& item, CategoryMapper& mapper,
                         const EditorSnapshot& editor, const std::string& default_stock_text) {
  const bool move = item.mode == CollectMode::Move;
  const MarketChoices choices = mapper.market_choices();

  std::string title = item.title;
  // The title is edited before the subtitle and description fall back to it, so in Move mode an
  // empty subtitle or description takes the edited title.
  if (move) editor_text_if_set(editor.编辑框_商品标题, title);
  std::string subtitle = item.subtitle.empty() ? title : item.subtitle;
  std::string description = item.description.empty() ? title : item.description;
  const std::string size_table = delivered_size_table(item, choices);

  std::vector<std::string> colour_values = item.colours;
  std::vector<std::string> size_values = item.sizes;
  item_list_values_clean(colour_values);
  item_list_values_clean(size_values);

  std::string price = item.price;
  std::string tags = item.tags;
  std::string item_code = item.item_code;
  // Stock starts empty. Collect mode ignores it and uses the context's default text, while Move
  // mode fills it only from the editor box.
  std::string stock;
  std::string colours;
  std::string sizes;
  if (move) {
    editor_text_if_set(editor.编辑框_商品副标题, subtitle);
    editor_text_if_set(editor.编辑框_商品描述, description);
    editor_text_if_set(editor.编辑框_商品价格, price);
    editor_text_if_set(editor.编辑框_商品标签, tags);
    editor_text_if_set(editor.编辑框_商品货号, item_code);
    editor_text_if_set(editor.编辑框_商品库存, stock);
    // In Move mode the collected lists are encoded and limited first, so that a set editor box
    // replaces the whole list. Both modes pass through encode and limit again at the record
    // fields.
    colours = item_field_encode(item_list_field_limit(item_picture_list_text(colour_values)));
    sizes = item_field_encode(item_list_field_limit(item_picture_list_text(size_values)));
    editor_text_if_set(editor.编辑框_商品颜色, colours);
    editor_text_if_set(editor.编辑框_商品尺码, sizes);
  } else {
    colours = item_picture_list_text(colour_values);
    sizes = item_picture_list_text(size_values);
  }

  const std::string property_text = item_field_encode(item_picture_list_text(item.properties));
  std::string properties = mapper.map_properties(property_text);
  // Receives the collected property text as encoded, not the mapped result.
  mapper.placeholder_properties_fill(property_text);
  if (move) properties += item_property_elements_suffix(editor.选择列表框_属性元素);

  // Picture fields: in Move mode an editor group with pictures wins over the collected ones.
  const auto pictures = [&](int editor_group, const std::vector<std::string>& collected) {
    if (move) {
      std::string from_editor = item_picture_groups_from_editor(
          editor_group, editor.超级列表框_商品详情图列表, choices.detail_group_names,
          choices.detail_group_count);
      // The editor returns kEmptyField when its group holds no pictures, and the collected
      // pictures are used instead.
      if (from_editor != kEmptyField) return from_editor;
    }
    return encoded_pictures(collected);
  };

  ItemRecord record;
  record.item_published = std::string("0");
  record.item_origin = std::string(move ? "1" : "0");
  record.item_title = item_field_encode(item_field_truncate(title, kTitleLimit));
  record.item_subtitle = item_field_encode(item_field_truncate(subtitle, kSubtitleLimit));
  record.item_description = item_field_encode(item_field_truncate(description, kDescriptionLimit));
  record.item_tags = item_field_encode(item_tags_normalise(item_tags_from_title(title, tags)));
  record.item_price = item_text_default_100(price);
  record.item_stock = move ? item_text_default_100(stock) : default_stock_text;
  record.item_code = item_field_encode(item_code);
  record.item_colours = item_field_encode(item_list_field_limit(colours));
  record.item_sizes = item_field_encode(item_list_field_limit(sizes));
  record.item_properties = item_field_encode(properties);
  // Editor groups are numbered 1 to 7 by picture kind, not by record field: group 5 (detail
  // pictures) fills detail group 3 and group 4 (style pictures) fills detail group 2.
  record.item_cover_pictures = pictures(1, item.cover_pictures);
  record.item_colour_pictures = pictures(2, item.colour_pictures);
  record.item_detail_group1_pictures = pictures(3, item.effect_pictures);
  record.item_detail_group3_pictures = pictures(5, item.detail_pictures);
  record.item_detail_group2_pictures = pictures(4, item.style_pictures);
  record.item_detail_group4_pictures = pictures(6, item.intro_pictures);
  record.item_size_chart_pictures = pictures(7, item.size_chart_pictures);
  // Shared fields come last and take the size table chosen above.
  item_record_fill_shared_fields(record, editor, choices, size_table);
  return record.line();
}

void download_pictures(const CollectedItem& item, ItemFolderWriter& folders) {
  std::string name = folders.item_folder_name_clean(item.title);
  name = web::text_keep_char_class(name, 1);
  // With spaces removed, the folder becomes the site name, a hyphen, then the cleaned title.
  name = web::text_replace(name, " ", "");
  const std::string folder = item.site_name + "-" + name;

  folders.item_folder_create(folder);
  // The info text holds three CRLF-ended lines: the cleaned name, the description and the tags.
  folders.item_folder_write_info(folder,
                                 name + "\r\n" + item.description + "\r\n" + item.tags + "\r\n");

  const std::array<std::pair<const std::vector<std::string>*, std::string_view>, 7> groups = {{
      {&item.cover_pictures, kFolderCoverWord},
      {&item.colour_pictures, kFolderColourWord},
      {&item.effect_pictures, kFolderEffectWord},
      {&item.detail_pictures, kFolderDetailWord},
      {&item.intro_pictures, kFolderIntroWord},
      {&item.style_pictures, kFolderStyleWord},
      {&item.size_chart_pictures, kFolderSizeChartWord},
  }};
  // Each group downloads into a subfolder named by its word, joined with a backslash, in the
  // array's order.
  for (const auto& [pictures, word] : groups) {
    folders.item_folder_download_group(*pictures, folder + "\\" + std::string(word),
                                       item.picture_extension);
  }
}

}  // namespace

bool item_record_assemble(const CollectedItem& item, AssembleContext& context) {
  // A folder needs no category, so this branch returns true whatever the mapper holds.
  if (item.mode == CollectMode::DownloadPictures) {
    download_pictures(item, context.folders);
    return true;
  }
  // A current category text shorter than three bytes counts as none chosen, and nothing is
  // appended.
  if (context.mapper.market_choices().current_category.size() < 3) return false;
  // The editor snapshot is taken on every call, including in Collect mode where build_record reads
  // none of its boxes.
  context.store.append(item.mode == CollectMode::Move ? StoreList::MoveQueue : StoreList::Items,
                       build_record(item, context.mapper, context.editor.editor_snapshot(),
                                    context.default_stock_text));
  return true;
}

}  // namespace tavrilo::items
