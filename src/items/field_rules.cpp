#include "items/field_rules.h"

#include "items/gbk_walk.h"
#include "items/item_record.h"
#include "web/text_routines.h"

#include <algorithm>
#include <array>
#include <climits>

namespace tavrilo::items {
namespace {

using web::text_replace;
using web::text_trim;

constexpr std::array<std::string_view, 3> kDefaultTags = {"新款", "流行", "当季"};

// Picture extensions in the order they are looked for, each with its upper-case form.
struct Extension {
  std::string_view upper;
  std::string_view lower;
};
constexpr std::array<Extension, 5> kExtensions = {{
    {".JPG", ".jpg"},
    {".GIF", ".gif"},
    {".PNG", ".png"},
    {".JPEG", ".jpeg"},
    {".BMP", ".bmp"},
}};
constexpr std::string_view kHttp = "http://";

bool contains(std::string_view text, std::string_view sought) {
  return web::text_find(text, sought) > 0;
}

std::string join(const std::vector<std::string>& values, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += separator;
    out += values[i];
  }
  return out;
}

void drop_one_trailing_comma(std::string& text) {
  if (!text.empty() && text.back() == ',') text.pop_back();
}

void dedupe(std::vector<std::string>& values) {
  std::size_t count = 0;
  web::text_array_dedupe(values, count);
}

}  // namespace

std::string item_field_encode(std::string_view text) {
  std::string out = text_trim(text);
  out = text_replace(out, "|", "");
  out = text_replace(out, "&", "");
  out = text_replace(out, kEmptyField, "");
  if (out.empty()) return std::string(kEmptyField);
  return out;
}

int text_display_width(std::string_view text) {
  const std::string trimmed = text_trim(text);
  const std::size_t chinese = web::text_keep_char_class(trimmed, 1).size();
  const std::size_t width = chinese + 2 * (trimmed.size() - chinese);
  return width > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(width);
}

std::string item_field_truncate(std::string_view text, int limit) {
  if (limit < 0) return {};
  std::string out = text_replace(text_trim(text), " ", "");
  if (text_display_width(out) <= limit) return out;

  // The first cut is one character; from then on every "?" is gone.
  out.resize(detail::gbk_last_char_start(out));
  out = text_replace(out, "?", "");
  if (text_display_width(out) <= limit) return out;

  // Dropping characters from the end until the text fits keeps the longest prefix that
  // fits. The width of a prefix grows with its length, so the cut is found by halving
  // instead of measuring once per dropped character (a long text from a page would
  // otherwise cost its length squared).
  std::vector<std::size_t> ends;  // byte end of each character
  for (std::size_t at = 0; at < out.size();) {
    at += detail::gbk_char_length(out, at);
    ends.push_back(at);
  }
  std::size_t fits = 0;              // prefix length in bytes known to fit
  std::size_t low = 0;               // characters in the longest prefix known to fit
  std::size_t high = ends.size();    // characters in the shortest prefix known not to fit
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    if (text_display_width(std::string_view(out).substr(0, ends[middle - 1])) <= limit) {
      low = middle;
      fits = ends[middle - 1];
    } else {
      high = middle;
    }
  }
  out.resize(fits);
  return out;
}

std::string item_title_for_tags(std::string_view title) {
  std::string out = text_replace(title, "楚楚街", "其他");
  return text_replace(out, "淘宝", "其他");
}

std::string item_tags_from_title(std::string_view title, std::string_view tags) {
  const std::string for_tags = item_title_for_tags(title);
  if (!text_trim(tags).empty()) return std::string(tags);
  if (text_trim(for_tags).empty()) return {};
  const std::string chinese = web::text_keep_char_class(for_tags, 1);
  std::string out;
  for (std::size_t at = 0; at + 4 <= chinese.size(); at += 4) {
    if (!out.empty()) out += ',';
    out.append(chinese, at, 4);
  }
  return out;
}

std::string item_tags_normalise(std::string_view text) {
  std::string commas = text_replace(text, " ", ",");
  commas = text_replace(commas, "，", ",");
  commas = web::text_normalise_commas(commas);

  std::vector<std::string> tags;
  if (commas.find(',') == std::string::npos) {
    tags.push_back(item_field_truncate(commas, kTagLimit));
  } else {
    commas = web::text_normalise_commas(commas);
    drop_one_trailing_comma(commas);
    tags = web::text_split(commas, ",");
  }
  // A leading comma would leave an empty tag, and an empty text an empty single tag;
  // neither is a tag, and without them empty tags end as the three default tags.
  std::erase(tags, std::string());
  dedupe(tags);
  if (tags.size() < kTagsMinimum) {
    for (std::string_view tag : kDefaultTags) tags.emplace_back(tag);
  }
  if (tags.size() > kTagsMaximum) tags.resize(kTagsMaximum);
  for (std::string& tag : tags) {
    if (text_display_width(tag) > kTagLimit) tag = item_field_truncate(tag, kTagLimit);
  }
  return join(tags, ",");
}

std::string item_text_default_100(std::string_view text) {
  std::string out = text_trim(text);
  if (out.empty()) return "100";
  return out;
}

void item_list_values_clean(std::vector<std::string>& values) {
  for (std::string& value : values) {
    value = text_replace(value, "，", ",");
    value = text_replace(value, ",", " ");
  }
}

std::string item_picture_list_text(const std::vector<std::string>& values) {
  // Every member keeps its place: colour pictures pair with the colours by position, so an
  // empty member stays an empty place (publishing puts the cover there). Empty members at
  // the end pair with nothing and are left off, so a list of empty members gives "".
  std::size_t kept = values.size();
  while (kept > 0 && item_picture_url_clean(values[kept - 1]).empty()) --kept;
  std::string out;
  for (std::size_t i = 0; i < kept; ++i) {
    if (i > 0) out += ',';
    out += item_picture_url_clean(text_replace(values[i], ",", ";"));
  }
  return out;
}

std::string item_picture_url_clean(std::string_view text) {
  std::string out = text_trim(text);
  if (!contains(out, kHttp) || contains(out, "!bac")) return out;
  for (const Extension& extension : kExtensions) {
    out = text_replace(out, extension.upper, extension.lower);
  }
  for (const Extension& extension : kExtensions) {
    if (!contains(out, extension.lower)) continue;
    web::BetweenOptions around;
    around.before = kHttp;
    around.after = extension.lower;
    std::string cut = web::text_between(out, kHttp, extension.lower, around);
    // When the extension stands only before the first "http://" there is no address to
    // cut; the markers alone would make a false one.
    if (cut.size() == kHttp.size() + extension.lower.size()) return out;
    return cut;
  }
  return out;
}

std::string item_list_field_limit(std::string_view text) {
  if (text.find(',') == std::string_view::npos) return item_field_truncate(text, kListValueLimit);
  std::string commas = web::text_normalise_commas(text);
  drop_one_trailing_comma(commas);
  std::vector<std::string> values;
  for (const std::string& value : web::text_split(commas, ",")) {
    std::string kept = text_display_width(value) <= kListValueLimit
                           ? text_trim(value)
                           : item_field_truncate(value, kListValueLimit);
    // An empty value would make an empty colour or size.
    if (!kept.empty()) values.push_back(std::move(kept));
  }
  return join(values, ",");
}

std::string item_sku_stock_text(std::string_view first_size,
                                const std::vector<std::string>& size_table_entries) {
  if (size_table_entries.empty()) return {};
  std::string out = detail::json_string(first_size);
  out += ":{";
  for (std::size_t i = 0; i < size_table_entries.size(); ++i) {
    if (i > 0) out += ',';
    out += detail::json_string(size_table_entries[i]);
    out += ":\"-\"";
  }
  out += '}';
  return out;
}

std::string item_comma_list_normalise(std::string_view text) {
  const std::string commas = web::text_normalise_commas(text_trim(text));
  if (commas.empty()) return {};
  std::vector<std::string> values = web::text_split(commas, ",");
  dedupe(values);
  return join(values, ",");
}

void editor_text_if_set(std::string_view box_text, std::string& variable) {
  std::string trimmed = text_trim(box_text);
  if (!trimmed.empty()) variable = std::move(trimmed);
}

}  // namespace tavrilo::items
