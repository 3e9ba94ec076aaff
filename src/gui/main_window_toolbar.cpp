// 工具条_顶部: the dispatch of its buttons, the toolbar's view of the window and the other
// subsystems, and bringing 窗口_采集商品 forward.

#include "gui/main_window.h"

#include "app/application.h"
#include "app/main_window_shell.h"
#include "app/startup_values.h"
#include "gui/app/tray_icon.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "platform/ui_hooks.h"
#include "web/waits.h"

#include <QWidget>

namespace tavrilo::gui {

// The toolbar's view of the window and the other subsystems.
class MainWindow::Toolbar final : public app::ToolbarContext {
 public:
  // Built on the stack for each click in main_toolbar_on_click, so the reference to the window is
  // only used during one dispatch.
  explicit Toolbar(MainWindow& window) : w_(window) {}

  bool only_download_pictures() override { return w_.shell_.only_download_pictures; }
  // Each service is a std::function that may be empty. When this one is missing, the list counts
  // as not updating.
  bool category_list_updating() override {
    return w_.services_.category_list_updating && w_.services_.category_list_updating();
  }
  // A missing session check counts as passed, so the toolbar goes on.
  bool market_session_check() override {
    return !w_.services_.market_session_check || w_.services_.market_session_check();
  }
  // A missing check counts as empty, the cautious answer.
  bool current_category_empty() override {
    return !w_.services_.current_category_empty || w_.services_.current_category_empty();
  }
  void set_builtin_category() override {
    if (w_.services_.set_builtin_category) w_.services_.set_builtin_category();
  }
  // Without the service the answer is a default-made SchemaLoad, whatever `load_first` asks.
  app::SchemaLoad category_schema_state(bool load_first) override {
    if (!w_.services_.category_schema_state) return {};
    return w_.services_.category_schema_state(load_first);
  }
  void clear_placeholder_cid() override {
    if (w_.services_.clear_placeholder_cid) w_.services_.clear_placeholder_cid();
  }
  // Without the list's own count, this falls back to the count of the item store's Items list.
  std::size_t list_row_count() override {
    return w_.services_.list_row_count ? w_.services_.list_row_count() : item_count();
  }
  // Without the service nothing counts as selected.
  std::vector<std::size_t> selected_rows() override {
    return w_.services_.selected_rows ? w_.services_.selected_rows() : std::vector<std::size_t>{};
  }
  std::size_t item_count() override { return w_.app_.item_store().count(items::StoreList::Items); }
  void set_publish_selected_rows(std::vector<std::size_t> rows) override {
    w_.app_.item_store().set_publish_selected_rows(std::move(rows));
  }
  // Only collect_forward has a fallback when no opener is registered: the window is brought
  // forward here. A registered opener for it takes precedence. Any other window with no opener, or
  // with an empty one, does nothing.
  void open(app::ToolbarWindow window) override {
    if (window == app::ToolbarWindow::collect_forward && !w_.services_.open.contains(window)) {
      return w_.bring_collect_window_forward();
    }
    const auto opener = w_.services_.open.find(window);
    if (opener != w_.services_.open.end() && opener->second) opener->second();
  }
  void open_address(const std::string& address) override { platform::ui_hooks().open_address(address); }
  std::string market_base_url() override { return w_.app_.market_base_url(); }
  // The text is shown in a system-modal box with the hint title, an exclamation icon and an OK
  // button.
  void message(std::string_view text) override {
    platform::ui_hooks().message_box(
        {std::string(text), std::string(app::kHintTitle), app::kStyleSystemModalExclamationOk});
  }

 private:
  MainWindow& w_;
};

// The caption is converted to GBK for the dispatcher. The context lives only for this call.
void MainWindow::main_toolbar_on_click(const QString& caption) {
  Toolbar context(*this);
  app::main_toolbar_on_click(to_gbk(caption), context);
}

// Does nothing while there is no collection window.
void MainWindow::bring_collect_window_forward() {
  QWidget* window = collect_window_;
  if (!window) return;
  window->show();
  // Beside the main window rather than centred on the screen, where it would cover the
  // toolbar the seller reaches for next.
  place_beside(window, this);
  window->setEnabled(true);
  // Pinned above all windows, raised, and unpinned after the short wait. This brings it over other
  // programs without leaving it always on top.
  set_always_on_top(window, true);
  window->raise();
  web::delay_microseconds(seller_port(), 10);
  set_always_on_top(window, false);
}

}  // namespace tavrilo::gui
