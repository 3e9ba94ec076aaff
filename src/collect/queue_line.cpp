/*
 * Pads, splits and reads seller queue lines. The address is the text before the first "===". Each
 * later non-empty part overrides one collected value.
 */
#include "collect/queue_line.h"

#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

// A padded line has at least this many parts, so parts 2 to 6 are there to read.
constexpr std::size_t kPaddedPartCount = 7;

}  // namespace

// Pads with one separator per part missing below seven. For example, "a===5" splits into 2 parts,
// so five "===" are appended, and the result splits into a, 5 and four empty parts: six in all.
std::string queue_line_pad(std::string_view line) {
  std::string padded(line);
  // Without a separator the line is only an address, so no parts are added.
  if (line.find(kQueueLineSeparator) == std::string_view::npos) return padded;
  const std::size_t parts = web::text_split(line, kQueueLineSeparator).size();
  for (std::size_t k = parts; k < kPaddedPartCount; ++k) padded += kQueueLineSeparator;
  return padded;
}

void queue_line_split(std::string_view line, std::vector<std::string>& parts) {
  parts = web::text_split(queue_line_pad(line), kQueueLineSeparator);
}

void queue_line_apply_extras(const std::vector<std::string>& parts, std::string& price, std::string& title,
                             std::string& item_number, std::string& tags, std::string& subtitle) {
  // The size test keeps reads in bounds even for an unpadded parts list. An empty list, as for a
  // line without "===", changes nothing.
  const auto given = [&](std::size_t number) { return parts.size() >= number && !parts[number - 1].empty(); };
  if (given(kQueuePartPrice)) price = web::text_trim(parts[kQueuePartPrice - 1]);
  if (given(kQueuePartTitle)) title = web::text_trim(parts[kQueuePartTitle - 1]);
  if (given(kQueuePartItemNumber)) item_number = parts[kQueuePartItemNumber - 1];
  if (given(kQueuePartTags)) tags = parts[kQueuePartTags - 1];
  if (given(kQueuePartSubtitle)) subtitle = parts[kQueuePartSubtitle - 1];
}

std::string queue_line_address(std::string_view line) {
  // When there is no separator, find gives npos and substr(0, npos) keeps the whole line.
  return std::string(line.substr(0, line.find(kQueueLineSeparator)));
}

}  // namespace tavrilo::collect
