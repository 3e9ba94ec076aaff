#pragma once
// The load step of the main window (时钟_载入数据, 100 ms after the window is made): the
// shell settings, the tray icon, the tutorial and category data, and the start-up import
// of the last backup when the settings ask for it; then the steps the other parts added,
// and the loading panel goes.
//
// Needs of the application: its settings, clock, remote configuration, version service
// and backups; of the window, what LoadStepWindow lists. Offers: the step, the steps added
// to it, and what it read.

#include "app/load_step.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QTimer;

namespace tavrilo::app {
class Application;
}
namespace tavrilo::market {
class MarketClient;
}

namespace tavrilo::gui {

class ItemEditorPanel;

// What the load step does to the window; a missing entry does nothing.
struct LoadStepWindow {
  std::function<void(const app::ShellSettings&)> apply_shell_settings;
  // The item area, none before it is embedded.
  std::function<ItemEditorPanel*()> item_editor;
  std::function<market::MarketClient*()> market;
  // The tray icon with this tip (GBK), when the settings ask for it.
  std::function<void(const std::string& tip)> tray_install;
  // The hint label, and the first part of 状态条1 (GBK texts).
  std::function<void(const std::string& text)> hint;
  std::function<void(const std::string& text)> status_text;
  // Hides 画板_加载数据 and enables the window.
  std::function<void()> loading_done;
};

class MainWindowLoadStep final : public QObject {
 public:
  // The timer 时钟_载入数据 is made, running, as a child of this part, itself a child of
  // `parent` (the window).
  MainWindowLoadStep(app::Application& application, LoadStepWindow window, QObject* parent);

  // Steps the other parts add; they run in order before the loading panel goes.
  void add_load_step(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void run_load_step();
  // What the step set: today's folder name, the shell settings read, the tray's balloon.
  const app::LoadStepResult& load_result() const { return result_; }

 private:
  class Hooks;

  app::Application& app_;
  LoadStepWindow window_;
  QTimer* timer_ = nullptr;
  std::vector<std::function<void()>> steps_;
  app::LoadStepResult result_;
};

}  // namespace tavrilo::gui
