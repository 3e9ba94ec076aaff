// The frame of the main window: its regions top to bottom, its menus and timers, the
// backup time in the status bar, the collection window it opens beside itself, and the
// program's icon; its parts made and told of its moves, resizes, state changes and
// showings.

#include "gui/main_window.h"

#include "app/application.h"
#include "app/startup_values.h"
#include "gui/app/skin.h"
#include "gui/app/startup.h"
#include "gui/app/tray_icon.h"
#include "gui/elided_label.h"
#include "gui/items/item_editor.h"
#include "gui/market/market_logins.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "gui/window_placement.h"
#include "market/market_client.h"
#include "platform/secret_store.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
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

constexpr int kNoticeMs = 3000;
constexpr int kEffectMs = 10;
constexpr int kEffectTicks = 50;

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

}  // namespace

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
  // Tips show also while another window of the program has the keyboard (the collection
  // window beside this one mostly has it): a status cut off in the item list is read whole
  // as its cell's tip without a click into the list first.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  setWindowTitle(from_gbk(app::kDisplayName));
  setWindowIcon(program_icon());
  resize(kDefaultWidth, kDefaultHeight);

  end_process = [](int exit_code) {
    // _Exit runs no destructor: the log gets its stop line and is closed here.
    program_log_end();
    std::fflush(nullptr);
    std::_Exit(exit_code);
  };
  open_notice_window = [this] { notice_window_open(); };
  take_close_requests();

  build_regions();
  build_menus();
  placement_ = std::make_unique<PlacementKeeper>(*this, app_.settings(), QSize(kDefaultWidth, kDefaultHeight));
  edges_ = std::make_unique<EdgeHiding>(*this);
  tray_part_ = std::make_unique<MainWindowTray>(*this, menu(QStringLiteral("托盘菜单")), *placement_, *edges_,
                                                [this] { return tray_title(); });
  LoadStepWindow load_window;
  load_window.apply_shell_settings = [this](const app::ShellSettings& settings) { apply_shell_settings(settings); };
  load_window.item_editor = [this] { return item_editor_; };
  load_window.market = [this] { return market_.get(); };
  load_window.tray_install = [this](const std::string& tip) {
    if (!tray()->installed()) tray()->tray_install({}, tip);
  };
  load_window.hint = [this](const std::string& text) { hint_label_show_gbk(text); };
  load_window.status_text = [this](const std::string& text) { status_part1_->setText(from_gbk(text)); };
  load_window.loading_done = [this] {
    loading_panel_->hide();
    setEnabled(true);
  };
  load_step_ = std::make_unique<MainWindowLoadStep>(app_, std::move(load_window), this);
  build_timers();
  placement_->restore_size();
  backup_caption_ = std::make_unique<BackupCaption>(*this);
  app_.backups().set_observer(backup_caption_.get());
}

MainWindow::~MainWindow() {
  // The icon goes before its menu.
  tray_part_.reset();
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
  // A hint may name what the seller pasted (a failure with its whole address): cut in
  // the middle, it keeps its lead and its reason in sight.
  hint_label_ = new ElidedLabel(operation_bar_, Qt::ElideMiddle);
  hint_label_->setObjectName(QStringLiteral("标签_小提示"));
  bar->addWidget(hint_label_, 1);
  layout->addWidget(operation_bar_);
  setCentralWidget(central);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("状态条1"));
  // The status bar's texts come from the maker's service and the backups: cut where
  // their room ends, whole in their tips.
  status_part1_ = new ElidedLabel(status);
  status_part2_ = new ElidedLabel(status);
  status->addWidget(status_part1_, 1);
  status->addWidget(status_part2_, 1);
  backup_label_ = new ElidedLabel(status);
  backup_label_->setObjectName(QStringLiteral("标签_备份时间"));
  status->addWidget(publish_record_behind_label(status, app_.publish_record()));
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
  connect(actions[0], &QAction::triggered, this, [this] { tray_menu_minimise(); });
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
  notice_timer_ = make(u"时钟_显示通知", kNoticeMs, true, true);
  backup_timer_ = make(u"时钟_自动备份数据", static_cast<int>(items::kAutoBackupPeriod.count()), true, true);
  hint_timer_ = make(u"时钟_操作提示", kHintMs, true, false);
  effect_timer_ = make(u"时钟_窗口特效", kEffectMs, false, true);
  picture_window_timer_ = make(u"时钟_载入图片窗口", 0, true, false);

  connect(notice_timer_, &QTimer::timeout, this, &MainWindow::notice_timer_tick);
  connect(hint_timer_, &QTimer::timeout, this, &MainWindow::hint_label_clear_tick);
  connect(effect_timer_, &QTimer::timeout, this, &MainWindow::window_effect_tick);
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

void MainWindow::window_effect_tick() {
  if (++effect_ticks_ > kEffectTicks) {
    effect_ticks_ = 0;
    effect_timer_->stop();
  }
}

void MainWindow::apply_shell_settings(const app::ShellSettings& settings) {
  shell_ = settings;
  skin_set_window_alpha(this, settings.main_window_alpha);
  notice_panel_->setVisible(settings.notice_panel_shown);
  edges_->set_on(settings.edge_hide_on);
  tray_part_->set_on(settings.tray_on_minimise);
  main_window_on_position_changed();
}

std::string MainWindow::tray_title() const {
  return app_.version_service().product_display_name() + "V" +
         app_.remote_config().item(app::remote_item::kNewestVersion);
}

void MainWindow::main_window_on_position_changed() {
  const bool minimised = isMinimized();
  edges_->follow(minimised);
  if (!minimised) {
    // A window slid out at an edge stays on top: its own slide moved it.
    if (edges_->hidden() == EdgeHiding::Side::none) set_always_on_top(this, false);
    return;
  }
  set_always_on_top(this, true);
  tray_part_->minimised();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
  tray_part_->state_changed(before);
  // Restored through the window manager (the taskbar): the pointer is there, not leaving
  // the window.
  if (before.testFlag(Qt::WindowMinimized) && !isMinimized()) edges_->came_back();
  // Un-maximised, it may stand whole where it stood before without having moved.
  placement_->note(event->spontaneous());
  main_window_on_position_changed();
  placement_->size_changed();
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  placement_->note(event->spontaneous());
  edges_->moved();
  main_window_on_position_changed();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  placement_->note(event->spontaneous());
  placement_->size_changed();
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Shown by the program (at the start, back from the tray): placed by it or the window
  // manager, not dropped by the seller.
  if (!event->spontaneous()) edges_->came_back();
}

}  // namespace tavrilo::gui
