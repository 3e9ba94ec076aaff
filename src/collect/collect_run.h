#pragma once
// The collect run and the one collection worker.
//
// The seller's addresses are read from the collection window when a run starts; the run
// then works on the worker thread, one queue line at a time through the dispatcher, and
// tells the window what to show through CollectRunObserver. A run stops between two lines
// (and inside a transfer) when its stop token is set; an item is never half delivered.
//
// Collect, one-key move and picture download share one worker: while one runs, another
// start is refused.

#include "app/settings.h"
#include "collect/collect_dispatch.h"
#include "collect/collect_observer.h"
#include "collect/page_relay.h"
#include "collect/site_parser.h"
#include "items/category_mapper.h"
#include "items/editor_snapshot.h"
#include "items/item_store.h"
#include "platform/hosts.h"
#include "platform/seller_port.h"
#include "web/gzip_codec.h"
#include "web/request_routines.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace tavrilo::collect {

// Captions of 按钮_采集商品, the queue tab's caption and the progress text of a collect run.
inline constexpr std::string_view kCollectButtonIdle = "一键采集";
inline constexpr std::string_view kCollectButtonRunning = "正在采集";
inline constexpr std::string_view kCollectQueueTabCaption = "采集队列";

// Tabs of 选择夹1, counted from 0.
enum class CollectTab : int { single = 0, multiple = 1, queue = 2, settings = 3 };

// What the window tells a run beyond the parsers' reports.
class CollectRunObserver : public CollectObserver {
 public:
  // Enables or disables the button that started the run of `mode`.
  virtual void button_enabled(CollectMode mode, bool enabled) = 0;
  // The caption of the third tab of 选择夹1.
  virtual void queue_tab_caption(const std::string& gbk_text) = 0;
  // The echo box 编辑框_采集队列.
  virtual void queue_echo_clear() = 0;
  virtual void queue_echo_append(const std::string& gbk_text) = 0;
  // Empties the main window's size notes box 编辑框_尺码说明.
  virtual void size_notes_clear() = 0;

  // The run log: a run begins, a line gave no item (the line and why, as one log text),
  // and the run's end with its counts. Without a stop each run ends with its summary.
  virtual void run_log_started(CollectMode /*mode*/) {}
  virtual void run_log_line_failed(const std::string& /*line*/, const std::string& /*gbk_text*/) {}
  virtual void run_log_finished(const std::string& /*gbk_summary*/) {}
};

// The run log's texts: "采集失败：" + line, with the refusal's message after a "，" when
// there is one and, when the line's last request failed, the transport's reason after
// that: "采集失败：<line>（连接被拒绝）"; "采集完成：成功N个，失败M个".
inline constexpr std::string_view kRunLogLineFailed = "采集失败";
std::string run_log_failed_text(std::string_view line, std::string_view reason,
                                std::string_view request_failure = {});
std::string run_log_summary_text(std::size_t collected, std::size_t failed);

// What one line came to, for a run's tally and log.
enum class LineResult { collected, failed, stopped };
// Tells the run log about a line that gave no item; a line ended by a stop is neither
// collected nor failed.
LineResult run_log_line(const std::string& line, const DispatchResult& result, bool delivered,
                        const std::stop_token& stop, CollectRunObserver& observer);

// The window's input as it was when the run started.
struct CollectRunInput {
  CollectTab tab = CollectTab::single;
  std::string single_address;      // 编辑框_商品网址_单个
  std::string multiple_addresses;  // 编辑框_商品网址_多个, lines ended by CR LF
};

// The collection settings a line is collected with.
struct CollectRunSettings {
  ParserSettings parser;
  std::string default_stock_text = "200";
  std::string picture_save_folder;
};

// The settings in force for the next line, from the collection settings and the day's
// temporary picture folder.
CollectRunSettings collect_run_settings(const app::CollectSettings& settings, const std::string& picture_temp_folder);

// What a run works through. Everything is the caller's and outlives the run.
struct CollectRunServices {
  web::RequestServices requests;
  const platform::Hosts& hosts;
  const PageRelay& relay;
  const web::GzipCodec& gzip;
  items::ItemStore& store;
  items::CategoryMapper& mapper;
  items::EditorSnapshotSource& editor;
  // Read before each line, so that a setting changed during a run holds from the next item.
  std::function<app::CollectSettings()> read_settings;
  // The day's temporary picture folder (GBK): where prepared pictures go, and the only
  // place an item folder reads local pictures from.
  std::string picture_temp_folder;
  // 1 while a one-key move is the last run started, 0 after a collect run; the publishing
  // window reads it.
  std::atomic<int>& move_mode;
  // The program's one seeded generator (the share page's picture servers).
  platform::Random* random = nullptr;
  // Sees each item a parser hands over, before it is assembled into the item list, the
  // move list or an item folder; none: the items go straight on. Called on the run's thread.
  std::function<void(const CollectedItem& item)> before_assembly{};
};

struct CollectRunSummary {
  std::size_t lines = 0;       // lines of the input, blank ones included
  std::size_t dispatched = 0;  // lines handed to the dispatcher
  std::size_t handed_over = 0; // items delivered
  std::size_t failed = 0;      // lines that gave no item (stopped ones not counted)
  bool stopped = false;
};

// What one line left behind beyond the dispatcher's answer.
struct LineDelivery {
  // Item folders made for the line (picture download): a parser may hand an item over
  // whose folder could not be made, which is no saved item.
  std::size_t item_folders = 0;
};

// Collects one queue line in `mode` with the settings in force: the dispatcher, its parser
// and the delivery of the item (list, move list or item folder).
DispatchResult collect_one_line(std::string line, CollectMode mode, CollectRunServices& services,
                                CollectRunObserver& observer, std::stop_token stop,
                                LineDelivery* delivery = nullptr);

// collect_item_list: the collect run on the worker thread.
CollectRunSummary collect_item_list(const CollectRunInput& input, CollectRunServices& services,
                                    CollectRunObserver& observer, std::stop_token stop);

// The one collection worker thread.
class CollectionWorker {
 public:
  // `seller` keeps the windows alive while stop_and_wait waits.
  explicit CollectionWorker(platform::SellerPort& seller = platform::quiet_port());
  ~CollectionWorker();
  CollectionWorker(const CollectionWorker&) = delete;
  CollectionWorker& operator=(const CollectionWorker&) = delete;

  // Runs `body` on a new worker thread; false, and nothing started, while a run is still
  // in progress.
  bool start(std::function<void(std::stop_token)> body);
  bool running() const { return running_.load(); }
  // Asks the run to stop at its next check; returns at once.
  void request_stop();
  // Asks the run to stop and waits until it has ended, processing window messages
  // meanwhile (the run may be showing a message box). From the worker thread itself it
  // only asks.
  void stop_and_wait();

 private:
  platform::SellerPort& seller_;
  mutable std::mutex lock_;
  std::jthread thread_;
  std::atomic<bool> running_{false};
};

// The click on 按钮_采集商品: starts collect_item_list on the worker; false when another
// run is in progress (nothing is changed then). The services and the observer must
// outlive the run.
bool start_collect_item_list(CollectionWorker& worker, CollectRunInput input, CollectRunServices& services,
                             CollectRunObserver& observer);

}  // namespace tavrilo::collect
