// Why a request failed, as the routines leave it for their caller: the transport's reason in
// a few readable words, noted per thread, replaced by every later request.
#include "web/request_routines.h"

#include "fakes/fake_server.h"
#include "fakes/fake_site.h"
#include "fakes/test_certificates.h"
#include "web/winhttp_request.h"
#include "web/wininet_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace tavrilo::web {
namespace {

using fakes::FakeAnswer;
using fakes::FakeServer;
using fakes::text_answer;
using ::testing::HasSubstr;
using ::testing::Not;

// One way of sending a GET; every routine the program calls must leave the same note.
struct Routine {
  const char* name;
  std::function<std::string(const RequestServices&, const std::string&)> send;
  bool time_limited = true;  // false: a silent server is waited on for the stall limit
};

const Routine kRoutines[] = {
    {"网页_访问", [](const RequestServices& s, const std::string& a) { return 网页_访问(s, a); }},
    {"http_request_timed",
     [](const RequestServices& s, const std::string& a) {
       TimedRequest timed;
       timed.address = a;
       timed.timeout = std::chrono::milliseconds(700);
       return http_request_timed(s, timed).body;
     }},
    {"http_request_winhttp",
     [](const RequestServices& s, const std::string& a) { return http_request_winhttp(s, a, 0, {}, {}, {}, nullptr, 1); }},
    {"http_request_wininet", [](const RequestServices& s, const std::string& a) { return http_request_wininet(s, a); },
     false},
};

class RequestFailureNote : public ::testing::Test {
 protected:
  RequestFailureNote()
      : transport({{server.connect_to("shop.example", 80), dead.connect_to("gone.example", 80),
                    secure.connect_to("secure.example", 443)},
                   {},
                   {}}) {
    server.answer("/fine", text_answer("page"));
    FakeAnswer broken = text_answer("error page");
    broken.status = 500;
    server.answer("/broken", broken);
    FakeAnswer silent;
    silent.never = true;
    server.answer("/silent", silent);
    secure.answer("/", text_answer("page"));
    dead.stop();
    services.sync_time_limit = std::chrono::milliseconds(700);
  }

  FakeServer server;
  FakeServer dead;
  fakes::TestCertificates certificates;
  FakeServer secure{certificates};
  platform::ManualClock clock{fakes::march_2024()};
  platform::CookieStore store{clock};
  platform::HttpTransport transport;
  RequestFailures failures;
  RequestServices services{.transport = transport, .cookies = store, .failures = &failures};
};

TEST_F(RequestFailureNote, EachRoutineLeavesTheTransportsReasonAndASuccessClearsIt) {
  ASSERT_TRUE(certificates.ok()) << "the openssl tool failed";
  struct Case {
    const char* address;
    const char* reason;
  };
  // The certificate is signed by a test authority the transport does not trust.
  const Case cases[] = {
      {"http://gone.example/item", "连接被拒绝"},
      {"http://shop.example/broken?sid=1", "HTTP 500"},
      {"http://shop.example/silent", "请求超时"},
      {"https://secure.example/", "证书无效"},
  };
  for (const Routine& routine : kRoutines) {
    for (const Case& c : cases) {
      if (!routine.time_limited && std::string_view(c.reason) == "请求超时") continue;
      routine.send(services, c.address);
      EXPECT_EQ(last_request_failure(services), c.reason) << routine.name << " " << c.address;
      routine.send(services, "http://shop.example/fine");
      EXPECT_EQ(last_request_failure(services), "") << routine.name << " after " << c.address;
    }
  }
}

TEST_F(RequestFailureNote, NameResolutionAndTheOtherTransportFailuresHaveWordsOfTheirOwn) {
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
    const RequestServices through{.transport = stand_in, .cookies = store, .failures = &failures};
    网页_访问(through, "http://shop.example/x");
    EXPECT_EQ(last_request_failure(through), c.reason) << c.reason;
  }
}

TEST_F(RequestFailureNote, ATimedRequestThatOutlastsItsTimeOutSaysSoAndNoAddressOrSecretGoesIntoTheReason) {
  TimedRequest timed;
  timed.address = "http://shop.example/silent?token=SECRET";
  timed.cookie_text = "SESSION=SECRET";
  timed.timeout = std::chrono::milliseconds(200);
  ASSERT_TRUE(http_request_timed(services, timed).timed_out);
  EXPECT_EQ(last_request_failure(services), "请求超时");
  EXPECT_THAT(failure_suffix(last_request_failure(services)), Not(HasSubstr("SECRET")));
  EXPECT_EQ(failure_suffix("请求超时"), "（请求超时）");
  EXPECT_EQ(failure_suffix(""), "");
}

TEST_F(RequestFailureNote, EachThreadReadsItsOwnLastRequest) {
  网页_访问(services, "http://gone.example/item");
  std::string other_before, other_after;
  std::thread([&] {
    other_before = last_request_failure(services);
    网页_访问(services, "http://shop.example/broken");
    other_after = last_request_failure(services);
  }).join();
  EXPECT_EQ(other_before, "");
  EXPECT_EQ(other_after, "HTTP 500");
  EXPECT_EQ(last_request_failure(services), "连接被拒绝");
  // Services without a note keep nothing.
  const RequestServices bare{transport, store};
  网页_访问(bare, "http://gone.example/item");
  EXPECT_EQ(last_request_failure(bare), "");
}

}  // namespace
}  // namespace tavrilo::web
