#pragma once
// Where the collection window goes, and its return after a window that hid it.

#include <QPoint>
#include <QRect>

class QWidget;

namespace tavrilo::gui {

// The top-left corner for a window of `size` beside `main` (both frames, in screen
// coordinates) within the screen's `area`: to the right of the main window when it fits,
// else to its left, else at the area's right edge below `keep_clear` (the main window's
// toolbar), so it never covers the toolbar. The result lies within the area where the
// window fits in it.
QPoint beside_position(QSize size, const QRect& main, const QRect& keep_clear, const QRect& area);

// Moves `window` beside `main` (see beside_position), keeping the main window's toolbar
// "工具条_顶部" clear.
void place_beside(QWidget* window, const QWidget* main);

// Hides `collect` when it is visible, for as long as `window` is open: when `window`
// closes (or goes), `collect` is shown again. Nothing happens when it was hidden already.
void collect_window_hide_while_open(QWidget* window, QWidget* collect);

}  // namespace tavrilo::gui
