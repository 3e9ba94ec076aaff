/*
 * Checks how PageRelay decides between a fetched page and a relayed one. A page that already holds
 * the marker is returned as it came. Any other page is fetched again through the injected
 * exchange, and the exchange's answer is returned. RecordedRelay supplies that exchange as a
 * lambda that logs every call's four parts and always replies with `answer`, plus an endpoint
 * lambda. The cases check the request's shape, the optional conversion from UTF-8, and the "0"
 * given when a handshake fails or no exchange exists.
 */
#include "collect/page_relay.h"

#include "support/gbk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace tavrilo::collect {
namespace {

struct Call {
  std::string base, path, script, payload;
};

// A relay whose exchange is recorded and answers `answer`.
struct RecordedRelay {
  // The exchange lambda reads `this->answer` only when called. That is why `answer` can be
  // initialised after `relay`, even though the lambda is handed over first.
  explicit RecordedRelay(std::string answer)
      : relay([this](std::string_view base, std::string_view path, std::string_view script,
                     std::string_view payload) {
                calls.push_back({std::string(base), std::string(path), std::string(script), std::string(payload)});
                // The reply carries the recorded answer and an empty second member, so every call
                // returns whatever `answer` holds at that moment.
                return web::RequestAnswer{this->answer, {}};
              },
              [] { return RelayEndpoint{"http://service.tavrilo.invalid/", "zqvapp/"}; }),
        answer(std::move(answer)) {}
  std::vector<Call> calls;
  PageRelay relay;
  std::string answer;
};

// The marker "淘宝网" is in the page, so the page comes back unchanged and `calls` stays empty.
TEST(PageRelay, PageWithTheMarkerIsKeptWithoutAnyExchange) {
  RecordedRelay r("relayed");
  EXPECT_EQ(r.relay.collect_relay_fallback("<title>x-淘宝网</title>", "淘宝网", "http://item.taobao.com/item.htm?id=1", 0),
            "<title>x-淘宝网</title>");
  EXPECT_TRUE(r.calls.empty());
}

TEST(PageRelay, PageWithoutTheMarkerIsReplacedByTheRelayAnswer) {
  RecordedRelay r("<title>y-淘宝网</title>");
  const std::string address = "http://item.taobao.com/item.htm?id=2";
  // The marker test respects letter case.
  EXPECT_EQ(r.relay.collect_relay_fallback("<IMG src=1>", "<img", address, 0), "<title>y-淘宝网</title>");
  // Exactly one exchange is made. Its base and path come from the endpoint lambda, and the script
  // name is fixed.
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].base, "http://service.tavrilo.invalid/");
  EXPECT_EQ(r.calls[0].path, "zqvapp/");
  EXPECT_EQ(r.calls[0].script, "baobei.php");
  // The payload is a fixed prefix, then the separator "|zqv|", then the item address.
  EXPECT_EQ(r.calls[0].payload, "看看这个宝贝能否加载哦|zqv|" + address);
}

// A last argument of 1 converts the relayed answer from UTF-8. A last argument of 0 returns the
// answer's bytes unchanged.
TEST(PageRelay, AnswerIsConvertedFromUtf8OnlyWhenAsked) {
  const std::string utf8 = "\xE6\xB7\x98\xE5\xAE\x9D";  // 淘宝 in UTF-8
  RecordedRelay r(utf8);
  EXPECT_EQ(r.relay.collect_relay_fallback("", "marker", "http://a.example/1", 1), "淘宝");
  EXPECT_EQ(r.relay.collect_relay_fallback("", "marker", "http://a.example/1", 0), utf8);
}

TEST(PageRelay, FailedHandshakeGivesZeroAndBlankAddressesAreNotRelayed) {
  RecordedRelay r("0");
  // An answer of "0" is passed back as it is.
  EXPECT_EQ(r.relay.collect_relay_fallback("login wall", "淘宝网", "http://item.taobao.com/item.htm?id=3", 0), "0");
  // An address of only blanks returns "" without any exchange, so the call count below stays at 1.
  EXPECT_EQ(r.relay.collect_relay_fallback("", "淘宝网", "  ", 0), "");
  EXPECT_EQ(r.calls.size(), 1u);
  // Without an exchange at all the relay fails as a failed handshake does.
  PageRelay none(nullptr, nullptr);
  // With a null exchange and a null endpoint, the result is "0" just as a failed handshake gives.
  EXPECT_EQ(none.collect_relay_fallback("", "淘宝网", "http://item.taobao.com/item.htm?id=3", 0), "0");
}

}  // namespace
}  // namespace tavrilo::collect
