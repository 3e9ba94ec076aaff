// Feeds arbitrary answers of the seller back-end to the routines that read them: the
// session check, the goods lists (and the shop look over them) and shelf actions, the
// discount activities and their items, the login and its captcha, the category tree
// crawl, and the save and publish replies. The back-end is stood in for by the input: every request gets the next answer.
// Nothing may crash, run away or read out of bounds (the ids that reach the lists go out
// URL-encoded wherever they are used, so their bytes are not checked here). A goods-list
// answer read by the parser keeps what must hold of it (check_goods_answer).
//
// Input: one selector byte, then the answers, separated by zero bytes.

#include "market/category_tree_crawl.h"
#include "market/discount_activities.h"
#include "market/goods_list_answer.h"
#include "market/market_config.h"
#include "market/market_login.h"
#include "market/market_session.h"
#include "market/publish_results.h"
#include "market/shelf_actions.h"
#include "market/shop_look.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "platform/ui_hooks.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using namespace tavrilo;

namespace {

// The answers in turn; once they run out every request fails as an unreachable server.
struct Answers {
  std::mutex lock;
  std::vector<std::string> parts;
  std::size_t next = 0;

  platform::HttpResult answer(const platform::HttpRequest& request) {
    std::lock_guard guard(lock);
    platform::HttpResult result;
    result.final_url = request.url;
    if (next >= parts.size()) {
      result.error = platform::HttpError::connect;
      return result;
    }
    result.status = 200;
    result.raw_headers = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=GBK\r\n";
    result.body = parts[next++];
    platform::HttpHop hop;
    hop.url = request.url;
    hop.status = 200;
    hop.raw_headers = result.raw_headers;
    result.hops.push_back(hop);
    return result;
  }
};

class MemoryConfig : public market::MarketConfig {
 public:
  std::string read_text(std::string_view section, std::string_view key) const override {
    const auto found = values_.find(std::string(section) + "/" + std::string(key));
    return found == values_.end() ? std::string() : found->second;
  }
  int read_int(std::string_view section, std::string_view key) const override {
    return std::atoi(read_text(section, key).c_str());
  }
  bool write_text(std::string_view section, std::string_view key, std::string_view value) override {
    values_[std::string(section) + "/" + std::string(key)] = std::string(value);
    return true;
  }

 private:
  std::map<std::string, std::string> values_;
};

std::vector<std::string> parts_of(std::string_view input) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t zero = input.find('\0');
    parts.emplace_back(input.substr(0, zero));
    if (zero == std::string_view::npos) break;
    input.remove_prefix(zero + 1);
  }
  return parts;
}

void require(bool condition) {
  if (!condition) std::abort();
}

// A goods-list answer read by the parser, against what must hold of any answer: an answer cut
// short anywhere shows no listing its whole self does not show, and none that its whole self
// shows after the cut; a failure put into its own object makes it count for nothing, and a
// harmless member there changes nothing of what it says.
void check_goods_answer(std::string_view answer) {
  const market::GoodsAnswer read = market::goods_list_answer_read(answer);
  const auto same_listings = [](const std::vector<market::GoodsListing>& a, const std::vector<market::GoodsListing>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k].item_id != b[k].item_id || a[k].title != b[k].title || a[k].code != b[k].code) return false;
    }
    return true;
  };
  if (!read.whole) return;
  // Cut at a few places: what it shows is the whole answer's first listings.
  for (const std::size_t at : {answer.size() / 3, answer.size() / 2, answer.size() - 1}) {
    const market::GoodsAnswer cut = market::goods_list_answer_read(answer.substr(0, at));
    if (cut.whole) continue;  // a shorter whole value (trailing blanks cut)
    require(!cut.says_success);
    require(cut.listings.size() <= read.listings.size());
    require(same_listings(cut.listings, std::vector<market::GoodsListing>(read.listings.begin(),
                                                                           read.listings.begin() + static_cast<std::ptrdiff_t>(cut.listings.size()))));
  }
  // Dressed in its own object (when it is one).
  const std::size_t brace = answer.find_first_not_of(" \t\r\n");
  if (brace == std::string_view::npos || answer[brace] != '{') return;
  const std::size_t next = answer.find_first_not_of(" \t\r\n", brace + 1);
  const std::string comma = next != std::string_view::npos && answer[next] == '}' ? "" : ",";
  const auto dressed = [&](std::string_view member) {
    return std::string(answer.substr(0, brace + 1)) + std::string(member) + comma + std::string(answer.substr(brace + 1));
  };
  require(!market::goods_list_answer_read(dressed("\"failed\":true")).says_success);
  require(!market::goods_list_answer_read(dressed("\"w\":[{\"errorMsg\":\"busy\"}]")).says_success);
  const market::GoodsAnswer harmless = market::goods_list_answer_read(dressed("\"w\":[{\"code\":200.0,\"msg\":\"OK!\"}]"));
  require(harmless.says_success == read.says_success && harmless.message == read.message && harmless.code == read.code &&
          same_listings(harmless.listings, read.listings));
}

void run(unsigned selector, std::string_view input) {
  auto answers = std::make_shared<Answers>();
  answers->parts = parts_of(input);
  platform::TransportSettings settings;
  settings.stand_in = [answers](const platform::HttpRequest& request) { return answers->answer(request); };
  const platform::HttpTransport transport(settings);
  platform::ManualClock clock(std::chrono::sys_days(std::chrono::year{2024} / 3 / 1));
  platform::CookieStore cookies(clock);
  MemoryConfig config;
  config.write_text("mogujie", "cookie", "__mgjuuid=1; sid=2");
  market::MarketHosts hosts{"seller.test", "shop.test", "account.test", "www.test", "media.test", "page.test"};
  market::MarketBackend backend({transport, cookies}, hosts, config);

  switch (selector % 6) {
    case 0: {
      (void)market::market_session_check(backend, true);
      const std::string& first = answers->parts.front();
      (void)market::reply_ok(first);
      (void)market::reply_value(first, "data");
      (void)market::reply_message(first);
      break;
    }
    case 1: {
      for (const std::string& answer : answers->parts) check_goods_answer(answer);
      market::GoodsListPage lists;
      market::market_goods_list_page(backend, "onsale", lists, nullptr, 1, 3);
      (void)market::market_item_sales_likes_get(backend, "123");
      (void)market::shelf_action_apply(backend, "123", market::ShelfBatchAction::unlist);
      // The shop look reads the same answers from the first: a look by title, the whole
      // shop read, and read anew for what it lacked.
      {
        std::lock_guard guard(answers->lock);
        answers->next = 0;
      }
      market::ShopLookBounds bounds;
      bounds.clock = &clock;
      bounds.most_listings = 500;
      bounds.pages_ahead = false;  // the answers are handed out in the order they are asked for
      (void)market::shop_look_up(backend, {}, "dress", {}, bounds);
      market::ShopGoodsIndex index;
      (void)index.read(backend, nullptr, {}, bounds);
      (void)index.read_again(backend, {{"1"}, {"dress"}, {"A-1"}, {}}, nullptr, {}, bounds);
      (void)index.look_up({}, "dress");
      break;
    }
    case 2: {
      market::DiscountActivities activities;
      (void)market::market_discount_activities_get(backend, activities, "1", "", true, nullptr);
      market::DiscountItems items;
      market::market_discount_items_get(backend, "7", "1", "9.5", items, nullptr, {}, 3);
      (void)market::discount_change_outcome(answers->parts.back());
      break;
    }
    case 3: {
      (void)market::market_captcha_fetch(backend);
      const std::string result = market::market_login(backend, "seller", "secret", "1,2;3,4");
      (void)market::login_outcome(result);
      break;
    }
    case 4: {
      static const std::filesystem::path file =
          std::filesystem::temp_directory_path() / ("tavrilo-crawl-" + std::to_string(::getpid()) + ".txt");
      (void)market::market_category_tree_crawl(backend, file);
      std::error_code ec;
      std::filesystem::remove(file, ec);
      break;
    }
    default:
      for (const auto& answer : answers->parts) (void)market::publish_reply_error_text(answer);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::ui_hooks().set_wait([](std::chrono::microseconds) {});
  platform::ui_hooks().set_message_box([](const platform::MessageBoxRequest&) { return platform::kIdOk; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  run(data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
