/*
 * Builds the shop items window: a choice between the warehouse and on-sale lists, a page range,
 * and a choice of listing, unlisting or deleting the ticked items of the grid that ShopGridWindow
 * keeps. A load clears the grid, fits the action choice to the list type and runs
 * market_goods_list_page on the worker. Its page lines reach the log through PostedLog, and its
 * result comes back by a post to items_loaded, which fills the grid. A batch asks first, then runs
 * shelf_batch_apply on the worker. Both paths carry a ShelfRecordNews made by record_news.
 */
#include "gui/market/shop_items_window.h"

#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "market/publish_options.h"
#include "platform/ui_hooks.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <charconv>

namespace tavrilo::gui {
namespace {

constexpr std::string_view kCaption = "批量管理商品  [提示：鼠标右键可全选反选商品]  ";
constexpr std::string_view kHintTitle = "提示";
constexpr int kStyleInformation = 4160;  // system-modal, information
constexpr int kStyleQuestion = 4161;     // system-modal, information, OK and Cancel

// The log box shows the last five lines of the load's and the batch's reports (and the
// empty line after them); the grid and the group box's foot sit that much lower than under
// a one-row top, and the window grows where the room under the group box runs out.
constexpr int kLogHeight = 100;
// The grid starts 6 pixels under the log box, which sits at y 12: 12 + 100 + 6 = 118.
constexpr int kGridTop = 12 + kLogHeight + 6;
// 639 + 118 - 64 gives a group box 693 high.
constexpr int kGroupHeight = 639 + kGridTop - 64;
// The group box starts at y 1, so 1 + 693 + 6 = 700, which is above 680, and the window is 700
// high.
constexpr int kWindowHeight = std::max(680, 1 + kGroupHeight + 6);

int message(std::string_view text, int style) {
  return platform::ui_hooks().message_box({std::string(text), std::string(kHintTitle), style});
}

// The page number a box holds; a text that is no number reads as 0.
int page_of(const QLineEdit* box) {
  // Only the error is checked, so "3a" reads as 3, "-1" as -1, and "abc" or a number too big for
  // an int as 0.
  const std::string text = box->text().trimmed().toStdString();
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

// Page lines of the goods list, from the worker to the log box.
class PostedLog final : public market::ShopLog {
 public:
  // It keeps a reference to the worker, so it lives only inside the load that makes it. Each line
  // is copied into the posted call; the box itself is never written from the worker.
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
    : ShopGridWindow(std::move(services), u"窗口_店铺商品", {900, kWindowHeight}, &ShopWindowServices::fetch_picture, parent) {
  build();
  // Called after build, because opening sets the caption once the controls exist.
  opened(kCaption);
}

void ShopItemsWindow::build() {
  auto* group = new QGroupBox(this);
  group->setObjectName(QStringLiteral("分组框1"));
  group->setGeometry(4, 1, 886, kGroupHeight);

  warehouse_ = make_radio(group, u"单选框_仓库中的", u"仓库中的", QRect{15, 12, 76, 16});
  on_sale_ = make_radio(group, u"单选框_出售中的", u"出售中的", QRect{15, 36, 76, 16});
  shop_radio_group(this, {warehouse_, on_sale_});
  // The defaults match shop_items_load's rule: the warehouse list goes with listing.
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

  load_ = make_button(group, u"按钮_管理商品_加载商品", u"加载商品", QRect{222, 15, 73, 40});
  stop_ = make_button(group, u"按钮_停止加载图片", u"停止加载", QRect{301, 15, 73, 40});

  auto* actions = new QWidget(group);
  actions->setObjectName(QStringLiteral("画板2"));
  actions->setGeometry(382, 25, 224, 24);
  list_action_ = make_radio(actions, u"单选框_批量上架", u"批量上架", QRect{2, 4, 72, 16});
  unlist_action_ = make_radio(actions, u"单选框_批量下架", u"批量下架", QRect{76, 4, 72, 16});
  delete_action_ = make_radio(actions, u"单选框_批量删除", u"批量删除", QRect{150, 4, 72, 16});
  shop_radio_group(this, {list_action_, unlist_action_, delete_action_});
  list_action_->setChecked(true);

  batch_ = make_button(group, u"按钮_下载选中图片", u"批量处理", QRect{606, 15, 73, 40});
  log_make(group, u"编辑框_批量管理商品显示", {691, 12, 180, kLogHeight});
  grid_make(group, {16, kGridTop});

  connect(load_, &QPushButton::clicked, this, &ShopItemsWindow::load_clicked);
  connect(stop_, &QPushButton::clicked, this, &ShopItemsWindow::stop_clicked);
  connect(batch_, &QPushButton::clicked, this, &ShopItemsWindow::shop_items_batch_apply);
}

// ---- loading -------------------------------------------------------------------------------

void ShopItemsWindow::load_clicked() {
  // No load starts while a load or a batch holds the busy flag. An empty session_check skips the
  // session test.
  if (busy_) return;
  if (services_.session_check && !services_.session_check()) return;
  // The old cells go before the new load fills the grid.
  grid_->thumbnail_grid_reset();
  shop_items_load();
}

void ShopItemsWindow::shop_items_load() {
  // The list type forbids one action; a chosen deletion stays chosen.
  if (warehouse_->isChecked()) {
    // In the warehouse, unlisting is turned off and, unless deletion is chosen, listing is picked.
    // On sale it is the other way round.
    shop_radio_set(unlist_action_, false, false);
    if (!delete_action_->isChecked()) shop_radio_set(list_action_, true, true);
  }
  if (on_sale_->isChecked()) {
    shop_radio_set(list_action_, false, false);
    if (!delete_action_->isChecked()) shop_radio_set(unlist_action_, true, true);
  }
  items_ = {};
  const std::string type(warehouse_->isChecked() ? market::kGoodsWarehouse : market::kGoodsOnSale);
  const int start_page = page_of(first_page_);
  const int end_page = page_of(last_page_);
  // The list type, the pages and the record news are read on the GUI thread and copied in. The
  // lambda uses this, which holds because the window stops and joins the worker before it goes.
  load_run([this, type, start_page, end_page, news = record_news()](std::stop_token stop) {
    PostedLog log(worker_, log_);
    market::GoodsListPage lists;
    market::market_goods_list_page(services_.backend, type, lists, &log, start_page, end_page, &loading_, stop);
    // A listing the window shows is there: publishing need not wait for it to show again.
    news.listings_shown(lists.item_ids);
    // The lists are moved into the posted call, so items_ is only written on the window's side.
    worker_.post([this, lists = std::move(lists)]() mutable { items_loaded(std::move(lists)); });
  });
}

void ShopItemsWindow::items_loaded(market::GoodsListPage lists) {
  items_ = std::move(lists);
  std::vector<ThumbnailEntry> entries;
  entries.reserve(items_.pictures.size());
  // Each entry takes the picture, title and id at the same index, so the three lists must be
  // equally long.
  for (std::size_t i = 0; i < items_.pictures.size(); ++i) {
    entries.push_back({items_.pictures[i], items_.titles[i], items_.item_ids[i]});
  }
  // The empty-list text follows the list type checked when the items arrive.
  load_show(std::move(entries), warehouse_->isChecked() ? "亲，仓库中木有商品哦~" : "亲，还木有出售中的商品哦~");
}

// ---- the batch -------------------------------------------------------------------------------

void ShopItemsWindow::shop_items_batch_apply() {
  if (busy_) return;
  if (services_.session_check && !services_.session_check()) return;
  // Nothing is loaded, or the last load found nothing.
  if (items_.pictures.empty()) {
    message("没有可以处理的商品哦", kStyleInformation);
    return;
  }
  // Listing is the default; the unlist and delete choices override it, each with its own question.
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

  // batch_run is given every id by cell and keeps only the ticked ones. news is captured mutable
  // so that the batch can record what it changes.
  batch_run(items_.item_ids, [this, action, news = record_news()](const std::vector<std::string>& ids,
                                                                 market::BatchObserver& observer,
                                                                 std::stop_token stop) mutable {
    market::shelf_batch_apply(services_.backend, ids, action, observer, stop, &news);
  });
}

// The news carries the publish record, the session's shop id, the clock and the listing lag from
// the config.
market::ShelfRecordNews ShopItemsWindow::record_news() const {
  return market::ShelfRecordNews(services_.publish_record, services_.backend.session().values().market_shop_id,
                                 services_.clock, market::listing_lag(services_.backend.config()));
}

}  // namespace tavrilo::gui
