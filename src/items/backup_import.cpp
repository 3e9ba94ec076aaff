#include "items/backup_import.h"

#include "items/backup_file_reader.h"

#include <chrono>
#include <future>
#include <system_error>
#include <utility>

namespace tavrilo::items {
namespace {

// How long the calling thread waits for the reading before it lets the windows run again:
// well within a frame, so that the windows answer as at any other time while a list comes
// in; a turn of the windows with nothing to do costs microseconds.
constexpr std::chrono::milliseconds kPumpEvery{4};

// What a reading on its own thread hands back.
struct FileRead {
  std::optional<ImportedLines> lines;
  struct stat file {};
};

FileRead read_records(const std::filesystem::path& path) {
  FileRead read;
  BackupFileReader reader;
  if (!reader.open(path)) return read;
  read.file = reader.file();
  ImportedLines imported;
  bool reserved = false;
  BackupFileReader::Line line;
  for (;;) {
    const BackupFileReader::Step step = reader.next(line);
    if (step == BackupFileReader::Step::end) break;
    if (step == BackupFileReader::Step::failed) return read;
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
  }
  read.lines = std::move(imported);
  return read;
}

}  // namespace

std::optional<ImportedLines> backup_read_import_file(const std::filesystem::path& path, platform::SellerPort& seller,
                                                     struct stat* file) {
  // Even the open may wait for the disk (a folder not in memory, a disk woken up): all of
  // it goes apart. The windows run at once, and again whenever a wait for the reading ends
  // without it.
  std::future<FileRead> reading;
  try {
    reading = std::async(std::launch::async, [path] { return read_records(path); });
  } catch (const std::system_error&) {
    // No thread to be had (the system's limit reached): the file is read here, the
    // windows waiting for it, rather than not at all.
  }
  FileRead read;
  if (reading.valid()) {
    do {
      seller.pump();
    } while (reading.wait_for(kPumpEvery) != std::future_status::ready);
    read = reading.get();
  } else {
    read = read_records(path);
  }
  if (file != nullptr && read.lines) *file = read.file;
  return std::move(read.lines);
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
