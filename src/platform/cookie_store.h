#pragma once
// The system cookie store: the cookies that the request routines send when a request carries
// no cookie text of its own, that answers set, and that the browser windows share.
//
// Matching follows RFC 6265: a cookie belongs to its domain (exactly that host when it came
// without a Domain attribute) and to its path, expires by the injected clock, and a Secure
// cookie goes only over https. A cookie set to the value "deleted" is removed: that is how
// servers and the program's own site clearing delete a cookie, and it keeps the deletion
// effective even when the machine's clock is off.
//
// One store belongs to the application (tests make their own). It is safe to use from any
// thread. Cookies with an expiry date are kept in a file readable by its owner alone
// (mode 0600), rewritten as a whole after each change; cookies without one end with the
// process, as in a browser. Listeners hear of every change, after the change is made and
// outside the store's lock, so a listener may call the store.

#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::platform {

// The cookie file's name in the program folder.
inline constexpr std::string_view kCookieFileName = "cookies.txt";

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  std::string path;    // begins with "/"
  bool host_only = true;  // set without a Domain attribute: only `domain` itself gets it
  bool secure = false;
  bool http_only = false;
  // Absent for a session cookie.
  std::optional<std::chrono::system_clock::time_point> expires;
  std::chrono::system_clock::time_point created;

  // Same name, domain and path: a newer cookie of the same key replaces an older one.
  bool same_key(const Cookie& other) const;
};

struct CookieChange {
  enum class Kind { added, removed };
  Kind kind;
  Cookie cookie;
};

// The parts of an address the store needs.
struct CookieUrl {
  bool secure = false;   // https
  std::string host;      // lower case, without port
  std::string path;      // "/" at least, without query
};
// Nullopt when the address has no host.
std::optional<CookieUrl> cookie_url(std::string_view address);

class CookieStore {
 public:
  using Listener = std::function<void(const CookieChange&)>;

  // `file` empty: the store lives in memory only.
  explicit CookieStore(const Clock& clock, std::filesystem::path file = {});
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;

  // Reads the cookie file, replacing what the store holds. A missing file is an empty
  // store; false only when the file exists and cannot be read: the store then never writes
  // the file (that would replace the saved sessions) and the failure is reported once.
  // Broken lines, and lines a Set-Cookie line could not have made, are skipped.
  bool load();

  // An answer from `address` set a cookie; `set_cookie` is the Set-Cookie line's value
  // ("name=value; attributes"). False when the cookie is refused (no name, a control
  // character, more than 4096 bytes, a Domain that does not cover the host).
  bool set_from_header(std::string_view address, std::string_view set_cookie);
  // The same for several lines of one answer, saved once.
  void set_from_headers(std::string_view address, const std::vector<std::string>& set_cookies);
  // The system's form of the same: a name and its data ("value; attributes").
  bool set(std::string_view address, std::string_view name, std::string_view data);

  // The cookies a request to `address` carries, in the order they are sent (longer paths
  // first, then older ones first).
  std::vector<Cookie> cookies_for(std::string_view address) const;
  // Those cookies as the Cookie line's value: "a=1; b=2"; empty when none.
  std::string cookie_header(std::string_view address) const;
  // Every live cookie.
  std::vector<Cookie> all() const;

  // Puts a cookie in as it is (the browser windows' cookies); replaces one of the same key.
  // An expired cookie or one valued "deleted" removes that key instead.
  void insert(Cookie cookie);
  // Removes the cookie of the same key; false when there was none.
  bool remove(const Cookie& cookie);
  // Removes every cookie that a request to `host` would carry on any path, whatever its
  // name. Gives how many went.
  std::size_t remove_for_host(std::string_view host);
  std::size_t remove_if(const std::function<bool(const Cookie&)>& pick);
  void clear();

  // Listeners are called on the thread that made the change.
  std::uint64_t add_listener(Listener listener);
  void remove_listener(std::uint64_t id);

 private:
  struct Pending;
  bool store_locked(Cookie cookie, Pending& pending);
  void purge_expired_locked(Pending& pending);
  void finish(Pending& pending);
  bool live(const Cookie& cookie) const;
  std::string serialize_locked() const;

  const Clock& clock_;
  const std::filesystem::path file_;
  mutable std::mutex lock_;
  std::vector<Cookie> cookies_;
  std::vector<std::pair<std::uint64_t, Listener>> listeners_;
  std::uint64_t next_listener_ = 1;
  std::mutex save_lock_;
  std::atomic<bool> file_unreadable_{false};
};

// The cookies of a cookie file's text that are live at `now`; times beyond the clock's
// range are held at its ends.
std::vector<Cookie> cookie_file_parse(std::string_view text, std::chrono::system_clock::time_point now);

// Helpers of the matching rules, exposed for the routines and the tests.
bool cookie_domain_matches(std::string_view host, std::string_view domain);
bool cookie_path_matches(std::string_view request_path, std::string_view cookie_path);
// An HTTP date in any of the forms servers write (RFC 6265 section 5.1.1).
std::optional<std::chrono::system_clock::time_point> parse_cookie_date(std::string_view text);

}  // namespace tavrilo::platform
