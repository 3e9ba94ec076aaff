#pragma once
// Date-times as texts for log lines, backup names and dated folders.

#include "platform/clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::web {

// The result for a format or part outside the table; callers print it as it is.
inline constexpr std::string_view kTimeTextBadArguments = "时间_到文本() 命令参数填写有误";

// `when` in one of four formats (0 Chinese units, 1 "-" and ":", 2 "/" throughout,
// 3 no separators) and for one of six parts (0 date and time, 1 date, 2 month and day,
// 3 time, 4 hour and minute, 5 minute and second). Without `when` the clock's current
// local time is used. Format 0 of part 0 writes its numbers unpadded and leaves out the
// trailing zero units of the time ("2014年5月3日12时30分", a midnight date alone); every
// other form pads month to second to two digits.
std::string 时间_到文本(std::optional<platform::DateTime> when = std::nullopt, int format = 0,
                        int part = 0, const platform::Clock& clock = platform::system_clock());

}  // namespace tavrilo::web
