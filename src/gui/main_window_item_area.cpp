// The item area of the main window: the marketplace client, the item list, the editor's
// tabs and the operation bar, the login and picture windows, and the services the toolbar
// asks of them.

#include "gui/main_window.h"

#include "app/application.h"
#include "gui/app/settings_window.h"
#include "gui/collect/collect_window.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/market/category_controls.h"
#include "gui/market/market_logins.h"
#include "gui/picture/picture_windows.h"
#include "market/market_client.h"
#include "platform/secret_store.h"

#include <QTabWidget>

namespace tavrilo::gui {

void MainWindow::embed_item_area() {
  if (item_editor_ != nullptr) return;
  const app::RemoteConfig& remote = app_.remote_config();
  market::MarketClientOptions options;
  options.program_folder = app_.program_folder();
  // Checked names only: the service address is an http(s) address, the stem a plain name.
  options.category_source = {remote.service_address(), "", remote.category_file_stem()};
  market_ = std::make_unique<market::MarketClient>(app_.request_services(), app_.hosts(), std::move(options),
                                                   app_.random());

  item_editor_ = new ItemEditorPanel(
      {app_.item_store(), app_.backups(), *market_, app_.settings(), &app_.publish_record()},
      {list_region_, editor_tabs_, operation_bar_}, this);
  item_editor_->set_hint([this](const QString& text) { hint_label_show(text); });
  item_editor_->set_tutorial_text(app::tutorial_text_built_in());
  item_editor_->list_view().use_menu(menu(QStringLiteral("商品列表")));
  item_editor_->category_controls().use_update_menu(menu(QStringLiteral("更新分类")));
  // A session check that finds the seller logged out, and 按钮_登录店铺, open the login.
  logins_ = std::make_unique<MarketLogins>(
      market_->backend(), app_.clock(),
      [this] { return app_.remote_config().item_int(app::remote_item::kCaptchaSwitch); }, std::move(secrets_), this);
  item_editor_->set_login_window_opener([this] { logins_->open_login_window(); });
  picture_windows_ = new PictureWindows(app_, *item_editor_, this);
  picture_windows_->hide_collect_window = [this] {
    if (collect_window_ && collect_window_->isVisible()) collect_window_->hide();
  };
  services_.open[app::ToolbarWindow::picture_fix] = [this] { picture_windows_->open_autofix_window(); };

  market::MarketClient& m = *market_;
  services_.category_list_updating = [&m] { return m.categories().category_update_running(); };
  services_.market_session_check = [&m] { return market::market_session_check(m.backend(), false); };
  services_.current_category_empty = [&m] { return m.categories().current_category().size() < 3; };
  services_.set_builtin_category = [&m] { m.categories().set_current_category({"服饰", "T恤", "113m"}); };
  services_.category_schema_state = [&m](bool load_first) {
    if (load_first) m.choice().category_schema_load();
    switch (m.choice().category_load_state()) {
      case market::CategoryLoaded: return app::SchemaLoad{app::SchemaState::loaded, {}};
      case market::CategoryBackendMessage:
        return app::SchemaLoad{app::SchemaState::failed, m.choice().category_load_message()};
      default: return app::SchemaLoad{app::SchemaState::not_loaded, {}};
    }
  };
  services_.clear_placeholder_cid = [&m] { m.choice().clear_placeholder_cid(); };
  services_.list_row_count = [this] {
    return static_cast<std::size_t>(item_editor_->list_model().rowCount());
  };
  services_.selected_rows = [this] { return item_editor_->list_view().selected_rows(); };
  // The editor keeps the height its pages ask for now: what comes into them later (a
  // category's properties) scrolls within its page instead of taking the list's room.
  editor_tabs_->ensurePolished();
  editor_tabs_->setMaximumHeight(editor_tabs_->sizeHint().height());
  services_.open[app::ToolbarWindow::settings] = [this] {
    SettingsWindow window(app_.settings(), app_.maker_site_address(), collect_window_, this);
    window.set_only_download_changed([this](bool on) {
      shell_.only_download_pictures = on;
      // In force at once in the collection window too: its start buttons follow.
      if (auto* collect = qobject_cast<CollectWindow*>(collect_window_.data())) collect->collect_settings_load();
    });
    window.exec();
  };
}

void MainWindow::use_secret_store(std::unique_ptr<platform::SecretStore> secrets) { secrets_ = std::move(secrets); }

}  // namespace tavrilo::gui
