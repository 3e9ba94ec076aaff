#pragma once
// The set-up the request routines' tests share: the fake server reached as shop.example and
// other.example (port 80, so that redirects can leave the first site), answering "page"
// where no route says otherwise, and a cookie store on a clock the test turns.

#include "fakes/fake_server.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "web/request_routines.h"

#include <chrono>

namespace tavrilo::fakes {

// Noon on 1 March 2024: the cookie dates of the tests are written against it.
inline std::chrono::system_clock::time_point march_2024() {
  return std::chrono::sys_days(std::chrono::year{2024} / 3 / 1) + std::chrono::hours{12};
}

struct FakeSite {
  FakeSite() : transport({{server.connect_to("shop.example", 80), server.connect_to("other.example", 80)}, {}, {}}) {
    server.fallback([](const RecordedRequest&) { return text_answer("page"); });
  }

  FakeServer server;
  platform::ManualClock clock{march_2024()};
  platform::CookieStore store{clock};
  platform::HttpTransport transport;
  web::RequestServices services{transport, store};
};

}  // namespace tavrilo::fakes
