/*
 * Runs the picture-download mode: address_walk walks the input lines, and each line is collected
 * by collect_one_line in DownloadPictures mode. A line counts as saved only when its item was
 * handed over and at least one item folder was made for it. Two tallies are kept: saved and failed
 * for the closing box, and the run's handed_over and failed for the run log. A stopped line counts
 * as failed in the first tally but not in the second. The button, the panel and the enabled state
 * are restored at the end.
 */
#include "collect/download_run.h"

#include "collect/address_walk.h"

namespace tavrilo::collect {
namespace {

constexpr CollectMode kMode = CollectMode::DownloadPictures;

}  // namespace

// saved 3 and failed 1 give "下载完成：成功保存3个商品，失败1个".
std::string download_done_text(const DownloadSummary& summary) {
  // Appended in place: GCC 12 warns of a copy out of bounds on a chain of + over
  // temporaries that it inlines (a false positive).
  std::string text(kDownloadDone);
  text += "：成功保存";
  text += std::to_string(summary.saved);
  text += "个商品，失败";
  text += std::to_string(summary.failed);
  text += "个";
  return text;
}

DownloadSummary collect_download_pictures(const CollectRunInput& input, CollectRunServices& services,
                                          CollectRunObserver& observer, std::stop_token stop) {
  DownloadSummary summary;
  observer.button_enabled(kMode, false);
  observer.button_caption(kMode, std::string(kDownloadButtonRunning));
  observer.run_log_started(kMode);

  const AddressWalk walk =
      address_walk(input, {kDownloadQueueTabCaption, kDownloadProgressLead}, observer, stop,
                   [&](const std::string& line) {
                     LineDelivery delivery;
                     const DispatchResult result = collect_one_line(line, kMode, services, observer, stop, &delivery);
                     // Being handed over is not enough: a parser may hand over an item whose
                     // folder could not be made, and that item was not saved.
                     const bool saved = result.status == DispatchStatus::parsed &&
                                        result.outcome == CollectOutcome::handed_over && delivery.item_folders > 0;
                     if (saved) {
                       ++summary.run.handed_over;
                       ++summary.saved;
                     } else {
                       ++summary.failed;
                     }
                     // summary.failed also counts stopped lines, while run.failed counts only the
                     // lines that run_log_line reports as failed.
                     if (run_log_line(line, result, saved, stop, observer) == LineResult::failed) ++summary.run.failed;
                   });
  summary.run.lines = walk.lines;
  summary.run.dispatched = walk.dispatched;
  summary.run.stopped = stop.stop_requested();
  if (!summary.run.stopped) {
    observer.run_log_finished(run_log_summary_text(summary.run.handed_over, summary.run.failed));
  }

  observer.button_caption(kMode, std::string(kDownloadButtonIdle));
  observer.loading_panel_visible(false);
  observer.button_enabled(kMode, true);
  // A stopped run was ended by the window going away: there is no one to tell.
  if (!summary.run.stopped) {
    // Shown after the button is enabled again.
    observer.message_box({download_done_text(summary), std::string(kDownloadBoxTitle), kDownloadBoxStyle});
  }
  return summary;
}

bool start_collect_download_pictures(CollectionWorker& worker, CollectRunInput input, CollectRunServices& services,
                                     CollectRunObserver& observer) {
  return worker.start([input = std::move(input), &services, &observer](std::stop_token stop) {
    collect_download_pictures(input, services, observer, stop);
  });
}

}  // namespace tavrilo::collect
