#pragma once
// What the program tells an X11 window manager about its windows while they are on the
// screen, where Qt tells it only when a window is mapped: which window owns a window
// (WM_TRANSIENT_FOR), whether a window stays above the others (_NET_WM_STATE_ABOVE), and
// in which state a withdrawn window comes back (WM_HINTS). Elsewhere (the offscreen
// platform of the tests, Wayland) each call does nothing and answers false.

class QWidget;

namespace tavrilo::gui {

// True on an X11 desktop (Qt's xcb platform).
bool x11_desktop();

// Tells the window manager that `window` belongs to `owner` (it keeps it above its owner
// and brings it along when the owner is minimised or restored), or to no window when
// `owner` is null. Both must have their native windows; the manager must be managing
// `owner` for the link to hold (a withdrawn owner loses it).
bool x11_set_owner(QWidget* window, const QWidget* owner);

// Asks the window manager to keep a mapped window above the others, or not, without
// making Qt create a new native window for it at its next show (as changing the
// window's flags does), so the window keeps its place, its size and its maximised state.
bool x11_set_above(QWidget* window, bool above);

// The next map of the window (withdrawn, as a window hidden in the tray is) shows it in
// the normal state, not minimised, whatever state it was withdrawn from.
bool x11_map_normal_next(QWidget* window);

// Whether the window manager has the window maximised (either way) or full screen now, as
// the window's _NET_WM_STATE says: a manager tells the new state and the new geometry one
// after the other, and in between Qt knows the new size but not yet the new state.
bool x11_maximised_or_full_screen(const QWidget* window);

}  // namespace tavrilo::gui
