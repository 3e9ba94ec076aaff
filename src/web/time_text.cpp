/*
 * Turns a date-time into text in one of four formats and for one of six parts. Format 0 of part 0
 * takes the separate long_text path. Otherwise each field is formatted once into `values`, and
 * kPartFields picks which of them a part writes, in order. Format 0 appends a unit after each
 * field. The other formats put a separator between neighbours, chosen by whether both are date
 * fields, both are time fields, or one of each.
 */
#include "web/time_text.h"

#include <array>
#include <cstdio>
#include <vector>

namespace tavrilo::web {
namespace {

enum Field { kYear, kMonth, kDay, kHour, kMinute, kSecond };

// Relies on the enum order: year, month and day come before every time field.
bool is_date_field(Field field) { return field <= kDay; }

// The fields each part writes, in order.
const std::array<std::vector<Field>, 6> kPartFields = {{
    {kYear, kMonth, kDay, kHour, kMinute, kSecond},
    {kYear, kMonth, kDay},
    {kMonth, kDay},
    {kHour, kMinute, kSecond},
    {kHour, kMinute},
    {kMinute, kSecond},
}};

// The unit written after each field in format 0.
const std::array<std::string_view, 6> kUnits = {"年", "月", "日", "时", "分", "秒"};

// Separators of formats 1 to 3: inside the date, inside the time, between the two.
struct Separators {
  std::string_view date;
  std::string_view time;
  std::string_view between;
};
const std::array<Separators, 3> kSeparators = {{
    {"-", ":", " "},
    {"/", "/", " "},
    {"", "", ""},
}};

// Pads to at least two digits, so 5 becomes "05" and 123 stays "123".
std::string padded(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

// The long form: unpadded numbers, and only as much of the time as is not zero.
std::string long_text(const platform::DateTime& when) {
  std::string text = std::to_string(when.year) + "年" + std::to_string(when.month) + "月" +
                     std::to_string(when.day) + "日";
  // The cascade keeps the inner zero units: 0 hours, 0 minutes and 5 seconds write "0时0分5秒".
  if (when.second != 0) {
    text += std::to_string(when.hour) + "时" + std::to_string(when.minute) + "分" +
            std::to_string(when.second) + "秒";
  } else if (when.minute != 0) {
    text += std::to_string(when.hour) + "时" + std::to_string(when.minute) + "分";
  } else if (when.hour != 0) {
    text += std::to_string(when.hour) + "时";
  }
  return text;
}

}  // namespace

std::string 时间_到文本(std::optional<platform::DateTime> when, int format, int part,
                        const platform::Clock& clock) {
  // Checked before kPartFields and kSeparators are indexed by these values.
  if (format < 0 || format > 3 || part < 0 || part > 5) return std::string(kTimeTextBadArguments);
  const platform::DateTime moment = when ? *when : clock.local_now();
  if (format == 0 && part == 0) return long_text(moment);

  // Indexed by Field, so values[kMonth] holds the month.
  const std::array<std::string, 6> values = {std::to_string(moment.year), padded(moment.month),
                                             padded(moment.day),          padded(moment.hour),
                                             padded(moment.minute),       padded(moment.second)};
  std::string text;
  const auto& fields = kPartFields[part];
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field field = fields[i];
    if (format == 0) {
      text += values[field];
      text += kUnits[field];
      continue;
    }
    if (i > 0) {
      // Formats 1 to 3 map to rows 0 to 2.
      const Separators& sep = kSeparators[format - 1];
      const Field previous = fields[i - 1];
      // For format 1, part 0: day then hour is a mixed pair and gets " ", giving "2014-05-03
      // 12:30:00".
      if (is_date_field(previous) && is_date_field(field)) {
        text += sep.date;
      } else if (!is_date_field(previous) && !is_date_field(field)) {
        text += sep.time;
      } else {
        text += sep.between;
      }
    }
    text += values[field];
  }
  return text;
}

}  // namespace tavrilo::web
