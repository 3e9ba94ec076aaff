#pragma once
// The tray icon of the main window (QSystemTrayIcon). One icon for one window: left click
// (or double click) brings the window back where it was and on top for a second; right
// click opens the menu "托盘菜单". Where the desktop has no tray the icon is not installed
// and the window minimises normally. A desktop's tray may go (its panel crashed or was
// closed) and come again while the program runs: whoever holds the icon asks
// tray_available() when it matters, and removes or installs the icon as the answer changes.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace tavrilo::gui {

// The mouse messages the icon reports, as the program has always numbered them.
inline constexpr int kTrayLeftButtonDown = 513;
inline constexpr int kTrayLeftButtonDoubleClick = 515;
inline constexpr int kTrayRightButtonDown = 516;
// Balloon icon flags: 1 information.
inline constexpr int kTrayBalloonInformation = 1;
// Buffer sizes of the tip, the balloon text and the balloon title (one byte ends each).
inline constexpr std::size_t kTrayTipBuffer = 128;
inline constexpr std::size_t kTrayBalloonTextBuffer = 256;
inline constexpr std::size_t kTrayBalloonTitleBuffer = 64;
inline constexpr auto kTrayBalloonText = u"亲，我隐藏在这里了！需要我出来的时候可以单击我哦。";

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  TrayIcon(QWidget* window, QMenu* menu, QObject* parent = nullptr);
  ~TrayIcon() override;

  // Installs the icon (from .ico bytes when given, else the window's icon) with the tip
  // (GBK). A second call changes only the tip, and the icon when bytes are given. False
  // when no icon could be installed.
  bool tray_install(const std::string& icon_bytes, const std::string& tip_gbk);
  // An icon was installed and not removed since: it says nothing of the tray being there
  // still.
  bool installed() const;
  // Whether the desktop has a tray at this moment (on X11: whether a tray holds the system
  // tray's selection), as Qt finds it now, not as it found it when the icon went in.
  static bool tray_available();

  bool tray_set_icon(const std::string& icon_bytes);
  bool tray_set_tip(const std::string& tip_gbk);
  bool tray_set_balloon(const std::string& title_gbk, const std::string& text_gbk, int flags);
  void tray_show_balloon(const std::string& title_gbk, const std::string& text_gbk, int flags, int milliseconds,
                         bool timer);
  void tray_clear_balloon();
  void tray_remove();

  // The icon's mouse protocol.
  void tray_on_mouse(int message);
  // How the window comes back from the tray (or from being minimised) at a left click:
  // its own way of putting itself back where and as it was; without one it is shown
  // unminimised.
  void set_bring_back(std::function<void()> bring_back) { bring_back_ = std::move(bring_back); }

  const QString& tip() const { return tip_; }
  const QString& balloon_text() const { return balloon_text_; }

 private:
  QPointer<QWidget> window_;
  QPointer<QMenu> menu_;
  QSystemTrayIcon* icon_ = nullptr;
  QTimer* balloon_timer_ = nullptr;
  QString tip_;
  QString balloon_title_;
  QString balloon_text_;
  std::function<void()> bring_back_;
};

// Makes a window stay on top of the others, or not; the window keeps its visibility and
// its minimised state.
void set_always_on_top(QWidget* window, bool on_top);
// Centres a window on its screen.
void centre_on_screen(QWidget* window);

// A window the program opens modally over its owner (exec) takes the input of that owner
// only, as a modal window does on Windows, not of the whole program: the tray icon, a
// window of its own, stays usable while one is open. A window told its modality keeps it.
// Installed once for the application, for as long as `main` (the main window) lives.
void modal_windows_block_only_their_owner(QWidget* main);

}  // namespace tavrilo::gui
