#include "items/backup_import.h"

#include "items/backup_file_reader.h"

#include <chrono>

namespace tavrilo::items {
namespace {

// The windows are kept alive between lines: once this long has passed since they last
// ran, and after a line this long. Not within a line: a pump every few kilobytes cost a
// list of 100,000 records tens of thousands of passes of the windows' events, seconds in
// all, which the seller saw as a window that did not answer.
constexpr std::chrono::milliseconds kPumpEvery{16};
constexpr std::size_t kPumpAfterLineBytes = std::size_t{256} << 10;
// The clock is read once in this many lines (a few microseconds of work) and after every
// long line, not for every line of a million-record file.
constexpr std::size_t kClockEveryLines = 32;

}  // namespace

std::optional<ImportedLines> backup_read_import_file(const std::filesystem::path& path, platform::SellerPort& seller,
                                                     struct stat* file) {
  BackupFileReader reader;
  if (!reader.open(path)) return std::nullopt;
  ImportedLines imported;
  bool reserved = false;
  auto last_pump = std::chrono::steady_clock::now();
  BackupFileReader::Line line;
  for (std::size_t lines = 1;; ++lines) {
    const BackupFileReader::Step step = reader.next(line);
    if (step == BackupFileReader::Step::end) break;
    if (step == BackupFileReader::Step::failed) return std::nullopt;
    if (line.too_long) {
      ++imported.skipped;
    } else {
      backup_import_line(imported, line.text);
    }
    if (!reserved && imported.records.size() == 64) {
      reserved = true;
      // Room for as many records as the file holds at the first lines' length, so the list
      // of records is not copied again and again as it grows.
      const double per_line = static_cast<double>(line.offset + line.text.size() + 2) /
                              static_cast<double>(imported.records.size() + imported.skipped);
      imported.records.reserve(static_cast<std::size_t>(static_cast<double>(reader.size()) / per_line * 1.05) + 16);
    }
    const bool long_line = line.text.size() >= kPumpAfterLineBytes || line.too_long;
    if (!long_line && lines % kClockEveryLines != 0) continue;
    if (long_line || std::chrono::steady_clock::now() - last_pump >= kPumpEvery) {
      seller.pump();
      last_pump = std::chrono::steady_clock::now();
    }
  }
  if (file != nullptr) *file = reader.file();
  return imported;
}

std::optional<std::size_t> backup_file_record_count(const std::filesystem::path& path, std::stop_token stop) {
  BackupFileReader reader;
  if (!reader.open(path)) return std::nullopt;
  std::size_t records = 0;
  BackupFileReader::Line line;
  for (std::size_t lines = 0;; ++lines) {
    if (lines % 256 == 0 && stop.stop_requested()) return std::nullopt;
    const BackupFileReader::Step step = reader.next(line);
    if (step == BackupFileReader::Step::end) break;
    if (step == BackupFileReader::Step::failed) return std::nullopt;
    if (!line.too_long) records += backup_line_records(line.text);
  }
  return records;
}

}  // namespace tavrilo::items
