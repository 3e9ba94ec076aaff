// The publish record: an item is known by its content across its published mark, every
// rewrite through the store (an editor save, a batch edit), a restart and an import; entries
// are kept per shop; the file reads back whole, a broken line costs only itself, a file
// that cannot be read is never written over; and a kill in the middle of a write leaves the
// whole record (a child process writing over and over, killed at random moments).

#include "items/publish_record.h"

#include "items/item_record.h"
#include "items/item_store.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/killed_child.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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

  // A restart reads all of it back; an import of any version finds it.
  store.set_rewrite_watcher(nullptr);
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

TEST_F(PublishRecordTest, TheFileReadsBackWholeABrokenLineCostsOnlyItselfAndAnUnreadableOneIsKept) {
  std::vector<PublishMemory> entries;
  const char* titles[] = {"连衣裙", "带\t制表符\r\n和换行的标题", "引号\"与|竖线", ""};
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
    EXPECT_EQ(kept[0].item_id, "880000");
    EXPECT_EQ(kept[1].item_id, "880002");
  }
  EXPECT_TRUE(PublishRecord::file_entries("not ours\n" + lines[1] + "\n").empty());

  // A path that cannot be read as a file: nothing is written over it.
  fs::create_directories(file() / "inside");
  PublishRecord unreadable(file());
  EXPECT_FALSE(unreadable.remember(record_of("连衣裙"), memory_of(State::unsettled, "", "")));
  EXPECT_TRUE(fs::is_directory(file() / "inside"));
  EXPECT_TRUE(unreadable.find(record_of("连衣裙"), "").has_value()) << "the run still knows it";
}

// ---- a kill in the middle of a write ------------------------------------------------------------

constexpr const char* kChildFileVariable = "TAVRILO_PUBLISH_RECORD_KILL_FILE";
constexpr std::size_t kEntries = 1500;

std::string numbered_record(std::size_t i) { return tavrilo::test::titled_record("商品" + std::to_string(i)); }

// The child: rewrites one entry after another, each time writing the whole file, until it
// is killed.
TEST(PublishRecordKillChild, WritesUntilKilled) {
  const char* file = std::getenv(kChildFileVariable);
  if (file == nullptr) GTEST_SKIP() << "runs only as the child of PublishRecordKill";
  PublishRecord record{fs::path(file)};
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

  // Each child is killed a moment after one of its writes is seen under way (its temporary
  // file is there), whatever a busy machine makes of its start.
  const auto writing_now = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder.path(), error)) {
      if (platform::temporary_file_name(entry.path().filename().string())) return true;
    }
    return false;
  };
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause_ms(0, 3);
  const fs::path writing = file.string() + ".writing";
  int kills = 0, mid_write = 0, rewritten = 0;
  while (kills < 12 && (kills < 4 || mid_write < 1)) {
    fs::remove(writing);
    const tavrilo::test::KilledChild child = tavrilo::test::run_and_kill(
        "PublishRecordKillChild.WritesUntilKilled", kChildFileVariable, file.string(),
        std::chrono::milliseconds(pause_ms(random)), [&] { return fs::exists(writing) && writing_now(); });
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.killed) << "the child ended by itself with status " << child.exit_status;
    ++kills;

    mid_write += writing_now() ? 1 : 0;
    // The next start: its leftovers go, and every entry is there, each whole.
    platform::remove_stale_temporary_files(folder.path());
    const PublishRecord next_start(file);
    ASSERT_EQ(next_start.size(), kEntries) << "kill " << kills;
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
