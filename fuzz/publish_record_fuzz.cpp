// Feeds arbitrary bytes to the reader of the text record earlier releases kept (the first
// start of this one takes it into the database), as a file another hand wrote or a write cut
// short leaves it. Nothing may crash; the bytes read in two pieces give what they
// give whole; where the reader says the bytes end in whole lines lies within them; and
// every line it takes is written back as the program writes it and read again the same.
//
// Input: one byte saying where the bytes are cut in two, then the bytes.

#include "items/publish_record_lines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace tavrilo;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool same(const items::PublishRecordLine& a, const items::PublishRecordLine& b) {
  if (a.forgotten || b.forgotten) return a.forgotten == b.forgotten && a.number == b.number;
  return a.number == b.number && a.state == b.state && a.shop_id == b.shop_id &&
         a.item_id == b.item_id && a.title == b.title && a.note == b.note && a.sent == b.sent &&
         a.versions == b.versions && a.sent_at == b.sent_at && a.sent_boot == b.sent_boot &&
         a.sent_boot_ms == b.sent_boot_ms && a.source == b.source && a.seen == b.seen &&
         a.looked_boot == b.looked_boot && a.looked_boot_ms == b.looked_boot_ms && a.hold_lag_ms == b.hold_lag_ms &&
         a.listing == b.listing;
}

struct Reading {
  std::vector<items::PublishRecordLine> lines;
  std::uint64_t whole_end = 0;
  std::uint64_t damage = 0;
  bool understood = true;
};

Reading read(std::string_view first, std::string_view second) {
  Reading reading;
  items::PublishRecordReader reader([&](const items::PublishRecordLine& line) { reading.lines.push_back(line); },
                                    true);
  reader.feed(first);
  reader.feed(second);
  reader.finish();
  reading.whole_end = reader.whole_end();
  reading.damage = reader.damage();
  reading.understood = reader.understood();
  require(reader.bytes() == first.size() + second.size());
  return reading;
}

// The line as the program writes it; a line of the first format gets a number.
std::string written(const items::PublishRecordLine& line) {
  std::string out;
  const std::uint64_t number = line.number != 0 ? line.number : 1;
  if (line.forgotten) {
    items::publish_record_forgotten_write(out, number);
    return out;
  }
  items::PublishRecordEntry entry = line;
  entry.number = number;
  std::string keys;
  items::publish_record_line_write(out, keys, entry);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

  const Reading whole = read(bytes, {});
  const Reading pieces = read(bytes.substr(0, cut), bytes.substr(cut));
  require(whole.lines.size() == pieces.lines.size());
  for (std::size_t i = 0; i < whole.lines.size(); ++i) require(same(whole.lines[i], pieces.lines[i]));
  require(whole.whole_end == pieces.whole_end && whole.damage == pieces.damage);
  require(whole.whole_end <= bytes.size());
  // A line without its line end is never an entry: the whole lines end at a line end.
  require(whole.whole_end == 0 || bytes[whole.whole_end - 1] == '\n');

  // Written back as the program writes them, under its header, the lines read again the
  // same, and the file is one the program understands.
  std::string file(items::kPublishRecordHeader);
  file += '\n';
  for (const items::PublishRecordLine& line : whole.lines) file += written(line);
  const Reading again = read(file, {});
  require(again.understood);
  require(again.lines.size() == whole.lines.size());
  for (std::size_t i = 0; i < whole.lines.size(); ++i) {
    items::PublishRecordLine expected = whole.lines[i];
    if (expected.number == 0) expected.number = 1;
    require(same(again.lines[i], expected));
  }
  return 0;
}
