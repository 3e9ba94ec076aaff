// The text record of earlier releases (publish_record.txt) and its taking into the database.
// Its lines read back column by column: a column that does not read costs only itself, a later
// program's columns after this program's are no damage, a broken line costs only itself. Every
// format an earlier release wrote (header 1 and 2, lines of 8 to 19 columns) is taken in whole,
// once, in one transaction: the original kept aside as it was, a stub left in its place that
// earlier releases refuse to publish from; a start killed after the transaction and before the
// stub takes the text in again to the same, never over what the database learnt since.

#include "items/publish_record.h"

#include "items/publish_record_lines.h"
#include "items/publish_record_migration.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/record_read_back.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::items::record_migration {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using Leaving = PublishRecord::ListingLeaving;
using tavrilo::test::read_back_line;
using tavrilo::test::readable;
using tavrilo::test::ReadBack;

// A record with a title and a price; field 1 is the published mark, field 2 the origin.
std::string record_of(const std::string& title, const std::string& price = "100", const char* lead = "0|0|") {
  std::string line = tavrilo::test::item_line({{2, title}, {6, price}});
  return lead + line.substr(4);
}

PublishMemory memory_of(State state, const std::string& shop, const std::string& id, const std::string& note = {}) {
  PublishMemory m;
  m.state = state;
  m.shop_id = shop;
  m.item_id = id;
  m.title = "连衣裙";
  m.note = note;
  return m;
}

std::string file_bytes(const fs::path& path) { return platform::read_file(path).value_or(std::string()); }

// The names in `folder` that begin with `lead`.
std::vector<fs::path> files_with(const fs::path& folder, std::string_view lead) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(lead)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

constexpr std::string_view kTakenAside = "publish_record.taken-into-database-";

class PublishRecordMigrationTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  fs::path text_file() const { return folder.path() / std::string(kPublishRecordTextFileName); }
  tavrilo::test::TempFolder folder;
};

// ---- the text record's lines ------------------------------------------------------------------------

TEST_F(PublishRecordMigrationTest, TheLinesReadBackWholeAndABrokenLineCostsOnlyItself) {
  std::vector<PublishMemory> entries;
  const std::string titles[] = {"连衣裙", "带\t制表符\r\n和换行的标题", "引号\"与|竖线", "", std::string("零\0字节", 7)};
  for (std::size_t i = 0; i < std::size(titles); ++i) {
    PublishMemory m = memory_of(static_cast<State>(i % 3), i % 2 ? "shop" : "", std::to_string(880000 + i), "说明\t" + std::to_string(i));
    m.title = titles[i];
    m.sent_key = publish_item_key(record_of(std::to_string(i)));
    m.keys = {m.sent_key, publish_item_key(record_of(std::to_string(i), "1"))};
    entries.push_back(m);
  }
  const std::string text = PublishRecord::file_text(entries);
  const std::vector<PublishMemory> back = PublishRecord::file_entries(text);
  ASSERT_EQ(back.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(back[i].state, entries[i].state);
    EXPECT_EQ(back[i].shop_id, entries[i].shop_id);
    EXPECT_EQ(back[i].item_id, entries[i].item_id);
    EXPECT_EQ(readable(back[i].title), readable(entries[i].title));
    EXPECT_EQ(readable(back[i].note), readable(entries[i].note));
    EXPECT_EQ(back[i].sent_key, entries[i].sent_key);
    EXPECT_EQ(back[i].keys, entries[i].keys);
  }

  // Each kind of damage to the second line: it alone is lost.
  struct Damage {
    const char* what;
    std::function<std::string(std::string)> apply;
  };
  // Where column `n` of a line starts (column 0 is the state).
  const auto column = [](const std::string& line, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = line.find('\t', at) + 1;
    return at;
  };
  const Damage damages[] = {
      {"cut short", [](std::string line) { return line.substr(0, line.size() / 2); }},
      {"an unknown state", [&](std::string line) { return line.replace(0, column(line, 1) - 1, "lost"); }},
      {"a key that is no digest", [&](std::string line) { return line.replace(column(line, 3), 4, "zzzz"); }},
      {"odd hex", [](std::string line) { return line + "0"; }},
      // What a read that began inside a line would see: a number of fewer digits.
      {"a number cut short", [](std::string line) { return line.substr(4); }},
      // The versions column (column 5 of a line with its number) whole up to its second
      // key: the line is not read in part.
      {"a versions column damaged after its first key",
       [](std::string line) {
         std::size_t at = 0;
         for (int tabs = 0; at < line.size() && tabs < 5; ++at) tabs += line[at] == '\t' ? 1 : 0;
         line.replace(at + 33, 4, "zzzz");
         return line;
       }},
  };

  std::vector<std::string> lines;
  for (std::size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1) {
    lines.push_back(text.substr(at, next - at));
  }
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string damaged;
    for (std::size_t i = 0; i < lines.size(); ++i) damaged += (i == 2 ? damage.apply(lines[i]) : lines[i]) + "\r\n";
    const std::vector<PublishMemory> kept = PublishRecord::file_entries(damaged);
    ASSERT_EQ(kept.size(), entries.size() - 1);
    // And the file is flagged, so that it is kept aside before it is written anew.
    PublishRecordReader reader([](const PublishRecordLine&) {}, true);
    reader.feed(damaged);
    reader.finish();
    EXPECT_FALSE(reader.understood());
    EXPECT_EQ(kept[0].item_id, "880000");
    EXPECT_EQ(kept[1].item_id, "880002");
  }
  // A file without its header still gives every line that reads.
  EXPECT_EQ(PublishRecord::file_entries("not ours\n" + lines[1] + "\n").size(), 1u);

}

// The moment a save left, on the wall clock and on the boot's own, reads back; a line of
// an older program (the wall clock alone, or no moment) reads as it did; a moment column that
// does not read, or reads past what the clock can hold, costs only the moment (the entry
// stays, as a save whose time cannot be trusted), and the seller is told.
TEST_F(PublishRecordMigrationTest, ASavesMomentReadsBackOnBothClocksAndOneThatDoesNotReadCostsOnlyTheMoment) {
  PublishMemory m = memory_of(State::unsettled, "shop", "");
  m.sent_key = publish_item_key(record_of("连衣裙"));
  m.keys = {m.sent_key};
  m.sent_at = 1'780'000'000'123;
  m.sent_boot_id = "00112233445566778899aabbccddeeff";
  m.sent_boot_ms = 5'000'123;
  const std::string text = PublishRecord::file_text({m});
  const std::size_t header_end = text.find('\n') + 1;
  const std::string line = text.substr(header_end, text.size() - header_end - 1);
  std::string base = line;  // up to the note
  for (int i = 0; i < 3; ++i) base.erase(base.rfind('\t'));
  const auto hex16 = [](std::uint64_t n) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(n));
    return std::string(digits);
  };
  const std::string wall = "\t" + hex16(1'780'000'000'123);
  const std::string boot = "\t" + m.sent_boot_id + "\t" + hex16(5'000'123);
  struct Case {
    const char* what;
    std::string moments;
    std::int64_t sent_at;
    std::string boot_id;
    std::int64_t boot_ms;
    bool understood;
  };
  const Case cases[] = {
      {"both clocks", wall + boot, m.sent_at, m.sent_boot_id, m.sent_boot_ms, true},
      {"an older line: the wall clock alone", wall, m.sent_at, "", 0, true},
      {"an older line: no moment", "", 0, "", 0, true},
      {"a zero moment", "\t" + hex16(0), 0, "", 0, true},
      {"the last moment the clock holds", "\t" + hex16(kLatestMoment), kLatestMoment, "", 0, true},
      {"a moment past the year 2262", "\t" + hex16(kLatestMoment + 1), 0, "", 0, false},
      {"a moment past any number", "\tffffffffffffffff", 0, "", 0, false},
      {"a moment that is no number", "\t00000zz000000000", 0, "", 0, false},
      {"a moment cut short", "\t0000019f", 0, "", 0, false},
      {"a boot without its clock", wall + "\t" + m.sent_boot_id, m.sent_at, "", 0, false},
      {"a boot clock past the year 2262", wall + "\t" + m.sent_boot_id + "\tffffffffffffffff", m.sent_at, "", 0, false},
      {"a boot of zeros", wall + "\t" + std::string(32, '0') + "\t" + hex16(5), m.sent_at, "", 0, false},
      {"a boot that is no digest", wall + "\tzz112233445566778899aabbccddeeff\t" + hex16(5), m.sent_at, "", 0, false},
  };
  EXPECT_EQ(line, base + cases[0].moments);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file_text = text.substr(0, header_end) + base + c.moments + "\n";
    const std::vector<PublishMemory> back = PublishRecord::file_entries(file_text);
    ASSERT_EQ(back.size(), 1u) << "the entry stays";
    EXPECT_EQ(back[0].state, State::unsettled);
    EXPECT_EQ(back[0].sent_key, m.sent_key);
    EXPECT_EQ(back[0].sent_at, c.sent_at);
    EXPECT_EQ(back[0].sent_boot_id, c.boot_id);
    EXPECT_EQ(back[0].sent_boot_ms, c.boot_ms);
    PublishRecordReader reader([](const PublishRecordLine&) {}, true);
    reader.feed(file_text);
    reader.finish();
    EXPECT_EQ(reader.understood(), c.understood) << reader.problem();
  }

}

// The item's source follows the moment columns, which then stand even where a moment is not
// known; it reads back on its own and beside both clocks, and one that does not read costs
// only the source (the entry stays, the seller is told).
TEST_F(PublishRecordMigrationTest, AnItemsSourceReadsBackAndOneThatDoesNotReadCostsOnlyTheSource) {
  const std::string item = tavrilo::test::item_line({{2, "连衣裙"}, {13, "http://pic.example/a.jpg"}});
  ASSERT_FALSE(publish_item_source(item).empty());
  EXPECT_TRUE(publish_item_source(record_of("连衣裙")).empty()) << "no pictures, no source";
  PublishMemory m = memory_of(State::unsettled, "shop", "");
  m.sent_key = publish_item_key(item);
  m.keys = {m.sent_key};
  m.source = publish_item_source(item);
  PublishMemory clocked = m;
  clocked.sent_at = 1'780'000'000'123;
  clocked.sent_boot_id = "00112233445566778899aabbccddeeff";
  clocked.sent_boot_ms = 5'000'123;
  const auto line_of = [](const PublishMemory& entry) {
    const std::string text = PublishRecord::file_text({entry});
    return text.substr(text.find('\n') + 1);
  };
  const std::string bare = line_of(m);
  struct Case {
    const char* what;
    std::string line;
    std::string source;
    std::int64_t sent_at;
    std::string boot_id;
    bool understood;
  };
  const std::string before_source = line_of(clocked).substr(0, line_of(clocked).rfind('\t'));
  const Case cases[] = {
      // The three moment columns stand, as zeros.
      {"a source without a moment", bare, m.source, 0, "", true},
      {"a source beside both clocks", line_of(clocked), m.source, clocked.sent_at, clocked.sent_boot_id, true},
      {"a source that is no digest", before_source + "\tzz" + m.source.substr(2) + "\n", "", clocked.sent_at,
       clocked.sent_boot_id, false},
      {"a source of zeros", before_source + "\t" + std::string(32, '0') + "\n", "", clocked.sent_at,
       clocked.sent_boot_id, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadBack read = read_back_line(c.line);
    const std::vector<PublishMemory>& back = read.entries;
    ASSERT_EQ(back.size(), 1u) << "the entry stays";
    EXPECT_EQ(back[0].source, c.source);
    EXPECT_EQ(back[0].sent_key, m.sent_key);
    EXPECT_EQ(back[0].sent_at, c.sent_at);
    EXPECT_EQ(back[0].sent_boot_id, c.boot_id);
    EXPECT_EQ(read.understood, c.understood) << read.problem;
  }
}

// Whether a listing was seen, and when a hold first looked at a save, follow the source
// column, every column before them then standing; each reads back alone and beside the
// others, a line without them (an older writer's) reads as not seen and not looked at, and
// one that does not read costs only itself (the entry stays, the seller is told).
TEST_F(PublishRecordMigrationTest, ASeenMarkAndAFirstLookReadBackAndOneThatDoesNotReadCostsOnlyItself) {
  const std::string item = tavrilo::test::item_line({{2, "连衣裙"}, {13, "http://pic.example/a.jpg"}});
  PublishMemory m = memory_of(State::published, "shop", "880001");
  m.sent_key = publish_item_key(item);
  m.keys = {m.sent_key};
  const auto line_of = [](const PublishMemory& entry) {
    const std::string text = PublishRecord::file_text({entry});
    return text.substr(text.find('\n') + 1);
  };
  const std::string boot = "00112233445566778899aabbccddeeff";
  PublishMemory seen = m;
  seen.seen = true;
  PublishMemory looked = m;
  looked.looked_boot_id = boot;
  looked.looked_boot_ms = 7'000'123;
  PublishMemory all = looked;
  all.seen = true;
  all.source = publish_item_source(item);
  all.sent_at = 1'780'000'000'123;
  all.sent_boot_id = boot;
  all.sent_boot_ms = 5'000'123;
  const std::string bare = line_of(m);
  const std::string before_marks = bare.substr(0, bare.size() - 1) + "\t\t\t\t";
  struct Case {
    const char* what;
    std::string line;
    bool seen;
    std::string looked_boot;
    std::int64_t looked_ms;
    std::string source;
    bool understood;
  };
  const Case cases[] = {
      {"neither (an older writer's line)", bare, false, "", 0, "", true},
      {"seen alone", line_of(seen), true, "", 0, "", true},
      {"a first look alone", line_of(looked), false, boot, 7'000'123, "", true},
      {"both beside the clocks and the source", line_of(all), true, boot, 7'000'123, all.source, true},
      {"a seen mark of another word", before_marks + "\tja\n", false, "", 0, "", false},
      {"a first look cut short", before_marks + "\t\t" + boot + "00000000006acfc\n", false, "", 0, "", false},
      {"a first look of no boot", before_marks + "\t1\t" + std::string(32, '0') + "00000000006acfc3\n", true, "", 0, "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadBack read = read_back_line(c.line);
    const std::vector<PublishMemory>& back = read.entries;
    ASSERT_EQ(back.size(), 1u) << "the entry stays";
    EXPECT_EQ(back[0].item_id, "880001");
    EXPECT_EQ(back[0].seen, c.seen);
    EXPECT_EQ(back[0].looked_boot_id, c.looked_boot);
    EXPECT_EQ(back[0].looked_boot_ms, c.looked_ms);
    EXPECT_EQ(back[0].source, c.source);
    EXPECT_EQ(read.understood, c.understood) << readable(read.problem);
  }
}

// The listing lag a hold keeps reads back; a line without it (an older program's) keeps none,
// one that does not read costs only itself, and a later program's column after it is none.
TEST_F(PublishRecordMigrationTest, AHoldsListingLagReadsBack) {
  const std::string item = record_of("连衣裙");
  PublishMemory saved = memory_of(State::published, "A", "880001");
  saved.sent_at = 1'780'000'000'000;
  PublishMemory kept = saved;
  kept.sent_key = publish_item_key(item);
  kept.keys = {kept.sent_key};
  kept.hold_lag_ms = 90'000;
  const std::string text = PublishRecord::file_text({kept});
  const std::string line = text.substr(text.find('\n') + 1);
  ASSERT_TRUE(line.ends_with("\t\t0000000000015f90\n")) << "after the first look's column, empty";
  const std::string without = line.substr(0, line.rfind('\t')) + "\n";
  struct Case {
    const char* what;
    std::string line;
    std::int64_t lag;
    bool understood;
  };
  const Case cases[] = {
      {"kept", line, 90'000, true},
      {"an older program's line", without, 0, true},
      {"a lag that does not read", without.substr(0, without.size() - 1) + "\t15f9\n", 0, false},
      {"a later program's column after this program's",
       line.substr(0, line.size() - 1) + std::string(kPublishRecordColumns - 15, '\t') + "\tabc\n", 90'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadBack read = read_back_line(c.line);
    ASSERT_EQ(read.entries.size(), 1u) << "the entry stays";
    EXPECT_EQ(read.entries[0].item_id, "880001");
    EXPECT_EQ(read.entries[0].hold_lag_ms, c.lag);
    EXPECT_EQ(read.understood, c.understood) << readable(read.problem);
  }
}

constexpr char kListing[] = "880001";
const std::string kBoot = "00112233445566778899aabbccddeeff";

// Each column of a listing's leaving reads back alone and beside the others; a line without
// them (an older writer's) reads as nothing learnt; one that does not read costs only itself
// (the entry stays, the seller is told); a later program's column after them is no damage.
TEST_F(PublishRecordMigrationTest, ALeavingsColumnsReadBackAndOneThatDoesNotReadCostsOnlyItself) {
  PublishMemory m = memory_of(State::published, "A", kListing);
  m.sent_key = publish_item_key(record_of("连衣裙"));
  m.keys = {m.sent_key};
  const auto line_of = [](const PublishMemory& entry) {
    const std::string text = PublishRecord::file_text({entry});
    return text.substr(text.find('\n') + 1);
  };
  const PublishMoment at{kBoot, 7'000'000, 1'780'000'000'000};
  const PublishMoment wall_alone{"", 0, 1'780'000'060'000};
  const PublishMoment seen{kBoot, 6'000'000, 1'779'999'000'000};
  PublishMemory deleted = m;
  deleted.left = Leaving::deleted;
  PublishMemory on_sale = m;
  on_sale.left = Leaving::moved;
  on_sale.left_list = std::string(kListOnSale);
  on_sale.left_at = at;
  on_sale.left_lag_ms = 1'800'000;
  PublishMemory warehouse = on_sale;
  warehouse.left_list = std::string(kListWarehouse);
  warehouse.left_at = wall_alone;
  PublishMemory vanished = on_sale;
  vanished.left = Leaving::vanished;
  vanished.left_list.clear();
  vanished.seen_at = seen;
  PublishMemory sighted = m;
  sighted.seen_at = seen;
  const std::string bare = line_of(m);
  // The line up to the columns of the leaving, every column before them standing empty.
  const std::string before_left = bare.substr(0, bare.size() - 1) + std::string(15 - 8, '\t');
  const std::string moment = kBoot + "00000000006acfc0" + "0000019e70448800";
  struct Case {
    const char* what;
    std::string line;
    Leaving left;
    std::string list;
    PublishMoment left_at;
    std::int64_t lag;
    PublishMoment seen_at;
    bool understood;
  };
  const Case cases[] = {
      {"nothing learnt (an older writer's line)", bare, Leaving::none, "", {}, 0, {}, true},
      {"deleted", line_of(deleted), Leaving::deleted, "", {}, 0, {}, true},
      {"moved on sale, on both clocks", line_of(on_sale), Leaving::moved, "1", at, 1'800'000, {}, true},
      {"moved into the warehouse, on the wall clock alone", line_of(warehouse), Leaving::moved, "2", wall_alone,
       1'800'000, {}, true},
      {"vanished after a sighting", line_of(vanished), Leaving::vanished, "", at, 1'800'000, seen, true},
      {"a sighting alone", line_of(sighted), Leaving::none, "", {}, 0, seen, true},
      {"a leaving of another letter", before_left + "\tx\n", Leaving::none, "", {}, 0, {}, false},
      {"a move without its lag", before_left + "\ts\t" + moment + "\n", Leaving::none, "", {}, 0, {}, false},
      {"a vanishing whose moment is cut short", before_left + "\tv\t" + moment.substr(1) + "\t00000000001b7740\n",
       Leaving::none, "", {}, 0, {}, false},
      {"a vanishing of no length", before_left + "\tv\t" + moment + "\t0000000000000000\n", Leaving::none, "", {}, 0,
       {}, false},
      {"a moment of no leaving", before_left + "\t\t" + moment + "\n", Leaving::none, "", {}, 0, {}, false},
      {"a deletion with a moment beside it", before_left + "\td\t" + moment + "\n", Leaving::deleted, "", {}, 0, {},
       false},
      {"a sighting of a boot of zeros", before_left + "\t\t\t\t" + std::string(32, '0') + moment.substr(32) + "\n",
       Leaving::none, "", {}, 0, {}, false},
      {"a later program's column after them", line_of(vanished).substr(0, line_of(vanished).size() - 1) + "\tabc\n",
       Leaving::vanished, "", at, 1'800'000, seen, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::ReadBack read = tavrilo::test::read_back_line(c.line);
    const std::vector<PublishMemory>& back = read.entries;
    ASSERT_EQ(back.size(), 1u) << "the entry stays";
    EXPECT_EQ(back[0].item_id, kListing);
    EXPECT_EQ(back[0].left, c.left);
    EXPECT_EQ(back[0].left_list, c.list);
    EXPECT_EQ(back[0].left_at, c.left_at);
    EXPECT_EQ(back[0].left_lag_ms, c.lag);
    EXPECT_EQ(back[0].seen_at, c.seen_at);
    EXPECT_EQ(read.understood, c.understood) << readable(read.problem);
  }
}

// A digest's digits are read eight at a time when they are as the writer writes them, and
// one at a time otherwise: every position of a digit, every neighbour of a digit's range
// and the other case must read as before (a digest, or none).
TEST(PublishRecordDigits, ADigestReadsBackAndAnyOtherByteAtAnyPlaceMakesItNone) {
  const std::string digits = "0123456789abcdeffedcba9876543210";
  const VersionKey key = version_key_of(digits);
  EXPECT_EQ(key.high, 0x0123456789abcdefULL);
  EXPECT_EQ(key.low, 0xfedcba9876543210ULL);
  EXPECT_EQ(version_key_text(key), digits);
  for (const std::uint64_t high : {0ULL, 0x9a9a9a9a0f0f0f0fULL, ~0ULL}) {
    const VersionKey round{high, ~high ^ 0x5555aaaa5555aaaaULL};
    EXPECT_EQ(version_key_of(version_key_text(round)), round);
  }
  for (std::size_t at = 0; at < digits.size(); ++at) {
    for (const char other : {'/', ':', '@', 'A', 'F', 'G', '`', 'g', ' ', '\0', '\x80', '\xB0', '\xE1'}) {
      std::string changed = digits;
      changed[at] = other;
      EXPECT_EQ(version_key_of(changed), VersionKey{}) << "byte " << static_cast<int>(other) << " at " << at;
    }
  }
  EXPECT_EQ(version_key_of(digits.substr(1)), VersionKey{});
  EXPECT_EQ(version_key_of(digits + "0"), VersionKey{});
}

// ---- taking the text record in -----------------------------------------------------------------

// An entry whose every column is known (`how` its listing's leaving: the last columns written).
PublishMemory full_entry(const std::string& record, Leaving how) {
  PublishMemory m = memory_of(State::placeholder, "A", kListing, "说明");
  m.sent_key = publish_item_key(record);
  m.keys = {publish_item_key(record_of("连衣裙", "90")), m.sent_key};
  m.sent_at = 1'780'000'000'123;
  m.sent_boot_id = kBoot;
  m.sent_boot_ms = 5'000'123;
  m.source = publish_item_key(record_of("来源"));
  m.seen = true;
  m.looked_boot_id = kBoot;
  m.looked_boot_ms = 5'060'000;
  m.hold_lag_ms = 1'800'000;
  m.left = how;
  if (how != Leaving::deleted) {
    m.left_at = {kBoot, 7'000'000, 1'780'000'100'000};
    m.left_lag_ms = 1'800'000;
  }
  if (how == Leaving::moved) m.left_list = std::string(kListOnSale);
  if (how == Leaving::vanished) m.seen_at = {kBoot, 6'000'000, 1'780'000'050'000};
  return m;
}

// Everything the record tells of an entry is what `want` says.
void expect_same(const PublishMemory& got, const PublishMemory& want) {
  EXPECT_EQ(got.state, want.state);
  EXPECT_EQ(got.shop_id, want.shop_id);
  EXPECT_EQ(got.item_id, want.item_id);
  EXPECT_EQ(readable(got.title), readable(want.title));
  EXPECT_EQ(readable(got.note), readable(want.note));
  EXPECT_EQ(got.sent_key, want.sent_key);
  std::vector<std::string> got_keys = got.keys;
  std::vector<std::string> want_keys = want.keys;
  std::sort(got_keys.begin(), got_keys.end());
  std::sort(want_keys.begin(), want_keys.end());
  EXPECT_EQ(got_keys, want_keys);
  EXPECT_EQ(got.sent_at, want.sent_at);
  EXPECT_EQ(got.sent_boot_id, want.sent_boot_id);
  EXPECT_EQ(got.sent_boot_ms, want.sent_boot_ms);
  EXPECT_EQ(got.source, want.source);
  EXPECT_EQ(got.seen, want.seen);
  EXPECT_EQ(got.looked_boot_id, want.looked_boot_id);
  EXPECT_EQ(got.looked_boot_ms, want.looked_boot_ms);
  EXPECT_EQ(got.hold_lag_ms, want.hold_lag_ms);
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.left_list, want.left_list);
  EXPECT_EQ(got.left_at, want.left_at);
  EXPECT_EQ(got.left_lag_ms, want.left_lag_ms);
  EXPECT_EQ(got.seen_at, want.seen_at);
}

// The line of `entry` as the journal's format writes it (its number first), cut to its first
// `columns` columns (0: whole), without its line end.
std::string line_of(const PublishMemory& entry, std::size_t columns = 0) {
  std::string line;
  publish_record_line_write(line, 7, entry);
  line.pop_back();
  if (columns == 0) return line;
  std::size_t at = 0;
  for (std::size_t i = 0; i < columns && at != std::string::npos; ++i) at = line.find('\t', at + (i > 0 ? 1 : 0));
  return at == std::string::npos ? line : line.substr(0, at);
}

// Every format an earlier release wrote is taken in with every column it holds, without a word:
// the first format's lines (header 1: the entry's own columns, no number), the journal's of 8
// columns (no moment) to 19 (the last sighting), and a later program's columns after those. The text record is kept aside as it was, and a stub is left
// in its place whose format no earlier release writes to.
TEST_F(PublishRecordMigrationTest, EveryFormatOfTheTextRecordIsTakenInWhole) {
  const std::string record = record_of("连衣裙");
  const PublishMemory vanished = full_entry(record, Leaving::vanished);
  const PublishMemory moved = full_entry(record, Leaving::moved);
  const PublishMemory deleted = full_entry(record, Leaving::deleted);
  const std::string whole = line_of(vanished);
  ASSERT_EQ(std::count(whole.begin(), whole.end(), '\t'), 18) << "19 columns";
  struct Case {
    const char* what;
    std::string line;  // with its number
  };
  const Case cases[] = {
      {"8 columns: no moment", line_of(vanished, 8)},
      {"9: the wall clock's moment", line_of(vanished, 9)},
      {"11: both clocks", line_of(vanished, 11)},
      {"12: the source", line_of(vanished, 12)},
      {"13: seen", line_of(vanished, 13)},
      {"14: a first look", line_of(vanished, 14)},
      {"15: a hold's lag", line_of(vanished, 15)},
      {"16: deleted", line_of(deleted)},
      {"18: moved, its moment and lag", line_of(moved)},
      {"19: vanished after a sighting", line_of(vanished)},
      {"a later program's columns after them", line_of(vanished) + "\t6c6174657200\tabc"},
  };
  for (const bool first_format : {false, true}) {
    for (const Case& c : cases) {
      // The first format's lines hold the entry's own columns alone.
      if (first_format && &c != &cases[0]) continue;
      SCOPED_TRACE(std::string(c.what) + (first_format ? ", header 1" : ", header 2"));
      // The first format's lines are the journal's without the entry's number.
      const std::string text = first_format ? "tavrilo publish record 1\n" + c.line.substr(17) + "\n"
                                            : std::string(kPublishRecordHeader) + "\n" + c.line + "\n";
      const std::vector<PublishMemory> read = PublishRecord::file_entries(text);
      ASSERT_EQ(read.size(), 1u);
      const tavrilo::test::TempFolder here;
      const fs::path text_path = here.path() / std::string(kPublishRecordTextFileName);
      ASSERT_TRUE(platform::write_file_atomically(text_path, text));
      {
        PublishRecord taken(here.path() / std::string(kPublishRecordFileName));
        EXPECT_EQ(readable(taken.read_problem()), "");
        ASSERT_EQ(taken.size(), 1u);
        const std::optional<PublishMemory> got = taken.find(record, "A");
        ASSERT_TRUE(got.has_value());
        expect_same(*got, read[0]);
        if (c.line.starts_with(line_of(vanished)) && !first_format) expect_same(*got, vanished);
      }
      EXPECT_EQ(file_bytes(text_path), std::string(kPublishRecordStubHeader) + "\n");
      const std::vector<fs::path> aside = files_with(here.path(), kTakenAside);
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(file_bytes(aside[0]) == text, true) << "kept aside as it was";
    }
  }
  expect_same(PublishRecord::file_entries(std::string(kPublishRecordHeader) + "\n" + line_of(moved) + "\n")[0], moved);
  expect_same(PublishRecord::file_entries(std::string(kPublishRecordHeader) + "\n" + line_of(deleted) + "\n")[0],
              deleted);
}

std::vector<PublishMemory> three_entries() {
  std::vector<PublishMemory> entries;
  for (int i = 0; i < 3; ++i) {
    PublishMemory m = memory_of(State::published, "A", std::to_string(880000 + i));
    m.sent_key = publish_item_key(record_of("商品" + std::to_string(i)));
    m.keys = {m.sent_key};
    entries.push_back(m);
  }
  return entries;
}

// The three entries as the first format writes them (no numbers).
std::string first_format_text() {
  std::string text = "tavrilo publish record 1\n";
  for (const PublishMemory& m : three_entries()) {
    std::string line;
    publish_record_line_write(line, 1, m);
    text += line.substr(17);
  }
  return text;
}

// The stub the text record becomes reads as a newer format to every earlier release's reader,
// which then holds its publishing rather than send from a record that lacks what the database
// learnt; the next start takes nothing in again.
TEST_F(PublishRecordMigrationTest, ATextRecordIsTakenInOnceAndLeftAsAStubEarlierReleasesRefuse) {
  ASSERT_TRUE(platform::write_file_atomically(text_file(), PublishRecord::file_text(three_entries())));
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the first start" : "the next start");
    const PublishRecord record(file());
    EXPECT_EQ(record.size(), 3u);
    EXPECT_EQ(readable(record.read_problem()), "");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(record.find(record_of("商品" + std::to_string(i)), "A").value_or(PublishMemory{}).item_id,
                std::to_string(880000 + i));
    }
  }
  EXPECT_EQ(files_with(folder.path(), kTakenAside).size(), 1u);
  PublishRecordReader earlier([](const PublishRecordLine&) {}, true);
  earlier.feed(file_bytes(text_file()));
  earlier.finish();
  EXPECT_NE(earlier.newer_format(), "") << "an earlier release would write to it";
}

// A start killed after the text record's transaction committed and before the stub took its
// place (made here by writing the text record again) takes it in again at the next start to
// the same: no entry twice, and what the database learnt since stands (a later outcome, an
// entry forgotten, an entry of its own), for the first format's entries too, which have no
// numbers of their own.
TEST_F(PublishRecordMigrationTest, AStartKilledBeforeTheStubTakesTheTextInAgainToTheSame) {
  for (const bool first_format : {false, true}) {
    SCOPED_TRACE(first_format ? "header 1" : "header 2");
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    const fs::path text_path = here.path() / std::string(kPublishRecordTextFileName);
    const std::string text = first_format ? first_format_text() : PublishRecord::file_text(three_entries());
    ASSERT_TRUE(platform::write_file_atomically(text_path, text));
    {
      PublishRecord record(path);
      ASSERT_EQ(record.size(), 3u);
      ASSERT_TRUE(record.remember(record_of("商品0"), memory_of(State::published, "A", "990000")));
      ASSERT_TRUE(record.forget(record_of("商品1"), "A"));
      ASSERT_TRUE(record.remember(record_of("商品3"), memory_of(State::unsettled, "A", "")));
    }
    ASSERT_TRUE(platform::write_file_atomically(text_path, text));
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      const PublishRecord again(path);
      EXPECT_EQ(again.size(), 3u);
      EXPECT_EQ(again.find(record_of("商品0"), "A").value_or(PublishMemory{}).item_id, "990000");
      EXPECT_FALSE(again.find(record_of("商品1"), "A").has_value()) << "forgotten";
      EXPECT_EQ(again.find(record_of("商品2"), "A").value_or(PublishMemory{}).item_id, "880002");
      EXPECT_EQ(again.find(record_of("商品3"), "A").value_or(PublishMemory{}).state, State::unsettled);
      EXPECT_EQ(again.entries_of(record_of("商品0"), "A").size(), 1u) << "no entry twice";
    }
    EXPECT_EQ(file_bytes(text_path), std::string(kPublishRecordStubHeader) + "\n");
  }
}

// A text record another hand touched (an editor's byte-order mark or CR LF, a header changed,
// upper-case digits, a broken or huge line, a last line without its end) gives every entry that
// reads, the seller is told what was not understood and where the original is kept, byte for
// byte; the first format and a last line a killed write cut short are no such news. A last line
// without its end is never an entry: whether it is all of the line nobody can say.
TEST_F(PublishRecordMigrationTest, ATextRecordNotAsThisProgramWritesItGivesEveryEntryThatReads) {
  const std::string text = PublishRecord::file_text(three_entries());
  const std::size_t header_end = text.find('\n');
  const std::string header = text.substr(0, header_end);
  const std::string body = text.substr(header_end + 1);
  const auto upper_keys = [&] {
    std::string changed = text;
    const std::string key = three_entries()[1].sent_key;
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (std::size_t at; (at = changed.find(key)) != std::string::npos;) changed.replace(at, key.size(), upper);
    return changed;
  };
  std::vector<PublishMemory> with_note = three_entries();
  with_note[2].note = "说明";
  const std::string noted = PublishRecord::file_text(with_note);
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* what;
    std::string file;
    std::size_t entries;
    bool told;
  };
  const Case cases[] = {
      {"a byte-order mark", "\xEF\xBB\xBF" + text, 3, true},
      {"CR LF line ends", crlf, 3, true},
      {"a blank after the header", header + " \n" + body, 3, true},
      {"the header in capitals", "TAVRILO PUBLISH RECORD 2\n" + body, 3, true},
      {"no header", body, 3, true},
      {"upper-case digits", upper_keys(), 3, true},
      {"a broken line", header + "\n" + body + "published\tzz\n", 3, true},
      {"a huge line", header + "\n" + std::string(3 << 20, 'x') + "\n" + body, 3, true},
      {"the first format", first_format_text(), 3, false},
      {"the last line end dropped", noted.substr(0, noted.size() - 1), 2, true},
      {"the last line cut short", noted.substr(0, noted.size() - 40), 2, false},
      // Half the note's digits: the line still parses, with a note cut in two.
      {"the last line cut inside its note", noted.substr(0, noted.size() - 5), 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    ASSERT_TRUE(platform::write_file_atomically(here.path() / std::string(kPublishRecordTextFileName), c.file));
    {
      const PublishRecord record(path);
      EXPECT_EQ(record.size(), c.entries);
      for (std::size_t i = 0; i < c.entries; ++i) {
        EXPECT_TRUE(record.find(record_of("商品" + std::to_string(i)), "A").has_value()) << i;
      }
      const std::vector<fs::path> aside = files_with(here.path(), kTakenAside);
      ASSERT_EQ(aside.size(), 1u);
      EXPECT_EQ(file_bytes(aside[0]) == c.file, true) << "kept aside as it was";
      const std::string told = record.read_problem();
      EXPECT_EQ(!told.empty(), c.told) << readable(told);
      if (c.told) {
        EXPECT_NE(told.find(platform::gbk_name(aside[0])), std::string::npos) << readable(told);
      }
    }
    const PublishRecord restarted(path);
    EXPECT_EQ(restarted.size(), c.entries);
    EXPECT_EQ(restarted.read_problem(), "") << "told once";
  }
}

// An entry of any size is the program's own: a title of 600,000 bytes (a line over a megabyte)
// is taken in without a word, and one the record keeps reads back whole.
TEST_F(PublishRecordMigrationTest, AnEntryOfAnySizeIsNoDamage) {
  PublishMemory huge = memory_of(State::published, "A", "880002");
  huge.title = std::string(600'000, 'x');
  huge.sent_key = publish_item_key(record_of("长标题"));
  huge.keys = {huge.sent_key};
  ASSERT_TRUE(platform::write_file_atomically(text_file(), PublishRecord::file_text({huge})));
  {
    PublishRecord record(file());
    EXPECT_EQ(record.read_problem(), "");
    EXPECT_EQ(record.find(record_of("长标题"), "A").value_or(PublishMemory{}).title.size(), 600'000u);
    huge.title = std::string(700'000, 'y');
    ASSERT_TRUE(record.remember(record_of("更长的标题"), huge));
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.read_problem(), "");
  EXPECT_EQ(restarted.find(record_of("更长的标题"), "A").value_or(PublishMemory{}).title, std::string(700'000, 'y'));
}

}  // namespace
}  // namespace tavrilo::items::record_migration
