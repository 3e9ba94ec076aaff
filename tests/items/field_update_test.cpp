/*
 * Checks item_field_set, which rewrites one field of a "|"-joined item record by mode (set, prefix
 * and suffix, replace, arithmetic, serial number) with an optional width limit and rounding, and
 * two helpers it is tested beside: the serial-number split and a leading decimal reader.
 * record_with builds a 35-field record, field reads one field back through item_record_split, and
 * expect_only_field_changed checks the other fields and the field count. The serial split is
 * compared against std::regex using the pattern it imitates.
 */
#include "items/field_update.h"

#include "items/item_record.h"

#include "support/concat.h"
#include "support/gbk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tavrilo::items {
namespace {

using tavrilo::test::readable;

// A 35-field record: field n is "f<n>" unless given.
std::string record_with(std::vector<std::pair<int, std::string>> given = {}) {
  std::vector<std::string> fields;
  for (int n = 1; n <= 35; ++n) fields.push_back(tavrilo::test::concat("f", n));
  // n is 1-based, so n = 9 writes fields[8].
  for (auto& [n, value] : given) fields[static_cast<std::size_t>(n) - 1] = value;
  std::string line;
  // No bar goes before the first field, so 35 fields give 34 bars.
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "|" : "") + fields[i];
  return line;
}

std::string field(const std::string& record, int n) {
  const auto fields = item_record_split(record);
  return fields.size() >= static_cast<std::size_t>(n) ? fields[static_cast<std::size_t>(n) - 1] : "<none>";
}

// Every change leaves the other 34 fields as they were and the record at 35 fields.
void expect_only_field_changed(const std::string& before, const std::string& after, int n) {
  const auto a = item_record_split(before);
  const auto b = item_record_split(after);
  ASSERT_EQ(b.size(), a.size()) << readable(after);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // i is 0-based and n 1-based, hence the + 1 before comparing.
    if (static_cast<int>(i) + 1 == n) continue;
    EXPECT_EQ(a[i], b[i]) << "field " << i + 1;
  }
}

// value and second are the mode's operands: prefix and suffix, find and replacement, or step and
// start text for serials. The rows show rounding 0 keeps two decimals, 2 one decimal, 1 whole yuan
// and kRoundStockDown whole stock counts rounded down.
struct SetCase {
  const char* name;
  int n;
  std::string old;
  std::string value;
  std::string second;
  int mode;
  int limit;
  int rounding;
  std::string expected;
};

TEST(ItemFieldSet, ModesOnOneField) {
  // Worked from the rows: with limit 60, 80 ASCII bytes of 2 units keep 30; 100 × 12345.67 =
  // 1234567 prints with six significant digits as 1.23457e+06, while a stock of 1000000 prints in
  // digits. A result of zero or below, infinite or from division by zero keeps the old field, as
  // does one rounding to 0, like 0.001.
  const SetCase cases[] = {
      {"set", 9, "A1", "B2", "", kFieldSet, 0, 0, "B2"},
      {"set empty writes the empty marker", 9, "A1", "", "", kFieldSet, 0, 0, "@@@"},
      {"prefix on an empty subtitle keeps the marker inside", 4, "@@@", "新款", "", kFieldPrefixSuffix, 60, 0,
       "新款@@@"},
      {"prefix and suffix", 3, "连衣裙", "新款", "包邮", kFieldPrefixSuffix, 60, 0, "新款连衣裙包邮"},
      {"limit removes every space although short", 3, "x", "a b c", "", kFieldSet, 60, 0, "abc"},
      {"limit cuts to 60 units", 3, "x", std::string(80, 'a'), "", kFieldSet, 60, 0, std::string(30, 'a')},
      {"replace every occurrence", 10, "红色,浅红色", "红色", "黑色", kFieldReplace, 0, 0, "黑色,浅黑色"},
      {"replace is case-sensitive", 3, "Abc abc", "abc", "x", kFieldReplace, 0, 0, "Abc x"},
      {"replace by nothing leaves no empty field", 9, "abc", "abc", "", kFieldReplace, 0, 0, "@@@"},
      {"replace of an empty find changes nothing", 9, "abc", "", "x", kFieldReplace, 0, 0, "abc"},
      {"times 1.1, two decimals", 7, "100", "*1.1", "", kFieldArithmetic, 0, 0, "110"},
      {"minus below zero keeps the price", 7, "100", "-200", "", kFieldArithmetic, 0, 0, "100"},
      {"divided by 3, one decimal", 7, "100", "/3", "", kFieldArithmetic, 0, 2, "33.3"},
      {"divided by 3, whole yuan", 7, "100", "/3", "", kFieldArithmetic, 0, 1, "33"},
      {"divided by 3, two decimals", 7, "100", "/3", "", kFieldArithmetic, 0, 0, "33.33"},
      {"plus rounds half away from zero", 7, "12", "+0.345", "", kFieldArithmetic, 0, 0, "12.35"},
      {"six significant digits", 7, "100", "*12345.67", "", kFieldArithmetic, 0, 0, "1.23457e+06"},
      {"empty field reads 0", 8, "@@@", "+5", "", kFieldArithmetic, 0, 0, "5"},
      {"zero times anything keeps the field", 8, "@@@", "*5", "", kFieldArithmetic, 0, 0, "@@@"},
      {"division by zero keeps the price", 7, "100", "/0", "", kFieldArithmetic, 0, 0, "100"},
      {"division by a text without number keeps it", 7, "100", "/abc", "", kFieldArithmetic, 0, 0, "100"},
      {"overflow to infinity keeps it", 7, "1e30", "*1e30", "", kFieldArithmetic, 0, 0, "1e30"},
      {"a number too large for a float keeps it", 7, "100", "+1e39", "", kFieldArithmetic, 0, 0, "100"},
      {"a tiny exponent reads 0", 7, "100", "+1e-60", "", kFieldArithmetic, 0, 0, "100"},
      {"leading blanks and trailing text", 7, " 99.5元", "+0.5", "", kFieldArithmetic, 0, 0, "100"},
      {"a result that rounds to 0 keeps it", 7, "0.001", "*1", "", kFieldArithmetic, 0, 0, "0.001"},
      {"stock divided by 3 counts whole", 8, "200", "/3", "", kFieldArithmetic, 0, kRoundStockDown, "66"},
      {"stock times 1.5 rounds down", 8, "3", "*1.5", "", kFieldArithmetic, 0, kRoundStockDown, "4"},
      {"stock a float holds as 69.99999 counts 70", 8, "100", "*0.7", "", kFieldArithmetic, 0, kRoundStockDown, "70"},
      {"stock plus a fraction stays whole", 8, "10", "+0.9", "", kFieldArithmetic, 0, kRoundStockDown, "10"},
      {"stock below one keeps the stock", 8, "200", "/300", "", kFieldArithmetic, 0, kRoundStockDown, "200"},
      // Publishing takes a stock in digits only: a million is never "1e+06".
      {"stock of a million in digits", 8, "999999", "+1", "", kFieldArithmetic, 0, kRoundStockDown, "1000000"},
      {"stock doubled past a million", 8, "500000", "*2", "", kFieldArithmetic, 0, kRoundStockDown, "1000000"},
      {"stock of ten million", 8, "9999999", "+1", "", kFieldArithmetic, 0, kRoundStockDown, "10000000"},
      {"serial from A001", 9, "x", "+0", "A001", kFieldSerialNumber, 0, 0, "A001"},
      {"serial number beyond 32 bits", 9, "x", "+1", "S1-2147483647", kFieldSerialNumber, 0, 0, "S1-2147483648"},
      {"serial number beyond 64 bits", 9, "x", "+1", "S1-99999999999999999999", kFieldSerialNumber, 0, 0,
       "S1-100000000000000000000"},
      {"typed separator never splits the record", 3, "x", "a|b", "", kFieldSet, 0, 0, "ab"},
  };
  for (const SetCase& c : cases) {
    const std::string before = record_with({{c.n, c.old}});
    // Position 1: the first record of a batch.
    const std::string after = item_field_set(before, c.n, c.value, c.second, c.mode, c.limit, 1, c.rounding);
    EXPECT_EQ(readable(field(after, c.n)), readable(c.expected)) << c.name;
    expect_only_field_changed(before, after, c.n);
  }
}

TEST(ItemFieldSet, PublishingMarksOnlyTheFirstField) {
  const std::string before = record_with({{1, "0"}});
  // Setting field 1 from 0 to 1 must change only the first byte; comparing whole records proves no
  // separator or other field is rewritten.
  const std::string after = item_field_set(before, 1, "1", "", kFieldSet, 0, 0);
  EXPECT_EQ(after, tavrilo::test::concat("1", before.substr(1)));
}

TEST(ItemFieldSet, RecordsItCannotChangeComeBackUnchanged) {
  // A field number past the end, field 0 and an unknown mode 5 each return the input unchanged.
  EXPECT_EQ(item_field_set("a|b", 3, "x", "", kFieldSet), "a|b");
  EXPECT_EQ(item_field_set("a|b", 0, "x", "", kFieldSet), "a|b");
  EXPECT_EQ(item_field_set("a|b", 2, "x", "", 5), "a|b");
  // Any "|"-joined text serves; the fields it does not change stay as they are, empty too.
  EXPECT_EQ(item_field_set("a||c", 3, "x", "", kFieldSet), "a||x");
}

// Serial numbers count within the batch: position 1 is the first selected row.
TEST(ItemFieldSet, SerialNumbersCountOnByPosition) {
  struct Case {
    const char* start;
    const char* value;
    std::vector<std::string> expected;  // positions 1, 2, ...
  };
  // Worked: "9" with "+3" gives 9 + 3 = 12 at position 1 and 13 at position 2, each position
  // adding one; "ABC" has digits "0000", so +1 gives "ABC0001", kept to four digits; "K-0999"
  // counts on its last "9", so position 2 gives "K-099" + "10".
  const Case cases[] = {
      {"A001", "+0", {"A001", "A002", "A003", "A004", "A005", "A006", "A007", "A008", "A009", "A0010"}},
      {"HH-20160101-001", "+0", {"HH-20160101-001", "HH-20160101-002", "HH-20160101-003"}},
      {"ABC", "+1", {"ABC0001", "ABC0002", "ABC0003"}},
      // A single digit run counts on its last digit only.
      {"K-0999", "+0", {"K-0999", "K-09910"}},
      {"9", "+3", {"12", "13"}},
      {"A001", "-5", {"A00-4", "A00-3"}},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      // Positions are 1-based and passed as 64-bit.
      EXPECT_EQ(field_serial_number(c.start, c.value, static_cast<std::int64_t>(i) + 1), c.expected[i])
          << c.start << " position " << i + 1;
    }
  }
}

// The hand-written split agrees with the pattern it stands for.
TEST(SerialNumberSplit, AgreesWithThePattern) {
  // The greedy first group takes at most one digit run between non-digit runs, so "A0099" leaves
  // only its last 9 for the second group, while "AB12CD34" gives "34". Texts with more runs or no
  // final digits fail to match, and the split then keeps the whole text as stem with digits
  // "0000".
  const std::regex pattern("([^0-9]*[0-9]*[^0-9]*)([0-9]+$)");
  struct Case {
    const char* text;
    const char* stem;
    const char* digits;
  };
  const Case cases[] = {
      {"A001", "A00", "1"},
      {"A0099", "A009", "9"},
      {"123", "12", "3"},
      {"AB12CD34", "AB12CD", "34"},
      {"HH-20160101-001", "HH-20160101-", "001"},
      {"AB12CD34EF56", "AB12CD34EF56", "0000"},
      {"ABC", "ABC", "0000"},
      {"", "", "0000"},
      {"12AB", "12AB", "0000"},
      {"-7", "-", "7"},
      {"货号12-3", "货号12-", "3"},
  };
  for (const Case& c : cases) {
    std::string stem;
    std::string digits;
    // The split reports success for every row, including those the pattern does not match.
    EXPECT_TRUE(serial_number_split(c.text, stem, digits));
    EXPECT_EQ(readable(stem), readable(c.stem)) << readable(c.text);
    EXPECT_EQ(digits, c.digits) << readable(c.text);
    std::smatch match;
    const std::string text = c.text;
    if (std::regex_match(text, match, pattern)) {
      EXPECT_EQ(match[1].str(), stem) << readable(c.text);
      EXPECT_EQ(match[2].str(), digits) << readable(c.text);
    } else {
      EXPECT_EQ(digits, "0000") << readable(c.text);
    }
  }
}

// Rows show only a plain decimal prefix is read: optional sign, digits with an optional point, and
// an exponent only when digits follow it, so "+4e2x" is 400 and "1e" is 1. Hex, "inf", "nan" and a
// text with no digits read 0; a comma ends the number.
TEST(LeadingFloat, PlainDecimalReading) {
  struct Case {
    const char* text;
    float expected;
  };
  const Case cases[] = {
      {"12.5", 12.5f}, {"  -3", -3.0f},   {"+4e2x", 400.0f}, {".5", 0.5f}, {"7.", 7.0f},
      {"1e", 1.0f},    {"@@@", 0.0f},     {"", 0.0f},        {"inf", 0.0f}, {"nan", 0.0f},
      {"0x10", 0.0f},  {"1,5", 1.0f},     {"e5", 0.0f},      {"-.", 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(leading_float(c.text), c.expected) << c.text;
  // 1e39 is beyond float range and reads as infinity, while -1e-60 underflows to zero.
  EXPECT_TRUE(std::isinf(leading_float("1e39")));
  EXPECT_EQ(leading_float("-1e-60"), 0.0f);
}

}  // namespace
}  // namespace tavrilo::items
