#pragma once
// The fake marketplace: one stateful fake for every host the program talks to on the
// marketplace's side — the seller back-end, the shop management host, the account host,
// the main site, the media (picture upload) host and the public shop and item pages.
//
// Two FakeServers stand behind it, one plain HTTP and one HTTPS; the connect-to map of
// hosts() sends port 80 and port 443 of every marketplace host name to them, and a request
// is dispatched by its Host line and path. The host names are made-up names under
// shop.example, which the test certificate covers, so https addresses keep their real form.
//
// Sessions are one registry for all hosts: a request is logged in when its Cookie line
// carries a live session under kSessionCookieName, whichever host it went to.
//
// Answers are written as the back-end writes them: UTF-8 JSON with every non-ASCII
// character and "/" escaped (\uXXXX, \/), the status object first, then the result.
//
// Growing it: each group of routes lives in a file of its own (fake_market_session.cpp,
// fake_market_catalog.cpp, ...) with an install function declared below and called from
// install_market_routes (fake_market_routes.cpp). State of a group that the core state
// below does not cover goes into a struct of its own, reached through part<T>(). Handlers
// run with the market's state lock held, so they read and change state freely; tests
// reach the same state through with_state().

#include "fakes/fake_server.h"
#include "fakes/test_certificates.h"
#include "platform/hosts.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace tavrilo::fakes {

enum class MarketHost { backend, shop, account, main, media, shop_page, item_page, picture, unknown };

// The cookie that carries the seller's session.
inline constexpr std::string_view kSessionCookieName = "mls_session";

// One request as the market saw it.
struct MarketCall {
  MarketHost host = MarketHost::unknown;
  bool https = false;
  RecordedRequest request;
  std::string session;  // the live session the request carried; empty when none

  bool logged_in() const { return !session.empty(); }
  // A value of the query, or of a form body (application/x-www-form-urlencoded),
  // percent-decoded; empty when absent.
  std::string query_value(std::string_view name) const;
  std::string form_value(std::string_view name) const;
  // The value of one cookie of the Cookie line; empty when absent.
  std::string cookie(std::string_view name) const;
};

// ---- the marketplace's data ---------------------------------------------------------

// A choice the item-add page offers: a colour, a size, a property value, a brand, a
// freight template, a shop category.
struct FakeOption {
  std::string id;
  std::string name;  // GBK
};

struct FakeProperty {
  std::string id;
  std::string show_name;  // GBK
  bool required = false;
  bool numbers_only = false;  // the page says "只支持数字"
  std::vector<FakeOption> values;
};

struct FakeDetailGroup {
  std::string name;   // GBK
  std::string field;  // the item JSON key of the group
};

// What the item-add page of one category carries.
struct FakeItemSchema {
  std::vector<FakeDetailGroup> detail_groups;
  bool has_colours = true;
  std::vector<FakeOption> colours;
  bool has_sizes = true;
  std::vector<FakeOption> sizes;
  std::string size_group_name;  // GBK
  std::string size_extra;       // the size table's entries, joined by ","
  std::vector<FakeProperty> properties;
  std::vector<FakeOption> brands;
};

struct FakeCategory {
  std::string cid;
  std::string name;  // GBK
  std::vector<FakeCategory> children;
};

// The seller's shop.
struct FakeShop {
  std::string shop_id = "7654321";
  std::string user_name = "小美的店";
  bool freight_allowed = true;
  std::vector<FakeOption> freight_templates;
  std::vector<FakeOption> shop_categories;
  int app_orders = 0;  // application orders received
};

struct FakeMarketState {
  FakeShop shop;
  std::vector<FakeCategory> category_tree;  // the top level
  FakeItemSchema default_schema;            // every cid without its own
  std::map<std::string, FakeItemSchema> schemas;
  // Cids whose item-add page answers with the back-end's message instead.
  std::map<std::string, std::string> refused_cids;
  std::set<std::string> sessions;  // live session ids
};

// The sample data every market starts with: a category tree with leaves on levels 2 to 5
// (and a sixth level that must never be asked for), a schema with four detail groups and a
// size-table group, colours, sizes, required, optional and numeric properties and brands,
// three freight templates and two shop categories.
FakeMarketState sample_market_state();

// A category found anywhere in the tree; nullptr when none has the cid.
const FakeCategory* find_category(const std::vector<FakeCategory>& tree, std::string_view cid);

// ---- answers --------------------------------------------------------------------------

// A GBK text as a JSON string the way the back-end writes it: quoted, non-ASCII as \uXXXX,
// "/" as "\/", quotes, backslashes and control characters escaped.
std::string json_string(std::string_view gbk);
// The back-end's answer frame: {"status":{"code":C,"msg":"M"},"result":RESULT}; the
// result is left out when empty.
std::string backend_json(int code, std::string_view gbk_message, std::string_view result_json = {});
// A JSON answer (UTF-8 bytes as they are).
FakeAnswer json_answer(std::string json);
// Answers for failure injection.
FakeAnswer empty_answer();
FakeAnswer error_answer(int status);
FakeAnswer slow_answer(std::chrono::milliseconds delay, std::string body);
FakeAnswer broken_answer();  // a body cut short of its announced length
FakeAnswer hang_up_answer();

class FakeMarket {
 public:
  using Handler = std::function<FakeAnswer(FakeMarket& market, const MarketCall& call)>;

  explicit FakeMarket(const TestCertificates& certificates);
  ~FakeMarket();
  FakeMarket(const FakeMarket&) = delete;
  FakeMarket& operator=(const FakeMarket&) = delete;

  bool ok() const;

  // The host name of a role, e.g. "seller.shop.example".
  static std::string host_name(MarketHost host);
  // Every marketplace host role named, port 80 and 443 of each sent to the fake, and the
  // test CA trusted: hand its transport_settings() to the transport under test.
  platform::Hosts hosts() const;

  // Routes by host and path (query ignored); a later route replaces an earlier one.
  void route(MarketHost host, const std::string& path, Handler handler);
  // Routes every path of the host that begins with `prefix` and has no route of its own
  // (an item's page under "/share/item/", whatever items the shop holds later).
  void route_prefix(MarketHost host, const std::string& prefix, Handler handler);
  // The next `count` requests to host and path get `answer` instead of the route's.
  void fail_next(MarketHost host, const std::string& path, FakeAnswer answer, int count = 1);

  // Sessions: a new live session of the shop as a cookie text "mls_session=<id>".
  std::string open_session();
  // The same for handlers, which hold the lock already (a login route).
  std::string new_session_locked();
  // Ends a session given by its id or its cookie text.
  void close_session(std::string_view session_or_cookie);
  bool session_live(std::string_view session_or_cookie) const;
  std::size_t live_sessions() const;

  // Runs `f` on the state with the state lock held.
  template <class F>
  auto with_state(F&& f) {
    std::lock_guard guard(lock_);
    return f(state_);
  }
  // The state, for handlers (which run with the lock held) only.
  FakeMarketState& state() { return state_; }

  // A group's own state, made on first use; for handlers, or tests through with_part().
  template <class T>
  T& part() {
    auto& slot = parts_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *std::static_pointer_cast<T>(slot);
  }
  template <class T, class F>
  auto with_part(F&& f) {
    std::lock_guard guard(lock_);
    return f(part<T>());
  }

  // Called after every request's answer is made and before it is sent, with the state
  // lock held: what keeps the shop elsewhere (the sandbox's folder) sees each change before
  // the program hears of it. One hook; a later one replaces it.
  void after_each_request(std::function<void(FakeMarket&)> hook);

  // Every request received, in order.
  std::vector<MarketCall> calls() const;
  std::vector<MarketCall> calls(MarketHost host, std::string_view path) const;
  std::size_t call_count(MarketHost host, std::string_view path) const;
  void forget_calls();

  // The servers, for tests that need them directly.
  FakeServer& http_server() { return http_; }
  FakeServer& https_server() { return https_; }

 private:
  FakeAnswer dispatch(const RecordedRequest& request, bool https);
  FakeAnswer dispatch_locked(const RecordedRequest& request, bool https);
  std::string session_of_locked(const RecordedRequest& request) const;

  const TestCertificates& certificates_;
  FakeServer http_;
  FakeServer https_;
  mutable std::mutex lock_;
  FakeMarketState state_;
  std::map<std::pair<MarketHost, std::string>, Handler> routes_;
  std::map<std::pair<MarketHost, std::string>, Handler> prefix_routes_;
  std::map<std::pair<MarketHost, std::string>, std::vector<FakeAnswer>> failures_;
  std::map<std::type_index, std::shared_ptr<void>> parts_;
  std::vector<MarketCall> calls_;
  std::function<void(FakeMarket&)> after_request_;
  unsigned long next_session_ = 1;
};

// ---- route groups ------------------------------------------------------------------------

// Installs every group below; the constructor calls it.
void install_market_routes(FakeMarket& market);
// Session check, application order, logouts.
void install_session_routes(FakeMarket& market);
// Item-add page (schema, freight templates, shop categories) and the category tree.
void install_catalog_routes(FakeMarket& market);

// The item-add page of a cid as the back-end renders it (UTF-8).
std::string item_add_page(const FakeMarketState& state, std::string_view cid);

}  // namespace tavrilo::fakes
