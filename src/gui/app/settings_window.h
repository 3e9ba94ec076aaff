#pragma once
// 窗口_其他设置: the shell settings. Each box shows the setting in force and writes its
// Config.ini key the moment it is clicked; only "不登录店铺仅下载图片" changes the running
// program at once, the others take effect at the next start.

#include "app/settings.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;

namespace tavrilo::gui {

class SettingsWindow final : public QDialog {
  Q_OBJECT

 public:
  // `in_force`: the settings the load step read at start (with the picture-only flag as it
  // stands now). `collect_window` is hidden when the window opens (may be null).
  SettingsWindow(app::Settings& settings, const app::ShellSettings& in_force, std::string maker_site_address,
                 QWidget* collect_window = nullptr, QWidget* parent = nullptr);

  // The picture-only mode changed: the program's flag follows at once.
  void set_only_download_changed(std::function<void(bool)> changed) { only_download_changed_ = std::move(changed); }

  // 超级链接框1: the maker's site in the browser.
  void settings_open_site_link();

 private:
  QCheckBox* add_box(const char16_t* name, const char16_t* caption, bool ticked, const app::FlagKey& key);

  app::Settings& settings_;
  std::string maker_site_address_;
  std::function<void(bool)> only_download_changed_;
};

}  // namespace tavrilo::gui
