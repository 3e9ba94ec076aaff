#pragma once
// A fake web server on 127.0.0.1 (an ephemeral port), plain HTTP or HTTPS, for the tests of
// the network code.
//
// It is a small raw-socket server rather than a cpp-httplib one because the tests need what
// a library server hides: the request exactly as it arrived (header lines in their order and
// letter case — httplib keeps them in a sorted map) and answers that break the protocol on
// purpose (a body shorter than its Content-Length, a connection closed without an answer,
// an answer that never comes). Fakes that need none of this can use httplib::Server or
// httplib::SSLServer with TestCertificates just as well.
//
// Every request is recorded. A route answers by path; each answer can come at once, after a
// delay, in slow pieces, never, chunked, with a lying Content-Length or not at all.

#include "fakes/test_certificates.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavrilo::fakes {

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string target;   // as on the request line: path and query
  std::string path;     // the target before "?"
  std::string query;    // after "?", empty when none
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;     // de-chunked when it came chunked
  std::string head;     // request line and header lines exactly as received, CR LF each

  // The first value of the header `name` (letter case ignored); empty when absent.
  std::string header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  bool has_header(std::string_view name) const { return header_count(name) > 0; }
  std::vector<std::string> header_names() const;
};

struct FakeAnswer {
  enum class Framing { content_length, chunked, until_close };

  int status = 200;
  std::string reason;                     // empty: the usual phrase of the status
  std::vector<std::string> header_lines;  // "Name: value", written in this order
  std::string body;
  Framing framing = Framing::content_length;
  // A Content-Length to announce instead of the body's own length (a lie when larger:
  // the connection then closes after the short body).
  std::optional<std::size_t> announced_length;
  std::chrono::milliseconds delay{0};       // before anything is written
  std::chrono::milliseconds body_pause{0};  // between 64-byte pieces of the body
  bool never = false;    // holds the connection without a byte until the server stops
  bool hang_up = false;  // closes the connection without answering
};

// Answers often used.
FakeAnswer text_answer(std::string body, std::string content_type = "text/html");
FakeAnswer redirect_answer(int status, std::string location);

class FakeServer {
 public:
  using Handler = std::function<FakeAnswer(const RecordedRequest&)>;

  FakeServer();                                               // plain HTTP
  explicit FakeServer(const TestCertificates& certificates);  // HTTPS
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool ok() const { return port_ != 0; }
  int port() const { return port_; }
  bool tls() const { return tls_; }
  // "http://127.0.0.1:<port>" (or https) followed by `path`.
  std::string url(std::string_view path = "/") const;
  // A connect-to entry that sends requests for host:host_port to this server.
  std::string connect_to(std::string_view host, int host_port) const;

  // Answers requests for `path` (query ignored). A later route for a path replaces it.
  void route(const std::string& path, Handler handler);
  void answer(const std::string& path, FakeAnswer answer);
  // Answers paths without a route; without one they get 404.
  void fallback(Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // The last request; an empty record when none came.
  RecordedRequest last_request() const;
  // Waits, up to `limit`, until at least `count` requests have arrived: for tests whose
  // client gave up before the server saw anything.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

  // Ends every connection and the listener; the destructor calls it.
  void stop();

 private:
  struct Connection;
  void accept_loop();
  void serve(std::shared_ptr<Connection> connection);
  FakeAnswer answer_for(const RecordedRequest& request);
  // Waits `duration` unless the server stops first; false when it stopped.
  bool pause(std::chrono::milliseconds duration);

  bool tls_ = false;
  int port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  void* ssl_context_ = nullptr;  // SSL_CTX*

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Handler> routes_;
  Handler fallback_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace tavrilo::fakes
