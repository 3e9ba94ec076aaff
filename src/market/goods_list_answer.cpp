#include "market/goods_list_answer.h"

#include "market/json_text.h"
#include "market/shelf_actions.h"
#include "market/market_texts.h"
#include "platform/codepage.h"
#include "web/encoding.h"
#include "web/text_routines.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace tavrilo::market {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// ---- texts --------------------------------------------------------------------------------------

// The conversions into GBK, each opened when first needed and kept open for its thread: a
// reading of the whole shop reads thousands of pages one after another, each needing one or
// two of them for a few titles, and opening one costs more than a page's use of it (each
// use leaves it as it was opened).
class ToGbk {
 public:
  // Consecutive "\u" units of the text being read, as UTF-16LE (string_text): one buffer for
  // every text of an answer, not one made for each title.
  std::string units;

  void utf8(std::string_view bytes, std::string& out) { convert(platform::CodePage::Utf8, bytes, out); }
  // "\u" units as UTF-16LE. A unit of the first plane is one character, which GBK holds or
  // lacks whatever stands around it: its bytes are converted once a thread and kept, for
  // the titles of a shop repeat their characters page after page. A surrogate leaves the
  // rest of the units to the conversion as they stand.
  void utf16(std::string_view units, std::string& out) {
    for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
      const auto unit = static_cast<std::uint16_t>(static_cast<unsigned char>(units[i]) |
                                                   (static_cast<unsigned char>(units[i + 1]) << 8));
      if (unit < 0x80) {
        out += static_cast<char>(unit);
        continue;
      }
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        convert(platform::CodePage::Utf16le, units.substr(i), out);
        return;
      }
      thread_local std::unique_ptr<std::array<Character, 0x10000>> characters;
      if (!characters) characters = std::make_unique<std::array<Character, 0x10000>>();
      Character& character = (*characters)[unit];
      if (character.size == 0) {
        std::string bytes;
        convert(platform::CodePage::Utf16le, units.substr(i, 2), bytes);
        // A character converts to one or two bytes (or "?"); anything else is taken as it comes.
        if (bytes.empty() || bytes.size() > sizeof character.bytes) {
          out += bytes;
          continue;
        }
        character.size = static_cast<std::uint8_t>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), character.bytes);
      }
      out.append(character.bytes, character.size);
    }
  }

 private:
  struct Character {
    std::uint8_t size = 0;  // 0: not converted yet
    char bytes[3] = {};
  };
  static void convert(platform::CodePage from, std::string_view input, std::string& out) {
    if (input.empty()) return;
    thread_local std::unique_ptr<platform::TextConverter> from_utf8;
    thread_local std::unique_ptr<platform::TextConverter> from_utf16;
    std::unique_ptr<platform::TextConverter>& converter = from == platform::CodePage::Utf8 ? from_utf8 : from_utf16;
    if (!converter) converter = std::make_unique<platform::TextConverter>(from, platform::CodePage::Gbk);
    converter->append(input, out);
  }
};

// The text trimmed as web::text_trim trims it; a text with nothing to trim stays as it is
// (most of a page's ids and titles), with no copy made.
std::string trimmed(std::string text) {
  const auto blank_at_end = [&] {
    return text.back() == ' ' || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\xA1\xA1") == 0);
  };
  if (text.empty() || (text.front() != ' ' && static_cast<unsigned char>(text.front()) != 0xA1 && !blank_at_end())) {
    return text;
  }
  return web::text_trim(text);
}

// The text of a whole JSON string (quotes included) of UTF-8 bytes, as GBK: escapes undone,
// "\u" units and UTF-8 characters converted, a character GBK lacks as "?". It gives what the
// whole answer converted to GBK and then read gives (json_string_text).
std::string string_text(std::string_view value, ToGbk& gbk) {
  const std::string_view inside = value.substr(1, value.size() - 2);
  std::string out;
  out.reserve(inside.size());    // room at once: its GBK is hardly ever longer than its escapes and UTF-8
  std::size_t raw_from = kNone;  // a run of UTF-8 bytes not yet converted
  std::string& units = gbk.units;  // consecutive \u units as UTF-16LE, converted together
  units.clear();
  const auto flush_raw = [&](std::size_t to) {
    if (raw_from == kNone) return;
    gbk.utf8(inside.substr(raw_from, to - raw_from), out);
    raw_from = kNone;
  };
  const auto flush_units = [&] {
    if (units.empty()) return;
    gbk.utf16(units, out);
    units.clear();
  };
  for (std::size_t i = 0; i < inside.size();) {
    const auto byte = static_cast<unsigned char>(inside[i]);
    if (byte != '\\') {
      if (byte >= 0x80) {
        flush_units();
        if (raw_from == kNone) raw_from = i;
      } else {
        flush_units();
        flush_raw(i);
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    // A whole string has a byte after every backslash.
    const auto escaped = static_cast<unsigned char>(inside[i + 1]);
    if (escaped == 'u') {
      const int unit = json_escape_unit(inside, i);
      if (unit < 0) {
        i += 2;  // no four digits: the "\u" alone goes
        continue;
      }
      flush_raw(i);
      // A zero unit stands for nothing (it would end the text at the conversion).
      if (unit != 0) {
        units.push_back(static_cast<char>(unit & 0xFF));
        units.push_back(static_cast<char>(unit >> 8));
      }
      i += 6;
      continue;
    }
    flush_units();
    if (escaped >= 0x80) {
      // An escaped character of several bytes is the character: its bytes join the run.
      flush_raw(i);
      raw_from = i + 1;
      i += 2;
      continue;
    }
    flush_raw(i);
    switch (escaped) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: out += static_cast<char>(escaped); break;  // \" \\ \/ and any other: the character
    }
    i += 2;
  }
  flush_raw(inside.size());
  flush_units();
  return out;
}

// A member's name as text, from its bytes between the quotes (escapes in them).
std::string name_text(std::string_view escaped, ToGbk& gbk) {
  std::string quoted;
  quoted.reserve(escaped.size() + 2);
  quoted += '"';
  quoted.append(escaped);
  quoted += '"';
  return string_text(quoted, gbk);
}

// A member value as text: a string's text, or the value as it stands (a number, a word).
std::string value_text(std::string_view value, ToGbk& gbk) {
  if (value.size() >= 2 && value.front() == '"') return web::text_trim(string_text(value, gbk));
  return std::string(value);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ---- one walk over the answer -------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool ends_bare_value(char c) {
  return is_blank(c) || c == ',' || c == ':' || c == '"' || c == '{' || c == '}' || c == '[' || c == ']';
}

// One member of an object the rule judges: its name as it stands (quotes off, escapes in it)
// and its value as it stands; `object`, the judged object its value is, if it is one.
struct Member {
  std::string_view name;
  bool name_escaped = false;
  std::string_view value;
  int object = -1;
};

// The answer's objects that the rule judges, in the order they open (the answer's own
// first), with their members; the goods list found; the listings read.
struct Outline {
  struct Judged {
    std::vector<Member> members;
    int depth = 0;
  };
  std::vector<Judged> objects;
  bool root_whole = false;  // one value that closed, nothing after it
  bool list_closed = false;
  int holder = -1;          // the judged object whose "goodsList" is the list
  bool list_found = false;
  bool too_deep = false;    // an object below the depth the rule judges
};

class Walker {
 public:
  Walker(std::string_view text, ToGbk& gbk, std::vector<GoodsListing>& listings, Outline& outline)
      : text_(text), gbk_(gbk), listings_(listings), outline_(outline) {}

  void walk() {
    std::size_t at = skip(0);
    if (at >= text_.size()) return;
    for (;;) {
      // A value begins at `at`.
      if (at >= text_.size()) return;
      const char c = text_[at];
      if (c == '{' || c == '[') {
        open(c, at);
        at = skip(at + 1);
        if (at < text_.size() && text_[at] == frames_.back().close) {
          if (!close(at)) return;
          ++at;
        } else if (c == '{') {
          at = key(at);
          if (at == kNone) return;
          continue;
        } else {
          continue;
        }
      } else {
        const std::size_t end = scalar_end(at);
        if (end == kNone) return;
        take(text_.substr(at, end - at), -1);
        at = end;
      }
      // After a value: its container goes on, closes, or the answer ends.
      for (;;) {
        if (frames_.empty()) {
          outline_.root_whole = skip(at) == text_.size();
          return;
        }
        at = skip(at);
        if (at >= text_.size()) return;
        if (text_[at] == ',') {
          at = skip(at + 1);
          if (frames_.back().close == '}') {
            at = key(at);
            if (at == kNone) return;
          }
          break;
        }
        if (text_[at] != frames_.back().close || !close(at)) return;
        ++at;
      }
    }
  }

 private:
  struct Frame {
    char close = '}';
    std::size_t start = 0;
    int judged = -1;       // the judged object this object is
    bool goods = false;    // this array is the goods list
    bool listing = false;  // this object is a listing of it
    std::string_view name;  // the member whose value comes next (objects)
    bool name_escaped = false;
  };

  std::size_t skip(std::size_t at) const {
    while (at < text_.size() && is_blank(text_[at])) ++at;
    return at;
  }
  // Just past the string that opens at `at`; kNone when it never closes. A quote closes it
  // unless an odd run of backslashes stands right before it (each pair is one escaped
  // backslash): found by quotes, not byte by byte, for the strings of a page are most of it.
  std::size_t string_end(std::size_t at) const {
    for (std::size_t quote = text_.find('"', at + 1); quote != kNone; quote = text_.find('"', quote + 1)) {
      std::size_t backslashes = 0;
      while (text_[quote - 1 - backslashes] == '\\') ++backslashes;
      if (backslashes % 2 == 0) return quote + 1;
    }
    return kNone;
  }
  std::size_t scalar_end(std::size_t at) const {
    if (text_[at] == '"') return string_end(at);
    std::size_t i = at;
    while (i < text_.size() && !ends_bare_value(text_[i])) ++i;
    return i == at ? kNone : i;
  }
  // A member's name and its colon, from `at`; gives where its value begins.
  std::size_t key(std::size_t at) {
    if (at >= text_.size() || text_[at] != '"') return kNone;
    const std::size_t end = string_end(at);
    if (end == kNone) return kNone;
    Frame& frame = frames_.back();
    frame.name = text_.substr(at + 1, end - at - 2);
    frame.name_escaped = frame.name.find('\\') != std::string_view::npos;
    const std::size_t colon = skip(end);
    if (colon >= text_.size() || text_[colon] != ':') return kNone;
    return skip(colon + 1);
  }
  bool named(const Frame& frame, std::string_view name) const {
    if (!frame.name_escaped) return frame.name == name;
    return name_text(frame.name, gbk_) == name;
  }
  void open(char c, std::size_t at) {
    // Made in place: a frame is large (a listing's texts), and an answer opens one for every
    // object and array it holds.
    frames_.emplace_back();
    Frame& frame = frames_.back();
    frame.close = c == '{' ? '}' : ']';
    frame.start = at;
    if (frames_.size() == 1) {
      if (c == '{') frame.judged = judged_object(0);
    } else {
      const Frame& parent = frames_[frames_.size() - 2];
      if (parent.close == '}') {
        if (c == '{' && parent.judged >= 0) {
          const int depth = outline_.objects[static_cast<std::size_t>(parent.judged)].depth + 1;
          if (depth <= kAnswerJudgedDepth) {
            frame.judged = judged_object(depth);
          } else {
            outline_.too_deep = true;
          }
        }
        // The first "goodsList" array, wherever it stands, is the list.
        if (c == '[' && !outline_.list_found && named(parent, "goodsList")) {
          frame.goods = true;
          outline_.list_found = true;
          outline_.holder = parent.judged;
        }
      } else if (parent.goods && c == '{') {
        frame.listing = true;
        listing_ = {};
      }
    }
  }
  int judged_object(int depth) {
    outline_.objects.push_back({{}, depth});
    return static_cast<int>(outline_.objects.size() - 1);
  }
  // Closes the innermost container at `at` (its closer).
  bool close(std::size_t at) {
    Frame& frame = frames_.back();
    if (frame.goods) outline_.list_closed = true;
    if (frame.listing && listing_.id) {
      std::string item_id = trimmed(std::move(*listing_.id));
      if (!item_id.empty()) {
        listings_.push_back({std::move(item_id), trimmed(std::move(listing_.title).value_or(std::string())),
                             listing_.code ? std::optional<std::string>(trimmed(std::move(*listing_.code)))
                                           : std::nullopt});
      }
    }
    const std::string_view value = text_.substr(frame.start, at + 1 - frame.start);
    const int judged = frame.judged;
    frames_.pop_back();
    take(value, judged);
    return true;
  }
  // A value has been read whole: it is a member of the object around it, or an element.
  void take(std::string_view value, int object) {
    if (frames_.empty() || frames_.back().close != '}') return;
    Frame& parent = frames_.back();
    if (parent.judged >= 0) {
      outline_.objects[static_cast<std::size_t>(parent.judged)].members.push_back(
          {parent.name, parent.name_escaped, value, object});
    }
    if (parent.listing) {
      std::optional<std::string>* slot = named(parent, "itemId")      ? &listing_.id
                                         : named(parent, "title")     ? &listing_.title
                                         : named(parent, "goodsCode") ? &listing_.code
                                                                      : nullptr;
      // The first member of a name counts; a value that is no string is an empty text.
      if (slot != nullptr && !slot->has_value()) {
        *slot = value.size() >= 2 && value.front() == '"' ? string_text(value, gbk_) : std::string();
      }
    }
  }

  std::string_view text_;
  ToGbk& gbk_;
  std::vector<GoodsListing>& listings_;
  Outline& outline_;
  std::vector<Frame> frames_;
  // The texts of the listing open: its own members (listings are the list's elements, so
  // one is open at a time).
  struct ListingTexts {
    std::optional<std::string> id, title, code;
  };
  ListingTexts listing_;
};

// ---- the rule ----------------------------------------------------------------------------------

// What a member can say, by its name.
enum class Role { none, flag, error_word, error_code, message, code, status };

Role role_of(std::string_view name) {
  const std::string lower = ascii_lower(name);
  static constexpr std::string_view kFlags[] = {"success", "issuccess", "is_success", "succeed",
                                                "succeeded", "successful", "ok"};
  static constexpr std::string_view kMessages[] = {
      "msg",           "message",      "retmsg",     "ret_msg",    "resultmsg",     "result_msg",
      "returnmsg",     "return_msg",   "statusmsg",  "status_msg", "retmessage",    "resultmessage",
      "returnmessage", "statusmessage"};
  static constexpr std::string_view kCodes[] = {"code",        "ret",        "retcode",     "ret_code",
                                                "resultcode",  "result_code", "returncode",  "return_code",
                                                "statuscode",  "status_code", "rtncode",     "rtn_code",
                                                "bizcode",     "biz_code"};
  const auto in = [&](const auto& names) { return std::find(std::begin(names), std::end(names), lower) != std::end(names); };
  if (lower == "status") return Role::status;
  if (in(kFlags)) return Role::flag;
  if (lower.starts_with("err") || lower.find("error") != std::string::npos) {
    return lower.find("code") != std::string::npos || lower == "errno" ? Role::error_code : Role::error_word;
  }
  if (in(kMessages)) return Role::message;
  if (in(kCodes)) return Role::code;
  return Role::none;
}

// Words of success, letter case ignored.
bool success_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {"正常",    "成功",       "操作成功", "请求成功",  "查询成功",
                                                "处理成功", "获取成功",   "success",  "successful", "succeed",
                                                "succeeded", "ok"};
  const std::string lower = ascii_lower(text);
  return std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

// A value that says nothing: none given (an object or an array is judged apart).
bool unset(const std::string& text) {
  for (const std::string_view none : {"", "null", "0", "false"}) {
    if (text == none) return true;
  }
  return false;
}

// A code of success: 0 or 200 (however written), the frame's own code, a word of success.
bool success_code(const std::string& text, const std::optional<std::string>& frame_code) {
  if (frame_code && text == *frame_code) return true;
  if (const std::optional<long long> number = json_whole_number(text)) return *number == 0 || *number == 200;
  return success_word(text);
}

bool truth(const std::string& text) {
  const std::string lower = ascii_lower(text);
  return lower == "true" || lower == "1" || lower == "yes" || success_word(text);
}

// Just past the value that begins at `at` of UTF-8 `text`; kNone when no whole value
// begins there (brackets matched, strings run to their closing quote).
std::size_t value_end(std::string_view text, std::size_t at) {
  if (at >= text.size()) return kNone;
  std::string closers;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return kNone;
    } else if (c == '{' || c == '[') {
      closers.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      if (closers.empty() || closers.back() != c) return kNone;
      closers.pop_back();
    } else if (closers.empty() && ends_bare_value(c)) {
      return i == at ? kNone : i;
    }
    if (closers.empty() && (c == '"' || c == '}' || c == ']')) return i + 1;
  }
  return closers.empty() && at < text.size() ? text.size() : kNone;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// The first element of an array (its text from "[" to "]", whole); empty when it has none.
std::string_view first_element(std::string_view array) {
  const std::size_t at = skip_blanks(array, 1);
  const std::size_t end = value_end(array, at);
  return end == kNone ? std::string_view() : array.substr(at, end - at);
}

// The members of a whole object as name (quotes off, escapes in it) and value.
std::vector<std::pair<std::string_view, std::string_view>> object_members(std::string_view object) {
  std::vector<std::pair<std::string_view, std::string_view>> members;
  std::size_t at = skip_blanks(object, 1);
  while (at < object.size() && object[at] == '"') {
    const std::size_t name_end = value_end(object, at);
    if (name_end == kNone) break;
    const std::size_t value = skip_blanks(object, skip_blanks(object, name_end) + 1);
    const std::size_t end = value_end(object, value);
    if (end == kNone) break;
    members.emplace_back(object.substr(at + 1, name_end - at - 2), object.substr(value, end - value));
    at = skip_blanks(object, end);
    if (at < object.size() && object[at] == ',') at = skip_blanks(object, at + 1);
  }
  return members;
}

bool empty_container(std::string_view value) { return skip_blanks(value, 1) + 1 == value.size(); }

// The message an error told as an array gives: its first element's text, or the message of
// its first element's object.
std::string first_element_message(std::string_view array, ToGbk& gbk) {
  const std::string_view first = first_element(array);
  if (first.starts_with('"')) return value_text(first, gbk);
  if (!first.starts_with('{')) return {};
  for (const auto& [name, value] : object_members(first)) {
    const Role role = role_of(name);
    if ((role == Role::message || role == Role::error_word) && value.starts_with('"')) {
      std::string text = value_text(value, gbk);
      if (!unset(text) && !success_word(text)) return text;
    }
  }
  return {};
}

struct Sayings {
  bool failed = false;
  std::string message;
  std::string code;
  void failure_message(std::string text) {
    failed = true;
    if (message.empty()) message = std::move(text);
  }
  void failure_code(std::string text) {
    failed = true;
    if (code.empty()) code = std::move(text);
  }
};

std::string member_name(const Member& member, ToGbk& gbk) {
  if (!member.name_escaped) return std::string(member.name);
  return name_text(member.name, gbk);
}

// What one member says (Role), judged by the rule.
void judge(const Member& member, const std::optional<std::string>& frame_code, Sayings& said, ToGbk& gbk) {
  Role role = role_of(member_name(member, gbk));
  if (role == Role::none) return;
  const std::string_view value = member.value;
  const bool object = value.starts_with('{');
  const bool array = value.starts_with('[');
  const bool string = value.starts_with('"');
  // An object is judged as an object of its own (a status frame, an error told as one); a
  // code or message given as an array is no code or message.
  if (role == Role::status) {
    if (object) return;
    role = Role::code;
  }
  const std::string text = object || array ? std::string() : value_text(value, gbk);
  switch (role) {
    case Role::flag:
      if (object || array || text.empty() || text == "null" || truth(text)) return;
      said.failed = true;
      return;
    case Role::message:
      if (object || array || unset(text) || success_word(text)) return;
      if (string) {
        said.failure_message(text);
      } else {
        said.failure_code(text);
      }
      return;
    case Role::code:
      if (object || array || text.empty() || text == "null" || success_code(text, frame_code)) return;
      said.failure_code(text);
      return;
    case Role::error_word:
    case Role::error_code:
      if (object) {
        // Told inside: its own members are judged where it stands.
        if (!empty_container(value)) said.failed = true;
        return;
      }
      if (array) {
        if (empty_container(value)) return;
        said.failure_message(first_element_message(value, gbk));
        return;
      }
      if (unset(text) || success_code(text, frame_code)) return;
      if (role == Role::error_word && string) {
        said.failure_message(text);
      } else {
        said.failure_code(text);
      }
      return;
    case Role::none:
    case Role::status: return;
  }
}

const Member* first_named(const std::vector<Member>& members, std::string_view name, ToGbk& gbk) {
  for (const Member& member : members) {
    if (member_name(member, gbk) == name) return &member;
  }
  return nullptr;
}

}  // namespace

GoodsAnswer goods_list_answer_read(std::string_view raw) {
  // A zero byte ends the answer, as it ends the text a conversion gives.
  raw = raw.substr(0, raw.find('\0'));
  GoodsAnswer answer;
  answer.names_list = raw.find("goodsList") != std::string_view::npos;
  ToGbk gbk;
  Outline outline;
  Walker(raw, gbk, answer.listings, outline).walk();
  answer.whole = outline.root_whole && outline.list_found && outline.list_closed;
  if (!outline.root_whole) {
    // Broken somewhere: what it says cannot be told. The listings read whole before the
    // fault, wherever the list stands, are shown all the same, as the reading of a text
    // searched for its list shows them.
    GoodsListPage goods;
    goods_list_items_read(web::gbk_from_utf8(raw), goods);
    answer.listings.clear();
    for (std::size_t k = 0; k < goods.item_ids.size(); ++k) {
      answer.listings.push_back({goods.item_ids[k], goods.titles[k], goods.codes[k]});
    }
    return answer;
  }
  if (outline.objects.empty()) return answer;  // no object: nothing says anything
  answer.holds_list = outline.list_found && outline.holder >= 0;
  // The answer's own status frame, and its code: the code of success besides 0 and 200.
  const std::vector<Member>& root = outline.objects.front().members;
  const Member* status = first_named(root, "status", gbk);
  const Outline::Judged* frame = status != nullptr && status->object >= 0
                                     ? &outline.objects[static_cast<std::size_t>(status->object)]
                                     : nullptr;
  std::optional<std::string> frame_code;
  bool frame_normal = false;
  if (frame != nullptr) {
    for (const Member& member : frame->members) {
      const std::string name = member_name(member, gbk);
      if (name == "code" && !frame_code && !member.value.starts_with('{') && !member.value.starts_with('[')) {
        frame_code = value_text(member.value, gbk);
      }
      if ((name == "msg" || name == "message") && member.value.starts_with('"') &&
          value_text(member.value, gbk) == kReplyOk) {
        frame_normal = true;
      }
    }
  }
  Sayings said;
  for (const Outline::Judged& object : outline.objects) {
    for (const Member& member : object.members) judge(member, frame_code, said, gbk);
  }
  answer.says_success = answer.holds_list && frame_normal && !said.failed && !outline.too_deep;
  answer.message = std::move(said.message);
  answer.code = std::move(said.code);
  // A frame without its word: its code is all it says.
  if (answer.message.empty() && answer.code.empty() && frame != nullptr && !frame_normal && frame_code) {
    answer.code = *frame_code;
  }
  if (answer.holds_list) {
    const std::vector<Member>& holder = outline.objects[static_cast<std::size_t>(outline.holder)].members;
    if (const Member* total = first_named(holder, "total", gbk)) answer.total = json_whole_number(total->value);
    if (const Member* size = first_named(holder, "pageSize", gbk)) answer.page_size = json_whole_number(size->value);
  }
  return answer;
}

}  // namespace tavrilo::market
