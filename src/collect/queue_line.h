#pragma once
// Queue lines: one item address as the seller gives it, optionally followed by the seller's
// own price, title, item number, tags and subtitle, each after "===". A non-empty part of
// the seller's wins over what the item page says.
//
//   address===price===title===item number===tags===subtitle
//
// Splitting keeps the empty text between two separators as a part and drops an empty text
// after the last separator; the empty line has no parts.

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::collect {

inline constexpr std::string_view kQueueLineSeparator = "===";

// Part numbers (from 1) of a split line.
inline constexpr std::size_t kQueuePartAddress = 1;
inline constexpr std::size_t kQueuePartPrice = 2;
inline constexpr std::size_t kQueuePartTitle = 3;
inline constexpr std::size_t kQueuePartItemNumber = 4;
inline constexpr std::size_t kQueuePartTags = 5;
inline constexpr std::size_t kQueuePartSubtitle = 6;

// A copy of the line with enough separators appended that it splits into at least six
// parts (seven when the line ended in a separator), so parts 2 to 6 can be read without a
// bound check; a line without "===" comes back unchanged.
std::string queue_line_pad(std::string_view line);

// The padded line split on "===", replacing what `parts` held.
void queue_line_split(std::string_view line, std::vector<std::string>& parts);

// Lets each non-empty part 2 to 6 override its value: price and title trimmed, item
// number, tags and subtitle as given. Emptiness is tested before trimming, so a part of
// blanks empties the price or the title.
void queue_line_apply_extras(const std::vector<std::string>& parts, std::string& price, std::string& title,
                             std::string& item_number, std::string& tags, std::string& subtitle);

// The address part of a line: the whole line when it holds no "===", else the text before
// the first "===". The dispatcher and the parsers look at nothing else of the line.
std::string queue_line_address(std::string_view line);

}  // namespace tavrilo::collect
