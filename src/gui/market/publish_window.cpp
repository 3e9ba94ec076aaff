#include "gui/market/publish_window.h"

#include "app/application.h"
#include "gui/app/skin.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_model.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "gui/x11_window.h"
#include "gui/window_placement.h"
#include "market/market_client.h"
#include "market/market_texts.h"
#include "market/publish_adapters.h"
#include "market/publish_loop.h"
#include "platform/ui_hooks.h"
#include "web/text_routines.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace tavrilo::gui {
namespace {

constexpr std::string_view kItemIdMarker = "商品ID：";
constexpr std::string_view kAntiMergeNote = "本功可预防合并同款，降低被合并的几率，但不是杜绝合并！特此提示！";
constexpr std::string_view kAntiMergeNoteTitle = "功能说明";
constexpr std::string_view kNoActivityMessage = "还未选择折扣活动，请先到商品编辑界面选择";
constexpr int kStyleInformation = 64;  // information icon, owned by the window
constexpr std::string_view kItemPagePath = "/detail/";
constexpr std::string_view kEditPagePath = "/goods/publish/edit?itemId=";

// The option boxes on the right side: name, caption, top, Config.ini key.
struct OptionBox {
  const char16_t* name;
  const char16_t* caption;
  int top;
  std::string_view key;
};
constexpr OptionBox kOptionBoxes[] = {
    {u"选择框_主图防止白边", u"去除主图白边", 33, market::kKeyRemoveWhiteEdge},
    {u"选择框_防止合并同款", u"防止合并同款", 74, market::kKeyAntiMerge},
    {u"选择框_发布后自动上架", u"发布后自动上架", 103, market::kKeyListAfterPublishing},
    {u"选择框_发布后自动打折", u"发布后自动打折", 133, market::kKeyDiscountAfterPublishing},
    {u"选择框_发布失败后自动重发", u"发布失败后自动重发", 162, market::kKeyRepublishFailed},
    {u"选择框_发布后有信息提示", u"全发完后有信息提示", 193, market::kKeyDoneMessage},
};

// Column 2 of a row. A long status (what an earlier save left, known when the list is
// filled, or what the run made of the row) is cut off in its column; its tip shows it whole.
void status_cell_set(QTreeWidgetItem* item, const std::string& gbk_text) {
  const QString text = from_gbk(gbk_text);
  item->setText(2, text);
  item->setToolTip(2, text);
}

// A line of 编辑框_发布日志 as the log shows it.
QString log_line_text(const std::string& gbk_text) {
  QString line = from_gbk(gbk_text);
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return line;
}

void log_line_append(QPlainTextEdit* log, const QString& line) {
  log->moveCursor(QTextCursor::End);
  log->insertPlainText(line + QLatin1Char('\n'));
  log->moveCursor(QTextCursor::End);
}

}  // namespace

// The window as the worker sees it: every report is posted to the window's thread and
// applied there in the order it was made. Nothing here blocks, so the GUI thread may wait
// for the worker at any time.
class PublishWindow::Reporter final : public market::PublishObserver {
 public:
  // The main list's statuses travel through the main window, which outlives this one: the
  // stop of a closing window writes the broken-off item's status as the window goes.
  explicit Reporter(PublishWindow& window)
      : window_(window),
        main_list_(window.main_window_ ? static_cast<QObject*>(window.main_window_.data()) : &window) {}

  void log_line(const std::string& text) override {
    post([text](PublishWindow& w) { w.log_append(text); });
  }
  void log_clear() override {
    post([](PublishWindow& w) { w.log_clear(); });
  }
  void held_row_line(std::size_t row, const std::string& text) override {
    post([row, text](PublishWindow& w) { w.held_line_show(row, text); });
  }
  void row_status(std::size_t row, const std::string& text) override {
    post([row, text](PublishWindow& w) { w.row_status_show(row, text); });
  }
  void main_row_status(std::size_t main_row, const std::string& text) override {
    if (!window_.services_.main_row_status) return;
    QMetaObject::invokeMethod(
        main_list_, [show = window_.services_.main_row_status, main_row, text] { show(main_row, from_gbk(text)); },
        Qt::QueuedConnection);
  }
  void countdown(const std::string& caption) override {
    post([caption](PublishWindow& w) { w.countdown_->setText(from_gbk(caption)); });
  }
  void start_button(const std::string& caption, bool enabled) override {
    post([caption, enabled](PublishWindow& w) { w.start_button_show(caption, enabled); });
  }
  void options_loaded(const market::PublishOptions& options) override {
    post([options](PublishWindow& w) { w.options_show(options); });
  }
  void message_box(const platform::MessageBoxRequest& request) override {
    // Shown from the GUI thread; the worker goes on (or ends) meanwhile.
    post([request](PublishWindow&) { platform::ui_hooks().message_box(request); });
  }

 private:
  template <class F>
  void post(F&& apply) {
    PublishWindow* window = &window_;
    // Queued to the window: a report still on its way when the window goes is dropped.
    QMetaObject::invokeMethod(
        window, [window, apply = std::forward<F>(apply)] { apply(*window); }, Qt::QueuedConnection);
  }

  PublishWindow& window_;
  QObject* main_list_;
};

PublishWindow::PublishWindow(PublishWindowServices services, bool move_mode, QWidget* main_window)
    : QDialog(main_window), services_(std::move(services)), move_mode_(move_mode), main_window_(main_window) {
  setObjectName(QStringLiteral("窗口_发布商品"));
  setWindowTitle(QStringLiteral("发布商品"));
  // Closing this window must never end the program, also while the main window sits in
  // the tray.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(788, 500);
  // A status cut off in the list is read whole as its cell's tip, also while the window does
  // not have the keyboard.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  build();

  reporter_ = std::make_unique<Reporter>(*this);
  publishing_ = std::make_unique<market::MarketPublishing>(services_.backend, services_.choice, services_.activities,
                                                           services_.hosts, *reporter_, services_.clock,
                                                           services_.random, services_.wait);
  market::PublishServices publish_services = publishing_->services();
  publish_services.save_timeout = services_.save_timeout;
  publish_services.publish_record = services_.publish_record;
  worker_ = std::make_unique<market::PublishWorker>(std::move(publish_services), services_.store);
}

PublishWindow::~PublishWindow() {
  // The worker ends and is joined before anything it reports to goes.
  worker_->publish_stop();
  worker_.reset();
  publishing_.reset();
  reporter_.reset();
}

void PublishWindow::build() {
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("超级列表框_迷你商品列表"));
  list_->setGeometry(1, 1, 628, 312);
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("标题"), QStringLiteral("发布状态")});
  list_->setColumnWidth(0, 50);
  list_->setColumnWidth(1, 250);
  list_->setColumnWidth(2, 300);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QTreeWidget::customContextMenuRequested, this, &PublishWindow::list_right_click);

  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("编辑框_发布日志"));
  log_->setGeometry(1, 315, 628, 155);
  log_->setReadOnly(true);

  for (const OptionBox& option : kOptionBoxes) {
    auto* box = new QCheckBox(from_utf16(option.caption), this);
    box->setObjectName(from_utf16(option.name));
    box->move(636, option.top);
    box->adjustSize();
    // clicked comes from the user alone; the loader's setChecked does not write back.
    connect(box, &QCheckBox::clicked, this, [this, box](bool ticked) { option_clicked(box, ticked); });
  }
  white_edge_ = findChild<QCheckBox*>(QStringLiteral("选择框_主图防止白边"));
  anti_merge_ = findChild<QCheckBox*>(QStringLiteral("选择框_防止合并同款"));
  list_after_ = findChild<QCheckBox*>(QStringLiteral("选择框_发布后自动上架"));
  discount_after_ = findChild<QCheckBox*>(QStringLiteral("选择框_发布后自动打折"));
  republish_ = findChild<QCheckBox*>(QStringLiteral("选择框_发布失败后自动重发"));
  done_message_ = findChild<QCheckBox*>(QStringLiteral("选择框_发布后有信息提示"));

  auto* interval_label = new QLabel(QStringLiteral("商品发布间隔"), this);
  interval_label->setObjectName(QStringLiteral("标签10"));
  interval_label->move(638, 225);
  interval_label->adjustSize();
  interval_ = new QLineEdit(QStringLiteral("60"), this);
  interval_->setObjectName(QStringLiteral("编辑框_发布商品间隔"));
  interval_->setGeometry(717, 223, 32, 22);
  // Written when the box loses the focus (or on Return), never by the loader's writing.
  connect(interval_, &QLineEdit::editingFinished, this, &PublishWindow::interval_edited);
  auto* seconds_label = new QLabel(QStringLiteral("秒 "), this);
  seconds_label->setObjectName(QStringLiteral("标签11"));
  seconds_label->move(754, 226);
  seconds_label->adjustSize();

  start_ = new QPushButton(from_gbk(market::kStartCaption), this);
  start_->setObjectName(QStringLiteral("按钮_开始发布"));
  start_->setGeometry(641, 259, 128, 45);
  // Enabled once the options are loaded and the list is filled.
  start_->setEnabled(false);
  connect(start_, &QPushButton::clicked, this, &PublishWindow::publish_start);
  stop_ = make_button(this, u"按钮_停止发布", u"停止发布", QRect{642, 329, 128, 45});
  connect(stop_, &QPushButton::clicked, this, &PublishWindow::publish_stop);

  countdown_ = new QLabel(this);
  countdown_->setObjectName(QStringLiteral("标签_防止合并倒计时"));
  countdown_->setGeometry(660, 416, 88, 16);

  // Under the log: the publish record's changes that wait because a write failed (the
  // main window, which says so too, is minimised while this window is open).
  if (services_.publish_record != nullptr) {
    publish_record_behind_label(this, *services_.publish_record)->setGeometry(4, 474, 780, 20);
  }

  menu_ = new QMenu(QStringLiteral("发布的商品"), this);
  menu_->setObjectName(QStringLiteral("发布的商品"));
  QAction* open_item_action = menu_->addAction(QStringLiteral("打开商品"));
  open_item_action->setObjectName(QStringLiteral("打开商品"));
  connect(open_item_action, &QAction::triggered, this, &PublishWindow::open_item);
  QAction* edit_page_action = menu_->addAction(QStringLiteral("打开编辑页"));
  edit_page_action->setObjectName(QStringLiteral("打开编辑页"));
  connect(edit_page_action, &QAction::triggered, this, &PublishWindow::open_edit_page);
}

// ---- opening ------------------------------------------------------------------------------

void PublishWindow::publish_window_init() {
  skin_apply(kProgramSkin);
  if (services_.collect_window) collect_window_hide_while_open(this, services_.collect_window());
  if (main_window_) {
    // It stays in sight while the main window is minimised: a window manager takes the
    // windows a window owns down with it. The main window owns it again when it comes back.
    x11_set_owner(this, nullptr);
    main_window_->showMinimized();
  }
  // The options first: the first item must already go out with them.
  publish_settings_load();
  list_fill();
  ready_ = true;
  if (move_mode_) {
    publish_start();
  } else {
    start_->setEnabled(true);
  }
}

void PublishWindow::list_fill() {
  // What the main list shows of a row's earlier save (a status the record may no longer
  // know), read here on the GUI thread.
  worker_->publish_list_fill(move_mode_, [this](std::size_t main_row) {
    return services_.main_row_status_of ? to_gbk(services_.main_row_status_of(main_row)) : std::string();
  });
  const std::vector<market::PublishRow> rows = worker_->rows();
  list_->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::number(i + 1));
    item->setText(1, from_gbk(rows[i].title));
    status_cell_set(item, rows[i].status);
    items.append(item);
  }
  list_->addTopLevelItems(items);
}

// ---- options ------------------------------------------------------------------------------

void PublishWindow::publish_settings_load() {
  const bool activity_chosen = !services_.activities.activity_id().empty();
  options_show(market::publish_settings_load(services_.backend.config(), activity_chosen));
}

void PublishWindow::options_show(const market::PublishOptions& options) {
  loading_ = true;
  const std::pair<QCheckBox*, bool> states[] = {
      {white_edge_, options.remove_white_edge},     {anti_merge_, options.publish_anti_merge},
      {list_after_, options.list_after_publishing}, {discount_after_, options.discount_after_publishing},
      {republish_, options.republish_failed},       {done_message_, options.done_message},
  };
  for (const auto& [box, ticked] : states) {
    const QSignalBlocker quiet(box);
    box->setChecked(ticked);
  }
  // A reload during a run must not throw away what the seller is typing into the box.
  if (!(interval_->hasFocus() && interval_->isModified())) {
    const QSignalBlocker quiet(interval_);
    interval_->setText(QString::number(options.publish_interval_seconds));
  }
  loading_ = false;
}

void PublishWindow::option_clicked(QCheckBox* box, bool ticked) {
  if (loading_) return;
  market::MarketConfig& config = services_.backend.config();
  std::string_view key;
  for (const OptionBox& option : kOptionBoxes) {
    if (box->objectName() == from_utf16(option.name)) key = option.key;
  }
  if (key.empty()) return;

  if (box == discount_after_ && services_.activities.activity_id().empty()) {
    {
      const QSignalBlocker quiet(box);
      box->setChecked(false);
    }
    platform::ui_hooks().message_box(
        {std::string(kNoActivityMessage), std::string(market::kBoxTitle), market::kBoxWarning});
    return;
  }
  config.write_text(market::kSectionSettings, key, ticked ? "1" : "0");
  if (box == anti_merge_ && ticked) {
    platform::ui_hooks().message_box(
        {std::string(kAntiMergeNote), std::string(kAntiMergeNoteTitle), kStyleInformation});
  }
  publish_settings_load();
}

void PublishWindow::interval_edited() {
  if (loading_) return;
  services_.backend.config().write_text(market::kSectionSettings, market::kKeyPublishInterval,
                                        web::text_trim(to_gbk(interval_->text())));
  interval_->setModified(false);
  publish_settings_load();
}

// ---- publishing ---------------------------------------------------------------------------

void PublishWindow::publish_start() {
  if (!ready_) return;
  // The worker refuses a second run while one goes on; the button follows its reports.
  if (worker_->publish_start(move_mode_)) start_->setEnabled(false);
}

void PublishWindow::publish_stop() { worker_->publish_stop(); }

bool PublishWindow::publishing() const { return worker_->running(); }

void PublishWindow::log_append(const std::string& gbk_text) { log_line_append(log_, log_line_text(gbk_text)); }

void PublishWindow::log_clear() {
  log_->clear();
  for (const auto& [row, held] : held_lines_) log_line_append(log_, held.line);
}

void PublishWindow::held_line_show(std::size_t row, const std::string& gbk_text) {
  // A row held again has its line once, the newest.
  held_line_drop(row);
  if (row >= static_cast<std::size_t>(list_->topLevelItemCount())) return;
  const QString line = log_line_text(gbk_text);
  held_lines_[row] = {list_->topLevelItem(static_cast<int>(row))->text(2), line};
  log_line_append(log_, line);
}

void PublishWindow::held_line_drop(std::size_t row) {
  const auto held = held_lines_.find(row);
  if (held == held_lines_.end()) return;
  QTextDocument* document = log_->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block.text() != held->second.line) continue;
    // The line with its line end: every line of the log ends in one.
    QTextCursor cursor(document);
    cursor.setPosition(block.position());
    cursor.setPosition(std::min(block.position() + block.length(), document->characterCount() - 1),
                       QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    break;
  }
  held_lines_.erase(held);
}

void PublishWindow::row_status_show(std::size_t row, const std::string& gbk_text) {
  if (row >= static_cast<std::size_t>(list_->topLevelItemCount())) return;
  QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(row));
  status_cell_set(item, gbk_text);
  // Moved on (published, tried again, stopped): its held line goes.
  const auto held = held_lines_.find(row);
  if (held != held_lines_.end() && held->second.status != item->text(2)) held_line_drop(row);
}

void PublishWindow::start_button_show(const std::string& caption, bool enabled) {
  start_->setText(from_gbk(caption));
  start_->setEnabled(enabled && ready_);
}

// ---- list menu ----------------------------------------------------------------------------

void PublishWindow::list_right_click(const QPoint& viewport_position) {
  current_item_id_.clear();
  if (QTreeWidgetItem* item = list_->itemAt(viewport_position)) {
    list_->setCurrentItem(item);
    const std::string status = to_gbk(item->text(2));
    const int at = web::text_find(status, kItemIdMarker);
    if (at > 0) current_item_id_ = web::text_trim(status.substr(static_cast<std::size_t>(at - 1) + kItemIdMarker.size()));
  }
  menu_->popup(list_->viewport()->mapToGlobal(viewport_position));
}

void PublishWindow::open_item() {
  if (current_item_id_.empty()) return;
  platform::ui_hooks().open_address("http://" + services_.hosts.get(platform::host_role::kMarketItemPage) +
                                    std::string(kItemPagePath) + current_item_id_);
}

void PublishWindow::open_edit_page() {
  if (current_item_id_.empty()) return;
  platform::ui_hooks().open_address(services_.backend.session().base_url() + std::string(kEditPagePath) +
                                    current_item_id_);
}

// ---- the host -----------------------------------------------------------------------------

PublishWindowHost::PublishWindowHost(PublishWindowServices services, QWidget* main_window)
    : services_(std::move(services)), main_window_(main_window) {}

PublishWindowHost::~PublishWindowHost() { delete window_.data(); }

bool PublishWindowHost::open(bool move_mode) {
  if (window_) {
    window_->raise();
    window_->activateWindow();
    return false;
  }
  auto* window = new PublishWindow(services_, move_mode, main_window_);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // Modal the way a window owned by the main window is: the main window takes no input
  // while it is open, every other window (the tray icon's) does; not modal to the whole
  // program, which would leave the tray dead. The window manager keeps it above the main
  // window and gives it the clicks meant for the main window. (Disabling the main window
  // instead would disable this window too, which it owns.)
  window->setWindowModality(Qt::WindowModal);
  *open_ = true;
  // Cleared after the window's destructor has stopped publishing.
  QObject::connect(window, &QObject::destroyed, [open = open_] { *open = false; });
  window_ = window;
  window->show();
  window->publish_window_init();
  return true;
}

void PublishWindowHost::publish_stop() {
  if (window_) window_->publish_stop();
}

void publish_window_install(MainWindow& main_window, PublishWindowHost& host) {
  MainWindowServices& services = main_window.services();
  services.open[app::ToolbarWindow::publish] = [&host] { host.open(false); };
  services.publish_stop = [&host] { host.publish_stop(); };
}

std::unique_ptr<PublishWindowHost> publish_window_attach(MainWindow& main_window, market::PublishWait wait,
                                                         std::chrono::milliseconds save_timeout) {
  market::MarketClient* market = main_window.market();
  ItemEditorPanel* editor = main_window.item_editor();
  if (market == nullptr || editor == nullptr) return nullptr;
  app::Application& app = main_window.application();
  PublishWindowServices services{app.item_store(), market->backend(), market->choice(), market->discounts(),
                                 app.hosts(),      app.clock(),       app.random(),
                                 std::move(wait), {}, {}};
  ItemListModel* list = &editor->list_model();
  services.main_row_status = [list](std::size_t row, const QString& status) {
    list->set_row_status(static_cast<int>(row), status);
  };
  services.main_row_status_of = [list](std::size_t row) { return list->row_status(static_cast<int>(row)); };
  services.collect_window = [main = &main_window] { return main->collect_window(); };
  services.save_timeout = save_timeout;
  services.publish_record = &app.publish_record();
  auto host = std::make_unique<PublishWindowHost>(std::move(services), &main_window);
  publish_window_install(main_window, *host);
  editor->set_publish_window_opener([opened = host.get()] { opened->open(false); });
  return host;
}

}  // namespace tavrilo::gui
