#pragma once
// Changing one field of a record: set, prefix and suffix, find and replace, arithmetic,
// serial number. Batch editing applies these changes to every selected record;
// publishing marks a published record with mode 0 on field 1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::items {

enum FieldSetMode : int {
  kFieldSet = 0,           // the value replaces the field
  kFieldPrefixSuffix = 1,  // value + old + second
  kFieldReplace = 2,       // every occurrence of value replaced by second
  kFieldArithmetic = 3,    // old times, divided by or plus the value
  kFieldSerialNumber = 4,  // second's stem + its digits counted on by value and position
};

// How arithmetic results are rounded (half away from zero, but for stocks).
enum PriceRounding : int {
  kRoundTwoDecimals = 0,
  kRoundWholeYuan = 1,
  kRoundOneDecimal = 2,
  // A stock is a count: down to a whole number (after two decimals, so that a product a
  // float holds as 69.99999 still counts 70), written in digits however large.
  kRoundStockDown = 3,
};

// Field `n` (from 1) of `record` changed by `mode`; the other fields stay byte for byte.
// `limit` > 0 cuts the new value to that many display units (trimming it and removing
// its spaces). `position` is the record's rank within a batch, from 1 (serial numbers
// only; other callers pass 0). A record with fewer than n fields, an n below 1 or an
// unknown mode gives the record unchanged. The new value never carries a "|" and is never
// empty (an empty value is written "@@@"), so the record keeps its fields.
std::string item_field_set(std::string_view record, int n, std::string_view value,
                           std::string_view second, int mode, int limit = 0,
                           std::int64_t position = 0, int price_rounding = kRoundTwoDecimals);

// Splits an item code into a stem and its trailing digit run, as the pattern
// "([^0-9]*[0-9]*[^0-9]*)([0-9]+$)" splits it: with a single digit run only its last
// digit is the run (A001 → A00 + 1); with a second run after a separator the whole last
// run is (HH-20160101-001 → HH-20160101- + 001). A text that does not match (no final
// digit, more than two runs) is the stem with the digits "0000". Always true.
bool serial_number_split(std::string_view text, std::string& stem, std::string& digits);

// ---- the two computing modes, exposed for their callers' checks ----------------------

// The plain decimal reading of the text's leading number as a single-precision float:
// leading blanks, optional sign, digits, decimal point, exponent. No number reads 0; a
// number too large for a float reads as infinity.
float leading_float(std::string_view text);

// Mode 3: the new field text, or nothing when the field keeps its old text (a result of
// zero or below, or no finite result, as with a division by zero).
std::optional<std::string> field_arithmetic(std::string_view old, std::string_view value,
                                            int price_rounding);

// Mode 4: stem + (digits + int(value) + position - 1), padded with "0" on the left to
// the length of the digit run. Counted exactly, whatever the length of the digit run.
std::string field_serial_number(std::string_view start_code, std::string_view value,
                                std::int64_t position);

}  // namespace tavrilo::items
