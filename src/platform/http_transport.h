#pragma once
// The one HTTP transport (libcurl) under every request routine of the program.
//
// It sends exactly what the routine asks for: HTTP/1.1, the caller's header lines in their
// order, and no header of its own beyond Host, the User-Agent it is given and a correct
// Content-Length (no Accept, Expect, Content-Type or Accept-Encoding), and it decodes no
// content. Redirects are followed by our own loop, one transfer per hop, so the routine
// above decides per hop what happens to cookies, and the raw headers handed back are the
// final answer's. Header blocks have no fixed size limit. Certificates are always verified.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::platform {

// Where the transport sends requests and whom it trusts; read from the hosts file.
struct TransportSettings {
  // libcurl connect-to entries "HOST:PORT:CONNECT-HOST:CONNECT-PORT": requests for HOST:PORT
  // go to CONNECT-HOST:CONNECT-PORT while the URL and the Host line stay as they are.
  // An empty HOST or PORT matches any.
  std::vector<std::string> connect_to;
  // A PEM file of certificate authorities trusted beside the system's own; empty for none.
  std::string extra_ca_file;
  // When set, answers every request in place of the network (the fuzz targets of the
  // readers of answers); its last hop is handed to on_answer as a real one would be.
  std::function<struct HttpResult(const struct HttpRequest&)> stand_in = {};
};

// One answer of a transfer: the final one, or one hop of a redirect chain.
struct HttpHop {
  std::string url;          // the address this answer came from
  long status = 0;          // 0 when no answer arrived
  // Status line and header lines, each ended by CR LF, as they arrived.
  std::string raw_headers;
  // The values of the answer's Set-Cookie lines ("name=value; attributes"), in order.
  std::vector<std::string> set_cookies;
  std::string location;     // the Location line's value, empty when none
};

enum class HttpError {
  none,
  invalid_request,     // refused before anything was sent (bad URL, CR or LF in a header)
  name_resolution,     // the host's (or the proxy's) name could not be resolved
  refused,             // the server refused the connection
  connect,             // the server could not be reached otherwise
  tls,                 // the TLS handshake or the certificate check failed
  timed_out,           // the time-out passed; the transfer was aborted
  stopped,             // the stop token or the abort flag ended the transfer
  truncated,           // the body ended before its announced length
  too_large,           // the answer exceeded the size the request allows
  too_many_redirects,  // the redirect loop ended; the last answer is handed back
  other,
};

// How long a transfer may go without moving a byte unless the request says otherwise.
inline constexpr std::chrono::milliseconds kDefaultStallLimit{30000};
// The default bound on one answer held in memory: far above any page or answer the program
// reads, and still small enough that a hostile endless body cannot exhaust memory.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{32} << 20;

struct HttpRequest {
  std::string method = "GET";  // GET, POST, HEAD, PUT, DELETE, ...
  std::string url;             // http:// or https:// address
  std::string body;            // sent when not empty, and always for POST
  // Header lines "Name: value" without CR LF, sent in this order. A line whose value is
  // empty is sent with the empty value; a line without ":" is not a header and is dropped.
  // A line holding CR, LF or a zero byte makes the whole request refused.
  std::vector<std::string> header_lines;
  // Sent as User-Agent unless the header lines hold one; empty sends none.
  std::string user_agent;
  // host:port of an HTTP proxy; empty for a direct connection (environment proxies are
  // never used). With proxy_http_only the proxy serves plain-HTTP hops alone.
  std::string proxy;
  bool proxy_http_only = false;
  // The whole exchange, all hops together; zero or less for none.
  std::chrono::milliseconds timeout{0};
  // A transfer that moves no byte either way for this long (a server that accepts and
  // never answers, or stops in the middle) ends as timed out; zero or less for none.
  std::chrono::milliseconds stall_limit{kDefaultStallLimit};
  bool follow_redirects = true;
  int max_redirects = 20;
  // Answers larger than this are aborted (a bound on memory, not a protocol rule).
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // Either ends the transfer at once.
  std::stop_token stop;
  const std::atomic<bool>* abort = nullptr;
  // Called on the transferring thread while the transfer waits and as body blocks arrive:
  // the synchronous routines process window messages here.
  std::function<void()> pump;
  // Called with every answer (each hop, the final one included) as soon as its headers and
  // body are in, on the transferring thread: the place where a routine stores cookies.
  std::function<void(const HttpHop&)> on_answer;
  // Called before a redirect hop is sent with the request it will send (URL resolved,
  // POST turned into GET where HTTP says so, body lines dropped with the body): the place
  // where a routine rewrites the Cookie line for the new address.
  std::function<void(const HttpHop& previous, HttpRequest& next)> on_redirect;
  // When set, each answer's body goes here block by block as it arrives (with its hop, whose
  // headers are complete by then) instead of into HttpResult::body, and max_body_bytes does
  // not apply: the place where a download writes its file. False ends the transfer
  // (HttpError::other).
  std::function<bool(const HttpHop& hop, std::string_view block)> on_body;
};

struct HttpResult {
  HttpError error = HttpError::none;
  std::string error_text;  // libcurl's explanation, for logs
  long status = 0;         // the final answer's status, 0 when none arrived
  std::string raw_headers; // the final answer's status line and header lines (CR LF each)
  // The final answer's body; empty whenever the transfer failed (reset, stop, time-out,
  // size cap), so that no caller takes part of an answer for the whole of it.
  std::string body;
  std::string final_url;
  bool timed_out = false;
  // Every answer in order, redirects first; the last is the final answer.
  std::vector<HttpHop> hops;

  bool ok() const { return error == HttpError::none; }
};

class HttpTransport {
 public:
  explicit HttpTransport(TransportSettings settings = {});

  // Performs the request and its redirect hops. Never throws; failures are reported in
  // the result with the headers that arrived, but never with part of a body.
  HttpResult perform(HttpRequest request) const;

  const TransportSettings& settings() const;

  // Refusal rule of the header lines, exposed for the routines that build them.
  static bool header_line_acceptable(std::string_view line);

 private:
  struct Shared;
  std::shared_ptr<const Shared> shared_;
};

// The value of the first header line named `name` (letter case ignored) in a raw header
// block or a list of lines, trimmed; empty when absent.
std::string header_value(std::string_view raw_headers, std::string_view name);

}  // namespace tavrilo::platform
