#include "gui/market/shop_items_window.h"

#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "platform/ui_hooks.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <charconv>

namespace tavrilo::gui {
namespace {

constexpr std::string_view kCaption = "批量管理商品  [提示：鼠标右键可全选反选商品]  ";
constexpr std::string_view kHintTitle = "提示";
constexpr int kStyleWarning = 4144;           // system-modal, exclamation
constexpr int kStyleInformation = 4160;       // system-modal, information
constexpr int kStyleQuestion = 4161;          // system-modal, information, OK and Cancel

int message(std::string_view text, int style) {
  return platform::ui_hooks().message_box({std::string(text), std::string(kHintTitle), style});
}

// The page number a box holds; a text that is no number reads as 0.
int page_of(const QLineEdit* box) {
  const std::string text = box->text().trimmed().toStdString();
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

QPushButton* button(QWidget* parent, const char16_t* name, const char16_t* caption, QRect place) {
  auto* b = new QPushButton(QString::fromUtf16(caption), parent);
  b->setObjectName(QString::fromUtf16(name));
  b->setGeometry(place);
  return b;
}

QRadioButton* radio(QWidget* parent, const char16_t* name, const char16_t* caption, QRect place) {
  auto* r = new QRadioButton(QString::fromUtf16(caption), parent);
  r->setObjectName(QString::fromUtf16(name));
  r->setGeometry(place);
  return r;
}

// Page lines of the goods list, from the worker to the log box.
class PostedLog final : public market::ShopLog {
 public:
  PostedLog(const ShopWorker& worker, QPlainTextEdit* log) : worker_(worker), log_(log) {}
  void log_line(const std::string& text) override {
    worker_.post([log = log_, text] { shop_log_append(log, text); });
  }

 private:
  const ShopWorker& worker_;
  QPlainTextEdit* log_;
};

}  // namespace

ShopItemsWindow::ShopItemsWindow(ShopWindowServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("窗口_店铺商品"));
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(900, 680);
  build();
  // Window created: the collection window hidden, the main window no longer on top.
  setWindowTitle(shop_window_caption(kCaption, services_));
  shop_window_opening(this, services_);
}

ShopItemsWindow::~ShopItemsWindow() {
  items_stop_.request_stop();
  worker_.stop_and_join();
  // The grid goes after this part of the window: it reports to nobody any more.
  grid_->set_observer(nullptr);
}

void ShopItemsWindow::build() {
  auto* group = new QGroupBox(this);
  group->setObjectName(QStringLiteral("分组框1"));
  group->setGeometry(4, 1, 886, 639);

  warehouse_ = radio(group, u"单选框_仓库中的", u"仓库中的", {15, 12, 76, 16});
  on_sale_ = radio(group, u"单选框_出售中的", u"出售中的", {15, 36, 76, 16});
  shop_radio_group(this, {warehouse_, on_sale_});
  warehouse_->setChecked(true);

  auto* pages_label = new QLabel(QStringLiteral("页数:"), group);
  pages_label->setGeometry(96, 26, 32, 16);
  first_page_ = new QLineEdit(QStringLiteral("1"), group);
  first_page_->setObjectName(QStringLiteral("编辑框_起始页_管理商品"));
  first_page_->setGeometry(128, 23, 36, 22);
  auto* dash = new QLabel(QStringLiteral("-"), group);
  dash->setGeometry(168, 26, 8, 16);
  last_page_ = new QLineEdit(QStringLiteral("2"), group);
  last_page_->setObjectName(QStringLiteral("编辑框_末尾页_管理商品"));
  last_page_->setGeometry(178, 23, 36, 22);

  load_ = button(group, u"按钮_管理商品_加载商品", u"加载商品", {222, 15, 73, 40});
  stop_ = button(group, u"按钮_停止加载图片", u"停止加载", {301, 15, 73, 40});

  auto* actions = new QWidget(group);
  actions->setObjectName(QStringLiteral("画板2"));
  actions->setGeometry(382, 25, 222, 24);
  list_action_ = radio(actions, u"单选框_批量上架", u"批量上架", {2, 4, 72, 16});
  unlist_action_ = radio(actions, u"单选框_批量下架", u"批量下架", {76, 4, 72, 16});
  delete_action_ = radio(actions, u"单选框_批量删除", u"批量删除", {150, 4, 72, 16});
  shop_radio_group(this, {list_action_, unlist_action_, delete_action_});
  list_action_->setChecked(true);

  batch_ = button(group, u"按钮_下载选中图片", u"批量处理", {606, 15, 73, 40});
  log_ = new QPlainTextEdit(group);
  log_->setObjectName(QStringLiteral("编辑框_批量管理商品显示"));
  log_->setGeometry(691, 12, 180, 44);
  log_->setReadOnly(true);

  grid_ = new ThumbnailGrid(services_.picture_flags, services_.thumbnails, this,
                            shop_grid_options([this] { return shop_items_busy_; }), group);
  grid_->move(16, 64);

  connect(load_, &QPushButton::clicked, this, &ShopItemsWindow::load_clicked);
  connect(stop_, &QPushButton::clicked, this, &ShopItemsWindow::stop_clicked);
  connect(batch_, &QPushButton::clicked, this, &ShopItemsWindow::shop_items_batch_apply);
}

// ---- loading -------------------------------------------------------------------------------

void ShopItemsWindow::load_clicked() {
  if (shop_items_busy_) return;
  if (services_.session_check && !services_.session_check()) return;
  grid_->thumbnail_grid_reset();
  shop_items_load();
}

void ShopItemsWindow::shop_items_refresh() {
  if (shop_items_busy_) {
    message("程序正忙，请稍后再刷新。", kStyleInformation);
    return;
  }
  load_clicked();
}

void ShopItemsWindow::shop_items_load() {
  // The list type forbids one action; a chosen deletion stays chosen.
  if (warehouse_->isChecked()) {
    shop_radio_set(unlist_action_, false, false);
    if (!delete_action_->isChecked()) shop_radio_set(list_action_, true, true);
  }
  if (on_sale_->isChecked()) {
    shop_radio_set(list_action_, false, false);
    if (!delete_action_->isChecked()) shop_radio_set(unlist_action_, true, true);
  }
  shop_items_busy_ = true;
  items_ = {};
  load_->setEnabled(false);
  batch_->setEnabled(false);
  services_.picture_flags.picture_loading_stop = 0;
  items_stop_ = std::stop_source();

  const std::string type(warehouse_->isChecked() ? market::kGoodsWarehouse : market::kGoodsOnSale);
  const int start_page = page_of(first_page_);
  const int end_page = page_of(last_page_);
  loading_.items_loading = true;  // from now on, so that the stop button and the guard see it
  worker_.start(
      [this, type, start_page, end_page, items_stop = items_stop_](std::stop_token closing) {
        // Closing the window stops the paging as the stop button does.
        const std::stop_callback forward(closing, [items_stop]() mutable { items_stop.request_stop(); });
        PostedLog log(worker_, log_);
        market::GoodsListPage lists;
        market::market_goods_list_page(services_.backend, type, lists, &log, start_page, end_page, &loading_,
                                       items_stop.get_token());
        worker_.post([this, lists = std::move(lists)]() mutable { items_loaded(std::move(lists)); });
      });
}

void ShopItemsWindow::items_loaded(market::GoodsListPage lists) {
  items_ = std::move(lists);
  loading_.items_loading = false;
  const std::size_t n = items_.pictures.size();
  if (n == 0) {
    services_.picture_flags.picture_loading_flag = 0;
    message(warehouse_->isChecked() ? "亲，仓库中木有商品哦~" : "亲，还木有出售中的商品哦~", kStyleWarning);
    load_finished();
    return;
  }
  std::vector<ThumbnailEntry> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) entries.push_back({items_.pictures[i], items_.titles[i], items_.item_ids[i]});
  grid_->thumbnail_grid_build(std::move(entries));
  if (!grid_->thumbnail_grid_load_thumbnails(static_cast<int>(n))) load_finished();
}

void ShopItemsWindow::load_finished() {
  shop_items_busy_ = false;
  load_->setEnabled(true);
  batch_->setEnabled(!items_.pictures.empty());
}

void ShopItemsWindow::grid_log_line(const std::string& gbk_text) {
  QString line = from_gbk(gbk_text);
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  shop_log_append(log_, to_gbk(line));
}

void ShopItemsWindow::grid_loading_ended(bool) { load_finished(); }

void ShopItemsWindow::grid_reload_cell(int cell) {
  if (!grid_->valid_cell(cell) || !services_.fetch_picture) return;
  grid_->set_cell_picture(cell, {});
  grid_->set_cell_picture(cell, services_.fetch_picture(grid_->entry(cell).path));
}

void ShopItemsWindow::grid_refresh() { shop_items_refresh(); }

void ShopItemsWindow::stop_clicked() {
  if (loading_.items_loading) {
    if (message("正在加载商品，现在停止有些商品将显示不出来，是否停止加载商品？", kStyleQuestion) ==
        platform::kIdOk) {
      items_stop_.request_stop();
    }
    return;
  }
  if (services_.picture_flags.picture_loading_flag == 1) {
    if (message("正在加载图片，现在停止有些图片将显示不出来，是否停止加载？", kStyleQuestion) == platform::kIdOk) {
      grid_->thumbnail_grid_stop();
    }
  }
}

// ---- the batch -------------------------------------------------------------------------------

// The batch's reports, from the worker to the log box and the cells.
class ShopItemsWindow::BatchReporter final : public market::BatchObserver {
 public:
  BatchReporter(ShopItemsWindow& window, std::vector<int> cells) : w_(window), cells_(std::move(cells)) {}
  void log_line(const std::string& text) override {
    w_.worker_.post([log = w_.log_, text] { shop_log_append(log, text); });
  }
  void item_done(std::size_t index, bool ok) override {
    if (!ok || index >= cells_.size()) return;  // a refused item stays ticked and can be tried again
    w_.worker_.post([grid = w_.grid_, cell = cells_[index]] {
      grid->set_ticked(cell, false);
      grid->set_cell_enabled(cell, false);
    });
  }
  // The port pumps only on the windows' thread: from the worker it leaves them to their loop.
  platform::SellerPort& seller() override { return seller_port(); }

 private:
  ShopItemsWindow& w_;
  std::vector<int> cells_;
};

void ShopItemsWindow::shop_items_batch_apply() {
  if (shop_items_busy_) return;
  if (services_.session_check && !services_.session_check()) return;
  if (items_.pictures.empty()) {
    message("没有可以处理的商品哦", kStyleInformation);
    return;
  }
  market::ShelfBatchAction action = market::ShelfBatchAction::list;
  std::string_view question = "亲，确定要立即批量上架这些商品吗？";
  if (unlist_action_->isChecked()) {
    action = market::ShelfBatchAction::unlist;
    question = "亲，确定要立即批量下架这些商品吗？";
  } else if (delete_action_->isChecked()) {
    action = market::ShelfBatchAction::remove;
    question = "亲，确定要立即批量删除这些商品吗？删除后将不可恢复哦";
  }
  if (message(question, kStyleQuestion) != platform::kIdOk) return;

  load_->setEnabled(false);
  batch_->setEnabled(false);
  log_->setPlainText(QStringLiteral("开始批量处理\n"));
  // The ticked cells and their items, read once: the cell of every id is known for the
  // answer that comes back.
  std::vector<int> cells;
  std::vector<std::string> ids;
  for (int cell = 1; cell <= grid_->picture_count(); ++cell) {
    if (!grid_->ticked(cell) || static_cast<std::size_t>(cell) > items_.item_ids.size()) continue;
    cells.push_back(cell);
    ids.push_back(items_.item_ids[static_cast<std::size_t>(cell - 1)]);
  }
  if (cells.empty()) {
    message("没有选中的商品！", kStyleInformation);
    load_->setEnabled(true);
    batch_->setEnabled(true);
    return;
  }
  // The batch holds the busy flag, so that 刷新 cannot replace the cells it works on.
  shop_items_busy_ = true;
  worker_.start(
      [this, action, cells, ids](std::stop_token closing) {
        BatchReporter reporter(*this, cells);
        market::shelf_batch_apply(services_.backend, ids, action, reporter, closing);
      },
      [this] {
        shop_items_busy_ = false;
        load_->setEnabled(true);
        batch_->setEnabled(true);
      });
}

// ---- closing ----------------------------------------------------------------------------------

bool ShopItemsWindow::shop_window_can_close() {
  if (loading_.items_loading) {
    message("程序正在加载商品，请稍后再关闭。", kStyleInformation);
    return false;
  }
  if (services_.picture_flags.picture_loading_flag == 1) {
    message("程序正在加载图片，请稍后再关闭。", kStyleInformation);
    return false;
  }
  return true;
}

void ShopItemsWindow::closeEvent(QCloseEvent* event) {
  if (!shop_window_can_close()) {
    event->ignore();
    return;
  }
  // A batch in progress ends after its current item; nothing of it reaches the window.
  worker_.request_stop();
  QDialog::closeEvent(event);
}

void ShopItemsWindow::reject() {
  if (!shop_window_can_close()) return;
  worker_.request_stop();
  QDialog::reject();
}

}  // namespace tavrilo::gui
