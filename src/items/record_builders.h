#pragma once
// The field routines that read the editor and the marketplace choices, and the record
// built from the editor when the seller saves an item.

#include "items/category_mapper.h"
#include "items/editor_snapshot.h"
#include "items/item_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

// Captions of the picture groups that are not detail groups.
inline constexpr std::string_view kCoverGroup = "封面图";
inline constexpr std::string_view kColourGroup = "颜色图";
inline constexpr std::string_view kSizeChartGroup = "尺码说明";

// The checked shop categories as JSON string members "id":"name", joined by ","; "" when
// the check list does not hold one entry per shop category or nothing is checked.
std::string item_shop_categories_text(const std::vector<CheckListEntry>& shop_category_list,
                                      const std::vector<std::string>& shop_category_ids,
                                      const std::vector<std::string>& shop_category_names);

// The item's style values: the system holds none, so always "".
std::string item_styles_text();

// ",元素:" followed by the checked property elements joined by ";"; "" when none is checked.
std::string item_property_elements_suffix(const std::vector<CheckListEntry>& elements);

// Fields 27 to 32: the five description boxes and the size table, each trimmed and
// encoded, joined by "|" (product introduction, size notes, size table, detail, photo,
// credentials).
std::string item_description_parts(const EditorSnapshot& editor, std::string_view size_table_text);

// The pictures of one group of the editor's picture list: n 1 封面图, 2 颜色图, 3 to 6 the
// category's detail groups 1 to 4, 7 尺码说明; the paths of the group's rows joined by ","
// and encoded, "@@@" for a group without rows or a detail group the category lacks. n 0
// gives groups 1, 2, 3, 5, 4 and 6 joined by "|", which are fields 14 to 19.
std::string item_picture_groups_from_editor(int n, const std::vector<PictureListRow>& pictures,
                                            const std::vector<std::string>& detail_group_names,
                                            int detail_group_count);

// Fields 12 and 20 to 34, which every builder takes alike from the chosen category, the
// main window's choices and description boxes, and the given size table (field 29).
void item_record_fill_shared_fields(ItemRecord& record, const EditorSnapshot& editor,
                                    const MarketChoices& choices, std::string_view size_table_text);

// The record the editor's save writes, beginning "0|1|". `property_json` is the editor's
// property members (item_property_json). `size_table_text` is field 29 of the record the
// editor loaded: a save keeps the item's own size table, whatever was collected since.
std::string item_record_from_editor(const EditorSnapshot& editor, const MarketChoices& choices,
                                    std::string_view property_json,
                                    std::string_view size_table_text);

}  // namespace tavrilo::items
