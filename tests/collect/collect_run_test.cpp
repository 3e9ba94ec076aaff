/*
 * Tests the collect runs built on dispatch. These are `collect_item_list` on the single and
 * multi-line tabs, `collect_one_line` in picture-download mode, the move and download list runs,
 * and the worker that runs one collection at a time. They also cover `run_log_line`'s verdict and
 * log text for each line, and `collect_run_settings`. The `CollectRun` fixture builds on
 * `RunFixture`, whose sites, item store, worker, settings, seller boxes and temp folder the tests
 * use directly. Results are read from the recording observer's event strings, the store's lists,
 * the saved picture folders and the boxes shown. Runs started on the worker with
 * `start_collect_item_list` must finish through `wait_for_end` and `stop_and_wait` before anything
 * is asserted.
 */
#include "collect/collect_run.h"

#include "collect/download_run.h"
#include "collect/move_run.h"
#include "collect/recording_observer.h"
#include "collect/run_fixture.h"
#include "fakes/fake_maker_service.h"
#include "fakes/fake_wholesale_sites.h"
#include "items/item_fakes.h"
#include "items/item_record.h"
#include "picture/picture_filter.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/ui_hooks.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavrilo::collect {
namespace {

using test::readable;
namespace fs = std::filesystem;

// Only the run log's reports, as texts.
class RunLogObserver final : public test::QuietRunObserver {
 public:
  // Each failure becomes one string, for example "addr | 采集失败：addr", so a test compares the line
  // and its log text together.
  void run_log_line_failed(const std::string& line, const std::string& text) override {
    failed.push_back(line + " | " + text);
  }
  std::vector<std::string> failed;
};

std::string readable_all(const std::vector<std::string>& list) { return test::readable(list); }

// The shared run fixture with the wholesale sites' names in the certificate, the move
// mode set (a collect run must clear it) and a recording observer.
class CollectRun : public test::RunFixture {
 protected:
  // Move mode starts at 1 in every test, so a test can see a collect run reset it to 0.
  CollectRun() : RunFixture(fakes::wholesale_certificate_names()) { move_mode = 1; }
  // The worker reports to `observer`, which goes before the fixture's own clean-up.
  ~CollectRun() override { worker.stop_and_wait(); }

  // Fresh services for each run. A default stop token never reports a stop.
  CollectRunSummary run(CollectTab tab, std::string single, std::string multiple, std::stop_token stop = {}) {
    CollectRunServices s = services();
    return collect_item_list({tab, std::move(single), std::move(multiple)}, s, observer, stop);
  }

  test::RecordingRunObserver observer{seller};
};

// A blank single box shows one box asking for an address, and that counts as one dispatched line.
// Unlike the multi tab, no panel is shown and no queue tab is switched to.
TEST_F(CollectRun, SingleTabWithABlankBoxAsksForAnAddressOnce) {
  const CollectRunSummary summary = run(CollectTab::single, "   ", "ignored");
  EXPECT_EQ(boxes(), std::vector<std::string>{"请填写商品网址"});
  EXPECT_EQ(summary.dispatched, 1u);
  EXPECT_EQ(move_mode.load(), 0);
  EXPECT_EQ(observer.events(), (std::vector<std::string>{"button 1 disabled", "caption 1 正在采集", "echo cleared",
                                                         "caption 1 一键采集", "panel hidden", "button 1 enabled"}))
      << readable_all(observer.events());
}

// The multi tab's box is split on CRLF or on a bare LF. The progress label counts every line,
// blank ones too (1/3 to 3/3 below), but only non-blank lines are queued and dispatched. Each
// queued line is echoed with CRLF. Each example.com line is an unknown site, so it adds one box.
TEST_F(CollectRun, MultiTabWorksThroughEveryLine) {
  struct Case {
    const char* name;
    std::string box;
    std::vector<std::string> echoed;
    std::vector<std::string> labels;
    std::size_t boxes;
  };
  const Case cases[] = {
      {"an empty box collects nothing and asks nothing", "  ", {}, {}, 0},
      {"a blank middle line counts in the progress but is not dispatched",
       "http://www.example.com/1\r\n   \r\n http://www.example.com/2 \r\n",
       {"queued http://www.example.com/1\r\n", "queued http://www.example.com/2\r\n"},
       {"label 正在采集第1/3个商品，请等待...", "label 正在采集第2/3个商品，请等待...",
        "label 正在采集第3/3个商品，请等待..."},
       2},
      {"lines ended by a bare line feed", "http://www.example.com/1\nhttp://www.example.com/2",
       {"queued http://www.example.com/1\r\n", "queued http://www.example.com/2\r\n"},
       {"label 正在采集第1/2个商品，请等待...", "label 正在采集第2/2个商品，请等待..."},
       2},
  };
  for (const Case& c : cases) {
    // The seller's boxes are shared across the cases, so each case gets a fresh observer and
    // counts boxes from where the last case left them.
    test::RecordingRunObserver recorded{seller};
    const std::size_t boxes_before = boxes().size();
    CollectRunServices s = services();
    const CollectRunSummary summary = collect_item_list({CollectTab::multiple, "", c.box}, s, recorded, {});
    EXPECT_EQ(recorded.events_starting("queued "), c.echoed) << c.name;
    EXPECT_EQ(recorded.events_starting("label "), c.labels) << c.name << readable_all(recorded.events());
    EXPECT_EQ(summary.dispatched, c.echoed.size()) << c.name;
    EXPECT_EQ(boxes().size() - boxes_before, c.boxes) << c.name;
    const auto events = recorded.events();
    // Nine events at least: the five that open a multi run and the four that close it.
    ASSERT_GE(events.size(), 9u) << c.name;
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 5),
              (std::vector<std::string>{"button 1 disabled", "caption 1 正在采集", "echo cleared", "panel shown",
                                        "tab 采集队列"}))
        << c.name;
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
              (std::vector<std::string>{"size notes cleared", "caption 1 一键采集", "panel hidden",
                                        "button 1 enabled"}))
        << c.name;
  }
}

// Even with a Taobao address in both boxes, the queue and settings tabs dispatch nothing and make
// no request. They show only the start and end events.
TEST_F(CollectRun, OtherTabsCollectNothing) {
  for (const CollectTab tab : {CollectTab::queue, CollectTab::settings}) {
    test::RecordingRunObserver recorded{seller};
    CollectRunServices s = services();
    const CollectRunSummary summary =
        collect_item_list({tab, "http://item.taobao.com/item.htm?id=1", "http://item.taobao.com/item.htm?id=1"}, s,
                          recorded, {});
    EXPECT_EQ(summary.dispatched, 0u);
    EXPECT_EQ(recorded.events(), (std::vector<std::string>{"button 1 disabled", "caption 1 正在采集", "echo cleared",
                                                           "caption 1 一键采集", "panel hidden", "button 1 enabled"}));
  }
  EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost), 0u);
}

// The settings set just before the run apply to it. The item gets the default stock text, and the
// seller's "===88" sets its price. Although move mode was 1, the collect run adds nothing to the
// move queue.
TEST_F(CollectRun, CollectedItemJoinsTheItemListWithTheSettingsInForce) {
  ASSERT_TRUE(sites.ok());
  collect_settings.default_stock_text = "321";
  collect_settings.small_picture_filter = false;
  const CollectRunSummary summary = run(CollectTab::single, fakes::taobao_item_address(item) + "===88", "");
  EXPECT_EQ(summary.handed_over, 1u);
  const items::ItemRows rows = store.items();
  ASSERT_EQ(rows.size(), 1u);
  const std::optional<items::ItemRecord> record = items::ItemRecord::parse(rows[0]);
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(rows[0].starts_with("0|0|")) << readable(rows[0]);
  EXPECT_EQ(record->item_price, "88");
  EXPECT_EQ(record->item_stock, "321");
  EXPECT_EQ(store.count(items::StoreList::MoveQueue), 0u);
  // Filtering off: the description pictures stay page addresses and nothing is fetched.
  EXPECT_EQ(sites.request_count(fakes::kTaobaoPictureHost), 0u);
}

// Downloads the same Taobao item twice. In this mode nothing joins the item list. Each round
// writes its own folder under the picture save folder, and the prepared description pictures go to
// a folder named for the day of the fixture's clock.
TEST_F(CollectRun, PictureDownloadMakesOneFolderPerItemFromTheDaysTemporaryPictures) {
  ASSERT_TRUE(sites.ok());
  CollectRunServices s = services();
  for (int round = 0; round < 2; ++round) {
    const DispatchResult result =
        collect_one_line(fakes::taobao_item_address(item), CollectMode::DownloadPictures, s, observer, {});
    ASSERT_EQ(result.outcome, CollectOutcome::handed_over);
  }
  EXPECT_EQ(store.count(items::StoreList::Items), 0u);

  // The prepared description pictures went to the day's folder of the injected clock, and
  // the item folders read them from there.
  const fs::path day = temp.path() / platform::fs_path("临时图片/2016-10-01");
  ASSERT_TRUE(fs::is_directory(day));
  const std::string name = "淘宝-春季新款女装连衣裙长袖修身";
  const fs::path save = platform::fs_path(collect_settings.picture_save_folder);
  // The second item of the same name gets a folder with "-2" appended.
  for (const std::string& folder : {name, name + "-2"}) {
    const fs::path path = save / platform::fs_path(folder);
    ASSERT_TRUE(fs::is_directory(path)) << readable(folder);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(platform::gbk_name(entry.path().filename()));
    // Sorting both lists makes the comparison independent of directory order.
    std::sort(names.begin(), names.end());
    // Two covers, no colour picture (the fake serves none), the three description pictures
    // the filter keeps and the long one, shared out between wearing effect and workmanship.
    std::vector<std::string> expected = {"商品信息.txt", "封面图1.jpg",   "封面图2.jpg",   "穿着效果图1.jpg",
                                         "穿着效果图2.jpg", "细节做工图1.jpg", "细节做工图2.jpg"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << readable_all(names);
  }
  const auto info = platform::read_file(save / platform::fs_path(name + "/商品信息.txt"));
  ASSERT_TRUE(info.has_value());
  // The item's text file opens with the page title and a CRLF.
  EXPECT_TRUE(info->starts_with("春季新款女装连衣裙长袖修身\r\n")) << readable(*info);
}

// For each mode, the `before_assembly` hook runs once per item. When it runs, the mode's list or
// folders hold exactly the items delivered before it (`before + i`), which shows that the hook
// comes before delivery.
TEST_F(CollectRun, AHandOverHookSeesEachItemBeforeItReachesItsList) {
  ASSERT_TRUE(sites.ok());
  const fs::path save = platform::fs_path(collect_settings.picture_save_folder);
  // The download run's count of delivered items is the number of subfolders in the save folder. A
  // missing folder counts as zero.
  const auto item_folders = [&save] {
    std::size_t n = 0;
    if (fs::is_directory(save)) {
      for (const auto& entry : fs::directory_iterator(save)) n += entry.is_directory() ? 1 : 0;
    }
    return n;
  };
  MoveHandOver hand_over;
  using Run = std::function<void(const CollectRunInput&, CollectRunServices&)>;
  struct Case {
    const char* name;
    CollectMode mode;
    Run run;
    std::function<std::size_t()> delivered;  // the items in the mode's list (or folders) so far
  };
  const Case cases[] = {
      {"collect: the item list", CollectMode::Collect,
       [this](const CollectRunInput& input, CollectRunServices& s) { collect_item_list(input, s, observer, {}); },
       [this] { return store.count(items::StoreList::Items); }},
      {"move: the move list", CollectMode::Move,
       [this, &hand_over](const CollectRunInput& input, CollectRunServices& s) {
         collect_move_queue({input, false, {}}, s, observer, hand_over, {});
       },
       [this] { return store.count(items::StoreList::MoveQueue); }},
      {"download: the item folders", CollectMode::DownloadPictures,
       [this](const CollectRunInput& input, CollectRunServices& s) { collect_download_pictures(input, s, observer, {}); },
       item_folders},
  };
  // The unknown site's line gives no item and so nothing to see.
  const CollectRunInput input{CollectTab::multiple, "",
                              fakes::taobao_item_address(item) + "\r\nhttp://www.example.com/1\r\n" +
                                  fakes::taobao_item_address(item) + "===88"};
  for (const Case& c : cases) {
    struct Seen {
      CollectMode mode;
      std::string title;
      std::string price;
      std::size_t covers;
      std::size_t delivered_before;
    };
    std::vector<Seen> seen;
    CollectRunServices s = services();
    // Records the item as handed over, together with how many items the mode had delivered at that
    // moment.
    s.before_assembly = [&seen, &c](const CollectedItem& handed) {
      seen.push_back({handed.mode, handed.title, handed.price, handed.cover_pictures.size(), c.delivered()});
    };
    // Counts from the current total, because the store and folders keep what earlier cases
    // delivered.
    const std::size_t before = c.delivered();
    c.run(input, s);

    // Two hooks and two deliveries: one for each Taobao line, none for the example.com line.
    ASSERT_EQ(seen.size(), 2u) << c.name;
    EXPECT_EQ(c.delivered(), before + 2) << c.name;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].mode, c.mode) << c.name;
      EXPECT_EQ(seen[i].delivered_before, before + i) << c.name << " item " << i;
      // The page's title without the characters a title cannot hold.
      EXPECT_EQ(seen[i].title, "春季新款女装 连衣裙长袖修身") << c.name << " " << readable(seen[i].title);
      EXPECT_EQ(seen[i].covers, 2u) << c.name;
    }
    // The discount price, then the seller's own price after "===".
    EXPECT_EQ(seen[0].price, "99") << c.name;
    EXPECT_EQ(seen[1].price, "88") << c.name;
  }
}

TEST_F(CollectRun, StopInTheMiddleOfAListEndsAfterTheLineAtWork) {
  set_box_action([this] { worker.request_stop(); });
  CollectRunServices s = services();
  ASSERT_TRUE(start_collect_item_list(
      worker, {CollectTab::multiple, "", "http://www.example.com/1\r\nhttp://www.example.com/2\r\nhttp://www.example.com/3"},
      s, observer));
  // Wait for the run's end, then join the worker before reading events.
  ASSERT_TRUE(observer.wait_for_end(CollectMode::Collect));
  worker.stop_and_wait();
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_EQ(observer.events_starting("queued "), std::vector<std::string>{"queued http://www.example.com/1\r\n"});
  EXPECT_EQ(observer.events_starting("label "), std::vector<std::string>{"label 正在采集第1/3个商品，请等待..."});
  EXPECT_TRUE(observer.events_starting("size notes").empty());
  EXPECT_EQ(observer.events().back(), "button 1 enabled");
  EXPECT_FALSE(worker.running());
}

// The Taobao host never answers the first line's request. `stop_and_wait` still returns, and there
// is one request only, so the second line never started. Nothing is stored and no box is shown.
TEST_F(CollectRun, StopEndsATransferThatNeverAnswers) {
  ASSERT_TRUE(sites.ok());
  fakes::FakeAnswer never;
  never.never = true;
  sites.answer(fakes::kTaobaoItemHost, "/item.htm", never);
  CollectRunServices s = services();
  ASSERT_TRUE(start_collect_item_list(
      worker, {CollectTab::multiple, "", fakes::taobao_item_address(item) + "\r\n" + fakes::taobao_item_address(item)},
      s, observer));
  // Stopping only after the server has the request makes the stop land on a transfer in progress.
  ASSERT_TRUE(sites.http_server().wait_for_requests(1, std::chrono::seconds(30)));
  worker.stop_and_wait();
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost), 1u);
  EXPECT_EQ(store.count(items::StoreList::Items), 0u);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(observer.events().back(), "button 1 enabled");
}

// Each case fails the page request in its own way, and the reason ends up in full-width
// parentheses after the failed line in the run log. The connection is refused, the server answers
// 500, the server stays silent, the relayed item page returns 404, or a proxy answers the relay
// with 502.
TEST_F(CollectRun, AFailedLineCarriesTheReasonItsRequestFailedFor) {
  ASSERT_TRUE(sites.ok());
  fakes::FakeServer gone;
  gone.stop();
  platform::TransportSettings refusing = sites.transport_settings();
  // Points the Taobao item host at a stopped server, placed at the front of `connect_to`, ahead of
  // the fake sites' entries.
  refusing.connect_to.insert(refusing.connect_to.begin(), gone.connect_to(std::string(fakes::kTaobaoItemHost), 80));
  const platform::HttpTransport refused_transport(refusing);
  // The maker's service relays pages whose marker is missing; its requests come after the
  // item page's and succeed, or are refused by a proxy of their own.
  fakes::FakeMakerService maker;
  fakes::FakeServer maker_server;
  maker.attach(maker_server);
  platform::TransportSettings with_maker = sites.transport_settings();
  // Points maker.example at the fake maker service, ahead of the fake sites' entries.
  with_maker.connect_to.insert(with_maker.connect_to.begin(), maker_server.connect_to("maker.example", 80));
  const platform::HttpTransport maker_transport(with_maker);
  const web::RequestServices maker_requests{maker_transport, cookies};
  platform::Random random{3};
  const web::MakerServiceExchange exchange{web::MakerServiceSettings{}, web::maker_service_post(maker_requests),
                                           random};
  const PageRelay maker_relay{relay_exchange(exchange), [] { return RelayEndpoint{"http://maker.example/", "zqvapp/"}; }};
  const std::string address = fakes::taobao_item_address(item);
  maker.set_relay_page(address, "<html>宝贝不存在</html>");

  fakes::FakeAnswer broken = fakes::text_answer("server error");
  broken.status = 500;
  fakes::FakeAnswer missing = fakes::text_answer("<html>404 Not Found</html>");
  missing.status = 404;
  fakes::FakeAnswer never;
  never.never = true;
  fakes::FakeAnswer proxy_error = fakes::text_answer("<html>502 Bad Gateway</html>");
  proxy_error.status = 502;
  struct Case {
    const char* name;
    std::optional<fakes::FakeAnswer> page;  // none: the page's host refuses the connection
    std::string reason;
    bool relayed_by_maker = false;              // else the relay's handshake fails at once
    std::optional<fakes::FakeAnswer> relay = {};  // the relay request's answer, else the page
  };
  const Case cases[] = {
      {"refused", std::nullopt, "连接被拒绝"},
      {"error answer", broken, "HTTP 500"},
      {"silent server", never, "请求超时"},
      {"missing item, relayed without it", missing, "HTTP 404", true},
      {"verification page, relay refused by a proxy", fakes::text_answer("<html>请完成验证</html>"), "HTTP 502", true,
       proxy_error},
  };
  for (const Case& c : cases) {
    if (c.page) sites.answer(fakes::kTaobaoItemHost, "/item.htm", *c.page);
    if (c.relay) maker_server.answer("/zqvapp/baobei.php", *c.relay);
    const CollectRunServices base = services();
    // Picks the refusing transport when the case has no page, the maker's transport for relayed
    // cases and the fixture's own otherwise. Both time limits are 500 ms, so the silent server
    // fails as "请求超时" within the case.
    CollectRunServices s{{.transport = !c.page ? refused_transport : c.relayed_by_maker ? maker_transport : transport,
                          .cookies = cookies,
                          .sync_time_limit = std::chrono::milliseconds(500),
                          .timed_time_limit = std::chrono::milliseconds(500)},
                         base.hosts,
                         c.relayed_by_maker ? maker_relay : base.relay,
                         base.gzip,
                         base.store,
                         base.mapper,
                         base.editor,
                         base.read_settings,
                         base.picture_temp_folder,
                         base.move_mode};
    RunLogObserver recorded;
    const CollectRunSummary summary = collect_item_list({CollectTab::single, address, ""}, s, recorded, {});
    EXPECT_EQ(summary.failed, 1u) << c.name;
    EXPECT_EQ(recorded.failed, std::vector<std::string>{address + " | 采集失败：" + address + "（" + c.reason + "）"})
        << c.name << ": " << readable(recorded.failed);
  }
  // One handshake for each of the two `relayed_by_maker` cases.
  EXPECT_EQ(maker.handshake_count(), 2u);
}

// The first run is held in its box. While it waits, a second `start_collect_item_list` and a bare
// `worker.start` are both refused, and the second observer hears nothing. After the first run has
// ended, a new run starts. Both runs have blank single boxes, so each shows one box.
TEST_F(CollectRun, OneCollectionWorkerAtATime) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blocked;
  // Signals that the worker is inside its box, then holds it there until `release` is set.
  set_box_action([&] {
    blocked.set_value();
    released.wait();
  });
  CollectRunServices s = services();
  ASSERT_TRUE(start_collect_item_list(worker, {CollectTab::single, "", ""}, s, observer));
  ASSERT_EQ(blocked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  // While the first run waits in its message box, a second start is refused and changes
  // nothing.
  EXPECT_TRUE(worker.running());
  test::RecordingRunObserver second{seller};
  EXPECT_FALSE(start_collect_item_list(worker, {CollectTab::single, "http://www.example.com/1", ""}, s, second));
  EXPECT_FALSE(worker.start([](std::stop_token) {}));
  EXPECT_TRUE(second.events().empty());

  // Cleared before release so that the next run's box does not call `blocked.set_value()` a second
  // time, which would throw `std::future_error`.
  set_box_action(nullptr);
  release.set_value();
  ASSERT_TRUE(observer.wait_for_end(CollectMode::Collect));
  worker.stop_and_wait();

  // Once the run has ended the next one starts.
  ASSERT_TRUE(start_collect_item_list(worker, {CollectTab::single, "", ""}, s, second));
  ASSERT_TRUE(second.wait_for_end(CollectMode::Collect));
  worker.stop_and_wait();
  EXPECT_EQ(boxes().size(), 2u);
}

// Each collect setting reaches its field in the parser or run settings. The temp folder comes from
// the second argument, not from the settings.
TEST(CollectRunSettingsFrom, CollectionSettingsReachTheParsers) {
  app::CollectSettings settings;
  settings.collect_discount_price_on = false;
  settings.small_picture_filter = false;
  settings.long_picture_split = true;
  settings.small_picture_limit = 300;
  settings.long_picture_height = 1200;
  settings.default_stock_text = "50";
  settings.picture_save_folder = "/data/图片下载/";
  const CollectRunSettings run = collect_run_settings(settings, "/data/临时图片/2016-10-01");
  EXPECT_FALSE(run.parser.collect_discount_price_on);
  EXPECT_FALSE(run.parser.pictures.small_picture_filtering);
  EXPECT_TRUE(run.parser.pictures.long_picture_splitting);
  EXPECT_EQ(run.parser.pictures.small_picture_limit, 300);
  EXPECT_EQ(run.parser.pictures.long_picture_height, 1200);
  EXPECT_EQ(run.parser.picture_temp_folder, "/data/临时图片/2016-10-01");
  EXPECT_EQ(run.default_stock_text, "50");
  EXPECT_EQ(run.picture_save_folder, "/data/图片下载/");
}

}  // namespace
}  // namespace tavrilo::collect

namespace tavrilo::collect {
namespace {


// The rules the cases show: a line counts as collected only when it was handed over and delivered.
// A stopped outcome, or a stop token that is set, makes the line stopped, and nothing is logged.
// Otherwise it failed, and the log reads "line | 采集失败：line". A refusal appends "，" and its
// message, a login wall appends "，请先登录", and a request failure ends it in "（…）". For example:
// "…，请先登录（请求超时）".
TEST(RunLog, EachLineIsCollectedFailedWithItsReasonOrStopped) {
  struct Case {
    const char* name;
    DispatchStatus status;
    CollectOutcome outcome;
    std::string message;
    bool delivered, stop;
    LineResult expected;
    std::string logged;  // empty: nothing logged
    std::string request_failure = {};
  };
  const std::string line = "http://detail.tmall.com/item.htm?id=1===9";
  const Case cases[] = {
      {"handed over", DispatchStatus::parsed, CollectOutcome::handed_over, "", true, false, LineResult::collected, ""},
      {"handed over but not delivered", DispatchStatus::parsed, CollectOutcome::handed_over, "", false, false,
       LineResult::failed, line + " | 采集失败：" + line},
      {"no item page", DispatchStatus::parsed, CollectOutcome::failed, "", true, false, LineResult::failed,
       line + " | 采集失败：" + line},
      {"refused", DispatchStatus::refused, CollectOutcome::failed, "请填写正确的商品网址", true, false, LineResult::failed,
       line + " | 采集失败：" + line + "，请填写正确的商品网址"},
      {"login wall", DispatchStatus::parsed, CollectOutcome::login_wall, "", true, false, LineResult::failed,
       line + " | 采集失败：" + line + "，请先登录"},
      {"no site", DispatchStatus::no_site, CollectOutcome::failed, "", true, false, LineResult::failed,
       line + " | 采集失败：" + line},
      {"no item page after a failed request", DispatchStatus::parsed, CollectOutcome::failed, "", true, false,
       LineResult::failed, line + " | 采集失败：" + line + "（HTTP 500）", "HTTP 500"},
      {"login wall and a failed request", DispatchStatus::parsed, CollectOutcome::login_wall, "", true, false,
       LineResult::failed, line + " | 采集失败：" + line + "，请先登录（请求超时）", "请求超时"},
      {"collected although a request failed", DispatchStatus::parsed, CollectOutcome::handed_over, "", true, false,
       LineResult::collected, "", "连接被拒绝"},
      {"stopped in the parser", DispatchStatus::parsed, CollectOutcome::stopped, "", true, false, LineResult::stopped, ""},
      {"stopped run", DispatchStatus::parsed, CollectOutcome::failed, "", true, true, LineResult::stopped, ""},
  };
  for (const Case& c : cases) {
    RunLogObserver observer;
    std::stop_source stop;
    if (c.stop) stop.request_stop();
    DispatchResult result;
    result.status = c.status;
    result.outcome = c.outcome;
    result.message = c.message;
    result.request_failure = c.request_failure;
    // When `c.stop` is false the source is never stopped, so its token reports no stop.
    EXPECT_EQ(run_log_line(line, result, c.delivered, stop.get_token(), observer), c.expected) << c.name;
    EXPECT_EQ(observer.failed, c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged})
        << c.name << ": " << readable(observer.failed);
  }
  // The summary names the success count first, then the failure count.
  EXPECT_EQ(run_log_summary_text(48, 2), "采集完成：成功48个，失败2个");
}

}  // namespace
}  // namespace tavrilo::collect
