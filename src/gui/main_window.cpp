#include "gui/main_window.h"

#include "app/application.h"
#include "app/load_step.h"
#include "app/startup_values.h"
#include "gui/app/notice_window.h"
#include "gui/app/skin.h"
#include "gui/app/startup.h"
#include "gui/app/settings_window.h"
#include "gui/app/tray_icon.h"
#include "gui/collect/collect_window.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/items/item_list_view.h"
#include "gui/market/category_controls.h"
#include "gui/market/market_logins.h"
#include "gui/picture/picture_windows.h"
#include "market/market_client.h"
#include "platform/paths.h"
#include "platform/secret_store.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "gui/window_placement.h"
#include "gui/x11_window.h"
#include "platform/ui_hooks.h"
#include "web/waits.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tavrilo::gui {
namespace {

constexpr int kHintMs = 10000;
constexpr int kLoadMs = 100;
constexpr int kNoticeMs = 3000;
constexpr int kEdgeMs = 100;
// The pixels a window hidden at an edge leaves on the screen.
constexpr int kEdgeStrip = 2;
constexpr int kEffectMs = 10;
constexpr int kEffectTicks = 50;
constexpr int kDefaultWidth = 1000;
constexpr int kDefaultHeight = 680;
// A resize is kept once the seller has let go of the frame for this long.
constexpr int kWindowSizeSaveMs = 500;

// Shown in the notice panel until the seller closes it for good.
constexpr auto kBuiltInNotice =
    u"欢迎使用！发布商品前请先登录店铺后台，发布间隔请不要设置得太短，以免商品上传太快被限制。";
constexpr auto kLoadingText = u"当前正在加载数据，请等待...";

QIcon program_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(QColor(0x4a, 0x86, 0xc8));
  QPainter painter(&pixmap);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(24);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("T"));
  return QIcon(pixmap);
}

// Moving top-level windows is up to the compositor on Wayland.
bool platform_moves_windows() { return QGuiApplication::platformName() != QStringLiteral("wayland"); }

}  // namespace

// The toolbar's view of the window and the other subsystems.
class MainWindow::Toolbar final : public app::ToolbarContext {
 public:
  explicit Toolbar(MainWindow& window) : w_(window) {}

  bool only_download_pictures() override { return w_.shell_.only_download_pictures; }
  bool category_list_updating() override {
    return w_.services_.category_list_updating && w_.services_.category_list_updating();
  }
  bool market_session_check() override {
    return !w_.services_.market_session_check || w_.services_.market_session_check();
  }
  bool current_category_empty() override {
    return !w_.services_.current_category_empty || w_.services_.current_category_empty();
  }
  void set_builtin_category() override {
    if (w_.services_.set_builtin_category) w_.services_.set_builtin_category();
  }
  app::SchemaLoad category_schema_state(bool load_first) override {
    if (!w_.services_.category_schema_state) return {};
    return w_.services_.category_schema_state(load_first);
  }
  void clear_placeholder_cid() override {
    if (w_.services_.clear_placeholder_cid) w_.services_.clear_placeholder_cid();
  }
  std::size_t list_row_count() override {
    return w_.services_.list_row_count ? w_.services_.list_row_count() : item_count();
  }
  std::vector<std::size_t> selected_rows() override {
    return w_.services_.selected_rows ? w_.services_.selected_rows() : std::vector<std::size_t>{};
  }
  std::size_t item_count() override { return w_.app_.item_store().count(items::StoreList::Items); }
  void set_publish_selected_rows(std::vector<std::size_t> rows) override {
    w_.app_.item_store().set_publish_selected_rows(std::move(rows));
  }
  void open(app::ToolbarWindow window) override {
    if (window == app::ToolbarWindow::collect_forward && !w_.services_.open.contains(window)) {
      return w_.bring_collect_window_forward();
    }
    const auto opener = w_.services_.open.find(window);
    if (opener != w_.services_.open.end() && opener->second) opener->second();
  }
  void open_address(const std::string& address) override { platform::ui_hooks().open_address(address); }
  std::string market_base_url() override { return w_.app_.market_base_url(); }
  void message(std::string_view text) override {
    platform::ui_hooks().message_box(
        {std::string(text), std::string(app::kHintTitle), app::kStyleSystemModalExclamationOk});
  }

 private:
  MainWindow& w_;
};

// Shows each backup's caption in 标签_备份时间. Backups are written on their worker, so the
// caption is posted to the GUI thread.
class MainWindow::BackupCaption final : public items::BackupObserver {
 public:
  explicit BackupCaption(MainWindow& window) : w_(&window) {}
  void backup_written(items::BackupKind, const std::string& caption) override {
    QPointer<MainWindow> window = w_;
    QMetaObject::invokeMethod(
        w_,
        [window, text = from_gbk(caption)] {
          if (window) window->backup_label_->setText(text);
        },
        Qt::QueuedConnection);
  }

 private:
  MainWindow* w_;
};

MainWindow::MainWindow(app::Application& application, QWidget* parent)
    : QMainWindow(parent), app_(application) {
  setObjectName(QStringLiteral("窗口_主界面"));
  setWindowTitle(from_gbk(app::kDisplayName));
  setWindowIcon(program_icon());
  resize(kDefaultWidth, kDefaultHeight);

  pointer_position = [] { return QCursor::pos(); };
  end_process = [](int exit_code) {
    // _Exit runs no destructor: the log gets its stop line and is closed here.
    program_log_end();
    std::fflush(nullptr);
    std::_Exit(exit_code);
  };
  open_notice_window = [this] {
    NoticeWindow notice(app_.version_service().notice_texts()[0],
                        app_.remote_config().item(app::remote_item::kNoticeReadingTime), app_.clock(), this);
    notice.exec();
  };

  build_regions();
  build_menus();
  build_timers();
  window_size_restore();
  tray_ = new TrayIcon(this, menu(QStringLiteral("托盘菜单")), this);
  tray_->set_bring_back([this] { main_window_bring_back(); });
  backup_caption_ = std::make_unique<BackupCaption>(*this);
  app_.backups().set_observer(backup_caption_.get());
}

MainWindow::~MainWindow() {
  // The icon goes before its menu.
  delete tray_;
  tray_ = nullptr;
  app_.backups().set_observer(nullptr);
  // The item area's controls unhook themselves from the marketplace client when they go,
  // so they go while the client is still there.
  if (item_editor_ != nullptr) {
    delete item_editor_;
    item_editor_ = nullptr;
    delete takeCentralWidget();
  }
}

void MainWindow::build_regions() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("工具条_顶部"));
  toolbar_->setMovable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  addToolBar(Qt::TopToolBarArea, toolbar_);
  for (const app::ToolbarButton& button : app::kToolbarButtons) {
    QAction* action = toolbar_->addAction(from_gbk(button.caption));
    action->setObjectName(from_gbk(button.caption));
    action->setVisible(button.shown);
    connect(action, &QAction::triggered, this, [this, action] { main_toolbar_on_click(action->text()); });
  }

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);

  notice_panel_ = new QWidget(central);
  notice_panel_->setObjectName(QStringLiteral("画板_通知信息"));
  auto* notice_layout = new QHBoxLayout(notice_panel_);
  notice_layout->setContentsMargins(4, 2, 4, 2);
  auto* notice_text = new QLabel(QString::fromUtf16(kBuiltInNotice), notice_panel_);
  notice_text->setWordWrap(true);
  notice_layout->addWidget(notice_text, 1);
  auto* notice_close = make_button(notice_panel_, u"按钮_关闭通知", u"关闭");
  connect(notice_close, &QPushButton::clicked, this, &MainWindow::notice_panel_close);
  notice_layout->addWidget(notice_close);
  layout->addWidget(notice_panel_);

  list_region_ = new QWidget(central);
  list_region_->setObjectName(QStringLiteral("item_list_region"));
  list_region_->setLayout(new QVBoxLayout);
  list_region_->layout()->setContentsMargins(0, 0, 0, 0);
  // The list takes whatever room the window has beyond what the editor asks for.
  layout->addWidget(list_region_, 1);

  editor_tabs_ = new QTabWidget(central);
  editor_tabs_->setObjectName(QStringLiteral("选择夹_编辑框"));
  for (const auto* caption : {u"商品编辑", u"商品属性", u"商品图片", u"使用教程"}) {
    auto* page = new QWidget(editor_tabs_);
    page->setLayout(new QVBoxLayout);
    editor_tabs_->addTab(page, QString::fromUtf16(caption));
  }
  // The editor keeps the height its pages ask for, however tall the window.
  editor_tabs_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  layout->addWidget(editor_tabs_, 0);

  operation_bar_ = new QWidget(central);
  operation_bar_->setObjectName(QStringLiteral("画板_操作"));
  auto* bar = new QHBoxLayout(operation_bar_);
  bar->setContentsMargins(0, 0, 0, 0);
  const std::pair<const char16_t*, const char16_t*> buttons[] = {{u"按钮_新建商品", u"新建商品"},
                                                                 {u"按钮_保存商品", u"保存"},
                                                                 {u"按钮_保存并发布商品", u"保存发布"},
                                                                 {u"按钮_清空商品信息", u"清空信息"}};
  for (const auto& [name, caption] : buttons) {
    bar->addWidget(make_button(operation_bar_, name, caption));
  }
  hint_label_ = new QLabel(operation_bar_);
  hint_label_->setObjectName(QStringLiteral("标签_小提示"));
  bar->addWidget(hint_label_, 1);
  layout->addWidget(operation_bar_);
  setCentralWidget(central);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("状态条1"));
  status_part1_ = new QLabel(status);
  status_part2_ = new QLabel(status);
  status->addWidget(status_part1_, 1);
  status->addWidget(status_part2_, 1);
  backup_label_ = new QLabel(status);
  backup_label_->setObjectName(QStringLiteral("标签_备份时间"));
  status->addPermanentWidget(backup_label_);
  setStatusBar(status);

  auto* loading = new QLabel(QString::fromUtf16(kLoadingText), central);
  loading->setObjectName(QStringLiteral("画板_加载数据"));
  loading->setAlignment(Qt::AlignCenter);
  loading->setAutoFillBackground(true);
  loading->setGeometry(0, 0, 1000, 680);
  loading->raise();
  loading_panel_ = loading;
}

void MainWindow::build_menus() {
  const auto add_menu = [this](const char16_t* title, std::initializer_list<const char16_t*> items,
                              QWidget* parent) {
    auto* menu = new QMenu(QString::fromUtf16(title), parent);
    menu->setObjectName(QString::fromUtf16(title));
    for (const auto* item : items) {
      QAction* action = menu->addAction(QString::fromUtf16(item));
      action->setObjectName(QString::fromUtf16(item));
    }
    menus_[menu->title()] = menu;
    return menu;
  };
  add_menu(u"更新分类", {u"商品分类", u"店铺分类"}, this);
  QMenu* list = add_menu(u"商品列表", {u"删除选中", u"删除全部", u"导入数据", u"导出数据"}, this);
  QMenu* batch = list->addMenu(QStringLiteral("批量编辑"));
  batch->setObjectName(QStringLiteral("批量编辑"));
  for (const auto* item : {u"标题", u"副标题", u"商品描述", u"价格", u"库存", u"货号", u"其他"}) {
    batch->addAction(QString::fromUtf16(item))->setObjectName(QString::fromUtf16(item));
  }
  for (const auto* item : {u"打开商品", u"打开编辑页"}) {
    list->addAction(QString::fromUtf16(item))->setObjectName(QString::fromUtf16(item));
  }
  // The tray's menu belongs to no window: it stays usable while the main window takes no
  // input (a window opened over it is open).
  QMenu* tray = add_menu(u"托盘菜单", {u"最小化", u"退出"}, nullptr);
  tray_menu_.reset(tray);
  const auto actions = tray->actions();
  connect(actions[0], &QAction::triggered, this, &MainWindow::tray_menu_minimise);
  connect(actions[1], &QAction::triggered, this, &MainWindow::tray_menu_exit);
}

void MainWindow::build_timers() {
  const auto make = [this](const char16_t* name, int period, bool single, bool running) {
    auto* timer = new QTimer(this);
    timer->setObjectName(QString::fromUtf16(name));
    timer->setInterval(period);
    timer->setSingleShot(single);
    if (running) timer->start();
    return timer;
  };
  load_timer_ = make(u"时钟_载入数据", kLoadMs, true, true);
  notice_timer_ = make(u"时钟_显示通知", kNoticeMs, true, true);
  backup_timer_ = make(u"时钟_自动备份数据", static_cast<int>(items::kAutoBackupPeriod.count()), true, true);
  hint_timer_ = make(u"时钟_操作提示", kHintMs, true, false);
  edge_timer_ = make(u"时钟_靠侧边", kEdgeMs, false, false);
  effect_timer_ = make(u"时钟_窗口特效", kEffectMs, false, true);
  picture_window_timer_ = make(u"时钟_载入图片窗口", 0, true, false);
  window_size_timer_ = make(u"时钟_保存窗口大小", kWindowSizeSaveMs, true, false);

  connect(load_timer_, &QTimer::timeout, this, &MainWindow::run_load_step);
  connect(notice_timer_, &QTimer::timeout, this, &MainWindow::notice_timer_tick);
  connect(hint_timer_, &QTimer::timeout, this, &MainWindow::hint_label_clear_tick);
  connect(edge_timer_, &QTimer::timeout, this, &MainWindow::main_window_edge_hide_tick);
  connect(effect_timer_, &QTimer::timeout, this, &MainWindow::window_effect_tick);
  connect(window_size_timer_, &QTimer::timeout, this, &MainWindow::window_size_save);
  connect(backup_timer_, &QTimer::timeout, this, [this] {
    items::BackupService& backups = app_.backups();
    backups.backup_timer_tick();
    // The schedule counts from the end of the last backup; the timer follows it.
    int next = static_cast<int>(items::kAutoBackupPeriod.count());
    if (const auto due = backups.schedule().next_due()) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - app_.clock().steady_now());
      next = static_cast<int>(std::clamp<long long>(wait.count(), 100, next));
    }
    backup_timer_->start(next);
  });
}

QMenu* MainWindow::menu(const QString& title) const {
  const auto found = menus_.find(title);
  return found == menus_.end() ? nullptr : found->second;
}

std::string MainWindow::tray_title() const {
  return app_.version_service().product_display_name() + "V" +
         app_.remote_config().item(app::remote_item::kNewestVersion);
}

void MainWindow::main_window_on_created() {
  setWindowTitle(from_gbk(tray_title() + std::string(app::kMakerSiteCaptionLead) +
                          app_.hosts().get(platform::host_role::kMakerSite)));
  if (services_.create_collect_window && !collect_window_) {
    collect_window_ = services_.create_collect_window();
    if (collect_window_) {
      // Placed once shown, when its frame's size is known; the main window makes room
      // for it where the screen is wide enough.
      collect_window_->show();
      open_beside(collect_window_, this);
    }
  }
}

// ---- hint label ----

void MainWindow::hint_label_show(const QString& text) {
  hint_label_->setText(text);
  hint_timer_->start(kHintMs);
}

void MainWindow::hint_label_show_gbk(const std::string& text) { hint_label_show(from_gbk(text)); }

void MainWindow::hint_label_clear_tick() {
  hint_timer_->stop();
  hint_label_->clear();
}

// ---- toolbar ----

void MainWindow::main_toolbar_on_click(const QString& caption) {
  Toolbar context(*this);
  app::main_toolbar_on_click(to_gbk(caption), context);
}

void MainWindow::bring_collect_window_forward() {
  QWidget* window = collect_window_;
  if (!window) return;
  window->show();
  // Beside the main window rather than centred on the screen, where it would cover the
  // toolbar the seller reaches for next.
  place_beside(window, this);
  window->setEnabled(true);
  set_always_on_top(window, true);
  window->raise();
  web::delay_microseconds(seller_port(), 10);
  set_always_on_top(window, false);
}

// ---- load step ----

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

void MainWindow::apply_shell_settings(const app::ShellSettings& settings) {
  shell_ = settings;
  skin_set_window_alpha(this, settings.main_window_alpha);
  notice_panel_->setVisible(settings.notice_panel_shown);
  if (settings.tray_on_minimise) tray_->tray_install({}, tray_title());
  main_window_on_position_changed();
}

// ---- moves, minimising, edge hiding ----

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) {
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    if (isMinimized()) {
      // The state it comes back in: a window withdrawn into the tray loses it.
      kept_state_ = (windowState() | before) & (Qt::WindowMaximized | Qt::WindowFullScreen);
    } else if (before.testFlag(Qt::WindowMinimized) && isVisible()) {
      // Restored through the window manager (the taskbar): the windows it owns come along.
      when_exposed(this, [this] { owned_windows_come_up(); });
    }
    main_window_on_position_changed();
    window_size_timer_->start();
  }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  window_size_timer_->start();
}

// ---- the size kept for the next start ----

void MainWindow::window_size_restore() {
  saved_size_ = {kDefaultWidth, kDefaultHeight, false};
  normal_size_ = size();
  const std::optional<app::WindowSize> stored = app_.settings().main_window_size();
  if (!stored) return;
  saved_size_ = *stored;
  QSize size(stored->width, stored->height);
  // A size kept on a larger screen opens no larger than this one.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) size = size.boundedTo(screen->availableGeometry().size());
  resize(size.expandedTo(minimumSizeHint()));
  normal_size_ = this->size();
  if (stored->maximised) setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::window_size_save() {
  // Minimised, hidden in the tray or at an edge the window keeps the size it had.
  if (!isVisible() || isMinimized() || isFullScreen()) return;
  const bool maximised = isMaximized();
  // Read once the window has settled (the save waits for that): a window manager that
  // maximises a window tells its new size and its new state one after the other, and a
  // size read between the two is the screen's, not the seller's.
  if (!maximised) normal_size_ = size();
  const QSize normal = normal_size_;
  if (!normal.isValid()) return;
  const app::WindowSize now{normal.width(), normal.height(), maximised};
  if (now == saved_size_) return;
  if (app_.settings().set_main_window_size(now)) saved_size_ = now;
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  const bool normal = isVisible() && !isMinimized() && !isMaximized() && !isFullScreen();
  // Where it stands whole on the screen, in the normal state: where it comes back to.
  if (normal && edge_hidden_ == EdgeSide::none) kept_position_ = frameGeometry().topLeft();
  main_window_on_position_changed();
}

void MainWindow::main_window_on_position_changed() {
  const bool minimised = isMinimized();
  if (shell_.edge_hide_on && platform_moves_windows()) {
    if (minimised) {
      edge_timer_->stop();
    } else if (!edge_timer_->isActive()) {
      edge_timer_->start(kEdgeMs);
    }
  }
  if (!minimised) {
    // A window slid out at an edge stays on top: its own slide moved it.
    if (edge_hidden_ == EdgeSide::none) set_always_on_top(this, false);
    return;
  }
  set_always_on_top(this, true);
  // Hidden in the tray only when there is a tray to come back from; once the minimise has
  // run its course (QWidget::showMinimized shows the window again after telling of its
  // new state, which would undo a hide made now).
  if (shell_.tray_on_minimise && tray_->installed()) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!isMinimized() || !isVisible()) return;
          hide();
          tray_->tray_show_balloon(tray_title(), to_gbk(QString::fromUtf16(kTrayBalloonText)),
                                   kTrayBalloonInformation, 0, false);
        },
        Qt::QueuedConnection);
  }
}

void MainWindow::main_window_edge_hide_tick() {
  if (!isVisible() || isMinimized()) return;
  QScreen* current = screen();
  if (!current) return;
  const QRect frame = frameGeometry();
  const QRect area = current->geometry();
  // A maximised or full-screen window fills the screen: the pointer on a panel beside it
  // is no reason to move it (a move would also end its maximised state). While the manager
  // maximises the window, Qt may know the new size before the new state, and the manager
  // may give the size before its own word on the state: a frame as wide or as tall as the
  // screen has no edge to slide to either.
  if (isMaximized() || isFullScreen() || x11_maximised_or_full_screen(this) || frame.width() >= area.width() ||
      frame.height() >= area.height()) {
    if (edge_hidden_ != EdgeSide::none) {
      edge_hidden_ = EdgeSide::none;
      set_always_on_top(this, false);
    }
    return;
  }
  const QPoint mouse = pointer_position ? pointer_position() : QCursor::pos();
  if (edge_hidden_ != EdgeSide::none) {
    // Hidden: the window stays where the window manager let it go (some keep part of a
    // window on the screen; asking again would only leave this program believing in a
    // place the window is not at) until the pointer comes over what shows of it.
    if (!edge_hidden_still(frame, area)) {
      edge_hidden_ = EdgeSide::none;
    } else {
      if (edge_hide_pointer_over(frame, area, mouse)) {
        edge_hide_come_back(frame, area);
      } else {
        // On top while hidden, also after the move's own position change cleared it.
        set_always_on_top(this, true);
      }
      return;
    }
  }
  const app::EdgeHideStep step = app::main_window_edge_hide_step(
      {frame.left() - area.left(), frame.top() - area.top(), frame.width(), frame.height()},
      mouse.x() - area.left(), mouse.y() - area.top(), area.width());
  if (step.left || step.top) {
    move(area.left() + step.left.value_or(frame.left() - area.left()),
         area.top() + step.top.value_or(frame.top() - area.top()));
    if (step.on_top == app::EdgeHideStep::OnTop::set) {
      edge_hidden_ = step.top ? EdgeSide::top : *step.left < 0 ? EdgeSide::left : EdgeSide::right;
    }
  }
  if (step.on_top != app::EdgeHideStep::OnTop::keep) {
    set_always_on_top(this, step.on_top == app::EdgeHideStep::OnTop::set);
  }
}

bool MainWindow::edge_hidden_still(const QRect& frame, const QRect& area) const {
  switch (edge_hidden_) {
    case EdgeSide::left: return frame.left() < area.left();
    case EdgeSide::right: return frame.right() > area.right();
    case EdgeSide::top: return frame.top() < area.top();
    case EdgeSide::none: break;
  }
  return false;
}

bool MainWindow::edge_hide_pointer_over(const QRect& frame, const QRect& area, const QPoint& mouse) const {
  // Over what shows of the window (the bounds counted in, as the slide's own test does).
  const QRect shown = frame.adjusted(0, 0, 1, 1).intersected(area);
  if (shown.contains(mouse)) return true;
  // At the screen's edge beside it: the two pixels the slide leaves there.
  const bool beside_vertically = mouse.y() >= frame.top() && mouse.y() <= frame.bottom() + 1;
  const bool beside_horizontally = mouse.x() >= frame.left() && mouse.x() <= frame.right() + 1;
  switch (edge_hidden_) {
    case EdgeSide::left: return beside_vertically && mouse.x() <= area.left() + kEdgeStrip - 1;
    case EdgeSide::right: return beside_vertically && mouse.x() >= area.right() + 1 - kEdgeStrip;
    case EdgeSide::top: return beside_horizontally && mouse.y() <= area.top() + kEdgeStrip - 1;
    case EdgeSide::none: break;
  }
  return false;
}

void MainWindow::edge_hide_come_back(const QRect& frame, const QRect& area) {
  switch (edge_hidden_) {
    case EdgeSide::left: move(area.left(), frame.top()); break;
    case EdgeSide::right: move(area.right() + 1 - frame.width(), frame.top()); break;
    case EdgeSide::top: move(frame.left(), area.top()); break;
    case EdgeSide::none: break;
  }
  edge_hidden_ = EdgeSide::none;
  set_always_on_top(this, false);
}

void MainWindow::main_window_edge_hide_reveal() {
  edge_hidden_ = EdgeSide::none;
  if (!isVisible() || isMinimized() || isMaximized() || isFullScreen()) return;
  QScreen* current = screen();
  if (!current) return;
  const QRect frame = frameGeometry();
  const QRect area = current->geometry();
  int left = frame.left();
  int top = frame.top();
  if (frame.left() < area.left()) left = area.left();
  if (frame.right() > area.right()) left = std::max(area.left(), area.right() + 1 - frame.width());
  if (frame.top() < area.top()) top = area.top();
  if (left != frame.left() || top != frame.top()) move(left, top);
}

void MainWindow::main_window_bring_back() {
  const Qt::WindowStates state = (windowState() | kept_state_) & (Qt::WindowMaximized | Qt::WindowFullScreen);
  const bool was_hidden_at_edge = edge_hidden_ != EdgeSide::none;
  edge_hidden_ = EdgeSide::none;
  // A window minimised before it was withdrawn would otherwise come back minimised.
  x11_map_normal_next(this);
  setWindowState(state);
  show();
  when_exposed(this, [this, state, was_hidden_at_edge] {
    if (state.testFlag(Qt::WindowFullScreen) && !isFullScreen()) {
      showFullScreen();
    } else if (state.testFlag(Qt::WindowMaximized) && !isMaximized()) {
      showMaximized();
    } else if (!state.testAnyFlags(Qt::WindowMaximized | Qt::WindowFullScreen)) {
      // Where it stood, whole: a manager may place a window anew when it maps it again.
      if (kept_position_ && frameGeometry().topLeft() != *kept_position_) move(*kept_position_);
      if (was_hidden_at_edge) main_window_edge_hide_reveal();
    }
    owned_windows_come_up();
  });
}

void MainWindow::owned_windows_come_up() {
  QWidget* last = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this || window->parentWidget() != this || !window->isModal() || !window->isVisible()) continue;
    // The link is told again: the manager forgot it when this window was withdrawn.
    x11_set_owner(window, this);
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    last = window;
  }
  if (last != nullptr) last->activateWindow();
}

void MainWindow::window_effect_tick() {
  if (++effect_ticks_ > kEffectTicks) {
    effect_ticks_ = 0;
    effect_timer_->stop();
  }
}

void MainWindow::tray_menu_minimise() {
  if (!shell_.tray_on_minimise) return;
  hide();
  showMinimized();
}

// ---- notices ----

void MainWindow::notice_timer_tick() {
  notice_timer_->stop();
  if (app_.remote_config().item(app::remote_item::kNoticeKey) == "0") return;
  if (open_notice_window) open_notice_window();
}

void MainWindow::notice_panel_close() {
  app_.settings().close_notice_panel();
  notice_panel_->hide();
}

// ---- ends ----

void MainWindow::end_now() {
  if (ending_) return;
  ending_ = true;
  tray_->tray_remove();
  // The final backups of a long list take seconds: the windows leave the screen first
  // rather than stand there frozen meanwhile. Hiding a window may show the collection
  // window it had hidden, hence the second round.
  for (int round = 0; round < 2; ++round) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) window->hide();
    }
  }
  // The process ends at once, but not before the workers were told to stop and the
  // final backup lies whole on disk.
  app_.prepare_immediate_exit();
  end_process(0);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (window_size_timer_->isActive()) window_size_save();
  event->accept();
  end_now();
}

void MainWindow::tray_menu_exit() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() == QStringLiteral("窗口_发布商品")) {
      if (services_.publish_stop) services_.publish_stop();
      window->close();
      window->deleteLater();
    }
  }
  end_now();
}

}  // namespace tavrilo::gui
