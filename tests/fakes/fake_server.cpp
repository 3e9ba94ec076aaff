/*
 * A loopback HTTP or HTTPS server for tests. The constructor binds an ephemeral port and starts
 * accept_loop on its own thread, and each accepted socket becomes a Connection served by its own
 * worker running serve. A worker reads a request with Connection::read_request, records it under
 * lock_, wakes waiters on changed_, and picks an answer through answer_for (exact path route, then
 * fallback, then 404). It then writes the head and body as the answer's framing, delay, pause and
 * failure flags say. lock_ guards routes, recorded requests, the connection and worker lists and
 * stopping_. stop sets stopping_, shuts the sockets down, wakes the acceptor through the eventfd
 * and joins every thread.
 */
#include "fakes/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace tavrilo::fakes {
namespace {

// A request head larger than this is refused; the tests never send one.
constexpr std::size_t kMaxHead = std::size_t{1} << 20;

// ASCII only: bytes outside A–Z, UTF-8 bytes included, pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Strips spaces and tabs only; CR and LF are already cut off by the line splitting.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Gives the phrase used when FakeAnswer::reason is empty. An unlisted status gets "Status", so 418
// is written as "HTTP/1.1 418 Status".
std::string reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Tells whether the answer's own header lines already set `name`. The text before the first colon
// is trimmed and compared without letter case, so "content-length : 5" matches "Content-Length".
bool has_line(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    const auto colon = line.find(':');
    return colon != std::string::npos && iequals(trim(std::string_view(line).substr(0, colon)), name);
  });
}

}  // namespace

// Returns the first match in arrival order. A header that is present with an empty value also
// returns empty, so use has_header to tell the two apart.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return {};
}

// Counts repeated headers as separate entries.
std::size_t RecordedRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& entry) { return iequals(entry.first, name); }));
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& entry : headers) names.push_back(entry.first);
  return names;
}

// Adds only a Content-Type line; the status stays at the default 200.
FakeAnswer text_answer(std::string body, std::string content_type) {
  FakeAnswer answer;
  answer.header_lines.push_back("Content-Type: " + content_type);
  answer.body = std::move(body);
  return answer;
}

// The body "moved" makes the redirect carry "Content-Length: 5" under the default framing.
FakeAnswer redirect_answer(int status, std::string location) {
  FakeAnswer answer;
  answer.status = status;
  answer.header_lines.push_back("Location: " + location);
  answer.body = "moved";
  return answer;
}

// One accepted connection, plain or TLS.
struct FakeServer::Connection {
  // The socket, owned by this object and closed in the destructor.
  int fd = -1;
  SSL* ssl = nullptr;
  std::string buffer;  // received and not yet parsed
  std::atomic<bool> served{false};  // its worker is past its last use of the socket

  // Frees the SSL object before closing the descriptor it was set on. This runs when the last
  // shared_ptr goes: when accept_loop drops a served connection, or when the server is destroyed.
  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // Reads more bytes into the buffer; false at the end of the stream or on an error.
  bool fill() {
    char chunk[16384];
    for (;;) {
      long n;
      if (ssl != nullptr) {
        n = SSL_read(ssl, chunk, sizeof chunk);
      } else {
        n = ::recv(fd, chunk, sizeof chunk, 0);
        // Only plain sockets retry on EINTR. Any SSL_read failure ends the stream.
        if (n < 0 && errno == EINTR) continue;
      }
      // Zero means the peer closed in order; a negative value means an error. Both end the stream.
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  // Loops because send and SSL_write may write only part of the data. MSG_NOSIGNAL keeps a closed
  // plain socket from raising SIGPIPE.
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      long n;
      if (ssl != nullptr) {
        n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
      } else {
        n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Takes `count` bytes off the buffer, reading more as needed.
  bool take(std::size_t count, std::string& out) {
    // Fails when the stream ends before `count` bytes are buffered; in that case nothing is
    // appended to `out`.
    while (buffer.size() < count) {
      if (!fill()) return false;
    }
    out.append(buffer, 0, count);
    buffer.erase(0, count);
    return true;
  }

  // Yields a CRLF-terminated line without its CRLF. It fails once more than kMaxHead bytes are
  // buffered with no CRLF.
  bool take_line(std::string& line) {
    for (;;) {
      const auto end = buffer.find("\r\n");
      if (end != std::string::npos) {
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
      }
      if (buffer.size() > kMaxHead || !fill()) return false;
    }
  }

  std::optional<RecordedRequest> read_request() {
    std::size_t end;
    // Waits for the blank line. Bytes after it, whether body or a pipelined next request, stay in
    // the buffer.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead || !fill()) return std::nullopt;
    }
    RecordedRequest request;
    // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n", head is "GET / HTTP/1.1\r\nHost: a\r\n": the last
    // line keeps its CRLF, and all four end bytes leave the buffer.
    request.head = buffer.substr(0, end + 2);
    buffer.erase(0, end + 4);

    std::string_view head = request.head;
    const auto first_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, first_end);
    // Splits at the first and last space, so spaces inside the target survive. A line with a
    // single space gives sp1 == sp2 and is refused.
    const auto sp1 = request_line.find(' ');
    const auto sp2 = request_line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
    request.method = request_line.substr(0, sp1);
    request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = request_line.substr(sp2 + 1);
    const auto question = request.target.find('?');
    // A target "/a?b=1" gives path "/a" and query "b=1". With no "?", substr(0, npos) keeps the
    // whole target.
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);

    // Every line in head ends in CRLF, so line_end is never npos here. A head with no header lines
    // skips the loop.
    std::size_t pos = first_end + 2;
    while (pos < head.size()) {
      const auto line_end = head.find("\r\n", pos);
      const std::string_view line = head.substr(pos, line_end - pos);
      pos = line_end + 2;
      const auto colon = line.find(':');
      // A line without a colon is kept in head but adds no header entry.
      if (colon == std::string_view::npos) continue;
      request.headers.emplace_back(std::string(line.substr(0, colon)),
                                   std::string(trim(line.substr(colon + 1))));
    }

    // Chunked framing is checked first and wins over a Content-Length sent alongside it.
    if (iequals(request.header("Transfer-Encoding"), "chunked")) {
      for (;;) {
        std::string size_line;
        if (!take_line(size_line)) return std::nullopt;
        // stoul stops at the first non-hex character, so "1a;ext" gives 26. A line with no hex
        // digits throws, and serve catches that.
        const std::size_t size = std::stoul(size_line, nullptr, 16);
        // After the zero-size chunk, trailer lines are read and dropped up to the empty line.
        if (size == 0) {
          std::string trailer;
          do {
            if (!take_line(trailer)) return std::nullopt;
          } while (!trailer.empty());
          break;
        }
        std::string crlf;
        // The two bytes after the chunk data are consumed but not checked.
        if (!take(size, request.body) || !take(2, crlf)) return std::nullopt;
      }
    } else if (const auto length = request.header("Content-Length"); !length.empty()) {
      // With neither chunked framing nor Content-Length, the body stays empty.
      if (!take(std::stoul(length), request.body)) return std::nullopt;
    }
    return request;
  }
};

// On any failure the constructor returns with port_ at 0, so ok() is false and no acceptor thread
// runs.
FakeServer::FakeServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listen_fd_ < 0 || wake_fd_ < 0) return;
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose one, and getsockname below reads the chosen port back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 128) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  // The acceptor starts last, once port_ and both descriptors are set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The delegating constructor has already started the acceptor. On failure the server is stopped
// and port_ reset, so ok() reports false.
FakeServer::FakeServer(const TestCertificates& certificates) : FakeServer() {
  tls_ = true;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || !certificates.ok() ||
      SSL_CTX_use_certificate_chain_file(context, certificates.cert_file().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, certificates.key_file().c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    stop();
    port_ = 0;
    return;
  }
  // Set under lock_ because each worker reads ssl_context_ under lock_.
  std::lock_guard guard(lock_);
  ssl_context_ = context;
}

// stop joins every worker first, so no connection still uses the context when it is freed.
FakeServer::~FakeServer() {
  stop();
  if (ssl_context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_context_));
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::string FakeServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

std::string FakeServer::connect_to(std::string_view host, int host_port) const {
  return std::string(host) + ":" + std::to_string(host_port) + ":127.0.0.1:" + std::to_string(port_);
}

void FakeServer::route(const std::string& path, Handler handler) {
  std::lock_guard guard(lock_);
  routes_[path] = std::move(handler);
}

void FakeServer::answer(const std::string& path, FakeAnswer answer) {
  // The lambda owns the answer and returns a copy of it for each request.
  route(path, [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void FakeServer::fallback(Handler handler) {
  std::lock_guard guard(lock_);
  fallback_ = std::move(handler);
}

// Returns a copy taken under the lock, so the caller can read it while workers keep recording.
std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::size_t FakeServer::request_count() const {
  std::lock_guard guard(lock_);
  return requests_.size();
}

RecordedRequest FakeServer::last_request() const {
  std::lock_guard guard(lock_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

bool FakeServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  // The predicate is checked under lock_ and again after each notify from serve. The result is
  // false when `limit` passes first.
  return changed_.wait_for(guard, limit, [&] { return requests_.size() >= count; });
}

// A second call sees stopping_ and returns at once.
void FakeServer::stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    stopping_ = true;
    // Unblocks every connection that waits in a read.
    for (const auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  // Wakes workers waiting in pause or on a never-answer, since both wait on stopping_.
  changed_.notify_all();
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    // Makes wake_fd_ readable, so accept_loop's poll returns and the loop ends.
    [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
  }
  // The acceptor is joined before listen_fd_ is closed, so it never polls a closed descriptor.
  if (acceptor_.joinable()) acceptor_.join();
  // Later connection attempts are refused rather than left waiting in the backlog.
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  {
    std::lock_guard guard(lock_);
    // Once stopping_ is set, accept_loop adds no more workers. The joins below run outside lock_
    // because workers take lock_ themselves.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

bool FakeServer::pause(std::chrono::milliseconds duration) {
  std::unique_lock guard(lock_);
  // A zero or negative duration does not wait; it only reports whether the server is still
  // running.
  if (duration.count() <= 0) return !stopping_;
  return !changed_.wait_for(guard, duration, [&] { return stopping_; });
}

void FakeServer::accept_loop() {
  for (;;) {
    // Waits on both the listener and the eventfd that stop writes to.
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake descriptor is checked before accepting, so a connection still pending at stop is
    // not taken.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop polls again.
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard guard(lock_);
    // Stop has begun. Returning drops `connection`, and its destructor closes the new socket.
    if (stopping_) return;
    // Connections served to their end are let go (their worker joined, their socket
    // closed): a long run of requests, each on a connection of its own, would otherwise keep
    // tens of thousands of sockets and threads until the server stops.
    for (std::size_t i = 0; connections_.size() > 64 && i < connections_.size();) {
      if (!connections_[i]->served) {
        ++i;
        continue;
      }
      // served is set as the worker's serve returns, so this join does not wait on the
      // connection's socket.
      workers_[i].join();
      std::swap(connections_[i], connections_.back());
      std::swap(workers_[i], workers_.back());
      connections_.pop_back();
      workers_.pop_back();
    }
    connections_.push_back(connection);
    // The worker holds its own shared_ptr, so the Connection outlives its removal from
    // connections_ until serve returns.
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

// Matches the exact path, so the query plays no part. The handler is copied under lock_ and run
// outside it, so a handler may call route or requests without deadlock.
FakeAnswer FakeServer::answer_for(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard guard(lock_);
    const auto found = routes_.find(request.path);
    if (found != routes_.end()) {
      handler = found->second;
    } else {
      handler = fallback_;
    }
  }
  if (handler) return handler(request);
  FakeAnswer missing = text_answer("no such page", "text/plain");
  missing.status = 404;
  return missing;
}

void FakeServer::serve(std::shared_ptr<Connection> connection) {
  // Declared first, so that it is set last: the acceptor may then join this worker.
  struct Served {
    Connection& c;
    ~Served() { c.served = true; }
  } served{*connection};
  // A client that hangs up while we write must end this connection, not the test program.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocks SIGPIPE for this worker thread only, which also covers writes made through SSL_write.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  // The socket stays allocated until the server goes (stop() may still shut it down), so
  // ending a connection only shuts it down: the client sees the end at once.
  struct HangUp {
    Connection& c;
    // Declared after served, so it runs first: the socket is shut down before the acceptor may
    // join this worker.
    ~HangUp() { ::shutdown(c.fd, SHUT_RDWR); }
  } hang_up{*connection};

  SSL_CTX* context;
  {
    std::lock_guard guard(lock_);
    context = static_cast<SSL_CTX*>(ssl_context_);
  }
  // Without a context the connection stays plain HTTP.
  if (context != nullptr) {
    connection->ssl = SSL_new(context);
    if (connection->ssl == nullptr) return;
    SSL_set_fd(connection->ssl, connection->fd);
    // A failed handshake ends the connection. ERR_clear_error empties this thread's OpenSSL error
    // queue.
    if (SSL_accept(connection->ssl) != 1) {
      ERR_clear_error();
      return;
    }
  }

  // Serves request after request on one connection until either side asks to close or the stream
  // ends.
  for (;;) {
    std::optional<RecordedRequest> request;
    try {
      request = connection->read_request();
    } catch (const std::exception&) {  // a length that is no number
      return;
    }
    // No request means the stream ended, the head grew past kMaxHead, or the request line had too
    // few spaces.
    if (!request) return;
    {
      std::lock_guard guard(lock_);
      // Each request is recorded before any answer is chosen, so hang_up and never answers count
      // too.
      requests_.push_back(*request);
    }
    changed_.notify_all();

    const FakeAnswer answer = answer_for(*request);
    if (answer.never) {
      std::unique_lock guard(lock_);
      // Holds the socket without writing until stop sets stopping_ and notifies.
      changed_.wait(guard, [&] { return stopping_; });
      return;
    }
    // The delay comes first, so a hang_up answer closes only after its delay. A stop during the
    // delay ends the connection.
    if (!pause(answer.delay) || answer.hang_up) return;

    // For example, status 404 with an empty reason gives "HTTP/1.1 404 Not Found\r\n".
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                       (answer.reason.empty() ? reason_of(answer.status) : answer.reason) + "\r\n";
    for (const auto& line : answer.header_lines) head += line + "\r\n";
    // Connections stay open unless the client sent "Connection: close" or the framing below forces
    // a close.
    bool keep_open = !iequals(request->header("Connection"), "close");
    switch (answer.framing) {
      case FakeAnswer::Framing::content_length:
        // A Content-Length line already in header_lines is kept as is and nothing is added;
        // keep_open is then not changed here.
        if (!has_line(answer.header_lines, "Content-Length")) {
          // An announced_length of 100 with a 10-byte body writes "Content-Length: 100", sends the
          // 10 bytes and closes.
          const std::size_t announced = answer.announced_length.value_or(answer.body.size());
          head += "Content-Length: " + std::to_string(announced) + "\r\n";
          if (announced != answer.body.size()) keep_open = false;
        }
        break;
      case FakeAnswer::Framing::chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
      case FakeAnswer::Framing::until_close:
        head += "Connection: close\r\n";
        keep_open = false;
        break;
    }
    head += "\r\n";
    if (!connection->write_all(head)) return;

    // HEAD gets only the head, Content-Length of the full body included. A chunked HEAD also gets
    // no last chunk.
    const bool with_body = request->method != "HEAD";
    std::string_view body = with_body ? std::string_view(answer.body) : std::string_view();
    // With a body_pause, the body goes out in 64-byte pieces, so 150 bytes become 64, 64 and 22,
    // with a pause only between pieces. Without one, the whole body goes in one write.
    const std::size_t piece = answer.body_pause.count() > 0 ? 64 : std::max<std::size_t>(body.size(), 1);
    while (!body.empty()) {
      const std::string_view part = body.substr(0, piece);
      body.remove_prefix(part.size());
      std::string out;
      if (answer.framing == FakeAnswer::Framing::chunked) {
        char size[32];
        // The chunk size is written in hex: a 64-byte piece gets the line "40\r\n".
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out = std::string(size) + std::string(part) + "\r\n";
      } else {
        out = part;
      }
      if (!connection->write_all(out)) return;
      if (!body.empty() && !pause(answer.body_pause)) return;
    }
    // The zero-size last chunk ends a chunked body that was written.
    if (answer.framing == FakeAnswer::Framing::chunked && with_body &&
        !connection->write_all("0\r\n\r\n")) {
      return;
    }
    if (!keep_open) {
      // Sends the TLS close alert. HangUp then shuts the socket down as serve returns.
      if (connection->ssl != nullptr) SSL_shutdown(connection->ssl);
      return;
    }
  }
}

}  // namespace tavrilo::fakes
