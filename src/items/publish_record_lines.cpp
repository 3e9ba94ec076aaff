#include "items/publish_record_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace tavrilo::items {
namespace {

constexpr char kColumn = '\t';
constexpr std::string_view kForgotten = "forgotten";
constexpr std::string_view kHeaderWords = "tavrilo publish record";
constexpr std::string_view kFirstFormat = "1";
constexpr std::string_view kFirstFormatHeader = "tavrilo publish record 1";
constexpr std::string_view kJournalFormat = "2";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The most columns a line of an entry has: its number, the entry's seven, the three of the
// moment, the source, whether its listing was seen, a hold's first look and the lag it keeps,
// and the four of the listing's leaving the lists.
constexpr std::size_t kMostColumns = kPublishRecordColumns;
// Where the columns after the note stand.
constexpr std::size_t kSentAtColumn = 8;
constexpr std::size_t kSourceColumn = 11;
constexpr std::size_t kSeenColumn = 12;
constexpr std::size_t kFirstLookColumn = 13;
constexpr std::size_t kHoldLagColumn = 14;
constexpr std::size_t kLeftColumn = 15;
constexpr std::size_t kLeftAtColumn = 16;
constexpr std::size_t kLeftLagColumn = 17;
constexpr std::size_t kSeenAtColumn = 18;
constexpr std::string_view kSeen = "1";

// The letters of <left>.
struct LeftName {
  LeftMark mark;
  char letter;
};
constexpr LeftName kLeftNames[] = {
    {LeftMark::deleted, 'd'},
    {LeftMark::on_sale, 's'},
    {LeftMark::warehouse, 'w'},
    {LeftMark::vanished, 'v'},
};
using LineColumns = std::array<std::string_view, kMostColumns>;

struct StateName {
  PublishMemory::State state;
  std::string_view name;
};
constexpr StateName kStateNames[] = {
    {PublishMemory::State::unsettled, "unsettled"},
    {PublishMemory::State::placeholder, "placeholder"},
    {PublishMemory::State::published, "published"},
};

std::string_view state_name(PublishMemory::State state) {
  for (const StateName& entry : kStateNames) {
    if (entry.state == state) return entry.name;
  }
  return kStateNames[0].name;
}

std::optional<PublishMemory::State> state_of(std::string_view name) {
  for (const StateName& entry : kStateNames) {
    if (entry.name == name) return entry.state;
  }
  return std::nullopt;
}

constexpr char kHexDigits[] = "0123456789abcdef";

void put_hex(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  out.resize(at + 2 * text.size());
  char* to = out.data() + at;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    *to++ = kHexDigits[byte >> 4];
    *to++ = kHexDigits[byte & 15];
  }
}

// Each byte's value as a hex digit: 0-15 for a lower-case digit, that with kUpper for an
// upper-case one, kNotDigit for any other byte. A line's columns are mostly digests and
// hex texts: a look-up per digit instead of a chain of comparisons.
constexpr std::uint8_t kUpper = 0x10;
constexpr std::uint8_t kNotDigit = 0x80;
constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  for (auto& value : values) value = kNotDigit;
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10) | kUpper;
  return values;
}();

std::uint8_t digit_of(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// The flags gathered over a run of digits: false for a byte that is no digit; `upper` set
// for a digit of the other case.
bool digits_read(std::uint8_t flags, bool& upper) {
  if (flags & kNotDigit) return false;
  if (flags & kUpper) upper = true;
  return true;
}

// Every byte, zero bytes included, back from its two digits.
bool take_hex(std::string_view digits, std::string& out, bool& upper) {
  if (digits.size() % 2 != 0) return false;
  out.resize(digits.size() / 2);
  const char* from = digits.data();
  char* to = out.data();
  std::uint8_t flags = 0;
  for (std::size_t i = 0; i < out.size(); ++i, from += 2) {
    const std::uint8_t high = digit_of(from[0]);
    const std::uint8_t low = digit_of(from[1]);
    flags |= high | low;
    to[i] = static_cast<char>((high & 15) << 4 | (low & 15));
  }
  return digits_read(flags, upper);
}

// 16 hex digits as a number, through the table.
std::uint64_t number_of(const char* digits, std::uint8_t& flags) {
  std::uint64_t number = 0;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t value = digit_of(digits[i]);
    flags |= value;
    number = number << 4 | (value & 15);
  }
  return number;
}

// 8 lower-case hex digits as a number, eight at a time; false when one is anything else
// (the table then says what). Inlined in every build: a record's start-up reading goes
// through it six times a line, and the quick build (-O1) would call it.
[[gnu::always_inline]] inline bool lower_digits_of(const char* digits, std::uint32_t& number) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, digits, 8);
  if (bytes & kHigh) return false;
  // Each byte's high bit: the byte is at least the range's first and at most its last
  // (no byte carries into the next: each is below 0x80).
  const auto within = [&](std::uint64_t first, std::uint64_t last) {
    return (bytes + kOnes * (0x80 - first)) & ~(bytes + kOnes * (0x7F - last)) & kHigh;
  };
  if ((within('0', '9') | within('a', 'f')) != kHigh) return false;
  // A digit's value: its low four bits, with 9 added for a letter (bit 6 set).
  std::uint64_t values = (bytes & (kOnes * 0x0F)) + 9 * ((bytes >> 6) & kOnes);
  // The first digit is the lowest byte: turned around, then pairs, fours and eights joined.
  values = __builtin_bswap64(values);
  values = (values | values >> 4) & 0x00FF00FF00FF00FFULL;
  values = (values | values >> 8) & 0x0000FFFF0000FFFFULL;
  values = (values | values >> 16) & 0xFFFFFFFFULL;
  number = static_cast<std::uint32_t>(values);
  return true;
}

// 16 hex digits as a number: eight at a time when they are as the writer writes them.
[[gnu::always_inline]] inline std::uint64_t number_of_fast(const char* digits, std::uint8_t& flags) {
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  if (lower_digits_of(digits, high) && lower_digits_of(digits + 8, low)) {
    return static_cast<std::uint64_t>(high) << 32 | low;
  }
  return number_of(digits, flags);
}

// A version digest: 32 hex digits.
bool take_key(std::string_view digits, VersionKey& key, bool& upper) {
  if (digits.size() != 32) return false;
  std::uint8_t flags = 0;
  const std::uint64_t high = number_of_fast(digits.data(), flags);
  const std::uint64_t low = number_of_fast(digits.data() + 16, flags);
  if (!digits_read(flags, upper)) return false;
  key = {high, low};
  return true;
}

// An entry's number: exactly the 16 hex digits the writer writes, so that a piece of a
// line (a read that began inside one) is never taken for a number.
bool take_number(std::string_view digits, std::uint64_t& number, bool& upper) {
  if (digits.size() != 16) return false;
  std::uint8_t flags = 0;
  const std::uint64_t value = number_of_fast(digits.data(), flags);
  if (!digits_read(flags, upper)) return false;
  number = value;
  return number != 0;
}

// Splits a line at its tabs into at most N columns; the count of columns found, N + 1
// when there are more.
template <std::size_t N>
std::size_t split_columns(std::string_view line, std::array<std::string_view, N>& columns) {
  std::size_t count = 0;
  for (;;) {
    const std::size_t tab = line.find(kColumn);
    if (count == N) return N + 1;
    columns[count++] = line.substr(0, tab);
    if (tab == std::string_view::npos) return count;
    line.remove_prefix(tab + 1);
  }
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The columns of an entry, from the state on; false when one does not read.
bool take_entry(const LineColumns& columns, std::size_t first, PublishRecordLine& line, bool& upper) {
  const std::optional<PublishMemory::State> state = state_of(columns[first]);
  if (!state) return false;
  line.state = *state;
  if (!take_hex(columns[first + 1], line.shop_id, upper) || !take_hex(columns[first + 2], line.item_id, upper) ||
      !take_key(columns[first + 3], line.sent, upper) || !take_hex(columns[first + 5], line.title, upper) ||
      !take_hex(columns[first + 6], line.note, upper)) {
    return false;
  }
  line.versions.clear();
  std::string_view keys = columns[first + 4];
  VersionKey key;
  while (!keys.empty()) {
    // A digest is 32 digits: its comma is looked for only when it is not where it belongs.
    const std::size_t comma = keys.size() > 32 && keys[32] == ',' ? 32 : keys.find(',');
    if (!take_key(keys.substr(0, comma), key, upper)) return false;
    if (std::find(line.versions.begin(), line.versions.end(), key) == line.versions.end()) line.versions.push_back(key);
    if (comma == std::string_view::npos) break;
    keys.remove_prefix(comma + 1);
  }
  if (std::find(line.versions.begin(), line.versions.end(), line.sent) == line.versions.end()) {
    line.versions.insert(line.versions.begin(), line.sent);
  }
  return true;
}

// A moment: 16 hex digits of milliseconds, no later than kLatestMoment; an empty column is
// a moment not known (a later program's line holds the column so as to write its own after
// it).
bool take_moment(std::string_view digits, std::int64_t& moment, bool& upper) {
  if (digits.empty()) {
    moment = 0;
    return true;
  }
  if (digits.size() != 16) return false;
  std::uint8_t flags = 0;
  bool digit_upper = false;
  const std::uint64_t value = number_of_fast(digits.data(), flags);
  if (!digits_read(flags, digit_upper) || value > static_cast<std::uint64_t>(kLatestMoment)) return false;
  upper = upper || digit_upper;
  moment = static_cast<std::int64_t>(value);
  return true;
}

// The moment columns after the note (from columns[8] on, `count` columns in all). A column
// that does not read leaves its moment unknown (`unread` set): the entry stands, as a save
// whose time cannot be trusted, instead of being lost with its line.
void take_moments(const LineColumns& columns, std::size_t count, PublishRecordLine& line, bool& upper, bool& unread) {
  if (count > kSentAtColumn && !take_moment(columns[kSentAtColumn], line.sent_at, upper)) {
    line.sent_at = 0;
    unread = true;
  }
  if (count == 10) unread = true;  // a boot without its clock
  if (count < 11) return;
  // Both boot columns empty: no boot known (a line that goes on to its source without one).
  // A boot of zeros is none the writer writes.
  if (columns[9].empty() && columns[10].empty()) return;
  if (!take_key(columns[9], line.sent_boot, upper) || line.sent_boot == VersionKey{} || columns[10].empty() ||
      !take_moment(columns[10], line.sent_boot_ms, upper)) {
    line.sent_boot = {};
    line.sent_boot_ms = 0;
    unread = true;
  }
}

// The seen, first-look and hold-lag columns (a line of `count` columns); false when one does
// not read (the entry is read without it: not seen, no look yet, no lag kept).
bool take_marks(const LineColumns& columns, std::size_t count, PublishRecordLine& line, bool& upper) {
  bool read = true;
  if (count > kSeenColumn && !columns[kSeenColumn].empty()) {
    line.seen = columns[kSeenColumn] == kSeen;
    read = line.seen;
  }
  if (count > kFirstLookColumn && !columns[kFirstLookColumn].empty()) {
    const std::string_view look = columns[kFirstLookColumn];
    if (look.size() != 48 || !take_key(look.substr(0, 32), line.looked_boot, upper) ||
        line.looked_boot == VersionKey{} || !take_moment(look.substr(32), line.looked_boot_ms, upper)) {
      line.looked_boot = {};
      line.looked_boot_ms = 0;
      read = false;
    }
  }
  if (count > kHoldLagColumn && !columns[kHoldLagColumn].empty() &&
      !take_moment(columns[kHoldLagColumn], line.hold_lag_ms, upper)) {
    line.hold_lag_ms = 0;
    read = false;
  }
  return read;
}

// A moment column: 64 hex digits (a boot that is not zeros, the milliseconds since it began,
// the wall clock) or 16 (the wall clock alone); false when it reads as neither.
bool take_record_moment(std::string_view digits, RecordMoment& moment, bool& upper) {
  moment = {};
  if (digits.size() == 16) return take_moment(digits, moment.wall_ms, upper) && moment.wall_ms > 0;
  if (digits.size() != 64 || !take_key(digits.substr(0, 32), moment.boot, upper) || moment.boot == VersionKey{} ||
      !take_moment(digits.substr(32, 16), moment.boot_ms, upper) ||
      !take_moment(digits.substr(48), moment.wall_ms, upper)) {
    moment = {};
    return false;
  }
  return true;
}

// The columns of the listing's leaving the lists (a line of `count` columns); false when one
// does not read (the entry is read without it: nothing learnt of a leaving, no sighting's
// moment). A move or a vanishing counts only with its moment and its lag: without them its
// wait would end at once.
bool take_listing(const LineColumns& columns, std::size_t count, PublishRecordLine& line, bool& upper) {
  ListingMarks& marks = line.listing;
  marks = {};
  bool read = true;
  const auto column = [&](std::size_t at) { return count > at ? columns[at] : std::string_view(); };
  if (const std::string_view left = column(kLeftColumn); !left.empty()) {
    for (const LeftName& name : kLeftNames) {
      if (left.size() == 1 && left[0] == name.letter) marks.left = name.mark;
    }
    read = marks.left != LeftMark::none;
  }
  const std::string_view at = column(kLeftAtColumn);
  const std::string_view lag = column(kLeftLagColumn);
  if (marks.left == LeftMark::deleted) {
    // Gone whenever it went: a moment or a lag beside it is none the writer writes.
    if (!at.empty() || !lag.empty()) read = false;
  } else if (marks.left != LeftMark::none) {
    if (!take_record_moment(at, marks.left_at, upper) || !take_moment(lag, marks.left_lag_ms, upper) ||
        marks.left_lag_ms <= 0) {
      marks = {};
      read = false;
    }
  } else if (!at.empty() || !lag.empty()) {
    read = false;  // a moment of no leaving
  }
  if (const std::string_view seen_at = column(kSeenAtColumn);
      !seen_at.empty() && !take_record_moment(seen_at, marks.seen_at, upper)) {
    read = false;
  }
  return read;
}

// A line as one of the two formats writes it, into `line`; false when it reads as neither.
// `moment_unread`, `source_unread`, `marks_unread`: a moment column, the source column, the
// seen or first-look column did not read (the entry is read without it). Columns after
// those of the journal's lines are a later program's, and are passed over.
bool parse_line(std::string_view text, PublishRecordLine& line, bool& upper, bool& moment_unread,
                bool& source_unread, bool& marks_unread) {
  LineColumns columns;
  const std::size_t count = std::min(split_columns(text, columns), columns.size());
  line.forgotten = false;
  line.number = 0;
  line.sent_at = 0;
  line.sent_boot = {};
  line.sent_boot_ms = 0;
  line.source = {};
  line.seen = false;
  line.looked_boot = {};
  line.looked_boot_ms = 0;
  line.hold_lag_ms = 0;
  line.listing = {};
  if (count >= 2 && columns[1] == kForgotten) {
    if (!take_number(columns[0], line.number, upper)) return false;
    line.forgotten = true;
    return true;
  }
  if (count >= 8) {
    if (!take_number(columns[0], line.number, upper) || !take_entry(columns, 1, line, upper)) return false;
    take_moments(columns, count, line, upper, moment_unread);
    // A source that does not read costs only the source: the entry stands, found by its
    // versions and its listing as before. An empty one is a source not known (a later
    // program's line that goes on to columns of its own).
    if (count > kSourceColumn && !columns[kSourceColumn].empty() &&
        (!take_key(columns[kSourceColumn], line.source, upper) || line.source == VersionKey{})) {
      line.source = {};
      source_unread = true;
    }
    if (!take_marks(columns, count, line, upper)) marks_unread = true;
    if (!take_listing(columns, count, line, upper)) marks_unread = true;
    return true;
  }
  // The first format: no number, and no columns after its own.
  if (count == 7) return take_entry(columns, 0, line, upper);
  return false;
}

// Whether a header's format (lower case, trimmed) names a format after this program's: a
// number greater than kPublishRecordFormat, whatever follows it ("3", "3.1", "12 beta").
bool format_newer(std::string_view format) {
  std::size_t digits = 0;
  while (digits < format.size() && format[digits] >= '0' && format[digits] <= '9') ++digits;
  if (digits == 0) return false;
  std::string_view number = format.substr(0, digits);
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  // Longer than any format this program could know is newer than all of them.
  if (number.size() > 18) return true;
  std::uint64_t value = 0;
  for (const char c : number) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value > kPublishRecordFormat;
}

void put_number(std::string& out, std::uint64_t number) {
  char digits[16];
  for (int i = 15; i >= 0; --i) {
    digits[i] = kHexDigits[number & 15];
    number >>= 4;
  }
  out.append(digits, 16);
}

// A moment as take_record_moment reads it: the wall clock alone where the boot is not known.
void put_record_moment(std::string& out, const RecordMoment& moment) {
  if (!(moment.boot == VersionKey{})) {
    version_key_append(out, moment.boot);
    put_number(out, static_cast<std::uint64_t>(moment.boot_ms));
  }
  put_number(out, static_cast<std::uint64_t>(moment.wall_ms));
}

}  // namespace

void version_key_append(std::string& out, const VersionKey& key) {
  const std::size_t at = out.size();
  out.resize(at + 32);
  char* text = out.data() + at;
  for (int i = 0; i < 16; ++i) {
    text[15 - i] = kHexDigits[(key.high >> (4 * i)) & 15];
    text[31 - i] = kHexDigits[(key.low >> (4 * i)) & 15];
  }
}

std::string version_key_text(const VersionKey& key) {
  std::string text;
  version_key_append(text, key);
  return text;
}

VersionKey version_key_of(std::string_view digits) {
  VersionKey key;
  bool upper = false;
  if (!take_key(digits, key, upper) || upper) return {};
  return key;
}

LeftMark left_mark_of(ListingLeaving how, std::string_view list) {
  switch (how) {
    case ListingLeaving::none: return LeftMark::none;
    case ListingLeaving::deleted: return LeftMark::deleted;
    case ListingLeaving::vanished: return LeftMark::vanished;
    case ListingLeaving::moved: return list == kListOnSale ? LeftMark::on_sale : LeftMark::warehouse;
  }
  return LeftMark::none;
}

PublishMoment publish_moment_of(const RecordMoment& moment) {
  PublishMoment m;
  if (!(moment.boot == VersionKey{})) {
    m.boot_id = version_key_text(moment.boot);
    m.boot_ms = moment.boot_ms;
  }
  m.at = moment.wall_ms;
  return m;
}

RecordMoment record_moment_of(const PublishMoment& moment) {
  RecordMoment m;
  m.boot = version_key_of(moment.boot_id);
  if (!(m.boot == VersionKey{})) m.boot_ms = moment.boot_ms;
  m.wall_ms = moment.at;
  return m;
}

PublishMemory publish_memory_of(const PublishRecordEntry& entry) {
  PublishMemory m;
  m.state = entry.state;
  m.shop_id = entry.shop_id;
  m.item_id = entry.item_id;
  m.title = entry.title;
  m.note = entry.note;
  m.sent_at = entry.sent_at;
  if (!(entry.sent_boot == VersionKey{})) {
    m.sent_boot_id = version_key_text(entry.sent_boot);
    m.sent_boot_ms = entry.sent_boot_ms;
  }
  if (!(entry.source == VersionKey{})) m.source = version_key_text(entry.source);
  m.seen = entry.seen;
  if (!(entry.looked_boot == VersionKey{})) {
    m.looked_boot_id = version_key_text(entry.looked_boot);
    m.looked_boot_ms = entry.looked_boot_ms;
  }
  m.hold_lag_ms = entry.hold_lag_ms;
  switch (entry.listing.left) {
    case LeftMark::none: break;
    case LeftMark::deleted: m.left = ListingLeaving::deleted; break;
    case LeftMark::vanished: m.left = ListingLeaving::vanished; break;
    case LeftMark::on_sale:
    case LeftMark::warehouse:
      m.left = ListingLeaving::moved;
      m.left_list = entry.listing.left == LeftMark::on_sale ? kListOnSale : kListWarehouse;
      break;
  }
  m.left_at = publish_moment_of(entry.listing.left_at);
  m.left_lag_ms = entry.listing.left_lag_ms;
  m.seen_at = publish_moment_of(entry.listing.seen_at);
  m.number = entry.number;
  m.sent_key = version_key_text(entry.sent);
  m.keys.reserve(entry.versions.size());
  for (const VersionKey& key : entry.versions) m.keys.push_back(version_key_text(key));
  return m;
}

void publish_record_line_write(std::string& out, std::string& keys, const PublishRecordEntry& e) {
  keys.clear();
  for (const VersionKey& key : e.versions) {
    if (!keys.empty()) keys += ',';
    version_key_append(keys, key);
  }
  put_number(out, e.number);
  out += kColumn;
  out += state_name(e.state);
  out += kColumn;
  put_hex(out, e.shop_id);
  out += kColumn;
  put_hex(out, e.item_id);
  out += kColumn;
  version_key_append(out, e.sent);
  out += kColumn;
  out += keys;
  out += kColumn;
  put_hex(out, e.title);
  out += kColumn;
  put_hex(out, e.note);
  // The columns after the note, each where it is known; a column not known stands empty
  // where a later column follows.
  const bool boot_known = !(e.sent_boot == VersionKey{});
  const ListingMarks& listing = e.listing;
  const bool moved_or_vanished = listing.left != LeftMark::none && listing.left != LeftMark::deleted;
  const auto has = [&](std::size_t column) {
    switch (column) {
      case kSentAtColumn: return e.sent_at > 0;
      case kSentAtColumn + 1:
      case kSentAtColumn + 2: return boot_known;
      case kSourceColumn: return !(e.source == VersionKey{});
      case kSeenColumn: return e.seen;
      case kFirstLookColumn: return !(e.looked_boot == VersionKey{});
      case kHoldLagColumn: return e.hold_lag_ms > 0;
      case kLeftColumn: return listing.left != LeftMark::none;
      case kLeftAtColumn: return moved_or_vanished && listing.left_at.known();
      case kLeftLagColumn: return moved_or_vanished && listing.left_lag_ms > 0;
      case kSeenAtColumn: return listing.seen_at.known();
      default: return false;
    }
  };
  std::size_t last = kSentAtColumn;
  for (std::size_t column = kMostColumns; column-- > kSentAtColumn;) {
    if (has(column)) {
      last = column + 1;
      break;
    }
  }
  for (std::size_t column = kSentAtColumn; column < last; ++column) {
    out += kColumn;
    if (!has(column)) continue;
    switch (column) {
      case kSentAtColumn: put_number(out, static_cast<std::uint64_t>(e.sent_at)); break;
      case kSentAtColumn + 1: version_key_append(out, e.sent_boot); break;
      case kSentAtColumn + 2: put_number(out, static_cast<std::uint64_t>(e.sent_boot_ms)); break;
      case kSourceColumn: version_key_append(out, e.source); break;
      case kSeenColumn: out += kSeen; break;
      case kFirstLookColumn:
        version_key_append(out, e.looked_boot);
        put_number(out, static_cast<std::uint64_t>(e.looked_boot_ms));
        break;
      case kHoldLagColumn: put_number(out, static_cast<std::uint64_t>(e.hold_lag_ms)); break;
      case kLeftColumn:
        for (const LeftName& name : kLeftNames) {
          if (name.mark == listing.left) out += name.letter;
        }
        break;
      case kLeftAtColumn: put_record_moment(out, listing.left_at); break;
      case kLeftLagColumn: put_number(out, static_cast<std::uint64_t>(listing.left_lag_ms)); break;
      case kSeenAtColumn: put_record_moment(out, listing.seen_at); break;
      default: break;
    }
  }
  out += '\n';
}

void publish_record_line_write(std::string& out, std::uint64_t number, const PublishMemory& m) {
  PublishRecordEntry entry;
  entry.number = number;
  entry.state = m.state;
  entry.shop_id = m.shop_id;
  entry.item_id = m.item_id;
  entry.title = m.title;
  entry.note = m.note;
  entry.sent_at = m.sent_at;
  entry.sent_boot = version_key_of(m.sent_boot_id);
  entry.sent_boot_ms = m.sent_boot_ms;
  entry.source = version_key_of(m.source);
  entry.seen = m.seen;
  entry.looked_boot = version_key_of(m.looked_boot_id);
  entry.looked_boot_ms = m.looked_boot_ms;
  entry.hold_lag_ms = m.hold_lag_ms;
  entry.listing.left = left_mark_of(m.left, m.left_list);
  entry.listing.left_at = record_moment_of(m.left_at);
  entry.listing.left_lag_ms = m.left_lag_ms;
  entry.listing.seen_at = record_moment_of(m.seen_at);
  entry.sent = version_key_of(m.sent_key);
  for (const std::string& key : m.keys) entry.versions.push_back(version_key_of(key));
  std::string keys;
  publish_record_line_write(out, keys, entry);
}

void publish_record_forgotten_write(std::string& out, std::uint64_t number) {
  put_number(out, number);
  out += kColumn;
  out += kForgotten;
  out += '\n';
}

// ---- the reader ---------------------------------------------------------------------------------

PublishRecordReader::PublishRecordReader(Take take, bool from_start)
    : take_(std::move(take)), header_expected_(from_start) {}

void PublishRecordReader::note(std::string_view what) {
  if (!problem_.empty()) problem_ += "；";
  problem_ += what;
  damaged(what);
}

void PublishRecordReader::damaged(std::string_view bytes) {
  // FNV-1a, going on from what came before.
  std::uint64_t hash = damage_ == 0 ? 0xcbf29ce484222325ULL : damage_;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  damage_ = hash == 0 ? 1 : hash;
}

void PublishRecordReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      offset_ += bytes.size();
      return;
    }
    offset_ += end + 1;
    if (partial_.empty()) {
      line(bytes.substr(0, end), true);
    } else {
      partial_.append(bytes.substr(0, end));
      line(partial_, true);
      partial_.clear();
    }
    whole_end_ = offset_;
    bytes.remove_prefix(end + 1);
  }
}

void PublishRecordReader::finish() {
  if (partial_.empty()) return;
  const std::string problem_before = problem_;
  const std::uint64_t damage_before = damage_;
  const std::uint64_t lines_before = lines_;
  const Take take = std::move(take_);
  take_ = [](const PublishRecordLine&) {};
  if (line(partial_, false)) {
    // It reads as a line, but whether it is all of one nobody can say: it is no entry,
    // and the file is kept aside as it was found.
    lines_ = lines_before;
    note("最后一行没有行尾");
    damaged(partial_);
  } else {
    // What a write cut short leaves: not a line of anyone's.
    problem_ = problem_before;
    damage_ = damage_before;
  }
  take_ = take;
  partial_.clear();
}

bool PublishRecordReader::line(std::string_view text, bool ended) {
  if (header_expected_ && text.starts_with(kByteOrderMark)) {
    text.remove_prefix(kByteOrderMark.size());
    note("文件开头有字节顺序标记");
  }
  if (text.ends_with('\r')) {
    text.remove_suffix(1);
    if (!crlf_noted_) note("行尾为回车换行");
    crlf_noted_ = true;
  }
  if (header_expected_) {
    header_expected_ = false;
    if (text == kPublishRecordHeader) return true;
    const std::string header = lower_ascii(trimmed(text));
    if (header.starts_with(kHeaderWords)) {
      const std::string_view format = trimmed(std::string_view(header).substr(kHeaderWords.size()));
      if (format == kFirstFormat && text == kFirstFormatHeader) {
        first_format_ = true;
        return true;
      }
      if (format == kFirstFormat || format == kJournalFormat) {
        first_format_ = format == kFirstFormat;
        note("文件头的写法不同");
      } else if (format_newer(format)) {
        // A later program's file: its lines are read as far as they are this format's.
        newer_format_ = std::string(format);
      } else {
        note("文件头的格式版本为" + std::string(format));
      }
      return true;
    }
    // No header: the line may still be one of ours.
    note("文件没有文件头");
  }

  bool upper = false;
  bool moment_unread = false;
  bool source_unread = false;
  bool marks_unread = false;
  if (!parse_line(text, parsed_, upper, moment_unread, source_unread, marks_unread)) {
    // An empty line breaks nothing; a line cut short at the end is not noted (finish).
    if (!text.empty() && ended) {
      if (text.size() > kHugeLine && !huge_noted_) {
        note("有一行长达" + std::to_string(text.size()) + "字节");
        huge_noted_ = true;
      }
      if (!broken_noted_) note("有无法读取的行");
      broken_noted_ = true;
      damaged(text);
    }
    return false;
  }
  if (upper && !upper_noted_) {
    note("有大写的十六进制数字");
    upper_noted_ = true;
  }
  if (moment_unread) {
    if (!moment_noted_) note("有无法读取的发送时间");
    moment_noted_ = true;
    damaged(text);
  }
  if (source_unread) {
    if (!source_noted_) note("有无法读取的商品来源");
    source_noted_ = true;
    damaged(text);
  }
  if (marks_unread) {
    if (!marks_noted_) note("有无法读取的商品显示记录");
    marks_noted_ = true;
    damaged(text);
  }
  ++lines_;
  take_(parsed_);
  return true;
}

std::vector<PublishMemory> publish_record_entries_of(std::string_view text) {
  // Entries by their number; those of the first format each on its own.
  std::vector<std::optional<PublishMemory>> entries;
  std::map<std::uint64_t, std::size_t> at;
  PublishRecordReader reader(
      [&](const PublishRecordLine& line) {
        if (line.number != 0) {
          if (const auto found = at.find(line.number); found != at.end()) entries[found->second].reset();
          if (line.forgotten) {
            at.erase(line.number);
            return;
          }
          at[line.number] = entries.size();
        }
        entries.emplace_back(publish_memory_of(line));
      },
      true);
  reader.feed(text);
  reader.finish();
  std::vector<PublishMemory> out;
  for (auto& entry : entries) {
    if (entry) out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace tavrilo::items
