/*
 * Runs the main window's start-up load once, from a single-shot timer started as the object is
 * made, by gathering names, versions and addresses from the application into LoadStepValues and
 * handing them with a Hooks object to app::main_window_load_data. Hooks turns each call of that
 * function into a call on the window's LoadStepWindow callbacks, the item editor or the
 * marketplace client, doing nothing where a callback is unset or returns null. The steps other
 * parts added run inside that load, just before the window's own loading_done. What the load
 * returns is kept for load_result.
 */
#include "gui/main_window_load_step.h"

#include "app/application.h"
#include "gui/items/item_editor.h"
#include "gui/qt_hooks.h"
#include "items/backup.h"
#include "market/market_client.h"
#include "platform/paths.h"

#include <QTimer>

namespace tavrilo::gui {
namespace {

// Delay before the one load; the constructor starts the timer at once.
constexpr int kLoadMs = 100;

}  // namespace

// The load step's calls on the window, the item area when it is embedded, and the
// marketplace client.
class MainWindowLoadStep::Hooks final : public app::LoadStepHooks {
 public:
  // Holds references to the step and to its copy of the window callbacks, so it lives only for the
  // one run_load_step call that makes it on the stack.
  explicit Hooks(MainWindowLoadStep& step) : s_(step), w_(step.window_) {}

  void stop_load_timer() override { s_.timer_->stop(); }
  void set_market_extra_headers(const std::string& header_lines) override {
    if (market::MarketClient* m = market()) m->backend().session().set_extra_headers(header_lines);
  }
  void apply_shell_settings(const app::ShellSettings& settings) override {
    if (w_.apply_shell_settings) w_.apply_shell_settings(settings);
    if (ItemEditorPanel* e = editor()) e->set_property_tip_shown(settings.property_tip_shown);
  }
  std::string tutorial_text() override { return editor() ? editor()->tutorial_text() : std::string(); }
  void set_tutorial_text(const std::string& text) override {
    if (ItemEditorPanel* e = editor()) e->set_tutorial_text(text);
  }
  void category_data_load(int kind) override {
    if (market::MarketClient* m = market()) m->categories().category_data_load(kind);
  }
  void freight_template_combo_fill() override {
    if (market::MarketClient* m = market()) m->freight().freight_template_combo_fill();
  }
  void set_list_row_height(int pixels) override {
    if (ItemEditorPanel* e = editor()) e->set_list_row_height(pixels);
  }
  void tray_install(const std::string& tip) override {
    if (w_.tray_install) w_.tray_install(tip);
  }
  void import_last_backup() override {
    const items::LastDataImport imported = s_.app_.backups().backup_import_last_data(seller_port());
    // A start without the last backup is no fault to stop for: the seller reads it in
    // passing, and the list starts empty as it would without the option.
    if (!w_.hint) return;
    // Only these two outcomes reach the seller; any other import outcome shows no hint.
    if (imported.outcome == items::LastDataImport::Outcome::Missing) {
      w_.hint(std::string(items::kLastDataMissingHint));
    } else if (imported.outcome == items::LastDataImport::Outcome::Unreadable) {
      // The path goes through gbk_name so that it joins the GBK hint text in one encoding.
      w_.hint(std::string(items::kLastDataUnreadableHint) + platform::gbk_name(imported.path));
    }
  }
  void status_bar_text(const std::string& text) override {
    if (w_.status_text) w_.status_text(text);
  }
  void loading_done() override {
    // Added steps run here, in the order added and before the loading panel goes; a step added
    // after the timer has fired never runs.
    for (const auto& step : s_.steps_) step();
    if (w_.loading_done) w_.loading_done();
  }

 private:
  // Each accessor checks that the callback is set before calling it, so until the item area is
  // embedded every editor and market hook does nothing.
  ItemEditorPanel* editor() { return w_.item_editor ? w_.item_editor() : nullptr; }
  market::MarketClient* market() { return w_.market ? w_.market() : nullptr; }

  MainWindowLoadStep& s_;
  LoadStepWindow& w_;
};

MainWindowLoadStep::MainWindowLoadStep(app::Application& application, LoadStepWindow window, QObject* parent)
    : QObject(parent), app_(application), window_(std::move(window)) {
  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("时钟_载入数据"));
  timer_->setInterval(kLoadMs);
  // Single shot: one timeout calls run_load_step once, and stop_load_timer can stop it before
  // that.
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &MainWindowLoadStep::run_load_step);
  timer_->start();
}

void MainWindowLoadStep::run_load_step() {
  const app::RemoteConfig& remote = app_.remote_config();
  app::LoadStepValues values;
  values.program_folder = app_.program_folder_gbk();
  values.product_display_name = app_.version_service().product_display_name();
  values.remote_version = remote.item(app::remote_item::kNewestVersion);
  values.tutorial_address = remote.item(app::remote_item::kTutorialAddress);
  values.support_contact_text = app_.version_service().support_contact_text();
  Hooks hooks(*this);
  // Each run replaces result_, which load_result hands out afterwards.
  result_ = app::main_window_load_data(app_.settings(), app_.clock(), values, hooks);
}

}  // namespace tavrilo::gui
