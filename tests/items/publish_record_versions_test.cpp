// The publish record across program versions on one folder: a line with columns after those
// this program writes (a later program's) is read by the columns it knows and is no damage,
// so the file is appended to, never kept aside and written anew with less; a file whose
// header names a newer format is read for what this program can tell of it and never
// written, neither at the start nor once a newer program has written it anew during the run,
// and no save's line is ever claimed in it.

#include "items/publish_record.h"

#include "items/item_editor.h"
#include "items/item_store.h"
#include "items/publish_record_lines.h"
#include "items/unwritten_at_end.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/paused_waits.h"
#include "support/stopped_lock_holder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
  return names;
}

class PublishRecordVersionsTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / std::string(kPublishRecordFileName); }
  tavrilo::test::TempFolder folder;
};

TEST_F(PublishRecordVersionsTest, ALaterProgramsLinesAreReadByTheColumnsThisProgramKnows) {
  const std::string written = later_program_file(std::string(kPublishRecordHeader));
  ASSERT_TRUE(platform::write_file_atomically(file(), written));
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
  // Appended to, as a file of this program's own: nothing kept aside, nothing written anew.
  const std::string after = file_bytes(file());
  EXPECT_TRUE(after.starts_with(written)) << readable(after);
  for (const std::string& name : folder_names(folder.path())) {
    EXPECT_FALSE(name.starts_with("publish_record.kept-")) << name;
  }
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
// found and writes it anew with what it understood (one entry of five, in the seller's
// case). This version's next start reads back every entry the kept copy holds and the
// record lacks, says so, and takes the copy in once: it no longer passes for a kept copy,
// and a second start, or two copies starting together, add nothing more. What the record
// knows since is never overridden by an entry read back: an entry the older version changed
// or let go, nor an item it made an entry of its own for in the same shop.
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
    int copies;  // starting together
  };
  const std::optional<Known> as_kept[5] = {Known{State::published, "880000"}, Known{State::unsettled, ""},
                                            Known{State::published, "880002"}, Known{State::unsettled, ""},
                                            Known{State::published, "880004"}};
  Case cases[] = {
      {"one entry of five understood", {{1, five_entries()[0]}}, {}, 4, 1},
      {"one entry of five understood, two copies starting together", {{1, five_entries()[0]}}, {}, 4, 2},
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
    ASSERT_TRUE(platform::write_file_atomically(path, older_version_file(c.rewritten)));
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
      EXPECT_NE(said.find(platform::gbk_name(aside)), std::string::npos) << readable(said);
      EXPECT_NE(said.find(" " + std::to_string(c.read_back) + " 条"), std::string::npos) << readable(said);
      for (auto& copy : copies) ASSERT_TRUE(copy->flush());
    }
    for (const std::string& name : folder_names(here.path())) {
      EXPECT_FALSE(name.starts_with("publish_record.kept-")) << "taken in: " << name;
    }
    const std::string written = file_bytes(path);
    for (int start = 0; start < 2; ++start) {
      const PublishRecord again(path);
      check(again);
      EXPECT_EQ(again.read_problem(), "") << readable(again.read_problem());
    }
    EXPECT_EQ(file_bytes(path), written) << "nothing read back again";
  }
}

// The entries read back are written as the start's own changes; a start that could not
// write them (another copy held the record all along) leaves the kept copy as it is, and
// the next start reads it back again.
TEST_F(PublishRecordVersionsTest, AKeptCopyWhoseEntriesWereNotWrittenIsReadBackAgain) {
  using namespace std::chrono_literals;
  const fs::path aside = folder.path() / kKeptAside;
  ASSERT_TRUE(platform::write_file_atomically(aside, PublishRecord::file_text(five_with_sources())));
  ASSERT_TRUE(platform::write_file_atomically(file(), older_version_file({{1, five_entries()[0]}})));
  platform::ManualClock clock;
  {
    tavrilo::test::StoppedLockHolder holder(fs::path(file()).replace_extension(".lock"));
    ASSERT_TRUE(holder.holding());
    PublishRecord record(file());
    EXPECT_EQ(record.size(), 5u);
    record.set_lock_waits(tavrilo::test::paused_waits(clock, 1s));
    EXPECT_FALSE(record.flush_at_end());
  }
  EXPECT_TRUE(fs::exists(aside)) << "still a kept copy";
  unwritten_at_end_take(folder.path());
  {
    const PublishRecord record(file());
    EXPECT_EQ(record.size(), 5u);
    EXPECT_NE(record.read_problem().find(" 4 条"), std::string::npos) << readable(record.read_problem());
  }
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_EQ(PublishRecord(file()).size(), 5u);
}

// A newer program's record (named so by its header, in any spelling of a later number) is
// never written by this program: not at the start, not by a save's claim, an edit, an
// outcome or the end; what this program can read of it shows; nothing is kept aside and the
// next start is told nothing left unwritten. The seller hears why at the start.
TEST_F(PublishRecordVersionsTest, ARecordOfANewerFormatIsNeverWrittenAndNoSaveIsClaimedInIt) {
  const char* const headers[] = {"tavrilo publish record 3", "tavrilo publish record 10",
                                 "Tavrilo Publish Record 3.1 beta", "tavrilo publish record 999999999999999999999"};
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    const tavrilo::test::TempFolder here;
    const fs::path path = here.path() / std::string(kPublishRecordFileName);
    // With a line of a kind this program does not know.
    const std::string written = later_program_file(header) + hex16(78) + "\tlisted\t41\n";
    ASSERT_TRUE(platform::write_file_atomically(path, written));
    {
      PublishRecord record(path);
      EXPECT_TRUE(record.newer_format());
      EXPECT_EQ(record.size(), 5u);
      EXPECT_EQ(record.status_text(item(0)), std::string(kStatusPublishedBefore) + std::string(kStatusIdLead) + "880000");
      const std::string problem = record.read_problem();
      EXPECT_TRUE(problem.starts_with(std::string(kRecordNewerLead) + platform::gbk_name(path) +
                                      std::string(kRecordNewerMiddle)))
          << readable(problem);
      EXPECT_TRUE(problem.ends_with(kRecordNewerTail)) << readable(problem);

      PublishMemory sent;
      sent.state = State::unsettled;
      sent.shop_id = "A";
      sent.title = "商品5";
      EXPECT_EQ(record.claim(item(5), sent).outcome, PublishRecord::Claim::Outcome::unwritable);
      EXPECT_EQ(record.write_problem(), kRecordNewerReason);
      EXPECT_FALSE(record.remember(item(6), sent));
      EXPECT_FALSE(record.forget(item(0), "A"));
      // An edit of a published row.
      ItemStore store;
      store.set_rewrite_watcher(&record);
      store.append(StoreList::Items, "1|0|" + item(2).substr(4));
      store.replace(StoreList::Items, 0, tavrilo::test::titled_record("商品2改"));
      EXPECT_FALSE(record.flush());
      EXPECT_FALSE(record.flush_at_end());
    }
    EXPECT_EQ(file_bytes(path), written) << "left as the newer program wrote it";
    EXPECT_EQ(folder_names(here.path()), std::vector<std::string>{std::string(kPublishRecordFileName)});
    EXPECT_EQ(unwritten_at_end_take(here.path()), "");
  }
}

// A newer program on the folder writes the record anew while this one runs: from then on
// this one writes nothing into it, and a save it was about to claim does not go.
TEST_F(PublishRecordVersionsTest, ARecordANewerProgramWritesAnewDuringTheRunIsNeverWrittenAfter) {
  auto record = std::make_unique<PublishRecord>(file());
  PublishMemory sent;
  sent.state = State::unsettled;
  sent.shop_id = "A";
  sent.title = "商品5";
  ASSERT_TRUE(record->remember(item(5), sent));
  EXPECT_FALSE(record->newer_format());

  const std::string written = later_program_file("tavrilo publish record 3");
  ASSERT_TRUE(platform::write_file_atomically(file(), written));
  record->look_begins(item(6));
  sent.title = "商品6";
  EXPECT_EQ(record->claim(item(6), sent).outcome, PublishRecord::Claim::Outcome::unwritable);
  EXPECT_TRUE(record->newer_format());
  EXPECT_EQ(record->write_problem(), kRecordNewerReason);
  EXPECT_NE(record->read_problem().find(kRecordNewerTail), std::string::npos) << readable(record->read_problem());
  EXPECT_FALSE(record->remember(item(7), sent));
  EXPECT_FALSE(record->flush_at_end());
  record.reset();
  EXPECT_EQ(file_bytes(file()), written);
}

}  // namespace
}  // namespace tavrilo::items::record_versions
