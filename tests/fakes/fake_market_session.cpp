// The session routes of the fake marketplace: the back-end's session check, the shop
// host's application order and the three logouts.

#include "fakes/fake_market.h"

#include <cstdio>

namespace tavrilo::fakes {
namespace {

constexpr int kCodeOk = 1001;
constexpr int kCodeNotLoggedIn = 4001;

FakeAnswer not_logged_in() { return json_answer(backend_json(kCodeNotLoggedIn, "未登录")); }

// A logout ends the session the request carried (from the cookie store, since the program
// sends no cookie text with it) and tells the browser to drop the cookie.
FakeAnswer logout(FakeMarket& market, const MarketCall& call) {
  if (call.logged_in()) market.state().sessions.erase(call.session);
  FakeAnswer answer = json_answer(backend_json(kCodeOk, "正常"));
  answer.header_lines.push_back(std::string("Set-Cookie: ")
                                    .append(kSessionCookieName)
                                    .append("=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT; path=/; domain=.shop.example"));
  return answer;
}

}  // namespace

void install_session_routes(FakeMarket& market) {
  // The sign of the seller's session, with the shop's identity; the back-end checks the
  // session first.
  market.route(MarketHost::backend, "/cross/getsign", [](FakeMarket& m, const MarketCall& call) {
    if (call.request.method != "POST") return error_answer(405);
    if (!call.logged_in()) return not_logged_in();
    const FakeShop& shop = m.state().shop;
    char sign[24];
    std::snprintf(sign, sizeof sign, "%08zx", call.session.size() * 7919 + shop.shop_id.size());
    const std::string result = "{\"sign\":" + json_string(sign) + ",\"shopId\":" + json_string(shop.shop_id) +
                               ",\"uname\":" + json_string(shop.user_name) + ",\"expire\":7200}";
    return json_answer(backend_json(kCodeOk, "正常", result));
  });

  market.route(MarketHost::shop, "/application/order", [](FakeMarket& m, const MarketCall& call) {
    if (call.request.method != "POST") return error_answer(405);
    if (!call.logged_in()) return not_logged_in();
    if (call.form_value("app_id").empty()) return json_answer(backend_json(4002, "参数错误"));
    ++m.state().shop.app_orders;
    return json_answer(backend_json(kCodeOk, "正常", "{\"orderId\":\"A" + call.form_value("app_id") + "\"}"));
  });

  market.route(MarketHost::backend, "/user/logout", logout);
  market.route(MarketHost::backend, "/api/login/logout", logout);
  market.route(MarketHost::main, "/user/logout", logout);
}

}  // namespace tavrilo::fakes
