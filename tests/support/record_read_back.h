#pragma once
// The publish record's file of one entry's line, read back as the program reads it: for
// tests of what a line's columns say and what the reader makes of one that does not read.

#include "items/publish_record.h"
#include "items/publish_record_lines.h"

#include <string>
#include <vector>

namespace tavrilo::test {

// A file of the record's header and one entry's `line`, read back: its entries, and what
// the reader found not as this program writes it (empty when everything was).
struct ReadBack {
  std::vector<items::PublishMemory> entries;
  bool understood = true;
  std::string problem;
};
inline ReadBack read_back_line(const std::string& line) {
  // Built in place: GCC's false bounds warning at -O3 stops the sum of a view's text and a literal.
  std::string text(items::kPublishRecordHeader);
  text += '\n';
  text += line;
  ReadBack back;
  back.entries = items::PublishRecord::file_entries(text);
  items::PublishRecordReader reader([](const items::PublishRecordLine&) {}, true);
  reader.feed(text);
  reader.finish();
  back.understood = reader.understood();
  back.problem = reader.problem();
  return back;
}

}  // namespace tavrilo::test
