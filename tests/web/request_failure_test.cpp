// Why a request failed, as every request routine hands it back with its answer: the
// transport's reason in a few readable words, part of the answer it explains.
#include "web/request_routines.h"

#include "fakes/fake_server.h"
#include "fakes/fake_site.h"
#include "fakes/test_certificates.h"
#include "web/winhttp_request.h"
#include "web/wininet_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tavrilo::web {
namespace {

using fakes::FakeAnswer;
using fakes::FakeServer;
using fakes::text_answer;
using ::testing::HasSubstr;
using ::testing::Not;

// One way of sending a GET; every routine the program calls hands back the same reasons.
struct Road {
  const char* name;
  std::function<RequestAnswer(const RequestServices&, const std::string&)> send;
  bool time_limited = true;  // false: a silent server is waited on for the stall limit
};

const Road kRoads[] = {
    {"网页_访问", [](const RequestServices& s, const std::string& a) { return sync_request(s, a); }},
    {"http_request_timed",
     [](const RequestServices& s, const std::string& a) {
       TimedRequest timed;
       timed.address = a;
       timed.timeout = s.timed_time_limit;
       TimedAnswer answer = http_request_timed(s, timed);
       return RequestAnswer{answer.body, answer.failure};
     }},
    {"http_request_timeout",
     [](const RequestServices& s, const std::string& a) { return timeout_request(s, a); }},
    {"http_request_winhttp",
     [](const RequestServices& s, const std::string& a) {
       // This routine's limit is in whole seconds: the silent server's short limit rounds up to one.
       const auto seconds = std::chrono::ceil<std::chrono::seconds>(s.sync_time_limit).count();
       return winhttp_request(s, a, 0, {}, {}, {}, nullptr, static_cast<int>(seconds));
     }},
    {"http_request_wininet", [](const RequestServices& s, const std::string& a) { return wininet_request(s, a); },
     false},
};

class RequestFailureReason : public ::testing::Test {
 protected:
  RequestFailureReason()
      : transport({{server.connect_to("shop.example", 80), dead.connect_to("gone.example", 80),
                    secure.connect_to("secure.example", 443)},
                   {},
                   {}}) {
    server.answer("/fine", text_answer("page"));
    FakeAnswer broken = text_answer("error page");
    broken.status = 500;
    server.answer("/broken", broken);
    FakeAnswer missing = text_answer("no such item");
    missing.status = 404;
    server.answer("/missing", missing);
    FakeAnswer silent;
    silent.never = true;
    server.answer("/silent", silent);
    secure.answer("/", text_answer("page"));
    dead.stop();
    // Long enough for a TLS handshake under the sanitizers on a slow, busy machine; only a
    // fault makes a request wait this long.
    services.sync_time_limit = std::chrono::milliseconds(10000);
    services.timed_time_limit = std::chrono::milliseconds(10000);
    // The silent server is waited on only as long as a time-out needs to show.
    silent_services.sync_time_limit = std::chrono::milliseconds(300);
    silent_services.timed_time_limit = std::chrono::milliseconds(300);
  }

  FakeServer server;
  FakeServer dead;
  fakes::TestCertificates certificates;
  FakeServer secure{certificates};
  platform::ManualClock clock{fakes::march_2024()};
  platform::CookieStore store{clock};
  platform::HttpTransport transport;
  RequestServices services{.transport = transport, .cookies = store};
  RequestServices silent_services{.transport = transport, .cookies = store};
};

TEST_F(RequestFailureReason, EveryRoadHandsBackTheTransportsReasonWithItsAnswer) {
  ASSERT_TRUE(certificates.ok()) << "the openssl tool failed";
  struct Case {
    const char* address;
    const char* reason;
    bool error_page;  // the answer's own body comes with the reason
  };
  // The certificate is signed by a test authority the transport does not trust.
  const Case cases[] = {
      {"http://gone.example/item", "连接被拒绝", false},
      {"http://shop.example/broken?sid=1", "HTTP 500", true},
      {"http://shop.example/missing", "HTTP 404", true},
      {"http://shop.example/silent", "请求超时", false},
      {"https://secure.example/", "证书无效", false},
      {"http://shop.example/fine", "", true},
  };
  for (const Road& road : kRoads) {
    for (const Case& c : cases) {
      const bool silent = std::string_view(c.reason) == "请求超时";
      if (!road.time_limited && silent) continue;
      const RequestAnswer answer = road.send(silent ? silent_services : services, c.address);
      EXPECT_EQ(answer.failure, c.reason) << road.name << " " << c.address;
      if (c.error_page) {
        EXPECT_FALSE(answer.body.empty()) << road.name << " " << c.address;
      }
    }
  }
}

TEST_F(RequestFailureReason, NameResolutionAndTheOtherTransportFailuresHaveWordsOfTheirOwn) {
  struct Case {
    platform::HttpError error;
    long status;
    const char* reason;
  };
  const Case cases[] = {
      {platform::HttpError::name_resolution, 0, "域名解析失败"},
      {platform::HttpError::connect, 0, "无法连接"},
      {platform::HttpError::truncated, 200, "连接中断"},
      {platform::HttpError::too_many_redirects, 302, "重定向过多"},
      {platform::HttpError::none, 404, "HTTP 404"},
      {platform::HttpError::none, 302, ""},
      // A stop is the seller's own doing.
      {platform::HttpError::stopped, 0, ""},
  };
  for (const Case& c : cases) {
    platform::HttpResult result;
    result.error = c.error;
    result.status = c.status;
    result.error_text = "Could not resolve host: secret.example?token=SECRET";
    EXPECT_EQ(request_failure_reason(result), c.reason) << c.reason;
    // Through a routine: the stand-in answers in place of the network.
    platform::TransportSettings settings;
    settings.stand_in = [&](const platform::HttpRequest&) { return result; };
    const platform::HttpTransport stand_in(settings);
    EXPECT_EQ(sync_request({stand_in, store}, "http://shop.example/x").failure, c.reason) << c.reason;
  }
}

TEST_F(RequestFailureReason, ATimedRequestThatOutlastsItsTimeOutSaysSoAndNoAddressOrSecretGoesIntoTheReason) {
  TimedRequest timed;
  timed.address = "http://shop.example/silent?token=SECRET";
  timed.cookie_text = "SESSION=SECRET";
  timed.timeout = std::chrono::milliseconds(200);
  const TimedAnswer answer = http_request_timed(services, timed);
  ASSERT_TRUE(answer.timed_out);
  EXPECT_EQ(answer.failure, "请求超时");
  EXPECT_THAT(failure_suffix(answer.failure), Not(HasSubstr("SECRET")));
  EXPECT_EQ(failure_suffix("请求超时"), "（请求超时）");
  EXPECT_EQ(failure_suffix(""), "");
}

TEST_F(RequestFailureReason, AnAnswerKeepsItsReasonWhateverIsAskedAfterItOrOnAnotherThread) {
  // The failed request's answer is taken on another thread, and requests that succeed
  // follow it there and here: neither changes what the answer says.
  RequestAnswer elsewhere;
  std::thread([&] {
    elsewhere = sync_request(services, "http://gone.example/item");
    sync_request(services, "http://shop.example/fine");
  }).join();
  const RequestAnswer here = sync_request(services, "http://shop.example/missing");
  sync_request(services, "http://shop.example/fine");
  EXPECT_EQ(elsewhere.failure, "连接被拒绝");
  EXPECT_EQ(here.failure, "HTTP 404");
  EXPECT_EQ(here.body, "no such item");
}

}  // namespace
}  // namespace tavrilo::web
