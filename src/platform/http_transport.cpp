#include "platform/http_transport.h"

#include "platform/program_folder.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

namespace tavrilo::platform {
namespace {

using Steady = std::chrono::steady_clock;

// How long one wait for network activity lasts at most: the window-message pump and the
// abort flag are looked at this often while a transfer is idle.
constexpr auto kPollSlice = std::chrono::milliseconds(20);
// A bound on one answer's header block (all lines together). Far above any real answer;
// it only keeps a hostile server from filling memory.
constexpr std::size_t kMaxHeaderBytes = std::size_t{4} << 20;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The name part of a header line ("Name: value" → "Name"), trimmed; empty without ":".
std::string_view line_name(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return trim(line.substr(0, colon));
}

std::string_view line_value(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return trim(line.substr(colon + 1));
}

void drop_headers(std::vector<std::string>& lines, std::string_view name) {
  std::erase_if(lines, [&](const std::string& line) { return iequals(line_name(line), name); });
}

// Addresses reach us as the program builds them: a blank or a GBK character in a query
// is common. They go out percent-encoded, as a browser sends them; CR, LF and zero bytes
// could split the request line and are refused instead.
std::optional<std::string> wire_url(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r' || c == '\n' || c == 0) return std::nullopt;
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

bool is_https(std::string_view url) { return istarts_with(url, "https://"); }

// Resolves a Location value against the address it came from; nullopt when it does not
// give an http or https address.
std::optional<std::string> resolve_location(const std::string& base, std::string_view location) {
  auto encoded = wire_url(trim(location));
  if (!encoded || encoded->empty()) return std::nullopt;
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  std::optional<std::string> result;
  if (curl_url_set(handle, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(handle, CURLUPART_URL, encoded->c_str(), 0) == CURLUE_OK) {
    char* full = nullptr;
    char* scheme = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        (iequals(scheme, "http") || iequals(scheme, "https")) &&
        curl_url_get(handle, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      result = full;
    }
    curl_free(full);
    curl_free(scheme);
  }
  curl_url_cleanup(handle);
  return result;
}

struct CurlSlist {
  curl_slist* list = nullptr;
  CurlSlist() = default;
  CurlSlist(const CurlSlist&) = delete;
  CurlSlist& operator=(const CurlSlist&) = delete;
  ~CurlSlist() { curl_slist_free_all(list); }
  bool append(const char* item) {
    curl_slist* next = curl_slist_append(list, item);
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

// One libcurl multi handle (and its wake-up pipe) and one easy handle per thread, kept from
// request to request: making and closing them cost a pipe pair, a hash table and the easy
// handle's buffers every time, memory that a thread doing other work between its requests
// no longer has in its caches. The easy handle goes back to libcurl's defaults after each
// request (so that it keeps no pointer into a request that has ended), and every transfer
// sets the options that keep nothing of one request for the next. A request that starts
// while the thread's handles are busy (one started from the pump of another) gets handles
// of its own, so that neither drives nor reads the other's transfer.
class ThreadHandles {
 public:
  ThreadHandles() {
    Slot& slot = thread_slot();
    if (!slot.busy) {
      if (slot.multi == nullptr) slot.multi = curl_multi_init();
      if (slot.easy == nullptr) slot.easy = curl_easy_init();
      if (slot.multi != nullptr && slot.easy != nullptr) {
        slot.busy = true;
        shared_ = &slot;
        multi_ = slot.multi;
        easy_ = slot.easy;
        return;
      }
    }
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
  }
  ~ThreadHandles() {
    if (shared_ != nullptr) {
      curl_easy_reset(easy_);
      shared_->busy = false;
      return;
    }
    curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  ThreadHandles(const ThreadHandles&) = delete;
  ThreadHandles& operator=(const ThreadHandles&) = delete;
  CURLM* multi() const { return multi_; }
  CURL* easy() const { return easy_; }

 private:
  struct Slot {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool busy = false;
    ~Slot() {
      curl_easy_cleanup(easy);
      if (multi != nullptr) curl_multi_cleanup(multi);
    }
  };
  static Slot& thread_slot() {
    thread_local Slot slot;
    return slot;
  }
  Slot* shared_ = nullptr;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
};

// libcurl is told to leave signals alone (it runs on many threads at once), so a peer that
// hangs up while we write must not end the program with SIGPIPE: the signal is blocked on
// this thread for the transfer, and one it raised is taken away afterwards.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    const sigset_t pipe_only = pipe_set();
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_);
    blocked_before_ = sigismember(&old_, SIGPIPE) == 1;
    // A signal the thread does not block is never left pending for it: only a thread
    // that blocked it already can hold one from before, which is its own and stays.
    if (blocked_before_) {
      sigset_t pending;
      sigpending(&pending);
      was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
  }
  ~SigpipeGuard() {
    const sigset_t pipe_only = pipe_set();
    if (!was_pending_) {
      const timespec zero{};
      sigtimedwait(&pipe_only, nullptr, &zero);  // takes the one raised meanwhile, if any
    }
    if (!blocked_before_) pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  static sigset_t pipe_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
  }
  sigset_t old_;
  bool blocked_before_ = false;
  bool was_pending_ = false;
};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct HttpTransport::Shared {
  TransportSettings settings;
  std::string extra_ca_pem;  // the extra CA file's contents, read once
  curl_slist* connect_to = nullptr;

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  ~Shared() { curl_slist_free_all(connect_to); }
};

namespace {

// Adds the extra CAs to the store libcurl has already filled with the system's, so that
// both are trusted.
CURLcode add_extra_cas(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
  if (bio == nullptr || store == nullptr) {
    BIO_free(bio);
    return CURLE_SSL_CERTPROBLEM;
  }
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a CA the system already has is no error
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();
  return CURLE_OK;
}

// Everything one transfer (one hop) shares with libcurl's callbacks.
struct Transfer {
  const HttpRequest* request = nullptr;
  std::optional<Steady::time_point> deadline;
  // The last moment a byte moved either way, and the counts seen then.
  Steady::time_point last_activity = Steady::now();
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  HttpHop hop;
  std::string body;
  std::size_t header_bytes = 0;
  bool too_large = false;
  bool timed_out = false;
  bool stopped = false;

  bool should_end() {
    if (request->stop.stop_requested() ||
        (request->abort != nullptr && request->abort->load(std::memory_order_relaxed))) {
      stopped = true;
      return true;
    }
    const auto now = Steady::now();
    if (deadline && now >= *deadline) {
      timed_out = true;
      return true;
    }
    if (request->stall_limit.count() > 0 && now - last_activity >= request->stall_limit) {
      timed_out = true;
      return true;
    }
    return false;
  }

  void moved() { last_activity = Steady::now(); }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t->moved();
  t->header_bytes += length;
  if (t->header_bytes > kMaxHeaderBytes) {
    t->too_large = true;
    return 0;
  }
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) answer is replaced by the one that follows.
    t->hop.raw_headers.clear();
    t->hop.set_cookies.clear();
    t->hop.location.clear();
  }
  if (line.empty()) return length;
  t->hop.raw_headers.append(line);
  t->hop.raw_headers.append("\r\n");
  const auto name = line_name(line);
  if (iequals(name, "Set-Cookie")) {
    t->hop.set_cookies.emplace_back(line_value(line));
  } else if (iequals(name, "Location")) {
    t->hop.location = std::string(line_value(line));
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t->moved();
  if (t->request->on_body) {
    const bool go_on = t->request->on_body(t->hop, std::string_view(data, length));
    t->moved();  // the time the receiver took to take the block is no stall of the peer
    return go_on ? length : 0;
  }
  if (t->body.size() + length > t->request->max_body_bytes) {
    t->too_large = true;
    return 0;
  }
  t->body.append(data, length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  // An upload moves bytes out while nothing comes back: that is no stall either.
  if (down != t->last_down || up != t->last_up) {
    t->last_down = down;
    t->last_up = up;
    t->moved();
  }
  return t->should_end() ? 1 : 0;
}

// `os_error` is the system's error of the last connect, which tells a refusal from a
// server that is merely out of reach.
HttpError error_of(CURLcode code, long os_error) {
  switch (code) {
    case CURLE_OK:
      return HttpError::none;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpError::name_resolution;
    case CURLE_COULDNT_CONNECT:
      return os_error == ECONNREFUSED ? HttpError::refused : HttpError::connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpError::tls;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::timed_out;
    case CURLE_PARTIAL_FILE:
      return HttpError::truncated;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpError::invalid_request;
    default:
      return HttpError::other;
  }
}

// The header lines as they go out, into `list`: the caller's lines in order, Content-Length
// made truthful, and libcurl's own defaults switched off (an empty "Name:" entry removes
// one). With `agent_line`, the agent goes first as a line of its own unless the caller's
// lines hold one: that is where libcurl puts the agent it is given, and a line costs libcurl
// one formatting of it where its option costs two. invalid_request when a line holds CR, LF
// or a zero byte.
HttpError outgoing_lines(const HttpRequest& request, bool sends_body, bool agent_line, CurlSlist& list) {
  bool length_written = false;
  bool accept = false, expect = false, content_type = false, agent = false;
  std::string out;
  for (const std::string& raw : request.header_lines) {
    if (!HttpTransport::header_line_acceptable(raw)) return HttpError::invalid_request;
    std::string_view line = raw;
    if (trim(line).empty()) continue;
    const auto name = line_name(line);
    if (name.empty()) continue;  // not a header line
    accept = accept || iequals(name, "Accept");
    expect = expect || iequals(name, "Expect");
    content_type = content_type || iequals(name, "Content-Type");
    agent = agent || iequals(name, "User-Agent");
    if (iequals(name, "Content-Length")) {
      // One Content-Length that tells the truth, where the caller put it; a GET never
      // announces a body it does not send.
      if (sends_body && !length_written) {
        out.assign(name).append(": ").append(std::to_string(request.body.size()));
        if (!list.append(out.c_str())) return HttpError::other;
        length_written = true;
      }
      continue;
    }
    if (iequals(name, "Transfer-Encoding")) continue;  // the body always goes whole
    if (line_value(line).empty()) {
      out.assign(name).append(";");  // libcurl's form of an empty value
    } else {
      // A line that began with a blank would continue the previous one on the wire.
      out.assign(trim(line));
    }
    if (!list.append(out.c_str())) return HttpError::other;
  }
  if ((!accept && !list.append("Accept:")) || (!expect && !list.append("Expect:")) ||
      (!content_type && !list.append("Content-Type:"))) {
    return HttpError::other;
  }
  if (agent_line && !agent && !request.user_agent.empty()) {
    curl_slist* first = curl_slist_append(nullptr, ("User-Agent: " + request.user_agent).c_str());
    if (first == nullptr) return HttpError::other;
    first->next = list.list;
    list.list = first;
  }
  return HttpError::none;
}

HttpError perform_hop(curl_slist* connect_to, const std::string& extra_ca_pem,
                      const HttpRequest& request, Transfer& t, std::string& error_text) {
  const bool method_ok = !request.method.empty() &&
                         std::all_of(request.method.begin(), request.method.end(),
                                     [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!method_ok) {
    error_text = "not a method";
    return HttpError::invalid_request;
  }
  const auto url = wire_url(request.url);
  if (!url || !(istarts_with(*url, "http://") || is_https(*url))) {
    error_text = "not an http or https address";
    return HttpError::invalid_request;
  }
  const bool sends_body = request.method == "POST" || !request.body.empty();
  // "" switches off the proxies of the environment as well.
  const bool use_proxy =
      !request.proxy.empty() && (!request.proxy_http_only || !is_https(*url));
  CurlSlist header_list;
  // Through a proxy the agent goes by libcurl's option, which also tells it the proxy.
  if (const HttpError refused = outgoing_lines(request, sends_body, !use_proxy, header_list);
      refused != HttpError::none) {
    if (refused == HttpError::invalid_request) error_text = "a header line holds CR, LF or a zero byte";
    return refused;
  }

  // Before the handles: it outlives the transfer and the reset that ends it.
  char error_buffer[CURL_ERROR_SIZE] = {};
  ThreadHandles handles;
  CURL* easy = handles.easy();
  CURLM* multi = handles.multi();
  if (easy == nullptr || multi == nullptr) {
    error_text = "libcurl could not start a transfer";
    return HttpError::other;
  }
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_URL, url->c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // The handles live on from request to request; nothing of one request (its connection,
  // name look-ups, TLS sessions verified under other certificates) may carry over to the
  // next, just as with fresh handles each time.
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.list);
  if (use_proxy && !request.user_agent.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  const std::string proxy = use_proxy ? "http://" + request.proxy : std::string();
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  if (connect_to != nullptr) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);

  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!extra_ca_pem.empty()) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, add_extra_cas);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &extra_ca_pem);
  }

  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && request.body.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (sends_body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

  curl_multi_add_handle(multi, easy);
  // A stop request wakes the wait below at once instead of at the end of its slice.
  std::stop_callback wake(request.stop, [multi] { curl_multi_wakeup(multi); });

  std::optional<CURLcode> outcome;
  while (!outcome) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      outcome = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) outcome = message->data.result;
    }
    if (outcome || running == 0) break;
    if (t.should_end()) break;
    if (request.pump) request.pump();
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollSlice);
    if (request.stall_limit.count() > 0) wait = std::min(wait, request.stall_limit);
    if (t.deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*t.deadline - Steady::now());
      wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  t.hop.status = status;
  long os_error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
  curl_multi_remove_handle(multi, easy);

  if (t.stopped) {
    error_text = "stopped";
    return HttpError::stopped;
  }
  if (t.timed_out) {
    error_text = "timed out";
    return HttpError::timed_out;
  }
  if (t.too_large) {
    error_text = "the answer is larger than allowed";
    return HttpError::too_large;
  }
  const CURLcode code = outcome.value_or(CURLE_GOT_NOTHING);
  if (code != CURLE_OK) {
    error_text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  }
  return error_of(code, os_error);
}

bool redirects(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HttpTransport::HttpTransport(TransportSettings settings) {
  global_init();
  auto shared = std::make_shared<Shared>();
  for (const auto& entry : settings.connect_to) {
    if (entry.empty() || !header_line_acceptable(entry)) continue;
    curl_slist* next = curl_slist_append(shared->connect_to, entry.c_str());
    if (next != nullptr) shared->connect_to = next;
  }
  if (!settings.extra_ca_file.empty()) {
    shared->extra_ca_pem = read_file(settings.extra_ca_file).value_or(std::string());
  }
  shared->settings = std::move(settings);
  shared_ = std::move(shared);
}

const TransportSettings& HttpTransport::settings() const { return shared_->settings; }

bool HttpTransport::header_line_acceptable(std::string_view line) {
  // One pass over the line (find_first_of would search the three bytes for every byte of it).
  return std::none_of(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

HttpResult HttpTransport::perform(HttpRequest request) const {
  if (shared_->settings.stand_in) {
    HttpResult result = shared_->settings.stand_in(request);
    if (!result.hops.empty() && request.on_answer) request.on_answer(result.hops.back());
    return result;
  }
  SigpipeGuard no_sigpipe;
  HttpResult result;
  std::optional<Steady::time_point> deadline;
  if (request.timeout.count() > 0) deadline = Steady::now() + request.timeout;

  for (int hop_number = 0;; ++hop_number) {
    Transfer t;
    t.request = &request;
    t.deadline = deadline;
    t.hop.url = request.url;
    const HttpError error = perform_hop(shared_->connect_to, shared_->extra_ca_pem, request, t, result.error_text);

    result.status = t.hop.status;
    result.raw_headers = t.hop.raw_headers;
    // A failed transfer hands back no body: what arrived before a reset, a stop, the
    // time-out or the size cap is a piece of the answer, not the answer.
    result.body = error == HttpError::none ? std::move(t.body) : std::string();
    result.final_url = request.url;
    result.error = error;
    result.timed_out = error == HttpError::timed_out;
    if (t.hop.status == 0) return result;  // no answer came
    result.hops.push_back(std::move(t.hop));
    const HttpHop& hop = result.hops.back();
    if (request.on_answer && error != HttpError::stopped && error != HttpError::timed_out) request.on_answer(hop);
    if (error != HttpError::none || !request.follow_redirects || !redirects(hop.status) || hop.location.empty()) {
      return result;
    }
    const auto next_url = resolve_location(request.url, hop.location);
    if (!next_url) return result;  // a redirect we cannot follow: its own answer is final
    if (hop_number >= request.max_redirects) {
      result.error = HttpError::too_many_redirects;
      result.error_text = "too many redirects";
      return result;
    }

    HttpRequest next = request;
    next.url = *next_url;
    const bool to_get = (hop.status == 303 && request.method != "HEAD") ||
                        ((hop.status == 301 || hop.status == 302) && request.method == "POST");
    if (to_get) {
      next.method = "GET";
      next.body.clear();
      drop_headers(next.header_lines, "Content-Type");
      drop_headers(next.header_lines, "Content-Length");
    }
    if (request.on_redirect) request.on_redirect(hop, next);
    request = std::move(next);
  }
}

std::string header_value(std::string_view raw_headers, std::string_view name) {
  std::size_t start = 0;
  while (start < raw_headers.size()) {
    auto end = raw_headers.find('\n', start);
    if (end == std::string_view::npos) end = raw_headers.size();
    std::string_view line = raw_headers.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (iequals(line_name(line), name)) return std::string(line_value(line));
    start = end + 1;
  }
  return {};
}

}  // namespace tavrilo::platform
