/*
 * Runs collect work one address line at a time on a single worker thread. collect_item_list takes
 * the window's input, either the single box or the lines of the multi-line box, and sends each
 * non-blank trimmed line to collect_one_line. That function builds fresh settings, an ItemFolders
 * wrapped in a counting writer, the parser services and the dispatcher. run_log_line then sorts
 * the dispatcher's answer into collected, failed or stopped, logging only failures.
 * CollectionWorker owns the one jthread: start refuses while running_ is set, and stop_and_wait
 * asks for a stop and keeps window messages flowing until the body has cleared running_.
 */
#include "collect/collect_run.h"

#include "collect/item_folder.h"
#include "items/item_assemble.h"
#include "platform/log_file.h"
#include "web/text_routines.h"

#include <chrono>

namespace tavrilo::collect {
namespace {

// The pause stop_and_wait hands to seller_.wait between two checks of running_: 5000 microseconds,
// so about 200 checks a second.
constexpr std::chrono::microseconds kStopPollInterval{5000};

// i counts from 1 and includes blank lines; i=3, n=10 gives "正在采集第3/10个商品，请等待...".
std::string progress_text(std::size_t i, std::size_t n) {
  return "正在采集第" + std::to_string(i) + "/" + std::to_string(n) + "个商品，请等待...";
}

// The lines of a multi-line box: trimmed as a whole, then split at each line end. The
// box's lines end in CR LF; a bare LF ends a line as well.
std::vector<std::string> box_lines(std::string_view text) {
  // Trimming the whole box first keeps a trailing CR LF from adding an empty last line; turning CR
  // LF into LF lets one split handle both endings, and each piece is trimmed again by the caller.
  const std::string unified = web::text_replace(web::text_trim(text), "\r\n", "\n");
  return web::text_split(unified, "\n");
}

// Counts the item folders that were really made, for the download's summary.
class CountingFolders final : public items::ItemFolderWriter {
 public:
  explicit CountingFolders(ItemFolders& folders) : folders_(folders) {}
  std::string item_folder_name_clean(std::string_view title) override { return folders_.item_folder_name_clean(title); }
  void item_folder_create(const std::string& name) override {
    folders_.item_folder_create(name);
    // The wrapped create reports no failure, so success is read back from folder_of; create erases
    // the name's earlier entry first, so a failed create adds nothing here.
    if (!folders_.folder_of(name).empty()) ++made_;
  }
  void item_folder_write_info(const std::string& name, const std::string& text) override {
    folders_.item_folder_write_info(name, text);
  }
  void item_folder_download_group(const std::vector<std::string>& pictures, const std::string& folder_prefix,
                                  const std::string& extension) override {
    folders_.item_folder_download_group(pictures, folder_prefix, extension);
  }
  // Read by collect_one_line after dispatch to fill LineDelivery::item_folders; a fresh counter is
  // made for each line, so the count is per line.
  std::size_t made() const { return made_; }

 private:
  ItemFolders& folders_;
  std::size_t made_ = 0;
};

}  // namespace

// Line "A" with reason "请先登录" gives "采集失败：A，请先登录" followed by failure_suffix(request_failure); an
// empty reason adds no "，".
std::string run_log_failed_text(std::string_view line, std::string_view reason, std::string_view request_failure) {
  std::string text = std::string(kRunLogLineFailed) + "：" + std::string(line);
  if (!reason.empty()) text += "，" + std::string(reason);
  return text + web::failure_suffix(request_failure);
}

std::string run_log_summary_text(std::size_t collected, std::size_t failed) {
  return "采集完成：成功" + std::to_string(collected) + "个，失败" + std::to_string(failed) + "个";
}

LineResult run_log_line(const std::string& line, const DispatchResult& result, bool delivered,
                        const std::stop_token& stop, CollectRunObserver& observer) {
  // Success needs all three: parsed, handed over, and delivered as the caller judged it (the
  // download passes false when no folder was made).
  if (result.status == DispatchStatus::parsed && result.outcome == CollectOutcome::handed_over && delivered) {
    return LineResult::collected;
  }
  // The stop check comes before the failure path, so a line cut short by a stop is never logged or
  // counted as failed, whatever the dispatcher answered.
  if (stop.stop_requested() || result.status == DispatchStatus::stopped ||
      (result.status == DispatchStatus::parsed && result.outcome == CollectOutcome::stopped)) {
    return LineResult::stopped;
  }
  // A reason is given only for a refusal (the dispatcher's message) or a login wall; every other
  // failure is logged with no reason.
  std::string reason;
  if (result.status == DispatchStatus::refused) reason = result.message;
  if (result.status == DispatchStatus::parsed && result.outcome == CollectOutcome::login_wall) reason = "请先登录";
  // The program log gets the line passed through platform::log_address, while the observer gets
  // the line unchanged.
  platform::log_line(run_log_failed_text(platform::log_address(line), reason, result.request_failure));
  observer.run_log_line_failed(line, run_log_failed_text(line, reason, result.request_failure));
  return LineResult::failed;
}

CollectRunSettings collect_run_settings(const app::CollectSettings& settings, const std::string& picture_temp_folder) {
  CollectRunSettings run;
  run.parser.collect_discount_price_on = settings.collect_discount_price_on;
  run.parser.pictures.small_picture_filtering = settings.small_picture_filter;
  run.parser.pictures.long_picture_splitting = settings.long_picture_split;
  run.parser.pictures.small_picture_limit = settings.small_picture_limit;
  run.parser.pictures.long_picture_height = settings.long_picture_height;
  run.parser.picture_temp_folder = picture_temp_folder;
  run.parser.collect_size_table_on = settings.collect_size_table_on;
  run.default_stock_text = settings.default_stock_text;
  run.picture_save_folder = settings.picture_save_folder;
  return run;
}

DispatchResult collect_one_line(std::string line, CollectMode mode, CollectRunServices& services,
                                CollectRunObserver& observer, std::stop_token stop, LineDelivery* delivery) {
  // Settings are read again for every line, so a change made mid-run applies from the next line;
  // with no reader the default CollectSettings are used.
  CollectRunSettings settings = collect_run_settings(
      services.read_settings ? services.read_settings() : app::CollectSettings{}, services.picture_temp_folder);
  // A collected size table is completed with the entries of the category chosen now.
  if (settings.parser.collect_size_table_on) {
    // The entries come from the mapper's market choices as they are when this line starts, not
    // when the run started.
    settings.parser.category_size_entries = services.mapper.market_choices().size_table_entries;
  }

  const web::RequestServices requests = services.requests;
  // requests is copied into the lambda and the run's stop token goes to every request, so a
  // picture fetch made by ItemFolders can be cut short by the same stop.
  picture::PictureFetch fetch = [requests, stop](const std::string& address) {
    const std::string body =
        web::网页_访问(requests, address, 0, {}, {}, {}, {}, web::kConvertNone, nullptr, stop);
    return picture::Bytes(body.begin(), body.end());
  };
  // folders, counted and assemble are locals that the hand-over callback below captures by
  // reference, so they serve only this one call.
  ItemFolders folders(settings.picture_save_folder, services.picture_temp_folder, std::move(fetch), observer, stop);
  CountingFolders counted(folders);
  items::AssembleContext assemble{services.store, services.mapper, services.editor, counted,
                                  settings.default_stock_text};

  ParserServices parser{services.requests,
                        services.hosts,
                        services.relay,
                        settings.parser,
                        observer,
                        [&assemble, &observer, &services](CollectedItem& item) {
                          // The hook sees the item before assembly; an item that fails assembly is
                          // only logged with its title, and the dispatch result is left as it is.
                          if (services.before_assembly) services.before_assembly(item);
                          if (!items::item_record_assemble(item, assemble)) {
                            observer.log_line(std::string(items::kAssembleNoCategory) + item.title);
                          }
                        },
                        stop,
                        services.random};
  const std::vector<SourceSiteRow> table = source_site_table(services.hosts);
  DispatchServices dispatch{parser, services.gzip, table};
  DispatchResult result = collect_dispatch_url(line, mode, dispatch);
  // Filled only after dispatch has returned; a null delivery, as in the collect run, skips the
  // folder count.
  if (delivery) delivery->item_folders = counted.made();
  return result;
}

CollectRunSummary collect_item_list(const CollectRunInput& input, CollectRunServices& services,
                                    CollectRunObserver& observer, std::stop_token stop) {
  constexpr CollectMode kMode = CollectMode::Collect;
  CollectRunSummary summary;
  observer.button_enabled(kMode, false);
  observer.button_caption(kMode, std::string(kCollectButtonRunning));
  // 0 marks a collect run as the last one started, for the publishing window that reads move_mode.
  services.move_mode.store(0);
  observer.queue_echo_clear();
  observer.run_log_started(kMode);

  // Every dispatched line counts in dispatched; delivered is passed as true because a collect run
  // has no folder condition; a stopped line goes to neither tally.
  const auto dispatch = [&](const std::string& line) {
    ++summary.dispatched;
    const DispatchResult result = collect_one_line(line, kMode, services, observer, stop);
    switch (run_log_line(line, result, true, stop, observer)) {
      case LineResult::collected:
        ++summary.handed_over;
        break;
      case LineResult::failed:
        ++summary.failed;
        break;
      case LineResult::stopped:
        break;
    }
  };

  switch (input.tab) {
    case CollectTab::single:
      // A blank box still goes to the dispatcher, which says that an address is wanted.
      summary.lines = 1;
      if (!stop.stop_requested()) dispatch(web::text_trim(input.single_address));
      break;
    case CollectTab::multiple: {
      observer.loading_panel_visible(true);
      observer.queue_tab_caption(std::string(kCollectQueueTabCaption));
      const std::vector<std::string> lines = box_lines(input.multiple_addresses);
      summary.lines = lines.size();
      // With box "a\r\n\r\nb" there are 3 lines, 2 are dispatched, and the label shows 1/3, 2/3
      // and 3/3, because blank lines still advance the progress and pump messages.
      for (std::size_t i = 1; i <= lines.size(); ++i) {
        if (stop.stop_requested()) break;
        const std::string line = web::text_trim(lines[i - 1]);
        if (!line.empty()) {
          observer.queue_echo_append(line + "\r\n");
          dispatch(line);
        }
        observer.label_text(progress_text(i, lines.size()));
        observer.pump();
      }
      // The size notes box is emptied only when the multi-line run was not stopped.
      if (!stop.stop_requested()) observer.size_notes_clear();
      break;
    }
    case CollectTab::queue:
    // On these tabs nothing is dispatched and lines stays 0, yet the summary is still logged when
    // there is no stop.
    case CollectTab::settings:
      break;
  }
  // A stop set after the last line still marks the run stopped and suppresses the summary.
  summary.stopped = stop.stop_requested();
  if (!summary.stopped) observer.run_log_finished(run_log_summary_text(summary.handed_over, summary.failed));

  // The button and the panel are restored whether or not the run was stopped.
  observer.button_caption(kMode, std::string(kCollectButtonIdle));
  observer.loading_panel_visible(false);
  observer.button_enabled(kMode, true);
  return summary;
}

CollectionWorker::CollectionWorker(platform::SellerPort& seller) : seller_(seller) {}

CollectionWorker::~CollectionWorker() { stop_and_wait(); }

bool CollectionWorker::start(std::function<void(std::stop_token)> body) {
  // The lock keeps two start calls from both seeing running_ as false.
  std::lock_guard guard(lock_);
  if (running_.load()) return false;
  // The previous run has ended (or never was); its thread only needs joining.
  if (thread_.joinable()) thread_.join();
  // Set before the thread starts, so running() is already true when start returns; the thread
  // clears it once body has returned.
  running_.store(true);
  thread_ = std::jthread([this, body = std::move(body)](std::stop_token stop) {
    body(stop);
    running_.store(false);
  });
  return true;
}

void CollectionWorker::request_stop() {
  std::lock_guard guard(lock_);
  thread_.request_stop();
}

void CollectionWorker::stop_and_wait() {
  std::jthread ending;
  {
    std::lock_guard guard(lock_);
    thread_.request_stop();
    // Called from the worker thread itself, it only asks to stop, because the thread cannot join
    // itself.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    // The thread is moved out under the lock and then waited for without it; a start made
    // meanwhile still sees running_ set and is refused.
    ending = std::move(thread_);
  }
  // The run may be waiting for this thread (a message box shown on the GUI thread), so
  // window messages keep flowing until it has ended.
  while (ending.joinable() && running_.load()) seller_.wait(kStopPollInterval);
  // Joined only once running_ is false, so the join waits at most for the thread's exit after
  // body.
  if (ending.joinable()) ending.join();
}

bool start_collect_item_list(CollectionWorker& worker, CollectRunInput input, CollectRunServices& services,
                             CollectRunObserver& observer) {
  // input is moved into the body; services and observer are taken by reference, and
  // collect_item_list's summary is discarded.
  return worker.start([input = std::move(input), &services, &observer](std::stop_token stop) {
    collect_item_list(input, services, observer, stop);
  });
}

}  // namespace tavrilo::collect
