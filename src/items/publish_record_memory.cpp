#include "items/publish_record_memory.h"

#include "items/item_record.h"
#include "platform/md5.h"
#include "web/text_routines.h"

#include <array>
#include <functional>
#include <iterator>
#include <tuple>
#include <utility>

namespace tavrilo::items {
namespace {

constexpr std::size_t kVersionsKept = PublishRecord::kVersionsKept;

// The item's content: the record after its second field (its first two fields are the
// published mark and the origin). A trailing "|" is the line's, not a field's: the record
// splits into the same fields with or without it.
std::string_view item_content_of(std::string_view record) {
  std::size_t at = 0;
  for (int separators = 0; separators < 2; ++separators) {
    const std::size_t bar = record.find('|', at);
    if (bar == std::string_view::npos) return {};
    at = bar + 1;
  }
  std::string_view content = record.substr(at);
  if (content.ends_with('|')) content.remove_suffix(1);
  return content;
}

// Whether a picture list's entry is an address on the web (what a collection of the page
// gives again), not a file of this machine's.
bool web_address(std::string_view entry) {
  return web::starts_with_ignoring_case(entry, "http://") || web::starts_with_ignoring_case(entry, "https://");
}

// The picture fields of a record (14 to 19, from 0: 13 to 18), and the record's fields up to
// the last of them as item_record_fields_view gives them.
constexpr std::size_t kFirstPictures = 13;
constexpr std::size_t kLastPictures = 18;
using PictureFields = std::array<std::string_view, kLastPictures + 1>;

// The pictures of a record (fields 14 to 19) as one text; empty when it has none. Where the
// record names pictures on the web, those alone: a collection of the item's page cuts its
// long pictures into files of its own folder (临时图片, a folder a second collection names
// anew), while the addresses are the page's. A record of files alone is known by them.
// `count`: how many fields the record has.
std::string item_pictures_of(const PictureFields& fields, std::size_t count) {
  constexpr std::size_t kFirst = kFirstPictures;
  constexpr std::size_t kLast = kLastPictures;
  if (count <= kLast) return {};
  std::string pictures;
  std::string addresses;
  bool any = false;
  for (std::size_t i = kFirst; i <= kLast; ++i) {
    const std::string_view field = fields[i] == kEmptyField ? std::string_view() : fields[i];
    any = any || !field.empty();
    pictures += field;
    pictures += '|';
    for (std::string_view rest = field; !rest.empty();) {
      const std::size_t comma = rest.find(',');
      const std::string_view entry = rest.substr(0, comma);
      if (web_address(entry)) {
        addresses += entry;
        addresses += ',';
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    addresses += '|';
  }
  if (!any) return {};
  return addresses.find_first_not_of('|') != std::string::npos ? addresses : pictures;
}

VersionKey digest_key(std::string_view text) {
  unsigned char digest[16];
  VersionKey key;
  if (!platform::md5_digest(text, digest)) return key;
  for (int i = 0; i < 8; ++i) {
    key.high = key.high << 8 | digest[i];
    key.low = key.low << 8 | digest[8 + i];
  }
  return key;
}

VersionKey source_key_of(const PictureFields& fields, std::size_t count) {
  const std::string pictures = item_pictures_of(fields, count);
  return pictures.empty() ? VersionKey{} : digest_key(pictures);
}

}  // namespace

VersionKey record_source_key(std::string_view record) {
  PictureFields fields;
  return source_key_of(fields, item_record_fields_view(record, fields));
}

PublishItemKeys publish_item_keys(std::string_view record) {
  // Field 3 (the title), field 9 (the code) and the pictures, from one reading of the fields.
  PictureFields fields;
  const std::size_t count = item_record_fields_view(record, fields);
  PublishItemKeys keys;
  keys.version = record_version_key(record);
  keys.source = source_key_of(fields, count);
  if (count > 2) keys.title = publish_title_of_field(fields[2]);
  if (count > 8) keys.code = std::string(fields[8]);
  keys.published = item_record_published(record);
  return keys;
}

std::string PublishItemKeys::version_text() const { return version_key_text(version); }

std::string PublishItemKeys::source_text() const {
  return source == VersionKey{} ? std::string() : version_key_text(source);
}

std::string publish_item_source(std::string_view record) {
  const VersionKey key = record_source_key(record);
  return key == VersionKey{} ? std::string() : version_key_text(key);
}

VersionKey record_version_key(std::string_view record) { return digest_key(item_content_of(record)); }

std::string publish_item_key(std::string_view record) {
  return platform::md5_hex_lower(item_content_of(record));
}

// ---- a listing leaving the goods lists ----------------------------------------------------------

namespace {

// The moments' fields in a fixed order: two moments neither of which came after the other
// (another boot's, the same wall clock) are still taken in one order by every copy.
auto moment_fields(const RecordMoment& m) { return std::make_tuple(m.boot.high, m.boot.low, m.boot_ms, m.wall_ms); }

// Whether the leaving of `a` came after that of `b` (the same moment: the mark ordered later,
// then the fields).
bool leaving_after(const ListingMarks& a, const ListingMarks& b) {
  if (moment_after(a.left_at, b.left_at)) return true;
  if (moment_after(b.left_at, a.left_at)) return false;
  return std::make_tuple(a.left, moment_fields(a.left_at), a.left_lag_ms) >
         std::make_tuple(b.left, moment_fields(b.left_at), b.left_lag_ms);
}

// How long after `at` a wait that began at `from` and keeps `lag_ms` ends, on the clock the
// two moments share (the boot's within one boot, else the wall clock).
std::int64_t ends_after(const RecordMoment& from, std::int64_t lag_ms, const RecordMoment& at) {
  if (!(from.boot == VersionKey{}) && from.boot == at.boot) return from.boot_ms + lag_ms - at.boot_ms;
  return from.wall_ms + lag_ms - at.wall_ms;
}

}  // namespace

bool first_look_later(const PublishRecordEntry& entry, const VersionKey& boot, std::int64_t boot_ms) {
  if (entry.looked_boot == VersionKey{}) return boot == VersionKey{};
  return boot == VersionKey{} || !(entry.looked_boot == boot) || entry.looked_boot_ms >= boot_ms;
}

bool moment_after(const RecordMoment& a, const RecordMoment& b) {
  if (!(a.boot == VersionKey{}) && a.boot == b.boot) return a.boot_ms > b.boot_ms;
  return a.wall_ms > b.wall_ms;
}

bool leaving_stands(const ListingMarks& marks) {
  if (marks.left == LeftMark::deleted) return true;
  return marks.left != LeftMark::none && !moment_after(marks.seen_at, marks.left_at);
}

ListingMarks listing_leaving(LeftMark how, const RecordMoment& now, std::int64_t lag_ms) {
  ListingMarks left;
  left.left = how;
  if (how != LeftMark::deleted) {
    left.left_at = now;
    left.left_lag_ms = lag_ms;
  }
  return left;
}

bool listing_marks_join(ListingMarks& into, const ListingMarks& from) {
  const ListingMarks before = into;
  if (moment_after(from.seen_at, into.seen_at) ||
      (!moment_after(into.seen_at, from.seen_at) && moment_fields(from.seen_at) > moment_fields(into.seen_at))) {
    into.seen_at = from.seen_at;
  }
  if (into.left == LeftMark::deleted || from.left == LeftMark::deleted) {
    into.left = LeftMark::deleted;
    into.left_at = {};
    into.left_lag_ms = 0;
  } else if (from.left != LeftMark::none) {
    if (into.left == LeftMark::none || leaving_after(from, into)) {
      // The later leaving, its wait ending no earlier than the earlier one's.
      const std::int64_t earlier_end =
          into.left == LeftMark::none ? 0 : ends_after(into.left_at, into.left_lag_ms, from.left_at);
      into.left = from.left;
      into.left_at = from.left_at;
      into.left_lag_ms = std::max(from.left_lag_ms, earlier_end);
    } else {
      into.left_lag_ms = std::max(into.left_lag_ms, ends_after(from.left_at, from.left_lag_ms, into.left_at));
    }
  }
  return !(into == before);
}

PublishRecordMemory::PublishRecordMemory() { numbers_.seed(std::random_device{}()); }

std::uint64_t PublishRecordMemory::text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

void PublishRecordMemory::reserve(std::size_t count) {
  entries_.reserve(count);
  by_number_.reserve(count);
  by_title_.reserve(count);
  by_item_.reserve(count);
  by_source_.reserve(count);
  by_version_.reserve(3 * count);  // made room for the versions kept once the entries are read
}

PublishRecordMemory::Room PublishRecordMemory::room_for(std::size_t count) {
  Room room;
  room.entries.reserve(count);
  room.versions = VersionIndex::room_for(count * (kVersionsKept + 1));
  room.numbers = NumberIndex::room_for(count);
  room.titles = NumberIndex::room_for(count);
  room.listings = NumberIndex::room_for(count);
  room.sources = VersionIndex::room_for(count);
  return room;
}

bool PublishRecordMemory::has_room_for(std::size_t count) const {
  return entries_.capacity() >= count && by_version_.has_room(count * (kVersionsKept + 1)) &&
         by_number_.has_room(count) && by_title_.has_room(count) && by_item_.has_room(count) &&
         by_source_.has_room(count);
}

void PublishRecordMemory::take_room(Room& room) {
  if (room.entries.capacity() > entries_.capacity()) {
    room.entries.insert(room.entries.end(), std::make_move_iterator(entries_.begin()),
                        std::make_move_iterator(entries_.end()));
    entries_.swap(room.entries);
  }
  by_version_.take_room(std::move(room.versions));
  by_number_.take_room(std::move(room.numbers));
  by_title_.take_room(std::move(room.titles));
  by_item_.take_room(std::move(room.listings));
  by_source_.take_room(std::move(room.sources));
}

std::uint64_t PublishRecordMemory::new_number() {
  for (;;) {
    const std::uint64_t number = numbers_();
    if (number != 0 && !by_number_.contains(number)) return number;
  }
}

std::uint32_t PublishRecordMemory::put(RecordEntry entry) {
  const std::uint64_t title = entry.title.empty() ? 0 : text_hash(entry.title);
  std::uint32_t at = 0;
  if (const std::optional<std::uint32_t> found = by_number_.find(entry.number)) {
    // A later line of the entry, or a change of it: it keeps its slot.
    at = *found;
    const RecordEntry& before = entries_[at];
    // What a reading of the shop and a hold's look learnt stays where the line does not say
    // it (a writer that does not keep it, another copy that did not learn it): a listing
    // once seen was seen as long as it is the entry's listing, as was what was learnt of its
    // leaving the lists (joined), and a save's first look was as long as it is the entry's
    // save.
    if (!entry.item_id.empty() && entry.item_id == before.item_id) {
      entry.seen = entry.seen || before.seen;
      listing_marks_join(entry.listing, before.listing);
    }
    const bool same_save = entry.sent_at == before.sent_at && entry.sent_boot == before.sent_boot &&
                           entry.sent_boot_ms == before.sent_boot_ms;
    if (same_save) {
      // Of two first looks at the save, the later within one boot: each is where a row
      // named its end from, and no named end moves earlier (a look of another boot reads as
      // none in this one). The line's look stands otherwise.
      if (!first_look_later(entry, before.looked_boot, before.looked_boot_ms)) {
        entry.looked_boot = before.looked_boot;
        entry.looked_boot_ms = before.looked_boot_ms;
      }
      // The moment this run's clock keeps of the look kept; one it keeps of another look is
      // made again from the boot's clock when a hold asks.
      if (!entry.looked_steady_ms && entry.looked_boot == before.looked_boot &&
          entry.looked_boot_ms == before.looked_boot_ms) {
        entry.looked_steady_ms = before.looked_steady_ms;
      }
    }
    // Of two lags kept for one save (two copies' holds began with different settings), the
    // longer: each is the end a row named, and no named end moves earlier.
    if (same_save) entry.hold_lag_ms = std::max(entry.hold_lag_ms, before.hold_lag_ms);
    unindex(at);
    entries_[at] = std::move(entry);
  } else {
    at = static_cast<std::uint32_t>(entries_.size());
    by_number_.insert(entry.number, at);
    entries_.push_back(std::move(entry));
  }
  RecordEntry& e = entries_[at];
  e.order = next_order_++;
  // Room for the versions kept at once: an edit of every published item then allocates
  // nothing for them.
  if (e.versions.capacity() < kVersionsKept + 2) e.versions.reserve(kVersionsKept + 2);
  for (const VersionKey& key : e.versions) by_version_.insert(key, at);
  if (!e.title.empty()) by_title_.insert(title, at);
  if (!e.item_id.empty()) by_item_.insert(text_hash(e.item_id), at);
  if (!(e.source == VersionKey{})) by_source_.insert(e.source, at);
  if (e.state != PublishMemory::State::published) ++unsettled_;
  return at;
}

void PublishRecordMemory::prefetch_slots(const PublishRecordEntry& entry, std::size_t ahead) const {
  const auto at = static_cast<std::uint32_t>(entries_.size() + ahead);
  by_number_.prefetch(entry.number);
  for (const VersionKey& key : entry.versions) by_version_.prefetch(key, at);
  if (!entry.title.empty()) by_title_.prefetch(text_hash(entry.title), at);
  if (!entry.item_id.empty()) by_item_.prefetch(text_hash(entry.item_id), at);
  if (!(entry.source == VersionKey{})) by_source_.prefetch(entry.source, at);
}

void PublishRecordMemory::unindex(std::uint32_t at) {
  const RecordEntry& entry = entries_[at];
  for (const VersionKey& key : entry.versions) by_version_.erase(key, at);
  if (!entry.title.empty()) by_title_.erase(text_hash(entry.title), at);
  if (!entry.item_id.empty()) by_item_.erase(text_hash(entry.item_id), at);
  if (!(entry.source == VersionKey{})) by_source_.erase(entry.source, at);
  if (entry.state != PublishMemory::State::published) --unsettled_;
}

void PublishRecordMemory::drop(std::uint32_t at) {
  RecordEntry& entry = entries_[at];
  if (!entry.alive()) return;
  unindex(at);
  by_number_.erase(entry.number, at);
  // The slot stays, empty, until the next start.
  entry = RecordEntry{};
}

bool PublishRecordMemory::see(std::uint32_t at) {
  RecordEntry& entry = entries_[at];
  if (!entry.alive() || entry.seen) return false;
  entry.seen = true;
  return true;
}

std::int64_t PublishRecordMemory::first_look(std::uint32_t at, const VersionKey& boot_now, std::int64_t since_boot_ms,
                                             std::int64_t steady_ms, std::int64_t wall_ms, bool& first) {
  RecordEntry& entry = entries_[at];
  first = false;
  if (!entry.looked_steady_ms && !(boot_now == VersionKey{}) && entry.looked_boot == boot_now &&
      entry.looked_boot_ms >= 0 && entry.looked_boot_ms <= since_boot_ms &&
      !look_before_save(entry, since_boot_ms, wall_ms)) {
    // A look of this boot that the line kept (an earlier run, another copy): the boot's clock
    // tells how long ago it was.
    entry.looked_steady_ms = steady_ms - (since_boot_ms - entry.looked_boot_ms);
  }
  if (!entry.looked_steady_ms) {
    // The first look, or one of another boot (or ahead of this boot's clock, or before the
    // save it looked at, which no look can be): from now on.
    first = true;
    entry.looked_steady_ms = steady_ms;
    entry.looked_boot = boot_now;
    entry.looked_boot_ms = boot_now == VersionKey{} ? 0 : since_boot_ms;
  }
  return std::max<std::int64_t>(0, steady_ms - *entry.looked_steady_ms);
}

bool PublishRecordMemory::look_before_save(const RecordEntry& entry, std::int64_t since_boot_ms, std::int64_t wall_ms) {
  // Within the save's own boot its clock orders the two exactly; a save of another boot
  // came before this one, whose look this is.
  if (!(entry.sent_boot == VersionKey{})) {
    return entry.sent_boot == entry.looked_boot && entry.looked_boot_ms < entry.sent_boot_ms;
  }
  // A save whose boot was not kept: only the wall clock can order them, by the look's moment
  // on it now (this boot's clock is the look's). A wall clock set back since the save makes
  // a look after it seem before it: the hold then runs from now, longer, never shorter.
  if (entry.sent_at <= 0 || wall_ms <= 0) return false;
  return wall_ms - (since_boot_ms - entry.looked_boot_ms) < entry.sent_at;
}

std::int64_t PublishRecordMemory::keep_hold_lag(std::uint32_t at, std::int64_t lag_ms, bool& kept_now) {
  RecordEntry& entry = entries_[at];
  kept_now = false;
  if (entry.hold_lag_ms > 0) return entry.hold_lag_ms;
  if (lag_ms <= 0) return lag_ms;
  entry.hold_lag_ms = lag_ms;
  kept_now = true;
  return lag_ms;
}

bool PublishRecordMemory::join_listing(std::uint32_t at, const ListingMarks& learnt) {
  RecordEntry& entry = entries_[at];
  if (!entry.alive() || entry.item_id.empty()) return false;
  return listing_marks_join(entry.listing, learnt);
}

bool PublishRecordMemory::leave(std::uint32_t at, LeftMark how, const RecordMoment& now, std::int64_t lag_ms) {
  // A wait of no length tells nothing (no line could keep it).
  if (how != LeftMark::deleted && lag_ms <= 0) return false;
  if (how == LeftMark::vanished && leaving_stands(entries_[at].listing)) return false;
  return join_listing(at, listing_leaving(how, now, lag_ms));
}

bool PublishRecordMemory::back(std::uint32_t at, const RecordMoment& now) {
  RecordEntry& entry = entries_[at];
  if (!entry.alive() || entry.item_id.empty()) return false;
  const bool stood = leaving_stands(entry.listing);
  const bool seen_before = entry.seen;
  entry.seen = true;
  ListingMarks sighting;
  sighting.seen_at = now;
  listing_marks_join(entry.listing, sighting);
  return !seen_before || (stood && !leaving_stands(entry.listing));
}

std::uint64_t PublishRecordMemory::renumber(std::uint32_t at) {
  RecordEntry& entry = entries_[at];
  const std::uint64_t number = new_number();
  by_number_.erase(entry.number, at);
  by_number_.insert(number, at);
  entry.number = number;
  return number;
}

std::optional<std::uint32_t> PublishRecordMemory::newest_holding(const VersionKey& key,
                                                                 std::string_view shop_id) const {
  std::optional<std::uint32_t> newest;
  each_holding(key, [&](std::uint32_t at) {
    if (entries_[at].shop_id == shop_id && (!newest || entries_[at].order > entries_[*newest].order)) newest = at;
  });
  return newest;
}

void PublishRecordMemory::add_version(std::uint32_t at, const VersionKey& key) {
  RecordEntry& entry = entries_[at];
  auto& versions = entry.versions;
  if (const auto found = std::find(versions.begin(), versions.end(), key); found != versions.end()) {
    // Known already: it becomes the newest again, so that it is the last to go.
    std::rotate(found, found + 1, versions.end());
  } else {
    versions.push_back(key);
    by_version_.insert(key, at);
  }
  // The version sent and the newest kVersionsKept others stay.
  std::size_t others = 0;
  for (const VersionKey& version : versions) others += version == entry.sent ? 0 : 1;
  while (others > kVersionsKept) {
    const auto oldest =
        std::find_if(versions.begin(), versions.end(), [&](const VersionKey& v) { return !(v == entry.sent); });
    by_version_.erase(*oldest, at);
    versions.erase(oldest);
    --others;
  }
  entry.order = next_order_++;
}

std::optional<std::uint32_t> PublishRecordMemory::apply(const PublishRecordLine& line) {
  // The versions copied into room for as many as an entry keeps (a copy keeps the room it
  // finds): put() would otherwise make it again.
  PublishRecordLine copy;
  copy.versions.reserve(std::max(line.versions.size(), kVersionsKept + 2));
  copy = line;
  return apply(std::move(copy));
}

std::optional<std::uint32_t> PublishRecordMemory::apply(PublishRecordLine&& line) {
  if (line.forgotten) {
    if (const std::optional<std::uint32_t> found = by_number_.find(line.number)) drop(*found);
    forgotten(line.number);
    return std::nullopt;
  }
  // A forgotten entry never comes back: a later line of its number is one of a copy that
  // wrote it before it read the forgetting (numbers are never given twice).
  if (!forgotten_set_.empty() && forgotten_set_.contains(line.number)) return std::nullopt;
  // The line's texts and versions move in: nothing is made anew here, under the record's
  // lock.
  RecordEntry entry;
  static_cast<PublishRecordEntry&>(entry) = std::move(line);
  if (entry.number == 0) entry.number = new_number();
  const std::uint32_t at = put(std::move(entry));
  // A file of the first format kept every version ever seen: the newest stay.
  RecordEntry& put_in = entries_[at];
  if (put_in.versions.size() > kVersionsKept + 1) {
    std::vector<VersionKey> all = std::move(put_in.versions);
    put_in.versions.clear();
    for (const VersionKey& key : all) by_version_.erase(key, at);
    put_in.versions.push_back(put_in.sent);
    by_version_.insert(put_in.sent, at);
    for (const VersionKey& key : all) {
      if (!(key == put_in.sent)) add_version(at, key);
    }
  }
  return at;
}

void PublishRecordMemory::clear() {
  entries_.clear();
  by_version_.clear();
  by_number_.clear();
  by_title_.clear();
  by_item_.clear();
  by_source_.clear();
  unsettled_ = 0;
}

void PublishRecordMemory::forgotten(std::uint64_t number) {
  if (forgotten_set_.insert(number).second) forgotten_.push_back(number);
}

std::vector<std::uint64_t> PublishRecordMemory::newest_forgotten(std::size_t count) const {
  const std::size_t first = forgotten_.size() > count ? forgotten_.size() - count : 0;
  return {forgotten_.begin() + static_cast<std::ptrdiff_t>(first), forgotten_.end()};
}

std::uint32_t PublishRecordMemory::remember(const VersionKey& key, PublishMemory memory) {
  const VersionKey sent = memory.sent_key.empty() ? key : version_key_of(memory.sent_key);
  const std::optional<std::uint32_t> same = newest_holding(key, memory.shop_id);
  RecordEntry entry;
  std::vector<VersionKey> earlier;
  if (same) {
    entry.number = entries_[*same].number;
    earlier = entries_[*same].versions;
    // The item's source stays what the entry knew when the line does not say.
    if (memory.source.empty()) entry.source = entries_[*same].source;
    // A later outcome of the same save keeps the moment it went out, on both clocks.
    if (memory.sent_at == 0 && memory.sent_boot_id.empty()) {
      memory.sent_at = entries_[*same].sent_at;
      memory.sent_boot_id = entries_[*same].sent_boot == VersionKey{} ? std::string()
                                                                      : version_key_text(entries_[*same].sent_boot);
      memory.sent_boot_ms = entries_[*same].sent_boot_ms;
    }
  } else {
    entry.number = new_number();
    // The item's first save into this shop: its versions known from another shop's
    // entry are its versions here too, so that forgetting that entry loses none of them.
    each_holding(key, [&](std::uint32_t at) {
      for (const VersionKey& version : entries_[at].versions) {
        if (std::find(earlier.begin(), earlier.end(), version) == earlier.end()) earlier.push_back(version);
      }
    });
  }
  entry.state = memory.state;
  entry.shop_id = std::move(memory.shop_id);
  entry.item_id = std::move(memory.item_id);
  entry.title = std::move(memory.title);
  entry.note = std::move(memory.note);
  entry.sent_at = memory.sent_at;
  entry.sent_boot = version_key_of(memory.sent_boot_id);
  entry.sent_boot_ms = memory.sent_boot_ms;
  if (!memory.source.empty()) entry.source = version_key_of(memory.source);
  entry.sent = sent;
  entry.versions.push_back(sent);
  const std::uint32_t at = put(std::move(entry));
  room_for_versions();
  for (const VersionKey& version : earlier) add_version(at, version);
  for (const std::string& version : memory.keys) add_version(at, version_key_of(version));
  add_version(at, key);
  return at;
}

}  // namespace tavrilo::items
