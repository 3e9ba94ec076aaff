/*
 * Maps the 35 fields of a record line onto ItemRecord's members by number through a table of
 * member pointers, so that parse, from_fields and line() loop over 1 to 35 instead of naming each
 * member. Lines are split at "|" and joined again, and every field written passes through
 * item_record_field_safe, so an empty member comes out as "@@@" and the line keeps 35 fields. The
 * table's order fixes the mapping, whatever the member names say: field 17 is
 * item_detail_group3_pictures and field 18 is item_detail_group2_pictures.
 */
#include "items/item_record.h"

#include "items/gbk_walk.h"
#include "web/text_routines.h"

#include <array>

namespace tavrilo::items {
namespace {

using Member = std::string ItemRecord::*;

// Field n is member kMembers[n - 1].
constexpr std::array<Member, kItemFieldCount> kMembers = {
    &ItemRecord::item_published,
    &ItemRecord::item_origin,
    &ItemRecord::item_title,
    &ItemRecord::item_subtitle,
    &ItemRecord::item_description,
    &ItemRecord::item_tags,
    &ItemRecord::item_price,
    &ItemRecord::item_stock,
    &ItemRecord::item_code,
    &ItemRecord::item_colours,
    &ItemRecord::item_sizes,
    &ItemRecord::item_category_name,
    &ItemRecord::item_properties,
    &ItemRecord::item_cover_pictures,
    &ItemRecord::item_colour_pictures,
    &ItemRecord::item_detail_group1_pictures,
    &ItemRecord::item_detail_group3_pictures,
    &ItemRecord::item_detail_group2_pictures,
    &ItemRecord::item_detail_group4_pictures,
    &ItemRecord::item_category_id,
    &ItemRecord::item_shop_categories,
    &ItemRecord::item_styles,
    &ItemRecord::item_sku_dimension_count,
    &ItemRecord::item_colour_label,
    &ItemRecord::item_size_label,
    &ItemRecord::item_freight_template_id,
    &ItemRecord::item_intro_text,
    &ItemRecord::item_size_notes,
    &ItemRecord::item_size_table,
    &ItemRecord::item_detail_text,
    &ItemRecord::item_photo_text,
    &ItemRecord::item_credentials_text,
    &ItemRecord::item_discount_activity_id,
    &ItemRecord::item_discount,
    &ItemRecord::item_size_chart_pictures,
};

}  // namespace

std::string* ItemRecord::field(int n) {
  // The range check keeps kMembers[n - 1] inside the array: field(0) and field(36) give nullptr.
  if (n < 1 || n > kItemFieldCount) return nullptr;
  return &(this->*kMembers[n - 1]);
}

const std::string* ItemRecord::field(int n) const {
  if (n < 1 || n > kItemFieldCount) return nullptr;
  return &(this->*kMembers[n - 1]);
}

std::optional<ItemRecord> ItemRecord::parse(std::string_view line) {
  return from_fields(item_record_split(line));
}

std::optional<ItemRecord> ItemRecord::from_fields(const std::vector<std::string>& fields) {
  // A line of 34 or 36 fields is refused outright here, never padded or cut.
  if (fields.size() != static_cast<std::size_t>(kItemFieldCount)) return std::nullopt;
  ItemRecord record;
  for (int n = 1; n <= kItemFieldCount; ++n) {
    const std::string& value = fields[n - 1];
    // "@@@" becomes an empty member, and line() turns it back into "@@@", so parse followed by
    // line() gives back a line with the same field count.
    if (value != kEmptyField) *record.field(n) = value;
  }
  return record;
}

std::string ItemRecord::line() const {
  std::string out;
  for (int n = 1; n <= kItemFieldCount; ++n) {
    if (n > 1) out += kFieldSeparator;
    // field(n) cannot be null here, since n stays within 1 to kItemFieldCount.
    out += item_record_field_safe(*field(n));
  }
  return out;
}

std::vector<std::string> item_record_split(std::string_view line) {
  return web::text_split(line, kFieldSeparator);
}

std::size_t item_record_fields_view(std::string_view line, std::span<std::string_view> fields) {
  // The walk of text_split: no field in an empty line, none after a last "|".
  std::size_t count = 0;
  const auto size = static_cast<std::ptrdiff_t>(line.size());
  // Positions are 1-based, as text_find takes them, hence the from - 1 in each substr. For "a|b",
  // the hit is at 2, giving "a" and then from = 3; no hit follows, so the rest gives "b".
  std::ptrdiff_t from = 1;
  // The loop also stops once the span is full, so a short span reads only the leading fields.
  while (from <= size && count < fields.size()) {
    const std::ptrdiff_t hit = web::text_find(line, kFieldSeparator, from, false);
    if (hit < 0) {
      fields[count++] = line.substr(static_cast<std::size_t>(from - 1));
      break;
    }
    fields[count++] = line.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(hit - from));
    from = hit + static_cast<std::ptrdiff_t>(kFieldSeparator.size());
  }
  return count;
}

std::string item_record_field_safe(std::string_view field) {
  std::string safe(field);
  // The byte search is only a quick test; the removal itself goes through text_replace with the
  // separator.
  if (safe.find('|') != std::string::npos) safe = web::text_replace(safe, kFieldSeparator, "");
  // The dangling lead byte is dropped before the empty test, so a field holding nothing but that
  // byte comes out as "@@@".
  if (detail::gbk_ends_in_half_char(safe)) safe.pop_back();
  if (safe.empty()) return std::string(kEmptyField);
  return safe;
}

std::string item_record_join(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += kFieldSeparator;
    out += item_record_field_safe(fields[i]);
  }
  return out;
}

std::string blank_item_record() {
  // Fields 1 and 2 are "0" (not published, blank origin) and field 3 is the title; the loop adds
  // "@@@" for fields 4 to 35.
  std::string out = "0|0|空白商品";
  for (int n = 4; n <= kItemFieldCount; ++n) {
    out += kFieldSeparator;
    out += kEmptyField;
  }
  return out;
}

// Only the prefix is tested, so field 1 must be exactly "1"; "10|…" does not count as published.
bool item_record_published(std::string_view line) { return line.starts_with("1|"); }

}  // namespace tavrilo::items
