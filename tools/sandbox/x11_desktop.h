#pragma once
// Test equipment for the end-to-end tests on their virtual X display: what a seller's
// desktop has beside the window manager, played by a second X client of the test: a panel
// along the bottom edge that the manager keeps windows off, a tray that takes the
// program's icon, and the manager's own commands (maximise or move a window, as a keyboard
// shortcut, the taskbar's menu or a drag of the title bar does). Also what the X server shows: the stacking order
// of the managed windows.

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <initializer_list>
#include <vector>

struct xcb_connection_t;

namespace tavrilo::sandbox {

class X11Desktop {
 public:
  // Connects to the display of $DISPLAY; ok() is false without one.
  X11Desktop();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // Connected, and the X server has not closed the connection.
  bool ok() const;

  // A dock along the screen's bottom edge, `height` pixels high, with a strut: the
  // manager keeps windows off it and the screen's available area ends above it.
  QRect add_bottom_panel(int height);
  // A tray in the screen's bottom right corner: it takes the system tray's selection, so
  // that programs find a tray and put their icons there. Its place, empty when another
  // client holds the tray.
  QRect add_tray();
  // The tray goes as a tray whose panel crashed does: its window is destroyed, with the
  // icons docked in it, and the selection has no owner. add_tray() puts a new one there.
  void remove_tray();
  // Takes the icons the programs asked the tray to dock since the last call: each is put
  // into the tray, side by side from its left, and shown there. Where the icons stand on
  // the screen, the first docked first.
  std::vector<QRect> dock_tray_icons();

  // The seller's left click at `point` (screen pixels) through the X server's test
  // extension: the pointer moves there, the button goes down and up, and the pointer stays
  // there. False without the extension.
  bool click(QPoint point);
  // The seller's hand on the mouse moves the pointer to `point` through the same extension,
  // and rests there. False without the extension.
  bool point_at(QPoint point);

  // Asks the manager to maximise the client window `window` (its X id), or to end that.
  void maximise(std::uint32_t window, bool on);
  // Asks the manager to move the client window `window` so that its frame's top-left
  // corner is at `place`, as the seller's drag of the title bar does.
  void move(std::uint32_t window, QPoint place);
  // What the minimise button of the window's title bar asks of the manager.
  void iconify(std::uint32_t window);
  // What the close button of the window's title bar (or the taskbar's close entry) asks
  // of the manager: it then asks the window's program to close it (WM_DELETE_WINDOW).
  void close(std::uint32_t window);
  // What a click on the window's taskbar entry asks of the manager: bring it forward.
  void activate(std::uint32_t window);
  // The window the manager gives the keyboard to, 0 for none.
  std::uint32_t active_window();
  // The manager's clients from the bottom of the stack to the top.
  std::vector<std::uint32_t> stacking();

 private:
  std::uint32_t atom(const char* name);
  // A request to the manager about a client window.
  void to_manager(std::uint32_t window, const char* type, std::initializer_list<std::uint32_t> data);

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t panel_ = 0;
  std::uint32_t tray_ = 0;
  std::vector<std::uint32_t> icons_;
};

}  // namespace tavrilo::sandbox
