// Publishing 200 records of 10 pictures each (2 covers, 2 colour pictures, 3 + 3 detail
// pictures) to the fake marketplace with zero intervals, through the publishing worker,
// against the same 2,000 uploads and 200 saves sent again by a bare libcurl loop (a fresh
// handle per request, as the program's transport makes) in the same run. Both sides are
// warmed up first, then run in blocks of 25 records, taking turns (taking_turns.h: which
// goes first alternates from one block to the next), so that drift of the machine falls
// on both alike; a block whose bare loop goes first sends again the requests of the block
// before it (as many records, the same requests but for the titles). The ratio is the
// program's time over the bare loop's, the median of the blocks' with its spread:
// fetching and fitting the pictures, building the item JSON, the request routines and the
// loop's bookkeeping.
//
// The shop look through a publishing run: 40 items that earlier saves put into a shop of
// 20,000 listings (20 a page; the publish record knows each listing), none, one or five of
// them deleted there since, published again by the publishing worker over the fake
// marketplace, with a wait that returns at once (no intervals). Every row is looked for in
// the shop right before its save: those the shop holds are held, the deleted ones are sent.
// With the goods list's filters honoured each item costs a few requests; with a back-end
// that ignores them the shop is read whole once a run, and read again to confirm what it
// lacks before a deleted item is sent. The counters give the goods-list requests per item;
// the run is set beside the same requests (the goods list's, the deleted items' uploads and
// saves) sent again by a bare libcurl loop, the two taking turns from one run to the next
// (the bare loop, when it goes first, sends the requests of the run before, the same run's):
// the ratio is the run's own cost (reading the pages, the look and the record, the sent
// items' pictures) over the transfers', the median of the runs' with its spread. A long
// reading has its next page asked while it reads one (goods_pages_ahead.h). The run reads
// each page as it came, by the JSON parser (goods_list_answer.h): nothing of it is
// converted or unescaped whole; what it costs beyond the transfers is the reading's own work
// and the request routine's (its header lines, which the bare loop sends only in part: Host,
// Cookie, Content-Type and Referer).

#include "fakes/fake_market.h"
#include "fakes/fake_market_shelf.h"
#include "items/item_record.h"
#include "items/item_store.h"
#include "items/publish_record.h"
#include "market/category_file.h"
#include "market/category_list.h"
#include "market/category_schema.h"
#include "market/market_config.h"
#include "market/market_session.h"
#include "market/publish_context.h"
#include "market/publish_loop.h"
#include "market/shelf_actions.h"
#include "picture/picture_codec.h"
#include "platform/cookie_store.h"
#include "platform/http_transport.h"
#include "platform/paths.h"
#include "taking_turns.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tavrilo;

constexpr int kRecords = 200;
constexpr int kBlock = 25;
constexpr int kWarmUp = 10;

std::string make_picture(int width, int height, int shade) {
  picture::DecodedPicture decoded;
  decoded.allocate(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = decoded.row(y);
    for (int x = 0; x < width; ++x) {
      row[4 * x] = static_cast<std::uint8_t>(x + shade);
      row[4 * x + 1] = static_cast<std::uint8_t>(y);
      row[4 * x + 2] = static_cast<std::uint8_t>(shade);
      row[4 * x + 3] = 255;
    }
  }
  const picture::Bytes bytes = picture::encode_picture(decoded, 2, 85);
  return std::string(bytes.begin(), bytes.end());
}

struct NoShelf : market::ShelfActions {
  std::string market_item_shelf(std::string_view, std::string_view) override { return "成功"; }
};
struct NoDiscount : market::DiscountActions {
  std::string discount_activity_id() override { return {}; }
  std::string discount_activity_discount() override { return {}; }
  std::string market_discount_items_change(std::string_view, std::string_view, std::string_view,
                                           std::string_view) override {
    return {};
  }
};

// What both publishing benchmarks publish with, in a temporary folder of their own: the
// fake marketplace, a back-end logged in to it with the category 连衣裙 chosen and loaded,
// shop actions and a window that do nothing, and a wait that returns at once.
struct PublishingBench {
  explicit PublishingBench(const std::string& name)
      : folder(made_folder(name)),
        config(platform::gbk_name(folder / "Config.ini")),
        backend({transport, cookies}, market::MarketHosts::from(fake.hosts()), config),
        list(backend, folder, {"", "", "fenlei"}) {
    config.write_text("mogujie", "cookie", fake.open_session());
    list.category_file_parse(market::category_line_encipher("女装|连衣裙|1002") + "\r\n" +
                             market::category_line_encipher("女鞋|单鞋|2001") + "\r\n");
    list.combo_select(0);
    choice.category_schema_load();
  }
  ~PublishingBench() { std::filesystem::remove_all(folder); }

  market::PublishServices services() {
    return {backend, categories, shelf, discount, observer, clock, random,
            [](std::chrono::milliseconds, std::stop_token stop) { return !stop.stop_requested(); }};
  }

  static std::filesystem::path made_folder(const std::string& name) {
    const std::filesystem::path made =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    return made;
  }

  std::filesystem::path folder;
  fakes::TestCertificates certificates;
  fakes::FakeMarket fake{certificates};
  platform::ManualClock clock;
  platform::CookieStore cookies{clock};
  platform::HttpTransport transport{fake.hosts().transport_settings()};
  market::IniMarketConfig config;
  market::MarketBackend backend;
  market::CategoryList list;
  platform::Random random{5};
  market::CategoryChoice choice{backend, list, random};
  market::ChosenCategoryPublishing categories{backend, choice};
  NoShelf shelf;
  NoDiscount discount;
  market::PublishObserver observer;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One request as the fake received it, sent again by a bare easy handle.
struct Replay {
  std::string url;
  std::vector<std::string> headers;
  std::string body;
  bool post = false;
};

Replay replay_of(fakes::FakeMarket& fake, const fakes::MarketCall& call) {
  Replay replay;
  replay.url = fake.http_server().url(call.request.target);
  for (const auto& [name, value] : call.request.headers) {
    if (name == "Host" || name == "Cookie" || name == "Content-Type" || name == "Referer") {
      replay.headers.push_back(name + ": " + value);
    }
  }
  replay.post = call.request.method == "POST";
  if (replay.post) {
    replay.headers.push_back("Expect:");
    replay.body = call.request.body;
  }
  return replay;
}

void bare_curl_post(const Replay& request) {
  std::string answer;
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const std::string& line : request.headers) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(easy);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  benchmark::DoNotOptimize(answer);
}

void BM_PublishTwoHundredRecords(benchmark::State& state) {
  PublishingBench bench("tavrilo-publish-bench");
  const std::filesystem::path& folder = bench.folder;
  fakes::FakeMarket& fake = bench.fake;

  // Six picture files; every record names ten of them.
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    const std::filesystem::path path = folder / ("p" + std::to_string(i) + ".jpg");
    std::ofstream(path, std::ios::binary) << make_picture(640, 832, i * 40);
    files.push_back(platform::gbk_name(path));
  }
  auto fields = std::vector<std::string>(items::kItemFieldCount, "@@@");
  fields[0] = "0";
  fields[1] = "0";
  fields[6] = "99";
  fields[7] = "200";
  fields[9] = "黑色,红色";
  fields[10] = "S,M";
  fields[13] = files[0] + "," + files[1];
  fields[14] = files[2] + "," + files[3];
  fields[15] = files[4] + "," + files[5] + "," + files[0];
  fields[17] = files[1] + "," + files[2] + "," + files[3];
  fields[19] = "1002";
  items::ItemStore store;

  using Clock = std::chrono::steady_clock;
  // One block: `records` records published, the requests the fake received kept for the
  // bare loop; gives the time the publishing took.
  std::size_t saved = 0;
  std::vector<Replay> replays;
  const auto publish = [&](int first, int records) {
    store.clear(items::StoreList::MoveQueue);
    for (int i = first; i < first + records; ++i) {
      fields[2] = "连衣裙" + std::to_string(i);
      store.append(items::StoreList::MoveQueue, items::item_record_join(fields));
    }
    fake.forget_calls();
    market::PublishWorker worker(bench.services(), store);
    worker.publish_list_fill(true);
    const auto start = Clock::now();
    worker.publish_start(true);
    worker.wait_until_idle();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    saved += fake.call_count(fakes::MarketHost::backend, "/pcnew/item/save");

    // The same requests, as they arrived, to be sent straight to the fake's port.
    replays.clear();
    for (const fakes::MarketCall& call : fake.calls()) {
      if (call.request.method == "POST") replays.push_back(replay_of(fake, call));
    }
    return seconds;
  };
  // The bare loop: the requests of the last block published.
  const auto bare = [&] {
    const auto start = Clock::now();
    for (const Replay& replay : replays) bare_curl_post(replay);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  tavrilo::bench::TakingTurns turns;
  for (auto _ : state) {
    publish(kRecords, kWarmUp);  // not counted
    bare();
    saved = 0;
    for (int first = 0; first < kRecords; first += kBlock) {
      double program = 0, plain = 0;
      turns.in_order([&] { program = publish(first, kBlock); }, [&] { plain = bare(); });
      turns.add(program, plain);
    }
  }

  const double runs = static_cast<double>(state.iterations());
  state.counters["program_ms_per_record"] = turns.ours_seconds() / runs / kRecords * 1e3;
  state.counters["bare_curl_ms_per_record"] = turns.reference_seconds() / runs / kRecords * 1e3;
  turns.report(state);
  std::printf("publishing %d records of 10 pictures (%zu saves) / bare libcurl sending the same requests: %.2f\n",
              kRecords, saved, turns.median_ratio());
}
BENCHMARK(BM_PublishTwoHundredRecords)->Iterations(1)->Unit(benchmark::kMillisecond);

void bare_curl_get(const Replay& request) {
  std::string answer;
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const std::string& line : request.headers) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(easy);
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  benchmark::DoNotOptimize(answer);
}

constexpr int kLookedItems = 40;

// A publishing run in a shop of `listings` whose goods list treats its filters as `filter`,
// `deleted_items` of the looked-for items' listings deleted.
void shop_look_run_bench(benchmark::State& state, fakes::FakeGoodsFilter filter, int listings, int deleted_items) {
  PublishingBench bench("tavrilo-look-bench");
  fakes::FakeMarket& fake = bench.fake;

  // The items as the earlier saves sent them: a cover and a detail picture each.
  const std::filesystem::path picture = bench.folder / "p.jpg";
  std::ofstream(picture, std::ios::binary) << make_picture(640, 832, 80);
  auto fields = std::vector<std::string>(items::kItemFieldCount, "@@@");
  fields[0] = "0";
  fields[1] = "1";
  fields[6] = "99";
  fields[7] = "200";
  fields[13] = platform::gbk_name(picture);
  fields[15] = platform::gbk_name(picture);
  fields[19] = "1002";
  const int spacing = listings / kLookedItems;
  // The items whose listings went, spread evenly over the run (one: in its middle).
  std::set<int> deleted;
  for (int d = 0; d < deleted_items; ++d) {
    deleted.insert((d * kLookedItems / deleted_items + kLookedItems / deleted_items / 2) * spacing);
  }
  std::vector<std::pair<std::string, std::string>> looked;  // listing id, record
  for (int k = 0; k < kLookedItems; ++k) {
    fields[2] = "样品" + std::to_string(k * spacing) + "号连衣裙";
    looked.emplace_back(std::to_string(500000 + k * spacing), items::item_record_join(fields));
  }
  std::vector<fakes::FakeGoods> shop;
  for (int n = 0; n < listings; ++n) {
    fakes::FakeGoods g;
    g.item_id = std::to_string(500000 + n);
    g.title = "样品" + std::to_string(n) + "号连衣裙";
    g.place = n % 2 == 0 ? fakes::FakeGoods::Place::on_sale : fakes::FakeGoods::Place::warehouse;
    if (deleted.count(n) > 0) g.place = fakes::FakeGoods::Place::deleted;
    shop.push_back(std::move(g));
  }

  using Clock = std::chrono::steady_clock;
  std::size_t requests = 0, saves = 0;
  std::vector<Replay> replays;  // the requests of the last run
  // One run over the shop as it stood before the deleted items were sent again; gives the
  // time the run took and keeps its requests for the bare loop.
  const auto run = [&] {
    fake.with_part<fakes::FakeShelfState>([&](fakes::FakeShelfState& s) {
      s.goods = shop;
      s.goods_page_size = 20;
      s.goods_filter = filter;
    });
    items::PublishRecord record;
    items::ItemStore store;
    for (const auto& [item_id, text] : looked) {
      items::PublishMemory known;
      known.state = items::PublishMemory::State::published;
      known.item_id = item_id;
      known.title = items::publish_sent_title(text);
      record.remember(text, known);
      store.append(items::StoreList::MoveQueue, text);
    }
    market::PublishServices services = bench.services();
    services.publish_record = &record;
    market::PublishWorker worker(services, store);
    worker.publish_list_fill(true);
    fake.forget_calls();
    const auto start = Clock::now();
    worker.publish_start(true);
    worker.wait_until_idle();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    requests += fake.call_count(fakes::MarketHost::backend, "/pcx/item/list");
    saves += fake.call_count(fakes::MarketHost::backend, "/pcnew/item/save");

    replays.clear();
    for (const fakes::MarketCall& call : fake.calls()) replays.push_back(replay_of(fake, call));
    return seconds;
  };
  const auto bare = [&] {
    const auto start = Clock::now();
    for (const Replay& replay : replays) replay.post ? bare_curl_post(replay) : bare_curl_get(replay);
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  tavrilo::bench::TakingTurns turns;
  for (auto _ : state) {
    double run_once = 0, bare_once = 0;
    turns.in_order([&] { run_once = run(); }, [&] { bare_once = bare(); });
    turns.add(run_once, bare_once);
  }

  const double runs = static_cast<double>(state.iterations());
  state.counters["requests_per_item"] = static_cast<double>(requests) / runs / kLookedItems;
  state.counters["run_ms_per_item"] = turns.ours_seconds() / runs / kLookedItems * 1e3;
  state.counters["bare_curl_ms_per_item"] = turns.reference_seconds() / runs / kLookedItems * 1e3;
  state.counters["saves_per_run"] = static_cast<double>(saves) / runs;
  turns.report(state);
  std::printf("publishing run at %d listings, %d deleted, filters %s: %.1f goods-list requests and %.2f ms per item, "
              "%.0f save(s) a run; / bare libcurl sending the same requests: %.2f\n",
              listings, deleted_items, filter == fakes::FakeGoodsFilter::ignored ? "ignored (the shop read whole)" : "honoured",
              static_cast<double>(requests) / runs / kLookedItems, turns.ours_seconds() / runs / kLookedItems * 1e3,
              static_cast<double>(saves) / runs, turns.median_ratio());
}

// Arguments: the shop's listings, the looked-for items deleted from it.
void BM_ShopLookRunFiltersHonoured(benchmark::State& state) {
  shop_look_run_bench(state, fakes::FakeGoodsFilter::substring, static_cast<int>(state.range(0)),
                      static_cast<int>(state.range(1)));
}
BENCHMARK(BM_ShopLookRunFiltersHonoured)->Args({20000, 1})->Args({200000, 1})->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_ShopLookRunFiltersIgnored(benchmark::State& state) {
  shop_look_run_bench(state, fakes::FakeGoodsFilter::ignored, static_cast<int>(state.range(0)),
                      static_cast<int>(state.range(1)));
}
// Six runs, three of each order: a run's ratio moves with the machine's load, and the median
// of six tells what one of two cannot.
BENCHMARK(BM_ShopLookRunFiltersIgnored)
    ->Args({20000, 0})
    ->Args({20000, 1})
    ->Args({20000, 5})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

}  // namespace
