// Feeds arbitrary answers of the seller back-end to the routines that read them: the
// session check, the goods lists (and the shop look over them) and shelf actions, the
// discount activities and their items, the login and its captcha, the category tree
// crawl, and the save and publish replies. The back-end is stood in for by the input: every request gets the next answer.
// Nothing may crash, run away or read out of bounds (the ids that reach the lists go out
// URL-encoded wherever they are used, so their bytes are not checked here). A goods-list
// answer read in one walk gives, where it is whole UTF-8, the listings the whole answer
// converted to GBK and searched for its list gives.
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
#include "platform/codepage.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "platform/ui_hooks.h"
#include "web/encoding.h"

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

// The one walk over a goods-list answer against the reading it replaced: for an answer that
// is whole and UTF-8, the same listings, one for one.
void check_goods_answer(std::string_view answer) {
  const market::GoodsAnswer read = market::goods_list_answer_read(answer);
  if (!read.whole || !platform::convert(answer, platform::CodePage::Utf8, platform::CodePage::Utf16le, false)) return;
  market::GoodsListPage before;
  market::goods_list_items_read(web::gbk_from_utf8(answer), before);
  require(before.item_ids.size() == read.listings.size());
  for (std::size_t k = 0; k < read.listings.size(); ++k) {
    require(before.item_ids[k] == read.listings[k].item_id);
    require(before.titles[k] == read.listings[k].title);
    require(before.codes[k] == read.listings[k].code);
  }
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
