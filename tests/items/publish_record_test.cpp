// The publish record: an item is known by its content across its published mark, the
// rewrites of its published row through the store (an editor save, a batch edit), a restart
// and an import, while a copy changed into another item stays apart; entries are kept per
// shop; a change appends a line and an entry keeps a bounded number of versions; the file
// reads back whole, a broken line costs only itself, a file not written as this program
// writes it is kept aside and never written over with less, one that cannot be read or
// written holds the saves; two copies of the program keep each other's entries; and a kill
// in the middle of a write leaves the whole record (a child process writing over and over,
// killed at random moments).

#include "items/publish_record.h"

#include "items/item_record.h"
#include "items/item_store.h"
#include "items/publish_record_lines.h"
#include "items/publish_record_lock.h"
#include "items/publish_record_memory.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/killed_child.h"
#include "support/record_read_back.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using tavrilo::test::readable;

// A record with a title and a price; field 1 is the published mark, field 2 the origin.
std::string record_of(const std::string& title, const std::string& price = "100", const char* lead = "0|0|") {
  std::vector<std::string> fields = item_record_split(tavrilo::test::titled_record(title));
  fields[6] = price;
  std::string line = item_record_join(fields);
  return lead + line.substr(4);
}

using tavrilo::test::read_back_line;
using tavrilo::test::ReadBack;

PublishMemory memory_of(State state, const std::string& shop, const std::string& id, const std::string& note = {}) {
  PublishMemory m;
  m.state = state;
  m.shop_id = shop;
  m.item_id = id;
  m.title = "连衣裙";
  m.note = note;
  return m;
}

class PublishRecordTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  tavrilo::test::TempFolder folder;
};

TEST_F(PublishRecordTest, AnItemIsKnownByItsContentThroughItsMarkEveryRewriteAndARestart) {
  auto record = std::make_unique<PublishRecord>(file());
  ItemStore store;
  store.set_rewrite_watcher(record.get());
  const std::string collected = record_of("连衣裙", "100");
  const std::string never_published = record_of("衬衫", "50");
  store.append(StoreList::Items, collected);
  store.append(StoreList::Items, never_published);

  ASSERT_TRUE(record->remember(collected, memory_of(State::published, "", "880008")));
  // Publishing marks the record: the item is the same.
  const std::string marked = "1|0|" + collected.substr(4);
  store.replace(StoreList::Items, 0, marked);
  EXPECT_EQ(record->status_text(marked), "此前已发布，商品ID：880008");
  EXPECT_EQ(record->find(marked, "")->item_id, "880008");

  // The editor saves a new price ("0|1|", the mark cleared), then a batch edit a new title.
  const std::string saved = "0|1|" + record_of("连衣裙", "120").substr(4);
  store.put(StoreList::Items, 0, saved);
  const std::string batch = "0|1|" + record_of("新款连衣裙", "120").substr(4);
  store.update_rows(StoreList::Items, {0}, [&](std::size_t, const std::string&) { return batch; });
  for (const std::string& version : {saved, batch}) {
    EXPECT_EQ(readable(record->status_text(version)), readable("已发布，此后已修改，商品ID：880008"));
    ASSERT_TRUE(record->find(version, "").has_value());
    EXPECT_EQ(record->find(version, "")->state, State::published);
  }
  // An item nothing was known of stays unknown, and its rewrite writes nothing.
  store.replace(StoreList::Items, 1, record_of("衬衫", "60"));
  EXPECT_EQ(record->status_text(record_of("衬衫", "60")), "");
  EXPECT_EQ(record->size(), 1u);

  // A record marked published by a run that kept no entry (an older backup): the edit that
  // clears the mark leaves it known, by the title it was published under.
  const std::string older = record_of("半身裙", "80", "1|0|");
  store.append(StoreList::Items, older);
  store.put(StoreList::Items, 2, "0|1|" + record_of("半身裙", "90").substr(4));
  const auto legacy = record->find("0|1|" + record_of("半身裙", "90").substr(4), "");
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(legacy->title, "半身裙");
  EXPECT_EQ(legacy->item_id, "");
  EXPECT_EQ(record->status_text("0|1|" + record_of("半身裙", "90").substr(4)), "已发布，此后已修改");

  // A restart reads all of it back; an import of any version finds it. The program ends
  // before it starts again: the edits' lines, queued without a wait, are on the disk first.
  store.set_rewrite_watcher(nullptr);
  record.reset();
  record = std::make_unique<PublishRecord>(file());
  EXPECT_EQ(record->size(), 2u);
  for (const std::string& version : {collected, marked, saved, batch}) {
    EXPECT_EQ(record->find(version, "")->item_id, "880008") << readable(version);
  }
  EXPECT_EQ(record->status_text(collected), "此前已发布，商品ID：880008");
}

TEST_F(PublishRecordTest, EntriesAreKeptPerShopAndOneOfAnUnknownShopAnswersForAny) {
  PublishRecord record(file());
  const std::string item = record_of("连衣裙");
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<std::string, std::string>> expected;  // shop → item id found ("-": none)
  };
  const Step steps[] = {
      {"published in shop A", [&] { record.remember(item, memory_of(State::published, "A", "1")); },
       {{"A", "1"}, {"B", "-"}, {"", "1"}}},
      {"unsettled with the shop unknown", [&] { record.remember(item, memory_of(State::unsettled, "", "")); },
       {{"A", "1"}, {"B", ""}, {"", ""}}},
      {"published in shop B", [&] { record.remember(item, memory_of(State::published, "B", "2")); },
       {{"A", "1"}, {"B", "2"}, {"", "2"}}},
      {"shop A's save failed", [&] { record.forget(item, "A"); }, {{"A", ""}, {"B", "2"}, {"", "2"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    for (const auto& [shop, id] : step.expected) {
      const auto found = record.find(item, shop);
      EXPECT_EQ(found ? found->item_id : std::string("-"), id) << "shop " << shop;
    }
  }
  // The list shows what was learnt last.
  EXPECT_EQ(record.status_text(item), "此前已发布，商品ID：2");
  record.remember(item, memory_of(State::unsettled, "B", "", "保存无应答，请到店铺确认是否已发布（请求超时）"));
  EXPECT_EQ(readable(record.status_text(item)), readable("保存无应答，请到店铺确认是否已发布（请求超时）"));
}

// The entry that changed last answers for the item where no shop is named (the list's
// status): after a later change of an older entry, in a file written anew and at the next
// start, which reads the file in the order of the changes.
TEST_F(PublishRecordTest, TheEntryChangedLastIsTheNewestThroughAFileWrittenAnewAndARestart) {
  const std::string item = record_of("连衣裙");
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "1")));
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "B", "2")));
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "3")));
    EXPECT_EQ(record.find(item, "")->item_id, "3");
  }
  {
    // Read as the lines came: shop A's entry last.
    PublishRecord record(file());
    EXPECT_EQ(record.find(item, "")->item_id, "3");
    // The file gone: the next change writes it anew from what the run knows.
    fs::remove(file());
    ASSERT_TRUE(record.remember(record_of("衬衫"), memory_of(State::published, "A", "9")));
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), 3u);
  EXPECT_EQ(restarted.find(item, "")->item_id, "3");
  EXPECT_EQ(restarted.find(item, "B")->item_id, "2");
  EXPECT_EQ(restarted.status_text(item), "此前已发布，商品ID：3");
}

// An item published into two shops: its entry in the second shop knows the item's versions
// from before that save too, so that forgetting the first shop's entry (a save there that
// failed) leaves the item known there, also after a restart.
TEST_F(PublishRecordTest, AnItemInTwoShopsKeepsItsVersionsWhenOneShopsEntryGoes) {
  const std::string v1 = record_of("连衣裙", "100", "1|0|");
  const std::string v2 = record_of("连衣裙", "120");
  {
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    store.append(StoreList::Items, v1);
    ASSERT_TRUE(record.remember(v1, memory_of(State::published, "A", "1")));
    store.put(StoreList::Items, 0, v2);  // the seller's edit of the published row
    store.set_rewrite_watcher(nullptr);
    ASSERT_TRUE(record.remember(v2, memory_of(State::published, "B", "2")));
    ASSERT_TRUE(record.forget(v2, "A"));
    for (const std::string& version : {v1, v2}) {
      const auto found = record.find(version, "B");
      ASSERT_TRUE(found.has_value()) << readable(version);
      EXPECT_EQ(found->item_id, "2");
      EXPECT_FALSE(record.find(version, "A").has_value());
    }
  }
  PublishRecord again(file());
  for (const std::string& version : {v1, v2}) {
    const auto found = again.find(version, "B");
    ASSERT_TRUE(found.has_value()) << readable(version);
    EXPECT_EQ(found->item_id, "2");
  }
}

// The row of a save that got no answer, or of an item left in the placeholder category, is
// the item's as a published row is: its edits join the entry, also after a restart, while a
// row of another item stays apart. The entries of the item give every title its saves sent.
TEST_F(PublishRecordTest, TheRowOfAnUnsettledSaveIsTheItemsAcrossARestart) {
  for (const State state : {State::unsettled, State::placeholder}) {
    SCOPED_TRACE(state == State::unsettled ? "unsettled" : "placeholder");
    fs::remove(file());
    const std::string sent = record_of("春季连衣裙");
    {
      PublishRecord record(file());
      ASSERT_TRUE(record.remember(sent, memory_of(state, "A", state == State::placeholder ? "5" : "")));
    }
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    const std::string other = record_of("半身裙");
    store.append_all(StoreList::Items, {sent, other});
    const std::string retitled = record_of("夏季连衣裙");
    const std::string repriced = record_of("夏季连衣裙", "130");
    store.put(StoreList::Items, 0, retitled);
    store.put(StoreList::Items, 0, repriced);
    store.put(StoreList::Items, 1, record_of("半身裙", "90"));
    store.set_rewrite_watcher(nullptr);
    const auto found = record.find(repriced, "A");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->state, state);
    EXPECT_FALSE(record.find(record_of("半身裙", "90"), "A").has_value());
    const std::vector<PublishMemory> entries = record.entries_of(repriced, "A");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "连衣裙");  // memory_of's title: the one the save sent
    EXPECT_TRUE(record.entries_of(repriced, "B").empty());
  }
}

TEST_F(PublishRecordTest, TheFileReadsBackWholeABrokenLineCostsOnlyItselfAndAnUnreadableOneIsKept) {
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

  // A path that cannot be read as a file: nothing is written over it.
  fs::create_directories(file() / "inside");
  PublishRecord unreadable(file());
  EXPECT_FALSE(unreadable.remember(record_of("连衣裙"), memory_of(State::unsettled, "", "")));
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
  EXPECT_TRUE(unreadable.find(record_of("连衣裙"), "").has_value()) << "the run still knows it";
}

// The moment a save left, on the wall clock and on the boot's own, reads back; a line of
// an older program (the wall clock alone, or no moment) reads as it did; a moment column that
// does not read, or reads past what the clock can hold, costs only the moment (the entry
// stays, as a save whose time cannot be trusted), and the file is kept aside.
TEST_F(PublishRecordTest, ASavesMomentReadsBackOnBothClocksAndOneThatDoesNotReadCostsOnlyTheMoment) {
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

  // A later outcome of the same save keeps its moment on both clocks, also across a restart.
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(record_of("连衣裙"), m));
    PublishMemory answered = memory_of(State::published, "shop", "880001");
    ASSERT_TRUE(record.remember(record_of("连衣裙"), answered));
  }
  PublishRecord restarted(file());
  const std::optional<PublishMemory> known = restarted.find(record_of("连衣裙"), "shop");
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(known->item_id, "880001");
  EXPECT_EQ(known->sent_at, m.sent_at);
  EXPECT_EQ(known->sent_boot_id, m.sent_boot_id);
  EXPECT_EQ(known->sent_boot_ms, m.sent_boot_ms);
}

// The item's source follows the moment columns, which then stand even where a moment is not
// known; it reads back on its own and beside both clocks, and one that does not read costs
// only the source (the entry stays, the file is kept aside).
TEST_F(PublishRecordTest, AnItemsSourceReadsBackAndOneThatDoesNotReadCostsOnlyTheSource) {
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
// one that does not read costs only itself (the entry stays, the file is kept aside).
TEST_F(PublishRecordTest, ASeenMarkAndAFirstLookReadBackAndOneThatDoesNotReadCostsOnlyItself) {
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

// A reading that showed a listing marks its entries (in that shop or a shop not known) as
// seen, also for the next start; a later line of the listing that does not say so (an older
// program's, another copy's that did not learn it) leaves it seen, and a new save's listing
// starts unseen. A hold's first look at a save is the record's: asked again, by another
// window or after a restart in the same boot, the time runs on from it; after a reboot, or
// for a new save, it begins anew.
TEST_F(PublishRecordTest, ASeenListingAndAHoldsFirstLookAreTheRecordsAcrossARestart) {
  platform::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)));
  clock.advance(std::chrono::hours(3));
  const std::string item = record_of("连衣裙");
  const std::string other = record_of("衬衫");
  std::uint64_t number = 0;
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "880001")));
    ASSERT_TRUE(record.remember(other, memory_of(State::published, "", "880002")));
    record.listing_seen("880001", "B");
    record.listing_seen("880002", "A");
    EXPECT_FALSE(record.find(item, "A")->seen) << "seen in another shop";
    EXPECT_TRUE(record.find(other, "A")->seen) << "a shop not known";
    record.listing_seen("880001", "A");
    number = record.find(item, "A")->number;
    EXPECT_EQ(record.held_since(number, clock), std::chrono::milliseconds(0));
    clock.advance(std::chrono::seconds(40));
    EXPECT_EQ(record.held_since(number, clock), std::chrono::seconds(40));
    ASSERT_TRUE(record.flush());
  }
  // An older program's line of the listing, written after ours.
  {
    std::string text = platform::read_file(file()).value_or(std::string());
    PublishMemory older = memory_of(State::published, "A", "880001");
    older.sent_key = publish_item_key(item);
    older.keys = {older.sent_key};
    std::string line;
    publish_record_line_write(line, number, older);
    ASSERT_TRUE(platform::write_file_atomically(file(), text + line));
  }
  clock.advance(std::chrono::seconds(5));
  {
    PublishRecord record(file());
    const auto known = record.find(item, "A");
    ASSERT_TRUE(known.has_value());
    EXPECT_TRUE(known->seen);
    EXPECT_EQ(record.held_since(known->number, clock), std::chrono::seconds(45)) << "a restart in the same boot";
    // A new save of the item: a new listing, not yet seen, and a new first look.
    PublishMemory again = memory_of(State::published, "A", "880009");
    again.sent_at = 1'780'000'000'000;
    ASSERT_TRUE(record.remember(item, again));
    EXPECT_FALSE(record.find(item, "A")->seen);
    EXPECT_EQ(record.held_since(known->number, clock), std::chrono::milliseconds(0));
    clock.advance(std::chrono::seconds(7));
    ASSERT_TRUE(record.flush());
  }
  clock.reboot("ffeeddccbbaa99887766554433221100");
  clock.advance(std::chrono::minutes(2));
  PublishRecord rebooted(file());
  EXPECT_EQ(rebooted.held_since(number, clock), std::chrono::milliseconds(0)) << "another boot cannot tell";
  EXPECT_TRUE(rebooted.find(other, "A")->seen);
}

// No look comes before the save it looks at: a first look its line keeps from before the
// save (a column damaged to zeros, a hand edit, a save whose boot was not kept and whose
// wall moment is later) reads as no look yet, and the look now is kept in its place, also
// for a restart in the same boot; a look after the save is the record's.
TEST_F(PublishRecordTest, AFirstLookBeforeItsSaveReadsAsNoLookYet) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const std::string item = record_of("连衣裙");
  const std::string this_boot(platform::ManualClock::kFirstBootId);
  const std::string other_boot = "fedcba9876543210fedcba9876543210";
  // The save left 3 h into the boot (boot-ms 10'800'000); the first look asks 10 s later.
  constexpr std::int64_t kSaveBootMs = 10'800'000;
  struct Case {
    const char* what;
    std::string sent_boot;  // the save's boot; empty: not kept
    std::int64_t look_ms;   // the look's moment in this boot
    milliseconds held;      // how long ago the first look was, as the record says
  };
  const Case cases[] = {
      {"a look 5 s after the save", this_boot, kSaveBootMs + 5'000, seconds(5)},
      {"a look at the save", this_boot, kSaveBootMs, seconds(10)},
      {"a look of boot-ms zero", this_boot, 0, milliseconds(0)},
      {"a look an hour before the save", this_boot, kSaveBootMs - 3'600'000, milliseconds(0)},
      {"a look a millisecond before the save", this_boot, kSaveBootMs - 1, milliseconds(0)},
      {"the save's boot not kept, a look 5 s after it", "", kSaveBootMs + 5'000, seconds(5)},
      {"the save's boot not kept, a look a minute before it", "", kSaveBootMs - 60'000, milliseconds(0)},
      {"a save of another boot, a look early in this one", other_boot, 1'000, milliseconds(kSaveBootMs + 10'000 - 1'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)));
    clock.advance(milliseconds(kSaveBootMs));
    ASSERT_EQ(clock.boot_now().since_boot.count(), kSaveBootMs);
    PublishMemory m = memory_of(State::unsettled, "A", "", std::string(kStatusSaveUnanswered));
    m.sent_at = std::chrono::duration_cast<milliseconds>(clock.now().time_since_epoch()).count();
    m.sent_boot_id = c.sent_boot;
    m.sent_boot_ms = c.sent_boot.empty() ? 0 : kSaveBootMs;
    m.looked_boot_id = this_boot;
    m.looked_boot_ms = c.look_ms;
    m.sent_key = publish_item_key(item);
    m.keys = {m.sent_key};
    ASSERT_TRUE(platform::write_file_atomically(file(), PublishRecord::file_text({m})));
    clock.advance(seconds(10));
    {
      PublishRecord record(file());
      const std::uint64_t number = record.find(item, "A")->number;
      EXPECT_EQ(record.held_since(number, clock), c.held);
      clock.advance(seconds(2));
      EXPECT_EQ(record.held_since(number, clock), c.held + seconds(2)) << "the look kept";
      ASSERT_TRUE(record.flush());
    }
    clock.advance(seconds(1));
    PublishRecord restarted(file());
    EXPECT_EQ(restarted.held_since(restarted.find(item, "A")->number, clock), c.held + seconds(3))
        << "a restart in the same boot";
  }
}

// The listing lag a hold keeps is the first one asked for: kept in memory and in the entry's
// line from then on (a restart, a copy started since), whatever is asked later, and for the
// same save only: a new save of the item keeps none. A line without it (an older program's)
// keeps none, and one that does not read costs only itself.
TEST_F(PublishRecordTest, AHoldKeepsTheListingLagItBeganWith) {
  using std::chrono::minutes;
  const std::string item = record_of("连衣裙");
  PublishMemory saved = memory_of(State::published, "A", "880001");
  saved.sent_at = 1'780'000'000'000;
  std::uint64_t number = 0;
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(item, saved));
    number = record.find(item, "A")->number;
    EXPECT_EQ(record.find(item, "A")->hold_lag_ms, 0) << "none before a hold asks";
    EXPECT_EQ(record.hold_lag(number, minutes(30)), minutes(30));
    EXPECT_EQ(record.hold_lag(number, minutes(1)), minutes(30)) << "a lower setting since";
    EXPECT_EQ(record.find(item, "A")->hold_lag_ms, 1'800'000);
    EXPECT_EQ(record.hold_lag(number + 1, minutes(1)), minutes(1)) << "an entry that is gone";
    ASSERT_TRUE(record.flush());
  }
  {
    PublishRecord restarted(file());
    PublishRecord other_copy(file());
    EXPECT_EQ(restarted.hold_lag(number, minutes(2)), minutes(30));
    EXPECT_EQ(other_copy.find(item, "A")->hold_lag_ms, 1'800'000);
    // The answer of the same save (another outcome, its moment the same) keeps it.
    PublishMemory answered = saved;
    answered.note = "answered";
    ASSERT_TRUE(restarted.remember(item, answered));
    EXPECT_EQ(restarted.find(item, "A")->hold_lag_ms, 1'800'000);
    // A new save of the item: a new listing and a hold of its own.
    PublishMemory again = memory_of(State::published, "A", "880009");
    again.sent_at = saved.sent_at + 60'000;
    ASSERT_TRUE(restarted.remember(item, again));
    EXPECT_EQ(restarted.find(item, "A")->hold_lag_ms, 0);
    EXPECT_EQ(restarted.hold_lag(number, minutes(2)), minutes(2));
  }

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

// What a reading and a hold learnt of a save reaches a copy already running on the folder:
// another copy's line that only marks the listing seen, keeps a hold's first look or the
// lag it began with is news there as it is at a start, so that a hold another window
// named keeps its end in every copy.
TEST_F(PublishRecordTest, ACopyRunningAlongsideLearnsAnotherCopysSeenMarkFirstLookAndHoldLag) {
  using std::chrono::minutes;
  platform::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)));
  clock.advance(std::chrono::hours(3));
  const std::string item = record_of("连衣裙");
  PublishRecord first(file());
  PublishRecord second(file());
  PublishMemory saved = memory_of(State::published, "A", "880001");
  saved.sent_at = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count();
  ASSERT_TRUE(first.remember(item, saved));
  second.look_begins(item);
  const std::optional<PublishMemory> learnt = second.find(item, "A");
  ASSERT_TRUE(learnt.has_value());
  const std::uint64_t number = learnt->number;
  EXPECT_FALSE(learnt->seen);

  clock.advance(std::chrono::seconds(30));
  first.listing_seen("880001", "A");
  EXPECT_EQ(first.held_since(number, clock), std::chrono::milliseconds(0));
  EXPECT_EQ(first.hold_lag(number, minutes(30)), minutes(30));
  ASSERT_TRUE(first.flush());
  clock.advance(std::chrono::seconds(20));

  second.look_begins(item);
  const std::optional<PublishMemory> marks = second.find(item, "A");
  ASSERT_TRUE(marks.has_value());
  EXPECT_TRUE(marks->seen);
  EXPECT_EQ(marks->hold_lag_ms, 1'800'000);
  EXPECT_EQ(second.hold_lag(number, minutes(1)), minutes(30)) << "the lag the other copy's hold began with";
  EXPECT_EQ(second.held_since(number, clock), std::chrono::seconds(20)) << "the other copy's first look";
}

// Each mark alone (the listing seen, a hold's first look, the lag the hold began with) is
// news to a copy running alongside, in a line appended to the file and in a file written
// anew whose only entry is marked (as another release may write it), and whether that copy
// knew the entry or never had it: one it never had is taken in with its marks.
TEST_F(PublishRecordTest, EachMarkAloneReachesACopyAlongsideThatKnewTheEntryOrNeverHadIt) {
  using std::chrono::minutes;
  platform::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56)));
  clock.advance(std::chrono::hours(3));
  const std::string item = record_of("连衣裙");
  struct Mark {
    const char* what;
    std::function<void(PublishRecord& record, std::uint64_t number)> make;
    bool seen;
    bool looked;
    std::int64_t lag_ms;
  };
  const Mark marks[] = {
      {"the listing seen", [](PublishRecord& r, std::uint64_t) { r.listing_seen("880001", "A"); }, true, false, 0},
      {"a hold's first look", [&](PublishRecord& r, std::uint64_t n) { r.held_since(n, clock); }, false, true, 0},
      {"the hold's lag", [](PublishRecord& r, std::uint64_t n) { r.hold_lag(n, minutes(30)); }, false, false,
       1'800'000},
  };
  for (const bool knew : {true, false}) {
    for (const bool anew : {false, true}) {
      for (const Mark& mark : marks) {
        SCOPED_TRACE(std::string(mark.what) + (knew ? ", the entry known" : ", the entry never had") +
                     (anew ? ", in a file written anew" : ", in a line appended"));
        fs::remove(file());
        PublishRecord first(file());
        PublishRecord second(file());
        ASSERT_TRUE(first.remember(item, memory_of(State::published, "A", "880001")));
        const std::uint64_t number = first.find(item, "A")->number;
        if (knew) {
          second.look_begins(item);
          ASSERT_TRUE(second.find(item, "A").has_value());
        }
        mark.make(first, number);
        ASSERT_TRUE(first.flush());
        if (anew) {
          ASSERT_TRUE(platform::write_file_atomically(file(), PublishRecord::file_text({*first.find(item, "A")})));
        }
        second.look_begins(item);
        const std::optional<PublishMemory> learnt = second.find(item, "A");
        ASSERT_TRUE(learnt.has_value());
        EXPECT_EQ(learnt->item_id, "880001");
        EXPECT_EQ(learnt->seen, mark.seen);
        EXPECT_EQ(learnt->looked_boot_id, mark.looked ? std::string(platform::ManualClock::kFirstBootId) : "");
        EXPECT_EQ(learnt->hold_lag_ms, mark.lag_ms);
        ASSERT_TRUE(second.flush()) << "the copy alongside goes on writing";
      }
    }
  }
}

// Two copies whose holds of one save began with different lags (the listing-lag setting
// each had): the end a row named never moves earlier, in the copy that named it or the
// other, whichever line the file holds last; each copy keeps the longer.
TEST_F(PublishRecordTest, AnotherCopysShorterLagNeverCutsAHoldThisCopyNamed) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  const std::string item = record_of("连衣裙");
  for (const bool longer_first : {true, false}) {
    SCOPED_TRACE(longer_first ? "the longer lag written first" : "the shorter lag written first");
    fs::remove(file());
    PublishRecord a(file());  // its hold begins with 30 minutes
    PublishRecord b(file());  // its hold with 60 seconds
    ASSERT_TRUE(a.remember(item, memory_of(State::published, "A", "880001")));
    b.look_begins(item);
    const std::uint64_t number = a.find(item, "A")->number;
    PublishRecord& first = longer_first ? a : b;
    PublishRecord& second = longer_first ? b : a;
    // The second copy's hold begins before it has read the first's line, which tells news
    // besides the lag (the listing seen).
    const std::chrono::milliseconds first_lag = longer_first ? minutes(30) : seconds(60);
    EXPECT_EQ(first.hold_lag(number, first_lag), first_lag);
    first.listing_seen("880001", "A");
    ASSERT_TRUE(first.flush());
    const std::chrono::milliseconds named = second.hold_lag(number, longer_first ? seconds(60) : minutes(30));
    ASSERT_TRUE(second.flush());
    first.look_begins(item);
    EXPECT_GE(second.hold_lag(number, seconds(1)), named) << "the end the second copy's row named";
    for (PublishRecord* copy : {&a, &b}) {
      EXPECT_EQ(copy->hold_lag(number, seconds(1)), minutes(30));
      EXPECT_EQ(copy->find(item, "A")->hold_lag_ms, 1'800'000);
      EXPECT_TRUE(copy->find(item, "A")->seen);
    }
    EXPECT_EQ(PublishRecord(file()).find(item, "A")->hold_lag_ms, 1'800'000) << "the next start";
  }
}

// Where the login's shop is not known (an answer without its id), no entry is another
// shop's: the item's entries of every shop count, its published mark is no other shop's,
// and the titles sent anywhere count; with a shop known, only its own and those of a shop
// not known.
TEST_F(PublishRecordTest, ALoginWithoutAShopIsNoOtherShop) {
  PublishRecord record;
  const std::string item = record_of("连衣裙");
  ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "880001")));
  const std::string marked = "1|0|" + item.substr(4);
  EXPECT_FALSE(record.known_elsewhere_only(marked, ""));
  EXPECT_TRUE(record.known_elsewhere_only(marked, "B"));
  EXPECT_EQ(record.entries_of(marked, "").size(), 1u);
  EXPECT_TRUE(record.entries_of(marked, "B").empty());
  EXPECT_TRUE(record.title_sent("连衣裙", ""));
  EXPECT_FALSE(record.title_sent("连衣裙", "B"));
  EXPECT_EQ(record.listed_as("880001", "").size(), 1u);
  EXPECT_EQ(record.status_text(marked, ""), "此前已发布，商品ID：880001");
  EXPECT_EQ(record.status_text(marked, "B"), "");
  record.listing_seen("880001", "");
  EXPECT_TRUE(record.find(marked, "A")->seen);
}

// A published item whose edit's line was lost (an end that could not write it) is a row no
// entry knows; the entries of the same item that made a listing (its pictures and its title
// agree) say where the shop holds it, also after a restart, and its next rewrite joins them.
// Neither witness alone makes a row the item: the same pictures under another title (a row
// copied and made into another item keeps them) and the title with other pictures are other
// items: a batch edit of such a marked row gives it an entry of its own, without a listing,
// never joins it to the item. Records of the title are found apart from the item's.
TEST_F(PublishRecordTest, TheSameItemsEntriesFindItsListingAfterAnEditWhoseLineWasLostAndThePicturesAloneDoNot) {
  const auto line = [](const char* lead, const std::string& title, const std::string& price, const char* picture) {
    return lead + tavrilo::test::item_line({{2, title}, {6, price}, {13, picture}}).substr(4);
  };
  const std::string published = line("1|0|", "连衣裙", "100", "http://pic.example/a.jpg");
  const std::string lost_edit = line("1|0|", "连衣裙", "120", "http://pic.example/a.jpg");
  const std::string same_pictures = line("1|0|", "新款连衣裙", "100", "http://pic.example/a.jpg");
  const std::string same_title = line("1|0|", "连衣裙", "100", "http://pic.example/b.jpg");
  {
    PublishRecord record(file());
    ASSERT_TRUE(record.remember(published, memory_of(State::published, "A", "880001")));
  }
  PublishRecord record(file());
  using Others = PublishRecord::Others;
  EXPECT_FALSE(record.find(lost_edit, "A").has_value());
  const std::vector<PublishMemory> kin = record.others_of(lost_edit, "A", Others::same_item);
  ASSERT_EQ(kin.size(), 1u);
  EXPECT_EQ(kin[0].item_id, "880001");
  EXPECT_EQ(kin[0].source, publish_item_source(published));
  struct Case {
    const char* what;
    std::string row;
    std::string shop;
    Others which;
    std::size_t found;
  };
  const Case cases[] = {
      {"another shop's listings are not this shop's", lost_edit, "B", Others::same_item, 0},
      {"the item's own entry is no other record's", published, "A", Others::same_item, 0},
      {"the same pictures under another title", same_pictures, "A", Others::same_item, 0},
      {"the title with other pictures", same_title, "A", Others::same_item, 0},
      {"no pictures at all", record_of("连衣裙", "100", "1|0|"), "A", Others::same_item, 0},
      {"the title with other pictures, by its title", same_title, "A", Others::titled, 1},
      {"the same pictures under another title, by its title", same_pictures, "A", Others::titled, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record.others_of(c.row, c.shop, c.which).size(), c.found) << c.what;
  }
  const std::vector<PublishMemory> listed = record.listed_as("880001", "A");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].title, "连衣裙");
  EXPECT_TRUE(record.listed_as("880002", "A").empty());

  // The next batch edit of each marked row: the lost edit joins the item's entry, the
  // other items get entries of their own, without a listing.
  ItemStore store;
  store.set_rewrite_watcher(&record);
  store.append_all(StoreList::Items, {lost_edit, same_pictures, same_title});
  store.update_rows(StoreList::Items, {0, 1, 2}, [&](std::size_t, const std::string& row) {
    std::vector<std::string> fields = item_record_split(row);
    fields[6] = "130";
    return item_record_join(fields);
  });
  EXPECT_EQ(record.find(*store.record(StoreList::Items, 0), "A")->item_id, "880001");
  EXPECT_EQ(record.find(lost_edit, "A")->item_id, "880001");
  for (const std::size_t row : {1u, 2u}) {
    const auto found = record.find(*store.record(StoreList::Items, row), "A");
    ASSERT_TRUE(found.has_value()) << row;
    EXPECT_EQ(found->item_id, "") << row;
  }
  store.set_rewrite_watcher(nullptr);
  EXPECT_EQ(record.listed_as("880001", "A").size(), 1u);
}

// ---- which row is the item ---------------------------------------------------------------------

// Only the published row's edits join the item: a record marked published, its row through
// the edits of the run that saw it marked (the editor's save clears the mark), and the row
// this run sent. A copy of the item (the same content, unmarked) changed into another item
// stays apart, or it would be held for ever as an edited published item.
TEST_F(PublishRecordTest, OnlyThePublishedRowsEditsJoinTheItemAndACopyChangedStaysApart) {
  PublishRecord record(file());
  ItemStore store;
  store.set_rewrite_watcher(&record);
  const std::string published = record_of("连衣裙", "100", "1|0|");
  const std::string copy = record_of("连衣裙", "100", "0|0|");  // the same item, unmarked
  const std::string sent = record_of("衬衫", "50");
  store.append_all(StoreList::Items, {published, copy, sent});
  ASSERT_TRUE(record.remember(published, memory_of(State::published, "A", "880006")));
  ASSERT_TRUE(record.remember(sent, memory_of(State::unsettled, "A", "")));
  record.follow_row(store.serial_record(StoreList::Items, 2)->serial);

  const std::string other_colour = "0|1|" + record_of("连衣裙", "100").substr(4) + "红";
  store.put(StoreList::Items, 1, other_colour);
  EXPECT_FALSE(record.find(other_colour, "A").has_value()) << "the copy became another item";
  EXPECT_EQ(record.find(copy, "A")->item_id, "880006") << "an unchanged copy is the item itself";

  // The published row: edited in the editor (mark cleared), then in a batch.
  const std::string edited = "0|1|" + record_of("连衣裙", "120").substr(4);
  const std::string batch = "0|1|" + record_of("连衣裙", "130").substr(4);
  store.put(StoreList::Items, 0, edited);
  store.update_rows(StoreList::Items, {0}, [&](std::size_t, const std::string&) { return batch; });
  for (const std::string& version : {edited, batch}) {
    ASSERT_TRUE(record.find(version, "A").has_value()) << readable(version);
    EXPECT_EQ(record.find(version, "A")->item_id, "880006");
  }
  // The row this run sent, never marked.
  const std::string sent_edited = "0|1|" + record_of("衬衫", "55").substr(4);
  store.put(StoreList::Items, 2, sent_edited);
  ASSERT_TRUE(record.find(sent_edited, "A").has_value());
  EXPECT_EQ(record.find(sent_edited, "A")->state, State::unsettled);
  // A copy of the edited item, changed again, is not the item either.
  store.append(StoreList::Items, batch);
  const std::string copy_changed = "0|1|" + record_of("连衣裙", "140").substr(4);
  store.put(StoreList::Items, 3, copy_changed);
  EXPECT_FALSE(record.find(copy_changed, "A").has_value());
}

// ---- the cost of a change -----------------------------------------------------------------------

std::string file_bytes(const fs::path& path) { return platform::read_file(path).value_or(std::string()); }

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// A change appends one line and leaves what the file held as it was; repeated edits keep the
// version sent and the last few; a restart reads the same.
TEST_F(PublishRecordTest, AChangeAppendsALineAndAnEntryKeepsABoundedNumberOfVersions) {
  std::vector<std::string> versions;
  {
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    for (int i = 0; i < 200; ++i) {
      const std::string item = record_of("商品" + std::to_string(i));
      ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", std::to_string(880000 + i))));
    }
    const std::string before = file_bytes(file());
    struct stat was {};
    ASSERT_EQ(::stat(file().c_str(), &was), 0);

    const std::string item = record_of("连衣裙", "100", "1|0|");
    ASSERT_TRUE(record.remember(item, memory_of(State::published, "A", "880999")));
    std::string after = file_bytes(file());
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "the file was written anew";
    EXPECT_EQ(line_count(after), line_count(before) + 1);

    // Twenty edits of the published row: at most one line each (edits that come while a
    // line of the entry waits share it), never a rewrite.
    store.append(StoreList::Items, item);
    versions.push_back(item);
    for (int price = 101; price <= 120; ++price) {
      versions.push_back("0|1|" + record_of("连衣裙", std::to_string(price)).substr(4));
      store.put(StoreList::Items, 0, versions.back());
    }
    ASSERT_TRUE(record.flush());
    const std::string edited = file_bytes(file());
    EXPECT_LE(line_count(edited), line_count(after) + 20);
    EXPECT_GE(line_count(edited), line_count(after) + 1);
    struct stat now {};
    ASSERT_EQ(::stat(file().c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    const auto known = record.find(versions.back(), "A");
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->keys.size(), PublishRecord::kVersionsKept + 1);
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), 201u);
  EXPECT_EQ(restarted.find(versions.front(), "A")->item_id, "880999") << "the version sent stays";
  for (std::size_t i = versions.size() - PublishRecord::kVersionsKept; i < versions.size(); ++i) {
    EXPECT_TRUE(restarted.find(versions[i], "A").has_value()) << "version " << i;
  }
  EXPECT_FALSE(restarted.find(versions[5], "A").has_value()) << "an old version is let go";
}

// A batch edit of many published rows, in turns, again and again, the first clearing their
// mark as an editor's save does: every row stays its item's (the record follows hundreds
// of rows by serial, long after the serials have wrapped round its table), its oldest
// versions go, and a row never published stays unknown, in this run and the next.
TEST_F(PublishRecordTest, EveryPublishedRowOfABatchEditStaysItsItemsThroughManyEditsAndARestart) {
  constexpr int kRows = 600;
  constexpr int kEdits = 7;
  std::vector<std::string> rows;
  {
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    for (int i = 0; i < kRows; ++i) {
      const bool published = i % 3 == 0;
      const std::string row = record_of("商品" + std::to_string(i), "100", published ? "1|0|" : "0|0|");
      if (published) {
        ASSERT_TRUE(record.remember(row, memory_of(State::published, "A", std::to_string(880000 + i))));
      }
      store.append(StoreList::Items, row);
    }
    for (int edit = 1; edit <= kEdits; ++edit) {
      for (std::size_t begin = 0; begin < kRows; begin += 64) {
        std::vector<std::size_t> turn;
        for (std::size_t row = begin; row < std::min<std::size_t>(kRows, begin + 64); ++row) turn.push_back(row);
        store.update_rows(StoreList::Items, turn, [&](std::size_t, const std::string& before) {
          std::vector<std::string> fields = item_record_split(before);
          fields[0].assign(1, '0');
          fields[6] = std::to_string(100 + edit);
          return std::optional<std::string>(item_record_join(fields));
        });
      }
    }
    store.set_rewrite_watcher(nullptr);
    ASSERT_TRUE(record.flush());
    const ItemRows now = store.items();
    for (std::size_t i = 0; i < now.size(); ++i) rows.push_back(now[i]);
    for (int i = 0; i < kRows; ++i) {
      const std::optional<PublishMemory> known = record.find(rows[static_cast<std::size_t>(i)], "A");
      if (i % 3 != 0) {
        EXPECT_FALSE(known.has_value()) << "row " << i << " was never published";
        continue;
      }
      ASSERT_TRUE(known.has_value()) << "row " << i;
      EXPECT_EQ(known->item_id, std::to_string(880000 + i));
      EXPECT_EQ(known->keys.size(), PublishRecord::kVersionsKept + 1) << "row " << i;
      EXPECT_FALSE(record.find(record_of("商品" + std::to_string(i), "101"), "A").has_value())
          << "row " << i << ": its first edit's version is let go";
    }
    EXPECT_EQ(record.size(), static_cast<std::size_t>(kRows / 3));
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), static_cast<std::size_t>(kRows / 3));
  for (int i = 0; i < kRows; ++i) {
    EXPECT_EQ(restarted.find(rows[static_cast<std::size_t>(i)], "A").has_value(), i % 3 == 0) << "row " << i;
  }
}

// Waits until the record has learnt the digests of the rows it was told of.
void wait_learnt(const PublishRecord& record) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (record.learning_rows() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(record.learning_rows());
}

// A loaded list's published rows, their digests learnt by the record on its own thread,
// edited in turns as a batch edit does before that thread has started, while it digests,
// or after it is done: every published row stays its item's (a digest learnt is the
// row's own, never another's), the rows never published stay unknown, and a rewrite
// takes the row's learnt digest out. What is learnt never outgrows the newest list told,
// however many lists come and go.
TEST_F(PublishRecordTest, EveryPublishedRowOfALoadedListStaysItsItemsWhetherItsDigestIsLearntBeforeItsEditOrNot) {
  constexpr int kRows = 1500;
  std::vector<std::string> loaded;
  std::vector<PublishMemory> known;
  for (int i = 0; i < kRows; ++i) {
    const bool published = i % 3 == 0;
    loaded.push_back(record_of("商品" + std::to_string(i), "100", published ? "1|0|" : "0|0|"));
    if (published) {
      PublishMemory m = memory_of(State::published, "A", std::to_string(880000 + i));
      m.sent_key = publish_item_key(loaded.back());
      m.keys.push_back(m.sent_key);
      known.push_back(std::move(m));
    }
  }
  platform::write_file_atomically(file(), PublishRecord::file_text(known));
  for (const bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "edited once the digests are learnt" : "edited at once");
    PublishRecord record(file());
    ItemStore store;
    store.set_rewrite_watcher(&record);
    store.append_all(StoreList::Items, loaded);
    if (wait) {
      wait_learnt(record);
      EXPECT_EQ(record.rows_learnt(), known.size());
    }
    for (int edit = 1; edit <= 2; ++edit) {
      for (std::size_t begin = 0; begin < kRows; begin += 64) {
        std::vector<std::size_t> turn;
        for (std::size_t row = begin; row < std::min<std::size_t>(kRows, begin + 64); ++row) turn.push_back(row);
        store.update_rows(StoreList::Items, turn, [&](std::size_t, const std::string& before) {
          std::vector<std::string> fields = item_record_split(before);
          fields[6] = std::to_string(100 + edit);
          return std::optional<std::string>(item_record_join(fields));
        });
      }
    }
    wait_learnt(record);
    if (wait) {
      EXPECT_EQ(record.rows_learnt(), 0u);
    }
    EXPECT_LE(record.rows_learnt(), known.size());
    const ItemRows now = store.items();
    for (int i = 0; i < kRows; ++i) {
      const std::optional<PublishMemory> found = record.find(now[static_cast<std::size_t>(i)], "A");
      if (i % 3 != 0) {
        EXPECT_FALSE(found.has_value()) << "row " << i << " was never published";
        continue;
      }
      ASSERT_TRUE(found.has_value()) << "row " << i;
      EXPECT_EQ(found->item_id, std::to_string(880000 + i));
    }
    EXPECT_EQ(record.size(), known.size());
    store.set_rewrite_watcher(nullptr);
  }

  // Lists loaded and cleared again and again: what is learnt is the newest list's rows.
  PublishRecord record(file());
  ItemStore store;
  store.set_rewrite_watcher(&record);
  for (int load = 1; load <= 12; ++load) {
    store.clear(StoreList::Items);
    const std::vector<std::string> part(loaded.begin(), loaded.begin() + 30 * load);
    store.append_all(StoreList::Items, part);
    wait_learnt(record);
    EXPECT_EQ(record.rows_learnt(), static_cast<std::size_t>(10 * load)) << "load " << load;
  }
  store.set_rewrite_watcher(nullptr);
}

// One record watching two stores: each store's published row learnt, then edited (its mark
// cleared, as the editor's save does): each row is its own item, never the other store's
// row that the other store gave the same place.
TEST_F(PublishRecordTest, ARecordWatchingTwoStoresNeverTakesOneStoresRowForTheOthers) {
  const std::string in_a = record_of("春季连衣裙", "100", "1|0|");
  const std::string in_b = record_of("半身裙", "90", "1|0|");
  PublishRecord record(file());
  ItemStore a;
  ItemStore b;
  a.set_rewrite_watcher(&record);
  b.set_rewrite_watcher(&record);
  a.append(StoreList::Items, in_a);
  wait_learnt(record);
  b.append(StoreList::Items, in_b);
  wait_learnt(record);
  const std::string edited_b = record_of("半身裙", "95");
  const std::string edited_a = record_of("春季连衣裙", "105");
  b.put(StoreList::Items, 0, edited_b);
  a.put(StoreList::Items, 0, edited_a);
  a.set_rewrite_watcher(nullptr);
  b.set_rewrite_watcher(nullptr);
  for (const auto& [before, after] : {std::pair{in_a, edited_a}, std::pair{in_b, edited_b}}) {
    const std::optional<PublishMemory> found = record.find(after, "");
    ASSERT_TRUE(found.has_value()) << readable(after);
    EXPECT_EQ(found->title, publish_sent_title(before));
    const std::optional<PublishMemory> sent = record.find(before, "");
    ASSERT_TRUE(sent.has_value()) << readable(before);
    EXPECT_EQ(sent->sent_key, publish_item_key(before));
  }
}

// The record's index against a plain multimap, with every key in a few home slots so that
// runs of taken slots wrap round the table's end and keys taken out have others moved back
// into their gap: a key put in is found with each of its entries until it is taken out,
// and one taken out is never found.
TEST(PublishRecordIndex, KeysTakenOutLeaveEveryOtherKeyFoundInAnyOrder) {
  struct FewHomes {
    // The last slots of a table of any size.
    std::size_t operator()(std::uint64_t key) const noexcept { return SIZE_MAX - static_cast<std::size_t>(key % 5) * 3; }
  };
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    tavrilo::items::SlotIndex<std::uint64_t, FewHomes> index;
    std::multimap<std::uint64_t, std::uint32_t> model;
    for (int step = 0; step < 3000; ++step) {
      const std::uint64_t key = random() % 40;
      const auto at = static_cast<std::uint32_t>(random() % 4);
      const auto range = model.equal_range(key);
      const auto held = std::find_if(range.first, range.second, [&](const auto& kv) { return kv.second == at; });
      if (held != range.second) {
        index.erase(key, at);
        model.erase(held);
      } else {
        index.insert(key, at);
        model.emplace(key, at);
      }
      ASSERT_EQ(index.size(), model.size()) << "step " << step;
      for (std::uint64_t k = 0; k < 40; ++k) {
        std::vector<std::uint32_t> found;
        index.each(k, [&](std::uint32_t a) { found.push_back(a); });
        std::vector<std::uint32_t> expected;
        for (auto [it, end] = model.equal_range(k); it != end; ++it) expected.push_back(it->second);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(found, expected) << "step " << step << ", key " << k;
      }
    }
  }
}

// The record's lock: a holder that takes it again and again (a catch-up a piece at a time)
// lets the threads that wait for it (a status read, the publishing worker's outcome) have
// it first, and is not held up by those that come later.
TEST(PublishRecordLock, AHolderTakingItAgainLetsTheThreadsWaitingForItHaveItFirst) {
  tavrilo::items::PublishRecordLock lock;
  // A few rounds: a holder that took it back at once would now and then come last anyway.
  for (int round = 0; round < 5; ++round) {
    std::atomic<int> had{0};
    lock.lock();
    std::vector<std::thread> waiting;
    for (int i = 0; i < 3; ++i) {
      waiting.emplace_back([&] {
        std::lock_guard guard(lock);
        ++had;
      });
    }
    while (lock.waiting() < 3) std::this_thread::yield();
    lock.unlock();
    lock.let_waiters_first();
    {
      // Taken again: after the last of them.
      std::lock_guard guard(lock);
      EXPECT_EQ(had.load(), 3) << "round " << round;
    }
    for (std::thread& thread : waiting) thread.join();
  }

  // One that holds it meanwhile is no waiter: the holder-to-be goes on, and waits for it
  // only when it takes the lock.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    std::lock_guard guard(lock);
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  lock.let_waiters_first();
  release = true;
  holder.join();
}

// The turn at the record's file within one copy: handed to the threads waiting for it in
// the order they came; a holder that lets them first has it back before one that came
// meanwhile; one that begins to wait pokes the holder.
TEST(PublishRecordTurn, TheTurnGoesToItsWaitersInTheOrderTheyCameAndBackToAHolderThatLetsThemFirst) {
  tavrilo::items::PublishRecordTurn turn;
  constexpr int kHolder = 100;
  constexpr int kLate = 200;
  std::mutex order_lock;
  std::vector<int> order;
  const auto had = [&](int who) {
    std::lock_guard guard(order_lock);
    order.push_back(who);
  };
  std::atomic<int> arrivals{0};
  turn.lock();
  turn.on_arrival([&] { ++arrivals; });
  std::thread late;
  std::vector<std::thread> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.emplace_back([&, i] {
      std::lock_guard guard(turn);
      had(i);
      if (i != 3) return;
      // One that comes while the waiters have their turns: after the holder, who was
      // waiting by then.
      late = std::thread([&] {
        std::lock_guard late_guard(turn);
        had(kLate);
      });
      while (turn.waiting() < 2) std::this_thread::yield();
    });
    while (turn.waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  EXPECT_EQ(arrivals.load(), 4);
  turn.poke();
  EXPECT_EQ(arrivals.load(), 5);
  turn.on_arrival({});
  turn.let_waiters_first();
  had(kHolder);
  turn.unlock();
  for (std::thread& thread : waiting) thread.join();
  late.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, kHolder, kLate}));
  EXPECT_EQ(arrivals.load(), 5) << "the hook let go";
  EXPECT_TRUE(turn.try_lock()) << "free once the last let it go";
  turn.unlock();
}

// A wait for the turn ends at its stop or its bound (measured by its clock), leaves the turn
// to its holder, and hears whatever the holder's nudge says meanwhile.
TEST(PublishRecordTurn, AWaitForTheTurnEndsAtItsStopOrBoundAndHearsTheHoldersNews) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    bool stopped;    // the waiter asks to stop once it heard the nudge
    bool bounded;    // a bound of 2 s on a clock its pauses move
    bool handed;     // the holder lets it go
    bool taken;
    int error;
  };
  const Case cases[] = {
      {"stopped", true, false, false, false, ECANCELED},
      {"after its bound", false, true, false, false, ETIMEDOUT},
      {"handed over", false, false, true, true, 0},
      {"handed over within its bound", false, true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavrilo::items::PublishRecordTurn turn;
    platform::ManualClock clock;
    std::stop_source stop;
    platform::LockWait wait;
    wait.stop = stop.get_token();
    wait.clock = &clock;
    if (c.bounded) wait.bound = 2s;
    std::atomic<bool> may_hand{false};
    wait.sleep = [&](std::chrono::milliseconds pause, std::stop_token) {
      // Time passes only once the holder has spoken (and, handing over, never past the bound).
      if (may_hand && !c.handed) clock.advance(pause);
      std::this_thread::yield();
      return true;
    };
    std::atomic<int> heard{0};
    turn.lock();
    int error = 0;
    bool taken = false;
    std::thread waiter([&] {
      taken = turn.take(wait, [&] {
        if (++heard == 2 && c.stopped) stop.request_stop();
      });
      error = taken ? 0 : errno;
      if (taken) turn.unlock();
    });
    while (turn.waiting() < 1 || heard < 1) std::this_thread::yield();
    turn.nudge();
    while (heard < 2) std::this_thread::yield();
    may_hand = true;
    if (c.handed) turn.unlock();
    waiter.join();
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(turn.waiting(), 0u);
    if (!c.handed) {
      EXPECT_FALSE(turn.try_lock()) << "still the holder's";
      turn.unlock();
    }
    EXPECT_TRUE(turn.try_lock());
    turn.unlock();
  }
}

// Threads of one copy (a claim on the publishing thread, outcomes the writer writes) hand
// the record's file to each other: none waits a pause for another of its own, which only
// another copy's hold may cost.
TEST_F(PublishRecordTest, ThisCopysThreadsHandTheRecordToEachOtherWithoutAPause) {
  PublishRecord record(file());
  platform::ManualClock clock;
  std::atomic<int> pauses{0};
  platform::LockWait waits;
  waits.clock = &clock;
  waits.sleep = [&](std::chrono::milliseconds pause, std::stop_token stop) {
    ++pauses;
    clock.advance(pause);
    std::this_thread::yield();
    return !stop.stop_requested();
  };
  record.set_lock_waits(waits);
  constexpr int kItems = 150;
  std::atomic<int> claimed{0};
  std::thread claims([&] {
    for (int i = 0; i < kItems; ++i) {
      const std::string item = record_of("认领" + std::to_string(i));
      record.look_begins(item);
      if (record.claim(item, memory_of(State::unsettled, "A", "")).outcome == PublishRecord::Claim::Outcome::claimed) {
        ++claimed;
      }
    }
  });
  std::thread outcomes([&] {
    for (int i = 0; i < kItems; ++i) {
      ASSERT_TRUE(record.remember(record_of("结果" + std::to_string(i)), memory_of(State::published, "A", "88")));
    }
  });
  claims.join();
  outcomes.join();
  EXPECT_EQ(claimed.load(), kItems);
  EXPECT_EQ(pauses.load(), 0);
  EXPECT_EQ(PublishRecord(file()).size(), static_cast<std::size_t>(2 * kItems));
}

// Once most of its lines are superseded the file is written anew, holding each entry once.
TEST_F(PublishRecordTest, AFileOfMostlySupersededLinesIsWrittenAnewWhole) {
  {
    PublishRecord record(file());
    record.set_compaction_floor(50);
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(record.remember(record_of("商品" + std::to_string(i)),
                                    memory_of(State::published, "A", std::to_string(round * 100 + i))));
      }
    }
    ASSERT_TRUE(record.flush());
    EXPECT_LT(line_count(file_bytes(file())), 90u);
  }
  const PublishRecord restarted(file());
  EXPECT_EQ(restarted.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(restarted.find(record_of("商品" + std::to_string(i)), "A")->item_id, std::to_string(300 + i));
}

// ---- files not as this program writes them -------------------------------------------------------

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

// A file another hand touched (an editor's byte-order mark or CR LF, a header changed,
// upper-case digits, a broken or huge line) keeps every entry that reads, is kept aside as
// it was before anything is written, and is never written over with less. (A newer
// program's file is another matter: publish_record_versions_test.cpp.)
TEST_F(PublishRecordTest, AFileNotAsThisProgramWritesItKeepsItsEntriesAndIsKeptAsideFirst) {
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
  struct Case {
    const char* what;
    std::string file;
    std::size_t entries;
  };
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Case cases[] = {
      {"a byte-order mark", "\xEF\xBB\xBF" + text, 3},
      {"CR LF line ends", crlf, 3},
      {"a blank after the header", header + " \n" + body, 3},
      {"the header in capitals", "TAVRILO PUBLISH RECORD 2\n" + body, 3},
      {"no header", body, 3},
      {"upper-case digits", upper_keys(), 3},
      {"a broken line", header + "\n" + body + "published\tzz\n", 3},
      {"a huge line", header + "\n" + std::string(3 << 20, 'x') + "\n" + body, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    ASSERT_TRUE(platform::write_file_atomically(path, c.file));
    {
      PublishRecord record(path);
      EXPECT_EQ(record.size(), c.entries);
      const std::string problem = record.read_problem();
      EXPECT_NE(problem.find("kept"), std::string::npos) << readable(problem);
      ASSERT_TRUE(record.remember(record_of("新商品"), memory_of(State::unsettled, "A", "")));
    }
    // The original, byte for byte, beside the file; the file holds everything.
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(here.path())) {
      if (entry.path().filename().string().starts_with("publish_record.kept-")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(file_bytes(kept[0]) == c.file, true);
    const PublishRecord restarted(path);
    EXPECT_EQ(restarted.size(), c.entries + 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(restarted.find(record_of("商品" + std::to_string(i)), "A").has_value()) << i;
    EXPECT_EQ(restarted.read_problem(), "") << "written anew as this program writes it";
  }

  // The first format is read whole and rewritten without a word; so is a clean file.
  std::string first_format = "tavrilo publish record 1\n";
  for (const PublishMemory& m : three_entries()) {
    // The first format's line is the journal's without the entry's number.
    std::string line;
    publish_record_line_write(line, 1, m);
    first_format += line.substr(17);
  }
  {
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    ASSERT_TRUE(platform::write_file_atomically(path, first_format));
    {
      PublishRecord record(path);
      EXPECT_EQ(record.size(), 3u);
      EXPECT_EQ(record.read_problem(), "");
      ASSERT_TRUE(record.remember(record_of("新商品"), memory_of(State::unsettled, "A", "")));
    }
    EXPECT_TRUE(file_bytes(path).starts_with(kPublishRecordHeader));
    EXPECT_EQ(PublishRecord(path).size(), 4u);
    EXPECT_EQ(std::distance(fs::directory_iterator(here.path()), fs::directory_iterator()), 2) << "the file and its lock";
  }
}

// A line without its line end is never an entry: whether it is all of the line nobody can
// say (a write cut just after a column parses). One that parses (an editor dropped the
// line end) is kept aside with the file; one that does not is what a killed write left and
// goes without a word. The next line starts a line of its own.
TEST_F(PublishRecordTest, ALastLineWithoutItsEndIsNoEntry) {
  std::vector<PublishMemory> entries = three_entries();
  entries[2].note = "说明";
  const std::string text = PublishRecord::file_text(entries);
  struct Case {
    const char* what;
    std::string file;
    bool kept_aside;
  };
  const Case cases[] = {
      {"the last line end dropped", text.substr(0, text.size() - 1), true},
      {"the last line cut short", text.substr(0, text.size() - 40), false},
      // Half the note's digits: the line still parses, with a note cut in two.
      {"the last line cut inside its note", text.substr(0, text.size() - 5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    ASSERT_TRUE(platform::write_file_atomically(path, c.file));
    {
      PublishRecord record(path);
      EXPECT_EQ(record.size(), 2u);
      EXPECT_FALSE(record.find(record_of("商品2"), "A").has_value());
      EXPECT_EQ(record.read_problem().empty(), !c.kept_aside) << readable(record.read_problem());
      ASSERT_TRUE(record.remember(record_of("新商品"), memory_of(State::unsettled, "A", "")));
    }
    const PublishRecord restarted(path);
    EXPECT_EQ(restarted.size(), 3u);
    EXPECT_TRUE(restarted.find(record_of("新商品"), "A").has_value());
    EXPECT_EQ(restarted.read_problem(), "");
  }
}

// ---- writes that fail ---------------------------------------------------------------------------

// A record that cannot be written says so to the save it was to protect; what it learnt
// meanwhile is written once the file can be written again.
TEST_F(PublishRecordTest, AChangeThatCannotBeWrittenSaysSoAndIsWrittenOnceItCan) {
  PublishRecord record(file());
  ASSERT_TRUE(record.remember(record_of("一"), memory_of(State::published, "A", "1")));
  // A folder where the file belongs (another hand moved the file away).
  const fs::path moved = folder.path() / "moved.txt";
  fs::rename(file(), moved);
  fs::create_directories(file() / "inside");
  EXPECT_FALSE(record.remember(record_of("二"), memory_of(State::unsettled, "A", "")));
  EXPECT_NE(record.write_problem(), "");
  EXPECT_TRUE(record.find(record_of("二"), "A").has_value()) << "the run still knows it";
  EXPECT_TRUE(fs::is_directory(file() / "inside"));

  fs::remove_all(file());
  fs::rename(moved, file());
  EXPECT_TRUE(record.flush());
  EXPECT_EQ(record.write_problem(), "");
  const PublishRecord restarted(file());
  EXPECT_TRUE(restarted.find(record_of("一"), "A").has_value());
  EXPECT_TRUE(restarted.find(record_of("二"), "A").has_value());

  // The lock beside the file cannot be taken (a folder in its place): nothing is written.
  fs::path lock = file();
  lock.replace_extension(".lock");
  fs::remove(lock);
  fs::create_directories(lock / "inside");
  PublishRecord locked_out(file());
  EXPECT_FALSE(locked_out.remember(record_of("三"), memory_of(State::unsettled, "A", "")));
}

// Two copies of the program on one folder: each appends under the lock and reads what the
// other appended, also across a rewrite of the file by one of them; neither loses the
// other's entries.
TEST_F(PublishRecordTest, TwoCopiesOnOneFileKeepEachOthersEntries) {
  PublishRecord first(file());
  PublishRecord second(file());
  second.set_compaction_floor(8);
  ASSERT_TRUE(first.remember(record_of("一"), memory_of(State::published, "A", "1")));
  ASSERT_TRUE(second.remember(record_of("二"), memory_of(State::published, "A", "2")));
  EXPECT_TRUE(second.find(record_of("一"), "A").has_value()) << "read before its own line went";
  // The second rewrites the file (its lines mostly superseded); the first appends after.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(second.remember(record_of("二"), memory_of(State::published, "A", std::to_string(20 + i))));
  }
  ASSERT_TRUE(first.remember(record_of("三"), memory_of(State::published, "A", "3")));
  ASSERT_TRUE(second.remember(record_of("四"), memory_of(State::published, "A", "4")));
  const PublishRecord third(file());
  EXPECT_EQ(third.size(), 4u);
  EXPECT_EQ(third.find(record_of("一"), "A")->item_id, "1");
  EXPECT_EQ(third.find(record_of("二"), "A")->item_id, "31");
  EXPECT_EQ(third.find(record_of("三"), "A")->item_id, "3");
  EXPECT_EQ(third.find(record_of("四"), "A")->item_id, "4");
}

// What another copy's lines tell the record, as it reads them: the listings they name (the
// shop items their saves made) after a mark, each once, of the shop asked for or of a shop
// not known; and when each entry was last told so, which a look in the shop compares with
// the moment its reading began. What the file held at the start, a claim (no listing yet)
// and this copy's own saves are no such news.
TEST_F(PublishRecordTest, AnotherCopysListingsAreNewsFromWhenTheRecordLearnsThem) {
  PublishRecord other(file());
  ASSERT_TRUE(other.remember(record_of("一"), memory_of(State::published, "A", "1")));
  PublishRecord ours(file());
  std::uint64_t mark = ours.learnt_mark();
  EXPECT_TRUE(ours.listings_learnt(mark, "A").empty());
  EXPECT_EQ(ours.find(record_of("一"), "A")->learnt, 0u) << "read at the start";

  ASSERT_TRUE(ours.remember(record_of("二"), memory_of(State::published, "A", "2")));
  ASSERT_TRUE(other.remember(record_of("三"), memory_of(State::unsettled, "A", "")));
  ours.look_begins(record_of("三"));
  const std::uint64_t claim_read = ours.find(record_of("三"), "A")->learnt;
  EXPECT_GT(claim_read, mark);
  EXPECT_EQ(claim_read, ours.learnt_mark());
  std::uint64_t after_claim = mark;
  EXPECT_TRUE(ours.listings_learnt(after_claim, "A").empty()) << "a claim names no listing";

  ASSERT_TRUE(other.remember(record_of("三"), memory_of(State::published, "A", "3")));
  ASSERT_TRUE(other.remember(record_of("四"), memory_of(State::published, "B", "4")));
  ASSERT_TRUE(other.remember(record_of("五"), memory_of(State::placeholder, "", "5")));
  ours.look_begins(record_of("六"));
  EXPECT_GT(ours.find(record_of("三"), "A")->learnt, claim_read);
  std::vector<std::string> ids;
  for (const PublishMemory& m : ours.listings_learnt(mark, "A")) ids.push_back(m.item_id + ":" + m.title);
  EXPECT_EQ(ids, (std::vector<std::string>{"3:连衣裙", "5:连衣裙"}));
  EXPECT_EQ(mark, ours.learnt_mark());
  EXPECT_TRUE(ours.listings_learnt(mark, "A").empty()) << "each once";
  EXPECT_EQ(ours.find(record_of("二"), "A")->learnt, 0u) << "our own save";
  // Another copy's record learns this one's listing as news in turn.
  std::uint64_t theirs = 0;
  other.look_begins(record_of("六"));
  ASSERT_EQ(other.listings_learnt(theirs, "A").size(), 1u);
}

// ---- a kill in the middle of a write ------------------------------------------------------------

constexpr const char* kChildFileVariable = "TAVRILO_PUBLISH_RECORD_KILL_FILE";
constexpr std::size_t kEntries = 1000;

std::string numbered_record(std::size_t i) { return tavrilo::test::titled_record("商品" + std::to_string(i)); }

// The child: changes one entry after another, each change an appended line, the file
// written anew whenever most of its lines are superseded, until it is killed.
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

TEST(PublishRecordKillChild, WritesUntilKilled) {
  const char* file = std::getenv(kChildFileVariable);
  if (file == nullptr) GTEST_SKIP() << "runs only as the child of PublishRecordKill";
  PublishRecord record{fs::path(file)};
  record.set_compaction_floor(1);
  if (record.size() != kEntries) std::_Exit(3);
  for (std::size_t n = 0;; ++n) {
    if (!record.remember(numbered_record(n % kEntries), memory_of(State::published, "", std::to_string(n)))) {
      std::_Exit(4);
    }
    // The parent's cue: the writes have begun.
    if (n == 0) std::ofstream(std::string(file) + ".writing").put('1');
  }
}

TEST(PublishRecordKill, EveryKillLeavesEveryEntryAndTheNextStartNoTemporaryFile) {
  tavrilo::test::TempFolder folder;
  const fs::path file = folder.path() / std::string(kPublishRecordFileName);
  std::vector<PublishMemory> entries;
  for (std::size_t i = 0; i < kEntries; ++i) {
    PublishMemory m = memory_of(State::unsettled, "", "");
    m.sent_key = publish_item_key(numbered_record(i));
    m.keys = {m.sent_key};
    entries.push_back(m);
  }
  ASSERT_TRUE(platform::write_file_atomically(file, PublishRecord::file_text(entries)));

  // Every other child is killed a moment after a rewrite of the file is seen under way (its
  // temporary file is there), whatever a busy machine makes of its start; the others at a
  // random moment of their appends.
  const auto writing_now = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder.path(), error)) {
      if (platform::temporary_file_name(entry.path().filename().string())) return true;
    }
    return false;
  };
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_ms(0, 1);
  std::uniform_int_distribution<int> append_pause_ms(0, 40);
  const fs::path writing = file.string() + ".writing";
  int kills = 0, mid_write = 0, rewritten = 0;
  // A rewrite takes a millisecond or two, and an aimed kill misses it about every other
  // time: the kills go on until one lands in it (a miss a hundred times in a row would be
  // a rewrite that no longer leaves its temporary file).
  while (kills < 200 && (kills < 4 || mid_write < 1)) {
    fs::remove(writing);
    const bool in_rewrite = kills % 2 == 0;
    const tavrilo::test::KilledChild child = tavrilo::test::run_and_kill(
        "PublishRecordKillChild.WritesUntilKilled", kChildFileVariable, file.string(),
        std::chrono::milliseconds(in_rewrite ? pause_ms(random) : append_pause_ms(random)),
        [&] { return fs::exists(writing) && (!in_rewrite || writing_now()); });
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.killed) << "the child ended by itself with status " << child.exit_status;
    ++kills;

    mid_write += writing_now() ? 1 : 0;
    // The next start: its leftovers go, and every entry is there, each whole.
    platform::remove_stale_temporary_files(folder.path());
    const PublishRecord next_start(file);
    ASSERT_EQ(next_start.size(), kEntries) << "kill " << kills;
    EXPECT_EQ(readable(next_start.read_problem()), "") << "kill " << kills;
    for (std::size_t i = 0; i < kEntries; i += 97) {
      ASSERT_TRUE(next_start.find(numbered_record(i), "").has_value()) << "kill " << kills << ", entry " << i;
    }
    rewritten += next_start.find(numbered_record(0), "")->state == State::published ? 1 : 0;
    EXPECT_FALSE(writing_now()) << "after kill " << kills;
  }
  EXPECT_GE(mid_write, 1) << "no kill came during a write";
  EXPECT_GE(rewritten, 1) << "no child got a write done";
}

}  // namespace
}  // namespace tavrilo::items
