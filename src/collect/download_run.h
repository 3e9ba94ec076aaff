#pragma once
// The picture download: every address of the collection window becomes an item folder of
// pictures and texts under the picture save folder, on the collection worker. At the end
// the seller is told how many items were saved and how many were not.

#include "collect/collect_run.h"

#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::collect {

// Captions of 按钮_下载图片, the queue tab's caption and the progress text's lead.
inline constexpr std::string_view kDownloadButtonIdle = "下载图片";
inline constexpr std::string_view kDownloadButtonRunning = "正在下载";
inline constexpr std::string_view kDownloadQueueTabCaption = "下载队列";
inline constexpr std::string_view kDownloadProgressLead = "正在下载第";
// The closing box (title "提示", information icon): this lead and the counts.
inline constexpr std::string_view kDownloadDone = "下载完成";
inline constexpr std::string_view kDownloadBoxTitle = "提示";
inline constexpr int kDownloadBoxStyle = 0x40;  // information icon

struct DownloadSummary {
  CollectRunSummary run;
  std::size_t saved = 0;   // addresses that gave an item folder
  std::size_t failed = 0;  // addresses handed to the dispatcher that gave none
};

// "下载完成：成功保存 S 个商品，失败 F 个".
std::string download_done_text(const DownloadSummary& summary);

// collect_download_pictures: the download on the worker thread. The queue box keeps the
// lines of earlier runs. Unless it was stopped, the run ends with the closing box.
DownloadSummary collect_download_pictures(const CollectRunInput& input, CollectRunServices& services,
                                          CollectRunObserver& observer, std::stop_token stop);

// The click on 按钮_下载图片: starts collect_download_pictures on the worker; false when
// another collection run is in progress (nothing is changed then).
bool start_collect_download_pictures(CollectionWorker& worker, CollectRunInput input, CollectRunServices& services,
                                     CollectRunObserver& observer);

}  // namespace tavrilo::collect
