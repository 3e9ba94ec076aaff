#pragma once
// Where the windows go on the screen: the collection window beside the main window, every
// window whole on the screen's available area, and the collection window's return after a
// window that hid it.
//
// A window manager frames a window only after it is shown: until then its frame (title
// bar, borders) is unknown, and a window placed by its client area would have its title
// bar above the screen. So a placement made at show time is made again once the window
// is first exposed, when the frame is known.

#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace tavrilo::gui {

// The top-left corner for a window of `size` beside `main` (both frames, in screen
// coordinates) within the screen's `area`: to the right of the main window when it fits,
// else to its left, else at the area's right edge just below `keep_clear` (the main
// window's toolbar), so it never covers the toolbar nor sits in the tray's corner; placed
// there, the window is raised over the main window. The result lies within the area where
// the window fits in it.
QPoint beside_position(QSize size, const QRect& main, const QRect& keep_clear, const QRect& area);

// Where the main window goes so that a window of `size` fits beside it: nowhere (none)
// when it fits already or the area is too narrow for both; else the two side by side,
// centred on the area, the main window's top kept.
std::optional<QPoint> room_beside(QSize size, const QRect& main, const QRect& area);

// The top-left corner that puts a window's `frame` whole on the `area`, moving it as
// little as possible; a frame larger than the area keeps its top-left corner (title bar
// and close button) on it.
QPoint fit_position(const QRect& frame, const QRect& area);

// Moves `window` beside `main` (see beside_position), keeping the main window's toolbar
// "工具条_顶部" clear; again once the window is first exposed, when its frame is known.
void place_beside(QWidget* window, const QWidget* main);

// The same for the program's first show of the collection window: once both are framed,
// the main window first moves over to make room for it where the screen is wide enough
// (see room_beside).
void open_beside(QWidget* window, QWidget* main);

// Runs `action` once `window` is exposed (at once when it is): the window manager has
// mapped and framed it, so where it stands and what it owns can be set and read. A later
// call for the same window, before the window was exposed, replaces the earlier one.
void when_exposed(QWidget* window, std::function<void()> action);

// Keeps every window of the program whole on its screen's available area: a window is
// moved onto it when it is shown (again once it is exposed) and whenever it grows.
// `main` (the main window) is left where the seller, the window manager and edge hiding
// put it. Installed once for the application; a later call changes the main window. The
// keeping ends when the main window goes, or with a call without one (nullptr).
void keep_windows_on_screen(QWidget* main);

// Hides `collect` when it is visible, for as long as `window` is open: when `window`
// closes (or goes), `collect` is shown again. Nothing happens when it was hidden already.
void collect_window_hide_while_open(QWidget* window, QWidget* collect);

}  // namespace tavrilo::gui
