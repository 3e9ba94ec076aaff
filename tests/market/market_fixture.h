#pragma once
// What the tests of the marketplace client share: the fake marketplace, a transport and
// cookie store that reach it under its real-looking host names, Config.ini in a temporary
// program folder, the back-end client, and a seller that records message boxes, opened
// addresses and pumps.

#include "fakes/fake_maker_service.h"
#include "fakes/fake_market.h"
#include "market/market_config.h"
#include "market/market_session.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "platform/paths.h"
#include "platform/seller_port.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace tavrilo::market::test {

// One set of certificates for the whole test program: making them takes a while.
inline const fakes::TestCertificates& shared_certificates() {
  static const fakes::TestCertificates certificates;
  return certificates;
}

// `Observer` whose boxes, opened addresses and pumps reach `port` (the test's seller).
template <class Observer>
struct WithSeller : Observer {
  platform::SellerPort* port = &platform::quiet_port();
  platform::SellerPort& seller() override { return *port; }
};

// The login window of a session check: records that it opened.
struct RecordingSessionObserver : WithSeller<SessionObserver> {
  int login_windows = 0;
  std::vector<std::string> shown;  // account caption + shop name
  void open_login_window() override { ++login_windows; }
  void session_shown(const std::string& account, const std::string& shop) override { shown.push_back(account + shop); }
};

class MarketTest : public ::testing::Test {
 protected:
  MarketTest() {
    session_observer.port = &seller;
    backend.set_session_observer(&session_observer);
    maker_service.attach(maker);
  }
  // A saved session cookie of a live session.
  std::string log_in() {
    const std::string cookie = market.open_session();
    config.write_text("mogujie", "cookie", cookie);
    return cookie;
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : seller.asked()) texts.push_back(box.text);
    return texts;
  }
  // The back-end with one of its hosts at a port where nothing listens any more, so that
  // every request to that host is refused.
  MarketBackend refusing_backend(std::string MarketHosts::*host) {
    fakes::FakeServer gone;
    gone.stop();
    MarketHosts hosts = backend.hosts();
    hosts.*host = "127.0.0.1:" + std::to_string(gone.port());
    return MarketBackend(backend.services(), hosts, config);
  }
  std::string folder_gbk(std::string_view name) const { return platform::gbk_name(folder.path() / std::string(name)); }

  platform::TransportSettings transport_settings() const {
    platform::TransportSettings settings = market.hosts().transport_settings();
    settings.connect_to.push_back(maker.connect_to(kMakerHost, 80));
    return settings;
  }

  // The maker's web service, reached as http://maker.shop.example/zqvapp/.
  static constexpr std::string_view kMakerHost = "maker.shop.example";

  tavrilo::test::TempFolder folder;
  fakes::FakeMarket market{shared_certificates()};
  fakes::FakeMakerService maker_service;  // before the server that calls it
  fakes::FakeServer maker;
  platform::ManualClock clock;
  platform::CookieStore store{clock};
  platform::HttpTransport transport{transport_settings()};
  IniMarketConfig config{platform::gbk_name(folder.path() / "Config.ini")};
  MarketBackend backend{{.transport = transport, .cookies = store}, MarketHosts::from(market.hosts()), config};
  RecordingSessionObserver session_observer;
  platform::ScriptedSellerPort seller;
};

}  // namespace tavrilo::market::test
