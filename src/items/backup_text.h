#pragma once
// The text of a backup file: one record a line, scrambled under the backup key, every line
// ending in CR LF; and the reading of such lines back into records.

#include "items/item_store.h"
#include "platform/program_folder.h"
#include "platform/seller_port.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

// The key every backup, export and import line is scrambled under.
inline constexpr std::string_view kBackupKey = "73061942850";
inline constexpr std::string_view kBackupLineEnd = "\r\n";

// The longest line a backup file holds for a record (2 MB of record text). A record of
// long descriptions and picture lists runs to some hundred kilobytes; a line beyond this
// bound is damage (a file of zero bytes without a line end), skipped and counted without
// being held.
inline constexpr std::size_t kMaxRecordLineBytes = std::size_t{4} << 20;

// Chunk size of backup writes: large enough that a write costs little, small enough that
// its buffer stays warm in the cache.
inline constexpr std::size_t kBackupChunkBytes = 1 << 20;

// What an import file held.
struct ImportedLines {
  std::vector<std::string> records;  // 35 fields each, in file order
  std::size_t skipped = 0;           // lines that were not records of the key, had a wrong
                                     // field count or were too long to be a record
  std::size_t added = 0;             // records backup_import_file moved into the store
  bool unreadable = false;           // the file could not be read (nothing was added)
};

// One line of a backup file (without its line end) into `imported`: deciphered under the
// backup key, a line of 35 fields is taken as it is, a line of 34 fields (files written
// before the size-chart field existed) gets an empty 35th field; any other line is skipped
// and counted. Blank lines are passed over without counting. `seller` is pumped while a
// long line is deciphered.
void backup_import_line(ImportedLines& imported, std::string_view line,
                        platform::SellerPort& seller = platform::quiet_port());

// What backup_import_line makes of a line: 1 for a record, 0 for a blank line or one it
// skips (the dialog's count of what an import would take).
std::size_t backup_line_records(std::string_view line);

// The lines of a whole file text (CR LF or LF ends; a last line without its end counts).
ImportedLines backup_import_lines(std::string_view file_bytes);

// The file text of a list: every record scrambled, each line ending in CR LF.
std::string backup_file_text(const ItemRows& records);

// The same text chunk by chunk (whole lines, about `chunk_bytes` each), for a write that
// never holds the whole file, of rows read once (see ItemRowsReadOnce): each chunk of the
// records is let go once its lines are made. `rows` must outlive the source.
platform::ChunkSource backup_file_chunks(ItemRowsReadOnce& rows, std::size_t chunk_bytes = kBackupChunkBytes);

// True for a text of nothing but blanks (ASCII and full-width).
bool backup_blank(std::string_view text);

}  // namespace tavrilo::items
