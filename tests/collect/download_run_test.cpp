/*
 * Drives the picture-download run end to end through the shared run fixture, with fake source
 * sites serving the item pages. Each test calls collect_download_pictures directly through the
 * download helper, or starts it on the fixture's worker. It then checks the returned
 * DownloadSummary, the message boxes shown, the observer's recorded events and the item folders
 * left under the configured save folder. Blank lines count toward the progress total but not
 * toward saved or failed. An item counts as saved only once its folder exists. Any other non-blank
 * address counts as failed.
 */
#include "collect/download_run.h"

#include "collect/run_fixture.h"
#include "fakes/fake_source_sites.h"
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tavrilo::collect {
namespace {

using test::readable;
using test::RecordingRunObserver;
namespace fs = std::filesystem;

constexpr const char* kOther = "http://www.example.com/1";

class DownloadRun : public test::RunFixture {
 protected:
  // Runs the download on the calling thread with services built fresh from the fixture, so the
  // summary and boxes can be checked as soon as it returns.
  DownloadSummary download(CollectTab tab, std::string single, std::string multiple,
                           RecordingRunObserver& recorded) {
    CollectRunServices s = services();
    return collect_download_pictures({tab, std::move(single), std::move(multiple)}, s, recorded, {});
  }
  std::string taobao() const { return fakes::taobao_item_address(item); }
  // Counts only subfolders directly inside the save folder, one per item that got a folder; a
  // missing save folder gives zero, which the stopped-run test relies on.
  std::size_t item_folders() const {
    const fs::path save = platform::fs_path(collect_settings.picture_save_folder);
    if (!fs::is_directory(save)) return 0;
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(save)) n += entry.is_directory() ? 1 : 0;
    return n;
  }
};

TEST_F(DownloadRun, TheClosingBoxCountsSavedAndFailedItems) {
  ASSERT_TRUE(sites.ok());
  RecordingRunObserver first{seller};
  const DownloadSummary summary =
      download(CollectTab::multiple, "", taobao() + "\r\n" + kOther + "\r\n\r\n" + taobao(), first);
  EXPECT_EQ(summary.saved, 2u);
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(summary.run.lines, 4u);
  EXPECT_EQ(item_folders(), 2u);
  const std::vector<std::string> asked = boxes();
  ASSERT_EQ(asked.size(), 2u);  // the dispatcher's refusal of the unknown site, then the summary
  EXPECT_EQ(asked.back(), "下载完成：成功保存2个商品，失败1个") << readable(asked.back());
  EXPECT_EQ(box_styles.back(), 0x40);

  EXPECT_EQ(first.events_starting("label "),
            (std::vector<std::string>{"label 正在下载第1/4个商品，请等待...", "label 正在下载第2/4个商品，请等待...",
                                      "label 正在下载第3/4个商品，请等待...", "label 正在下载第4/4个商品，请等待..."}));
  const auto frame = first.frame();
  ASSERT_GE(frame.size(), 4u);
  // The first three events open the run (button 2 disabled, caption changed, queue tab shown); the
  // last two restore the caption and re-enable the button.
  EXPECT_EQ(std::vector<std::string>(frame.begin(), frame.begin() + 3),
            (std::vector<std::string>{"button 2 disabled", "caption 2 正在下载", "tab 下载队列"}))
      << readable(frame);
  EXPECT_EQ(std::vector<std::string>(frame.end() - 2, frame.end()),
            (std::vector<std::string>{"caption 2 下载图片", "button 2 enabled"}));
  // The queue box keeps what earlier runs put there.
  EXPECT_TRUE(first.events_starting("echo cleared").empty());
  // A download run adds nothing to the store's item list or move queue.
  EXPECT_EQ(store.count(items::StoreList::Items) + store.count(items::StoreList::MoveQueue), 0u);
}

TEST_F(DownloadRun, OtherTabsDownloadNothingAndStillSaySo) {
  // Only the first two tabs carry addresses; on the queue and settings tabs the run still toggles
  // the button and caption and shows a zero summary, without dispatching or requesting anything.
  for (const CollectTab tab : {CollectTab::queue, CollectTab::settings}) {
    RecordingRunObserver recorded{seller};
    const DownloadSummary summary = download(tab, taobao(), taobao(), recorded);
    EXPECT_EQ(summary.run.dispatched, 0u);
    EXPECT_EQ(recorded.events(), (std::vector<std::string>{"button 2 disabled", "caption 2 正在下载",
                                                           "caption 2 下载图片", "panel hidden", "button 2 enabled"}));
    EXPECT_EQ(boxes().back(), "下载完成：成功保存0个商品，失败0个");
  }
  EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost), 0u);
}

TEST_F(DownloadRun, AnItemWhoseFolderCannotBeMadeIsNotCountedAsSaved) {
  ASSERT_TRUE(sites.ok());
  // The save folder lies under a file: the item is collected but no folder can be made.
  ASSERT_TRUE(platform::write_file_atomically(temp.path() / "plain-file", "x"));
  collect_settings.picture_save_folder = platform::gbk_name(temp.path() / "plain-file" / "pictures") + "/";
  RecordingRunObserver recorded{seller};
  const DownloadSummary summary = download(CollectTab::single, taobao(), "", recorded);
  // The item page is fetched and collected, but with no folder made it counts as failed rather
  // than saved.
  EXPECT_EQ(summary.saved, 0u);
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(boxes().back(), "下载完成：成功保存0个商品，失败1个") << readable(boxes().back());
}

TEST_F(DownloadRun, AStoppedDownloadEndsWithoutTheClosingBox) {
  // Every message box requests a stop; the first line is the unknown site, so its refusal box
  // stops the run before the item line is reached.
  set_box_action([this] { worker.request_stop(); });
  RecordingRunObserver recorded{seller};
  CollectRunServices s = services();
  ASSERT_TRUE(start_collect_download_pictures(worker, {CollectTab::multiple, "", std::string(kOther) + "\r\n" + taobao()},
                                              s, recorded));
  ASSERT_TRUE(recorded.wait_for_end(CollectMode::DownloadPictures));
  worker.stop_and_wait();
  // Only the refusal box appears: a stopped run skips the closing summary.
  EXPECT_EQ(boxes().size(), 1u) << readable(boxes());
  EXPECT_EQ(sites.request_count(fakes::kTaobaoItemHost), 0u);
  EXPECT_EQ(item_folders(), 0u);
}

}  // namespace
}  // namespace tavrilo::collect
