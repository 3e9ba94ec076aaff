#include "items/backup_import.h"

#include "items/backup_line_decipher.h"
#include "items/item_record.h"
#include "items/record_field_count.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "web/record_scrambler.h"

#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrilo::items {
namespace {

namespace fs = std::filesystem;
using tavrilo::test::readable;

std::string record(std::string_view title, int fields = 35) {
  std::string line = "0|0|" + std::string(title);
  for (int n = 4; n <= fields; ++n) line += "|@@@";
  return line;
}

std::string line_of(std::string_view plain) { return web::encipher_text(plain, kBackupKey) + "\r\n"; }

// A file read block by block: lines across block boundaries, one line longer than a
// block, LF-only ends and a last line without its end all come in as from the whole text,
// and the count of what an import would take agrees.
TEST(BackupImportFile, ReadInBlocksEqualsTheWholeText) {
  std::string text;
  for (int i = 0; i < 2500; ++i) {
    text += web::encipher_text(record("商品" + std::to_string(i)), kBackupKey);
    text += i % 7 == 0 ? "\n" : "\r\n";
    if (i == 1200) {
      text += web::encipher_text(record(std::string(700000, 'y')), kBackupKey) + "\r\n";
      text += "damaged line\r\n";
    }
  }
  text += web::encipher_text(record("末"), kBackupKey);
  tavrilo::test::TempFolder temp;
  const fs::path path = temp.path() / "import.txt";
  ASSERT_TRUE(platform::write_file_atomically(path, text));

  const ImportedLines expected = backup_import_lines(text);
  ASSERT_EQ(expected.records.size(), 2502u);
  const std::optional<ImportedLines> imported = backup_read_import_file(path);
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->records, expected.records);
  EXPECT_EQ(imported->skipped, expected.skipped);
  EXPECT_EQ(backup_file_record_count(path), 2502u);
  EXPECT_FALSE(backup_read_import_file(temp.path() / "missing.txt"));
  EXPECT_FALSE(backup_file_record_count(temp.path() / "missing.txt"));
}

// A line far longer than any record (a file damaged into zero bytes) is skipped and
// counted, never held; the lines around it come in. The dialog's count is what the
// import takes, not the number of lines.
TEST(BackupImportFile, ALineTooLongForARecordIsSkippedAndCounted) {
  tavrilo::test::TempFolder temp;
  struct Case {
    const char* name;
    std::string text;
    std::size_t records;
    std::size_t skipped;
  };
  const std::string zeros(kMaxRecordLineBytes + 1, '\0');
  const Case cases[] = {
      {"zero bytes without a line end", zeros + zeros, 0, 1},
      {"a long line between records", line_of(record("甲")) + zeros + "\r\n" + line_of(record("乙")), 2, 1},
      {"a record line at the bound's edge", line_of(record(std::string(kMaxRecordLineBytes / 2 - 200, 'x'))), 1, 0},
      {"lines of another kind", "a\r\n\r\nb\r\n" + line_of(record("短", 20)), 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = temp.path() / "damaged.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const std::optional<ImportedLines> imported = backup_read_import_file(path);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->records.size(), c.records);
    EXPECT_EQ(imported->skipped, c.skipped);
    EXPECT_EQ(backup_file_record_count(path), c.records);
  }
}

// What is no regular file is refused at once: a FIFO (which would block the open or the
// read for ever), a link to a device that never ends, a folder.
TEST(BackupImportFile, OnlyARegularFileIsRead) {
  tavrilo::test::TempFolder temp;
  const fs::path fifo = temp.path() / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path endless = temp.path() / "zero.txt";
  fs::create_symlink("/dev/zero", endless);
  const fs::path folder = temp.path() / "folder.txt";
  fs::create_directories(folder);
  for (const fs::path& path : {fifo, endless, folder}) {
    EXPECT_FALSE(backup_read_import_file(path)) << path;
    EXPECT_FALSE(backup_file_record_count(path)) << path;
  }
}

// The import counts fields as the record split does: a separator inside a GBK character,
// a trailing separator, an empty line.
TEST(BackupImportLines, CountsFieldsAsTheRecordSplit) {
  const std::vector<std::string> lines = {
      record("甲"), record("甲", 34), record("甲", 36), record("甲") + "|", record("\x81|") ,
      record("\x81|", 34), "|", "a", std::string(34, '|'), std::string(35, '|')};
  for (const std::string& plain : lines) {
    const ImportedLines imported = backup_import_lines(web::encipher_text(plain, kBackupKey));
    const std::size_t fields = item_record_split(plain).size();
    const bool taken = fields == 35 || fields == 34;
    EXPECT_EQ(imported.records.size(), taken ? 1u : 0u) << plain << " fields " << fields;
  }
}

// Runs of high bytes of every length before a "|", some reaching back across the blocks
// the import looks at the text in: an odd run makes the "|" the trail of a double-byte
// character, an even one leaves it a separator. The import takes exactly the lines the
// record split gives 34 or 35 fields.
TEST(BackupImportLines, CountsFieldsAsTheRecordSplitWhateverTheRunsOfHighBytes) {
  platform::Random random(20240917);
  int taken_lines = 0;
  int refused_lines = 0;
  for (int round = 0; round < 600; ++round) {
    std::string plain = record(std::string(static_cast<std::size_t>(random.between(0, 70)), 'a'),
                               static_cast<int>(random.between(34, 36)));
    for (int inserts = static_cast<int>(random.between(1, 4)); inserts > 0; --inserts) {
      const std::size_t bar = plain.find('|', static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(plain.size()) - 1)));
      if (bar == std::string::npos) continue;
      plain.insert(bar, static_cast<std::size_t>(random.between(1, 140)), static_cast<char>(random.between(0x81, 0xFE)));
    }
    // A "|" at the very end opens no field unless it is the trail of a character.
    if (random.between(0, 3) == 0) plain += std::string(static_cast<std::size_t>(random.between(0, 3)), '\xB0') + "|";
    const std::size_t fields = item_record_split(plain).size();
    const ImportedLines imported = backup_import_lines(web::encipher_text(plain, kBackupKey));
    const bool taken = fields == 35 || fields == 34;
    ASSERT_EQ(imported.records.size(), taken ? 1u : 0u) << readable(plain) << " fields " << fields;
    if (taken) {
      ASSERT_EQ(item_record_split(imported.records[0]).size(), 35u) << readable(plain);
      ++taken_lines;
    } else {
      ++refused_lines;
    }
  }
  EXPECT_GT(taken_lines, 100);
  EXPECT_GT(refused_lines, 100);
}

// The one-pass decipher of a line, every way the processor offers, gives what deciphering
// and counting one after the other give, for lines of every length around the 64-byte
// blocks it works in: of the key or not, a character that is no digit, an odd count of
// digits, lower-case digits, a zero byte, runs of high bytes of every length before
// separators, the buffer of the previous line reused; and the count is the record split's.
TEST(BackupImportLines, OnePassDecipherEqualsDecipherThenCount) {
  platform::Random random(20261216);
  // Every way this processor offers.
  std::vector<DecipherPath> paths = {DecipherPath::separate};
  if (widest_decipher_path() != DecipherPath::separate) paths.push_back(DecipherPath::avx2);
  if (widest_decipher_path() == DecipherPath::avx512) paths.push_back(DecipherPath::avx512);
  std::string plain;
  const std::string low("|a@\x00 ", 5);
  for (int round = 0; round < 4000; ++round) {
    // Runs of high bytes short and long, some across the blocks.
    const std::int64_t high_tenths = random.between(1, 9);
    std::string text(static_cast<std::size_t>(random.between(0, 300)), '\0');
    for (char& c : text) {
      c = random.between(0, 9) < high_tenths ? static_cast<char>(random.between(0x81, 0xFE))
                                             : low[static_cast<std::size_t>(random.between(0, 4))];
    }
    // Mostly no zero byte: the text ends at the first one.
    if (random.between(0, 4) != 0) std::replace(text.begin(), text.end(), '\0', 'z');
    std::string line = web::encipher_text(text, random.between(0, 9) == 0 ? "another key" : std::string(kBackupKey));
    switch (random.between(0, 5)) {
      case 0:  // a character that is no digit, anywhere in the line
        if (!line.empty()) line[static_cast<std::size_t>(random.between(0, static_cast<std::int64_t>(line.size()) - 1))] =
            random.between(0, 1) == 0 ? 'G' : '\xC1';
        break;
      case 1:  // a digit dropped: an odd count
        if (line.size() > web::kScrambleCheckLength) line.erase(0, 1);
        break;
      case 2:  // lower-case digits
        std::transform(line.begin(), line.end() - static_cast<std::ptrdiff_t>(web::kScrambleCheckLength), line.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        break;
      default: break;
    }
    const std::string expected = web::decipher_text(line, kBackupKey);
    for (const DecipherPath path : paths) {
      const std::size_t fields = backup_line_decipher(line, plain, platform::quiet_port(), path);
      ASSERT_EQ(plain, expected) << line << " way " << static_cast<int>(path);
      ASSERT_EQ(fields, record_field_count(expected)) << readable(expected) << " way " << static_cast<int>(path);
      ASSERT_EQ(fields, item_record_split(expected).size()) << readable(expected) << " way " << static_cast<int>(path);
    }
  }
}

TEST(BackupImportLines, TakesRecordsOf34Or35FieldsOnly) {
  std::string file;
  auto line = [&file](std::string_view plain, std::string_view key = kBackupKey) {
    file += web::encipher_text(plain, key) + "\r\n";
  };
  line(record("好", 35));
  line(record("短", 34));
  line(record("太短", 33));
  line(record("太长", 36));
  line(record("外来", 35), "another key");
  file += "not hex at all\r\n\r\n   \r\n";
  file += web::encipher_text(record("无结尾", 35), kBackupKey);  // last line without CR LF

  const ImportedLines imported = backup_import_lines(file);
  ASSERT_EQ(imported.records.size(), 3u);
  EXPECT_EQ(imported.records[0], record("好"));
  EXPECT_EQ(imported.records[1], record("短", 34) + "|@@@");
  EXPECT_EQ(item_record_split(imported.records[1]).size(), 35u);
  EXPECT_EQ(imported.records[2], record("无结尾"));
  EXPECT_EQ(imported.skipped, 4u);

  // A 34-field line whose last field ends in half a character: the padding stays a field
  // of its own instead of becoming the character's second byte.
  const std::string half = record("短", 33) + "|\xB0\xA1\xD6";
  ASSERT_EQ(item_record_split(half).size(), 34u);
  const ImportedLines padded = backup_import_lines(web::encipher_text(half, kBackupKey) + "\r\n");
  ASSERT_EQ(padded.records.size(), 1u);
  const auto fields = item_record_split(padded.records[0]);
  ASSERT_EQ(fields.size(), 35u);
  EXPECT_EQ(fields[33], "\xB0\xA1");
  EXPECT_EQ(fields[34], "@@@");

  // A 34-field line that ends in a separator (which opens no field) gets its 35th field
  // right after it, not a 36th; a "|" that is the trail of a character stays in its field.
  struct Case {
    std::string plain;
    std::string record;
  } cases[] = {
      {record("短", 34) + "|", record("短", 34) + "|@@@"},
      {record("短", 33) + "|\xB0|", record("短", 33) + "|\xB0||@@@"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(item_record_split(c.plain).size(), 34u) << readable(c.plain);
    const ImportedLines closed = backup_import_lines(web::encipher_text(c.plain, kBackupKey));
    ASSERT_EQ(closed.records.size(), 1u) << readable(c.plain);
    EXPECT_EQ(closed.records[0], c.record);
    EXPECT_EQ(item_record_split(closed.records[0]).size(), 35u) << readable(c.plain);
  }
}

}  // namespace
}  // namespace tavrilo::items
