#pragma once
// Reading the files an import takes: the records of a file, and the number of records an
// import of it would take (the import dialog's 商品数). Files are opened by the path they
// were listed under and read line by line (backup_file_reader.h).

#include "items/backup_text.h"
#include "platform/seller_port.h"

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace tavrilo::items {

// The records of a file and the lines skipped; nothing when it cannot be read or is no
// regular file. The file is opened, read and deciphered on a thread of its own while the
// calling thread pumps `seller` every few milliseconds, so that the windows stay alive
// while a long list comes in and never wait for the disk. `file`, when given, gets the
// file as it was opened (device, inode, size, times).
std::optional<ImportedLines> backup_read_import_file(const std::filesystem::path& path,
                                                     platform::SellerPort& seller = platform::quiet_port(),
                                                     struct stat* file = nullptr);

// The number of records an import of the file would take; nothing when it cannot be read
// or `stop` was asked for.
std::optional<std::size_t> backup_file_record_count(const std::filesystem::path& path, std::stop_token stop = {});

}  // namespace tavrilo::items
