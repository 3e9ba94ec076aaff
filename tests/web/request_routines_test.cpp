/*
 * Drives the request routines 网页_访问, http_request_timeout, http_request_timed,
 * http_request_wininet and http_request_winhttp against fake HTTP servers, and checks the address
 * and header-cutting helpers. The Requests fixture takes the FakeSite's server, transport and
 * cookie store and adds a scripted seller port, which the routines pump while they wait and use
 * for messages. Each test sends requests, then reads back what the server recorded (method,
 * target, header order, body) and what the cookie store holds. The proxy test builds its own
 * transport and services. The TLS and abandonment tests also build their own servers, clocks and
 * stores, so they control the mapping and the lifetimes.
 */
#include "web/request_routines.h"

#include "fakes/fake_server.h"
#include "fakes/fake_site.h"
#include "fakes/test_certificates.h"
#include "platform/seller_port.h"
#include "web/winhttp_request.h"
#include "web/wininet_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace tavrilo::web {
namespace {

using namespace std::chrono_literals;
using fakes::FakeAnswer;
using fakes::FakeServer;
using fakes::march_2024;
using fakes::text_answer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The fake site, with the seller of the test waiting on its requests.
class Requests : public ::testing::Test, public fakes::FakeSite {
 protected:
  // The routines reach the seller only through services.seller, so this pointer is what lets pumps
  // and messages be recorded.
  Requests() { services.seller = &seller; }

  // Names come back in the order they were sent, so tests compare exact sequences rather than
  // sets.
  std::vector<std::string> sent_names() const { return server.last_request().header_names(); }

  // Records each pump and every message asked of the seller; tests read them back through pumps()
  // and asked().
  platform::ScriptedSellerPort seller;
};

// ---- 网页_访问 ---------------------------------------------------------------------------

TEST_F(Requests, SyncRequestCompletesTheHeaderTextInItsOrder) {
  const std::string answer = 网页_访问(services, "  shop.example/a?x=1  ", 0, "", "X-First: 1\r\n");
  EXPECT_EQ(answer, "page");
  const auto sent = server.last_request();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/a?x=1");
  EXPECT_THAT(sent.header_names(), ElementsAre("Host", "User-Agent", "X-First", "Accept", "Referer", "Accept-Language"));
  EXPECT_EQ(sent.header("Host"), "shop.example");
  EXPECT_EQ(sent.header("User-Agent"), kAgentSyncRequest);
  EXPECT_EQ(sent.header("Accept"), kDefaultAccept);
  EXPECT_EQ(sent.header("Referer"), "http://shop.example/a?x=1");
  EXPECT_EQ(sent.header("Accept-Language"), "zh-cn");
}

// Each of Accept, Referer, Accept-Language, Content-Type and Content-Length is added only when the
// caller's text lacks a line of that name, matched ignoring case. The caller's lines keep their
// spelling and their place after Host and User-Agent.
TEST_F(Requests, SyncRequestAddsOnlyTheLinesTheCallerLacks) {
  struct Case {
    const char* name;
    int method;
    const char* header_text;
    const char* body;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"own accept in any case, no final line break", 0, "accept: text/html", "",
       {"Host", "User-Agent", "accept", "Referer", "Accept-Language"}},
      {"own referer and language", 0, "Referer: http://x/\r\nAccept-Language: en\r\n", "",
       {"Host", "User-Agent", "Referer", "Accept-Language", "Accept"}},
      {"form post", 1, "", "a=1&b=2",
       {"Host", "User-Agent", "Accept", "Referer", "Accept-Language", "Content-Type", "Content-Length"}},
      {"post with its own type", 1, "content-type: text/plain\r\n", "a=1&b=2",
       {"Host", "User-Agent", "content-type", "Accept", "Referer", "Accept-Language", "Content-Length"}},
      {"post with its own wrong length", 1, "CONTENT-LENGTH: 99\r\n", "a=1&b=2",
       {"Host", "User-Agent", "CONTENT-LENGTH", "Accept", "Referer", "Accept-Language", "Content-Type"}},
      // The transport sends the line trimmed, so it is the caller's type all the same.
      {"post with its own type after a blank", 1, " Content-Type: text/plain\r\n", "a=1&b=2",
       {"Host", "User-Agent", "Content-Type", "Accept", "Referer", "Accept-Language", "Content-Length"}},
  };
  for (const auto& c : cases) {
    网页_访问(services, "http://shop.example/form", c.method, "", c.header_text, c.body);
    const auto sent = server.last_request();
    EXPECT_EQ(sent.header_names(), c.expected) << c.name;
    EXPECT_LE(sent.header_count("Content-Type"), 1u) << c.name;
    if (c.method == 1) {
      // Content-Length always carries the body's real length: "a=1&b=2" gives 7, even where the
      // caller wrote 99 under its own spelling of the name.
      EXPECT_EQ(sent.header_count("Content-Length"), 1u) << c.name;
      EXPECT_EQ(sent.header("Content-Length"), "7") << c.name;
      EXPECT_EQ(sent.body, c.body) << c.name;
    }
  }
  // An empty POST stays a POST but gets no form Content-Type; its length line may be absent or
  // "0".
  网页_访问(services, "http://shop.example/form", 1, "", "", "");
  const auto empty_post = server.last_request();
  EXPECT_EQ(empty_post.method, "POST");
  EXPECT_FALSE(empty_post.has_header("Content-Type"));
  EXPECT_THAT(empty_post.header("Content-Length"), ::testing::AnyOf("", "0"));
}

TEST_F(Requests, SyncRequestTrimsTheAddressByCharacters) {
  // The full-width blank after a Chinese character is a blank of its own, not the tail of
  // that character.
  网页_访问(services, "\xA1\xA1shop.example/a?q=中\xA1\xA1 ", 0);
  // Only the blanks at both ends are cut. The character inside the query survives and is sent
  // percent-encoded byte by byte.
  EXPECT_EQ(server.last_request().target, "/a?q=%D6%D0");
}

// Method 2 is refused by 网页_访问: it returns empty, shows one message through the seller and sends
// nothing. http_request_timeout sends 2 as GET instead.
TEST_F(Requests, SyncRequestRefusesABadMethodWithAMessage) {
  EXPECT_EQ(网页_访问(services, "http://shop.example/", 2), "");
  ASSERT_EQ(seller.asked().size(), 1u);
  EXPECT_EQ(seller.asked()[0].text, kBadMethodMessage);
  EXPECT_EQ(server.request_count(), 0u);
}

// A lone "\n" or "\r" in the header or cookie text stops the request before anything is sent, in
// both routines. The raw header out-value keeps its old text.
TEST_F(Requests, LineBreaksInsideHeaderOrCookieTextsSendNothing) {
  std::string raw = "untouched";
  EXPECT_EQ(网页_访问(services, "http://shop.example/", 0, "", "X-A: 1\nInjected: 2\r\n", "", "", 0, &raw), "");
  EXPECT_EQ(网页_访问(services, "http://shop.example/", 0, "", "", "", "a=1\r\nInjected: 2", 0, &raw), "");
  EXPECT_EQ(http_request_timeout(services, "http://shop.example/", 0, "", "X-A: 1\rInjected: 2\r\n"), "");
  EXPECT_EQ(raw, "untouched");
  EXPECT_EQ(server.request_count(), 0u);
}

// A cookie text from the caller replaces the store for that request, so "stored=1" is not sent
// with it, and its Cookie line comes last.
TEST_F(Requests, CookiesGoOutFromTheTextOrTheStoreAndComeBackIntoTheStore) {
  FakeAnswer setting = text_answer("set");
  setting.header_lines = {"Set-Cookie: sid=abc; path=/", "Set-Cookie: wide=1; domain=shop.example; Max-Age=60"};
  server.answer("/deep/login", setting);
  store.set_from_header("http://shop.example/", "stored=1");

  网页_访问(services, "http://shop.example/page", 0, "", "", "", "a=1; b=2");
  EXPECT_EQ(sent_names().back(), "Cookie");
  EXPECT_EQ(server.last_request().header("Cookie"), "a=1; b=2");

  网页_访问(services, "http://shop.example/page");
  EXPECT_EQ(server.last_request().header("Cookie"), "stored=1");

  // Stored under "http://" and the host, so even a cookie without a path serves the
  // whole site.
  网页_访问(services, "http://shop.example/deep/login");
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "stored=1; sid=abc; wide=1");
  网页_访问(services, "http://shop.example/other");
  EXPECT_EQ(server.last_request().header("Cookie"), "stored=1; sid=abc; wide=1");
}

// Each hop's Set-Cookie lines go under that hop's host, and each hop sends only its own host's
// stored cookies. raw holds just the last hop's headers.
TEST_F(Requests, RedirectHopsStoreTheirCookiesUnderTheirOwnHosts) {
  FakeAnswer first = fakes::redirect_answer(302, "http://other.example/landing");
  first.header_lines.push_back("Set-Cookie: from_shop=1");
  server.answer("/go", first);
  server.route("/landing", [](const fakes::RecordedRequest& request) {
    FakeAnswer answer = text_answer(request.header("Host"));
    answer.header_lines.emplace_back("Set-Cookie: from_other=2");
    return answer;
  });
  store.set_from_header("http://other.example/", "known=3");

  std::string raw;
  const std::string answer = 网页_访问(services, "http://shop.example/go", 0, "", "", "", "", 0, &raw);
  EXPECT_EQ(answer, "other.example");
  EXPECT_THAT(raw, HasSubstr("from_other=2"));
  EXPECT_THAT(raw, Not(HasSubstr("Location")));
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "from_shop=1");
  EXPECT_EQ(store.cookie_header("http://other.example/"), "known=3; from_other=2");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Cookie"), "known=3");

  // A cookie text of the caller stays on its own site.
  网页_访问(services, "http://shop.example/go", 0, "", "", "", "session=secret");
  // With a cookie text, the first request sends it, and the hop to other.example sends no Cookie
  // line at all, not even the store's "known=3; from_other=2".
  EXPECT_EQ(server.requests()[2].header("Cookie"), "session=secret");
  EXPECT_EQ(server.last_request().header("Cookie"), "");
}

// Both routines convert the body by the same code. kConvertNone hands the bytes back as received,
// and an unknown code such as 7 does the same.
TEST_F(Requests, BodiesAreConvertedByTheirCode) {
  struct Case {
    const char* name;
    std::string body;
    int code;
    std::string expected;
  };
  const Case cases[] = {
      {"as received", "\xE4\xB8\xAD\xE6\x96\x87", kConvertNone, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"utf-8", "\xE4\xB8\xAD\xE6\x96\x87 ok", kConvertUtf8, "中文 ok"},
      {"big5 made simplified", "\xC5\xE9\xAD\xB1", kConvertBig5, "体面"},
      {"unknown code", "raw", 7, "raw"},
  };
  for (const auto& c : cases) {
    server.answer("/body", text_answer(c.body));
    EXPECT_EQ(网页_访问(services, "http://shop.example/body", 0, "", "", "", "", c.code), c.expected)
        << c.name;
    EXPECT_EQ(http_request_timeout(services, "http://shop.example/body", 0, "", "", "", "", 5, nullptr, c.code),
              c.expected)
        << c.name;
  }
}

// A header block over 9000 bytes still comes back whole in raw. The Set-Cookie line after the
// padding still reaches both the received text and the store. received holds only "name=value;",
// without attributes.
TEST_F(Requests, ABigHeaderBlockStillGivesItsRawHeadersAndCookies) {
  FakeAnswer big = text_answer("big");
  big.header_lines = {"X-Padding: " + std::string(9000, 'p'), "Set-Cookie: after_padding=1; path=/"};
  server.answer("/big", big);
  std::string raw;
  EXPECT_EQ(网页_访问(services, "http://shop.example/big", 0, "", "", "", "", 0, &raw), "big");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_GT(raw.size(), 9000u);
  std::string received;
  http_request_timeout(services, "http://shop.example/big", 0, "", "", "", "", 5, &raw, 0, &received);
  EXPECT_EQ(received, "after_padding=1;");
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "after_padding=1");
}

TEST_F(Requests, AProxyIsUsedOnlyWhenItHoldsMoreThanBlanks) {
  // A proxy of three blanks counts as none, so the mapped transport answers directly.
  EXPECT_EQ(网页_访问(services, "http://shop.example/p", 0, "   "), "page");
  // libcurl tunnels to a connect-to address through a proxy, so the proxy is tried
  // without the map.
  FakeServer proxy;
  proxy.fallback([](const fakes::RecordedRequest&) { return text_answer("via proxy"); });
  // Without a connect-to map the request goes to the proxy itself, which sees the full address as
  // its target.
  platform::HttpTransport unmapped;
  RequestServices services{unmapped, store};
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  EXPECT_EQ(网页_访问(services, "http://shop.example/p", 0, address), "via proxy");
  EXPECT_EQ(proxy.last_request().target, "http://shop.example/p");
  EXPECT_EQ(http_request_timeout(services, "http://shop.example/p", 0, address), "via proxy");
}

TEST(RequestsTls, HttpsAddressesKeepTheirPortAndTheirCookiesGoUnderHttp) {
  fakes::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  FakeServer server(certificates);
  FakeAnswer secure = text_answer("secure");
  secure.header_lines.push_back("Set-Cookie: sid=abc; path=/");
  server.answer("/x", secure);
  platform::HttpTransport transport(
      {{server.connect_to("shop.example", 8443), server.connect_to("shop.example", 443)},
       certificates.ca_file().string(), {}});
  platform::ManualClock clock(march_2024());
  platform::CookieStore store(clock);
  RequestServices services{transport, store};

  EXPECT_EQ(网页_访问(services, "https://shop.example:8443/x"), "secure");
  EXPECT_EQ(server.last_request().header("Host"), "shop.example:8443");
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "sid=abc");
  EXPECT_EQ(http_request_timeout(services, "https://shop.example/x", 0, "", "", "", "", 5), "secure");
  EXPECT_EQ(server.last_request().header("Host"), "shop.example");
}

// The secure fake server redirects every request to plain http. Over five cases covering four
// routines, with a cookie text or with only the store, the plain hop must get no Cookie line.
TEST(RequestsTls, ACookieTextNeverFollowsARedirectFromHttpsToPlainHttp) {
  fakes::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  FakeServer secure(certificates);
  FakeServer plain;
  secure.fallback([](const fakes::RecordedRequest&) { return fakes::redirect_answer(302, "http://shop.example/landing"); });
  plain.fallback([](const fakes::RecordedRequest&) { return text_answer("landed"); });
  platform::HttpTransport transport(
      {{secure.connect_to("shop.example", 443), plain.connect_to("shop.example", 80)}, certificates.ca_file().string(), {}});
  platform::ManualClock clock(march_2024());
  platform::CookieStore store(clock);
  RequestServices services{transport, store};
  // A cookie the store holds as secure stays off plain http as well.
  store.set_from_header("http://shop.example/", "secure_sid=1; Secure");

  struct Case {
    const char* name;
    std::function<std::string()> send;
  };
  std::string session = "sid=secret";
  const Case cases[] = {
      {"网页_访问", [&] { return 网页_访问(services, "https://shop.example/in", 0, "", "", "", session); }},
      {"http_request_timeout",
       [&] { return http_request_timeout(services, "https://shop.example/in", 0, "", "", "", session, 5); }},
      {"http_request_wininet", [&] { return http_request_wininet(services, "https://shop.example/in", 0, "", &session); }},
      {"http_request_winhttp",
       [&] { return http_request_winhttp(services, "https://shop.example/in", 0, "", "", "", &session, 5); }},
      {"store only", [&] { return 网页_访问(services, "https://shop.example/in"); }},
  };
  for (const auto& c : cases) {
    // Reset before each case so that every case sends the same text, whatever an earlier case left
    // in it.
    session = "sid=secret";
    const std::size_t before = plain.request_count();
    EXPECT_EQ(c.send(), "landed") << c.name;
    // Exactly one new request at the plain server shows that the redirect was followed once.
    ASSERT_EQ(plain.request_count(), before + 1) << c.name;
    EXPECT_EQ(plain.last_request().header("Cookie"), "") << c.name;
  }
  // The last case sends from the store only, so the https side got the stored Secure cookie and no
  // cookie text.
  EXPECT_EQ(secure.last_request().header("Cookie"), "secure_sid=1");
}

// ---- http_request_timeout -------------------------------------------------------------

TEST_F(Requests, TimedRequestCompletesItsHeaderTextIgnoringCase) {
  struct Case {
    const char* name;
    const char* header_text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing given", "", {"Host", "User-Agent", "Accept", "Referer", "Accept-Language"}},
      {"a language line counts as accept", "Accept-Language: en\r\n", {"Host", "User-Agent", "Accept-Language", "Referer"}},
      {"no referer wanted", "RefererNo\r\n", {"Host", "User-Agent", "Accept", "Accept-Language"}},
      {"own agent", "User-Agent: X-Agent\r\n", {"Host", "User-Agent", "Accept", "Referer", "Accept-Language"}},
  };
  for (const auto& c : cases) {
    http_request_timeout(services, "shop.example/t", 2, "", c.header_text);
    const auto sent = server.last_request();
    EXPECT_EQ(sent.method, "GET") << c.name;
    EXPECT_EQ(sent.header_names(), c.expected) << c.name;
    EXPECT_EQ(sent.header_count("User-Agent"), 1u) << c.name;
  }
  // The last case's "X-Agent" holds. A bare request gets kAgentTimedRequest and the full address
  // as its Referer.
  EXPECT_EQ(server.last_request().header("User-Agent"), "X-Agent");
  http_request_timeout(services, "shop.example/t");
  EXPECT_EQ(server.last_request().header("User-Agent"), kAgentTimedRequest);
  EXPECT_EQ(server.last_request().header("Referer"), "http://shop.example/t");

  // The caller's content-length of 1 is rewritten to the body's 3 under the caller's spelling, and
  // the cookie text goes last.
  http_request_timeout(services, "http://shop.example/t", 1, "", "CONTENT-TYPE: text/plain\r\ncontent-length: 1\r\n",
                       "a=1", "c=3");
  const auto post = server.last_request();
  EXPECT_THAT(post.header_names(), ElementsAre("Host", "User-Agent", "CONTENT-TYPE", "content-length", "Accept",
                                               "Referer", "Accept-Language", "Cookie"));
  EXPECT_EQ(post.header("content-length"), "3");
  EXPECT_EQ(post.body, "a=1");
  EXPECT_EQ(post.header("Cookie"), "c=3");
}

TEST_F(Requests, TimedRequestHandsBackHeadersAndReceivedCookies) {
  FakeAnswer setting = text_answer("ok");
  setting.header_lines = {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2"};
  server.answer("/set", setting);
  server.answer("/moved", fakes::redirect_answer(302, "/set"));

  std::string raw, received;
  EXPECT_EQ(http_request_timeout(services, "http://shop.example/set", 0, "", "", "", "", std::nullopt, &raw, 0,
                                 &received),
            "ok");
  // Each received pair ends with ";" and no blank: "a=1; path=/" and "b=2" give "a=1;b=2;".
  EXPECT_EQ(received, "a=1;b=2;");
  EXPECT_THAT(raw, HasSubstr("Set-Cookie: b=2\r\n"));
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "a=1; b=2");

  // With following turned off by the last argument, the redirect answer itself comes back. Its
  // body is "moved", its Location is in raw, received is emptied and the store's cookies are sent.
  EXPECT_EQ(http_request_timeout(services, "http://shop.example/moved", 0, "", "", "", "", 5, &raw, 0, &received,
                                 false),
            "moved");
  EXPECT_THAT(raw, HasSubstr("Location: /set\r\n"));
  EXPECT_EQ(received, "");
  EXPECT_EQ(server.last_request().header("Cookie"), "a=1; b=2");

  // A blank address sends nothing and returns empty, so the count stays at the two requests above.
  EXPECT_EQ(http_request_timeout(services, "  "), "");
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(Requests, TimedRequestGivesTheTimeOutTextAndLeavesTheOutValuesAlone) {
  FakeAnswer never;
  never.never = true;
  server.answer("/never", never);
  std::string raw = "before", received = "before";
  // A time-out returns kTimeoutAnswer and leaves raw and received as they were.
  EXPECT_EQ(http_request_timeout(services, "http://shop.example/never", 0, "", "", "", "", 0, &raw, kConvertUtf8,
                                 &received),
            kTimeoutAnswer);
  EXPECT_EQ(raw, "before");
  EXPECT_EQ(received, "before");

  TimedRequest timed;
  timed.address = "http://shop.example/never";
  timed.timeout = 200ms;
  const auto start = std::chrono::steady_clock::now();
  const TimedAnswer answer = http_request_timed(services, timed);
  // Given up on, the request leaves its caller at once, whatever the server still does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(answer.timed_out);
  EXPECT_FALSE(answer.completed);
  EXPECT_EQ(answer.body, kTimeoutAnswer);

  // The helper thread waits until the server holds the request, then stops it. A stopped request
  // ends with an empty body and is not counted as timed out.
  std::stop_source stop;
  const std::size_t before = server.request_count();
  std::thread stopper([&] {
    server.wait_for_requests(before + 1, 10s);
    stop.request_stop();
  });
  timed.timeout = 60s;
  const TimedAnswer stopped = http_request_timed(services, timed, stop.get_token());
  stopper.join();
  EXPECT_FALSE(stopped.timed_out);
  EXPECT_EQ(stopped.body, "");

  // Stopped or out of time before it began: the answer of its end, and nothing is sent.
  const std::size_t sent = server.request_count();
  const TimedAnswer stopped_before = http_request_timed(services, timed, stop.get_token());
  EXPECT_FALSE(stopped_before.timed_out);
  EXPECT_EQ(stopped_before.body, "");
  // A zero time-out is out of time at once: timed out, the time-out text, and nothing sent.
  timed.timeout = 0ms;
  const TimedAnswer no_time = http_request_timed(services, timed);
  EXPECT_TRUE(no_time.timed_out);
  EXPECT_EQ(no_time.body, kTimeoutAnswer);
  EXPECT_EQ(server.request_count(), sent);
}

TEST_F(Requests, ASyncRequestHasATimeLimitAndGivesNoPartOfABody) {
  FakeAnswer never;
  never.never = true;
  server.answer("/never", never);
  FakeAnswer cut = text_answer("only the first part");
  cut.announced_length = 500;  // the server hangs up before the announced end
  server.answer("/cut", cut);

  // The third member limits how long the sync request waits. With 300ms against a server that
  // never answers, the call must end well within 3s with an empty answer.
  RequestServices limited{transport, store, 300ms};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(网页_访问(limited, "http://shop.example/never"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  std::string raw;
  // A body shorter than its announced Content-Length gives no part of itself: the answer is empty,
  // though raw still has the headers. The timed request likewise gives an empty body and is not
  // timed out.
  EXPECT_EQ(网页_访问(services, "http://shop.example/cut", 0, "", "", "", "", kConvertNone, &raw), "");
  EXPECT_THAT(raw, HasSubstr("Content-Length: 500"));
  TimedRequest timed;
  timed.address = "http://shop.example/cut";
  const TimedAnswer answer = http_request_timed(services, timed);
  EXPECT_FALSE(answer.timed_out);
  EXPECT_EQ(answer.body, "");
}

// The caller's windows stay alive while either request waits for a slow answer.
TEST_F(Requests, BothRequestsPumpTheirSellerWhileTheAnswerIsUnderWay) {
  FakeAnswer slow = text_answer("slow");
  slow.delay = 300ms;
  server.answer("/slow", slow);
  EXPECT_EQ(网页_访问(services, "http://shop.example/slow"), "slow");
  const std::size_t sync_pumps = seller.pumps();
  // During the 300ms delay each routine pumps the seller at least three times, and no message is
  // shown.
  EXPECT_GE(sync_pumps, 3u);

  TimedRequest timed;
  timed.address = "http://shop.example/slow";
  EXPECT_EQ(http_request_timed(services, timed).body, "slow");
  EXPECT_GE(seller.pumps() - sync_pumps, 3u);
  EXPECT_TRUE(seller.asked().empty());
}

// The 20ms limit ends the request long before the 300ms answer and its Set-Cookie arrive. changes
// counts any change the store reports.
TEST(RequestsAbandoned, ALateAnswerReachesNothingOfTheCaller) {
  FakeServer server;
  FakeAnswer late = text_answer("late");
  late.delay = 300ms;
  late.header_lines.push_back("Set-Cookie: late=1; Max-Age=60");
  server.answer("/late", late);
  platform::HttpTransport transport({{server.connect_to("shop.example", 80)}, {}, {}});
  platform::ManualClock clock(march_2024());
  auto store = std::make_unique<platform::CookieStore>(clock);
  int changes = 0;
  store->add_listener([&](const platform::CookieChange&) { ++changes; });

  TimedRequest timed;
  timed.address = "http://shop.example/late";
  timed.timeout = 20ms;
  {
    RequestServices services{transport, *store};
    EXPECT_TRUE(http_request_timed(services, timed).timed_out);
  }
  // The store goes at once, as a closing window's would; the transfer given up on must not
  // reach it (the sanitizer build would catch it).
  store.reset();
  // Confirms the request did reach the server before waiting out the late answer.
  server.wait_for_requests(1, 2s);
  std::this_thread::sleep_for(500ms);  // let the late answer come, were anyone still listening
  EXPECT_EQ(changes, 0);
}

// A timed request runs on its caller's thread, so requests of two callers go out side by
// side.
TEST_F(Requests, TimedRequestsOfTwoCallersGoOutTogether) {
  FakeAnswer slow = text_answer("slow");
  slow.delay = 1500ms;
  server.answer("/slow", slow);
  server.answer("/quick", text_answer("quick"));
  TimedRequest quick;
  quick.address = "http://shop.example/quick";
  // Three quick requests in a row must each succeed before the parallel part starts.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(http_request_timed(services, quick).body, "quick");

  TimedRequest timed;
  timed.address = "http://shop.example/slow";
  const std::size_t before = server.request_count();
  std::string first, second;
  RequestServices unwatched = services;  // no seller: two threads pump nothing shared
  unwatched.seller = nullptr;
  std::thread one([&] { first = http_request_timed(unwatched, timed).body; });
  std::thread two([&] { second = http_request_timed(unwatched, timed).body; });
  // Both are at the server before either answer is due.
  EXPECT_TRUE(server.wait_for_requests(before + 2, 1200ms));
  one.join();
  two.join();
  EXPECT_EQ(first, "slow");
  EXPECT_EQ(second, "slow");
}

// A window event handled while a timed request waits may send a request of its own (a
// click during the wait): each gets its own answer, the outer one's time-out still holds,
// and the thread's requests go on working afterwards.
TEST_F(Requests, ATimedRequestStartedWhileAnotherWaitsGetsItsOwnAnswer) {
  FakeAnswer outer = text_answer("outer");
  outer.delay = 100ms;
  FakeAnswer inner = text_answer("inner");
  inner.delay = 300ms;
  server.answer("/outer", outer);
  server.answer("/inner", inner);
  FakeAnswer never;
  never.never = true;
  server.answer("/never", never);

  // The click runs once, on the first pump. std::exchange clears it before the call, so the inner
  // request's own pumps do not start it again.
  struct ClickDuringWait final : platform::SellerPort {
    std::function<void()> click;
    void pump() override {
      if (click) std::exchange(click, nullptr)();
    }
  } windows;
  RequestServices clicked = services;
  clicked.seller = &windows;
  TimedRequest outer_request, inner_request, never_answered;
  outer_request.address = "http://shop.example/outer";
  inner_request.address = "http://shop.example/inner";
  never_answered.address = "http://shop.example/never";
  never_answered.timeout = 100ms;
  std::string inner_body;
  windows.click = [&] { inner_body = http_request_timed(clicked, inner_request).body; };
  // The outer answer waits 100ms and the inner one 300ms. The inner request runs inside the outer
  // one's pump, and both bodies reach the right callers.
  EXPECT_EQ(http_request_timed(clicked, outer_request).body, "outer");
  EXPECT_EQ(inner_body, "inner");

  // The inner request outlasts the outer one's time-out: the outer one ends as timed out.
  inner_body.clear();
  windows.click = [&] { inner_body = http_request_timed(clicked, inner_request).body; };
  EXPECT_TRUE(http_request_timed(clicked, never_answered).timed_out);
  EXPECT_EQ(inner_body, "inner");

  // Afterwards, plain requests on the same thread still get their own answers.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(http_request_timed(clicked, outer_request).body, "outer");
}

// ---- address parts and header cutting -------------------------------------------------

TEST(UrlParts, CutAddressesIntoHostPathAndPort) {
  struct Case {
    const char* address;
    const char* host;
    const char* path;
    int port;
  };
  const Case cases[] = {
      {"http://Shop.Example:8080/a", "shop.example", "/a", 8080},
      {"http://a.example", "a.example", "/", 80},
      {"shop.example/a", "shop.example", "/a", 80},
      {"https://shop.example/x", "shop.example", "/x", 443},
      {"https://shop.example:8443/x?y=1", "shop.example", "/x?y=1", 8443},
      {"HTTP://Shop.Example/A", "shop.example", "/A", 80},
      {"http://shop.example/?next=https://other.example/", "shop.example", "/?next=https://other.example/", 80},
      {"http://a.example?u=http://b.example:81/c", "a.example", "/?u=http://b.example:81/c", 80},
      {"http://t/x", "t", "/x", 80},
      {"http://a.example:/x", "a.example", "/x", 0},
      {"http://a.example:99999/x", "a.example", "/x", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_host(c.address), c.host) << c.address;
    EXPECT_EQ(url_path(c.address), c.path) << c.address;
    EXPECT_EQ(url_port(c.address), c.port) << c.address;
  }
}

TEST(HeaderCutting, TextBetweenQuotedAndTextLeftOf) {
  const std::string tag = "<div ID=\"main\" class=\"x\">";
  // "#引号" in a marker matches a double quote, and letters match in any case, so "id=#引号" finds
  // ID="main". A missing end marker gives empty. The text between markers keeps its blanks, as "
  // X" shows.
  EXPECT_EQ(text_between_quoted(tag, "id=#引号", "#引号"), "main");
  EXPECT_EQ(text_between_quoted(tag, "id=#引号", "#引号", 1, true), "");
  EXPECT_EQ(text_between_quoted(tag, "class=#引号", "missing"), "");
  EXPECT_EQ(text_between_quoted("User-Agent: X\r\nA: b", "user-agent:", "\r\n"), " X");
  // A GBK character whose second byte is "a" is no letter "a".
  EXPECT_EQ(text_between_quoted("\x81" "ab=1;", "ab=", ";"), "");
  // Here the two leading bytes form one character, so "ab=" starts on a character boundary and is
  // found.
  EXPECT_EQ(text_between_quoted("\x81\x40" "ab=1;", "ab=", ";"), "1");

  // text_left_of returns the text before the marker, or empty when the marker is absent. Letters
  // match exactly unless the fourth argument is true.
  EXPECT_EQ(text_left_of("a=1; path=/", ";"), "a=1");
  EXPECT_EQ(text_left_of("a=1", ";"), "");
  EXPECT_EQ(text_left_of("A=1X", "x"), "");
  EXPECT_EQ(text_left_of("A=1X", "x", 0, true), "A=1");
  EXPECT_EQ(text_left_of("a;b;c", ";", 3), "a;b");
}

}  // namespace
}  // namespace tavrilo::web
