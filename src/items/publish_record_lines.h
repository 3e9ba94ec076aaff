#pragma once
// The lines of the publish record's file. The file is a journal: a header line, then one
// line for every change, appended: an entry as it now stands (under the entry's number,
// a later line of the number replacing an earlier one), or the number of an entry that
// is gone. Every text column is hex, so that no tab, line end or zero byte inside a text
// can break a line.
//
//   tavrilo publish record 2
//   <number>\t<state>\t<shop>\t<item id>\t<version sent>\t<versions>\t<title>\t<note>[\t<sent at>[\t<boot>\t<since boot>[\t<source>[\t<seen>[\t<first look>[\t<hold lag>[\t<left>[\t<left at>[\t<left lag>[\t<seen at>]]]]]]]]]]
//   <number>\tforgotten
//
// A number is 16 hex digits; <sent at>, the moment the entry's save request left (Unix
// milliseconds, 16 hex digits), follows only on the line of an entry that has one; <boot>
// (the boot's id, 32 hex digits) and <since boot> (milliseconds since that boot began, 16
// hex digits) give the same moment on the boot's own clock, when it was known. <source>
// (32 hex digits, publish_item_source) names the item's source, which its edits leave as
// it is; it follows on the line of an entry whose item has one, after the three moment
// columns, which then stand even where a moment is not known (empty). <seen> is "1" once a
// reading of the shop's goods has shown the entry's listing; <first look> (the boot's id
// and the milliseconds since that boot began, 48 hex digits) is when a hold of the entry's
// save first looked at it; <hold lag> (milliseconds, 16 hex digits) is how long a listing of
// the save may lag behind it in the goods list, as the setting was when a hold of the listing
// began. <left> says what the program learnt of the listing leaving the goods lists: "d" the
// shop items window deleted it, "s" or "w" that window moved it on sale or into the warehouse,
// "v" a whole look missed it otherwise; <left at> is when (the move, or the first look that
// missed it), <left lag> (16 hex digits) the listing lag its wait keeps, and <seen at> when a
// reading last showed the listing, which ends a leaving before it (not a deletion). A moment
// (<left at>, <seen at>) is 64 hex digits, the boot's id, the milliseconds since that boot
// began and the wall clock's Unix milliseconds, or 16, the wall clock's alone where the boot
// was not known. A deletion has no moment or lag; a move or a vanishing without both reads
// as nothing learnt. Each follows where it is known, every column before it then standing
// (empty where not known). A line is an entry
// only when it is whole: with its line end, and with every column as the writer writes
// it. The times are input like any column: a time column that does not read, or reads
// beyond kLatestMoment, leaves the entry without that moment (a save whose time is not
// known), and is noted; a source column that does not read leaves it without its source,
// and a seen, first-look, hold-lag, leaving or seen-at column that does not read leaves the
// entry without it (not seen; no look yet; no lag kept; nothing learnt of a leaving; no
// sighting's moment), noted alike. An older program's reader passes the hold lag and the
// columns after it over as a later program's columns (below), and a line without them keeps
// no lag and knows nothing of the listing's leaving.
//
// The files of the first format (header "... 1") hold whole entries without numbers, one
// a line; they are read as they are and rewritten in the journal's format before anything
// is appended.
//
// Other versions of the program share the folder: a line with columns after those above (a
// later version's) is read by the columns above, the rest passed over, and is no damage; an
// empty time or source column is a value not known, so that such a line without moments or
// source keeps their places. A column added later must therefore be one whose absence reads safely: this
// program's lines lack it, and a file it writes anew leaves it out. A change that cannot be
// read so names a newer format in the header, and a file whose header names a format newer
// than kPublishRecordFormat is never written by this program (nor is a save sent with it).
//
// The reader takes what it can: a byte-order mark, CR LF line ends, a header in another
// case or with blanks, another format's number, upper-case hex, a line that does not
// parse or one of a huge size are passed over or read as meant, and noted, so that the
// owner keeps the file aside before it ever writes it anew.

#include "items/publish_record.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

inline constexpr std::string_view kPublishRecordHeader = "tavrilo publish record 2";
// The columns of an entry's line this program reads (its number, the entry's seven and the
// eleven after them); a later program's come after them.
inline constexpr std::size_t kPublishRecordColumns = 19;
// The format the header names, as a number: a file of a greater one is a newer program's.
inline constexpr std::uint64_t kPublishRecordFormat = 2;

// A moment as a line holds it: the boot's id (zeros: not known) and the milliseconds since
// that boot began, and the wall clock's Unix milliseconds (0: not known).
struct RecordMoment {
  VersionKey boot;
  std::int64_t boot_ms = 0;
  std::int64_t wall_ms = 0;
  bool known() const { return wall_ms > 0 || !(boot == VersionKey{}); }
  bool operator==(const RecordMoment&) const = default;
};

// What was learnt of a listing leaving the goods lists, as <left> says it. The order is the
// one two leavings of the same moment are taken in (the later stands).
enum class LeftMark : std::uint8_t { none, vanished, warehouse, on_sale, deleted };

// What readings and the shop items window learnt of an entry's listing (PublishMemory's
// left, left_list, left_at, left_lag_ms and seen_at).
struct ListingMarks {
  LeftMark left = LeftMark::none;
  RecordMoment left_at;          // none for a deletion
  std::int64_t left_lag_ms = 0;  // the lag the wait keeps; 0 for a deletion
  RecordMoment seen_at;          // the last sighting; none: not known
  bool operator==(const ListingMarks&) const = default;
};

// An entry as its line holds it: an entry of the first format has no number (0). The
// versions, the oldest first, hold the version sent.
struct PublishRecordEntry {
  std::uint64_t number = 0;
  PublishMemory::State state = PublishMemory::State::unsettled;
  std::string shop_id;
  std::string item_id;
  std::string title;
  std::string note;
  VersionKey sent;
  std::vector<VersionKey> versions;
  std::int64_t sent_at = 0;  // Unix milliseconds; 0: not known
  VersionKey sent_boot;       // the boot's id; zeros: not known
  std::int64_t sent_boot_ms = 0;
  VersionKey source;          // the item's source (publish_item_source); zeros: not known
  bool seen = false;          // a reading of the shop's goods has shown the listing
  VersionKey looked_boot;     // the boot of a hold's first look at the save; zeros: none
  std::int64_t looked_boot_ms = 0;
  std::int64_t hold_lag_ms = 0;  // the listing lag a hold of the save keeps; 0: none
  ListingMarks listing;          // what was learnt of the listing leaving the lists
};

// The latest moment a time column may hold, in milliseconds: the last the program's clock
// can hold (the year 2262), so that no moment read converts beyond it.
inline constexpr std::int64_t kLatestMoment =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count();

// One line read: an entry as it now stands, or an entry that is gone (`forgotten`, its
// number alone read).
struct PublishRecordLine : PublishRecordEntry {
  bool forgotten = false;
};

// A digest's 32 lower-case hex digits, appended or given; and back (zeros for a text that
// is no digest).
void version_key_append(std::string& out, const VersionKey& key);
std::string version_key_text(const VersionKey& key);
VersionKey version_key_of(std::string_view digits);

// <left> for a leaving as the record's callers tell it (the list a move took it to, as
// PublishMemory::left_list names it: a move anywhere but on sale is into the warehouse).
LeftMark left_mark_of(ListingLeaving how, std::string_view list);

// The entry as the record's callers see it.
PublishMemory publish_memory_of(const PublishRecordEntry& entry);
// A moment as the record's callers see it, and back.
PublishMoment publish_moment_of(const RecordMoment& moment);
RecordMoment record_moment_of(const PublishMoment& moment);

// Appends the entry's line, its line end included; `keys` is a buffer the caller may keep
// for the next line.
void publish_record_line_write(std::string& out, std::string& keys, const PublishRecordEntry& entry);
// Appends the line of entry `number` as `memory` says.
void publish_record_line_write(std::string& out, std::uint64_t number, const PublishMemory& memory);
// Appends the line saying that entry `number` is gone.
void publish_record_forgotten_write(std::string& out, std::uint64_t number);

// Reads the file's bytes as they come, in pieces of any size; every line that parses goes
// to `take` in the file's order. The line handed over is the reader's own, filled anew for
// every line (its texts keep their memory): `take` copies what it keeps.
class PublishRecordReader {
 public:
  using Take = std::function<void(const PublishRecordLine& line)>;
  // `from_start`: the bytes begin at the file's start (a header is expected); else they
  // continue a file read before (what another copy appended).
  PublishRecordReader(Take take, bool from_start);

  void feed(std::string_view bytes);
  // The end of the bytes: a last line without a line end is never an entry. One that
  // does not parse is what a write cut short leaves, and is passed over unnoted; one that
  // parses (a line end an editor dropped, or a write cut just after a column) is noted,
  // so that the file is kept aside before it is written anew.
  void finish();

  // Everything read was as this program writes it (the first format counts as such).
  bool understood() const { return problem_.empty(); }
  // What was not (GBK, for the log and the seller); empty when everything was.
  const std::string& problem() const { return problem_; }
  // The header named the first format: the file is to be rewritten before appending.
  bool first_format() const { return first_format_; }
  // The format the header named when it is newer than kPublishRecordFormat (its text);
  // empty otherwise. Such a file is not this program's to write, nor its to mend: what
  // did not read in it is no damage to keep aside.
  const std::string& newer_format() const { return newer_format_; }
  // The lines that parsed.
  std::uint64_t lines() const { return lines_; }
  // How many bytes were fed.
  std::uint64_t bytes() const { return offset_; }
  // Where the bytes end in whole lines. A part of a line after it is what a cut write
  // left.
  std::uint64_t whole_end() const { return whole_end_; }
  // What was not understood, as a number: the same damage found again gives the same
  // number (whatever else the file holds), so that it is kept aside once.
  std::uint64_t damage() const { return damage_; }

  // A line longer than this that does not parse is named by its size; a line of ours of
  // any size (a huge title) is no damage.
  static constexpr std::size_t kHugeLine = 1 << 20;

 private:
  // Reads one line (its line end taken off); false when it was neither the header nor a
  // line that parses.
  bool line(std::string_view text, bool ended);
  void note(std::string_view what);
  // Adds `bytes` to the damage's number.
  void damaged(std::string_view bytes);

  Take take_;
  PublishRecordLine parsed_;
  bool header_expected_;
  bool first_format_ = false;
  std::string newer_format_;
  std::string partial_;
  std::uint64_t offset_ = 0;
  std::uint64_t whole_end_ = 0;
  std::uint64_t lines_ = 0;
  std::uint64_t damage_ = 0;
  bool crlf_noted_ = false;
  bool upper_noted_ = false;
  bool broken_noted_ = false;
  bool moment_noted_ = false;
  bool source_noted_ = false;
  bool marks_noted_ = false;
  bool huge_noted_ = false;
  std::string problem_;
};

// The entries of a whole file's text, in the file's order, a later line of an entry's
// number standing for it in its place: for tests and tools that look at a file.
std::vector<PublishMemory> publish_record_entries_of(std::string_view text);

}  // namespace tavrilo::items
