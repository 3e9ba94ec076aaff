/*
 * Tests IniFile, a settings document held in memory as sections of key=value lines, and the ini_*
 * functions that load, edit and save such a file by its GBK path. The in-memory tests parse bytes
 * with assign() through document(), read them with read_text and read_int, and edit them with
 * write_text, remove_key and remove_section. They then check text() byte for byte, check that
 * modified() is set only when the text changed, and check that a fresh parse of text() reads back
 * what was written. The on-disk fixture works in a temporary folder and checks creation,
 * permissions, leftover temporary files, untouched files on no-op writes, the shared failure
 * report and concurrent writers.
 */
#include "platform/ini_file.h"

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/seller_port.h"
#include "platform/write_failures.h"

#include "support/concat.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::platform {
namespace {

namespace fs = std::filesystem;
using test::readable;

// Builds a parsed document straight from bytes and gives it no path, so the in-memory tests never
// touch the disk.
IniFile document(std::string_view bytes) {
  IniFile doc;
  doc.assign(bytes);
  return doc;
}

// Replaces each CR LF pair in text with end, so that one fixture can be checked with either line
// end. It searches from pos for the next pair, copies the bytes before it plus end, and resumes
// two bytes past the pair. When no pair is left it appends the tail and returns. Example:
// "a\r\nb\r\n" with "\n" gives "a\nb\n". A lone CR or a lone LF is copied as it is.
std::string with_line_end(std::string text, std::string_view end) {
  std::string out;
  for (std::size_t pos = 0;;) {
    const auto crlf = text.find("\r\n", pos);
    if (crlf == std::string::npos) return out + text.substr(pos);
    out += text.substr(pos, crlf - pos);
    out += end;
    pos = crlf + 2;
  }
}

// A settings file as the program leaves it, plus what hand editing and damage add.
// "癆" is B0 41 and "癮" B0 61: their second bytes look like "A" and "a".
// "誡" is D5 5D: its second byte looks like "]".
const std::string kSettings =
    "; settings\r\n"
    "orphan=before any section\r\n"
    "[shezhi]\r\n"
    "zatusize=300\r\n"
    "  Padded Key  =   spaced value  \r\n"
    "大长图高度=1200\r\n"
    "quoted=\"with quotes\"\r\n"
    "single='x'\r\n"
    "half=\"open\r\n"
    "lone=\"\r\n"
    "empty=\r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    "; note=not a key\r\n"
    "no equals sign here\r\n"
    "\xFF\xFE\x81\r\n"
    "癆=A trail\r\n"
    "[誡\r\n"
    "after=still shezhi\r\n"
    "\r\n"
    "[Mogujie]\r\n"
    "cookie=a=1; b=2\r\n"
    "[誡]\r\n"
    "k=in 誡\r\n"
    "[shezhi]\r\n"
    "later=second section of the same name\r\n";

// Each case names the requested section and key and what read_text returns with "<default>" as its
// fallback. Every expectation must hold for kSettings in both its CR LF and its LF form.
TEST(IniFile, ReadsAsThePrivateProfileRoutinesWhateverTheLineEnds) {
  struct Case { const char* what; const char* section; const char* key; const char* expected; };
  const Case cases[] = {
      {"plain key", "shezhi", "zatusize", "300"},
      {"names ignore ASCII case", "SHEZHI", "ZatuSize", "300"},
      {"requested names are trimmed", " shezhi ", " zatusize ", "300"},
      {"key and value trimmed", "shezhi", "padded key", "spaced value"},
      {"Chinese key", "shezhi", "大长图高度", "1200"},
      {"double quotes stripped", "shezhi", "quoted", "with quotes"},
      {"single quotes stripped", "shezhi", "single", "x"},
      {"unmatched quote kept", "shezhi", "half", "\"open"},
      {"lone quote kept", "shezhi", "lone", "\""},
      {"empty value is not the default", "shezhi", "empty", ""},
      {"missing key", "shezhi", "missing", "<default>"},
      {"missing section", "nosection", "zatusize", "<default>"},
      {"first of two keys wins", "shezhi", "dup", "first"},
      {"comment is no key", "shezhi", "; note", "<default>"},
      {"line without = is no key", "shezhi", "no equals sign here", "<default>"},
      {"GBK second byte is not folded", "shezhi", "癮", "<default>"},
      {"GBK key after garbage bytes", "shezhi", "癆", "A trail"},
      {"GBK second byte is no ]", "shezhi", "after", "still shezhi"},
      {"keys before any section are unreachable", "shezhi", "orphan", "<default>"},
      {"value keeps later =", "mogujie", "cookie", "a=1; b=2"},
      {"GBK section name", "誡", "k", "in 誡"},
      {"only the first section of a name", "shezhi", "later", "<default>"},
      {"empty key name", "shezhi", "", "<default>"},
  };
  // end is a C string, so end[0] is enough to tell the two forms apart in a failure message.
  for (const char* end : {"\r\n", "\n"}) {
    const IniFile doc = document(with_line_end(kSettings, end));
    for (const auto& c : cases) {
      // Both sides go through the same readable(), so GBK cases are compared in one form.
      EXPECT_EQ(readable(doc.read_text(c.section, c.key, "<default>")), readable(c.expected))
          << c.what << (end[0] == '\r' ? " (CR LF)" : " (LF)");
    }
  }
}

// The cases follow a leading-digits parse: an optional sign, decimal digits up to the first other
// character, quotes stripped as for text, and clamping to the int range. Example: "12abc" stops at
// 'a' and gives 12. "0x10" stops at 'x' after the 0 and gives 0. "--1" and "- 3" have no digit
// right after the sign and give 0. Fullwidth digits are not digits. "99999999999" clamps to
// INT_MAX.
TEST(IniFile, ReadsWholeNumbersLikeGetPrivateProfileInt) {
  struct Case { const char* raw; int expected; };
  const Case cases[] = {
      {"12", 12},          {"-5", -5},          {"+8", 8},           {"  42  ", 42},
      {"12abc", 12},       {"3.9", 3},          {"abc", 0},          {"0x10", 0},
      {"--1", 0},          {"- 3", 0},          {"\"15\"", 15},      {"１２", 0},
      {"", 7},  // an empty value reads as the default, as a missing key does
      {"99999999999", INT_MAX},                 {"-99999999999", INT_MIN},
      {"2147483647", INT_MAX},                  {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) {
    // Each raw value is the only key of section s, and 7 is the default, so a value that reads as
    // 0 can be told from one that fell back.
    const IniFile doc = document(std::string("[s]\r\nk=") + c.raw + "\r\n");
    EXPECT_EQ(doc.read_int("s", "k", 7), c.expected) << readable(c.raw);
  }
  // A section without the key falls back to 7. An empty document read with no default given shows
  // that the default argument is 0.
  EXPECT_EQ(document("[s]\r\n").read_int("s", "k", 7), 7);
  EXPECT_EQ(document("").read_int("s", "k"), 0);
}

// Selects which edit a case applies. Removal cases leave the unused key or value null.
enum class Op { Write, RemoveKey, RemoveSection };

// One edit case: the text before, the call to make, the exact text after, and, for writes, what
// the key reads after a fresh parse.
struct EditCase {
  const char* what;
  std::string input;
  Op op;
  const char* section;
  const char* key;
  const char* value;
  std::string expected;
  const char* reads;  // what the key reads afterwards (writes only)
};

// The base text has a comment before the first section, a key in other case with spaces around =,
// a comment between keys and trailing blank lines, so each edit shows exactly which lines it
// touches.
const std::string kBase =
    "; top comment\r\n"
    "[shezhi]\r\n"
    "a=1\r\n"
    "; about b\r\n"
    "B = two\r\n"
    "\r\n"
    "[mogujie]\r\n"
    "cookie=x\r\n"
    "\r\n"
    "\r\n";

// Returns kBase with the first occurrence of old_line replaced by new_line. old_line must occur,
// because a find result of npos passed to replace throws std::out_of_range.
std::string base_with(std::string_view old_line, std::string_view new_line) {
  std::string text = kBase;
  const auto at = text.find(old_line);
  return text.replace(at, old_line.size(), new_line);
}

// An update rewrites only the value after =, keeping the key's spelling and spacing. A new key
// goes after the last key line of the first section of that name, ahead of blank lines and
// comments that follow it. A new section goes at the end of the file. New lines end in CR LF even
// in an LF file, and an unended last line gets its end first. A value is cut at its first line
// break, so it can never add lines.
TEST(IniFile, EditsChangeOnlyTheirLinesByteForByte) {
  const EditCase cases[] = {
      {"update in place", kBase, Op::Write, "shezhi", "a", "5", base_with("a=1\r\n", "a=5\r\n"), "5"},
      {"update keeps spelling and spacing", kBase, Op::Write, "SHEZHI", "b", "3",
       base_with("B = two", "B = 3"), "3"},
      {"same value changes nothing", kBase, Op::Write, "shezhi", "a", "1", kBase, "1"},
      {"new key after the last key line", kBase, Op::Write, "shezhi", "c", "9",
       base_with("B = two\r\n", "B = two\r\nc=9\r\n"), "9"},
      {"new key before trailing blank lines", kBase, Op::Write, "Mogujie", "api", "1",
       base_with("cookie=x\r\n", "cookie=x\r\napi=1\r\n"), "1"},
      {"new Chinese key", kBase, Op::Write, "shezhi", "大长图高度", "960",
       base_with("B = two\r\n", "B = two\r\n大长图高度=960\r\n"), "960"},
      {"new section at the end", kBase, Op::Write, "shangpin", "fenlei", "3",
       kBase + "[shangpin]\r\nfenlei=3\r\n", "3"},
      {"value ends at its line break", kBase, Op::Write, "shezhi", "a", "7\r\n[evil]\r\nx=1",
       base_with("a=1", "a=7"), "7"},
      {"value with blanks of its own", "[s]\r\nk = 1\r\n", Op::Write, "s", "k", "  x ", "[s]\r\nk =  x \r\n", "x"},
      {"same value with blanks", "[s]\r\nk=  x \r\n", Op::Write, "s", "k", "  x ", "[s]\r\nk=  x \r\n", "x"},
      {"quoted old value replaced", "[s]\r\nk=\"1\"\r\n", Op::Write, "s", "k", "1", "[s]\r\nk=1\r\n", "1"},
      {"empty value", "[s]\r\nk=1\r\n", Op::Write, "s", "k", "", "[s]\r\nk=\r\n", ""},
      {"LF lines stay LF", "[s]\na=1\nb=2\n", Op::Write, "s", "a", "9", "[s]\na=9\nb=2\n", "9"},
      {"new line in LF file ends CR LF", "[s]\na=1\n", Op::Write, "s", "c", "3", "[s]\na=1\nc=3\r\n", "3"},
      {"last line gets its line end", "[s]\r\na=1", Op::Write, "s", "b", "2", "[s]\r\na=1\r\nb=2\r\n", "2"},
      {"new section after unended line", "[s]\r\na=1", Op::Write, "t", "k", "v",
       "[s]\r\na=1\r\n[t]\r\nk=v\r\n", "v"},
      {"empty file", "", Op::Write, "shezhi", "k", "v", "[shezhi]\r\nk=v\r\n", "v"},
      {"section without keys", "[s]\r\n; c\r\n\r\n[t]\r\n", Op::Write, "s", "k", "v",
       "[s]\r\nk=v\r\n; c\r\n\r\n[t]\r\n", "v"},
      {"first of two sections of a name", "[s]\r\na=1\r\n[t]\r\n[S]\r\nb=2\r\n", Op::Write, "s", "b", "3",
       "[s]\r\na=1\r\nb=3\r\n[t]\r\n[S]\r\nb=2\r\n", "3"},
      {"broken lines kept", "[s]\r\n\xFF\xFE garbage\r\nno equals\r\nk=1\r\n", Op::Write, "s", "k", "2",
       "[s]\r\n\xFF\xFE garbage\r\nno equals\r\nk=2\r\n", "2"},
      {"remove key", kBase, Op::RemoveKey, "shezhi", "b", nullptr, base_with("B = two\r\n", ""), nullptr},
      {"remove every copy of a key", "[s]\r\nk=1\r\nK=2\r\nj=3\r\n[t]\r\nk=4\r\n", Op::RemoveKey, "s", "k", nullptr,
       "[s]\r\nj=3\r\n[t]\r\nk=4\r\n", nullptr},
      {"remove missing key", kBase, Op::RemoveKey, "shezhi", "zz", nullptr, kBase, nullptr},
      {"remove section", kBase, Op::RemoveSection, "SHEZHI", nullptr, nullptr,
       "; top comment\r\n[mogujie]\r\ncookie=x\r\n\r\n\r\n", nullptr},
      {"remove every section of a name", "[s]\r\na=1\r\n[t]\r\n[S]\r\nb=2\r\n", Op::RemoveSection, "s", nullptr,
       nullptr, "[t]\r\n", nullptr},
      {"remove missing section", kBase, Op::RemoveSection, "none", nullptr, nullptr, kBase, nullptr},
  };
  for (const auto& c : cases) {
    IniFile doc = document(c.input);
    switch (c.op) {
      case Op::Write: EXPECT_TRUE(doc.write_text(c.section, c.key, c.value)) << c.what; break;
      case Op::RemoveKey: doc.remove_key(c.section, c.key); break;
      case Op::RemoveSection: doc.remove_section(c.section); break;
    }
    EXPECT_EQ(readable(doc.text()), readable(c.expected)) << c.what;
    // modified() must be true exactly when the text changed, so writing the same value or removing
    // something absent leaves the document clean.
    EXPECT_EQ(doc.modified(), c.expected != c.input) << c.what;
    // Parsing text() again shows that the edited bytes read back as intended, not only that they
    // look right.
    const IniFile reread = document(doc.text());
    if (c.op == Op::Write) {
      EXPECT_EQ(readable(reread.read_text(c.section, c.key, "<default>")), readable(c.reads)) << c.what;
    } else if (c.op == Op::RemoveKey) {
      // A removed key must fall back to the default, even where several copies in case variants
      // were removed.
      EXPECT_EQ(reread.read_text(c.section, c.key, "<default>"), "<default>") << c.what;
    }
  }
}

// write_text must refuse names that would parse back as something else: an empty or blank key, a
// key holding = or brackets or starting with ;, line breaks in either name, and a section ending
// in broken GBK. A refused write must leave both the text and modified() untouched.
TEST(IniFile, RefusesNamesThatWouldReadBackAsSomethingElse) {
  struct Case { const char* section; const char* key; };
  const Case cases[] = {
      {"s", ""}, {"s", "  "}, {"s", "a=b"}, {"s", "[x]"}, {"s", ";x"}, {"s", "a\nb"}, {"a\r\nb", "k"},
      // Half a character at the end would swallow the "]" or "=" that follows it.
      {"s\xB0\xA1\x8D", "k"}, {"s\xFF\xFE", "k"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh kBase, so every refused write is checked against untouched
    // text.
    IniFile doc = document(kBase);
    EXPECT_FALSE(doc.write_text(c.section, c.key, "v")) << readable(c.section) << " / " << readable(c.key);
    EXPECT_EQ(doc.text(), kBase);
    EXPECT_FALSE(doc.modified());
  }
}

// Fixture that gives each test its own temporary folder. file is Config.ini in that folder and
// name is the same path in the GBK form the ini_* functions take. Members initialize in
// declaration order, so temp exists before file and name are derived from it.
class IniFileOnDisk : public ::testing::Test {
 protected:
  std::string gbk(const fs::path& path) const { return gbk_name(path); }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // Lists the name of every entry in the folder, so a test can show that no temporary file was
    // left beside the settings.
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename().string());
    return names;
  }
  // Returns the file's inode number, or 0 if stat fails. An equal inode after a write shows that
  // the file was not replaced.
  static ino_t inode(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  test::TempFolder temp;
  fs::path file = temp.path() / "Config.ini";
  std::string name = gbk_name(file);
};

// Reading or removing from a missing file succeeds with defaults but creates nothing. The first
// write creates the file with CR LF lines, and sections and keys appear in the order they were
// written.
TEST_F(IniFileOnDisk, MissingFileReadsDefaultsAndTheFirstWriteCreatesIt) {
  EXPECT_EQ(ini_read_text(name, "shezhi", "yunfeimoban20160501", "全国包邮|174"), "全国包邮|174");
  EXPECT_EQ(ini_read_int(name, "shezhi", "guazaibianyuan"), 0);
  EXPECT_TRUE(ini_remove_key(name, "shezhi", "guazaibianyuan"));
  EXPECT_TRUE(ini_remove_section(name, "shezhi"));
  EXPECT_FALSE(fs::exists(file)) << "removing from a missing file creates nothing";

  ASSERT_TRUE(ini_write_text(name, "shezhi", "guazaibianyuan", "1"));
  ASSERT_TRUE(ini_write_text(name, "shezhi", "主窗口透明", "0"));
  ASSERT_TRUE(ini_write_text(name, "mogujie", "cookie", "k=v"));
  EXPECT_EQ(readable(read_file(file).value_or("")),
            readable("[shezhi]\r\nguazaibianyuan=1\r\n主窗口透明=0\r\n[mogujie]\r\ncookie=k=v\r\n"));
  EXPECT_EQ(ini_read_int(name, "SHEZHI", "GuaZaiBianYuan"), 1);
  EXPECT_EQ(ini_read_text(name, "mogujie", "cookie"), "k=v");

  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the session cookie";
  EXPECT_EQ(entries(), std::vector<std::string>{"Config.ini"}) << "no temporary file left";

  ASSERT_TRUE(ini_remove_key(name, "shezhi", "主窗口透明"));
  ASSERT_TRUE(ini_remove_section(name, "mogujie"));
  EXPECT_EQ(read_file(file).value_or(""), "[shezhi]\r\nguazaibianyuan=1\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"Config.ini"});
}

// A file with LF lines and a # line is read as it stands. Writing its current value leaves the
// file untouched. A new value changes only that value, keeping the spaces around = and the LF line
// ends.
TEST_F(IniFileOnDisk, HandEditedFileIsUpdatedInPlaceAndUnchangedWritesLeaveItAlone) {
  const std::string lf = "# written on another system\n[shezhi]\nzatusize = 300\n\n[mogujie]\ncookie=c\n";
  ASSERT_TRUE(write_file_atomically(file, lf));
  EXPECT_EQ(ini_read_int(name, "shezhi", "zatusize"), 300);

  const ino_t before = inode(file);
  ASSERT_TRUE(ini_write_text(name, "shezhi", "zatusize", "300"));
  EXPECT_EQ(inode(file), before) << "an unchanged value is not written";

  ASSERT_TRUE(ini_write_text(name, "shezhi", "zatusize", "500"));
  EXPECT_EQ(read_file(file).value_or(""),
            "# written on another system\n[shezhi]\nzatusize = 500\n\n[mogujie]\ncookie=c\n");
}

// A path that exists but is no readable file gives defaults on read and fails on write or removal
// without being replaced. load fails there as well, a write into a missing folder fails, and save
// fails for a document with no path.
TEST_F(IniFileOnDisk, UnreadableFileIsNeitherReadNorReplaced) {
  fs::create_directory(file);  // stands for any path that exists but cannot be read as a file
  EXPECT_EQ(ini_read_text(name, "shezhi", "k", "d"), "d");
  EXPECT_FALSE(ini_write_text(name, "shezhi", "k", "v"));
  EXPECT_FALSE(ini_remove_key(name, "shezhi", "k"));
  EXPECT_TRUE(fs::is_directory(file));

  IniFile doc(name);
  EXPECT_FALSE(doc.load());
  EXPECT_FALSE(ini_write_text(gbk(temp.path() / "missing" / "Config.ini"), "s", "k", "v"));
  EXPECT_FALSE(IniFile().save()) << "a document without a path";
}

TEST_F(IniFileOnDisk, FailedSettingsWritesAreToldOncePerCause) {
  std::vector<std::string> told;
  // write_failure_report() is shared by all writers, so it is reset before the teller is set and
  // reset again at the end, leaving no count or teller behind.
  write_failure_report().reset();
  write_failure_report().set_teller([&](const std::string& text) { told.push_back(text); });
  // A file where the settings' folder should be: every write fails the same way.
  ASSERT_TRUE(write_file_atomically(temp.path() / "blocked", "x"));
  const std::string blocked = gbk(temp.path() / "blocked" / "Config.ini");
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ini_write_text(blocked, "shezhi", "k", std::to_string(i)));
  ASSERT_EQ(told.size(), 1u);
  // ENOTDIR is the error for a path whose folder part is a regular file.
  EXPECT_EQ(told[0], write_failure_text(temp.path() / "blocked" / "Config.ini", ENOTDIR));

  // A file that exists and cannot be read is another cause, told once too.
  fs::create_directory(file);
  // Two writes with this second cause add only one message, for two messages in all.
  EXPECT_FALSE(ini_write_text(name, "shezhi", "k", "v"));
  EXPECT_FALSE(ini_write_text(name, "shezhi", "k", "w"));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], write_failure_text(file, kUnreadableOriginal));
  write_failure_report().reset();
}

// Without a teller the seller gets a notice, which never waits for a window, so a worker
// whose write fails goes on at once.
TEST_F(IniFileOnDisk, FailedWritesWithoutATellerAreNoticesOfTheSeller) {
  // With no teller set, the report goes to the seller as a notice. The seller is detached and the
  // report reset before the checks, so no later test reaches this local object.
  ScriptedSellerPort seller;
  write_failure_report().reset();
  write_failure_report().set_seller(&seller);
  fs::create_directory(file);
  EXPECT_FALSE(ini_write_text(name, "shezhi", "k", "v"));
  EXPECT_FALSE(ini_write_text(name, "shezhi", "k", "w"));
  write_failure_report().set_seller(nullptr);
  write_failure_report().reset();
  EXPECT_TRUE(seller.asked().empty());
  ASSERT_EQ(seller.notices().size(), 1u);
  EXPECT_EQ(seller.notices()[0].text, write_failure_text(file, kUnreadableOriginal));
  EXPECT_EQ(seller.notices()[0].title, "提示");
  EXPECT_EQ(seller.notices()[0].style, 48);
}

// The path joins a folder with a backslash and a GBK file name. Loading a missing file succeeds,
// and write plus save create it. After that the folder holds one entry, whose name is the UTF-8
// form of the GBK name.
TEST_F(IniFileOnDisk, DocumentLoadsEditsAndSavesGbkPaths) {
  const std::string chinese = gbk_name(temp.path()) + "\\设置.ini";
  IniFile doc(chinese);
  ASSERT_TRUE(doc.load());
  ASSERT_TRUE(doc.write_text("shangpin", "fenlei", "12"));
  ASSERT_TRUE(doc.save());
  EXPECT_FALSE(doc.modified());

  IniFile again(chinese);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.read_int("shangpin", "fenlei"), 12);
  EXPECT_EQ(entries(), std::vector<std::string>{gbk_to_utf8("设置.ini")});
}

// Four threads each write ten keys into their own section of one file. Every key must read back
// afterwards, so no write may drop another thread's keys, and no temporary file may remain.
TEST_F(IniFileOnDisk, WritesFromManyThreadsKeepEveryKey) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int k = 0; k < kKeys; ++k) {
        // The value t * 100 + k is unique for each key: thread 2 writing key 3 writes 203.
        ini_write_text(name, test::concat("s", t), test::concat("k", k), std::to_string(t * 100 + k));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(ini_read_int(name, test::concat("s", t), test::concat("k", k), -1), t * 100 + k);
    }
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"Config.ini"});
}

}  // namespace
}  // namespace tavrilo::platform
