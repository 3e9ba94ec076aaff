#pragma once
// What collection reports while it runs, and where a collected item goes. The collection
// window implements CollectObserver (posting to the GUI thread, its questions going to the
// seller); tests record.

#include "items/collected_item.h"
#include "picture/picture_filter.h"
#include "platform/ui_hooks.h"

#include <functional>
#include <string>

namespace tavrilo::collect {

using items::CollectedItem;
using items::CollectMode;

// Source-login sites, as the source-login window numbers them.
enum class SourceLoginSite : int { taobao = 0, alibaba_1688 = 1, tmall = 2 };

class CollectObserver : public picture::PictureProgress {
 public:
  // One line for the collection log (GBK, without line break).
  virtual void log_line(const std::string& gbk_text) = 0;
  // The caption of the button that started the run: mode Move 按钮_一键搬家, Collect
  // 按钮_采集商品, DownloadPictures 按钮_下载图片. A hidden window leaves its buttons as
  // they are.
  virtual void button_caption(CollectMode mode, const std::string& gbk_text) = 0;
  // Opens the source-login window for the site as a modal window and returns when the
  // seller has closed it; the browser's cookies reach the request routines through the
  // cookie store.
  virtual void source_login(SourceLoginSite site) = 0;
  // Keeps the seller's windows alive between two steps of a run (nothing to do off the
  // GUI thread).
  virtual void pump() = 0;
  // Shows a message box to the seller and gives the pressed button's identifier
  // (platform::kIdOk, ...).
  virtual int message_box(const platform::MessageBoxRequest& request) = 0;
};

// item_record_assemble: takes one collected item (into the item list, the move list or an
// item folder, by its mode). The item's lists are the receiver's to change.
using ItemHandOver = std::function<void(CollectedItem& item)>;

}  // namespace tavrilo::collect
