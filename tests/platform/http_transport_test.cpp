/*
 * Drives HttpTransport against local FakeServer instances, which record each request they receive
 * and answer as scripted. The tests cover several areas: the exact header lines sent, thread
 * signal handling during a transfer, requests started from inside the pump of another, body length
 * and framing, refusal of line breaks, redirects hop by hop, time-outs, stops and stall limits,
 * connect-to mapping, proxies and TLS verification. A single transport is reused across the
 * requests of a test, which also shows that state left by one transfer does not spoil the next.
 */
#include "platform/http_transport.h"

#include "fakes/fake_server.h"
#include "fakes/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <thread>
#include <utility>

namespace tavrilo::platform {
namespace {

using fakes::FakeAnswer;
using fakes::FakeServer;
using fakes::text_answer;
using ::testing::ElementsAre;

// Sets only the address, so every other field keeps its HttpRequest default; a test overrides
// whatever it checks.
HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

TEST(HttpTransport, SendsTheCallersLinesInOrderAndNoDefaultsOfItsOwn) {
  FakeServer server;
  server.answer("/a", text_answer("hello"));
  HttpTransport transport;

  HttpRequest request = get(server.url("/a?q=1"));
  request.user_agent = "Agent-X";
  request.header_lines = {"X-Second: 2", "x-first: 1", "Referer: http://shop.example/"};
  const HttpResult result = transport.perform(request);

  ASSERT_TRUE(result.ok()) << result.error_text;
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "hello");
  const auto sent = server.last_request();
  EXPECT_EQ(sent.target, "/a?q=1");
  EXPECT_EQ(sent.version, "HTTP/1.1");
  // Host comes first and User-Agent right after it, then the caller's lines in their given order
  // and spelling. No Accept or other default line is added.
  EXPECT_THAT(sent.header_names(), ElementsAre("Host", "User-Agent", "X-Second", "x-first", "Referer"));
  EXPECT_EQ(sent.header("User-Agent"), "Agent-X");
}

// The agent goes once: the caller's own line where the caller put it, else the given agent
// right after Host (where libcurl puts it), to a proxy as well; none when none is given.
TEST(HttpTransport, TheAgentGoesOnceAndTheCallersOwnLineWins) {
  FakeServer server;
  server.fallback([](const fakes::RecordedRequest&) { return text_answer("ok"); });
  FakeServer proxy;
  proxy.fallback([](const fakes::RecordedRequest&) { return text_answer("via proxy"); });
  HttpTransport transport;

  struct Case {
    const char* name;
    const char* agent;
    std::vector<std::string> lines;
    bool through_proxy;
    std::vector<std::string> expected_names;
    const char* expected_agent;
  };
  // In the second case the caller's lowercase line replaces the given agent and stays where the
  // caller put it. An empty agent sends no User-Agent line at all.
  const Case cases[] = {
      {"given agent", "Agent-X", {"X-A: 1"}, false, {"Host", "User-Agent", "X-A"}, "Agent-X"},
      {"caller's own line", "Agent-X", {"X-A: 1", "user-agent: Mine"}, false, {"Host", "X-A", "user-agent"}, "Mine"},
      {"no agent", "", {"X-A: 1"}, false, {"Host", "X-A"}, ""},
      {"through a proxy", "Agent-X", {"X-A: 1"}, true, {"Host", "User-Agent", "X-A"}, "Agent-X"},
  };
  for (const auto& c : cases) {
    // The proxied request names a host that the transport never contacts directly; only the proxy
    // receives it.
    HttpRequest request = get(c.through_proxy ? "http://shop.example/p" : server.url("/a"));
    if (c.through_proxy) request.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    request.user_agent = c.agent;
    request.header_lines = c.lines;
    ASSERT_TRUE(transport.perform(request).ok()) << c.name;
    const auto sent = (c.through_proxy ? proxy : server).last_request();
    std::vector<std::string> names = sent.header_names();
    // A proxy is also told how to keep the connection; that line is libcurl's own.
    std::erase(names, "Proxy-Connection");
    EXPECT_EQ(names, c.expected_names) << c.name;
    EXPECT_EQ(sent.header("User-Agent"), c.expected_agent) << c.name;
  }
}

// A SIGPIPE raised on the thread during a transfer (a peer that hung up while we wrote) ends
// neither the program nor stays pending for it, and the thread's signal mask is as it was,
// whether or not the thread blocked the signal itself.
TEST(HttpTransport, ASigpipeOfTheTransferIsTakenAwayAndTheMaskRestored) {
  FakeServer server;
  FakeAnswer slow = text_answer("slow");
  slow.delay = std::chrono::milliseconds(100);
  server.answer("/slow", slow);
  HttpTransport transport;
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  const auto blocked = [] {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
  };
  const auto pending = [] {
    sigset_t set;
    sigpending(&set);
    return sigismember(&set, SIGPIPE) == 1;
  };

  // The check runs twice, once with SIGPIPE unblocked and once blocked by the caller, because the
  // transport must restore either mask.
  for (const bool blocked_by_caller : {false, true}) {
    sigset_t before;
    // The mask before the change is saved so the thread's original mask is restored at the end of
    // each round.
    pthread_sigmask(blocked_by_caller ? SIG_BLOCK : SIG_UNBLOCK, &pipe_only, &before);
    HttpRequest request = get(server.url("/slow"));
    bool raised = false;
    // The pump runs while the transfer waits on the 100 ms delay; std::exchange makes it raise the
    // signal only on its first call.
    request.pump = [&] {
      if (!std::exchange(raised, true)) pthread_kill(pthread_self(), SIGPIPE);
    };
    EXPECT_EQ(transport.perform(request).body, "slow") << blocked_by_caller;
    EXPECT_TRUE(raised);
    // A SIGPIPE still pending here would reach the thread once the caller unblocks it.
    EXPECT_FALSE(pending()) << blocked_by_caller;
    EXPECT_EQ(blocked(), blocked_by_caller);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
}

// The thread keeps its transfer machinery from request to request. A request started from
// the pump of a running one (a window event during a wait) must not drive or take the
// outer one's transfer: each gets its own answer, and later requests still work.
TEST(HttpTransport, ARequestStartedFromThePumpOfAnotherGetsItsOwnAnswer) {
  FakeServer server;
  // The outer answer comes while the inner request still waits for its own.
  FakeAnswer outer_answer = text_answer("outer");
  // The outer answer, at 100 ms, arrives while the inner request is still waiting on its 300 ms
  // answer, so the inner wait must not collect the outer transfer's data.
  outer_answer.delay = std::chrono::milliseconds(100);
  FakeAnswer inner_answer = text_answer("inner");
  inner_answer.delay = std::chrono::milliseconds(300);
  server.answer("/outer", outer_answer);
  server.answer("/inner", inner_answer);
  HttpTransport transport;

  std::vector<std::string> inner_bodies;
  HttpRequest outer = get(server.url("/outer"));
  outer.pump = [&] {
    // The emptiness guard limits nesting to one inner request even though the pump is called many
    // times.
    if (inner_bodies.empty()) inner_bodies.push_back(transport.perform(get(server.url("/inner"))).body);
  };
  const HttpResult result = transport.perform(outer);
  ASSERT_TRUE(result.ok()) << result.error_text;
  EXPECT_EQ(result.body, "outer");
  EXPECT_THAT(inner_bodies, ElementsAre("inner"));
  // Runs after the nested use, to show that the thread's reused transfer machinery is still in
  // working order.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(transport.perform(get(server.url("/inner"))).body, "inner");
}

TEST(HttpTransport, PostsTheBodyWithATruthfulLengthAndNoAutomaticTypeOrExpect) {
  FakeServer server;
  server.answer("/post", text_answer("ok"));
  HttpTransport transport;
  const std::string body(5000, 'b');  // large enough for libcurl's own Expect: 100-continue

  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> expected_names;
  };
  // The caller's first Content-Length line keeps its spelling and place but gets the true value,
  // 5000; the later duplicate is dropped. With no line given, one is appended last. No
  // Content-Type or Expect is ever added.
  const Case cases[] = {
      {"no length given", {"X-A: 1"}, {"Host", "X-A", "Content-Length"}},
      {"wrong lengths given twice", {"content-length: 3", "X-A: 1", "Content-Length: 9"},
       {"Host", "content-length", "X-A"}},
      {"caller's own type kept", {"Content-Type: text/plain"}, {"Host", "Content-Type", "Content-Length"}},
  };
  for (const auto& c : cases) {
    HttpRequest request = get(server.url("/post"));
    request.method = "POST";
    request.body = body;
    request.header_lines = c.lines;
    const auto result = transport.perform(request);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error_text;
    const auto sent = server.last_request();
    EXPECT_EQ(sent.header_names(), c.expected_names) << c.name;
    // Exactly one length line must arrive, whatever the caller sent.
    EXPECT_EQ(sent.header_count("Content-Length"), 1u) << c.name;
    EXPECT_EQ(sent.header("Content-Length"), "5000") << c.name;
    EXPECT_EQ(sent.body, body) << c.name;
  }
}

TEST(HttpTransport, AGetNeverAnnouncesABodyAndAnEmptyValueIsSentEmpty) {
  FakeServer server;
  server.answer("/g", text_answer("ok"));
  HttpTransport transport;
  HttpRequest request = get(server.url("/g"));
  // A GET drops the Content-Length line, and "X-Empty:" goes out with an empty value. The line
  // without a colon and the empty line are dropped, and leading blanks are stripped from the name
  // "X-Indented".
  request.header_lines = {"Content-Length: 12", "X-Empty:", "not a header line", "", "  X-Indented: 1"};
  ASSERT_TRUE(transport.perform(request).ok());
  const auto sent = server.last_request();
  EXPECT_THAT(sent.header_names(), ElementsAre("Host", "X-Empty", "X-Indented"));
  EXPECT_EQ(sent.header("X-Empty"), "");
}

TEST(HttpTransport, RefusesHeaderLinesAndAddressesHoldingLineBreaks) {
  FakeServer server;
  HttpTransport transport;
  const std::vector<std::string> bad_lines[] = {
      {"X-A: 1\r\nInjected: yes"}, {"X-A: 1\nInjected: yes"}, {"X-A: 1\rInjected: yes"},
      {std::string("X-A: 1\0B", 8)}};
  for (const auto& lines : bad_lines) {
    HttpRequest request = get(server.url("/x"));
    request.header_lines = lines;
    const auto result = transport.perform(request);
    EXPECT_EQ(result.error, HttpError::invalid_request);
  }
  EXPECT_EQ(transport.perform(get(server.url("/x\r\nInjected: yes"))).error, HttpError::invalid_request);
  HttpRequest bad_method = get(server.url("/x"));
  bad_method.method = "GET /y HTTP/1.1\r\nX:";
  EXPECT_EQ(transport.perform(bad_method).error, HttpError::invalid_request);
  // Every refusal happens before any connection, so the server saw nothing.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpTransport, BlanksAndGbkBytesInTheAddressGoOutPercentEncoded) {
  FakeServer server;
  server.fallback([](const fakes::RecordedRequest&) { return text_answer("ok"); });
  HttpTransport transport;
  // The blank becomes %20 and the non-ASCII character is sent as its GBK bytes, each
  // percent-encoded.
  ASSERT_TRUE(transport.perform(get(server.url("/s?k=a b&w=中"))).ok());
  EXPECT_EQ(server.last_request().target, "/s?k=a%20b&w=%D6%D0");
}

TEST(HttpTransport, AHeaderBlockOverEightKilobytesArrivesWhole) {
  FakeServer server;
  FakeAnswer big = text_answer("body");
  big.header_lines.push_back("X-Padding: " + std::string(9000, 'p'));
  big.header_lines.push_back("Set-Cookie: late=1; path=/");
  server.answer("/big", big);
  HttpTransport transport;

  const auto result = transport.perform(get(server.url("/big")));
  ASSERT_TRUE(result.ok());
  // raw_headers holds the status line and every header line, well past 8 KiB, so a cookie placed
  // after the padding is still found.
  EXPECT_GT(result.raw_headers.size(), 9000u);
  EXPECT_TRUE(result.raw_headers.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(result.raw_headers.find("\r\nSet-Cookie: late=1; path=/\r\n"), std::string::npos);
  ASSERT_EQ(result.hops.size(), 1u);
  // A single hop is recorded when there is no redirect, and its Set-Cookie values are parsed
  // without the header name.
  EXPECT_THAT(result.hops[0].set_cookies, ElementsAre("late=1; path=/"));
}

TEST(HttpTransport, BodiesArriveAsSentWithoutDecoding) {
  FakeServer server;
  FakeAnswer chunked = text_answer(std::string(3000, 'c'));
  chunked.framing = FakeAnswer::Framing::chunked;
  server.answer("/chunked", chunked);
  FakeAnswer slow = text_answer(std::string(300, 's'));
  slow.body_pause = std::chrono::milliseconds(1);
  server.answer("/slow", slow);
  FakeAnswer gzip = text_answer(std::string("\x1f\x8b\x08\x00 not really gzip", 21));
  gzip.header_lines.push_back("Content-Encoding: gzip");
  server.answer("/gzip", gzip);
  FakeAnswer closing = text_answer("until the end");
  closing.framing = FakeAnswer::Framing::until_close;
  server.answer("/close", closing);
  HttpTransport transport;

  // Chunked framing is removed and only the joined data is returned.
  EXPECT_EQ(transport.perform(get(server.url("/chunked"))).body, std::string(3000, 'c'));
  EXPECT_EQ(transport.perform(get(server.url("/slow"))).body, std::string(300, 's'));
  // The gzip bytes come back exactly as sent: Content-Encoding is not acted on.
  EXPECT_EQ(transport.perform(get(server.url("/gzip"))).body, gzip.body);
  // With neither a length nor chunks, the body runs until the server closes the connection.
  EXPECT_EQ(transport.perform(get(server.url("/close"))).body, "until the end");
}

TEST(HttpTransport, ReportsFailuresWithTheirHeadersButNeverPartOfABody) {
  FakeServer server;
  FakeAnswer short_body = text_answer("only part");
  short_body.announced_length = 100;
  server.answer("/short", short_body);
  FakeAnswer hang_up;
  hang_up.hang_up = true;
  server.answer("/hangup", hang_up);
  FakeAnswer error = text_answer("broken");
  error.status = 500;
  server.answer("/error", error);
  HttpTransport transport;

  // Nine bytes arrive against an announced 100: the result is an error, yet status and headers are
  // still reported.
  const auto truncated = transport.perform(get(server.url("/short")));
  EXPECT_EQ(truncated.error, HttpError::truncated);
  EXPECT_EQ(truncated.body, "");  // a piece of the answer is not the answer
  EXPECT_EQ(truncated.status, 200);
  EXPECT_THAT(truncated.raw_headers, ::testing::HasSubstr("Content-Length: 100"));

  // A server that hangs up without answering leaves status 0 and no headers.
  const auto empty = transport.perform(get(server.url("/hangup")));
  EXPECT_FALSE(empty.ok());
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(empty.raw_headers.empty());

  const auto failed = transport.perform(get(server.url("/error")));
  EXPECT_TRUE(failed.ok());  // an error status is an answer
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "broken");

  HttpRequest capped = get(server.url("/error"));
  // The 6-byte body "broken" exceeds the cap of 3, so the body is dropped and too_large is
  // reported.
  capped.max_body_bytes = 3;
  const auto too_large = transport.perform(capped);
  EXPECT_EQ(too_large.error, HttpError::too_large);
  EXPECT_EQ(too_large.body, "");
  // The cap bounds memory at tens of megabytes, not hundreds.
  EXPECT_LE(HttpRequest().max_body_bytes, std::size_t{64} << 20);

  FakeServer gone;
  const std::string dead_url = gone.url("/");
  gone.stop();
  // The stopped server's port no longer accepts connections, which is reported as refused rather
  // than as a time-out.
  EXPECT_EQ(transport.perform(get(dead_url)).error, HttpError::refused);
}

// Sets up a redirect chain. /first sends a 302 with a relative target to /second, /second sends a
// 301 with an absolute target to /final, and each hop sets its own hop=N cookie. /keep sends a
// 307, /loop redirects to itself, and /ftp points to a scheme that cannot be followed.
class Redirects : public ::testing::Test {
 protected:
  Redirects() {
    FakeAnswer first = fakes::redirect_answer(302, "/second");
    first.header_lines.push_back("Set-Cookie: hop=1");
    server.answer("/first", first);
    FakeAnswer second = fakes::redirect_answer(301, server.url("/final"));
    second.header_lines.push_back("Set-Cookie: hop=2");
    server.answer("/second", second);
    FakeAnswer final_answer = text_answer("arrived");
    final_answer.header_lines.push_back("Set-Cookie: hop=3");
    server.answer("/final", final_answer);
    server.answer("/keep", fakes::redirect_answer(307, "/final"));
    server.answer("/loop", fakes::redirect_answer(302, "/loop"));
    server.answer("/ftp", fakes::redirect_answer(302, "ftp://127.0.0.1/file"));
  }
  FakeServer server;
  HttpTransport transport;
};

TEST_F(Redirects, AreFollowedHopByHopAndTheFinalAnswerIsReported) {
  HttpRequest request = get(server.url("/first"));
  std::vector<std::string> answered;
  // on_answer is called once per hop with that hop's address, including the final hop.
  request.on_answer = [&](const HttpHop& hop) { answered.push_back(hop.url); };
  // on_redirect lets the caller rewrite the next request; here it replaces the header lines with a
  // cookie from the previous hop.
  request.on_redirect = [&](const HttpHop& previous, HttpRequest& next) {
    next.header_lines = {"Cookie: " + previous.set_cookies.at(0)};
  };
  const auto result = transport.perform(request);

  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.body, "arrived");
  EXPECT_EQ(result.final_url, server.url("/final"));
  EXPECT_TRUE(result.raw_headers.find("hop=3") != std::string::npos);
  // raw_headers belong to the final hop only, so no Location line from earlier hops appears.
  EXPECT_TRUE(result.raw_headers.find("Location") == std::string::npos);
  ASSERT_EQ(result.hops.size(), 3u);
  EXPECT_EQ(result.hops[0].status, 302);
  EXPECT_THAT(result.hops[1].set_cookies, ElementsAre("hop=2"));
  EXPECT_THAT(answered, ElementsAre(server.url("/first"), server.url("/second"), server.url("/final")));
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].header("Cookie"), "hop=1");
  EXPECT_EQ(sent[2].header("Cookie"), "hop=2");
}

TEST_F(Redirects, PostTurnsIntoGetOn302ButKeepsItsBodyOn307) {
  for (const char* path : {"/first", "/keep"}) {
    HttpRequest request = get(server.url(path));
    request.method = "POST";
    request.body = "a=1";
    request.header_lines = {"Content-Type: application/x-www-form-urlencoded", "X-Keep: 1"};
    ASSERT_TRUE(transport.perform(request).ok());
  }
  const auto sent = server.requests();
  // /first costs three requests and /keep costs two. sent[1] is the request to /second after the
  // 302, and sent[4] is the request to /final after the 307.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].body, "");
  // When a POST turns into a GET, the body's Content-Type is dropped but the caller's other lines
  // are kept.
  EXPECT_FALSE(sent[1].has_header("Content-Type"));
  EXPECT_EQ(sent[1].header("X-Keep"), "1");
  EXPECT_EQ(sent[4].method, "POST");
  EXPECT_EQ(sent[4].body, "a=1");
  EXPECT_EQ(sent[4].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(Redirects, RefusedLoopingOrUnfollowableRedirectsHandBackTheRedirectItself) {
  HttpRequest refused = get(server.url("/first"));
  refused.follow_redirects = false;
  const auto own = transport.perform(refused);
  EXPECT_TRUE(own.ok());
  EXPECT_EQ(own.status, 302);
  EXPECT_EQ(own.body, "moved");
  // header_value matches the name in any case, so the lowercase lookup still finds the Location
  // line.
  EXPECT_EQ(header_value(own.raw_headers, "location"), "/second");

  HttpRequest looping = get(server.url("/loop"));
  looping.max_redirects = 3;
  const auto loop = transport.perform(looping);
  EXPECT_EQ(loop.error, HttpError::too_many_redirects);
  EXPECT_EQ(loop.status, 302);
  // One request came from the refused case, plus one initial and three followed requests of the
  // loop, for a total of 5. The status reported for the loop is that of the last hop.
  EXPECT_EQ(server.request_count(), 5u);

  const auto ftp = transport.perform(get(server.url("/ftp")));
  // A redirect to a scheme that cannot be followed is returned as an ordinary answer, not as an
  // error.
  EXPECT_TRUE(ftp.ok());
  EXPECT_EQ(ftp.status, 302);
}

TEST(HttpTransport, ATimeOutOrAStopAbortsATransferThatNeverAnswers) {
  FakeServer server;
  FakeAnswer never;
  never.never = true;
  server.answer("/never", never);
  HttpTransport transport;

  HttpRequest timed = get(server.url("/never"));
  timed.timeout = std::chrono::milliseconds(200);
  const auto late = transport.perform(timed);
  EXPECT_EQ(late.error, HttpError::timed_out);
  EXPECT_TRUE(late.timed_out);
  EXPECT_EQ(late.status, 0);

  std::stop_source stop;
  HttpRequest stoppable = get(server.url("/never"));
  stoppable.stop = stop.get_token();
  std::thread stopper([&] {
    // Waiting for the second request (the timed one plus this one) ensures the stop lands during
    // the transfer rather than before it.
    server.wait_for_requests(2, std::chrono::seconds(10));
    stop.request_stop();
  });
  const auto stopped = transport.perform(stoppable);
  stopper.join();
  EXPECT_EQ(stopped.error, HttpError::stopped);

  std::atomic<bool> abort{true};
  HttpRequest aborted = get(server.url("/never"));
  aborted.abort = &abort;
  // An abort flag that is already set also ends the request as stopped.
  EXPECT_EQ(transport.perform(aborted).error, HttpError::stopped);
}

TEST(HttpTransport, EveryTransferEndsWhenNothingMovesForItsStallLimit) {
  FakeServer server;
  FakeAnswer never;
  never.never = true;
  server.answer("/never", never);
  // A server that answers its headers, then drips the body too slowly.
  FakeAnswer dripping = text_answer(std::string(256, 'x'));
  // The 2000 ms pause between body pieces is far above the 300 ms stall limit set below, yet the
  // answer as a whole never stops arriving.
  dripping.body_pause = std::chrono::milliseconds(2000);
  server.answer("/drip", dripping);
  HttpTransport transport;

  // With no time-out of its own a request still has the default stall limit.
  EXPECT_GT(HttpRequest().stall_limit.count(), 0);
  for (const char* path : {"/never", "/drip"}) {
    HttpRequest request = get(server.url(path));
    request.stall_limit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const auto result = transport.perform(request);
    // Finishing under 2 s shows that the limit ends the transfer and the drip's own pace does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
    EXPECT_EQ(result.error, HttpError::timed_out) << path;
    EXPECT_EQ(result.body, "") << path;
  }
}

TEST(HttpTransport, ConnectToKeepsTheAddressAndTheHostLine) {
  FakeServer server;
  server.answer("/x", text_answer("mapped"));
  // The first member is the connect-to list; the empty second member means no extra CA file.
  HttpTransport transport({{server.connect_to("shop.example", 80)}, {}, {}});

  const auto result = transport.perform(get("http://shop.example/x"));
  ASSERT_TRUE(result.ok()) << result.error_text;
  EXPECT_EQ(result.body, "mapped");
  // The connection is remapped, but the Host line still names the address's host.
  EXPECT_EQ(server.last_request().header("Host"), "shop.example");
}

TEST(HttpTransport, ProxiesAreOnlyThoseAskedFor) {
  FakeServer proxy;
  proxy.fallback([](const fakes::RecordedRequest&) { return text_answer("via proxy"); });
  FakeServer direct;
  direct.answer("/d", text_answer("direct"));
  HttpTransport transport;

  HttpRequest through = get("http://shop.example/p");
  through.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  const auto proxied = transport.perform(through);
  EXPECT_EQ(proxied.body, "via proxy");
  // Through a proxy, the request target is the full absolute address.
  EXPECT_EQ(proxy.last_request().target, "http://shop.example/p");

  // A proxy of the environment is never used.
  ::setenv("http_proxy", proxy.url("").c_str(), 1);
  const auto plain = transport.perform(get(direct.url("/d")));
  ::unsetenv("http_proxy");
  EXPECT_EQ(plain.body, "direct");
  // The count is still the one proxied request, so the direct request ignored http_proxy.
  EXPECT_EQ(proxy.request_count(), 1u);
}

class Tls : public ::testing::Test {
 protected:
  // The certificates are made by running the openssl tool, so every TLS test stops here if that
  // failed.
  void SetUp() override { ASSERT_TRUE(certificates.ok()) << "the openssl tool failed"; }
  fakes::TestCertificates certificates;
};

TEST_F(Tls, TheExtraCaIsTrustedAndAnExplicitPortIsHonoured) {
  FakeServer server(certificates);
  ASSERT_TRUE(server.ok());
  server.answer("/secure", text_answer("secret"));
  // The connect-to entry names the address's own port: were the port dropped, the request
  // would go to port 443 of a host that does not exist.
  TransportSettings settings{{server.connect_to("shop.example", 8443)}, certificates.ca_file().string(), {}};
  HttpTransport transport(settings);

  const auto result = transport.perform(get("https://shop.example:8443/secure"));
  ASSERT_TRUE(result.ok()) << result.error_text;
  EXPECT_EQ(result.body, "secret");
  // A non-default port is kept in the Host line.
  EXPECT_EQ(server.last_request().header("Host"), "shop.example:8443");
}

TEST_F(Tls, CertificatesAreAlwaysVerified) {
  FakeServer server(certificates);
  ASSERT_TRUE(server.ok());
  server.answer("/secure", text_answer("secret"));
  const std::string entry = server.connect_to("shop.example", 443);

  HttpTransport system_only({{entry}, {}, {}});
  // Three failures follow: the system trust alone, a CA that did not sign the certificate, and a
  // host name the certificate does not carry. Each fails with a tls error.
  EXPECT_EQ(system_only.perform(get("https://shop.example/secure")).error, HttpError::tls);
  HttpTransport stranger({{entry}, certificates.stranger_ca_file().string(), {}});
  EXPECT_EQ(stranger.perform(get("https://shop.example/secure")).error, HttpError::tls);
  // The certificate names shop.example, not this host.
  HttpTransport wrong_name({{server.connect_to("wrong.test", 443)}, certificates.ca_file().string(), {}});
  EXPECT_EQ(wrong_name.perform(get("https://wrong.test/secure")).error, HttpError::tls);
  // Verification fails before any request is sent, so the server records none.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(HeaderValue, FindsTheFirstLineOfANameInAnyCase) {
  // The first matching line wins whatever its case, blanks around the value are trimmed, and the
  // status line is never taken for a header.
  const std::string raw = "HTTP/1.1 200 OK\r\nset-cookie: a=1\r\nSet-Cookie: b=2\r\nX-Long:  v  \r\n";
  EXPECT_EQ(header_value(raw, "Set-Cookie"), "a=1");
  EXPECT_EQ(header_value(raw, "x-long"), "v");
  // An absent header gives an empty string, the same result as a header present with an empty
  // value.
  EXPECT_EQ(header_value(raw, "Missing"), "");
}

}  // namespace
}  // namespace tavrilo::platform
