#pragma once
// Minimising the main window, into the tray when the seller asks for it, and bringing it
// back from there as it was: where it stood, maximised or full screen as before, with the
// windows it owns above it. The window manager forgets a withdrawn window's place, state
// and owned windows, so this part keeps them and tells them again.
//
// A withdrawn window has no taskbar entry: the icon is its only way back. So the window
// hides only into a tray that is there when it is minimised (else it stays minimised, in
// the task list), and a tray that goes while the window hides in it (its panel crashed or
// was closed) gives the window back by itself. A tray that comes later (a panel started
// after the program) takes the icon then. Qt tells of neither: while the setting is on,
// the part looks for the tray every kTrayLookMs.
//
// Needs of the window: its state and the modal windows it owns; the placement keeper
// (where it last stood whole), edge hiding (where a window hidden at an edge comes back,
// and that it came back); the title of the tray's balloon and of the icon's tip. Offers:
// the tray icon, the tray menu's "最小化", the way back (the icon's left click), and the
// end of the icon when the program ends.

#include <QObject>

#include <functional>
#include <string>

class QMenu;
class QTimer;
class QWidget;

namespace tavrilo::gui {

class EdgeHiding;
class PlacementKeeper;
class TrayIcon;

// How often the tray is looked for while the window may hide in it. A look asks Qt whether
// a tray is there: on X11 nothing while one is (Qt follows the tray's window), one request
// to the X server while none is.
inline constexpr int kTrayLookMs = 1000;

class MainWindowTray final : public QObject {
 public:
  MainWindowTray(QWidget& window, QMenu* menu, PlacementKeeper& placement, EdgeHiding& edges,
                 std::function<std::string()> title);
  ~MainWindowTray() override;

  TrayIcon* icon() const { return icon_; }
  // 当软件最小化时自动挂在屏幕右下角: minimised, the window hides in the tray; on, the icon
  // is installed with the title as its tip, now or once a tray is there.
  void set_on(bool tray_on_minimise);
  bool on() const { return on_; }
  // Whether the window is hidden in the tray now (hidden by this part, not shown since).
  bool hidden_in_tray() const;

  // The window's state changed from `before`: a minimised window keeps the state it comes
  // back in; one restored through the window manager (the taskbar) brings the windows it
  // owns along.
  void state_changed(Qt::WindowStates before);
  // The window is minimised now: hidden in the tray when there is one to come back from.
  void minimised();
  // The tray menu's "最小化".
  void tray_menu_minimise();
  // Brings the window back from the tray (or from being minimised) where it was and as it
  // was (maximised, full screen), with the windows it owns above it: the icon's left click.
  void main_window_bring_back();
  // The look at the tray (the timer's tick): a tray gone takes the icon with it and gives
  // back a window hidden in it; a tray come takes the icon.
  void tray_look();
  // The program ends: the icon goes, and the window, hidden by the end, stays hidden
  // whatever the tray does.
  void end();

 private:
  // The modal windows it owns (the publishing window, the windows the toolbar opens) come
  // up above it, owned by it in the window manager's eyes.
  void owned_windows_come_up();

  QWidget& window_;
  PlacementKeeper& placement_;
  EdgeHiding& edges_;
  std::function<std::string()> title_;
  TrayIcon* icon_ = nullptr;
  QTimer* look_ = nullptr;
  bool on_ = false;
  bool ended_ = false;
  // Hidden into the tray by this part; a window shown since (by whatever) is not.
  bool hidden_in_tray_ = false;
  // The state it comes back in: a window withdrawn into the tray loses it.
  Qt::WindowStates kept_state_;
};

}  // namespace tavrilo::gui
