/*
 * Builds the JSON body of an item save from an ItemSaveContent, along with the helpers that
 * normalise its prices, stock numbers, SKU dimensions and picture lists. The record fields that
 * hold JSON members (properties, shop categories, size table, brand) go through FragmentReader.
 * Strict escapes are tried first, and a lax pass that takes backslashes literally follows only if
 * that fails. Those members are checked against the body's own top-level names and then written
 * out again. If every read passes, the body is assembled in GBK in a fixed member order and
 * converted to UTF-8. Any failure yields an error text and no body.
 */
#include "market/item_save_json.h"

#include "market/json_text.h"
#include "platform/codepage.h"
#include "web/text_routines.h"

#include <cstdlib>
#include <set>

namespace tavrilo::market {
namespace {

// A byte from 0x81 to 0xFE starts a two-byte GBK character, and its trail byte can be 0x5C, the
// backslash.
bool is_lead_byte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Bytes of the GBK character at `at`: 2 for a lead byte with a partner, else 1.
std::size_t char_length(std::string_view text, std::size_t at) {
  // The lead and trail bytes are copied together so that a trail byte is never taken for a
  // backslash escape. A lead byte in the last position counts as one byte, so reading never goes
  // past the end.
  return is_lead_byte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

// Only the four JSON whitespace characters count as blank here.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- reading members ------------------------------------------------------------------

// Deep enough for every member the builders write (the size table nests three levels);
// a hostile field cannot run the reader out of stack.
constexpr int kFragmentDepthLimit = 8;

// Reads a comma-separated list of "key":value members with no enclosing braces. Each value is
// either a string or a nested object; numbers, arrays, true, false and null are all refused. In
// strict mode, backslash escapes are decoded and raw bytes below 0x20 are refused. In lax mode,
// both are copied as they stand.
class FragmentReader {
 public:
  FragmentReader(std::string_view text, bool strict) : text_(text), strict_(strict) {}

  // Empty or blank text gives an empty list. Anything left after the last member fails the whole
  // read: for example, "a":"1" x fails, while "a":"1","b":{"c":"2"} gives two members.
  std::optional<std::vector<JsonFragmentMember>> read_all() {
    std::vector<JsonFragmentMember> members;
    skip_blanks();
    if (at_ == text_.size()) return members;
    if (!read_members(members, 0)) return std::nullopt;
    skip_blanks();
    if (at_ != text_.size()) return std::nullopt;
    return members;
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && is_blank(text_[at_])) ++at_;
  }

  // Every member gets exactly one value, and duplicate keys are kept in their order. A trailing
  // comma fails, because the next read_string finds no opening quote.
  bool read_members(std::vector<JsonFragmentMember>& members, int depth) {
    for (;;) {
      JsonFragmentMember member;
      skip_blanks();
      if (!read_string(member.key)) return false;
      skip_blanks();
      if (at_ >= text_.size() || text_[at_] != ':') return false;
      ++at_;
      skip_blanks();
      JsonFragmentValue value;
      if (!read_value(value, depth)) return false;
      member.value.push_back(std::move(value));
      members.push_back(std::move(member));
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      return true;
    }
  }

  // Top-level members sit at depth 0. An object whose depth + 1 would reach kFragmentDepthLimit is
  // refused, so at most seven levels of objects nest. An empty {} is read as an object with no
  // members.
  bool read_value(JsonFragmentValue& value, int depth) {
    if (at_ >= text_.size()) return false;
    if (text_[at_] == '{') {
      if (depth + 1 >= kFragmentDepthLimit) return false;
      ++at_;
      value.is_object = true;
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      if (!read_members(value.members, depth + 1)) return false;
      skip_blanks();
      if (at_ >= text_.size() || text_[at_] != '}') return false;
      ++at_;
      return true;
    }
    return read_string(value.text);
  }

  bool read_string(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    std::string units;  // pending \u escapes as UTF-16LE
    auto flush_units = [&]() {
      if (units.empty()) return true;
      auto gbk = platform::convert(units, platform::CodePage::Utf16le, platform::CodePage::Gbk);
      units.clear();
      if (!gbk) return false;
      out += *gbk;
      return true;
    };
    while (at_ < text_.size()) {
      const auto byte = static_cast<unsigned char>(text_[at_]);
      if (byte == '"') {
        ++at_;
        return flush_units();
      }
      if (strict_ && byte == '\\') {
        if (at_ + 1 >= text_.size()) return false;
        const char next = text_[at_ + 1];
        if (next == 'u') {
          // This needs six bytes: the backslash, the 'u' and four hex digits.
          if (at_ + 6 > text_.size()) return false;
          unsigned value = 0;
          for (std::size_t k = at_ + 2; k < at_ + 6; ++k) {
            const char c = text_[k];
            unsigned digit;
            if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
            else return false;
            value = value * 16 + digit;
          }
          if (value == 0) return false;
          units.push_back(static_cast<char>(value & 0xFF));
          units.push_back(static_cast<char>(value >> 8));
          at_ += 6;
          continue;
        }
        if (!flush_units()) return false;
        switch (next) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          default: return false;
        }
        at_ += 2;
        continue;
      }
      if (!flush_units()) return false;
      // Only strict mode refuses raw control bytes; the lax pass copies them unchanged.
      if (strict_ && byte < 0x20) return false;
      const std::size_t length = char_length(text_, at_);
      out.append(text_.substr(at_, length));
      at_ += length;
    }
    // Reaching the end without a closing quote fails in both modes.
    return false;  // no closing quote
  }

  std::string_view text_;
  bool strict_;
  std::size_t at_ = 0;
};

void write_members(const std::vector<JsonFragmentMember>& members, std::string& out);

// Every record text enters the body through here, keys included. Each kPublishCommaMarker becomes
// ',' before publish_json_string quotes the text.
void write_text(std::string_view text, std::string& out) {
  out += publish_json_string(web::text_replace(text, kPublishCommaMarker, ","));
}

void write_value(const JsonFragmentValue& value, std::string& out) {
  if (!value.is_object) {
    write_text(value.text, out);
    return;
  }
  out += '{';
  write_members(value.members, out);
  out += '}';
}

void write_members(const std::vector<JsonFragmentMember>& members, std::string& out) {
  bool first = true;
  for (const JsonFragmentMember& member : members) {
    if (!first) out += ',';
    first = false;
    write_text(member.key, out);
    out += ':';
    // Only the first value of a member is written; the reader always gives each member exactly
    // one.
    if (!member.value.empty()) write_value(member.value.front(), out);
  }
}

// Every piece of the text between separators; an empty text gives none.
std::vector<std::string> split_pieces(std::string_view text, std::string_view separator) {
  return web::text_split(text, separator);
}

// ---- exact decimals ------------------------------------------------------------------

// A decimal number as its digits and the place of its decimal point.
struct Decimal {
  bool negative = false;
  std::string digits;  // without leading zeros; empty for zero
  // For example, "19.90" reads as digits "199" with point 1.
  long long point = 0; // value = digits * 10^-point
  bool found = false;  // the text began with a number
};

// Trace of "  -019.90e1x": the blanks are skipped, the sign is negative, digits become "01990"
// with point 2, and e1 lowers point to 1. Dropping the leading zero gives "1990". Dropping the
// trailing zero gives "199" with point 0, which is -199. The trailing x is ignored.
Decimal read_leading_decimal(std::string_view text) {
  Decimal d;
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    d.negative = text[at] == '-';
    ++at;
  }
  std::string digits;
  long long point = 0;
  bool any = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    digits += text[at++];
    any = true;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      digits += text[at++];
      ++point;
      any = true;
    }
  }
  // A sign alone, or a lone ".", leaves found false.
  if (!any) return d;
  d.found = true;
  // An 'e' with no digit after it is treated as trailing text, so "5e" reads as 5.
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t e = at + 1;
    bool exp_negative = false;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) {
      exp_negative = text[e] == '-';
      ++e;
    }
    if (e < text.size() && text[e] >= '0' && text[e] <= '9') {
      long long exponent = 0;
      while (e < text.size() && text[e] >= '0' && text[e] <= '9') {
        // Beyond a few hundred places no price means anything; stop counting there.
        if (exponent < 1000) exponent = exponent * 10 + (text[e] - '0');
        ++e;
      }
      point += exp_negative ? exponent : -exponent;
    }
  }
  // Drop leading zeros; keep the point where it is.
  std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? std::string() : digits.substr(first);
  // Drop trailing zeros of the fraction.
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    --point;
  }
  d.digits = digits;
  // A value whose digits are all zero ends with empty digits and point 0, but it keeps its sign
  // flag.
  d.point = digits.empty() ? 0 : point;
  return d;
}

// The decimal as plain text ("198", "19.9", "0.05"); empty when it would be absurdly long.
std::string decimal_text(const Decimal& d) {
  // The sign is never written here; callers apply it. Examples: digits "199" with point -1 gives
  // "1990", point 1 gives "19.9", and digits "5" with point 2 gives "0.05". A result longer than
  // about 40 characters gives empty text.
  if (d.digits.empty()) return "0";
  constexpr long long kLongest = 40;
  const auto n = static_cast<long long>(d.digits.size());
  if (d.point <= 0) {
    if (n - d.point > kLongest) return {};
    return d.digits + std::string(static_cast<std::size_t>(-d.point), '0');
  }
  if (d.point >= n) {
    if (d.point + 2 > kLongest) return {};
    return "0." + std::string(static_cast<std::size_t>(d.point - n), '0') + d.digits;
  }
  return d.digits.substr(0, static_cast<std::size_t>(n - d.point)) + "." +
         d.digits.substr(static_cast<std::size_t>(n - d.point));
}

// True when the positive decimal is above 0.0000001.
bool above_least_price(const Decimal& d) {
  if (d.negative || d.digits.empty()) return false;
  const auto n = static_cast<long long>(d.digits.size());
  // Whole part present: at least 1.
  if (d.point < n) return true;
  // 0.000000x...: compare the first seven fraction places with 0000001, then the rest.
  const long long zeros = d.point - n;  // zeros right after the decimal point
  if (zeros < 6) return true;           // 0.000000x with x in place 6 or earlier
  if (zeros > 6) return false;          // below 0.0000001
  // Exactly 0.000000d...: above when the first digit exceeds 1 or further digits follow.
  return d.digits[0] > '1' || d.digits.size() > 1;
}

}  // namespace

// ---- JSON texts ---------------------------------------------------------------------

std::string publish_json_string(std::string_view gbk) { return json_string_gbk(gbk); }

// Example: a text holding C:\dir fails the strict pass, since \d is no escape, and is then read
// literally by the lax pass.
std::optional<std::vector<JsonFragmentMember>> json_fragment_read(std::string_view gbk) {
  if (auto strict = FragmentReader(gbk, true).read_all()) return strict;
  return FragmentReader(gbk, false).read_all();
}

// Writes the members without braces; each caller adds whatever encloses them.
std::string json_fragment_write(const std::vector<JsonFragmentMember>& members) {
  std::string out;
  write_members(members, out);
  return out;
}

// ---- values ---------------------------------------------------------------------------

std::string publish_price_text(std::string_view cleaned_price) {
  // A price that is unreadable, negative, not above 0.0000001 or too long to write becomes
  // kPublishDefaultPrice. Anything else is returned normalised, so " 019.90x" becomes "19.9".
  const Decimal d = read_leading_decimal(cleaned_price);
  if (!d.found || !above_least_price(d)) return std::string(kPublishDefaultPrice);
  std::string text = decimal_text(d);
  return text.empty() ? std::string(kPublishDefaultPrice) : text;
}

// The value is parsed by strtod from the normalised text. If that text would be too long, a huge
// integer part gives ±1e300 and an overly long fraction gives 0.0. Negative zero gives 0.0.
double publish_leading_number(std::string_view text) {
  const Decimal d = read_leading_decimal(text);
  if (!d.found || d.digits.empty()) return 0.0;
  const std::string plain = decimal_text(d);
  if (plain.empty()) return d.point < 0 ? (d.negative ? -1e300 : 1e300) : 0.0;
  const double value = std::strtod(plain.c_str(), nullptr);
  return d.negative ? -value : value;
}

// The whole text must be an optional '-', then digits, then optionally '.' and more digits.
// Blanks, '+' or anything else fail it, and so does "3.". Leading zeros are removed: "007" gives
// "7", and "-000.00" gives "0.00" because a zero value drops its sign.
std::optional<std::string> publish_stock_number(std::string_view stock) {
  std::size_t at = 0;
  std::string out;
  if (at < stock.size() && stock[at] == '-') {
    out += '-';
    ++at;
  }
  std::string whole;
  while (at < stock.size() && stock[at] >= '0' && stock[at] <= '9') whole += stock[at++];
  if (whole.empty()) return std::nullopt;
  std::string fraction;
  if (at < stock.size() && stock[at] == '.') {
    ++at;
    while (at < stock.size() && stock[at] >= '0' && stock[at] <= '9') fraction += stock[at++];
    if (fraction.empty()) return std::nullopt;
  }
  if (at != stock.size()) return std::nullopt;
  const std::size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  if (whole == "0" && out == "-" && fraction.find_first_not_of('0') == std::string::npos) out.clear();
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

// ---- members ----------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> publish_spec_pairs(const std::vector<std::string>& values,
                                                                    std::string_view dimension_record) {
  // The dimension record is split on "|". Its second piece lists template values and its third
  // lists the matching ids; they are used only when neither is empty and their counts match. A
  // value matches the first template value that appears inside it between dots. For example, with
  // "x|red,blue|11,12", "dark.blue" becomes ("blue","12"). A value with no match keeps its own
  // text and gets an empty id.
  std::vector<std::string> template_values;
  std::vector<std::string> template_ids;
  const std::vector<std::string> parts = split_pieces(dimension_record, "|");
  if (parts.size() >= 3) {
    template_values = split_pieces(parts[1], ",");
    template_ids = split_pieces(parts[2], ",");
  }
  const bool usable = !template_values.empty() && template_values.size() == template_ids.size();
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(values.size());
  for (const std::string& value : values) {
    std::pair<std::string, std::string> pair{value, std::string()};
    if (usable) {
      const std::string dotted = "." + value + ".";
      for (std::size_t k = 0; k < template_values.size(); ++k) {
        if (dotted.find("." + template_values[k] + ".") != std::string::npos) {
          pair = {template_values[k], template_ids[k]};
          break;
        }
      }
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

// Writes "name":{"text":"id",...}. Two values mapped to the same template value give the same key
// twice.
std::string publish_spec_json_build(const std::vector<std::string>& values, std::string_view dimension_record,
                                    std::string_view name) {
  std::string out = publish_json_string(name);
  out += ":{";
  bool first = true;
  for (const auto& [text, id] : publish_spec_pairs(values, dimension_record)) {
    if (!first) out += ',';
    first = false;
    out += publish_json_string(text);
    out += ':';
    out += publish_json_string(id);
  }
  out += '}';
  return out;
}

// Each comma-separated path is trimmed, and blank paths are skipped. The result is the array's
// elements without brackets.
std::string publish_cover_images_json(std::string_view uploaded_paths) {
  std::string out;
  for (const std::string& piece : split_pieces(uploaded_paths, ",")) {
    const std::string path = web::text_trim(piece);
    if (path.empty()) continue;
    if (!out.empty()) out += ',';
    out += "{\"path\":" + publish_json_string(path) + ",\"imageId\":\"\"}";
  }
  return out;
}

// Pieces are quoted as they stand, without trimming.
std::string publish_quoted_list(std::string_view comma_list) {
  std::string out;
  bool first = true;
  for (const std::string& piece : split_pieces(comma_list, ",")) {
    if (!first) out += ',';
    first = false;
    out += publish_json_string(piece);
  }
  return out;
}

std::optional<std::string> publish_body_to_utf8(std::string_view gbk) {
  return platform::convert(gbk, platform::CodePage::Gbk, platform::CodePage::Utf8);
}

// ---- the whole body -------------------------------------------------------------------------

namespace {

// The body's own top-level members: a property or brand member of one of these names
// would stand beside (and on the back-end, override) the item's real value.
bool is_reserved_top_member(std::string_view key, const ItemSaveContent& content) {
  // The colour member's name and the size member's name are reserved too. Without sizes, the size
  // name is kPublishNoSizeMember, the same name that write_dimensions writes.
  static const std::set<std::string, std::less<>> kReserved = {
      "cid",    "itemId",   "details",      "title",    "description", "code",
      "coverImages", "brandId", "skus", "classIds", "decStockType", "postage",
      "saleType", "skuProperties"};
  if (kReserved.count(key) != 0) return true;
  const std::string_view size_name =
      content.sizes.empty() ? kPublishNoSizeMember : std::string_view(content.size_member_name);
  return key == content.colour_member_name || key == size_name;
}

constexpr std::string_view kEmptyInfo = "{\"text\":\"\",\"images\":[]}";

// The members that records and the category hold as JSON, read and checked.
struct ReadMembers {
  std::vector<JsonFragmentMember> properties, shop_categories, size_table, brand;
  std::string stock_number;  // the stock as a JSON number; only for an item with sizes
};

// Reads them; on failure the reason the record cannot be saved.
std::optional<std::string_view> read_members(const ItemSaveContent& content, ReadMembers& read) {
  // Only properties and brand are checked against reserved names, since they are written at the
  // top level of the body. Brand may carry brandId because the body has no brandId of its own.
  auto properties = json_fragment_read(content.properties);
  if (!properties) return kJsonBadProperties;
  for (const JsonFragmentMember& member : *properties) {
    if (is_reserved_top_member(member.key, content)) return kJsonBadProperties;
  }
  auto shop_categories = json_fragment_read(content.shop_categories);
  if (!shop_categories) return kJsonBadShopCategories;
  auto size_table = json_fragment_read(web::text_trim(content.size_table));
  if (!size_table) return kJsonBadSizeTable;
  std::string_view brand_text = content.brand_json;
  while (!brand_text.empty() && is_blank(brand_text.back())) brand_text.remove_suffix(1);
  if (!brand_text.empty() && brand_text.back() == ',') brand_text.remove_suffix(1);
  auto brand = json_fragment_read(brand_text);
  if (!brand) return kJsonBadBrand;
  for (const JsonFragmentMember& member : *brand) {
    if (member.key != "brandId" && is_reserved_top_member(member.key, content)) return kJsonBadBrand;
  }
  // Stock is parsed only for an item with sizes, and a stock that cannot be parsed stops the save.
  if (!content.sizes.empty()) {
    auto number = publish_stock_number(content.stock);
    if (!number) return kJsonBadStock;
    read.stock_number = std::move(*number);
  }
  // The results move into `read` only after every check passes, so a failure leaves `read`
  // untouched.
  read.properties = std::move(*properties);
  read.shop_categories = std::move(*shop_categories);
  read.size_table = std::move(*size_table);
  read.brand = std::move(*brand);
  return std::nullopt;
}

// details: the detail groups, the five fixed infos, the size notes.
void write_details(const ItemSaveContent& content, std::string& out) {
  // Each group ends with a comma because the fixed infos always follow it, so the commas come out
  // right even when there are no groups.
  out += ",\"details\":{";
  for (const PublishDetailGroup& group : content.detail_groups) {
    write_text(group.key, out);
    out += ":{\"text\":\"\",\"images\":[";
    for (std::size_t i = 0; i < group.paths.size(); ++i) {
      if (i > 0) out += ',';
      write_text(group.paths[i], out);
    }
    out += "]},";
  }
  out += "\"brand_info\":";
  out += kEmptyInfo;
  out += ",\"package_info\":";
  out += kEmptyInfo;
  // The back-end's own page sends this member with a line break before its object.
  out += ",\"service_info\":\r\r\n";
  out += kEmptyInfo;
  out += ",\"qualification_info\":";
  out += kEmptyInfo;
  out += ",\"shop_info\":";
  out += kEmptyInfo;
  out += ",\"size_info\":";
  write_text(content.size_notes, out);
  out += '}';
}

// Title, description, code and the covers (blank paths left out).
void write_texts_and_covers(const ItemSaveContent& content, std::string& out) {
  // Unlike publish_cover_images_json, this skips only empty paths and does not trim them.
  out += ",\"title\":";
  write_text(content.title, out);
  out += ",\"description\":";
  write_text(content.description, out);
  out += ",\"code\":";
  write_text(content.code, out);
  out += ",\"coverImages\":[";
  bool first_cover = true;
  for (const std::string& path : content.cover_paths) {
    if (path.empty()) continue;
    if (!first_cover) out += ',';
    first_cover = false;
    out += "{\"path\":";
    write_text(path, out);
    out += ",\"imageId\":\"\"}";
  }
  out += ']';
}

// The two SKU dimensions; without sizes the size member is an empty "规格".
void write_dimensions(const ItemSaveContent& content, std::string& out) {
  out += ',';
  out += publish_spec_json_build(content.colours, content.colour_dimension, content.colour_member_name);
  if (content.sizes.empty()) {
    out += ",";
    write_text(kPublishNoSizeMember, out);
    out += ":{}";
  } else {
    out += ',';
    out += publish_spec_json_build(content.sizes, content.size_dimension, content.size_member_name);
  }
}

// One SKU per colour and size, colour by colour, or one per colour for an item without
// sizes. `stock` is written as it stands: a JSON number with sizes, a JSON string without.
void write_skus(const ItemSaveContent& content, std::string_view stock, std::string& out) {
  // Writes colours × sizes SKUs, size by size within each colour: for example, 2 colours and 3
  // sizes give 6. Every SKU carries the same stock and price. A colour with no path at its index
  // gets an empty path.
  const auto write_sku = [&](const std::string& colour, const std::string* size, const std::string& path) {
    out += "{\"style\":";
    write_text(colour, out);
    if (size != nullptr) {
      out += ",\"size\":";
      write_text(*size, out);
    }
    out += ",\"stock\":";
    out += stock;
    out += ",\"price\":";
    write_text(content.price, out);
    out += ",\"code\":\"\",\"path\":";
    write_text(path, out);
    out += '}';
  };
  out += ",\"skus\":[";
  bool first_sku = true;
  const auto next_sku = [&] {
    if (!first_sku) out += ',';
    first_sku = false;
  };
  for (std::size_t j = 0; j < content.colours.size(); ++j) {
    const std::string path = j < content.colour_paths.size() ? content.colour_paths[j] : std::string();
    if (content.sizes.empty()) {
      next_sku();
      write_sku(content.colours[j], nullptr, path);
      continue;
    }
    for (const std::string& size : content.sizes) {
      next_sku();
      write_sku(content.colours[j], &size, path);
    }
  }
  out += ']';
}

// The properties, shop categories, stock rule, freight, sale type and size table.
void write_closing_members(const ItemSaveContent& content, const ReadMembers& read, std::string& out) {
  // Properties are written only when there are some. classIds, decStockType, postage, saleType and
  // skuProperties are always written, even if empty.
  if (!read.properties.empty()) out.append(",").append(json_fragment_write(read.properties));
  out += ",\"classIds\":{" + json_fragment_write(read.shop_categories) + "}";
  out += ",\"decStockType\":{\"付款减库存\":\"0\"}";
  out += ",\"postage\":{\"id\":";
  write_text(content.freight_template_id, out);
  out += "}";
  out += ",\"saleType\":{\"id\":\"";
  // saleType id "1" is used when the item should be listed after publishing, and "3" otherwise.
  out += content.list_after_publishing ? "1" : "3";
  out += "\"}";
  if (read.size_table.empty()) {
    out += ",\"skuProperties\":{}";
  } else {
    out += ",\"skuProperties\":{\"尺码\":{" + json_fragment_write(read.size_table) + "}}";
  }
  out += '}';
}

}  // namespace

// All JSON members are read and checked before any output, so a failure returns only the error.
// The member order is fixed: cid, itemId (only when given), details, texts and covers, brand,
// dimensions, SKUs, then the closing members.
ItemSaveJson item_save_json_build(const ItemSaveContent& content) {
  ItemSaveJson result;
  ReadMembers read;
  if (const auto why = read_members(content, read)) {
    result.error = std::string(*why);
    return result;
  }

  std::string& out = result.gbk;
  out.reserve(4096);
  out += "{\"cid\":" + publish_json_string(content.cid);
  if (!content.item_id.empty()) out += ",\"itemId\":" + publish_json_string(content.item_id);
  write_details(content, out);
  write_texts_and_covers(content, out);
  if (!read.brand.empty()) out.append(",").append(json_fragment_write(read.brand));
  write_dimensions(content, out);
  // With sizes, the stock goes in as a bare JSON number. Without sizes, stock_number is empty, and
  // the raw stock text is quoted into it as a JSON string.
  std::string stock = read.stock_number;
  if (content.sizes.empty()) write_text(content.stock, stock);
  write_skus(content, stock, out);
  write_closing_members(content, read, out);

  // The body is built in GBK and converted at the end. A failed conversion clears gbk and returns
  // kJsonBadText, so success fills both texts while failure fills only the error.
  auto utf8 = publish_body_to_utf8(out);
  if (!utf8) {
    result.gbk.clear();
    result.error = std::string(kJsonBadText);
    return result;
  }
  result.utf8 = std::move(*utf8);
  return result;
}

}  // namespace tavrilo::market
