// The publish record across program versions on one folder. A text record of an earlier
// release is taken in by the columns this program knows, a later program's columns after
// them no damage; the copies an older release kept aside are read for what the text record
// lacks, once. A text record whose header names a newer format (the stub this program leaves,
// or a newer program's) is never taken in nor written. A database of a newer schema (a newer
// program's) is read for what this program can tell of it and never written, neither at the
// start nor once a newer program made it so during the run, and no save is ever claimed in it.

#include "items/publish_record.h"

#include "items/item_editor.h"
#include "items/item_store.h"
#include "items/publish_record_lines.h"
#include "items/unwritten_at_end.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/failing_vfs.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/sqlite_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::items::record_versions {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using tavrilo::test::readable;

std::string item(int i) { return tavrilo::test::titled_record("商品" + std::to_string(i)); }

std::string hex16(std::uint64_t n) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(n));
  return digits;
}

// Five entries as a program of the journal's format writes them: published ones with their
// ids, unsettled ones with their moments on both clocks.
std::vector<PublishMemory> five_entries() {
  std::vector<PublishMemory> entries;
  for (int i = 0; i < 5; ++i) {
    PublishMemory m;
    m.state = i % 2 == 0 ? State::published : State::unsettled;
    m.shop_id = "A";
    m.item_id = i % 2 == 0 ? std::to_string(880000 + i) : std::string();
    m.title = "商品" + std::to_string(i);
    m.sent_key = publish_item_key(item(i));
    m.keys = {m.sent_key};
    if (m.state == State::unsettled) {
      m.sent_at = 1'780'000'000'000 + i;
      m.sent_boot_id = "00112233445566778899aabbccddeeff";
      m.sent_boot_ms = 5'000'000 + i;
    }
    entries.push_back(m);
  }
  return entries;
}

// The five entries' lines as a later program writes them under `header`: columns of its
// own after this program's (a line without moments, source, marks of its listing and its
// hold holds their columns empty, so that its own come after them), and an entry it let go,
// with a column of its own too.
std::string later_program_file(const std::string& header) {
  const std::string text = PublishRecord::file_text(five_entries());
  std::string out = header + "\n";
  std::size_t at = text.find('\n') + 1;
  for (int i = 0; at < text.size(); ++i) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // Every column this program reads stands, empty where not known.
    const auto columns = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
    line += std::string(kPublishRecordColumns - columns, '\t');
    line += "\t6c6174657200\t" + std::to_string(i) + "\t";
    out += line + "\n";
    at = end + 1;
  }
  out += hex16(77) + "\tunsettled\t41\t\t" + std::string(32, 'a') + "\t\t" + "e5b7b2" + "\t\n";
  out += hex16(77) + "\tforgotten\t" + hex16(1'780'000'000'000) + "\n";
  return out;
}

std::string file_bytes(const fs::path& path) { return platform::read_file(path).value_or(std::string()); }

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names in `folder` that begin with `lead`.
std::vector<std::string> names_with(const fs::path& folder, std::string_view lead) {
  std::vector<std::string> found;
  for (const std::string& name : folder_names(folder)) {
    if (name.starts_with(lead)) found.push_back(name);
  }
  return found;
}

constexpr std::string_view kTakenAside = "publish_record.taken-into-database-";

class PublishRecordVersionsTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  fs::path text_file() const { return folder.path() / std::string(kPublishRecordTextFileName); }
  tavrilo::test::TempFolder folder;
};

// ---- text records of other releases ---------------------------------------------------------------

// A later program's text record (columns of its own after this program's, an entry it let go
// with a column of its own too): taken in by the columns this program knows, without a word;
// the entry let go stays gone.
TEST_F(PublishRecordVersionsTest, ALaterProgramsTextRecordIsTakenInByTheColumnsThisProgramKnows) {
  const std::string written = later_program_file(std::string(kPublishRecordHeader));
  ASSERT_TRUE(platform::write_file_atomically(text_file(), written));
  {
    PublishRecord record(file());
    EXPECT_EQ(record.read_problem(), "") << readable(record.read_problem());
    ASSERT_EQ(record.size(), 5u) << "the entry let go is gone";
    for (const PublishMemory& m : five_entries()) {
      SCOPED_TRACE(readable(m.title));
      const std::optional<PublishMemory> known = record.find(item(std::stoi(m.title.substr(4))), "A");
      ASSERT_TRUE(known.has_value());
      EXPECT_EQ(known->state, m.state);
      EXPECT_EQ(known->item_id, m.item_id);
      EXPECT_EQ(known->sent_at, m.sent_at);
      EXPECT_EQ(known->sent_boot_id, m.sent_boot_id);
      EXPECT_EQ(known->sent_boot_ms, m.sent_boot_ms);
    }
    PublishMemory sent;
    sent.state = State::unsettled;
    sent.shop_id = "A";
    sent.title = "商品5";
    ASSERT_TRUE(record.remember(item(5), sent));
  }
  const std::vector<std::string> aside = names_with(folder.path(), kTakenAside);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(file_bytes(folder.path() / aside[0]), written) << "kept aside as it was";
  EXPECT_TRUE(names_with(folder.path(), "publish_record.damaged-").empty());
  EXPECT_EQ(PublishRecord(file()).size(), 6u);
}

// The record this program wrote, as an older version finds it: lines it cannot read (their
// sources) beside one it can.
std::vector<PublishMemory> five_with_sources() {
  std::vector<PublishMemory> entries = five_entries();
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].source = publish_item_key(item(static_cast<int>(i)) + "源");
  return entries;
}

// The name an older version gives the record it keeps aside before it writes it anew.
constexpr const char* kKeptAside = "publish_record.kept-20240101-120000-0123456789abcdef.txt";

// What the older version wrote anew, each line as it writes one: numbered entries without
// the columns it does not know, and forgettings.
struct OlderLine {
  std::uint64_t number;
  PublishMemory memory;  // the entry (no source); state `forgotten` below when `gone`
  bool gone = false;
};
std::string older_version_file(const std::vector<OlderLine>& lines) {
  std::string out(kPublishRecordHeader);
  out += '\n';
  for (const OlderLine& line : lines) {
    if (line.gone) {
      publish_record_forgotten_write(out, line.number);
    } else {
      publish_record_line_write(out, line.number, line.memory);
    }
  }
  return out;
}

// An older version that cannot read this version's lines keeps the record aside as it was
// found and writes it anew with what it understood (one entry of five, in the seller's case).
// Taking the text record in reads back every entry the kept copy holds and the text record
// lacks, and says so; a second start, or a second copy starting after, adds nothing more. What
// the text record knows since is never overridden by an entry read back: an entry the older
// version changed or let go, nor an item it made an entry of its own for in the same shop.
TEST_F(PublishRecordVersionsTest, EntriesAnOlderVersionSetAsideAreReadBackOnce) {
  const std::vector<PublishMemory> ours = five_with_sources();
  const std::string kept = PublishRecord::file_text(ours);  // numbered 1 to 5
  PublishMemory changed = five_entries()[1];
  changed.state = State::published;
  changed.item_id = "990001";
  PublishMemory own_entry = five_entries()[3];
  own_entry.item_id = "990003";
  struct Known {
    State state;
    const char* item_id;
  };
  struct Case {
    const char* what;
    std::vector<OlderLine> rewritten;
    // Each item's entry in shop A after the start; none: not known.
    std::optional<Known> after[5];
    std::size_t read_back;
    int copies;  // starting one after the other
  };
  const std::optional<Known> as_kept[5] = {Known{State::published, "880000"}, Known{State::unsettled, ""},
                                            Known{State::published, "880002"}, Known{State::unsettled, ""},
                                            Known{State::published, "880004"}};
  Case cases[] = {
      {"one entry of five understood", {{1, five_entries()[0]}}, {}, 4, 1},
      {"one entry of five understood, two copies starting", {{1, five_entries()[0]}}, {}, 4, 2},
      {"the older version knows more since",
       {{1, five_entries()[0]}, {2, changed}, {3, {}, true}, {77, own_entry}},
       {as_kept[0], Known{State::published, "990001"}, std::nullopt, Known{State::unsettled, "990003"}, as_kept[4]},
       1, 1},
  };
  for (Case& c : cases) {
    if (c.rewritten.size() == 1) std::copy(std::begin(as_kept), std::end(as_kept), std::begin(c.after));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    const fs::path aside = here.path() / kKeptAside;
    ASSERT_TRUE(platform::write_file_atomically(aside, kept));
    ASSERT_TRUE(platform::write_file_atomically(here.path() / std::string(kPublishRecordTextFileName),
                                                older_version_file(c.rewritten)));
    const auto check = [&](const PublishRecord& record) {
      for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::vector<PublishMemory> entries = record.entries_of(item(i), "A");
        ASSERT_EQ(entries.size(), c.after[i] ? 1u : 0u) << "one entry of the item, the record's";
        if (!c.after[i]) continue;
        EXPECT_EQ(entries[0].state, c.after[i]->state);
        EXPECT_EQ(entries[0].item_id, c.after[i]->item_id);
      }
    };
    {
      std::vector<std::unique_ptr<PublishRecord>> copies;
      for (int n = 0; n < c.copies; ++n) copies.push_back(std::make_unique<PublishRecord>(path));
      check(*copies[0]);
      const std::string said = copies[0]->read_problem();
      EXPECT_NE(said.find(" " + std::to_string(c.read_back) + " 条"), std::string::npos) << readable(said);
      for (std::size_t n = 1; n < copies.size(); ++n) {
        EXPECT_EQ(copies[n]->read_problem(), "") << "the second copy took nothing in";
        check(*copies[n]);
      }
    }
    for (int start = 0; start < 2; ++start) {
      const PublishRecord again(path);
      check(again);
      EXPECT_EQ(again.read_problem(), "") << readable(again.read_problem());
    }
  }
}

// A text record that could not be taken in (the disk full as its transaction commits) is left
// as it is, and the seller is told it was not; the next start takes it in whole, with what the
// copies kept aside hold.
TEST_F(PublishRecordVersionsTest, ATextRecordThatCouldNotBeTakenInIsTakenInAtTheNextStart) {
  const std::string text = older_version_file({{1, five_entries()[0]}});
  ASSERT_TRUE(platform::write_file_atomically(folder.path() / kKeptAside, PublishRecord::file_text(five_with_sources())));
  ASSERT_TRUE(platform::write_file_atomically(text_file(), text));
  {
    tavrilo::test::FailingVfs disk;
    disk.fail(tavrilo::test::FailingVfs::Failure::full);
    PublishRecord record(file(), disk.name());
    EXPECT_NE(record.read_problem().find("下次启动时再试"), std::string::npos) << readable(record.read_problem());
    EXPECT_EQ(record.size(), 0u);
  }
  EXPECT_EQ(file_bytes(text_file()), text) << "left as it was";
  EXPECT_TRUE(names_with(folder.path(), kTakenAside).empty());
  {
    const PublishRecord record(file());
    EXPECT_EQ(record.size(), 5u);
    EXPECT_NE(record.read_problem().find(" 4 条"), std::string::npos) << readable(record.read_problem());
  }
  EXPECT_EQ(names_with(folder.path(), kTakenAside).size(), 1u);
  EXPECT_EQ(PublishRecord(file()).size(), 5u);
}

// A text record whose header names a format newer than any earlier release wrote (the stub
// this program leaves, in any spelling of a later number, with lines or without) is never
// taken in, kept aside nor written; the database is this program's and publishes as ever.
TEST_F(PublishRecordVersionsTest, ATextRecordOfANewerFormatIsNeverTakenInNorWritten) {
  const char* const headers[] = {"tavrilo publish record 3", "tavrilo publish record 10",
                                 "Tavrilo Publish Record 3.1 beta", "tavrilo publish record 999999999999999999999"};
  for (const char* header : headers) {
    for (const bool lines : {false, true}) {
      SCOPED_TRACE(std::string(header) + (lines ? ", with lines" : ", alone"));
      const tavrilo::test::TempFolder here;
      const fs::path path = here.path() / std::string(kPublishRecordFileName);
      const fs::path text = here.path() / std::string(kPublishRecordTextFileName);
      const std::string written =
          lines ? later_program_file(header) + hex16(78) + "\tlisted\t41\n" : std::string(header) + "\n";
      ASSERT_TRUE(platform::write_file_atomically(text, written));
      {
        PublishRecord record(path);
        EXPECT_EQ(record.size(), 0u);
        EXPECT_EQ(record.read_problem(), "") << readable(record.read_problem());
        EXPECT_FALSE(record.newer_format());
        PublishMemory sent;
        sent.state = State::unsettled;
        sent.shop_id = "A";
        sent.title = "商品5";
        record.look_begins(item(5));
        EXPECT_EQ(record.claim(item(5), sent).outcome, PublishRecord::Claim::Outcome::claimed);
      }
      EXPECT_EQ(file_bytes(text), written);
      EXPECT_TRUE(names_with(here.path(), kTakenAside).empty());
    }
  }
}

// ---- a database of a newer schema ---------------------------------------------------------------

// The five entries in a database a newer program made (its schema version 2).
void newer_database(const fs::path& file) {
  {
    PublishRecord record(file);
    for (std::size_t i = 0; i < five_entries().size(); ++i) {
      ASSERT_TRUE(record.remember(item(static_cast<int>(i)), five_entries()[i]));
    }
  }
  ASSERT_EQ(tavrilo::test::sqlite_exec(file, "PRAGMA user_version=2"), "");
}

// A database of a newer schema is never written by this program: not at the start, not by a
// save's claim, an edit, an outcome or the end; what this program can read of it shows; nothing
// is kept aside. The seller hears why at the start, and the save why it does not go.
TEST_F(PublishRecordVersionsTest, ADatabaseOfANewerSchemaIsNeverWrittenAndNoSaveIsClaimedInIt) {
  newer_database(file());
  const std::string before = file_bytes(file());
  {
    PublishRecord record(file());
    EXPECT_TRUE(record.newer_format());
    EXPECT_EQ(record.size(), 5u);
    EXPECT_EQ(record.status_text(item(0)), std::string(kStatusPublishedBefore) + std::string(kStatusIdLead) + "880000");
    const std::string problem = record.read_problem();
    EXPECT_EQ(readable(problem), readable(std::string(kRecordNewerLead) + platform::gbk_name(file()) +
                                          std::string(kRecordNewerMiddle) + "2" + std::string(kRecordNewerTail)));

    PublishMemory sent;
    sent.state = State::unsettled;
    sent.shop_id = "A";
    sent.title = "商品5";
    record.look_begins(item(5));
    EXPECT_EQ(record.claim(item(5), sent).outcome, PublishRecord::Claim::Outcome::unwritable);
    EXPECT_EQ(record.write_problem(), kRecordNewerReason);
    EXPECT_FALSE(record.remember(item(6), sent));
    EXPECT_FALSE(record.forget(item(0), "A"));
    // An edit of a published row.
    ItemStore store;
    store.set_rewrite_watcher(&record);
    store.append(StoreList::Items, "1|0|" + item(2).substr(4));
    store.replace(StoreList::Items, 0, tavrilo::test::titled_record("商品2改"));
    store.set_rewrite_watcher(nullptr);
    EXPECT_FALSE(record.flush());
    EXPECT_FALSE(record.flush_at_end());
  }
  EXPECT_EQ(file_bytes(file()) == before, true) << "left as the newer program wrote it";
  EXPECT_EQ(tavrilo::test::sqlite_value(file(), "PRAGMA user_version"), "2");
  EXPECT_TRUE(names_with(folder.path(), "publish_record.damaged-").empty());
  EXPECT_EQ(unwritten_at_end_take(folder.path()), "") << "nothing this program may write was left";
}

// A newer program on the folder makes the database its own while this one runs: from then on
// this one writes nothing into it, and a save it was about to claim does not go.
TEST_F(PublishRecordVersionsTest, ADatabaseANewerProgramTakesOverDuringTheRunIsNeverWrittenAfter) {
  auto record = std::make_unique<PublishRecord>(file());
  PublishMemory sent;
  sent.state = State::unsettled;
  sent.shop_id = "A";
  sent.title = "商品5";
  ASSERT_TRUE(record->remember(item(5), sent));
  EXPECT_FALSE(record->newer_format());

  ASSERT_EQ(tavrilo::test::sqlite_exec(file(), "PRAGMA user_version=2"), "");
  const std::string entries = "SELECT group_concat(number || ':' || seq) FROM entry";
  const std::string held = tavrilo::test::sqlite_value(file(), entries);
  record->look_begins(item(6));
  sent.title = "商品6";
  EXPECT_EQ(record->claim(item(6), sent).outcome, PublishRecord::Claim::Outcome::unwritable);
  EXPECT_TRUE(record->newer_format());
  EXPECT_EQ(record->write_problem(), kRecordNewerReason);
  EXPECT_NE(record->read_problem().find(kRecordNewerTail), std::string::npos) << readable(record->read_problem());
  EXPECT_FALSE(record->remember(item(7), sent));
  EXPECT_FALSE(record->flush_at_end());
  record.reset();
  EXPECT_EQ(tavrilo::test::sqlite_value(file(), entries), held);
  EXPECT_EQ(tavrilo::test::sqlite_value(file(), "SELECT value FROM meta WHERE name = 'seq'"), "1");
}

}  // namespace
}  // namespace tavrilo::items::record_versions
