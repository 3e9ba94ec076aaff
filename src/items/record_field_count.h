#pragma once
// The number of fields a record line splits into, counted without making the fields: an
// import of a hundred thousand records would otherwise make three and a half million
// strings only to count them.

#include <cstddef>
#include <string_view>

namespace tavrilo::items {

// The number of fields item_record_split gives for `line`.
std::size_t record_field_count(std::string_view line);

// True when the line's last byte is a "|" that splits (not the trail of a character): a
// separator at the end opens no further field in the split.
bool ends_in_separator(std::string_view line);

}  // namespace tavrilo::items
