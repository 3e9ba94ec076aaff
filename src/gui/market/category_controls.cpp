/*
 * Lays out the category row of the main window and links it both ways to the client. The seller's
 * actions (choosing an entry, searching, the update menu) go to client_.categories(),
 * client_.search() and client_.choice(). The client calls back through the CategoryListObserver
 * overrides to refill the combo, show an update in progress and pass shop category names on as a
 * signal. The constructor registers the search's selection callback and the observer, and the
 * destructor clears both, so the client is not left calling into a destroyed widget.
 */
#include "gui/market/category_controls.h"

#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "market/market_client.h"
#include "market/market_texts.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tavrilo::gui {
namespace {

}  // namespace

CategoryControls::CategoryControls(market::MarketClient& client, QWidget* parent)
    : QWidget(parent), client_(client) {
  setObjectName(QStringLiteral("category_controls"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(2);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(row);

  auto* caption = new QLabel(QStringLiteral("商品分类:"), this);
  row->addWidget(caption);
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("组合框_商品分类"));
  combo_->setEditable(false);
  // The width is based on 24 characters rather than on the longest category name, so a long name
  // does not widen the row; the stretch factor 1 below gives the combo any spare room.
  combo_->setMinimumContentsLength(24);
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo_->setMaxVisibleItems(20);
  row->addWidget(combo_, 1);

  keyword_ = new QLineEdit(this);
  keyword_->setObjectName(QStringLiteral("编辑框_分类关键词"));
  keyword_->setFixedWidth(90);
  // Lets eventFilter see the keyword box's key presses before the box does.
  keyword_->installEventFilter(this);
  row->addWidget(keyword_);
  search_ = make_button(this, u"按钮_搜索分类", u"搜索");
  search_next_ = make_button(this, u"按钮_搜索分类_下一个", u"搜下一个");
  update_ = make_button(this, u"按钮_更新分类", u"更新分类");
  for (auto* b : {search_, search_next_, update_}) row->addWidget(b);

  updating_label_ = new QLabel(from_gbk(market::kCategoryLoadingLabel), this);
  updating_label_->setObjectName(QStringLiteral("标签_正在加载分类"));
  updating_label_->hide();
  outer->addWidget(updating_label_);
  update_progress_ = new QPlainTextEdit(this);
  update_progress_->setObjectName(QStringLiteral("编辑框_更新分类进度"));
  update_progress_->setReadOnly(true);
  update_progress_->setMaximumHeight(60);
  update_progress_->hide();
  outer->addWidget(update_progress_);

  // connect_update_menu finds these two actions by objectName, so a menu passed to use_update_menu
  // must name its entries the same way.
  update_menu_ = new QMenu(QStringLiteral("更新分类"), this);
  update_menu_->setObjectName(QStringLiteral("更新分类"));
  update_menu_->addAction(QStringLiteral("商品分类"))->setObjectName(QStringLiteral("商品分类"));
  update_menu_->addAction(QStringLiteral("店铺分类"))->setObjectName(QStringLiteral("店铺分类"));

  // "activated" is the seller's choice only; a selection the program sets does not load.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    client_.categories().combo_select(index);
    client_.choice().category_schema_load();
  });
  connect(search_, &QPushButton::clicked, this, &CategoryControls::category_search_on_click);
  connect(search_next_, &QPushButton::clicked, this, &CategoryControls::category_search_next_on_click);
  connect(update_, &QPushButton::clicked, this, &CategoryControls::category_update_menu_show);
  connect_update_menu();

  // A search reports the index it selected here; the blocker keeps currentIndexChanged quiet while
  // the program changes the combo.
  client_.search().set_selection_shown([this](int index) {
    const QSignalBlocker quiet(combo_);
    combo_->setCurrentIndex(index);
  });
  // From here on the client calls the private overrides below.
  client_.categories().set_observer(this);
}

CategoryControls::~CategoryControls() {
  client_.categories().set_observer(nullptr);
  client_.search().set_selection_shown({});
}

void CategoryControls::use_update_menu(QMenu* menu) {
  // A null menu or the current one changes nothing, so the actions are not connected a second
  // time.
  if (menu == nullptr || menu == update_menu_) return;
  // The old menu is deleted only while this widget still owns it, and only later through the event
  // loop; a menu owned elsewhere stays with its parent.
  if (update_menu_->parent() == this) update_menu_->deleteLater();
  update_menu_ = menu;
  connect_update_menu();
}

void CategoryControls::connect_update_menu() {
  // A menu without an action of this name simply leaves that entry unconnected.
  if (auto* categories = update_menu_->findChild<QAction*>(QStringLiteral("商品分类"))) {
    connect(categories, &QAction::triggered, this, [this] { client_.categories().menu_rebuild_categories(); });
  }
  if (auto* shop = update_menu_->findChild<QAction*>(QStringLiteral("店铺分类"))) {
    connect(shop, &QAction::triggered, this, [this] { client_.choice().menu_fetch_shop_categories(); });
  }
}

void CategoryControls::category_search_on_click() {
  client_.search().category_search_on_click(to_gbk(keyword_->text()));
}

void CategoryControls::category_search_next_on_click() {
  client_.search().category_search_next_on_click(to_gbk(keyword_->text()));
}

void CategoryControls::category_update_menu_show() { update_menu_->popup(QCursor::pos()); }

bool CategoryControls::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses in the keyword box are looked at; returning the base class's answer lets the
  // box handle Enter as well.
  if (watched == keyword_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter searches, then the box handles the key as usual.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) category_search_on_click();
  }
  return QWidget::eventFilter(watched, event);
}

void CategoryControls::category_combo_shown(const std::vector<std::string>& entries, int selected) {
  // The list is rebuilt in full each time, with no signals while it is cleared and filled.
  const QSignalBlocker quiet(combo_);
  combo_->clear();
  QStringList items;
  items.reserve(static_cast<qsizetype>(entries.size()));
  for (const auto& entry : entries) items.push_back(from_gbk(entry));
  combo_->addItems(items);
  // The selection is set after the items exist; an index of -1 leaves the combo with no current
  // entry.
  combo_->setCurrentIndex(selected);
}

void CategoryControls::category_update_shown(bool running) {
  // Every input of the row is disabled while an update runs, so no search and no second update can
  // start.
  for (QWidget* control : {static_cast<QWidget*>(combo_), static_cast<QWidget*>(keyword_),
                           static_cast<QWidget*>(search_), static_cast<QWidget*>(search_next_),
                           static_cast<QWidget*>(update_)}) {
    control->setEnabled(!running);
  }
  update_->setText(running ? QStringLiteral("正在更新") : QStringLiteral("更新分类"));
  updating_label_->setVisible(running);
  update_progress_->setVisible(running);
  // The box is cleared only when a run starts, so it holds that run's lines.
  if (running) update_progress_->clear();
}

void CategoryControls::category_update_progress(const std::string& entry) {
  update_progress_->appendPlainText(from_gbk(entry));
}

platform::SellerPort& CategoryControls::seller() { return seller_port(); }

void CategoryControls::shop_categories_shown(const std::vector<std::string>& names) {
  QStringList list;
  for (const auto& name : names) list.push_back(from_gbk(name));
  // The names are converted and passed on as one list.
  emit shop_category_names_shown(list);
}

}  // namespace tavrilo::gui
