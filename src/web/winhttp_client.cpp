#include "web/winhttp_client.h"

#include "platform/paths.h"
#include "web/encoding.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace tavrilo::web {
namespace {

using Steady = std::chrono::steady_clock;
using platform::HttpHop;
using platform::HttpRequest;
using platform::HttpResult;

// How much of the body may wait in memory for its reader before the transfer pauses.
constexpr std::size_t kMaxQueuedBytes = std::size_t{4} << 20;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) >= 0x80 && i + 1 < out.size()) {
      ++i;
    } else {
      out[i] = ascii_lower(out[i]);
    }
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool breaks_lines(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The leading decimal number of a text after blanks, as a numeric reading of a header value
// takes it: 0 when it starts with anything else.
std::int64_t leading_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    if (value > (INT64_MAX - 9) / 10) return 0;  // no real length is that long
    value = value * 10 + (c - '0');
  }
  return value;
}

long status_of(std::string_view raw_headers) {
  // "HTTP/1.1 302 Found"
  const auto blank = raw_headers.find(' ');
  if (!raw_headers.starts_with("HTTP/") || blank == std::string_view::npos) return 0;
  return static_cast<long>(leading_number(raw_headers.substr(blank + 1)));
}

// A redirect that the transport follows: its body is no part of the answer.
bool moves_on(const HttpHop& hop) {
  const long status = status_of(hop.raw_headers);
  return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
         !hop.location.empty();
}

std::string basic_credentials(std::string_view user, std::string_view password) {
  const std::string plain = std::string(user) + ":" + std::string(password);
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  encoded.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return encoded;
}

// The words of a transfer that ended without its whole answer; empty for a stop.
std::string failure_of(platform::HttpError error) {
  HttpResult result;
  result.error = error;
  return request_failure_reason(result);
}

std::int64_t milliseconds_since(Steady::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
}

// The monitor of one transfer: every poll interval it reports when done has grown; at the
// end mark it makes the last report, with done equal to total, and ends; when the transfer
// ended without the end mark it ends without one.
void progress_monitor(std::shared_ptr<TransferProgressBlock> block) {
  const std::int64_t total = block->total.load();
  std::int64_t previous = 0;
  std::int64_t final_elapsed = 0;
  for (;;) {
    // The end flag is read first: it is set after the end mark, so a monitor that sees it
    // also sees the mark.
    const bool ended = block->transfer_ended.load();
    const std::int64_t done = block->done.load();
    if (done > 0 && done > previous) {
      const std::int64_t elapsed = block->elapsed.load();
      block->callback(block->user_value, &total, &done, &elapsed);
      final_elapsed = elapsed + kFinalElapsedAllowance;
    } else if (done == kTransferEndMark) {
      block->callback(block->user_value, &total, &total, &final_elapsed);
      return;
    } else if (ended) {
      return;
    }
    previous = done;
    std::this_thread::sleep_for(kProgressPollInterval);
  }
}

// A running monitor; the transferring operation ends it before it returns, so no report
// comes after the operation.
class Monitor {
 public:
  Monitor(TransferProgressCallback callback, std::intptr_t user_value, std::int64_t total) {
    if (!callback) return;
    block_ = std::make_shared<TransferProgressBlock>();
    block_->callback = std::move(callback);
    block_->user_value = user_value;
    block_->total = total;
    try {
      thread_ = std::thread(progress_monitor, block_);
    } catch (const std::system_error&) {
      block_.reset();  // no thread: the transfer goes on without reports
    }
  }
  ~Monitor() { end(false); }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  void progress(std::int64_t done, std::int64_t elapsed) {
    if (!block_) return;
    block_->elapsed = elapsed;
    block_->done = done;
  }
  // Ends the transfer, with the end mark when it succeeded, and waits for the monitor.
  void end(bool completed) {
    if (!block_) return;
    if (completed) block_->done = kTransferEndMark;
    block_->transfer_ended = true;
    if (thread_.joinable()) thread_.join();
    block_.reset();
  }

 private:
  std::shared_ptr<TransferProgressBlock> block_;
  std::thread thread_;
};

// The partial file of a download: removed unless it is renamed into place.
class PartFile {
 public:
  explicit PartFile(std::filesystem::path target) : target_(std::move(target)) {
    part_ = target_;
    part_ += ".part";
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    created_ = fd_ >= 0;
  }
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !kept_) {
      std::error_code ignored;
      std::filesystem::remove(part_, ignored);
    }
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool write(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool keep() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;
    std::error_code error;
    std::filesystem::rename(part_, target_, error);
    kept_ = !error;
    return kept_;
  }

 private:
  std::filesystem::path target_;
  std::filesystem::path part_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

// What the caller's side and the transfer thread of one exchange share.
struct WinHttpClient::Exchange {
  std::mutex lock;
  std::condition_variable_any changed;
  bool headers_ready = false;
  bool finished = false;
  std::string raw_headers;
  platform::HttpError error = platform::HttpError::none;
  std::deque<std::string> blocks;
  std::size_t queued_bytes = 0;
  Steady::time_point last_activity = Steady::now();
  std::atomic<bool> abort{false};

  void stop() {
    abort = true;
    { std::lock_guard guard(lock); }  // a waiter checks the flag under the lock
    changed.notify_all();
  }
};

WinHttpClient::WinHttpClient(platform::HttpTransport transport, std::chrono::milliseconds transfer_limit)
    : transport_(std::move(transport)), transfer_limit_(transfer_limit) {}

WinHttpClient::~WinHttpClient() { winhttp_client_close(); }

void WinHttpClient::winhttp_client_init() { platform_ok_ = 1; }

int WinHttpClient::winhttp_client_set_option(int option, std::uint32_t value) {
  if (!request_open_) return 0;
  if (option == kWinHttpOptionDisableFeature && (value & kWinHttpDisableRedirects) != 0) {
    follow_redirects_ = false;
    return 1;
  }
  return 0;
}

int WinHttpClient::winhttp_client_set_proxy(std::string_view server, std::string_view user,
                                            std::string_view password) {
  proxy_ = std::string(server);
  proxy_user_ = std::string(user);
  proxy_password_ = std::string(password);
  return platform_ok_;
}

int WinHttpClient::winhttp_client_set_timeouts(int milliseconds) {
  if (!session_open_ || milliseconds < -1) return 0;
  wait_limit_ = std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
  return 1;
}

int WinHttpClient::winhttp_client_set_credentials(std::string_view user, std::string_view password) {
  server_user_ = std::string(user);
  server_password_ = std::string(password);
  return platform_ok_;
}

std::string WinHttpClient::winhttp_client_url_host(std::string_view address, bool with_port) {
  const std::string lowered = ascii_lowered(address);
  std::string_view rest = lowered;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  }
  // The host ends at the path, or at a query or fragment written right after it.
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (!with_port) host = host.substr(0, host.find(':'));
  return std::string(host);
}

int WinHttpClient::winhttp_client_url_port(std::string_view address) {
  const std::string host = winhttp_client_url_host(address, true);
  const auto colon = host.find(':');
  if (colon == std::string::npos) return ascii_lowered(address.substr(0, 5)) == "https" ? 443 : 80;
  const std::int64_t port = leading_number(std::string_view(host).substr(colon + 1));
  return port > 65535 ? 0 : static_cast<int>(port);
}

std::string WinHttpClient::winhttp_client_url_path(std::string_view address) {
  const std::string lowered = ascii_lowered(address);
  std::size_t start = 0;
  if (lowered.starts_with("http://")) {
    start = 7;
  } else if (lowered.starts_with("https://")) {
    start = 8;
  }
  const auto end = address.find_first_of("/?#", start);
  if (end == std::string_view::npos) return "/";
  if (address[end] == '/') return std::string(address.substr(end));
  return std::string("/").append(address.substr(end));
}

int WinHttpClient::winhttp_client_open(std::string_view method, std::string_view address) {
  const bool secure = ascii_lowered(address.substr(0, 5)) == "https";
  if (!session_open_) {
    session_open_ = true;
    session_proxy_ = proxy_;
    if (!proxy_.empty() && !proxy_user_.empty()) {
      session_proxy_ = url_encode(proxy_user_, true) + ":" + url_encode(proxy_password_, true) + "@" + proxy_;
    }
  }
  end_exchange();
  request_open_ = false;

  const std::string host = winhttp_client_url_host(address, false);
  const int port = winhttp_client_url_port(address);
  if (host.empty() || port <= 0) {
    close_session();
    return 0;
  }
  std::string verb;
  for (const char c : method) verb += ascii_upper(c);
  if (verb.empty() || !std::all_of(verb.begin(), verb.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    close_session();
    return 0;
  }

  method_ = std::move(verb);
  url_ = secure ? "https://" : "http://";
  url_ += host;
  if (port != (secure ? 443 : 80)) url_ += ":" + std::to_string(port);
  url_ += winhttp_client_url_path(address);
  header_lines_.clear();
  follow_redirects_ = true;
  request_open_ = true;
  return platform_ok_;
}

int WinHttpClient::winhttp_client_set_header(std::string_view name, std::string_view value) {
  if (!request_open_ || name.empty() || breaks_lines(name) || breaks_lines(value)) return 0;
  std::string line = std::string(name) + ":" + std::string(value);
  for (auto& existing : header_lines_) {
    const auto colon = existing.find(':');
    if (ascii_iequals(std::string_view(existing).substr(0, colon), name)) {
      existing = std::move(line);
      return 1;
    }
  }
  header_lines_.push_back(std::move(line));
  return 1;
}

int WinHttpClient::winhttp_client_send(std::string_view body, TransferProgressCallback callback,
                                       std::intptr_t user_value, std::stop_token stop) {
  raw_headers_.clear();
  body_cache_.clear();
  body_taken_ = false;
  failure_.clear();
  end_exchange();
  if (!request_open_) return 0;

  HttpRequest request;
  request.method = method_;
  request.url = url_;
  request.body = std::string(body);
  request.header_lines = header_lines_;
  const bool has_authorization = std::any_of(header_lines_.begin(), header_lines_.end(), [](const std::string& line) {
    return ascii_iequals(std::string_view(line).substr(0, line.find(':')), "Authorization");
  });
  if (!server_user_.empty() && !has_authorization) {
    request.header_lines.push_back("Authorization: Basic " + basic_credentials(server_user_, server_password_));
  }
  request.proxy = session_proxy_;
  request.follow_redirects = follow_redirects_;
  // From the send to the body's last byte: a body trickling in a byte at a time never
  // stalls, and would otherwise keep the exchange going for ever.
  request.timeout = transfer_limit_;

  // The body goes out in one piece through the transport, so an upload's monitor learns
  // only of its end.
  Monitor monitor(std::move(callback), user_value, static_cast<std::int64_t>(body.size()));

  auto exchange = std::make_shared<Exchange>();
  request.abort = &exchange->abort;
  const bool follows = request.follow_redirects;
  request.on_body = [exchange, follows](const HttpHop& hop, std::string_view block) {
    if (follows && moves_on(hop)) return !exchange->abort.load();
    std::unique_lock guard(exchange->lock);
    if (!exchange->headers_ready) {
      exchange->raw_headers = hop.raw_headers;
      exchange->headers_ready = true;
    }
    exchange->changed.wait(guard, [&] { return exchange->queued_bytes < kMaxQueuedBytes || exchange->abort; });
    if (exchange->abort) return false;
    exchange->blocks.emplace_back(block);
    exchange->queued_bytes += block.size();
    exchange->last_activity = Steady::now();
    exchange->changed.notify_all();
    return true;
  };

  try {
    transfer_thread_ = std::thread(
        [](platform::HttpTransport transport, HttpRequest order, std::shared_ptr<Exchange> shared) {
          HttpResult result = transport.perform(std::move(order));
          {
            std::lock_guard guard(shared->lock);
            if (!shared->headers_ready && result.status != 0) {
              shared->raw_headers = std::move(result.raw_headers);
              shared->headers_ready = true;
            }
            shared->error = result.error;
            shared->finished = true;
          }
          shared->changed.notify_all();
        },
        transport_, std::move(request), exchange);
  } catch (const std::system_error&) {
    return 0;
  }
  exchange_ = std::move(exchange);

  if (!wait_for_headers(stop)) {
    end_exchange();
    monitor.end(false);
    return 0;
  }
  {
    std::lock_guard guard(exchange_->lock);
    raw_headers_ = exchange_->raw_headers;
  }
  monitor.end(true);
  return platform_ok_;
}

bool WinHttpClient::wait_for_headers(std::stop_token stop) {
  if (!exchange_) return false;
  std::unique_lock guard(exchange_->lock);
  for (;;) {
    if (exchange_->headers_ready) return true;
    if (exchange_->finished) {
      failure_ = failure_of(exchange_->error);
      return false;
    }
    if (stop.stop_requested()) return false;
    if (wait_limit_.count() > 0) {
      const auto deadline = exchange_->last_activity + wait_limit_;
      if (Steady::now() >= deadline) {
        failure_ = failure_of(platform::HttpError::timed_out);
        return false;
      }
      exchange_->changed.wait_until(guard, stop, deadline,
                                    [&] { return exchange_->headers_ready || exchange_->finished; });
    } else {
      exchange_->changed.wait(guard, stop, [&] { return exchange_->headers_ready || exchange_->finished; });
    }
  }
}

bool WinHttpClient::next_block(std::string& block, bool& failed, std::stop_token stop) {
  failed = false;
  if (!exchange_) {
    failed = true;
    return false;
  }
  std::unique_lock guard(exchange_->lock);
  for (;;) {
    if (!exchange_->blocks.empty()) {
      block = std::move(exchange_->blocks.front());
      exchange_->blocks.pop_front();
      exchange_->queued_bytes -= block.size();
      exchange_->changed.notify_all();  // the transfer may go on
      return true;
    }
    if (exchange_->finished) {
      failed = exchange_->error != platform::HttpError::none;
      if (failed) failure_ = failure_of(exchange_->error);
      return false;
    }
    if (stop.stop_requested()) {
      failed = true;
      return false;
    }
    const auto has_news = [&] { return !exchange_->blocks.empty() || exchange_->finished; };
    if (wait_limit_.count() > 0) {
      const auto deadline = exchange_->last_activity + wait_limit_;
      if (Steady::now() >= deadline) {
        failed = true;
        failure_ = failure_of(platform::HttpError::timed_out);
        return false;
      }
      exchange_->changed.wait_until(guard, stop, deadline, has_news);
    } else {
      exchange_->changed.wait(guard, stop, has_news);
    }
  }
}

bool WinHttpClient::winhttp_client_download_to_file(std::string& directory, std::string_view file_name,
                                                    TransferProgressCallback callback, std::intptr_t user_value,
                                                    std::stop_token stop) {
  std::error_code error;
  if (!std::filesystem::is_directory(platform::fs_path(directory), error)) return false;
  if (!directory.ends_with('\\') && !directory.ends_with('/')) directory += '\\';
  // The name may come from outside (the updater builds it from the version service's
  // answer): it must name a file in the directory, not a path out of it.
  const std::filesystem::path name = platform::fs_path(file_name);
  if (name.empty() || name.has_parent_path() || name == "." || name == "..") return false;

  const std::int64_t total = leading_number(winhttp_client_header("Content-Length"));
  if (total <= 0) return false;
  Monitor monitor(std::move(callback), user_value, total);
  const auto start = Steady::now();

  body_taken_ = true;
  PartFile file(platform::fs_path(directory + std::string(file_name)));
  if (!file.ok()) {
    end_exchange();
    return false;
  }
  std::int64_t done = 0;
  std::string block;
  bool failed = false;
  while (next_block(block, failed, stop)) {
    if (!file.write(block)) {
      failed = true;
      break;
    }
    done += static_cast<std::int64_t>(block.size());
    monitor.progress(done, milliseconds_since(start));
  }
  // Fewer bytes than announced is a broken download, whatever the transfer thought of it.
  if (!failed && done != total && !stop.stop_requested()) failure_ = failure_of(platform::HttpError::truncated);
  if (failed || done != total || !file.keep()) {
    end_exchange();
    return false;
  }
  monitor.end(true);
  return true;
}

std::string WinHttpClient::winhttp_client_body(std::stop_token stop) {
  if (!body_taken_ && exchange_) {
    body_taken_ = true;
    std::string block;
    bool failed = false;
    while (next_block(block, failed, stop)) {
      // A body held in memory is bounded as every answer is; a file download is not.
      if (body_cache_.size() + block.size() > platform::kDefaultMaxBodyBytes) {
        failed = true;
        break;
      }
      body_cache_ += block;
    }
    if (failed) {
      // A broken transfer gives no body rather than the part that came before it broke.
      end_exchange();
      body_cache_.clear();
    }
  }
  return body_cache_;
}

std::string WinHttpClient::winhttp_client_text(std::stop_token stop) {
  return gbk_from_utf8(winhttp_client_body(std::move(stop)));
}

std::string WinHttpClient::winhttp_client_cookie(std::string_view name, bool value_only, int cut) const {
  constexpr std::string_view kWord = "Set-Cookie";
  const std::string_view headers = raw_headers_;
  std::string all;
  std::string result;
  bool matched = false;
  for (auto at = headers.find(kWord); at != std::string_view::npos; at = headers.find(kWord, at + 1)) {
    // The entry starts after the word, its colon and the blank, and runs through the first
    // ";" and the blank after it; a line without ";" gives its rest and the same ending.
    const std::size_t begin = std::min(at + kWord.size() + 2, headers.size());
    const std::size_t line_end = std::min(headers.find("\r\n", begin), headers.size());
    const std::string_view line = headers.substr(begin, line_end - begin);
    const auto semicolon = line.find(';');
    std::string entry;
    if (semicolon == std::string_view::npos) {
      entry = std::string(line) + "; ";
    } else {
      entry = std::string(line.substr(0, std::min(semicolon + 2, line.size())));
    }
    const auto equals = entry.find('=');
    if (std::string_view(entry).substr(0, equals) == name) {
      if (value_only) {
        const std::size_t value_start = equals == std::string::npos ? entry.size() : equals + 1;
        result = entry.substr(value_start, entry.find(';') - value_start);
      } else {
        result = entry;
      }
      matched = true;
      break;
    }
    all += entry;
  }
  if (!matched) result = std::move(all);
  // Cut from the end by erasing: a shrinking resize() that GCC cannot prove shrinks warns
  // of a fill beyond any object's size.
  const std::size_t remove = cut > 0 ? std::min(static_cast<std::size_t>(cut), result.size()) : 0;
  result.erase(result.size() - remove);
  return result;
}

std::string WinHttpClient::winhttp_client_location() const {
  constexpr std::string_view kWord = "Location";
  const auto at = raw_headers_.find(kWord);
  if (at == std::string::npos) return {};
  const std::size_t begin = std::min(at + kWord.size() + 2, raw_headers_.size());
  return raw_headers_.substr(begin, raw_headers_.find("\r\n", begin) - begin);
}

std::string WinHttpClient::winhttp_client_header(std::string_view name) const {
  if (name.empty()) return raw_headers_;
  const std::string sought = std::string(name) + ":";
  const auto at = raw_headers_.find(sought);
  if (at == std::string::npos) return raw_headers_;
  // The value starts after the colon and the blank that follows it.
  const std::size_t begin = std::min(at + sought.size() + 1, raw_headers_.size());
  return raw_headers_.substr(begin, raw_headers_.find("\r\n", begin) - begin);
}

std::string WinHttpClient::winhttp_client_failure() const { return failure_; }

int WinHttpClient::winhttp_client_close() {
  end_exchange();
  close_session();
  proxy_.clear();
  proxy_user_.clear();
  proxy_password_.clear();
  server_user_.clear();
  server_password_.clear();
  raw_headers_.clear();
  body_cache_.clear();
  body_taken_ = false;
  failure_.clear();
  return platform_ok_;
}

void WinHttpClient::end_exchange() {
  if (exchange_) exchange_->stop();
  if (transfer_thread_.joinable()) transfer_thread_.join();
  exchange_.reset();
}

void WinHttpClient::close_session() {
  end_exchange();
  session_open_ = false;
  session_proxy_.clear();
  wait_limit_ = kWinHttpClientWaitLimit;
  request_open_ = false;
  header_lines_.clear();
}

}  // namespace tavrilo::web
