#include "items/backup_text.h"

#include "items/backup_line_decipher.h"
#include "items/gbk_walk.h"
#include "items/item_record.h"
#include "items/record_field_count.h"
#include "web/record_scrambler.h"

namespace tavrilo::items {

bool backup_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' || text[i] == '\t') continue;
    if (text.substr(i, 2) == "\xA1\xA1") {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

std::string backup_file_text(const ItemRows& records) {
  std::size_t size = 0;
  for (const std::string& record : records) {
    size += 2 * record.size() + web::kScrambleCheckLength + kBackupLineEnd.size();
  }
  std::string text;
  text.reserve(size);
  for (const std::string& record : records) {
    web::encipher_text_append(text, record, kBackupKey);
    text += kBackupLineEnd;
  }
  return text;
}

platform::ChunkSource backup_file_chunks(ItemRowsReadOnce& rows, std::size_t chunk_bytes) {
  return [&rows, chunk_bytes, last = std::size_t{0}, total = rows.size()](std::string& chunk) mutable {
    // Whole lines only; a record longer than a chunk makes a chunk of its own.
    while (last < total && chunk.size() < chunk_bytes) {
      web::encipher_text_append(chunk, *rows.next(), kBackupKey);
      chunk += kBackupLineEnd;
      ++last;
    }
    return last < total;
  };
}

namespace {

enum class LineRead { blank, record, padded, other };

// The most a thread keeps of the buffer it counts lines through.
constexpr std::size_t kKeptCountBufferBytes = std::size_t{64} << 10;

// The plain record of a line and what it is; `plain` is left empty for a blank line.
LineRead read_line(std::string_view line, std::string& plain, platform::SellerPort& seller) {
  plain.clear();
  if (backup_blank(line)) return LineRead::blank;
  // Too long to be a record: deciphering it would only hold it twice.
  if (line.size() > kMaxRecordLineBytes) return LineRead::other;
  const std::size_t fields = backup_line_decipher(line, plain, seller);
  if (backup_blank(plain)) return LineRead::other;  // another key's line, or a damaged one
  if (fields == static_cast<std::size_t>(kItemFieldCount)) return LineRead::record;
  // Fewer fields would leave publishing without its fields; more would shift them.
  if (fields == static_cast<std::size_t>(kItemFieldCount) - 1) return LineRead::padded;
  return LineRead::other;
}

// A line of 34 fields with its 35th, empty.
void pad_to_35(std::string& padded) {
  // A last field that ends in half a character would take the separator of the padding
  // for its second byte, and the record would lose its 35th field again.
  const bool cut = detail::gbk_ends_in_half_char(padded);
  if (cut) padded.pop_back();
  if (!ends_in_separator(padded)) {
    padded += kFieldSeparator;
  } else if (cut) {
    // The 34th field was the half character alone: it stays, empty.
    padded += kEmptyField;
    padded += kFieldSeparator;
  }
  // Otherwise the line ends in a separator that opens no field yet: the 35th follows it.
  padded += kEmptyField;
}

}  // namespace

void backup_import_line(ImportedLines& imported, std::string_view line, platform::SellerPort& seller) {
  std::string plain;
  switch (read_line(line, plain, seller)) {
    case LineRead::blank: return;
    case LineRead::other: ++imported.skipped; return;
    case LineRead::padded: pad_to_35(plain); [[fallthrough]];
    case LineRead::record: imported.records.push_back(std::move(plain)); return;
  }
}

std::size_t backup_line_records(std::string_view line) {
  // Only counted: one buffer for every line of the thread.
  thread_local std::string plain;
  const LineRead read = read_line(line, plain, platform::quiet_port());
  // The buffer of an unusually long line is not held on.
  if (plain.capacity() > kKeptCountBufferBytes) plain = std::string();
  return read == LineRead::record || read == LineRead::padded ? 1 : 0;
}

ImportedLines backup_import_lines(std::string_view file_bytes) {
  ImportedLines imported;
  std::size_t start = 0;
  while (start < file_bytes.size()) {
    std::size_t end = file_bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? file_bytes.size() : end + 1;
    if (end == std::string_view::npos) end = file_bytes.size();
    std::size_t stop = end;
    if (stop > start && file_bytes[stop - 1] == '\r') --stop;
    backup_import_line(imported, file_bytes.substr(start, stop - start));
    start = next;
  }
  return imported;
}

}  // namespace tavrilo::items
