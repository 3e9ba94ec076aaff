#include "gui/market/discount_window.h"

#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "platform/ui_hooks.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace tavrilo::gui {
namespace {

constexpr std::string_view kCaption = "批量限时折扣  [提示：鼠标右键可全选反选商品]  ";
constexpr std::string_view kHintTitle = "提示";
constexpr std::string_view kNoActivity = "请选择促销活动名称";
constexpr std::string_view kActivityPagePath = "/pc/shopadmin/promotion/discount/list";
constexpr int kStyleWarning = 4144;      // system-modal, exclamation
constexpr int kStyleInformation = 4160;  // system-modal, information
constexpr int kStyleQuestion = 4161;     // system-modal, information, OK and Cancel
constexpr int kStyleConfirmation = 65;   // information, OK and Cancel, owned by the window

int message(std::string_view text, int style, std::string_view title = kHintTitle) {
  return platform::ui_hooks().message_box({std::string(text), std::string(title), style});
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

QLabel* label(QWidget* parent, const char16_t* caption, QPoint place) {
  auto* l = new QLabel(QString::fromUtf16(caption), parent);
  l->move(place);
  l->adjustSize();
  return l;
}

}  // namespace

DiscountWindow::DiscountWindow(ShopWindowServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("窗口_批量限时折扣"));
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(897, 679);
  build();
  setWindowTitle(shop_window_caption(kCaption, services_));
  shop_window_opening(this, services_);
}

DiscountWindow::~DiscountWindow() {
  items_stop_.request_stop();
  worker_.stop_and_join();
  // The grid goes after this part of the window: it reports to nobody any more.
  grid_->set_observer(nullptr);
}

void DiscountWindow::build() {
  // Tall enough for the grid's progress bar under its frame.
  auto* group = new QGroupBox(this);
  group->setObjectName(QStringLiteral("分组框1"));
  group->setGeometry(4, 1, 886, 652);

  label(group, u"折扣活动:", {16, 18});
  activity_box_ = new QComboBox(group);
  activity_box_->setObjectName(QStringLiteral("组合框_活动名称"));
  activity_box_->setGeometry(73, 16, 472, 20);
  load_activities_ = button(group, u"按钮_加载活动", u"加载活动", {554, 13, 60, 25});
  create_activity_ = button(group, u"按钮_创建活动", u"创建活动", {630, 13, 60, 25});

  label(group, u"商品显示:", {16, 55});
  not_discounted_ = radio(group, u"单选框_未打折的", u"未打折的", {75, 55, 76, 16});
  discounted_ = radio(group, u"单选框_进行中的", u"打折中的", {155, 55, 76, 16});
  shop_radio_group(this, {not_discounted_, discounted_});
  not_discounted_->setChecked(true);

  load_ = button(this, u"按钮_限时折扣_加载商品", u"加载商品", {246, 44, 60, 30});
  stop_ = button(this, u"按钮_停止加载图片", u"停止加载", {329, 44, 60, 30});

  label(group, u"选择操作:", {405, 57});
  auto* actions = new QWidget(group);
  actions->setObjectName(QStringLiteral("画板2"));
  actions->setGeometry(465, 52, 153, 22);
  add_action_ = radio(actions, u"单选框_批量打折", u"批量打折", {4, 4, 72, 16});
  remove_action_ = radio(actions, u"单选框_批量结束", u"批量移除", {82, 4, 72, 16});
  shop_radio_group(this, {add_action_, remove_action_});
  add_action_->setChecked(true);
  batch_ = button(group, u"按钮_批量设置", u"批量设置", {630, 46, 60, 30});

  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("编辑框_批量限时折扣显示"));
  log_->setGeometry(706, 9, 168, 70);
  log_->setReadOnly(true);

  grid_ = new ThumbnailGrid(services_.picture_flags, services_.thumbnails, this,
                            shop_grid_options([this] { return discount_items_busy_; }), group);
  grid_->move(16, 84);
  // The buttons on the window lie over the group box.
  load_->raise();
  stop_->raise();
  log_->raise();

  connect(load_activities_, &QPushButton::clicked, this, &DiscountWindow::activities_reload);
  connect(activity_box_, &QComboBox::activated, this, &DiscountWindow::activity_selected);
  connect(create_activity_, &QPushButton::clicked, this, &DiscountWindow::create_activity);
  connect(load_, &QPushButton::clicked, this, &DiscountWindow::discount_items_load_start);
  connect(stop_, &QPushButton::clicked, this, &DiscountWindow::discount_items_stop);
  connect(batch_, &QPushButton::clicked, this, &DiscountWindow::discount_batch_apply);
}

// ---- activities ----------------------------------------------------------------------------

void DiscountWindow::activities_reload() {
  market::discount_activities_reload(services_.backend, services_.activities, combo_, seller_port());
  combo_show();
}

void DiscountWindow::combo_show() {
  const QSignalBlocker quiet(activity_box_);
  activity_box_->clear();
  for (const auto& entry : combo_.entries) activity_box_->addItem(from_gbk(entry));
  activity_box_->setCurrentIndex(combo_.current);
}

void DiscountWindow::activity_selected(int index) {
  combo_.current = index;
  market::discount_activity_select(services_.activities, combo_);
}

void DiscountWindow::create_activity() {
  platform::ui_hooks().open_address(services_.backend.session().base_url() + std::string(kActivityPagePath));
}

// ---- loading the items ------------------------------------------------------------------------

void DiscountWindow::discount_items_load_start() {
  if (discount_items_busy_) return;
  if (services_.session_check && !services_.session_check()) return;
  grid_->thumbnail_grid_reset();
  if (!services_.activities.chosen()) {
    message(kNoActivity, kStyleWarning);
    return;
  }
  // The action follows what is shown: items not discounted can only be added.
  const bool in_activity = discounted_->isChecked();
  shop_radio_set(add_action_, !in_activity, !in_activity);
  shop_radio_set(remove_action_, in_activity, in_activity);

  items_ = {};
  load_->setEnabled(false);
  batch_->setEnabled(false);
  services_.picture_flags.picture_loading_stop = 0;
  items_stop_ = std::stop_source();
  discount_items_busy_ = true;

  const auto chosen = services_.activities.id_and_discount();
  const std::string activity_id = chosen.first;
  const std::string discount = chosen.second;
  const std::string status(in_activity ? market::kItemsInActivity : market::kItemsNotInActivity);
  loading_.items_loading = true;
  worker_.start([this, activity_id, discount, status, items_stop = items_stop_](std::stop_token closing) {
    const std::stop_callback forward(closing, [items_stop]() mutable { items_stop.request_stop(); });
    market::DiscountItems items;
    market::market_discount_items_get(services_.backend, activity_id, status, discount, items, &loading_,
                                      items_stop.get_token());
    worker_.post([this, items = std::move(items)]() mutable { items_loaded(std::move(items)); });
  });
}

void DiscountWindow::discount_items_refresh() {
  if (discount_items_busy_) {
    message("程序正忙，请稍后再刷新。", kStyleInformation);
    return;
  }
  discount_items_load_start();
}

void DiscountWindow::items_loaded(market::DiscountItems items) {
  items_ = std::move(items);
  loading_.items_loading = false;
  shop_log_append(log_, "正在加载第1页");
  const std::size_t n = items_.discount_item_pictures.size();
  if (n == 0) {
    services_.picture_flags.picture_loading_flag = 0;
    message(not_discounted_->isChecked() ? "亲，已没有未打折商品了" : "亲，已没有进行中的商品了", kStyleWarning);
    load_finished();
    return;
  }
  std::vector<ThumbnailEntry> entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    entries.push_back({items_.discount_item_pictures[i], items_.discount_item_names[i], items_.discount_item_ids[i]});
  }
  grid_->thumbnail_grid_build(std::move(entries));
  if (!grid_->thumbnail_grid_load_thumbnails(static_cast<int>(n))) load_finished();
}

void DiscountWindow::load_finished() {
  discount_items_busy_ = false;
  load_->setEnabled(true);
  batch_->setEnabled(!items_.discount_item_pictures.empty());
}

void DiscountWindow::grid_log_line(const std::string& gbk_text) {
  QString line = from_gbk(gbk_text);
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  shop_log_append(log_, to_gbk(line));
}

void DiscountWindow::grid_loading_ended(bool) { load_finished(); }

void DiscountWindow::grid_reload_cell(int cell) {
  if (!grid_->valid_cell(cell) || !services_.fetch_picture_plain) return;
  grid_->set_cell_picture(cell, {});
  grid_->set_cell_picture(cell, services_.fetch_picture_plain(grid_->entry(cell).path));
}

void DiscountWindow::grid_refresh() { discount_items_refresh(); }

void DiscountWindow::discount_items_stop() {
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

// ---- the batch ----------------------------------------------------------------------------------

class DiscountWindow::BatchReporter final : public market::BatchObserver {
 public:
  BatchReporter(DiscountWindow& window, std::vector<int> cells) : w_(window), cells_(std::move(cells)) {}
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
  DiscountWindow& w_;
  std::vector<int> cells_;
};

void DiscountWindow::discount_batch_apply() {
  if (discount_items_busy_) return;
  if (services_.session_check && !services_.session_check()) return;
  if (!services_.activities.chosen()) {
    message(kNoActivity, kStyleWarning);
    return;
  }
  if (items_.discount_item_pictures.empty()) {
    message("没有可以打折的商品哦", kStyleWarning);
    return;
  }
  if (services_.session_check && !services_.session_check()) {
    if (services_.open_login_window) services_.open_login_window();
    return;
  }
  const bool adding = add_action_->isChecked();
  const int answer = adding ? message("亲，确定要立即批量打折这些商品吗？", kStyleConfirmation, "批量打折提示")
                            : message("亲，确定要立即批量结束打折这些商品吗？", kStyleConfirmation, "批量结束打折提示");
  if (answer != platform::kIdOk) return;

  load_->setEnabled(false);
  batch_->setEnabled(false);
  log_->setPlainText(QStringLiteral("开始批量处理\n"));
  std::vector<int> cells;
  std::vector<std::string> ids;
  for (int cell = 1; cell <= grid_->picture_count(); ++cell) {
    if (!grid_->ticked(cell) || static_cast<std::size_t>(cell) > items_.discount_item_ids.size()) continue;
    cells.push_back(cell);
    ids.push_back(items_.discount_item_ids[static_cast<std::size_t>(cell - 1)]);
  }
  if (cells.empty()) {
    message("没有选中的商品！", kStyleInformation);
    load_->setEnabled(true);
    batch_->setEnabled(true);
    return;
  }
  // The run holds the busy flag, so that 刷新 cannot replace the cells it works on.
  discount_items_busy_ = true;
  const auto chosen = services_.activities.id_and_discount();
  const std::string activity_id = chosen.first;
  const std::string discount = chosen.second;
  const std::string action(adding ? market::kDiscountAdd : market::kDiscountCancel);
  worker_.start(
      [this, activity_id, discount, action, cells, ids](std::stop_token closing) {
        BatchReporter reporter(*this, cells);
        market::discount_batch_apply(services_.backend, activity_id, discount, ids, action, reporter, closing);
      },
      [this] {
        discount_items_busy_ = false;
        load_->setEnabled(true);
        batch_->setEnabled(true);
      });
}

// ---- closing ---------------------------------------------------------------------------------------

bool DiscountWindow::discount_window_can_close() {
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

void DiscountWindow::closeEvent(QCloseEvent* event) {
  if (!discount_window_can_close()) {
    event->ignore();
    return;
  }
  worker_.request_stop();
  QDialog::closeEvent(event);
}

void DiscountWindow::reject() {
  if (!discount_window_can_close()) return;
  worker_.request_stop();
  QDialog::reject();
}

}  // namespace tavrilo::gui
