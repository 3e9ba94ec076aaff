#include "items/field_update.h"

#include "items/field_rules.h"
#include "items/item_record.h"
#include "web/text_routines.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <vector>

namespace tavrilo::items {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The longest prefix of `text` (after `start`) that a plain decimal reading takes:
// optional sign, digits with an optional decimal point (at least one digit), optional
// exponent. Gives its end, or `start` when no number begins there.
std::size_t decimal_number_end(std::string_view text, std::size_t start) {
  std::size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return start;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

// A float from the exact digits of a number (no sign). Out of the float's range it is
// infinity when too large and 0 when too small, as a C reading gives.
float unsigned_float(std::string_view digits) {
  float value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc()) return value;
  if (error != std::errc::result_out_of_range) return 0;
  double wide = 0;
  const auto [wide_end, wide_error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), wide);
  if (wide_error == std::errc()) {
    return std::fabs(wide) > FLT_MAX ? INFINITY : static_cast<float>(wide);
  }
  // Beyond even a double: the exponent's sign tells which way it went.
  const std::size_t e = digits.find_first_of("eE");
  const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
  return tiny ? 0.0f : INFINITY;
}

double power_of_ten(int decimals) {
  return decimals == 0 ? 1.0 : (decimals == 1 ? 10.0 : 100.0);
}

int decimals_for(int price_rounding) {
  switch (price_rounding) {
    case kRoundWholeYuan:
      return 0;
    case kRoundOneDecimal:
      return 1;
    default:
      return 2;
  }
}

std::string remove_every(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch != c) out += ch;
  }
  return out;
}

// "%.6g" of the value, independent of the process's locale.
std::string six_significant(float value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                          std::chars_format::general, 6);
  if (error != std::errc()) return {};
  return std::string(buffer, end);
}

// A whole number's digits, however large.
std::string whole_digits(float value) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 0);
  if (error != std::errc()) return {};
  return std::string(buffer, end);
}

// ---- whole numbers of any length ---------------------------------------------------------
//
// Serial numbers are counted on digit texts, so that a long digit run in a start code
// neither overflows nor wraps.

struct Whole {
  bool negative = false;
  std::string magnitude = "0";  // decimal digits without leading zeros
};

std::string strip_leading_zeros(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

// int(): leading blanks, optional sign, decimal digits; no digits give 0.
Whole leading_whole(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  Whole whole;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) whole.negative = text[i++] == '-';
  const std::size_t begin = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  whole.magnitude = strip_leading_zeros(text.substr(begin, i - begin));
  if (whole.magnitude == "0") whole.negative = false;
  return whole;
}

Whole from_int64(std::int64_t value) {
  Whole whole;
  whole.negative = value < 0;
  // The magnitude of INT64_MIN does not fit in an int64; unsigned arithmetic does.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  whole.magnitude = std::to_string(magnitude);
  return whole;
}

int compare_magnitude(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string add_magnitudes(const std::string& a, const std::string& b) {
  std::string out;
  int carry = 0;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
    int sum = carry;
    if (i < a.size()) sum += a[a.size() - 1 - i] - '0';
    if (i < b.size()) sum += b[b.size() - 1 - i] - '0';
    out.insert(out.begin(), static_cast<char>('0' + sum % 10));
    carry = sum / 10;
  }
  return out;
}

// a - b for magnitudes with a >= b.
std::string subtract_magnitudes(const std::string& a, const std::string& b) {
  std::string out(a.size(), '0');
  int borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    int digit = (a[a.size() - 1 - i] - '0') - borrow;
    if (i < b.size()) digit -= b[b.size() - 1 - i] - '0';
    borrow = digit < 0 ? 1 : 0;
    out[a.size() - 1 - i] = static_cast<char>('0' + digit + 10 * borrow);
  }
  return strip_leading_zeros(out);
}

Whole add(const Whole& a, const Whole& b) {
  Whole sum;
  if (a.negative == b.negative) {
    sum.magnitude = add_magnitudes(a.magnitude, b.magnitude);
    sum.negative = a.negative;
  } else if (compare_magnitude(a.magnitude, b.magnitude) >= 0) {
    sum.magnitude = subtract_magnitudes(a.magnitude, b.magnitude);
    sum.negative = a.negative;
  } else {
    sum.magnitude = subtract_magnitudes(b.magnitude, a.magnitude);
    sum.negative = b.negative;
  }
  if (sum.magnitude == "0") sum.negative = false;
  return sum;
}

std::string to_text(const Whole& whole) {
  return whole.negative ? "-" + whole.magnitude : whole.magnitude;
}

// The record's fields: split at every "|" that stands as a character of its own.
std::vector<std::string> record_fields(std::string_view record) {
  return item_record_split(record);
}

}  // namespace

float leading_float(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  const std::size_t end = decimal_number_end(text, i);
  if (end == i) return 0;
  std::string_view number = text.substr(i, end - i);
  bool negative = false;
  if (number.front() == '+' || number.front() == '-') {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  const float value = unsigned_float(number);
  return negative ? -value : value;
}

std::optional<std::string> field_arithmetic(std::string_view old, std::string_view value,
                                            int price_rounding) {
  const float current = leading_float(old);
  float result = 0;
  if (value.find('*') != std::string_view::npos) {
    result = current * leading_float(remove_every(value, '*'));
  } else if (value.find('/') != std::string_view::npos) {
    result = current / leading_float(remove_every(value, '/'));
  } else {
    result = current + leading_float(value);
  }
  // A division by zero (or an overflow) has no price to give: the field keeps its text.
  if (!std::isfinite(result)) return std::nullopt;
  const double scale = power_of_ten(decimals_for(price_rounding));
  double rounded_wide = std::round(static_cast<double>(result) * scale) / scale;
  if (price_rounding == kRoundStockDown) rounded_wide = std::floor(rounded_wide);
  if (!std::isfinite(rounded_wide) || std::fabs(rounded_wide) > FLT_MAX) return std::nullopt;
  const float rounded = static_cast<float>(rounded_wide);
  // A zero or negative result never replaces a price or stock.
  if (!(rounded > 1e-7f)) return std::nullopt;
  // A stock is a count, written as its whole number in digits: six significant digits
  // would write a million as "1e+06", which publishing refuses as no number.
  if (price_rounding == kRoundStockDown) return whole_digits(rounded);
  return six_significant(rounded);
}

bool serial_number_split(std::string_view text, std::string& stem, std::string& digits) {
  // The pattern's shape: non-digits, a digit run, non-digits, a final digit run.
  std::size_t i = 0;
  while (i < text.size() && !is_digit(text[i])) ++i;
  const std::size_t first_run = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  const std::size_t first_run_end = i;
  while (i < text.size() && !is_digit(text[i])) ++i;
  const std::size_t second_run = i;
  while (i < text.size() && is_digit(text[i])) ++i;

  const bool one_run_at_end = first_run < first_run_end && first_run_end == text.size();
  const bool two_runs = second_run > first_run_end && second_run < i && i == text.size();
  if (one_run_at_end) {
    // The greedy first group keeps all but the last digit of a single run.
    stem = std::string(text.substr(0, text.size() - 1));
    digits = std::string(text.substr(text.size() - 1));
  } else if (two_runs) {
    stem = std::string(text.substr(0, second_run));
    digits = std::string(text.substr(second_run));
  } else {
    stem = std::string(text);
    digits = "0000";
  }
  return true;
}

std::string field_serial_number(std::string_view start_code, std::string_view value,
                                std::int64_t position) {
  std::string stem;
  std::string digits;
  serial_number_split(start_code, stem, digits);
  Whole number = add(leading_whole(digits), leading_whole(value));
  number = add(number, from_int64(position));
  number = add(number, from_int64(-1));
  std::string text = to_text(number);
  if (text.size() < digits.size()) text.insert(0, digits.size() - text.size(), '0');
  return stem + text;
}

std::string item_field_set(std::string_view record, int n, std::string_view value,
                           std::string_view second, int mode, int limit, std::int64_t position,
                           int price_rounding) {
  if (n < 1 || mode < kFieldSet || mode > kFieldSerialNumber) return std::string(record);
  std::vector<std::string> fields = record_fields(record);
  if (fields.size() < static_cast<std::size_t>(n)) return std::string(record);

  const std::string& old = fields[static_cast<std::size_t>(n) - 1];
  std::string changed;
  switch (mode) {
    case kFieldSet:
      changed = std::string(value);
      break;
    case kFieldPrefixSuffix:
      changed = std::string(value) + old + std::string(second);
      break;
    case kFieldReplace:
      changed = value.empty() ? old : web::text_replace(old, value, second);
      break;
    case kFieldArithmetic:
      changed = field_arithmetic(old, value, price_rounding).value_or(old);
      break;
    case kFieldSerialNumber:
      changed = field_serial_number(second, value, position);
      break;
  }
  if (limit > 0) changed = item_field_truncate(changed, limit);
  // Whatever was typed or computed, the field must not split the record or vanish.
  fields[static_cast<std::size_t>(n) - 1] = item_record_field_safe(changed);

  std::string joined;
  joined.reserve(record.size() + changed.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) joined += '|';
    joined += fields[i];
  }
  return joined;
}

}  // namespace tavrilo::items
