#pragma once
// One item of the store: a text line of 35 fields joined by "|", where "@@@" stands for an
// empty field so that splitting a line at "|" always gives 35 fields. The item list, the
// move list, the backups and publishing all hold records in this form.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

inline constexpr int kItemFieldCount = 35;
inline constexpr std::string_view kEmptyField = "@@@";
inline constexpr std::string_view kFieldSeparator = "|";

// The record with its fields by name. An empty member stands for an empty field ("@@@" in
// the line). Lists inside a field are "," lists.
struct ItemRecord {
  std::string item_published;                // 1: "1" once published
  std::string item_origin;                   // 2: "0" collected or blank, "1" moved or saved
  std::string item_title;                    // 3
  std::string item_subtitle;                 // 4
  std::string item_description;              // 5
  std::string item_tags;                     // 6
  std::string item_price;                    // 7
  std::string item_stock;                    // 8
  std::string item_code;                     // 9: 货号
  std::string item_colours;                  // 10
  std::string item_sizes;                    // 11
  std::string item_category_name;            // 12
  std::string item_properties;               // 13
  std::string item_cover_pictures;           // 14: 封面图
  std::string item_colour_pictures;          // 15: 颜色图
  std::string item_detail_group1_pictures;   // 16
  std::string item_detail_group3_pictures;   // 17
  std::string item_detail_group2_pictures;   // 18
  std::string item_detail_group4_pictures;   // 19
  std::string item_category_id;              // 20
  std::string item_shop_categories;          // 21
  std::string item_styles;                   // 22
  std::string item_sku_dimension_count;      // 23
  std::string item_colour_label;             // 24
  std::string item_size_label;               // 25
  std::string item_freight_template_id;      // 26
  std::string item_intro_text;               // 27
  std::string item_size_notes;               // 28
  std::string item_size_table;               // 29
  std::string item_detail_text;              // 30
  std::string item_photo_text;               // 31
  std::string item_credentials_text;         // 32
  std::string item_discount_activity_id;     // 33
  std::string item_discount;                 // 34
  std::string item_size_chart_pictures;      // 35: 尺码说明

  // Field n (1 to 35); nullptr for any other n.
  std::string* field(int n);
  const std::string* field(int n) const;

  // A line of exactly 35 fields; "@@@" fields become empty. Any other count gives nothing.
  static std::optional<ItemRecord> parse(std::string_view line);
  // The same from fields already split; nothing unless there are exactly 35.
  static std::optional<ItemRecord> from_fields(const std::vector<std::string>& fields);

  // The record line: every field through item_record_field_safe, joined by "|".
  std::string line() const;

  bool operator==(const ItemRecord&) const = default;
};

// The fields of a line, split at every "|" that stands as a character of its own (a GBK
// trail byte 0x7C inside a double-byte character does not split).
std::vector<std::string> item_record_split(std::string_view line);

// The first fields of a line as item_record_split gives them, as views into the line,
// written into `fields` as far as it has room: the fields a reader needs, found without
// copying the line's texts. Gives the number written (fewer when the line has fewer).
std::size_t item_record_fields_view(std::string_view line, std::span<std::string_view> fields);

// A field as it can stand in a line without breaking it: "|" removed, a lead byte left
// without its partner at the end dropped (it would pair with the separator that follows),
// and an empty result written "@@@". Fields that the builders have encoded pass unchanged.
std::string item_record_field_safe(std::string_view field);

// Fields through item_record_field_safe, joined by "|".
std::string item_record_join(const std::vector<std::string>& fields);

// The record of a new blank item: "0|0|空白商品|" and 32 empty fields.
std::string blank_item_record();

// Field 1 is "1": publishing marked the record as published (in this run or an earlier one).
bool item_record_published(std::string_view line);

}  // namespace tavrilo::items
