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
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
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
// own after this program's (a line without moments, source, seen mark or first look holds
// their columns empty, so that its own come after them), and an entry it let go, with a
// column of its own too.
std::string later_program_file(const std::string& header) {
  const std::string text = PublishRecord::file_text(five_entries());
  std::string out = header + "\n";
  std::size_t at = text.find('\n') + 1;
  for (int i = 0; at < text.size(); ++i) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    if (i % 2 == 0) line += "\t\t\t";  // no moments
    line += "\t";                      // no source
    line += "\t\t";                    // not seen, no first look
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
