#pragma once
// Whether a shown window's captions can be read whole: every visible button, check box,
// radio button, label, group box title, tab and combo box shows its text in full, inside
// the window and every box that holds it, with no sibling painted over it; every column
// of a table or list shows its heading and its widest cell whole, inside the list as it
// opens, without scrolling sideways (a cell cut short counts as read when the list gives
// its whole text as the cell's tooltip); and every cell of a thumbnail grid keeps its
// caption within the room under its picture, whole or cut with the whole name as the
// cell's tooltip. Each caption that cannot be read is listed with its control, its text
// and what is wrong, so that a failing test names every one at once.
//
// The measure is the one the windows are drawn with: the application's font (with its
// fallback for Chinese) and the program's skin, which the tests apply as the program does.

#include "gui/app/skin.h"
#include "gui/picture/thumbnail_grid.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace tavrilo::gui::test {

// The program's skin for as long as the object lives: captions are measured with the
// padding and borders the seller sees.
class ScopedProgramSkin {
 public:
  ScopedProgramSkin() { skin_apply(kProgramSkin); }
  ~ScopedProgramSkin() { qApp->setStyleSheet(QString()); }
  ScopedProgramSkin(const ScopedProgramSkin&) = delete;
  ScopedProgramSkin& operator=(const ScopedProgramSkin&) = delete;
};

// True when a font for Chinese is installed: without one every caption is drawn as empty
// boxes and no measure means anything.
inline bool chinese_font_installed() {
  return !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
}

namespace caption_detail {

inline QString name_of(const QWidget* widget) {
  const QString name = widget->objectName();
  return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

inline std::string line(const QWidget* window, const QWidget* widget, const QString& text, const QString& why) {
  return (name_of(window) + u'/' + name_of(widget) + QStringLiteral(" \"") + text + QStringLiteral("\": ") + why)
      .toStdString();
}

inline QString plain(QString text) {
  // A mnemonic marker is not drawn.
  return text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

// The part of `widget` (in window coordinates) that its ancestors leave visible; a scroll
// area's viewport clips only sideways, since the seller scrolls down for more but a caption
// reachable only by scrolling sideways counts as cut off.
inline QRect visible_part(const QWidget* window, const QWidget* widget) {
  QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
  for (const QWidget* holder = widget->parentWidget(); holder != nullptr; holder = holder->parentWidget()) {
    QRect box(holder->mapTo(window, QPoint(0, 0)), holder->size());
    const auto* area = qobject_cast<const QAbstractScrollArea*>(holder->parentWidget());
    if (area != nullptr && area->viewport() == holder) {
      box.setTop(shown.top());
      box.setBottom(shown.bottom());
    }
    shown = shown.intersected(box);
    if (holder == window) break;
  }
  return shown;
}

// Where the caption is drawn, in window coordinates: a label's text where its alignment
// puts it, the whole control otherwise.
inline QRect caption_place(const QWidget* window, const QWidget* widget) {
  QRect place = widget->rect();
  if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr && !label->wordWrap()) {
    const QSize text = label->sizeHint().boundedTo(place.size());
    place = QStyle::alignedRect(label->layoutDirection(), label->alignment(), text, label->contentsRect());
  }
  return place.translated(widget->mapTo(window, QPoint(0, 0)));
}

// A sibling drawn after `widget` that overlaps it; a plain container without a background
// of its own paints nothing over it.
inline const QWidget* covering_sibling(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  if (parent == nullptr) return nullptr;
  const QObjectList& children = parent->children();
  for (qsizetype i = children.indexOf(const_cast<QWidget*>(widget)) + 1; i < children.size(); ++i) {
    const auto* sibling = qobject_cast<const QWidget*>(children[i]);
    if (sibling == nullptr || sibling->isWindow() || !sibling->isVisible()) continue;
    const bool paints = sibling->metaObject() != &QWidget::staticMetaObject || sibling->autoFillBackground();
    if (paints && sibling->geometry().intersects(widget->geometry())) return sibling;
  }
  return nullptr;
}

// How wide and high the caption needs its control to be; empty when it has no caption.
inline QSize needed(const QWidget* widget, QString* text) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    *text = plain(button->text());
    if (text->isEmpty()) return {};
    if (qobject_cast<const QPushButton*>(button) != nullptr || qobject_cast<const QToolButton*>(button) != nullptr) {
      return button->sizeHint();
    }
    // A check box or radio button: the hint's height keeps room for a focus frame; the
    // text needs its line.
    return {button->sizeHint().width(), button->fontMetrics().size(Qt::TextShowMnemonic, *text).height()};
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    *text = label->text();
    if (text->isEmpty() || !label->pixmap().isNull()) return {};
    if (label->wordWrap()) return {label->width(), label->heightForWidth(label->width())};
    return label->sizeHint();
  }
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    *text = plain(group->title());
    if (text->isEmpty()) return {};
    // The title's own width with the style's room around it, whatever the contents need.
    QGroupBox measure(group->title());
    measure.setFont(group->font());
    measure.setStyleSheet(group->styleSheet());
    return {measure.minimumSizeHint().width(), 0};
  }
  return {};
}

// A cell cut short is still read when hovering it shows its whole text.
inline bool whole_as_tooltip(const QModelIndex& index, const QString& text) {
  return index.data(Qt::ToolTipRole).toString() == text;
}

// The headings and the widest cell of each column of a table or tree, and the rows of a
// list, inside the list as it opens (scrolled to its left edge).
inline void list_faults(QAbstractItemView* view,
                        const std::function<void(const QWidget*, const QString&, const QString&)>& fault) {
  const QAbstractItemModel* model = view->model();
  if (model == nullptr) return;
  const int room = view->viewport()->width();
  // Enough rows to find the widest kinds of text without measuring a list of thousands.
  const int rows = std::min(model->rowCount(), 500);
  if (auto* list = qobject_cast<QListView*>(view)) {
    for (int row = 0; row < rows; ++row) {
      const QModelIndex index = model->index(row, list->modelColumn());
      const QString text = index.data(Qt::DisplayRole).toString();
      const int need = view->sizeHintForIndex(index).width();
      if (text.isEmpty() || need <= room || whole_as_tooltip(index, text)) continue;
      fault(view, text, QStringLiteral("row %1 needs %2 px, the list shows %3").arg(row).arg(need).arg(room));
    }
    return;
  }
  QHeaderView* header = nullptr;
  bool grid = false;
  int first_indent = 0;
  if (auto* table = qobject_cast<QTableView*>(view)) {
    header = table->horizontalHeader();
    grid = table->showGrid();
  } else if (auto* tree = qobject_cast<QTreeView*>(view)) {
    header = tree->header();
    if (tree->rootIsDecorated()) first_indent = tree->indentation();
  }
  if (header == nullptr) return;
  for (int column = 0; column < model->columnCount(); ++column) {
    if (header->isSectionHidden(column) || header->sectionSize(column) == 0) continue;
    const int size = header->sectionSize(column);
    const QString heading = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    if (header->isVisible() && !heading.isEmpty()) {
      QStyleOptionHeader option;
      option.initFrom(header);
      option.section = column;
      option.text = heading;
      option.fontMetrics = header->fontMetrics();
      const QSize need = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
      if (need.width() > size) {
        fault(view, heading, QStringLiteral("heading needs %1 px, its column has %2").arg(need.width()).arg(size));
      }
    }
    const int right = header->sectionPosition(column) + size;
    if (right > room && header->sectionPosition(column) < room && !header->stretchLastSection()) {
      fault(view, heading, QStringLiteral("column ends at %1 px, the list shows %2").arg(right).arg(room));
    } else if (header->sectionPosition(column) >= room) {
      fault(view, heading, QStringLiteral("column starts at %1 px, out of the list's %2").arg(header->sectionPosition(column)).arg(room));
    }
    int widest = 0;
    QModelIndex widest_index;
    for (int row = 0; row < rows; ++row) {
      const QModelIndex index = model->index(row, column);
      if (index.data(Qt::DisplayRole).toString().isEmpty()) continue;
      const int need = view->sizeHintForIndex(index).width() + (grid ? 1 : 0) + (column == 0 ? first_indent : 0);
      if (need > widest) {
        widest = need;
        widest_index = index;
      }
    }
    const QString text = widest_index.data(Qt::DisplayRole).toString();
    if (widest > size && !whole_as_tooltip(widest_index, text)) {
      fault(view, text, QStringLiteral("cell needs %1 px, its column (%2) has %3").arg(widest).arg(heading).arg(size));
    }
  }
}

// The cells of a thumbnail grid in view: no caption reaches the picture above it (nothing
// but the canvas's frame is painted there when it holds no picture), and each caption is
// shown whole or cut with the whole name as the cell's tooltip.
inline void grid_faults(ThumbnailGrid* grid,
                        const std::function<void(const QWidget*, const QString&, const QString&)>& fault) {
  QWidget* viewport = grid->viewport();
  const QImage shown = viewport->grab().toImage();
  for (int cell = 1; cell <= grid->picture_count(); ++cell) {
    const QRect canvas = grid->canvas_rect_in_view(cell);
    if (!QRect(QPoint(0, 0), shown.size()).contains(grid->check_box_rect_in_view(cell))) continue;
    const QString whole = grid->caption(cell);
    if (!grid->has_thumbnail(cell)) {
      const QRect inside = canvas.adjusted(2, 2, -2, -2);
      bool painted = false;
      for (int y = inside.top(); y <= inside.bottom() && !painted; ++y) {
        for (int x = inside.left(); x <= inside.right() && !painted; ++x) painted = shown.pixel(x, y) != shown.pixel(inside.topLeft());
      }
      if (painted) fault(viewport, whole, QStringLiteral("cell %1: its caption is drawn over its picture").arg(cell));
    }
    const ThumbnailGrid::CaptionLines lines = grid->caption_lines(cell);
    const QRect room = grid->caption_rect_in_view(cell);
    // A line cut by the room's edge leaves the rest of its letters on the edge's pixels.
    for (const int y : {room.top(), room.bottom()}) {
      bool cut = false;
      for (int x = room.left(); x <= room.right() && !cut; ++x) cut = QColor(shown.pixel(x, y)) != QColor(Qt::white);
      if (cut) fault(viewport, whole, QStringLiteral("cell %1: a line of its caption is cut at the edge of its room").arg(cell));
    }
    const QFontMetrics metrics = viewport->fontMetrics();
    if (static_cast<int>(lines.lines.size()) * metrics.lineSpacing() > room.height()) {
      fault(viewport, whole, QStringLiteral("cell %1: %2 lines, room for %3 px").arg(cell).arg(lines.lines.size()).arg(room.height()));
    }
    for (const QString& line : lines.lines) {
      if (metrics.horizontalAdvance(line) > room.width()) {
        fault(viewport, line, QStringLiteral("cell %1: line needs %2 px, has %3").arg(cell).arg(metrics.horizontalAdvance(line)).arg(room.width()));
      }
    }
    const QString tip = grid->tip_at(room.center());
    if (lines.elided ? tip != whole : lines.lines.join(QString()) != whole) {
      fault(viewport, whole, QStringLiteral("cell %1: cut to \"%2\" with the tooltip \"%3\"").arg(cell).arg(lines.lines.join(u'|'), tip));
    }
  }
}

}  // namespace caption_detail

// The captions of `window` (shown) that cannot be read whole, one line each.
inline std::vector<std::string> caption_faults(QWidget& window) {
  using namespace caption_detail;
  QApplication::processEvents();
  std::vector<std::string> faults;
  const auto fault = [&](const QWidget* widget, const QString& text, const QString& why) {
    faults.push_back(line(&window, widget, text, why));
  };
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->window() != &window) continue;
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // The entry shown in the box, beside its arrow.
      text = combo->currentText();
      if (text.isEmpty()) continue;
      QStyleOptionComboBox option;
      option.initFrom(combo);
      option.editable = combo->isEditable();
      option.frame = combo->hasFrame();
      option.currentText = text;
      option.subControls = QStyle::SC_All;
      const QRect field =
          combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
      const int wide = combo->fontMetrics().horizontalAdvance(text);
      if (field.width() < wide) fault(combo, text, QStringLiteral("entry needs %1 px, shows %2").arg(wide).arg(field.width()));
      if (field.height() < combo->fontMetrics().ascent()) {
        fault(combo, text, QStringLiteral("entry needs %1 px high, shows %2").arg(combo->fontMetrics().ascent()).arg(field.height()));
      }
    } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
      // Tabs that do not fit are cut short or scrolled out of sight.
      QStringList tabs;
      for (int i = 0; i < bar->count(); ++i) tabs.push_back(bar->tabText(i));
      if (bar->sizeHint().width() > bar->width()) {
        fault(bar, tabs.join(u' '), QStringLiteral("tabs need %1 px, have %2").arg(bar->sizeHint().width()).arg(bar->width()));
      }
      continue;
    } else {
      const QSize need = needed(widget, &text);
      if (!need.isValid() || text.isEmpty()) continue;
      if (widget->width() < need.width()) {
        fault(widget, text, QStringLiteral("needs %1 px wide, has %2").arg(need.width()).arg(widget->width()));
      }
      if (widget->height() < need.height()) {
        fault(widget, text, QStringLiteral("needs %1 px high, has %2").arg(need.height()).arg(widget->height()));
      }
    }
    if (!visible_part(&window, widget).contains(caption_place(&window, widget))) {
      fault(widget, text, QStringLiteral("lies partly outside what holds it"));
    }
    if (const QWidget* over = covering_sibling(widget)) fault(widget, text, QStringLiteral("covered by ") + name_of(over));
  }
  for (QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
    if (view->isVisible() && view->window() == &window) list_faults(view, fault);
  }
  for (ThumbnailGrid* grid : window.findChildren<ThumbnailGrid*>()) {
    if (grid->isVisible() && grid->window() == &window) grid_faults(grid, fault);
  }
  return faults;
}

// caption_faults with each page of every tab control of the window shown in turn.
inline std::vector<std::string> caption_faults_on_every_page(QWidget& window) {
  std::vector<std::string> faults = caption_faults(window);
  for (QTabWidget* tabs : window.findChildren<QTabWidget*>()) {
    if (!tabs->isVisible()) continue;
    const int shown = tabs->currentIndex();
    for (int page = 0; page < tabs->count(); ++page) {
      if (page == shown) continue;
      tabs->setCurrentIndex(page);
      for (std::string& fault : caption_faults(window)) {
        if (std::find(faults.begin(), faults.end(), fault) == faults.end()) faults.push_back(std::move(fault));
      }
    }
    tabs->setCurrentIndex(shown);
  }
  return faults;
}

}  // namespace tavrilo::gui::test
