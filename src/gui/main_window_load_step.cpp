// The load step of the main window (时钟_载入数据): the shell settings, the tray icon, the
// tutorial and category data, and the start-up import of the last backup when the settings
// ask for it; then the steps the other parts added, and the loading panel goes.

#include "gui/main_window.h"

#include "app/application.h"
#include "app/load_step.h"
#include "gui/app/skin.h"
#include "gui/app/tray_icon.h"
#include "gui/items/item_editor.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "items/backup.h"
#include "market/market_client.h"
#include "platform/paths.h"

#include <QLabel>
#include <QTimer>

namespace tavrilo::gui {

// The load step's parts on this window: the frame's own, and the item area's when it is
// embedded.
class MainWindow::LoadHooks final : public app::LoadStepHooks {
 public:
  explicit LoadHooks(MainWindow& window) : w_(window) {}

  void stop_load_timer() override { w_.load_timer_->stop(); }
  void set_market_extra_headers(const std::string& header_lines) override {
    if (w_.market_) w_.market_->backend().session().set_extra_headers(header_lines);
  }
  void apply_shell_settings(const app::ShellSettings& settings) override {
    w_.apply_shell_settings(settings);
    if (w_.item_editor_) w_.item_editor_->set_property_tip_shown(settings.property_tip_shown);
  }
  std::string tutorial_text() override { return w_.item_editor_ ? w_.item_editor_->tutorial_text() : std::string(); }
  void set_tutorial_text(const std::string& text) override {
    if (w_.item_editor_) w_.item_editor_->set_tutorial_text(text);
  }
  void category_data_load(int kind) override {
    if (w_.market_) w_.market_->categories().category_data_load(kind);
  }
  void freight_template_combo_fill() override {
    if (w_.market_) w_.market_->freight().freight_template_combo_fill();
  }
  void set_list_row_height(int pixels) override {
    if (w_.item_editor_) w_.item_editor_->set_list_row_height(pixels);
  }
  void tray_install(const std::string& tip) override {
    if (!w_.tray_->installed()) w_.tray_->tray_install({}, tip);
  }
  void import_last_backup() override {
    const items::LastDataImport imported = w_.app_.backups().backup_import_last_data(seller_port());
    // A start without the last backup is no fault to stop for: the seller reads it in
    // passing, and the list starts empty as it would without the option.
    if (imported.outcome == items::LastDataImport::Outcome::Missing) {
      w_.hint_label_show_gbk(std::string(items::kLastDataMissingHint));
    } else if (imported.outcome == items::LastDataImport::Outcome::Unreadable) {
      w_.hint_label_show_gbk(std::string(items::kLastDataUnreadableHint) + platform::gbk_name(imported.path));
    }
  }
  void status_bar_text(const std::string& text) override { w_.status_part1_->setText(from_gbk(text)); }
  void loading_done() override {
    for (const auto& step : w_.load_steps_) step();
    w_.loading_panel_->hide();
    w_.setEnabled(true);
  }

 private:
  MainWindow& w_;
};

void MainWindow::run_load_step() {
  const app::RemoteConfig& remote = app_.remote_config();
  app::LoadStepValues values;
  values.program_folder = app_.program_folder_gbk();
  values.product_display_name = app_.version_service().product_display_name();
  values.remote_version = remote.item(app::remote_item::kNewestVersion);
  values.tutorial_address = remote.item(app::remote_item::kTutorialAddress);
  values.support_contact_text = app_.version_service().support_contact_text();
  LoadHooks hooks(*this);
  load_result_ = app::main_window_load_data(app_.settings(), app_.clock(), values, hooks);
}

void MainWindow::apply_shell_settings(const app::ShellSettings& settings) {
  shell_ = settings;
  skin_set_window_alpha(this, settings.main_window_alpha);
  notice_panel_->setVisible(settings.notice_panel_shown);
  if (settings.tray_on_minimise) tray_->tray_install({}, tray_title());
  main_window_on_position_changed();
}

}  // namespace tavrilo::gui
