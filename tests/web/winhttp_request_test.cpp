/*
 * Tests drive http_request_winhttp and http_request_winhttp_object against a fake server and
 * inspect what that server received. Each call also leaves values in its out-parameters: cookie
 * text, received cookies, header block and status. Most tests use the fixture's services, server
 * and store: they register answers by path, make one or more calls, then read
 * server.last_request() or server.requests() by index. The checks cover header order and defaults,
 * the verb chosen from a method index, cookie merging across answers and redirects, and what
 * failures, timeouts and certificate errors leave behind. The TLS test builds its own server,
 * clock, cookie store and transports instead of using the fixture.
 */
#include "web/winhttp_request.h"

#include "fakes/fake_server.h"
#include "fakes/fake_site.h"
#include "fakes/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

using namespace std::chrono_literals;
using fakes::FakeAnswer;
using fakes::FakeServer;
using fakes::march_2024;
using fakes::text_answer;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixture with no body of its own; FakeSite supplies the services, server and store names used
// unqualified in the tests below.
class WinHttpRequests : public ::testing::Test, public fakes::FakeSite {};

TEST_F(WinHttpRequests, CompletesTheHeaderTextAndSetsItLineByLine) {
  struct Case {
    const char* name;
    const char* header_text;
    const char* cookie_text;
    std::vector<std::string> expected;
  };
  // Each expected list is the exact order of header names sent. Host comes first, then any Cookie,
  // then the caller's own lines, then the defaults the caller did not already give. A lower-case
  // content-type suppresses the default Content-Type, while a lower-case user-agent does not
  // suppress the default User-Agent.
  const Case cases[] = {
      {"nothing given", "", "",
       {"Host", "Accept", "Referer", "Accept-Language", "User-Agent", "Content-Type"}},
      {"the cookie goes first", "", "sid=1",
       {"Host", "Cookie", "Accept", "Referer", "Accept-Language", "User-Agent", "Content-Type"}},
      {"one line without a line break", "X-A: 1", "",
       {"Host", "X-A", "Accept", "Referer", "Accept-Language", "User-Agent", "Content-Type"}},
      {"a later line of a name replaces the earlier", "X-A: 1\r\nx-a: 2\r\n", "",
       {"Host", "x-a", "Accept", "Referer", "Accept-Language", "User-Agent", "Content-Type"}},
      {"a lower-case content-type counts", "content-type: text/plain\r\n", "",
       {"Host", "content-type", "Accept", "Referer", "Accept-Language", "User-Agent"}},
      // "user-agent:" is no "User-Agent:", so the default line follows and replaces it.
      {"a lower-case agent is replaced", "user-agent: x\r\n", "",
       {"Host", "User-Agent", "Accept", "Referer", "Accept-Language", "Content-Type"}},
  };
  for (const auto& c : cases) {
    std::string cookies = c.cookie_text;
    // The cookie text is copied into a fresh string for each case because the call may rewrite it
    // through the pointer.
    http_request_winhttp(services, "http://shop.example/h?q=1", 0, "", c.header_text, "", &cookies);
    const auto sent = server.last_request();
    EXPECT_EQ(sent.header_names(), c.expected) << c.name;
    EXPECT_EQ(sent.header("User-Agent"), kAgentWinHttpRequest) << c.name;
    EXPECT_EQ(sent.header("Referer"), "http://shop.example/h?q=1") << c.name;
    EXPECT_EQ(sent.header("Accept"), "*/*") << c.name;
  }
  // The cases run in array order, so requests()[3] is the repeated x-a case and requests()[1] is
  // the cookie case.
  EXPECT_EQ(server.requests()[3].header("x-a"), "2");
  EXPECT_EQ(server.requests()[1].header("Cookie"), "sid=1");
}

TEST_F(WinHttpRequests, MethodIndexes) {
  // Indexes 0 to 4 map to the five verbs in order; 5 and -1 are out of range and both fall back to
  // GET.
  const std::pair<int, const char*> cases[] = {{0, "GET"},  {1, "POST"}, {2, "HEAD"},
                                               {3, "PUT"},  {4, "DELETE"}, {5, "GET"}, {-1, "GET"}};
  for (const auto& [index, verb] : cases) {
    http_request_winhttp(services, "http://shop.example/m", index);
    EXPECT_EQ(server.last_request().method, verb) << index;
  }
  http_request_winhttp(services, "http://shop.example/m", 1, "", "", "a=1&b=2");
  EXPECT_EQ(server.last_request().body, "a=1&b=2");
  // "a=1&b=2" is seven bytes, so the computed length is "7".
  EXPECT_EQ(server.last_request().header("Content-Length"), "7");
  // A caller's own type and length lines stay the only ones, the length made true.
  http_request_winhttp(services, "http://shop.example/m", 1, "", "CONTENT-TYPE: text/plain\r\ncontent-length: 99",
                       "a=1&b=2");
  EXPECT_EQ(server.last_request().header_count("Content-Type"), 1u);
  EXPECT_EQ(server.last_request().header_count("Content-Length"), 1u);
  // The caller's "content-length: 99" is replaced by the real seven-byte length rather than sent
  // alongside it.
  EXPECT_EQ(server.last_request().header("Content-Length"), "7");
  // The body bytes win over the body text.
  http_request_winhttp_object(services, "http://shop.example/m", 1, "text", nullptr, nullptr, "", nullptr, nullptr,
                              false, "bytes");
  EXPECT_EQ(server.last_request().body, "bytes");
}

TEST_F(WinHttpRequests, AnswerCookiesAreMergedIntoTheCookieText) {
  FakeAnswer setting = text_answer("set");
  // Three spellings of the header name, and all three are recognised as cookies.
  setting.header_lines = {"set-cookie: sid=2; path=/", "Set-Cookie: x=deleted; path=/", "SET-COOKIE: b=2"};
  server.answer("/login", setting);

  std::string cookies = "sid=1";
  std::string received, headers;
  long status = 0;
  EXPECT_EQ(http_request_winhttp_object(services, "http://shop.example/login", 0, "", &cookies, &received, "",
                                        &headers, &status),
            "set");
  EXPECT_EQ(status, 200);
  // The returned header block has no status line, and its cookie lines come back under the
  // spelling "Set-Cookie".
  EXPECT_THAT(headers, Not(HasSubstr("HTTP/1.1")));
  EXPECT_THAT(headers, HasSubstr("Set-Cookie: sid=2; path=/\r\n"));
  EXPECT_THAT(headers, HasSubstr("Set-Cookie: b=2\r\n"));
  EXPECT_EQ(received, "sid=2; x=deleted; b=2");
  EXPECT_EQ(cookies, "sid=2; b=2");
  EXPECT_TRUE(store.all().empty());  // the store is never written

  // One variable for both ends up holding the received cookies alone.
  std::string both = "uid=7";
  // The same string is passed as cookie text and as received cookies; the expected value has
  // neither uid=7 nor x=deleted.
  http_request_winhttp(services, "http://shop.example/login", 0, "", "", "", &both, 0, nullptr, &both);
  EXPECT_EQ(both, "sid=2; b=2");
}

TEST_F(WinHttpRequests, RedirectsMergeTheirCookiesOrAreTheAnswer) {
  FakeAnswer moved = fakes::redirect_answer(302, "/landing");
  moved.header_lines.push_back("Set-Cookie: step=1; path=/");
  server.answer("/go", moved);
  FakeAnswer landing = text_answer("landed");
  landing.header_lines.push_back("Set-Cookie: last=2");
  server.answer("/landing", landing);

  std::string cookies = "sid=1";
  std::string received, headers;
  EXPECT_EQ(http_request_winhttp(services, "http://shop.example/go", 0, "", "", "", &cookies, 0, &headers, &received),
            "landed");
  // The cookie set by the 302 is placed ahead of the caller's text on the followed request.
  EXPECT_EQ(server.last_request().header("Cookie"), "step=1; sid=1");
  EXPECT_EQ(received, "last=2");
  // The final answer's cookie goes to the front of the merged text, while received holds only the
  // final answer's cookies.
  EXPECT_EQ(cookies, "last=2; step=1; sid=1");

  cookies = "sid=1";
  long status = 0;
  // The final true asks for the redirect not to be followed, so the 302 itself is the answer, with
  // its own status, Location line and cookie.
  EXPECT_EQ(http_request_winhttp_object(services, "http://shop.example/go", 0, "", &cookies, &received, "", &headers,
                                        &status, true),
            "moved");
  EXPECT_EQ(status, 302);
  EXPECT_THAT(headers, HasSubstr("Location: /landing\r\n"));
  EXPECT_EQ(cookies, "step=1; sid=1");
}

TEST_F(WinHttpRequests, AFailedExchangeGivesEmptyResultsAndANormalisedCookieText) {
  FakeAnswer hang_up;
  hang_up.hang_up = true;
  server.answer("/gone", hang_up);
  // On failure the cookie text is still normalised: spaces around separators are trimmed, the
  // deleted b is dropped, and ";c=3" becomes "; c=3".
  std::string cookies = "a=1 ; b=deleted;c=3";
  std::string received = "old", headers = "old";
  long status = 7;
  EXPECT_EQ(http_request_winhttp_object(services, "http://shop.example/gone", 0, "", &cookies, &received, "",
                                        &headers, &status),
            "");
  EXPECT_EQ(cookies, "a=1; c=3");
  EXPECT_EQ(received, "");
  EXPECT_EQ(headers, "");
  EXPECT_EQ(status, 0);

  // A line break inside a header value is refused the same way, and nothing is sent.
  const std::size_t before = server.request_count();
  status = 7;
  // The bare "\n" inside the header text makes the call fail before sending, so request_count
  // stays unchanged and status is reset from 7 to 0.
  http_request_winhttp_object(services, "http://shop.example/", 0, "", nullptr, nullptr, "X-A: 1\nX-B: 2", nullptr,
                              &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(server.request_count(), before);
}

TEST_F(WinHttpRequests, TimeOutsInSecondsOrTheObjectsOwn) {
  WinHttpRequestObject object;
  // The seconds argument sets the object's timeout: 0 gives the 15000 ms default, and 20 gives
  // 20000 ms.
  http_request_winhttp_object(services, "http://shop.example/", 0, "", nullptr, nullptr, "", nullptr, nullptr, false,
                              "", "", 0, "", "", 1, &object);
  EXPECT_EQ(object.timeout, 15000ms);
  http_request_winhttp_object(services, "http://shop.example/", 0, "", nullptr, nullptr, "", nullptr, nullptr, false,
                              "", "", 20, "", "", 1, &object);
  EXPECT_EQ(object.timeout, 20000ms);

  FakeAnswer slow = text_answer("late");
  slow.delay = 5s;
  server.answer("/slow", slow);
  object.timeout = 200ms;
  long status = 7;
  // With -1 the object keeps its own 200 ms timeout. The answer is delayed 5 s, so the call gives
  // up with an empty result and status 0.
  EXPECT_EQ(http_request_winhttp_object(services, "http://shop.example/slow", 0, "", nullptr, nullptr, "", nullptr,
                                        &status, false, "", "", -1, "", "", 1, &object),
            "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(object.timeout, 200ms);
}

TEST_F(WinHttpRequests, ABigHeaderBlockStillGivesHeadersAndCookies) {
  FakeAnswer big = text_answer("big");
  // The 9000-byte padding line comes before the cookie, so the cookie must still be found past it.
  big.header_lines = {"X-Padding: " + std::string(9000, 'p'), "Set-Cookie: after=1; path=/"};
  server.answer("/big", big);
  std::string cookies, headers;
  EXPECT_EQ(http_request_winhttp(services, "http://shop.example/big", 0, "", "", "", &cookies, 0, &headers), "big");
  EXPECT_GT(headers.size(), 9000u);
  EXPECT_EQ(cookies, "after=1");
}

TEST(WinHttpRequestsTls, VerifiesCertificatesAndHonoursThePort) {
  fakes::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  FakeServer server(certificates);
  server.answer("/captcha", text_answer(std::string("\x89PNG\0\x01", 6), "image/png"));
  // Both ports of shop.example are routed to this fake server.
  const std::vector<std::string> map = {server.connect_to("shop.example", 8443),
                                        server.connect_to("shop.example", 443)};
  platform::ManualClock clock(march_2024());
  platform::CookieStore store(clock);

  platform::HttpTransport trusting({map, certificates.ca_file().string(), {}});
  EXPECT_EQ(http_request_winhttp({trusting, store}, "https://shop.example:8443/captcha"),
            std::string("\x89PNG\0\x01", 6));
  // The non-default port is kept in the Host header.
  EXPECT_EQ(server.last_request().header("Host"), "shop.example:8443");

  // The routine would have ignored certificate errors; here an unknown issuer fails.
  platform::HttpTransport stranger({map, certificates.stranger_ca_file().string(), {}});
  long status = 7;
  EXPECT_EQ(http_request_winhttp_object({stranger, store}, "https://shop.example/captcha", 0, "", nullptr, nullptr,
                                        "", nullptr, &status),
            "");
  EXPECT_EQ(status, 0);
  // Only the trusting request reached the server; the one made under the unknown issuer was never
  // counted.
  EXPECT_EQ(server.request_count(), 1u);
}

}  // namespace
}  // namespace tavrilo::web
