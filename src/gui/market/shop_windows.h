#pragma once
// The toolbar's shop windows: 管理商品 opens 窗口_店铺商品, 批量打折 窗口_批量限时折扣,
// 定时上架 窗口_批量定时上架 and 去除重复商品 窗口_去除重复商品, each modal over the main
// window once the toolbar's session check has passed.

#include "gui/market/shop_window_common.h"

#include <memory>

namespace tavrilo::gui {

class MainWindow;

// What the shop windows are made with, from the main window's parts.
class ShopWindows {
 public:
  explicit ShopWindows(MainWindow& main_window);
  ShopWindowServices services();

 private:
  MainWindow& main_;
  PictureLoadingFlags own_flags_;
  std::shared_ptr<ThumbnailSource> thumbnails_;
};

// Lends the four openers to the main window's toolbar.
void shop_windows_install(MainWindow& main_window, ShopWindows& windows);

// The program's shop windows; nothing when the main window has no marketplace client. The
// result must go before the main window.
std::unique_ptr<ShopWindows> shop_windows_attach(MainWindow& main_window);

}  // namespace tavrilo::gui
