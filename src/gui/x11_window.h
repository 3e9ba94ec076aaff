#pragma once
// What the program tells an X11 window manager about its windows while they are on the
// screen, where Qt tells it only when a window is mapped: which window owns a window
// (WM_TRANSIENT_FOR), whether a window stays above the others (_NET_WM_STATE_ABOVE), and
// in which state a withdrawn window comes back (WM_HINTS); and what the manager says of a
// window now. Elsewhere (the offscreen platform of the tests, Wayland) each call does
// nothing and answers false (or none).

#include <QPoint>
#include <QRect>

#include <optional>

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

// Where the screen shows the window now: its own area where the X server has it, and the
// frame the window manager draws around it (_NET_FRAME_EXTENTS). Qt's count may lag behind:
// of a window the manager mapped again (back from the tray), Qt may keep the place from
// before and count no frame until its next move.
struct X11Placement {
  QRect client;
  QRect frame;
};
std::optional<X11Placement> x11_placement(const QWidget* window);

// Asks the window manager to move the window so that its frame's top-left corner is at
// `top_left`, whatever Qt counts of the window's place and frame. The request names the
// gravity the window's size hints give (the frame's corner or the window's own), so that
// the manager reads it so even before it has read hints Qt has just changed.
bool x11_move_frame(QWidget* window, QPoint top_left);

// Whether `event`, an event of the X connection as a native event filter is handed it
// ("xcb_generic_event_t"), is the window manager asking to close `window` (WM_DELETE_WINDOW:
// the title bar's close button, Alt+F4, the taskbar's close entry).
bool x11_close_request_for(const void* event, const QWidget* window);

}  // namespace tavrilo::gui
