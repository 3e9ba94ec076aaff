/*
 * Tests the maker-service exchange in two setups. One fixture hands the exchange post routines
 * that call FakeMakerService in-process and count each routine's posts. The other runs the real
 * request routines over HttpTransport against FakeServer. Every call first posts a form hash to
 * formhash.php and takes a token from the answer. It then posts the encoded token and payload to
 * the script and splits the decoded answer on the field separator. Further tests cover the relay's
 * raw page or "0", the blank-answer resend through the timed routine, the failure reasons, the
 * fake's marker blocks and random_alnum_text.
 */
#include "web/maker_service.h"

#include "fakes/fake_maker_service.h"
#include "fakes/fake_server.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "platform/seller_port.h"
#include "support/gbk.h"
#include "web/encoding.h"
#include "web/record_scrambler.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrilo::web {
namespace {

using fakes::FakeMakerService;

// Base address and script folder. Every call joins them, so the fake sees paths such as
// "/zqvapp/formhash.php".
constexpr const char* kBase = "http://maker.example/";
constexpr const char* kPath = "zqvapp/";

std::string path_of(const std::string& address) {
  const auto scheme = address.find("://");
  const auto slash = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : address.substr(slash);
}

// True only for ASCII letters and digits. An empty text passes.
bool alnum_only(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The exchange talking to the fake in-process, counting the posts of each routine.
class MakerExchangeTest : public ::testing::Test {
 protected:
  // Both routines capture `this` and read the counters and switches at post time, so a test can
  // change them after the exchange is built.
  MakerServicePost posts() {
    MakerServicePost post;
    post.first = [this](const std::string& address, const std::string& body) {
      ++first_posts;
      // A blank answer from the first routine is what drives the exchange to resend through the
      // retry routine.
      if (first_answers_blank) return RequestAnswer{"  ", {}};
      return RequestAnswer{service.handle("POST", path_of(address), body).body, {}};
    };
    post.retry = [this](const std::string& address, const std::string& body) {
      ++retry_posts;
      // When set, this text replaces the fake's answer on the retry routine, so a non-blank but
      // unframed reply can be simulated.
      if (!retry_answer.empty()) return RequestAnswer{retry_answer, {}};
      return RequestAnswer{service.handle("POST", path_of(address), body).body, {}};
    };
    return post;
  }

  // Counts every request except the handshake, so a test can prove that no script was reached
  // after a failed handshake.
  std::size_t script_requests() const {
    std::size_t count = 0;
    for (const auto& request : service.requests()) {
      if (request.path != std::string("/") + kPath + "formhash.php") ++count;
    }
    return count;
  }

  FakeMakerService service;
  platform::Random random{7};
  // Default settings, the counting routines and a fixed seed, so the form hashes drawn from
  // `random` repeat from run to run.
  MakerServiceExchange exchange{MakerServiceSettings{}, posts(), random};
  int first_posts = 0;
  int retry_posts = 0;
  bool first_answers_blank = false;
  std::string retry_answer;
};

TEST_F(MakerExchangeTest, HandshakeThenEncodedRequestAndAnswer) {
  service.set_script_answer("echo.php", "成功|zqv|第二|zqv|");
  std::vector<std::string> fields;
  ASSERT_EQ(exchange.maker_service_call(kBase, kPath, "echo.php", "甲|zqv|乙", fields), 2);
  EXPECT_EQ(test::readable(fields[0]), test::readable("成功"));
  EXPECT_EQ(test::readable(fields[1]), test::readable("第二"));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/zqvapp/formhash.php");
  ASSERT_EQ(requests[0].body.rfind("formhash=", 0), 0u);
  // Skips the 9 characters of "formhash=". The rest is the 8-character hash drawn for this call.
  const std::string form_hash = requests[0].body.substr(9);
  EXPECT_EQ(form_hash.size(), 8u);
  EXPECT_TRUE(alnum_only(form_hash)) << form_hash;
  EXPECT_EQ(requests[1].path, "/zqvapp/echo.php");
  ASSERT_EQ(requests[1].body.rfind("data=", 0), 0u);
  // The token is the handshake's second field; the payload follows it.
  const auto payloads = service.received_payloads();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(test::readable(payloads[0]), test::readable("tk1" + form_hash + "|zqv|甲|zqv|乙"));
  const std::string token_and_payload = "tk1" + form_hash + "|zqv|甲|zqv|乙";
  // Each payload byte encodes to 4 characters plus a 4-character frame, and "data=" adds 5. For
  // example, 10 bytes give 5 + 40 + 4 = 49.
  EXPECT_EQ(requests[1].body.size(), 5 + 4 * token_and_payload.size() + 4);
  // Two posts on the first routine: the handshake and the request. Neither needed a resend.
  EXPECT_EQ(first_posts, 2);
  EXPECT_EQ(retry_posts, 0);
}

TEST_F(MakerExchangeTest, EveryCallMakesItsOwnHandshake) {
  service.set_script_answer("echo.php", "ok|zqv|");
  std::vector<std::string> fields;
  EXPECT_EQ(exchange.maker_service_call(kBase, kPath, "echo.php", "x", fields), 1);
  EXPECT_EQ(exchange.maker_service_call(kBase, kPath, "echo.php", "x", fields), 1);
  EXPECT_EQ(service.handshake_count(), 2u);
  const auto payloads = service.received_payloads();
  ASSERT_EQ(payloads.size(), 2u);
  // Each call draws a new form hash, and the fake's token includes it, so the two payloads differ
  // even for the same text.
  EXPECT_NE(payloads[0], payloads[1]);  // fresh form hash, fresh token
}

TEST_F(MakerExchangeTest, AnswerFieldsFollowTheSplittingRule) {
  struct Case {
    const char* name;
    std::string decoded;
    std::vector<std::string> fields;  // empty: the call fails
  } cases[] = {
      {"separator at the end makes no empty field", "one|zqv|", {"one"}},
      {"separator alone", "|zqv|", {""}},
      {"two separators in a row", "a|zqv||zqv|b", {"a", "", "b"}},
      {"bar without the separator fails", "a|b", {}},
      {"no separator at all fails", "plain", {}},
      // 0x81 0x7C is one GBK character whose second byte is "|".
      {"separator inside a GBK character is not one", "x|zqv|\x81|zqv|y", {"x", "\x81|zqv|y"}},
  };
  // The fields start as {"kept"}. A failing call must leave them as they were, while a successful
  // one replaces them with exactly the split fields.
  for (const auto& c : cases) {
    service.set_script_answer("echo.php", c.decoded);
    std::vector<std::string> fields = {"kept"};
    const int count = exchange.maker_service_call(kBase, kPath, "echo.php", "p", fields);
    if (c.fields.empty()) {
      EXPECT_EQ(count, 0) << c.name;
      EXPECT_EQ(fields, std::vector<std::string>{"kept"}) << c.name;
    } else {
      EXPECT_EQ(count, static_cast<int>(c.fields.size())) << c.name;
      EXPECT_EQ(fields, c.fields) << c.name;
    }
  }
}

TEST_F(MakerExchangeTest, FailedHandshakeSendsNoRequest) {
  struct Case {
    const char* name;
    FakeMakerService::Handshake mode;
  } cases[] = {
      {"answer without markers", FakeMakerService::Handshake::unframed},
      {"one field then a bar", FakeMakerService::Handshake::single_field},
      {"no bar", FakeMakerService::Handshake::no_separator},
      {"blank on both routines", FakeMakerService::Handshake::blank},
  };
  service.set_script_answer("echo.php", "ok|zqv|");
  service.set_relay_page("https://item.example/1.htm", "page");
  // Each faulty handshake mode must stop both the plain call (count 0) and the relay call ("0")
  // before any script request.
  for (const auto& c : cases) {
    service.set_handshake(c.mode);
    std::vector<std::string> fields = {"kept"};
    EXPECT_EQ(exchange.maker_service_call(kBase, kPath, "echo.php", "p", fields), 0) << c.name;
    EXPECT_EQ(fields, std::vector<std::string>{"kept"}) << c.name;
    EXPECT_EQ(exchange.maker_service_relay_call(kBase, kPath, kMakerRelayScript.data(),
                                                "看看这个宝贝能否加载哦|zqv|https://item.example/1.htm"),
              "0")
        << c.name;
  }
  EXPECT_EQ(script_requests(), 0u);
}

TEST_F(MakerExchangeTest, BlankFirstAnswerIsSentOnceMoreWithTheTimeoutRoutine) {
  service.set_script_answer("echo.php", "ok|zqv|");
  first_answers_blank = true;
  std::vector<std::string> fields;
  EXPECT_EQ(exchange.maker_service_call(kBase, kPath, "echo.php", "p", fields), 1);
  // The blank first answer applies to both posts, so the handshake and the request each go once
  // through each routine: 2 and 2.
  EXPECT_EQ(first_posts, 2);  // handshake and request
  EXPECT_EQ(retry_posts, 2);

  // The time-out text is not blank: it is not sent again, and holds no frame.
  first_posts = retry_posts = 0;
  retry_answer = "操作超时";
  // The retry's non-blank text ends the handshake there: one post on each routine and a count of
  // 0.
  EXPECT_EQ(exchange.maker_service_call(kBase, kPath, "echo.php", "p", fields), 0);
  EXPECT_EQ(first_posts, 1);
  EXPECT_EQ(retry_posts, 1);
}

TEST_F(MakerExchangeTest, RelayAnswersTheRawPage) {
  const std::string address = "https://item.example/1.htm?id=5";
  // The page holds frame markers and a separator, which shows that the relay hands back the page
  // untouched, not cut or split.
  const std::string page = "<html>DataStart==not decoded==DataEnd 商品|zqv|页</html>";
  service.set_relay_page(address, page);
  const std::string payload = std::string(kMakerRelayPhrase) + std::string(kMakerFieldSeparator) + address;
  EXPECT_EQ(test::readable(exchange.maker_service_relay_call(kBase, kPath, kMakerRelayScript.data(), payload)),
            test::readable(page));
  const auto payloads = service.received_payloads();
  ASSERT_EQ(payloads.size(), 1u);
  // Cuts at the first bar, dropping the token, so only the separator, relay phrase and address are
  // compared.
  EXPECT_EQ(test::readable(payloads[0].substr(payloads[0].find('|'))),
            test::readable("|zqv|看看这个宝贝能否加载哦|zqv|" + address));
}

TEST_F(MakerExchangeTest, FramesAreFoundIgnoringCaseAndTrimmed) {
  // Markers are matched case-insensitively and the blanks around the piece are trimmed. A missing
  // marker on either side gives "".
  EXPECT_EQ(maker_frame_cut("xx datastart==  abc  ==dataend yy"), "abc");
  EXPECT_EQ(maker_frame_cut("DataStart==abc"), "");
  EXPECT_EQ(maker_frame_cut("abc==DataEnd"), "");
  // The nearest left marker before the right one starts the piece.
  EXPECT_EQ(maker_frame_cut("DataStart==old DataStart==new==DataEnd"), "new");
}

// The exchange through the request routines and the transport, against the fake maker
// service on 127.0.0.1 reached as maker.example.
class MakerOverHttp : public ::testing::Test {
 protected:
  // The fake maker is hooked into the server before any test sends a request.
  MakerOverHttp() { maker.attach(server); }

  FakeMakerService maker;  // outlives the server that calls it
  fakes::FakeServer server;
  // The transport sends requests for maker.example port 80 to the fake server.
  platform::HttpTransport transport{{{server.connect_to("maker.example", 80)}, {}, {}}};
  platform::ManualClock clock;
  platform::CookieStore store{clock};
  platform::ScriptedSellerPort seller;
  RequestServices services{transport, store, {}, &seller};
  platform::Random random{11};
  // Unlike the in-process fixture, the posts here come from maker_service_post over the real
  // services.
  MakerServiceExchange exchange{MakerServiceSettings{}, maker_service_post(services), random};
};

TEST_F(MakerOverHttp, CallRunsHandshakeAndRequestOverHttp) {
  maker.set_script_answer("lookup.php", "找到|zqv|42");
  std::vector<std::string> fields;
  ASSERT_EQ(exchange.maker_service_call(kBase, kPath, "lookup.php", "查询|zqv|abc", fields), 2);
  EXPECT_EQ(test::readable(fields[0]), test::readable("找到"));
  EXPECT_EQ(fields[1], "42");

  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/zqvapp/formhash.php");
  EXPECT_EQ(sent[0].header("Host"), "maker.example");
  EXPECT_EQ(sent[1].target, "/zqvapp/lookup.php");
  EXPECT_EQ(sent[1].body.rfind("data=", 0), 0u);
  const auto payloads = maker.received_payloads();
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(test::readable(payloads[0].substr(payloads[0].find('|'))), test::readable("|zqv|查询|zqv|abc"));
  // The services' seller waits on the exchange: at least once for each form-hash character.
  EXPECT_GE(seller.pumps(), static_cast<std::size_t>(kMakerFormHashLength));
}

TEST_F(MakerOverHttp, RelayAnswersTheRawPageOrZeroAfterAFailedHandshake) {
  const std::string address = "https://item.example/item.htm?id=9";
  const std::string page = "<html><title>宝贝</title>\xE5\xAE\x9D utf-8 bytes stay</html>";
  maker.set_relay_page(address, page);
  const std::string payload = std::string(kMakerRelayPhrase) + "|zqv|" + address;
  EXPECT_EQ(test::hex_dump(exchange.maker_service_relay_call(kBase, kPath, "baobei.php", payload)),
            test::hex_dump(page));

  maker.set_handshake(FakeMakerService::Handshake::single_field);
  EXPECT_EQ(exchange.maker_service_relay_call(kBase, kPath, "baobei.php", payload), "0");
  // Only the handshake went out the second time.
  EXPECT_EQ(server.requests().back().target, "/zqvapp/formhash.php");
  // Three requests in all: a handshake and a relay post on the first call, then only a handshake
  // on the second.
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(MakerOverHttp, BlankAnswerIsAskedAgainThroughTheTimedRequest) {
  int handshakes = 0;
  server.route("/zqvapp/formhash.php", [&](const fakes::RecordedRequest& request) {
    // Only the first handshake answer is blank. Later ones, including the resend, go to the maker
    // as usual.
    if (++handshakes == 1) return fakes::text_answer("");
    return maker.handle(request.method, request.path, request.body);
  });
  maker.set_script_answer("lookup.php", "ok|zqv|");
  std::vector<std::string> fields;
  EXPECT_EQ(exchange.maker_service_call(kBase, kPath, "lookup.php", "x", fields), 1);
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("User-Agent"), kAgentSyncRequest);
  EXPECT_EQ(sent[1].header("User-Agent"), kAgentTimedRequest);
  // The resend uses the timed request's agent but repeats the same form-hash body. The script post
  // that follows is back on the sync agent.
  EXPECT_EQ(sent[1].body, sent[0].body);  // the same form hash, sent once more
  EXPECT_EQ(sent[2].header("User-Agent"), kAgentSyncRequest);
}

TEST_F(MakerOverHttp, UnreachableServiceGivesNothing) {
  server.stop();
  std::vector<std::string> fields = {"kept"};
  EXPECT_EQ(exchange.maker_service_call(kBase, kPath, "lookup.php", "x", fields), 0);
  // With the server stopped, neither call returns anything useful, and the fields stay untouched.
  EXPECT_EQ(fields, std::vector<std::string>{"kept"});
  EXPECT_EQ(exchange.maker_service_relay_call(kBase, kPath, "baobei.php", "x"), "0");
}

TEST_F(MakerOverHttp, TheRelaysAnswerCarriesTheReasonOfTheRequestItCameFrom) {
  const std::string address = "https://item.example/item.htm?id=9";
  const std::string payload = std::string(kMakerRelayPhrase) + "|zqv|" + address;
  maker.set_relay_page(address, "<html>page</html>");
  struct Case {
    const char* name;
    const char* failing_path;  // answered with `status` and a page of the proxy's
    int status;
    const char* body;
    const char* reason;
  };
  // The cases share one server and run in order. A failing path's answer is set just before its
  // case runs.
  const Case cases[] = {
      {"relayed", nullptr, 200, "<html>page</html>", ""},
      {"relay request refused by a proxy", "/zqvapp/baobei.php", 502, "<html>502 Bad Gateway</html>", "HTTP 502"},
      // No token: the answer is "0", and the handshake's request says why.
      {"handshake failed", "/zqvapp/formhash.php", 503, "0", "HTTP 503"},
  };
  for (const Case& c : cases) {
    if (c.failing_path != nullptr) {
      // Only the 502 case hands back the proxy's page. When the handshake fails, the body is "0"
      // whatever the page said.
      fakes::FakeAnswer error = fakes::text_answer(c.status == 502 ? c.body : "<html>busy</html>");
      error.status = c.status;
      server.answer(c.failing_path, error);
    }
    // maker_service_relay_answer returns the body together with the failure reason of the request
    // it came from, unlike maker_service_relay_call.
    const RequestAnswer answer = exchange.maker_service_relay_answer(kBase, kPath, "baobei.php", payload);
    EXPECT_EQ(answer.body, c.body) << c.name;
    EXPECT_EQ(answer.failure, c.reason) << c.name;
  }
  server.stop();
  EXPECT_EQ(exchange.maker_service_relay_answer(kBase, kPath, "baobei.php", payload).failure, "连接被拒绝");
}

TEST_F(MakerOverHttp, UpdatePackageComesWithItsLength) {
  // The length is given explicitly so the two zero bytes stay in the 13-byte string.
  const std::string bytes("PK\x03\x04\0\0package", 13);
  maker.set_update_package("m_update947.zip", bytes);
  std::string headers;
  // kConvertNone keeps the zip bytes as they are. The response headers are written to `headers`,
  // so Content-Length can be checked.
  const std::string body = 网页_访问(services, "http://maker.example/zqvapp/zujian/m_update947.zip", 0, {}, {},
                                   {}, {}, kConvertNone, &headers);
  EXPECT_EQ(test::hex_dump(body), test::hex_dump(bytes));
  EXPECT_EQ(platform::header_value(headers, "Content-Length"), "13");
}

// The fake's pages carry the blocks that start-up and the category loader cut out.
TEST(FakeMakerPages, BlocksStandBetweenTheirMarkers) {
  FakeMakerService service;
  service.set_version_items(service.default_version_items("http://maker.example/"));
  service.set_notice("tavriloapp", "", "开机通知");
  service.set_notice("tavriloapp", "tz1", "第一行/换行第二行");
  service.set_notice("kefu", "", "客服QQ 10000");
  service.set_category_entries("mlscategory", {"女装|连衣裙|101", "男装|衬衫|202"});
  service.set_update_package("m_update946.zip", std::string("PK\x03\x04zip", 7));

  // Returns "<missing>" when either marker is absent, so an absent block cannot pass as an empty
  // one.
  const auto cut = [](const std::string& page, const std::string& left, const std::string& right) {
    const auto start = page.find(left);
    if (start == std::string::npos) return std::string("<missing>");
    const auto end = page.find(right, start + left.size());
    if (end == std::string::npos) return std::string("<missing>");
    return page.substr(start + left.size(), end - start - left.size());
  };

  const std::string version = service.handle("GET", "/zqvapp/banben.php", "").body;
  const std::string items = cut(version, "tavriloappStart===", "===Endtavriloapp");
  // The version block holds 23 bar-separated items.
  EXPECT_EQ(text_split(items, "|").size(), 23u);
  // "9.4.6|" is 6 characters, "946|" is 4 and the base address is 21, which makes 31.
  EXPECT_EQ(items.substr(0, 31), "9.4.6|946|http://maker.example/");
  const std::string notices = service.handle("GET", "/zqvapp/tongzhi.php", "").body;
  EXPECT_EQ(test::readable(cut(notices, "tavriloappStart===", "===Endtavriloapp")), test::readable("开机通知"));
  EXPECT_EQ(test::readable(cut(notices, "tavriloapptz1Start===", "===Endtz1tavriloapp")),
            test::readable("第一行/换行第二行"));
  EXPECT_EQ(test::readable(cut(notices, "kefuStart===", "===Endkefu")), test::readable("客服QQ 10000"));

  // Without the blocks on the main pages, the UTF-8 copies still hold them.
  service.set_blocks_on_main_pages(false);
  EXPECT_EQ(cut(service.handle("GET", "/zqvapp/banben.php", "").body, "tavriloappStart===", "==="),
            "<missing>");
  const std::string copy = service.handle("GET", "/blog/banben.htm", "").body;
  EXPECT_EQ(cut(copy, "tavriloappStart===", "===Endtavriloapp"), items);
  EXPECT_EQ(test::readable(gbk_from_utf8(
                cut(service.handle("GET", "/blog/tongzhi.htm", "").body, "kefuStart===", "===Endkefu"))),
            test::readable("客服QQ 10000"));

  const std::string category = service.handle("GET", "/zqvapp/zujian/mlscategory.php", "").body;
  // Category entries are separated by CRLF. Each line is enciphered under the settings'
  // category_file_key, and the second one is read back here.
  const auto lines = text_split(cut(category, "Start===", "===End"), "\r\n");
  ASSERT_EQ(lines.size(), 2u);
  const std::string key = service.settings().category_file_key;
  EXPECT_EQ(test::readable(decipher_text(lines[1], key)), test::readable("男装|衬衫|202"));

  const auto package = service.handle("GET", "/zqvapp/zujian/m_update946.zip", "");
  EXPECT_EQ(package.status, 200);
  EXPECT_EQ(package.body.size(), 7u);
  EXPECT_EQ(service.handle("GET", "/zqvapp/zujian/m_update947.zip", "").status, 404);
  // With the truncation flag, the fake sends 50 of the 100 bytes while announcing a length of 100.
  service.set_update_package("m_update946.zip", std::string(100, 'z'), true);
  const auto truncated = service.handle("GET", "/zqvapp/zujian/m_update946.zip", "");
  EXPECT_EQ(truncated.body.size(), 50u);
  EXPECT_EQ(truncated.announced_length, std::optional<std::size_t>(100));
}

TEST(RandomAlnumText, DrawsLettersAndDigitsFromTheCallersGenerator) {
  platform::Random random(1);
  platform::ScriptedSellerPort seller;
  const std::string first = random_alnum_text(8, random, seller);
  const std::string second = random_alnum_text(8, random);
  EXPECT_EQ(first.size(), 8u);
  // One pump per character drawn: 8 characters give 8 pumps. The call without a seller pumps
  // nothing.
  EXPECT_EQ(seller.pumps(), 8u);  // the windows run between the characters
  EXPECT_TRUE(alnum_only(first)) << first;
  EXPECT_NE(first, second);  // one generator, seeded once: no repeat within a second
  platform::Random same_seed(1);
  // A new generator with the same seed repeats the first draw exactly.
  EXPECT_EQ(random_alnum_text(8, same_seed), first);
  EXPECT_EQ(random_alnum_text(0, random), "");

  // The three classes come up about equally often.
  const std::string many = random_alnum_text(3000, random);
  int digits = 0, upper = 0, lower = 0;
  for (char c : many) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c >= 'A' && c <= 'Z') ++upper;
    else if (c >= 'a' && c <= 'z') ++lower;
  }
  EXPECT_EQ(digits + upper + lower, 3000);
  for (int count : {digits, upper, lower}) {
    EXPECT_GT(count, 850);
    EXPECT_LT(count, 1150);
  }
}

}  // namespace
}  // namespace tavrilo::web
