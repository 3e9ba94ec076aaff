// 2,000 small GETs over loopback through 网页_访问, and as many through the timed request
// routine, each against the same GETs through a bare libcurl easy handle (a fresh handle and
// connection per request; the routines make a fresh connection per request too, on handles
// their thread keeps), in one run. Both sides are warmed up first, then run in blocks of
// 100, taking turns (taking_turns.h: which goes first alternates from one pair of blocks to
// the next), so that drift of the machine falls on both alike. The ratio counter is the
// routine's time over the bare handle's, the median of the pairs of blocks with its spread:
// what header completion (the bare handle sends no header line of its own), the cookie
// store, the redirect loop and the multi-handle wait cost per request.

#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "taking_turns.h"
#include "web/request_routines.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kGets = 2000;

// A small page server on 127.0.0.1 for the length of one benchmark.
class PageServer {
 public:
  PageServer() {
    server_.Get("/small", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body>a small page</body></html>", "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PageServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/small"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string bare_curl_get(const std::string& url) {
  std::string body;
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  return body;
}

// `get` (one GET of the address through a routine of `services`) against the bare handle
// over kGets GETs; `what` names the routine in the printed line.
template <typename Get>
void gets_beside_bare(benchmark::State& state, const char* what, Get get) {
  PageServer server;
  const std::string url = server.url();
  tavrilo::platform::HttpTransport transport;
  tavrilo::platform::ManualClock clock;
  tavrilo::platform::CookieStore store(clock);
  const tavrilo::web::RequestServices services{transport, store};

  constexpr int kBlock = 100;
  for (int i = 0; i < kBlock; ++i) {
    benchmark::DoNotOptimize(get(services, url));
    benchmark::DoNotOptimize(bare_curl_get(url));
  }

  tavrilo::bench::TakingTurns turns;
  for (auto _ : state) {
    for (int done = 0; done < kGets; done += kBlock) {
      turns.time([&] { for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(get(services, url)); },
                 [&] { for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(bare_curl_get(url)); });
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["routine_us_per_get"] = turns.ours_seconds() / runs / kGets * 1e6;
  state.counters["bare_curl_us_per_get"] = turns.reference_seconds() / runs / kGets * 1e6;
  turns.report(state);
  std::printf("%s / bare libcurl over %d GETs: %.2f\n", what, kGets, turns.median_ratio());
}

void BM_TwoThousandGets(benchmark::State& state) {
  gets_beside_bare(state, "synchronous request routine",
                   [](const tavrilo::web::RequestServices& services, const std::string& url) {
                     return tavrilo::web::网页_访问(services, url);
                   });
}
BENCHMARK(BM_TwoThousandGets)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same GETs through the timed request routine (the back-end's requests): what its header
// completion, time-out and cookie routing cost.
void BM_TwoThousandTimedGets(benchmark::State& state) {
  gets_beside_bare(state, "timed request routine",
                   [](const tavrilo::web::RequestServices& services, const std::string& url) {
                     tavrilo::web::TimedRequest request;
                     request.address = url;
                     return tavrilo::web::http_request_timed(services, request).body;
                   });
}
BENCHMARK(BM_TwoThousandTimedGets)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
