/*
 * Tests drive http_request_wininet against the same kind of fake server, plus the URL helpers
 * url_host_part, url_port_number and url_path_part, and charset_convert_adodb. Its header defaults
 * and case rules differ from the WinHTTP variant's, and no Referer is sent. A caller's cookie text
 * keeps the cookie store out of the exchange, and without a cookie text the store both supplies
 * and keeps cookies. The tests also cover following and refusing redirects, the raw header block
 * and Location outputs, UTF-8 answer bodies, refusing texts with line breaks, stopping through a
 * std::stop_token, and certificate checking.
 */
#include "web/wininet_request.h"

#include "fakes/fake_server.h"
#include "fakes/fake_site.h"
#include "fakes/test_certificates.h"
#include "support/concat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace tavrilo::web {
namespace {

using namespace std::chrono_literals;
using fakes::FakeAnswer;
using fakes::FakeServer;
using fakes::march_2024;
using fakes::text_answer;
using ::testing::HasSubstr;

class WinInetRequests : public ::testing::Test, public fakes::FakeSite {};

TEST_F(WinInetRequests, CompletesTheHeaderTextByItsOwnCaseRules) {
  struct Case {
    const char* name;
    int method;
    const char* header_text;
    std::vector<std::string> expected;
  };
  // Host and User-Agent lead, the caller's lines follow, then the defaults Accept, Accept-Language
  // and Content-Type. A lower-case accept does not suppress the default Accept, but a lower-case
  // content-type suppresses the default Content-Type. Each call carries the body "a=1&b=2".
  const Case cases[] = {
      {"nothing given, a GET gets the form type too", 0, "",
       {"Host", "User-Agent", "Accept", "Accept-Language", "Content-Type"}},
      {"a lower-case accept line does not count", 0, "accept: text/html\r\n",
       {"Host", "User-Agent", "accept", "Accept", "Accept-Language", "Content-Type"}},
      {"a lower-case content-type line counts", 0, "content-type: text/plain",
       {"Host", "User-Agent", "content-type", "Accept", "Accept-Language"}},
      {"own lines without the final line break", 0, "Accept: a/b\r\nAccept-Language: en",
       {"Host", "User-Agent", "Accept", "Accept-Language", "Content-Type"}},
      {"a post with its own length gets one true length", 1, "Content-Length: 99\r\n",
       {"Host", "User-Agent", "Content-Length", "Accept", "Accept-Language", "Content-Type"}},
  };
  for (const auto& c : cases) {
    http_request_wininet(services, "http://shop.example/h", c.method, "a=1&b=2", nullptr, nullptr, c.header_text);
    const auto sent = server.last_request();
    EXPECT_EQ(sent.header_names(), c.expected) << c.name;
    EXPECT_EQ(sent.header("User-Agent"), kAgentWinInetRequest) << c.name;
    EXPECT_LE(sent.header_count("Content-Type"), 1u) << c.name;
    EXPECT_LE(sent.header_count("Content-Length"), 1u) << c.name;
    // Unlike the WinHTTP request, no Referer is ever added.
    EXPECT_FALSE(sent.has_header("Referer")) << c.name;
  }
  // The last case is the method-1 one, so this request is the POST. Its caller-given length of 99
  // became the true seven bytes, and it got the form content type.
  const auto post = server.last_request();
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.header("Content-Length"), "7");
  EXPECT_EQ(post.header("Content-Type"), kFormContentType);
  EXPECT_EQ(post.body, "a=1&b=2");
}

TEST_F(WinInetRequests, TheHeaderTextsUserAgentIsTheAgent) {
  // A User-Agent line in the header text becomes the agent and is not sent twice. The address here
  // has no scheme.
  http_request_wininet(services, "shop.example/a", 0, "", nullptr, nullptr, "User-Agent: Agent-X");
  EXPECT_EQ(server.last_request().header("User-Agent"), "Agent-X");
  EXPECT_EQ(server.last_request().header_count("User-Agent"), 1u);
  // A lower-case user-agent is picked out even when it is not the first line.
  http_request_wininet(services, "shop.example/a", 0, "", nullptr, nullptr, "X-A: 1\r\nuser-agent: Agent-Y\r\n");
  EXPECT_EQ(server.last_request().header("User-Agent"), "Agent-Y");
  EXPECT_EQ(server.last_request().header_count("User-Agent"), 1u);
}

TEST_F(WinInetRequests, MethodsAndBodies) {
  http_request_wininet(services, "http://shop.example/m", 0, "text-body");
  EXPECT_EQ(server.last_request().method, "GET");
  // Method 0 is a GET that drops the body text.
  EXPECT_EQ(server.last_request().body, "");

  http_request_wininet(services, "http://shop.example/m", 1, "text-body", nullptr, nullptr, "", nullptr, false,
                       std::string_view("by\0tes", 6));
  EXPECT_EQ(server.last_request().method, "POST");
  EXPECT_EQ(server.last_request().body, std::string("by\0tes", 6));

  // Any method but 0 and 1 is a GET that carries the body.
  http_request_wininet(services, "http://shop.example/m", 2, "text-body");
  EXPECT_EQ(server.last_request().method, "GET");
  EXPECT_EQ(server.last_request().body, "text-body");
}

TEST_F(WinInetRequests, ACallersCookieTextGoesAloneAndTakesTheAnswersCookies) {
  FakeAnswer setting = text_answer("set");
  setting.header_lines = {"Set-Cookie: sid=2; path=/", "Set-Cookie: token=deleted; path=/"};
  server.answer("/login", setting);
  store.set_from_header("http://shop.example/", "stored=1");

  std::string cookies = "sid=1; uid=7";
  std::string received = "old";
  http_request_wininet(services, "http://shop.example/login", 0, "", &cookies, &received);
  // The caller's text is sent as it stands, without the store's stored=1, and its Cookie line is
  // the last header.
  EXPECT_EQ(server.last_request().header("Cookie"), "sid=1; uid=7");
  EXPECT_EQ(server.last_request().header_names().back(), "Cookie");
  EXPECT_EQ(received, "sid=2; token=deleted");
  // Traced: sid=2 replaces sid=1, token=deleted is not added because token was absent, and uid=7
  // stays, giving "sid=2; uid=7".
  EXPECT_EQ(cookies, "sid=2; uid=7");
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "stored=1");  // the store stays out of it

  // An empty cookie text still keeps the store out: nothing is sent.
  std::string empty;
  http_request_wininet(services, "http://shop.example/page", 0, "", &empty);
  EXPECT_FALSE(server.last_request().has_header("Cookie"));

  // One variable for both: it ends up holding the answer's cookies alone.
  std::string both = "uid=7";
  // Passing one string for both leaves only the answer's live cookie: uid=7 and token=deleted are
  // gone.
  http_request_wininet(services, "http://shop.example/login", 0, "", &both, &both);
  EXPECT_EQ(both, "sid=2");
}

TEST_F(WinInetRequests, WithoutACookieTextTheStoreSendsAndKeeps) {
  FakeAnswer setting = text_answer("set");
  setting.header_lines = {"Set-Cookie: s=1; path=/", "Set-Cookie: t=2"};
  server.answer("/set", setting);
  store.set_from_header("http://shop.example/", "stored=1");

  std::string received;
  http_request_wininet(services, "http://shop.example/set", 0, "", nullptr, &received);
  // With a null cookie pointer, the store's cookie is sent and the answer's cookies are appended
  // to the store in order.
  EXPECT_EQ(server.last_request().header("Cookie"), "stored=1");
  EXPECT_EQ(received, "s=1; t=2");
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "stored=1; s=1; t=2");
}

TEST_F(WinInetRequests, RedirectsCarryTheMergedTextOnTheirSite) {
  FakeAnswer moved = fakes::redirect_answer(302, "/landing");
  moved.header_lines.push_back("Set-Cookie: step=1; path=/");
  server.answer("/go", moved);
  server.answer("/away", fakes::redirect_answer(302, "http://other.example/landing"));
  FakeAnswer landing = text_answer("landed");
  landing.header_lines.push_back("Set-Cookie: last=2");
  server.answer("/landing", landing);

  std::string cookies = "sid=1";
  std::string received, location = "old", raw;
  // Location starts as "old" and ends empty because the final answer has none. Raw, unlike the
  // WinHTTP header block, starts with the status line.
  EXPECT_EQ(http_request_wininet(services, "http://shop.example/go", 0, "", &cookies, &received, "", &location,
                                 false, {}, {}, &raw),
            "landed");
  EXPECT_EQ(server.last_request().header("Cookie"), "step=1; sid=1");
  EXPECT_EQ(received, "last=2");
  EXPECT_EQ(cookies, "last=2; step=1; sid=1");
  EXPECT_EQ(location, "");
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n"));

  // A redirect to another host sends no Cookie there, not even the merged text.
  http_request_wininet(services, "http://shop.example/away", 0, "", &cookies);
  EXPECT_EQ(server.last_request().header("Host"), "other.example");
  EXPECT_FALSE(server.last_request().has_header("Cookie"));

  // Refused: the redirect is the answer, with its Location and cookies.
  cookies = "sid=1";
  // The true argument refuses the redirect, so the 302 supplies the body, Location, raw block and
  // merged cookies.
  EXPECT_EQ(http_request_wininet(services, "http://shop.example/go", 0, "", &cookies, &received, "", &location, true,
                                 {}, {}, &raw),
            "moved");
  EXPECT_EQ(location, "/landing");
  EXPECT_THAT(raw, HasSubstr("HTTP/1.1 302 Found\r\n"));
  EXPECT_EQ(cookies, "step=1; sid=1");
}

TEST_F(WinInetRequests, ABigHeaderBlockStillDeliversHeadersAndCookies) {
  // Paddings of three sizes; after each, the cookie and Location lines that follow the padding
  // must still be read.
  for (const std::size_t padding : {2100u, 5200u, 9000u}) {
    FakeAnswer big = text_answer("big");
    big.header_lines = {"X-Padding: " + std::string(padding, 'p'), "Set-Cookie: after=1; path=/",
                        "Location: /next"};
    server.answer("/big", big);
    std::string cookies, received, location, raw;
    EXPECT_EQ(http_request_wininet(services, "http://shop.example/big", 0, "", &cookies, &received, "", &location,
                                   false, {}, {}, &raw),
              "big");
    EXPECT_GT(raw.size(), padding) << padding;
    EXPECT_EQ(received, "after=1") << padding;
    EXPECT_EQ(cookies, "after=1") << padding;
    EXPECT_EQ(location, "/next") << padding;
  }
}

TEST_F(WinInetRequests, UtfEightAnswersBecomeGbk) {
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    std::string expected;
  };
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  // Case matters only in the body: the marker must be a lower-case "utf-8", while headers match in
  // any case. A marker starting at offset 499 is not seen. A zero byte cuts the answer short, so
  // "ab\0cd" gives "ab".
  const Case cases[] = {
      {"meta tag near the start", "<meta charset=utf-8>" + utf8, "text/html", "<meta charset=utf-8>中文"},
      {"capitals in the body alone do not count", "<meta charset=UTF-8>" + utf8, "text/html",
       "<meta charset=UTF-8>" + utf8},
      {"the headers in any case", "<meta charset=UTF-8>" + utf8, "text/html; charset=UTF-8",
       "<meta charset=UTF-8>中文"},
      {"too far into the body", test::concat(std::string(499, ' '), "utf-8", utf8), "text/html",
       test::concat(std::string(499, ' '), "utf-8", utf8)},
      {"a gbk page stays", "<meta charset=gbk>中文", "text/html", "<meta charset=gbk>中文"},
      {"the answer ends at a zero byte", std::string("ab\0cd", 5), "text/plain", "ab"},
  };
  for (const auto& c : cases) {
    server.answer("/page", text_answer(c.body, c.content_type));
    EXPECT_EQ(http_request_wininet(services, "http://shop.example/page"), c.expected) << c.name;
  }
}

TEST_F(WinInetRequests, LineBreaksInsideTheTextsSendNothing) {
  // Unlike the WinHTTP request, a refused text is left as it was and the other outputs stay
  // untouched.
  std::string cookies = "a=1\r\nX-Injected: 1";
  std::string received = "untouched";
  EXPECT_EQ(http_request_wininet(services, "http://shop.example/", 0, "", &cookies, &received), "");
  EXPECT_EQ(http_request_wininet(services, "http://shop.example/", 0, "", nullptr, &received, "X-A: 1\nInjected: 2"),
            "");
  EXPECT_EQ(received, "untouched");
  EXPECT_EQ(cookies, "a=1\r\nX-Injected: 1");
  // Neither call reached the server.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(WinInetRequests, AStopEndsTheRequestAndWritesNothing) {
  FakeAnswer never;
  never.never = true;
  server.answer("/never", never);
  std::stop_source stop;
  // The thread stops the token only after the server has seen the request, so the stop ends a
  // request already waiting.
  std::thread stopper([&] {
    server.wait_for_requests(1, 10s);
    stop.request_stop();
  });
  std::string raw = "untouched";
  EXPECT_EQ(http_request_wininet(services, "http://shop.example/never", 0, "", nullptr, nullptr, "", nullptr, false,
                                 {}, {}, &raw, stop.get_token()),
            "");
  // The thread is joined before raw is checked, so the check cannot race with the stop.
  stopper.join();
  EXPECT_EQ(raw, "untouched");
}

TEST(WinInetRequestsTls, HonoursTheWrittenPortAndVerifiesTheCertificate) {
  fakes::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  FakeServer server(certificates);
  server.answer("/x", text_answer("secure"));
  const std::vector<std::string> map = {server.connect_to("shop.example", 8443)};
  platform::ManualClock clock(march_2024());
  platform::CookieStore store(clock);

  platform::HttpTransport trusting({map, certificates.ca_file().string(), {}});
  // The upper-case scheme and mixed-case host still work, and Host is sent lower-cased with its
  // port.
  EXPECT_EQ(http_request_wininet({trusting, store}, "HTTPS://Shop.Example:8443/x"), "secure");
  EXPECT_EQ(server.last_request().header("Host"), "shop.example:8443");

  platform::HttpTransport stranger({map, certificates.stranger_ca_file().string(), {}});
  std::string raw = "untouched";
  EXPECT_EQ(http_request_wininet({stranger, store}, "https://shop.example:8443/x", 0, "", nullptr, nullptr, "",
                                 nullptr, false, {}, {}, &raw),
            "");
  // A certificate failure empties raw, whereas the stopped request left it untouched.
  EXPECT_EQ(raw, "");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST(WinInetAddressParts, HostPortAndPath) {
  struct Case {
    const char* address;
    bool root;
    bool keep_port;
    const char* host;
    int port;
    const char* path;
  };
  // With root set, the first label of a host with three or more labels is dropped, and keep_port
  // appends the port. The port is 443 for https and 80 otherwise, or 0 when it is not numeric. An
  // address with a query and no path gets "/" in front, and the "://" inside the query does not
  // confuse the host.
  const Case cases[] = {
      {"https://shop.example/x", false, false, "shop.example", 443, "/x"},
      {"https://shop.example:8443/x", false, true, "shop.example:8443", 8443, "/x"},
      {"shop.example/x", false, false, "shop.example", 80, "/x"},
      {"Img.Shop.Example:81/a", true, true, "shop.example:81", 81, "/a"},
      {"Img.Shop.Example:81/a", true, false, "shop.example", 81, "/a"},
      {"HTTPS://A.Example", false, false, "a.example", 443, "/"},
      {"http://a.example?u=http://b.example/c", false, false, "a.example", 80, "/?u=http://b.example/c"},
      {"http://a.example:x/", false, false, "a.example", 0, "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_host_part(c.address, c.root, c.keep_port), c.host) << c.address;
    EXPECT_EQ(url_port_number(c.address), c.port) << c.address;
    EXPECT_EQ(url_path_part(c.address), c.path) << c.address;
  }
}

TEST(CharsetConversion, ConvertsBetweenTheNamedCharsets) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  // The one-argument call gives the same result as the explicit utf-8 to gb2312 call below.
  EXPECT_EQ(charset_convert_adodb(utf8), "中文");
  // The three leading bytes of the input do not appear in the output.
  EXPECT_EQ(charset_convert_adodb("\xEF\xBB\xBF" + utf8, "utf-8", "gb2312"), "中文");
  EXPECT_EQ(charset_convert_adodb("\xC5\xE9\xAD\xB1", "Big5", "GBK"), "體面");
  // Converting to UTF-8 adds three leading bytes, and with a fourth argument of 3 they are absent.
  EXPECT_EQ(charset_convert_adodb("中文", "GBK", "UTF-8"), "\xEF\xBB\xBF" + utf8);
  EXPECT_EQ(charset_convert_adodb("中文", "GBK", "UTF-8", 3), utf8);
  // For "Unicode" with 2, the single character comes back as two bytes, the second of them zero.
  EXPECT_EQ(charset_convert_adodb("A", "GBK", "Unicode", 2), std::string("A\0", 2));
  // An unknown charset name gives an empty string.
  EXPECT_EQ(charset_convert_adodb("abc", "klingon", "GBK"), "");
}

}  // namespace
}  // namespace tavrilo::web
