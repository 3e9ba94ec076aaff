#pragma once
// What the login tests share: the market fixture with the fake's login routes installed and
// a keyring double.

#include "fakes/fake_market_login.h"
#include "market/market_fixture.h"
#include "platform/secret_store.h"

#include <string>

namespace tavrilo::market::test {

class LoginTest : public MarketTest {
 protected:
  LoginTest() { fakes::install_login_routes(market); }

  // The body of the last request to a host and path; empty when none came.
  std::string last_body(fakes::MarketHost host, std::string_view path) const {
    const auto calls = market.calls(host, path);
    return calls.empty() ? std::string() : calls.back().request.body;
  }
  fakes::MarketCall last_call(fakes::MarketHost host, std::string_view path) const {
    const auto calls = market.calls(host, path);
    return calls.empty() ? fakes::MarketCall{} : calls.back();
  }

  platform::MemorySecretStore secrets;
};

}  // namespace tavrilo::market::test
