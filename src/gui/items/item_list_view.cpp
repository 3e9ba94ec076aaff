#include "gui/items/item_list_view.h"

#include "gui/items/item_list_model.h"
#include "gui/qt_text.h"
#include "items/item_editor.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cmath>
#include <map>

namespace tavrilo::gui {
namespace {

// The digits the number column always has room for: a list of 100,000 items. A longer
// list widens it to its own last number.
constexpr int kLeastRowNumberDigits = 6;

int row_number_digits(int rows) {
  int digits = 1;
  for (; rows >= 10; rows /= 10) ++digits;
  return std::max(kLeastRowNumberDigits, digits);
}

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
  // The heading row shows no selection; given the list's own, it would still ask, for each
  // heading it paints, whether every row of that column is selected: a pass over every row,
  // a tenth of a second for each paint at a million rows with all of them selected.
  horizontalHeader()->setSelectionModel(new QItemSelectionModel(&model_, horizontalHeader()));
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setMinimumSectionSize(0);
  fitting_columns_ = true;
  for (int column = 0; column < items::kItemListColumnCount; ++column) {
    const int width = items::kItemListColumns[static_cast<std::size_t>(column)].width;
    setColumnWidth(column, width);
    if (width == 0) setColumnHidden(column, true);
  }
  fitting_columns_ = false;
  fit_number_column();
  // A list grown past the numbers the column shows whole (or shrunk back) refits it.
  const auto rows_changed = [this] {
    if (row_number_digits(model_.rowCount()) != number_digits_) fit_number_column();
  };
  connect(&model_, &QAbstractItemModel::rowsInserted, this, rows_changed);
  connect(&model_, &QAbstractItemModel::rowsRemoved, this, rows_changed);
  connect(&model_, &QAbstractItemModel::modelReset, this, rows_changed);
  // Rows removed show the list anew (a reset): the view is laid out again at once, not at
  // its next pass of events. A paint before that would place the rows from where the
  // longer list was scrolled to; past the end of the shorter one it finds no row in sight,
  // paints none (the list blank until the layout comes) and takes every row of the list
  // for the rows to paint, a flag for each of their cells: 1.5 MB at a million rows,
  // memory the first deletes of a run touch for the first time.
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { executeDelayedItemsLayout(); });
  // A column the seller drags to another width keeps it: the list no longer fits them.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
    if (!fitting_columns_) seller_sized_columns_ = true;
  });

  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { emit current_row_changed(); });
  connect(&model_, &ItemListModel::rows_shown, this, &ItemListView::show_row);
  // The seller moving the list or its current row takes over from the row last shown.
  connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { shown_row_ = -1; });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { shown_row_ = -1; });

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
  const QItemSelection selection = selectionModel()->selection();
  // Sized once: a million rows grown by doubling would stand twice over at the last step.
  std::size_t count = 0;
  for (const QItemSelectionRange& range : selection) count += static_cast<std::size_t>(range.height());
  std::vector<std::size_t> rows;
  rows.reserve(count);
  for (const QItemSelectionRange& range : selection) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(static_cast<std::size_t>(row));
  }
  // Ctrl+A selects every row as one range: a million rows in order, which a sort would
  // only walk again and again.
  if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void ItemListView::set_current_row(std::size_t row) {
  if (row >= static_cast<std::size_t>(model_.rowCount())) return;
  selectionModel()->setCurrentIndex(model_.index(static_cast<int>(row), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ItemListView::show_row(int row) {
  shown_row_ = row;
  show_row_now();
}

void ItemListView::show_row_now() {
  if (shown_row_ < 0 || shown_row_ >= model_.rowCount()) return;
  // The view lays out rows it was told of only when it next processes its events; a
  // scroll before that stops at the end of the rows it had, short of the new one.
  executeDelayedItemsLayout();
  scrollTo(model_.index(shown_row_, 0));
}

void ItemListView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  fit_columns();
  // A list made lower (the window shown at last, the editor grown) keeps that row in sight.
  show_row_now();
}

void ItemListView::fit_columns() {
  if (seller_sized_columns_) return;
  const int room = viewport()->width();
  if (room <= 0) return;
  // The columns of short values (number, status, price, stock, item code, category) keep
  // their widths: the seller reads them at a glance. The free texts (title, description,
  // colours, sizes) have their widths where there is room; where there is not, they narrow
  // together, none below what its heading needs (what a narrower cell cuts off shows as
  // its tip).
  std::vector<int> columns;
  int designed = 0;
  int kept = 0;
  for (int column = 0; column < items::kItemListColumnCount; ++column) {
    const int width = items::kItemListColumns[static_cast<std::size_t>(column)].width;
    if (width == 0) continue;
    if (!item_list_free_text_column(column)) {
      kept += columnWidth(column);
      continue;
    }
    columns.push_back(column);
    designed += width;
  }
  std::map<int, int> widths;
  int free = std::max(0, room - kept);
  if (designed <= free) {
    for (const int column : columns) widths[column] = items::kItemListColumns[static_cast<std::size_t>(column)].width;
  } else {
    // A column that would come out narrower than its heading takes its heading's width, and
    // the others share what is left, until none does.
    for (bool floored = true; floored;) {
      floored = false;
      for (auto it = columns.begin(); it != columns.end(); ++it) {
        const int width = items::kItemListColumns[static_cast<std::size_t>(*it)].width;
        const int least = heading_width(*it);
        if (static_cast<long long>(width) * free / std::max(designed, 1) < least) {
          widths[*it] = least;
          free = std::max(0, free - least);
          designed -= width;
          columns.erase(it);
          floored = true;
          break;
        }
      }
    }
    for (const int column : columns) {
      widths[column] = static_cast<int>(static_cast<long long>(items::kItemListColumns[static_cast<std::size_t>(column)].width) *
                                        free / std::max(designed, 1));
    }
  }
  fitting_columns_ = true;
  for (const auto& [column, width] : widths) setColumnWidth(column, width);
  fitting_columns_ = false;
}

int ItemListView::heading_width(int column) const {
  QStyleOptionHeader option;
  option.initFrom(horizontalHeader());
  option.section = column;
  option.text = model_.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  option.fontMetrics = horizontalHeader()->fontMetrics();
  return horizontalHeader()->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), horizontalHeader()).width();
}

void ItemListView::keyboardSearch(const QString&) {}

void ItemListView::set_row_height(int pixels) { verticalHeader()->setDefaultSectionSize(pixels); }

void ItemListView::fit_number_column() {
  // The cell's text margins are the style's focus frame margin and one pixel on each side,
  // as the item delegate lays the text out; one more for the grid line.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  number_digits_ = row_number_digits(model_.rowCount());
  // The text is laid out, and cut short, by its exact width, which the whole pixels of
  // fontMetrics() can round down: the width is rounded up, with a pixel to spare.
  const int text = static_cast<int>(
      std::ceil(QFontMetricsF(font()).horizontalAdvance(QString(number_digits_, QLatin1Char('0')))));
  const int needed = text + 2 * margin + 2;
  fitting_columns_ = true;
  setColumnWidth(0, std::max(items::kItemListColumns[0].width, needed));
  fitting_columns_ = false;
  fit_columns();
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
