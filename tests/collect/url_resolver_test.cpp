/*
 * Tests collect_resolve_url, which turns a seller's queue line into an item address, against fake
 * source sites that are reached through a real transport. For each call, the fixture builds a
 * ResolveServices from the fakes' transport settings, a cookie store on a manual clock, a hosts
 * table, a gzip codec, the known-site list and a stop token. The table tests install each case's
 * answers on the shared fake sites, resolve one line, and check both the result and the request
 * paths that were asked. Pages that yield no usable item give kResolveNoTaobaoItem, and addresses
 * that no parser handles give "2". Further tests cover the rewritten caller's line, the hosts
 * table, a stopped token and resolved_item_id_usable.
 */
#include "collect/url_resolver.h"

#include "collect/recording_observer.h"
#include "fakes/fake_wholesale_sites.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/hosts.h"
#include "support/concat.h"
#include "web/encoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrilo::collect {
namespace {

using test::readable;

// The prefix that resolved item addresses start with; expected results append the item id, a "&",
// and the seller's parts joined by "===".
constexpr std::string_view kTaobaoItem = "http://item.taobao.com/item.htm?id=";

// A fresh fixture is built for each TEST_F, but within one table test every case shares the same
// fake sites, so answers and request logs from earlier cases stay in place.
class Resolver : public ::testing::Test {
 protected:
  // The transport takes its settings from the fakes, so every request the resolver sends lands on
  // the fake servers.
  Resolver() : sites(fakes::wholesale_certificate_names()), transport(sites.transport_settings()) {
    gzip.gzip_codec_init();
  }

  // Takes the line by reference because collect_resolve_url rewrites it.
  // CallersLineKeepsTheTrimmedAddressAlone checks that the line is left holding only the trimmed
  // address.
  std::string resolve(std::string& line, std::stop_token stop = {}) {
    const ResolveServices services{{transport, cookies}, hosts, gzip, known_sites, stop};
    return collect_resolve_url(line, services);
  }
  // For temporaries: resolves a copy with a default stop token, which never reports a stop.
  std::string resolve(std::string line) { return resolve(line, {}); }

  std::size_t requests_to(std::string_view host) const { return sites.request_count(host); }

  // Declared before transport because the constructor reads sites.transport_settings(), and
  // members are initialized in declaration order.
  fakes::FakeSourceSites sites;
  // Must stay declared before cookies, which is constructed from it.
  platform::ManualClock clock;
  platform::CookieStore cookies{clock};
  platform::HttpTransport transport;
  platform::Hosts hosts;
  web::GzipCodec gzip;
  // The sites that are accepted as they stand. The 59pi case shows that a link back into a listed
  // site is kept unchanged.
  std::vector<std::string> known_sites{"taobao.com", "59pi.com"};
};

// For each site, checks the resolved address and the exact sequence of paths that were requested
// at that site's host.
TEST_F(Resolver, EachSiteGivesTheTaobaoItemAddress) {
  ASSERT_TRUE(sites.ok());
  struct Case {
    const char* name;
    std::function<void(fakes::FakeSourceSites&)> serve;
    std::string line;
    std::string expected;
    std::string host;              // the host asked
    std::vector<std::string> paths;  // the paths asked there, in order
  };
  // Default answers are registered per host and path, so cases that reuse this page overwrite the
  // answer before they resolve.
  const std::string link_page = "http://www.17zwd.com/item.htm?GID=100234";
  const Case cases[] = {
      {"a link market's https link becomes the http item address, parameters joined by a plain &",
       [](auto& s) {
         // The page's "&amp;" is unescaped and the https scheme gives way to kTaobaoItem's http.
         // Around "===" the blanks are dropped, so " === 45.5===新款连衣裙 " ends up as
         // "&===45.5===新款连衣裙" after the id.
         s.answer(fakes::kWholesaleLinkHost, "/item.htm",
                  fakes::text_answer(fakes::wholesale_link_page(
                      "https://item.taobao.com/item.htm?id=520123456789&amp;spm=a1z10.1-c")));
       },
       link_page + " === 45.5===新款连衣裙 ",
       ::tavrilo::test::concat(kTaobaoItem, "520123456789&spm=a1z10.1-c&===45.5===新款连衣裙"),
       std::string(fakes::kWholesaleLinkHost),
       {"/item.htm"}},
      {"a link market's blank answer is asked again with the timed request",
       [](auto& s) {
         // Answers are served in turn: the blank first answer forces a second request to the same
         // path, and that one yields id 42. Hence the two "/item.htm" entries.
         s.answer_in_turn(fakes::kWholesaleLinkHost, "/item.htm",
                          {fakes::text_answer("   "), fakes::text_answer(fakes::wholesale_link_page(
                                                          "http://item.taobao.com/item.htm?id=42"))});
       },
       link_page, ::tavrilo::test::concat(kTaobaoItem, "42&"), std::string(fakes::kWholesaleLinkHost),
       {"/item.htm", "/item.htm"}},
      {"VVIC's item path is asked at its service",
       [](auto& s) { s.answer(fakes::kVvicHost, "/api/item/88001", fakes::text_answer(fakes::vvic_item_answer("61234"))); },
       "https://www.vvic.com/item/88001===9.9", ::tavrilo::test::concat(kTaobaoItem, "61234&===9.9"),
       std::string(fakes::kVvicHost), {"/api/item/88001"}},
      {"VVIC's query form loses its \"#\"",
       [](auto& s) { s.answer(fakes::kVvicHost, "/api/item/88002", fakes::text_answer(fakes::vvic_item_answer("61235"))); },
       "https://www.vvic.com/item.html?id=88002#", ::tavrilo::test::concat(kTaobaoItem, "61235&"),
       std::string(fakes::kVvicHost), {"/api/item/88002"}},
      {"VVIC's raw gzip answer is fetched again as bytes and inflated",
       [](auto& s) { s.answer(fakes::kVvicHost, "/api/item/88003", fakes::vvic_gzip_answer("61236")); },
       "https://www.vvic.com/item/88003", ::tavrilo::test::concat(kTaobaoItem, "61236&"), std::string(fakes::kVvicHost),
       {"/api/item/88003", "/api/item/88003"}},
      {"VVIC's uuid form needs no request", [](auto&) {},
       "https://www.vvic.com/item/88004?uuid=61237", ::tavrilo::test::concat(kTaobaoItem, "61237&"),
       std::string(fakes::kVvicHost), {}},
      {"a PPKOO page names the num_id",
       [](auto& s) { s.answer(fakes::kPpkooHost, "/item/555", fakes::text_answer(fakes::ppkoo_item_page("71234"))); },
       "http://www.ppkoo.com/item/555===== ===标题", ::tavrilo::test::concat(kTaobaoItem, "71234&===== ===标题"),
       std::string(fakes::kPpkooHost), {"/item/555"}},
      {"a 59pi page gives its link itself",
       [](auto& s) {
         // The link is returned exactly as the page gives it, still https and without the "&", and
         // the seller's "===20" is appended directly.
         s.answer(fakes::k59piHost, "/goods/9",
                  fakes::text_answer(fakes::pi59_item_page("https://item.taobao.com/item.htm?id=81234")));
       },
       "http://www.59pi.com/goods/9===20", "https://item.taobao.com/item.htm?id=81234===20",
       std::string(fakes::k59piHost), {"/goods/9"}},
      {"a 59pi link back into 59pi is kept",
       [](auto& s) {
         // The page's link points into 59pi, which is in known_sites, so it is kept rather than
         // refused.
         s.answer(fakes::k59piHost, "/goods/10",
                  fakes::text_answer(fakes::pi59_item_page("http://www.59pi.com/tb/81235.html")));
       },
       "http://www.59pi.com/goods/10", "http://www.59pi.com/tb/81235.html", std::string(fakes::k59piHost),
       {"/goods/10"}},
  };
  for (const Case& c : cases) {
    // Snapshot of the host's log taken before serving. Requests from earlier cases are skipped, so
    // only this case's paths are compared.
    const std::size_t before = sites.requests(c.host).size();
    c.serve(sites);
    // readable is applied to both sides so that a failure prints the non-ASCII texts legibly.
    EXPECT_EQ(readable(resolve(c.line)), readable(c.expected)) << c.name;
    std::vector<std::string> paths;
    const auto asked = sites.requests(c.host);
    for (std::size_t i = before; i < asked.size(); ++i) paths.emplace_back(asked[i].path);
    EXPECT_EQ(paths, c.paths) << c.name;
  }
}

// Three answers are queued in turn for one path. Only the third carries id 61238, so both the
// result and a count of 3 prove that the resolver went through all three requests.
TEST_F(Resolver, GzipAnswerIsTriedAgainWithTheTimedRequest) {
  // The first raw fetch comes back empty; the timed request gets the compressed answer.
  sites.answer_in_turn(fakes::kVvicHost, "/api/item/9", {fakes::vvic_gzip_answer("1"), fakes::text_answer(""),
                                                         fakes::vvic_gzip_answer("61238")});
  EXPECT_EQ(resolve("https://www.vvic.com/item/9"), ::tavrilo::test::concat(kTaobaoItem, "61238&"));
  EXPECT_EQ(sites.request_count(fakes::kVvicHost), 3u);
}

// Each case must give kResolveNoTaobaoItem: a page with no item link, a host that gives no answer,
// or an id or link whose text could inject parts, headers, user information or paths.
TEST_F(Resolver, LinesThatGiveNoTaobaoItemAreRefused) {
  ASSERT_TRUE(sites.ok());
  struct Case {
    const char* name;
    std::function<void(fakes::FakeSourceSites&)> serve;
    std::string line;
  };
  // These helpers capture the href by value, so each returned serve function outlives the
  // temporary string it was built from.
  const auto link_market = [](std::string href) {
    return [href](fakes::FakeSourceSites& s) {
      s.answer(fakes::kWholesaleLinkHost, "/item.htm", fakes::text_answer(fakes::wholesale_link_page(href)));
    };
  };
  const auto pi59 = [](std::string href) {
    return [href](fakes::FakeSourceSites& s) {
      s.answer(fakes::k59piHost, "/goods/1", fakes::text_answer(fakes::pi59_item_page(href)));
    };
  };
  const auto vvic = [](std::string tid) {
    return [tid](fakes::FakeSourceSites& s) {
      s.answer(fakes::kVvicHost, "/api/item/5", fakes::text_answer(fakes::vvic_item_answer(tid)));
    };
  };
  // Carries seller parts, so a refusal has to win even when the rest of the line is well formed.
  const std::string link_line = "http://www.17zwd.com/item.htm?GID=1===12===标题";
  const Case cases[] = {
      {"a link page without a Taobao link", link_market("http://shop.example.com/1"), link_line},
      {"a link market that does not answer",
       [](auto& s) {
         // An answer with hang_up set is what simulates a link market that never answers.
         fakes::FakeAnswer hang_up;
         hang_up.hang_up = true;
         s.answer(fakes::kWholesaleLinkHost, "/item.htm", hang_up);
       }, link_line},
      // Page text must not add parts to the seller's line or lines to a request.
      {"an id carrying queue-line parts", link_market("http://item.taobao.com/item.htm?id=5201===1===假标题"),
       link_line},
      {"an id carrying a line break", link_market("http://item.taobao.com/item.htm?id=5201\r\nX-Evil: 1"),
       link_line},
      {"an id carrying user information", link_market("http://item.taobao.com/item.htm?id=5201@evil.example"),
       link_line},
      {"an id that is no number", link_market("http://item.taobao.com/item.htm?id=../../etc"), link_line},
      {"a VVIC tid that is a text", vvic("\"61234\""), "https://www.vvic.com/item/5"},
      {"a VVIC tid with a header line", vvic("61234\\r\\nHost: evil"), "https://www.vvic.com/item/5"},
      {"a VVIC uuid that is no number", [](auto&) {}, "https://www.vvic.com/item/5?uuid=6@evil.example"},
      {"a PPKOO page without num_id",
       [](auto& s) { s.answer(fakes::kPpkooHost, "/item/1", fakes::text_answer("<html>sold out</html>")); },
       "http://www.ppkoo.com/item/1"},
      {"a 59pi page without the anchor",
       [](auto& s) { s.answer(fakes::k59piHost, "/goods/1", fakes::text_answer("<a href=\"x\">店铺</a>")); },
       "http://www.59pi.com/goods/1"},
      {"a 59pi link with user information", pi59("http://item.taobao.com@evil.example/item.htm?id=1"),
       "http://www.59pi.com/goods/1"},
      {"a 59pi link carrying queue-line parts", pi59("http://item.taobao.com/item.htm?id=1===0.01"),
       "http://www.59pi.com/goods/1"},
      {"a 59pi link to a local file", pi59("file:///etc/passwd"), "http://www.59pi.com/goods/1"},
  };
  for (const Case& c : cases) {
    c.serve(sites);
    EXPECT_EQ(resolve(c.line), kResolveNoTaobaoItem) << c.name;
  }
}

// These lines are decided from the address alone. The final check shows that no request reaches
// either fake server.
TEST_F(Resolver, KnownSitesPassAndOthersAreRefused) {
  struct Case {
    const char* name;
    std::string line;
    std::string expected;
  };
  // Outer blanks are trimmed, and so is the blank before the first "===", as in "id=1 ===12.5"
  // becoming "id=1===12.5". Empty parts in between are kept.
  const Case cases[] = {
      {"blanks", "  \xA1\xA1 ", ""},
      {"a Taobao address with the seller's data",
       " http://item.taobao.com/item.htm?id=1 ===12.5===标题===H-01===春装===副标题 ",
       "http://item.taobao.com/item.htm?id=1===12.5===标题===H-01===春装===副标题"},
      {"an empty price part stays", "http://item.taobao.com/item.htm?id=1======标题",
       "http://item.taobao.com/item.htm?id=1======标题"},
      // The address alone decides; the seller's data may say anything.
      {"an unknown site whose data names Taobao", "http://www.example.com/1===taobao.com", "2"},
      {"upper-case domains are no match", "http://ITEM.TAOBAO.COM/item.htm?id=1", "2"},
      {"a site without a parser", "http://item.jd.com/100.html", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(readable(resolve(c.line)), readable(c.expected)) << c.name;
  // The sum over the HTTP and HTTPS servers is zero, so neither accepting nor refusing these lines
  // sent any request.
  EXPECT_EQ(sites.http_server().request_count() + sites.https_server().request_count(), 0u);
}

// The returned line keeps the seller's parts, while the caller's string is cut down to the bare
// trimmed address.
TEST_F(Resolver, CallersLineKeepsTheTrimmedAddressAlone) {
  std::string line = "  http://item.taobao.com/item.htm?id=1===9===标题  ";
  resolve(line, {});
  EXPECT_EQ(line, "http://item.taobao.com/item.htm?id=1");
}

// Registering a host under kTaobaoItemHostRole changes the host of the resolved address. The uuid
// form needs no request, so the result comes from the hosts table alone.
TEST_F(Resolver, ResolvedAddressFollowsTheHostsFile) {
  hosts.set(std::string(kTaobaoItemHostRole), "item.taobao.test");
  EXPECT_EQ(resolve("https://www.vvic.com/item/1?uuid=77"), "http://item.taobao.test/item.htm?id=77&");
}

// The stop is requested before the call, so the line is refused and the link market's request
// count stays at zero.
TEST_F(Resolver, StoppedResolverSendsNothing) {
  std::stop_source stop;
  stop.request_stop();
  std::string line = "http://www.17zwd.com/item.htm?GID=1";
  EXPECT_EQ(resolve(line, stop.get_token()), kResolveNoTaobaoItem);
  EXPECT_EQ(sites.request_count(fakes::kWholesaleLinkHost), 0u);
}

// A usable id is digits that may be followed by "&name=value" parameters, percent-escapes
// included. Blanks, line breaks, "@", backslashes, "===", "#", "/", quotes and an overlong run of
// 600 digits are all refused.
TEST(ResolvedItemId, DigitsWithPlainQueryParametersOnly) {
  struct Case {
    std::string id;
    bool usable;
  };
  const Case cases[] = {
      {"520123456789", true},      {"5201&spm=a1z10.1-c", true}, {"5201&x=%E4", true},
      {"", false},                 {"abc", false},               {"52a1", false},
      {"5201 ", false},            {"5201\r", false},            {"5201\n", false},
      {"5201@x", false},           {"5201\\x", false},           {"5201&a===b", false},
      {"5201#frag", false},        {"5201/../x", false},         {"5201&t=\"", false},
      {std::string(600, '1'), false},
  };
  // readable(c.id) names the failing case even when the id holds control characters.
  for (const Case& c : cases) EXPECT_EQ(resolved_item_id_usable(c.id), c.usable) << readable(c.id);
}

}  // namespace
}  // namespace tavrilo::collect
