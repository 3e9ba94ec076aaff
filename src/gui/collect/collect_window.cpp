#include "gui/collect/collect_window.h"

#include "gui/app/tray_icon.h"

#include "app/startup_values.h"
#include "collect/download_run.h"
#include "collect/page_relay.h"
#include "collect/site_parser.h"
#include "gui/app/skin.h"
#include "gui/app/tray_icon.h"
#include "gui/collect/collect_settings_window.h"
#include "gui/collect/source_login_window.h"
#include "gui/elided_label.h"
#include "gui/file_dialogs.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "gui/x11_window.h"
#include "picture/picture_filter.h"
#include "platform/program_folder.h"
#include "platform/paths.h"
#include "platform/ui_hooks.h"
#include "web/maker_service.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace tavrilo::gui {
namespace {

using collect::CollectMode;

// How often a worker waiting for the login window looks whether it should stop.
constexpr std::chrono::milliseconds kLoginPoll{20};

constexpr std::string_view kImportEmpty = "导入的商品网址和自定义数据不能为空";
constexpr std::string_view kBoxTitle = "提示";
constexpr int kStyleNoIcon = 0;

bool on_gui_thread() {
  return QCoreApplication::instance() != nullptr &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Box text as the core reads it: GBK, lines ended by CR LF.
std::string box_text(const QPlainTextEdit* box) {
  return to_gbk(box->toPlainText().replace(u'\n', QStringLiteral("\r\n")));
}

}  // namespace

// ---- the pieces the runs are given ----------------------------------------------------------

// What a run needs for its whole life: the page relay with a stop of its own (the relay's
// posts are made with it), the day's picture folder and the run's services. Made on the
// GUI thread before the run starts; replaced only once the worker has ended.
struct CollectWindow::Run {
  Run(CollectWindow& window, app::Application& app, items::CategoryMapper& mapper,
      items::EditorSnapshotSource& editor)
      : exchange(web::maker_service_settings(app.hosts()), web::maker_service_post(app.request_services(), relay_stop.get_token()),
                 app.random()),
        relay(collect::relay_exchange(exchange),
              [&app] {
                return collect::RelayEndpoint{app.remote_config().item(app::remote_item::kServiceBase),
                                              app.remote_config().item(app::remote_item::kServiceFolder)};
              }),
        services{app.request_services(),
                 app.hosts(),
                 relay,
                 app.gzip_codec(),
                 app.item_store(),
                 mapper,
                 editor,
                 [&window] { return window.settings_in_force(); },
                 picture::picture_temp_folder(app.program_folder_gbk(), app.clock().local_now()),
                 window.move_mode_,
                 &app.random()} {}

  std::stop_source relay_stop;
  web::MakerServiceExchange exchange;
  collect::PageRelay relay;
  collect::CollectRunServices services;
};

// The observer of every run: each report goes to the GUI thread in the order it was made.
class CollectWindow::Observer final : public collect::MoveRunObserver {
 public:
  explicit Observer(CollectWindow& window) : w_(window) {}

  void log_line(const std::string& text) override {
    post([text](CollectWindow& w) {
      if (w.services_.log_line) w.services_.log_line(text);
    });
  }
  void button_caption(CollectMode mode, const std::string& text) override {
    post([mode, text](CollectWindow& w) { w.show_button_caption(mode, text); });
  }
  // The worker's pumps and questions reach the seller as the other windows' do.
  void pump() override { seller_port().pump(); }
  int message_box(const platform::MessageBoxRequest& request) override { return seller_port().message_box(request); }
  void source_login(collect::SourceLoginSite site) override {
    // The login window is the seller's to close; the run waits for it, but not past a stop.
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    post([site, closed](CollectWindow& w) { w.source_login_for_worker(static_cast<int>(site), closed); });
    if (on_gui_thread()) return;
    while (done.wait_for(kLoginPoll) != std::future_status::ready) {
      if (w_.stopping_.load()) return;
    }
  }
  void label_text(const std::string& text) override {
    post([text](CollectWindow& w) { w.show_label(text); });
  }
  void loading_panel_visible(bool visible) override {
    post([visible](CollectWindow& w) { w.show_panel(visible); });
  }
  void button_enabled(CollectMode, bool) override {
    // The window disables all three start buttons from the click until the worker has
    // ended (one worker at a time), so a run's own button needs nothing more.
  }
  void queue_tab_caption(const std::string& text) override {
    post([text](CollectWindow& w) { w.show_queue_tab_caption(text); });
  }
  void queue_echo_clear() override {
    post([](CollectWindow& w) { w.queue_echo_clear(); });
  }
  void queue_echo_append(const std::string& text) override {
    post([text](CollectWindow& w) { w.queue_echo_append(text); });
  }
  void run_log_started(CollectMode mode) override {
    post([mode](CollectWindow& w) { w.run_log_start(mode); });
  }
  void run_log_line_failed(const std::string& line, const std::string& text) override {
    post([line, text](CollectWindow& w) { w.run_log_failed(line, text); });
  }
  void run_log_finished(const std::string& text) override {
    post([text](CollectWindow& w) { w.run_log_finish(text); });
  }
  void size_notes_clear() override {
    post([](CollectWindow& w) {
      if (w.services_.size_notes_clear) w.services_.size_notes_clear();
    });
  }
  void item_editor_clear() override {
    post([](CollectWindow& w) {
      if (w.services_.item_editor_clear) w.services_.item_editor_clear();
    });
  }
  void move_timer_start(std::chrono::milliseconds period) override {
    post([period](CollectWindow& w) { w.move_timer_->start(static_cast<int>(period.count())); });
  }
  void move_timer_stop() override {
    post([](CollectWindow& w) { w.move_timer_->stop(); });
  }
  void open_publish_window(std::size_t count) override {
    post([count](CollectWindow& w) {
      if (w.services_.open_publish_window) w.services_.open_publish_window(count);
    });
  }

 private:
  // On the GUI thread (the move timer's tick) a report takes effect at once; from a worker
  // it is queued to the window, which the worker never outlives.
  template <typename Show>
  void post(Show show) {
    if (on_gui_thread()) {
      show(w_);
      return;
    }
    CollectWindow* window = &w_;
    QMetaObject::invokeMethod(window, [window, show] { show(*window); }, Qt::QueuedConnection);
  }

  CollectWindow& w_;
};

// The editor as a worker sees it: a copy read on the GUI thread. While the window waits
// for the worker to stop, the worker gets an empty editor at once.
class CollectWindow::EditorCopy final : public items::EditorSnapshotSource {
 public:
  explicit EditorCopy(CollectWindow& window) : w_(window) {}
  items::EditorSnapshot editor_snapshot() override {
    items::EditorSnapshotSource* source = w_.services_.editor;
    if (!source) return {};
    if (on_gui_thread()) return source->editor_snapshot();
    if (w_.stopping_.load()) return {};
    items::EditorSnapshot copy;
    CollectWindow* window = &w_;
    QMetaObject::invokeMethod(
        window,
        [window, source, &copy] {
          if (!window->stopping_.load()) copy = source->editor_snapshot();
        },
        Qt::BlockingQueuedConnection);
    return copy;
  }

 private:
  CollectWindow& w_;
};

// No category chosen: records carry no category or mapped properties.
class CollectWindow::NoCategory final : public items::CategoryMapper {
 public:
  items::MarketChoices market_choices() override { return {}; }
  std::string map_properties(const std::string&) override { return {}; }
  void placeholder_properties_fill(const std::string&) override {}
};

class CollectWindow::Publishing final : public collect::PublishingBusy {
 public:
  explicit Publishing(const CollectWindowServices& services) : services_(services) {}
  bool publishing_busy() const override { return services_.publishing_busy && services_.publishing_busy(); }

 private:
  const CollectWindowServices& services_;
};

// ---- the window --------------------------------------------------------------------------

CollectWindow::CollectWindow(CollectWindowServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      observer_(std::make_unique<Observer>(*this)),
      editor_copy_(std::make_unique<EditorCopy>(*this)),
      no_category_(std::make_unique<NoCategory>()),
      publishing_(std::make_unique<Publishing>(services_)),
      worker_(seller_port()) {
  setObjectName(QStringLiteral("窗口_采集商品"));
  setWindowTitle(QStringLiteral("采集商品、一键搬家"));
  build();
  resize(515, 253);
  // The login hint under the buttons wraps onto more lines in this desktop's fonts than the
  // window's least height allows for: the window grows until the tabs have the room their
  // pages need.
  layout()->activate();
  if (const int short_by = tabs_->minimumSizeHint().height() - tabs_->height(); short_by > 0) {
    resize(width(), height() + short_by);
  }

  make_source_login = [this](int site, QWidget* owner) -> QDialog* {
    return new SourceLoginWindow(source_login_page(site, services_.app.hosts()), services_.app.cookies(), services_.app.clock(), owner);
  };
  choose_import_file = [this] {
    return open_file_dialog_run(this, QString(), QString::fromUtf8(services_.app.program_folder().c_str()),
                                QStringLiteral("文本文件（*.txt）(*.txt)"));
  };
  // The end of the program stops a run as well.
  on_program_end_.emplace(services_.app.stop_token(), std::function<void()>([this] {
                            stopping_.store(true);
                            worker_.request_stop();
                          }));

  // collect_window_on_created
  collect_settings_load();
}

CollectWindow::~CollectWindow() {
  stop_worker();
  move_timer_->stop();
  on_program_end_.reset();
}

void CollectWindow::build() {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("选择夹1"));

  auto* single_page = new QWidget(tabs_);
  single_box_ = new QLineEdit(single_page);
  single_box_->setObjectName(QStringLiteral("编辑框_商品网址_单个"));
  auto* paste = make_button(single_page, u"按钮7", u"粘贴");
  auto* single_row = new QHBoxLayout(single_page);
  single_row->addWidget(new QLabel(QStringLiteral("商品网址:"), single_page));
  single_row->addWidget(single_box_, 1);
  single_row->addWidget(paste);

  auto* multi_page = new QWidget(tabs_);
  multi_box_ = new QPlainTextEdit(multi_page);
  multi_box_->setObjectName(QStringLiteral("编辑框_商品网址_多个"));
  multi_box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* import = make_button(multi_page, u"按钮_导入网址数据", u"导入数据");
  unified_box_ = new QCheckBox(QStringLiteral("统一信息"), multi_page);
  unified_box_->setObjectName(QStringLiteral("选择框_统一信息"));
  auto* multi_side = new QVBoxLayout;
  multi_side->addWidget(import);
  multi_side->addWidget(unified_box_);
  multi_side->addStretch(1);
  auto* multi_row = new QHBoxLayout(multi_page);
  multi_row->addWidget(new QLabel(QStringLiteral("商品网址:"), multi_page), 0, Qt::AlignTop);
  multi_row->addWidget(multi_box_, 1);
  multi_row->addLayout(multi_side);

  auto* queue_page = new QWidget(tabs_);
  queue_box_ = new QPlainTextEdit(queue_page);
  queue_box_->setObjectName(QStringLiteral("编辑框_采集队列"));
  queue_box_->setReadOnly(true);
  queue_box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* queue_layout = new QVBoxLayout(queue_page);
  queue_layout->setContentsMargins(2, 2, 2, 2);
  queue_layout->addWidget(queue_box_);

  settings_ = new CollectSettingsPanel(services_.app.settings(), tabs_);
  settings_->loaded = [this](const app::CollectSettings& s) {
    skin_set_window_alpha(this, s.collect_window_alpha);
    only_download_ = s.only_download_pictures;
    update_start_buttons();
  };

  tabs_->addTab(single_page, QStringLiteral("单个商品"));
  tabs_->addTab(multi_page, QStringLiteral("多个商品"));
  tabs_->addTab(queue_page, QStringLiteral("采集队列"));
  tabs_->addTab(settings_, QStringLiteral("采集设置"));

  run_log_ = new QPlainTextEdit(this);
  run_log_->setObjectName(QStringLiteral("编辑框_采集日志"));
  run_log_->setReadOnly(true);
  run_log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  run_log_->setMaximumHeight(90);
  retry_button_ = make_button(this, u"按钮_重试失败", u"重试失败");
  retry_button_->setEnabled(false);
  auto* log_row = new QHBoxLayout;
  log_row->addWidget(run_log_, 1);
  log_row->addWidget(retry_button_, 0, Qt::AlignTop);

  loading_panel_ = new QWidget(this);
  loading_panel_->setObjectName(QStringLiteral("画板_商品加载"));
  // The run's progress may name what it works on: cut where the window ends, whole in
  // its tip, never widening the window.
  progress_label_ = new ElidedLabel(loading_panel_);
  progress_label_->setObjectName(QStringLiteral("标签_商品加载进度"));
  auto* panel_layout = new QHBoxLayout(loading_panel_);
  panel_layout->setContentsMargins(4, 0, 4, 0);
  panel_layout->addWidget(progress_label_);
  loading_panel_->hide();

  move_button_ = make_button(this, u"按钮_一键搬家", u"一键搬家");
  collect_button_ = make_button(this, u"按钮_采集商品", u"一键采集");
  download_button_ = make_button(this, u"按钮_下载图片", u"下载图片");
  auto* clear = make_button(this, u"按钮_清空网址", u"清空网址");
  auto* show_main = make_button(this, u"按钮_显示采集窗口", u"显示");
  auto* hide_main = make_button(this, u"按钮_隐藏采集窗口", u"隐藏");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {move_button_, collect_button_, download_button_, clear, show_main, hide_main}) {
    buttons->addWidget(b);
  }

  auto* hint = new QLabel(QStringLiteral("淘宝、阿里、天猫查看商品如需登录，请先在此登录相应的网页，否则会影响采集数据"), this);
  hint->setObjectName(QStringLiteral("标签7"));
  hint->setWordWrap(true);
  auto* logins = new QHBoxLayout;
  logins->addWidget(hint, 1);
  // The source sites' login pages, in the order source_login_open numbers them.
  const std::pair<const char16_t*, const char16_t*> site_logins[] = {
      {u"按钮_淘宝", u"登录淘宝"}, {u"按钮_阿里", u"登录阿里"}, {u"按钮_天猫", u"登录天猫"}};
  for (int site = 0; site < static_cast<int>(std::size(site_logins)); ++site) {
    auto* login = make_button(this, site_logins[site].first, site_logins[site].second);
    logins->addWidget(login);
    connect(login, &QPushButton::clicked, this, [this, site] { source_login_open(site); });
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  layout->addWidget(tabs_, 1);
  layout->addLayout(log_row);
  layout->addWidget(loading_panel_);
  layout->addLayout(buttons);
  layout->addLayout(logins);

  move_timer_ = new QTimer(this);
  move_timer_->setObjectName(QStringLiteral("时钟_开始一键搬家吗"));
  move_timer_->setInterval(static_cast<int>(collect::kMoveTimerPeriod.count()));

  connect(paste, &QPushButton::clicked, this, &CollectWindow::urls_paste);
  connect(import, &QPushButton::clicked, this, &CollectWindow::collect_urls_import);
  connect(unified_box_, &QCheckBox::clicked, this, &CollectWindow::unified_info_click);
  connect(clear, &QPushButton::clicked, this, &CollectWindow::urls_clear);
  connect(collect_button_, &QPushButton::clicked, this, &CollectWindow::collect_start);
  connect(move_button_, &QPushButton::clicked, this, &CollectWindow::move_start);
  connect(download_button_, &QPushButton::clicked, this, &CollectWindow::download_start);
  connect(show_main, &QPushButton::clicked, this, &CollectWindow::main_window_show);
  connect(hide_main, &QPushButton::clicked, this, &CollectWindow::main_window_minimise);
  connect(retry_button_, &QPushButton::clicked, this, &CollectWindow::failed_retry);
  connect(move_timer_, &QTimer::timeout, this, &CollectWindow::move_timer_tick);
}

// ---- settings -------------------------------------------------------------------------------

void CollectWindow::collect_settings_load() { settings_->collect_settings_load(); }

app::CollectSettings CollectWindow::settings_in_force() const { return settings_->in_force(); }

// ---- the address boxes ---------------------------------------------------------------------

void CollectWindow::collect_urls_import() {
  const QString file = choose_import_file ? choose_import_file() : QString();
  if (file.isEmpty()) return;
  const QByteArray name = QFile::encodeName(file);
  const std::optional<std::string> text =
      platform::read_file(std::filesystem::path(std::string(name.constData(), static_cast<std::size_t>(name.size()))));
  if (!text || text->empty()) {
    platform::ui_hooks().message_box(
        {std::string(kImportEmpty), std::string(kBoxTitle), app::kStyleExclamation});
    return;
  }
  // Lines end in CR LF; a file written on this system ends them in LF alone.
  std::string joined;
  std::size_t start = 0;
  while (start <= text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string_view piece = std::string_view(*text).substr(start, end - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    const std::string line = web::text_trim(piece);
    if (!line.empty()) {
      if (!joined.empty()) joined += '\n';
      joined += line;
    }
    start = end + 1;
  }
  multi_box_->setPlainText(from_gbk(joined));
}

void CollectWindow::urls_paste() { single_box_->setText(QGuiApplication::clipboard()->text()); }

void CollectWindow::urls_clear() {
  switch (tabs_->currentIndex()) {
    case 0: single_box_->clear(); break;
    case 1: multi_box_->clear(); break;
    default: break;
  }
}

void CollectWindow::unified_info_click() {
  if (!unified_box_->isChecked()) return;
  platform::ui_hooks().message_box({std::string(collect::kUnifiedInfoNote), std::string(kBoxTitle), kStyleNoIcon});
}

// ---- runs ----------------------------------------------------------------------------------

collect::CollectRunInput CollectWindow::read_input() const {
  collect::CollectRunInput input;
  input.tab = static_cast<collect::CollectTab>(std::clamp(tabs_->currentIndex(), 0, 3));
  input.single_address = to_gbk(single_box_->text());
  input.multiple_addresses = box_text(multi_box_);
  return input;
}

bool CollectWindow::prepare_run() {
  // The worker that used the previous context has ended once it no longer runs.
  if (worker_.running()) return false;
  items::CategoryMapper& mapper = services_.mapper ? *services_.mapper : *no_category_;
  run_.reset();
  run_ = std::make_unique<Run>(*this, services_.app, mapper, *editor_copy_);
  return true;
}

bool CollectWindow::start_run(std::function<void(std::stop_token)> body) {
  if (busy_ || !prepare_run()) return false;
  show_busy(true);
  const bool started = worker_.start([this, body = std::move(body)](std::stop_token stop) {
    body(stop);
    QMetaObject::invokeMethod(this, [this] { run_ended(); }, Qt::QueuedConnection);
  });
  if (!started) show_busy(false);
  return started;
}

void CollectWindow::run_ended() {
  // The run has made its last report; its thread only needs joining.
  if (!stopping_.load()) worker_.stop_and_wait();
  show_busy(false);
  // What the run put into the list is backed up now, as an editor save is, not at the
  // timer's next tick: a program killed meanwhile would lose it (an unchanged list is not
  // written again).
  services_.app.backups().backup_start_auto();
}

bool CollectWindow::category_ready() {
  if (!services_.category_ready) return true;
  const std::optional<std::string> refusal = services_.category_ready();
  if (!refusal) return true;
  platform::ui_hooks().message_box({*refusal, std::string(app::kHintTitle), app::kStyleSystemModalExclamationOk});
  return false;
}

void CollectWindow::collect_start() {
  // Pictures only: nothing is collected for publishing, whichever way the start comes.
  if (only_download_ || busy_ || worker_.running() || !category_ready()) return;
  const collect::CollectRunInput input = read_input();
  start_run([this, input](std::stop_token stop) { collect::collect_item_list(input, run_->services, *observer_, stop); });
}

void CollectWindow::download_start() {
  const collect::CollectRunInput input = read_input();
  start_run([this, input](std::stop_token stop) {
    collect::collect_download_pictures(input, run_->services, *observer_, stop);
  });
}

void CollectWindow::move_start() {
  if (only_download_) return;
  if (busy_ || worker_.running()) {
    platform::ui_hooks().message_box(
        {std::string(collect::kRefusedWhileCollecting), std::string(kBoxTitle), app::kStyleExclamation});
    return;
  }
  // A move empties the move list that publishing works through.
  if (publishing_->publishing_busy()) {
    platform::ui_hooks().message_box(
        {std::string(collect::kMoveRefusedWhilePublishing), std::string(kBoxTitle), app::kStyleExclamation});
    return;
  }
  if (!category_ready()) return;
  collect::MoveRunInput input;
  input.addresses = read_input();
  input.unified_info = unified_box_->isChecked();
  // The editor as it is now, read here on the GUI thread.
  if (services_.editor) input.editor = services_.editor->editor_snapshot();
  // Loading from the click on, so that the publishing window cannot open before the
  // worker's first step.
  const collect::MoveHandOver::Phase before = hand_over_.phase();
  hand_over_.set_phase(collect::MoveHandOver::Phase::loading);
  const bool started = start_run([this, input = std::move(input)](std::stop_token stop) {
    collect::collect_move_queue(input, run_->services, *observer_, hand_over_, stop);
  });
  if (!started) hand_over_.set_phase(before);
}

void CollectWindow::move_timer_tick() {
  collect::move_timer_tick(hand_over_, services_.app.item_store(), *publishing_, *observer_);
}

void CollectWindow::stop_worker() {
  stopping_.store(true);
  if (run_) run_->relay_stop.request_stop();
  worker_.stop_and_wait();
  // The run's last reports, so that nothing it posted arrives after the window's own.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  stopping_.store(false);
  // A move that was stopped hands nothing over: its timer goes at once.
  if (hand_over_.phase() != collect::MoveHandOver::Phase::finished) {
    if (hand_over_.timer_running()) collect::move_timer_tick(hand_over_, services_.app.item_store(), *publishing_, *observer_);
    move_timer_->stop();
  }
  show_busy(false);
}

bool CollectWindow::stop_worker_before_exit(std::chrono::milliseconds limit) {
  stopping_.store(true);
  if (run_) run_->relay_stop.request_stop();
  worker_.request_stop();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (worker_.running() && std::chrono::steady_clock::now() < deadline) {
    platform::ui_hooks().wait(std::chrono::milliseconds(5));
  }
  if (worker_.running()) return false;
  worker_.stop_and_wait();
  return true;
}

// ---- closing and the main window --------------------------------------------------------

void CollectWindow::start_buttons_restore() {
  move_button_->setText(from_gbk(collect::kMoveButtonIdle));
  collect_button_->setText(from_gbk(collect::kCollectButtonIdle));
  download_button_->setText(from_gbk(collect::kDownloadButtonIdle));
}

void CollectWindow::collect_window_hide() {
  start_buttons_restore();
  progress_label_->clear();
  loading_panel_->hide();
  hide();
  stop_worker();
  // Whatever the run reported while it stopped, the hidden window shows a window at rest.
  start_buttons_restore();
  progress_label_->clear();
  loading_panel_->hide();
}

void CollectWindow::closeEvent(QCloseEvent* event) {
  collect_window_hide();
  event->ignore();
}

void CollectWindow::main_window_minimise() {
  QWidget* main = services_.main_window ? services_.main_window() : nullptr;
  if (main) main->setWindowState(main->windowState() | Qt::WindowMinimized);
}

void CollectWindow::main_window_show() {
  QWidget* main = services_.main_window ? services_.main_window() : nullptr;
  if (main && services_.main_window_bring_back) {
    // Back where the seller left it and as it was, as from the tray, and this window stays
    // where it is: centred anew, the main window would land over this one, and this one
    // would be moved beside it. Kept above the others, this one stays in front of the main
    // window where the two overlap (a maximised main window), whichever of the two the window
    // manager raises or focuses as it maps the main window again.
    services_.main_window_bring_back();
  } else if (main) {
    main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    main->show();
    set_always_on_top(main, true);
  }
  set_always_on_top(this, true);
  // Told again: the manager forgot it when this window was withdrawn (hidden while the
  // publishing window was open), and Qt maps a window again without it.
  x11_set_above(this, true);
}

// ---- source-site login ----------------------------------------------------------------------

void CollectWindow::source_login_open(int source_login_site) {
  QDialog* window = make_source_login ? make_source_login(source_login_site, this) : nullptr;
  if (!window) return;
  window->exec();
  delete window;
}

void CollectWindow::source_login_for_worker(int site, const std::shared_ptr<std::promise<void>>& closed) {
  QDialog* window = stopping_.load() || worker_login_ || !make_source_login ? nullptr : make_source_login(site, this);
  if (!window) {
    closed->set_value();
    return;
  }
  worker_login_ = window;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::ApplicationModal);
  connect(window, &QDialog::finished, this, [closed] { closed->set_value(); });
  window->show();
}

// ---- what the observer shows ----------------------------------------------------------------

QPushButton* CollectWindow::button_of(CollectMode mode) const {
  switch (mode) {
    case CollectMode::Move: return move_button_;
    case CollectMode::Collect: return collect_button_;
    case CollectMode::DownloadPictures: return download_button_;
  }
  return nullptr;
}

void CollectWindow::show_button_caption(CollectMode mode, const std::string& text) {
  // Filtering shows on a visible window only.
  if (text == collect::kFilteringCaption && !isVisible()) return;
  if (QPushButton* button = button_of(mode)) button->setText(from_gbk(text));
}

void CollectWindow::show_busy(bool busy) {
  busy_ = busy;
  update_start_buttons();
}

void CollectWindow::update_start_buttons() {
  // In the only-download mode the seller collects pictures and publishes nothing.
  move_button_->setEnabled(!busy_ && !only_download_);
  collect_button_->setEnabled(!busy_ && !only_download_);
  download_button_->setEnabled(!busy_);
}

void CollectWindow::show_label(const std::string& text) { progress_label_->setText(from_gbk(text)); }

void CollectWindow::show_panel(bool visible) { loading_panel_->setVisible(visible); }

void CollectWindow::show_queue_tab_caption(const std::string& text) { tabs_->setTabText(2, from_gbk(text)); }

void CollectWindow::queue_echo_clear() { queue_box_->clear(); }

void CollectWindow::queue_echo_append(const std::string& text) {
  QString line = from_gbk(text);
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  queue_box_->moveCursor(QTextCursor::End);
  queue_box_->insertPlainText(line);
}

// ---- the run log ----------------------------------------------------------------------------

void CollectWindow::run_log_start(CollectMode mode) {
  run_log_->clear();
  failed_lines_.clear();
  failed_mode_ = mode;
  retry_button_->setEnabled(false);
}

void CollectWindow::run_log_failed(const std::string& line, const std::string& text) {
  failed_lines_.push_back(line);
  run_log_append(text);
}

void CollectWindow::run_log_finish(const std::string& text) {
  run_log_append(text);
  retry_button_->setEnabled(!failed_lines_.empty());
}

void CollectWindow::run_log_append(const std::string& text) { run_log_->appendPlainText(from_gbk(text)); }

void CollectWindow::failed_retry() {
  if (failed_lines_.empty() || busy_ || worker_.running()) return;
  std::string lines;
  for (const std::string& line : failed_lines_) lines += line + "\r\n";
  multi_box_->setPlainText(from_gbk(lines).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  tabs_->setCurrentIndex(static_cast<int>(collect::CollectTab::multiple));
  switch (failed_mode_) {
    case CollectMode::Collect:
      collect_start();
      break;
    case CollectMode::Move:
      move_start();
      break;
    case CollectMode::DownloadPictures:
      download_start();
      break;
  }
}

}  // namespace tavrilo::gui
