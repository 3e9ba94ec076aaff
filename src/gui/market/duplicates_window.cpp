/*
 * Finds duplicate items of the shop and acts on them. build lays out the list, the auto-delete
 * option, the log, the buttons and the pop-up menu. duplicates_check_start runs
 * market::duplicates_check on worker_ with a Reporter, which posts every log line, progress step
 * and found pair to the window; run_ended restores the start button when the run is over. The
 * menu's actions work on the row recorded by list_right_click and read item ids from columns 1 and
 * 3 through row_item. auto_delete_ is atomic because the check box sets it on the window's thread
 * while the worker reads it.
 */
#include "gui/market/duplicates_window.h"

#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "market/shelf_actions.h"
#include "platform/ui_hooks.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace tavrilo::gui {
namespace {

constexpr std::string_view kSharePath = "/share/item/";

}  // namespace

// The run as the worker reports it: everything is queued to the window.
class DuplicatesWindow::Reporter final : public market::DuplicatesObserver {
 public:
  explicit Reporter(DuplicatesWindow& window) : w_(window) {}
  // log_ is copied into the task, which appends the line when it runs on the window's side.
  void log_line(const std::string& text) override {
    w_.worker_.post([log = w_.log_, text] { shop_log_append(log, text); });
  }
  void progress(std::size_t i, std::size_t n) override {
    // The log is replaced rather than appended to: with i 3 and n 40 it reads the checking text,
    // then 当前进度：3/40.
    w_.worker_.post([log = w_.log_, i, n] {
      log->setPlainText(from_gbk(market::kDuplicatesChecking) + QStringLiteral("\n当前进度：%1/%2\n").arg(i).arg(n));
    });
  }
  void row_found(const market::DuplicateRow& row) override {
    // The row is copied into the task, since the reference is only valid during this call.
    w_.worker_.post([window = &w_, row] { window->row_append(row); });
  }
  // Read again for every query, so ticking the box during a run applies to the pairs checked after
  // that.
  bool auto_delete() override { return w_.auto_delete_; }
  // The port pumps only on the windows' thread: from the worker it leaves them to their loop.
  platform::SellerPort& seller() override { return seller_port(); }

 private:
  DuplicatesWindow& w_;
};

DuplicatesWindow::DuplicatesWindow(ShopWindowServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("窗口_去除重复商品"));
  setWindowTitle(QStringLiteral("去除重复商品"));
  // Closing this window does not count toward quitting the application.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(780, 520);
  build();
}

// The worker is stopped and joined before the members go, so no task of the run is left using the
// window.
DuplicatesWindow::~DuplicatesWindow() { worker_.stop_and_join(); }

void DuplicatesWindow::build() {
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("超级列表框5"));
  list_->setGeometry(8, 8, 764, 380);
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("商品1"), QStringLiteral("商品1销量和喜欢数"),
                          QStringLiteral("商品2"), QStringLiteral("商品2销量和喜欢数"), QStringLiteral("提示")});
  const int widths[] = {44, 100, 140, 100, 140, 220};
  // One width for each of the six header columns, in the same order.
  for (int column = 0; column < 6; ++column) list_->setColumnWidth(column, widths[column]);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { list_right_click(list_->viewport()->mapToGlobal(at)); });

  // The option's long caption takes a line of its own under the list, the log box the room
  // below it beside the buttons.
  auto_delete_box_ =
      new QCheckBox(QStringLiteral("自动删除喜欢数少的商品（有销量的不删除，如喜欢数相等则删商品2）"), this);
  auto_delete_box_->setObjectName(QStringLiteral("选择框_检查重复_自动删除喜欢少的"));
  auto_delete_box_->setGeometry(8, 394, 764, 22);
  fit_to_caption(auto_delete_box_);

  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("编辑框_显示5"));
  log_->setGeometry(8, 420, 460, 92);
  log_->setReadOnly(true);
  // Keeps auto_delete_ in step with the box, including during a run.
  connect(auto_delete_box_, &QCheckBox::toggled, this, [this](bool on) { auto_delete_ = on; });

  start_ = make_button(this, u"按钮_开始检查重复商品", u"开始", QRect{500, 450, 110, 40});
  connect(start_, &QPushButton::clicked, this, &DuplicatesWindow::duplicates_check_start);
  stop_ = make_button(this, u"按钮_停止检查重复铺货", u"停止", QRect{630, 450, 110, 40});
  connect(stop_, &QPushButton::clicked, this, &DuplicatesWindow::duplicates_stop);

  menu_ = new QMenu(QStringLiteral("检查重复商品"), this);
  menu_->setObjectName(QStringLiteral("检查重复商品"));
  const auto add = [this](const char16_t* name, auto handler) {
    QAction* action = menu_->addAction(QString::fromUtf16(name));
    action->setObjectName(QString::fromUtf16(name));
    connect(action, &QAction::triggered, this, handler);
  };
  add(u"打开两个商品", [this] { open_both(); });
  add(u"删除商品1", [this] { delete_item(1); });
  add(u"删除商品2", [this] { delete_item(2); });
  add(u"下架商品1", [this] { unlist_item(1); });
  add(u"下架商品2", [this] { unlist_item(2); });
}

// ---- the run ----------------------------------------------------------------------------------

void DuplicatesWindow::duplicates_check_start() {
  // Only one run at a time.
  if (worker_.running()) return;
  // Deleting goes through the shop host, which needs its own login.
  if (auto_delete_box_->isChecked() && !market::market_shop_login_check(services_.backend)) {
    if (services_.open_backend_login_window) services_.open_backend_login_window();
    return;
  }
  start_->setEnabled(false);
  start_->setText(QStringLiteral("检查中"));
  shop_log_append(log_, std::string(market::kDuplicatesChecking));
  auto_delete_ = auto_delete_box_->isChecked();
  worker_.start(
      [this](std::stop_token stop) {
        // The reporter lives on the worker's stack for that run only.
        Reporter reporter(*this);
        market::duplicates_check(services_.backend, reporter, stop);
      },
      [this] { run_ended(); });
}

// Only asks the run to stop; the start button comes back through run_ended.
void DuplicatesWindow::duplicates_stop() { worker_.request_stop(); }

void DuplicatesWindow::run_ended() {
  start_->setText(QStringLiteral("开始"));
  start_->setEnabled(true);
}

void DuplicatesWindow::row_append(const market::DuplicateRow& row) {
  auto* item = new QTreeWidgetItem(list_);
  // The item is already in the list here, so the count numbers it: the first row gets 1, the
  // second 2.
  item->setText(0, QString::number(list_->topLevelItemCount()));
  item->setText(1, from_gbk(row.first_id));
  item->setText(2, from_gbk(row.first_counts));
  item->setText(3, from_gbk(row.second_id));
  item->setText(4, from_gbk(row.second_counts));
  item->setText(5, from_gbk(row.advice));
}

// ---- the menu ----------------------------------------------------------------------------------

void DuplicatesWindow::list_right_click(const QPoint& global) {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  // With nothing selected the row is -1 and no menu is shown.
  duplicates_menu_row_ = selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.front());
  if (duplicates_menu_row_ == -1) return;
  menu_->popup(global);
}

std::string DuplicatesWindow::row_item(int which) const {
  // A row outside the list yields an empty id, and every caller returns on an empty id.
  if (duplicates_menu_row_ < 0 || duplicates_menu_row_ >= list_->topLevelItemCount()) return {};
  // which 1 reads column 1 (商品1); any other value reads column 3 (商品2).
  return to_gbk(list_->topLevelItem(duplicates_menu_row_)->text(which == 1 ? 1 : 3));
}

void DuplicatesWindow::open_both() {
  const std::string first = row_item(1);
  const std::string second = row_item(2);
  if (first.empty() || second.empty()) return;
  const std::string share = "http://" + services_.backend.hosts().main + std::string(kSharePath);
  platform::ui_hooks().open_address(share + first);
  platform::ui_hooks().open_address(share + second);
}

void DuplicatesWindow::delete_item(int which) {
  const std::string id = row_item(which);
  if (id.empty()) return;
  // Deleting needs the shop login; unlisting below does not check it.
  if (!market::market_shop_login_check(services_.backend)) {
    if (services_.open_backend_login_window) services_.open_backend_login_window();
    return;
  }
  // The back-end's reply text goes to the log.
  shop_log_append(log_, market::duplicate_delete_item(services_.backend, id));
}

void DuplicatesWindow::unlist_item(int which) {
  const std::string id = row_item(which);
  if (id.empty()) return;
  shop_log_append(log_, market::duplicate_unlist_item(services_.backend, id));
}

void DuplicatesWindow::closeEvent(QCloseEvent* event) {
  // No guard: a run ends after the item in progress and reports nothing more.
  worker_.request_stop();
  QDialog::closeEvent(event);
}

}  // namespace tavrilo::gui
