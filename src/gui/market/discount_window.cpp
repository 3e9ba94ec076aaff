/*
 * Lays out 窗口_批量限时折扣 at fixed coordinates on top of ShopGridWindow and connects its controls to
 * three flows. The first reloads the activity list into combo_ and the combo box. The second loads
 * the items for the chosen activity on the worker and shows them in the grid. The third applies
 * the add or cancel action to the loaded item ids through batch_run. items_ holds the last loaded
 * result and is the only source of ids for the batch. Both the item load and the batch return
 * early while busy_ is set, when the session check fails, or when no activity is chosen.
 */
#include "gui/market/discount_window.h"

#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "platform/ui_hooks.h"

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
constexpr int kStyleConfirmation = 65;   // information, OK and Cancel, owned by the window

// Passes the text, title and style to the platform's message box and returns its answer, which
// discount_batch_apply compares with platform::kIdOk.
int message(std::string_view text, int style, std::string_view title = kHintTitle) {
  return platform::ui_hooks().message_box({std::string(text), std::string(title), style});
}

// Places a caption at a fixed point and sizes it to its text.
QLabel* label(QWidget* parent, const char16_t* caption, QPoint place) {
  auto* l = new QLabel(QString::fromUtf16(caption), parent);
  l->move(place);
  l->adjustSize();
  return l;
}

}  // namespace

DiscountWindow::DiscountWindow(ShopWindowServices services, QWidget* parent)
    : ShopGridWindow(std::move(services), u"窗口_批量限时折扣", {897, 679}, &ShopWindowServices::fetch_picture_plain,
                     parent) {
  build();
  opened(kCaption);
}

void DiscountWindow::build() {
  // Tall enough for the grid's progress bar under its frame.
  auto* group = new QGroupBox(this);
  group->setObjectName(QStringLiteral("分组框1"));
  group->setGeometry(4, 1, 886, 652);

  // The buttons grow to their captions; the activity box gives up the room they take, so
  // that the row still ends before the log box.
  label(group, u"折扣活动:", {16, 18});
  activity_box_ = new QComboBox(group);
  activity_box_->setObjectName(QStringLiteral("组合框_活动名称"));
  activity_box_->setGeometry(73, 16, 458, 20);
  load_activities_ = make_button(group, u"按钮_加载活动", u"加载活动", QRect{540, 13, 60, 25});
  create_activity_ = make_button(group, u"按钮_创建活动", u"创建活动", QRect{620, 13, 60, 25});

  label(group, u"商品显示:", {16, 55});
  not_discounted_ = make_radio(group, u"单选框_未打折的", u"未打折的", QRect{75, 55, 76, 16});
  discounted_ = make_radio(group, u"单选框_进行中的", u"打折中的", QRect{155, 55, 76, 16});
  shop_radio_group(this, {not_discounted_, discounted_});
  not_discounted_->setChecked(true);

  // These two buttons belong to the window, not to the group box, so their coordinates are the
  // window's; they are raised further down so that the group box does not hide them.
  load_ = make_button(this, u"按钮_限时折扣_加载商品", u"加载商品", QRect{246, 44, 60, 30});
  stop_ = make_button(this, u"按钮_停止加载图片", u"停止加载", QRect{329, 44, 60, 30});

  label(group, u"选择操作:", {405, 57});
  auto* actions = new QWidget(group);
  actions->setObjectName(QStringLiteral("画板2"));
  actions->setGeometry(465, 52, 153, 22);
  add_action_ = make_radio(actions, u"单选框_批量打折", u"批量打折", QRect{4, 4, 72, 16});
  remove_action_ = make_radio(actions, u"单选框_批量结束", u"批量移除", QRect{78, 4, 72, 16});
  shop_radio_group(this, {add_action_, remove_action_});
  add_action_->setChecked(true);
  batch_ = make_button(group, u"按钮_批量设置", u"批量设置", QRect{620, 46, 60, 30});

  // log_make and grid_make create the log_ and grid_ that the loading and batch code below writes
  // to.
  log_make(this, u"编辑框_批量限时折扣显示", {706, 9, 168, 70});
  grid_make(group, {16, 84});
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
  // The reload fills combo_ with its entries and current index, and combo_show then copies both
  // into the box.
  market::discount_activities_reload(services_.backend, services_.activities, combo_, seller_port());
  combo_show();
}

void DiscountWindow::combo_show() {
  // No signal is raised while the box is cleared and refilled.
  const QSignalBlocker quiet(activity_box_);
  activity_box_->clear();
  for (const auto& entry : combo_.entries) activity_box_->addItem(from_gbk(entry));
  activity_box_->setCurrentIndex(combo_.current);
}

void DiscountWindow::activity_selected(int index) {
  // The seller's choice is stored in combo_ first, because discount_activity_select reads it from
  // there.
  combo_.current = index;
  market::discount_activity_select(services_.activities, combo_);
}

void DiscountWindow::create_activity() {
  // Opens the session's base URL with the activity list path appended.
  platform::ui_hooks().open_address(services_.backend.session().base_url() + std::string(kActivityPagePath));
}

// ---- loading the items ------------------------------------------------------------------------

void DiscountWindow::discount_items_load_start() {
  if (busy_) return;
  if (services_.session_check && !services_.session_check()) return;
  // The grid is cleared before the activity check, so it is emptied even when the warning is
  // shown.
  grid_->thumbnail_grid_reset();
  if (!services_.activities.chosen()) {
    message(kNoActivity, kStyleWarning);
    return;
  }
  // The action follows what is shown: items not discounted can only be added.
  const bool in_activity = discounted_->isChecked();
  // With 打折中的 shown, add_action_ gets false, false and remove_action_ gets true, true; with 未打折的
  // shown it is the reverse.
  shop_radio_set(add_action_, !in_activity, !in_activity);
  shop_radio_set(remove_action_, in_activity, in_activity);

  // items_ stays empty until the worker delivers, so items_empty reports true in the meantime.
  items_ = {};
  const auto chosen = services_.activities.id_and_discount();
  // The id, discount and status are copied and captured by value, since the lambda runs on the
  // worker after this method has returned.
  const std::string activity_id = chosen.first;
  const std::string discount = chosen.second;
  const std::string status(in_activity ? market::kItemsInActivity : market::kItemsNotInActivity);
  load_run([this, activity_id, discount, status](std::stop_token stop) {
    market::DiscountItems items;
    market::market_discount_items_get(services_.backend, activity_id, status, discount, items, &loading_, stop);
    // The result goes back through worker_.post, so items_ is written only in items_loaded.
    worker_.post([this, items = std::move(items)]() mutable { items_loaded(std::move(items)); });
  });
}

void DiscountWindow::items_loaded(market::DiscountItems items) {
  items_ = std::move(items);
  shop_log_append(log_, "正在加载第1页");
  std::vector<ThumbnailEntry> entries;
  entries.reserve(items_.discount_item_pictures.size());
  // The loop runs over the pictures' count and reads names and ids at the same index, so the three
  // lists must be of equal length.
  for (std::size_t i = 0; i < items_.discount_item_pictures.size(); ++i) {
    entries.push_back({items_.discount_item_pictures[i], items_.discount_item_names[i], items_.discount_item_ids[i]});
  }
  load_show(std::move(entries),
            not_discounted_->isChecked() ? "亲，已没有未打折商品了" : "亲，已没有进行中的商品了");
}

// ---- the batch ----------------------------------------------------------------------------------

void DiscountWindow::discount_batch_apply() {
  if (busy_) return;
  if (services_.session_check && !services_.session_check()) return;
  if (!services_.activities.chosen()) {
    message(kNoActivity, kStyleWarning);
    return;
  }
  // Uses the same test as items_empty: nothing loaded means nothing to apply.
  if (items_.discount_item_pictures.empty()) {
    message("没有可以打折的商品哦", kStyleWarning);
    return;
  }
  // A session that fails here, after the checks above, opens the login window instead of returning
  // silently.
  if (services_.session_check && !services_.session_check()) {
    if (services_.open_login_window) services_.open_login_window();
    return;
  }
  // The action is read once here; both the confirmation text and the action sent follow it.
  const bool adding = add_action_->isChecked();
  const int answer = adding ? message("亲，确定要立即批量打折这些商品吗？", kStyleConfirmation, "批量打折提示")
                            : message("亲，确定要立即批量结束打折这些商品吗？", kStyleConfirmation, "批量结束打折提示");
  // Any answer other than OK, Cancel included, ends the method before anything is sent.
  if (answer != platform::kIdOk) return;

  const auto chosen = services_.activities.id_and_discount();
  const std::string activity_id = chosen.first;
  const std::string discount = chosen.second;
  const std::string action(adding ? market::kDiscountAdd : market::kDiscountCancel);
  // batch_run is given every loaded id and calls the lambda with the ids to send, an observer for
  // per-item results and the stop token.
  batch_run(items_.discount_item_ids, [this, activity_id, discount, action](const std::vector<std::string>& ids,
                                                                           market::BatchObserver& observer,
                                                                           std::stop_token stop) {
    market::discount_batch_apply(services_.backend, activity_id, discount, ids, action, observer, stop);
  });
}

}  // namespace tavrilo::gui
