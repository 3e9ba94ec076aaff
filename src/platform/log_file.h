#pragma once
// The program's log file: logs/tavrilo.log in the program folder, one line per request
// failure, refused page, publish outcome, backup, start and stop, rotated at a few MB.
// Until it is opened every call is a no-op, so tests and library callers need nothing.
// Callers pass no header lines, bodies, cookies or passwords; addresses go through
// log_address, which keeps no query values.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrilo::platform {

inline constexpr std::string_view kLogFolderName = "logs";
inline constexpr std::string_view kLogFileName = "tavrilo.log";
inline constexpr std::size_t kLogFileCap = 2 * 1024 * 1024;
inline constexpr std::size_t kLogFilesKept = 3;

// Opens (or reopens) the log in `folder`/logs, creating the folder. The file rotates to
// tavrilo.1.log .. when a line would take it past `cap` bytes; `kept` old files stay.
// While another copy of the program holds tavrilo.log, this copy writes tavrilo-2.log (and
// so on), so that no two copies write one file. Gives false when it cannot be opened; the
// log then stays closed.
bool log_file_open(const std::filesystem::path& folder, std::size_t cap = kLogFileCap,
                   std::size_t kept = kLogFilesKept);
void log_file_close();
bool log_file_is_open();

// Writes one line, from any thread. `text` is GBK (as texts in memory are); the file is
// UTF-8. Line breaks become spaces so that one call stays one line.
void log_line(std::string_view text);

// The address for the log: scheme, host, path and the names of its query fields, with no
// user name, password, query value or fragment ("https://h/p?sid=&page=").
std::string log_address(std::string_view address);

}  // namespace tavrilo::platform
