#include "platform/log_file.h"

#include "platform/codepage.h"
#include "platform/file_lock.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

namespace tavrilo::platform {

namespace {

std::mutex g_lock;
std::shared_ptr<spdlog::logger> g_logger;  // null while closed
std::optional<FileLock> g_file_lock;       // the log file this copy of the program holds

// The log file names in the order they are tried: two copies of the program running at
// once never write one file (nor rotate each other's).
constexpr int kLogNamesTried = 9;
std::string log_name(int copy) {
  if (copy == 1) return std::string(kLogFileName);
  const std::string name(kLogFileName);
  const auto dot = name.rfind('.');
  return name.substr(0, dot) + "-" + std::to_string(copy) + name.substr(dot);
}

std::shared_ptr<spdlog::logger> current() {
  std::lock_guard guard(g_lock);
  return g_logger;
}

// What the log shows for a query member that has no "=" (and so no name to keep).
constexpr std::string_view kBareQueryMember = "*";

bool is_slash(char c) { return c == '/' || c == '\\'; }

// A URL scheme: a letter, then letters, digits, "+", "-" and ".".
bool is_scheme(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text.front())) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

bool log_file_open(const std::filesystem::path& folder, std::size_t cap, std::size_t kept) {
  log_file_close();
  std::error_code error;
  const auto logs = folder / std::string(kLogFolderName);
  std::filesystem::create_directories(logs, error);
  if (error) return false;
  std::optional<FileLock> held;
  std::string name;
  for (int copy = 1; copy <= kLogNamesTried && !held; ++copy) {
    name = log_name(copy);
    held = FileLock::try_take(logs / ("." + name + ".lock"), FileLock::Mode::exclusive);
  }
  if (!held) return false;
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((logs / name).string(), cap, kept);
    // Kept out of spdlog's registry: a second open replaces this one, never clashes by name.
    auto logger = std::make_shared<spdlog::logger>("tavrilo", std::move(sink));
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
    logger->flush_on(spdlog::level::trace);  // a crash loses no line
    std::lock_guard guard(g_lock);
    g_logger = std::move(logger);
    g_file_lock = std::move(held);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void log_file_close() {
  std::shared_ptr<spdlog::logger> closing;
  std::optional<FileLock> lock;
  {
    std::lock_guard guard(g_lock);
    closing.swap(g_logger);
    lock.swap(g_file_lock);
  }
  if (closing) closing->flush();
}

bool log_file_is_open() { return current() != nullptr; }

void log_line(std::string_view text) {
  const auto logger = current();
  if (!logger) return;
  std::string line = gbk_to_utf8(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  try {
    logger->info(std::string_view(line));
  } catch (const std::exception&) {
    // A full disk must not end the program; the line is lost.
  }
}

std::string log_address(std::string_view address) {
  std::string_view rest = address;
  std::string out;
  // Cut the fragment first: it may carry tokens too.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view query;
  bool has_query = false;
  if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
    has_query = true;
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  // user:password@ before the host. libcurl takes "scheme:" followed by any number of
  // slashes (or backslashes) as a scheme, so "http:/u:p@host" names a user and password too.
  std::size_t host_start = 0;
  if (const auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0 &&
                                         colon + 1 < rest.size() && is_slash(rest[colon + 1]) &&
                                         is_scheme(rest.substr(0, colon))) {
    host_start = colon + 1;
    while (host_start < rest.size() && is_slash(rest[host_start])) ++host_start;
  }
  const auto path_start = rest.find('/', host_start);
  const auto authority = rest.substr(host_start, path_start == std::string_view::npos ? std::string_view::npos
                                                                                      : path_start - host_start);
  const auto at = authority.rfind('@');
  std::string before_query(rest.substr(0, host_start));
  before_query.append(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (path_start != std::string_view::npos) {
    // Some back-ends put the session in the path (";jsessionid=..."): keep only the name.
    std::string_view path = rest.substr(path_start);
    if (const auto semi = path.find(';'); semi != std::string_view::npos) path = path.substr(0, semi);
    before_query.append(path);
  }
  // What does not look like a scheme to us may still be read as one by a client ("7ttps:",
  // "+x:"), and "//user:pw@host" names a user without any scheme: wherever a part between
  // slashes carries an "@", what stands before it could be user information and goes.
  std::size_t segment = 0;
  while (segment <= before_query.size()) {
    std::size_t end = segment;
    while (end < before_query.size() && !is_slash(before_query[end])) ++end;
    const auto part = std::string_view(before_query).substr(segment, end - segment);
    if (const auto user_end = part.rfind('@'); user_end != std::string_view::npos) {
      before_query.erase(segment, user_end + 1);
      end -= user_end + 1;
    }
    segment = end + 1;
  }
  out.append(before_query);
  if (has_query) {
    out += '?';
    bool first = true;
    while (!query.empty()) {
      const auto amp = query.find('&');
      const auto field = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
      if (field.empty()) continue;
      if (!first) out += '&';
      first = false;
      const auto equals = field.find('=');
      // A member without "=" is all value (a token given as a bare query): only a mark
      // that something stood there.
      if (equals == std::string_view::npos) {
        out += kBareQueryMember;
      } else {
        out.append(field.substr(0, equals));
        out += '=';
      }
    }
  }
  return out;
}

}  // namespace tavrilo::platform
