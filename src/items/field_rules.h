#pragma once
// The rules by which record fields are cleaned, cut and defaulted. Text limits count
// display units: a GB2312 Chinese character counts 2, every other byte 2, so an ASCII
// character counts 2 and a double-byte character outside GB2312 counts 4.

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

// Limits in display units.
inline constexpr int kTitleLimit = 60;
inline constexpr int kSubtitleLimit = 60;
inline constexpr int kDescriptionLimit = 512;
inline constexpr int kTagLimit = 14;
inline constexpr int kListValueLimit = 2000;
// Tags per item: fewer than this many get the default tags appended; more are cut off.
inline constexpr std::size_t kTagsMinimum = 3;
inline constexpr std::size_t kTagsMaximum = 7;

// The field codec: trimmed, every "|", "&" and "@@@" removed; an empty result is "@@@".
std::string item_field_encode(std::string_view text);

// Display units of the trimmed text.
int text_display_width(std::string_view text);

// The text trimmed and without spaces, then shortened from the end, a whole character at
// a time, until it measures at most `limit` display units; once anything is cut, every
// "?" goes too. A text that fits loses only its spaces. A negative limit gives "".
std::string item_field_truncate(std::string_view text, int limit);

// The title with "楚楚街" and "淘宝" each replaced by "其他".
std::string item_title_for_tags(std::string_view title);

// The tags when they are not blank; else tags made of the title's GB2312 characters, two
// to a tag (an odd last character dropped); "" for a blank title.
std::string item_tags_from_title(std::string_view title, std::string_view tags);

// Tags separated by blanks or commas → 3 to 7 distinct tags of at most 14 units, joined
// by ","; fewer than three get "新款", "流行" and "当季" appended.
std::string item_tags_normalise(std::string_view text);

// Trimmed; empty gives "100".
std::string item_text_default_100(std::string_view text);

// In every member "，" and "," become " ", so that a value never splits a "," list.
void item_list_values_clean(std::vector<std::string>& values);

// The members through item_picture_url_clean (a "," inside a member made ";"), joined
// by ","; an empty member keeps its place (",b" for "", b), empty members at the end are
// left out.
std::string item_picture_list_text(const std::vector<std::string>& values);

// A picture address without what follows its file extension (size suffixes, queries);
// upper-case extensions lowered. Texts without "http://" or with "!bac" only trimmed.
std::string item_picture_url_clean(std::string_view text);

// A "," list of values, each at most 2000 units: a single value is cut (losing its
// spaces), a value inside a list keeps its inner spaces unless it is too wide. Doubled,
// leading and trailing commas leave no empty value behind.
std::string item_list_field_limit(std::string_view text);

// The default size table for an item whose first size is `first_size`: the JSON member
// "S":{"entry":"-",...} with one "-" per size-table entry of the category; "" when the
// category has no entries.
std::string item_sku_stock_text(std::string_view first_size,
                                const std::vector<std::string>& size_table_entries);

// An edit box's comma list: trimmed, commas unified, duplicates after the first dropped.
std::string item_comma_list_normalise(std::string_view text);

// Sets `variable` to the trimmed box text when that is not empty.
void editor_text_if_set(std::string_view box_text, std::string& variable);

}  // namespace tavrilo::items
