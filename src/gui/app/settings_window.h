#pragma once
// 窗口_其他设置: the shell settings. Each box shows the setting as Config.ini holds it and
// writes its key the moment it is clicked; only "不登录店铺仅下载图片" changes the running
// program at once, the others take effect at the next start, and the window says so beside
// each of them. 新商品显示延迟 (how long publishing waits for a listing the shop's goods list
// does not show yet) is a number of seconds, typed in digits only, written when its box is
// left and shown as the value in force; a note under it says what the wait is for and what
// a short one costs. Publishing reads it at every look; a wait that has begun keeps it.

#include "app/settings.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tavrilo::gui {

class SettingsWindow final : public QDialog {
  Q_OBJECT

 public:
  // The boxes show what `settings` holds now (a setting ticked since the start shows
  // ticked, although it acts only from the next start). `collect_window` is hidden when
  // the window opens (may be null).
  SettingsWindow(app::Settings& settings, std::string maker_site_address, QWidget* collect_window = nullptr,
                 QWidget* parent = nullptr);

  // The picture-only mode changed: the program's flag follows at once.
  void set_only_download_changed(std::function<void(bool)> changed) { only_download_changed_ = std::move(changed); }

  // 超级链接框1: the maker's site in the browser.
  void settings_open_site_link();

 private:
  // `next_start`: the setting acts only from the next start, which a note beside it says.
  QCheckBox* add_box(const char16_t* name, const char16_t* caption, bool ticked, const app::FlagKey& key,
                     bool next_start);

  // 编辑框_新商品显示延迟: stores what was typed (nothing when the box was not changed), then
  // shows the value in force.
  void listing_lag_store();
  void listing_lag_show();

  app::Settings& settings_;
  QLineEdit* listing_lag_ = nullptr;
  std::string maker_site_address_;
  std::function<void(bool)> only_download_changed_;
};

}  // namespace tavrilo::gui
