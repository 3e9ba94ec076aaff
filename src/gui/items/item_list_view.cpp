#include "gui/items/item_list_view.h"

#include "gui/items/item_list_model.h"
#include "gui/qt_text.h"
#include "items/item_editor.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>

#include <algorithm>

namespace tavrilo::gui {
namespace {

// The widest row number the number column shows whole: a list of 100,000 items.
constexpr auto kWidestRowNumber = u"000000";

}  // namespace

ItemListView::ItemListView(ItemListModel& model, QWidget* parent) : QTableView(parent), model_(model) {
  setObjectName(QStringLiteral("超级列表框_商品列表"));
  setModel(&model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setShowGrid(true);
  setAlternatingRowColors(false);
  verticalHeader()->hide();
  // Fixed rows: the view then places 100,000 rows without measuring any of them.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(1);
  set_row_height(items::kItemListRowHeight);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setMinimumSectionSize(0);
  for (int column = 0; column < items::kItemListColumnCount; ++column) {
    const int width = items::kItemListColumns[static_cast<std::size_t>(column)].width;
    setColumnWidth(column, width);
    if (width == 0) setColumnHidden(column, true);
  }
  fit_number_column();

  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { emit current_row_changed(); });
  connect(&model_, &ItemListModel::rows_shown, this, &ItemListView::scroll_into_view_later);

  menu_ = new QMenu(from_utf16(u"商品列表"), this);
  menu_->setObjectName(QStringLiteral("商品列表"));
  for (const auto* caption : {ItemListMenuEntries::kDeleteSelected, ItemListMenuEntries::kDeleteAll,
                              ItemListMenuEntries::kImport, ItemListMenuEntries::kExport}) {
    menu_->addAction(from_utf16(caption))->setObjectName(from_utf16(caption));
  }
  QMenu* batch = menu_->addMenu(from_utf16(ItemListMenuEntries::kBatchEdit));
  batch->setObjectName(from_utf16(ItemListMenuEntries::kBatchEdit));
  for (const BatchEditEntry& entry : kBatchEditEntries) {
    batch->addAction(from_utf16(entry.caption))->setObjectName(from_utf16(entry.caption));
  }
  for (const auto* caption : {ItemListMenuEntries::kOpenItem, ItemListMenuEntries::kOpenEditPage}) {
    menu_->addAction(from_utf16(caption))->setObjectName(from_utf16(caption));
  }
  connect_menu();
}

void ItemListView::use_menu(QMenu* menu) {
  if (menu == nullptr || menu == menu_) return;
  if (menu_ != nullptr && menu_->parent() == this) menu_->deleteLater();
  menu_ = menu;
  connect_menu();
}

void ItemListView::connect_menu() {
  const auto on = [this](const char16_t* name, auto signal) {
    if (auto* action = menu_->findChild<QAction*>(from_utf16(name))) {
      connect(action, &QAction::triggered, this, signal);
    }
  };
  on(ItemListMenuEntries::kDeleteSelected, &ItemListView::delete_selected_requested);
  on(ItemListMenuEntries::kDeleteAll, &ItemListView::delete_all_requested);
  on(ItemListMenuEntries::kImport, &ItemListView::import_requested);
  on(ItemListMenuEntries::kExport, &ItemListView::export_requested);
  on(ItemListMenuEntries::kOpenItem, &ItemListView::open_item_requested);
  on(ItemListMenuEntries::kOpenEditPage, &ItemListView::open_edit_page_requested);
  for (const BatchEditEntry& entry : kBatchEditEntries) {
    const int kind = entry.kind;
    if (auto* action = menu_->findChild<QAction*>(from_utf16(entry.caption))) {
      connect(action, &QAction::triggered, this, [this, kind] { emit batch_edit_requested(kind); });
    }
  }
}

std::optional<std::size_t> ItemListView::current_row() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return std::nullopt;
  return static_cast<std::size_t>(current.row());
}

std::vector<std::size_t> ItemListView::selected_rows() const {
  std::vector<std::size_t> rows;
  for (const QItemSelectionRange& range : selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(static_cast<std::size_t>(row));
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void ItemListView::set_current_row(std::size_t row) {
  if (row >= static_cast<std::size_t>(model_.rowCount())) return;
  selectionModel()->setCurrentIndex(model_.index(static_cast<int>(row), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ItemListView::scroll_into_view_later(int row) {
  // Records arriving one by one would scroll the view once each; the view scrolls once,
  // to the last of them, when the window next processes its events.
  pending_scroll_row_ = row;
  if (scroll_posted_) return;
  scroll_posted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        scroll_posted_ = false;
        if (pending_scroll_row_ >= 0 && pending_scroll_row_ < model_.rowCount()) {
          scrollTo(model_.index(pending_scroll_row_, 0));
        }
        pending_scroll_row_ = -1;
      },
      Qt::QueuedConnection);
}

void ItemListView::set_row_height(int pixels) { verticalHeader()->setDefaultSectionSize(pixels); }

void ItemListView::fit_number_column() {
  // The cell's text margins are the style's focus frame margin and one pixel on each side,
  // as the item delegate lays the text out; one more for the grid line.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  const int needed = fontMetrics().horizontalAdvance(QString::fromUtf16(kWidestRowNumber)) + 2 * margin + 1;
  setColumnWidth(0, std::max(items::kItemListColumns[0].width, needed));
}

void ItemListView::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit_number_column();
}

void ItemListView::pop_up_menu(const QPoint& viewport_position) {
  emit right_clicked();
  menu_->popup(viewport()->mapToGlobal(viewport_position));
}

void ItemListView::contextMenuEvent(QContextMenuEvent* event) {
  pop_up_menu(viewport()->mapFromGlobal(event->globalPos()));
  event->accept();
}

}  // namespace tavrilo::gui
