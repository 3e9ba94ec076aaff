#include "gui/app/tray_icon.h"

#include "app/ico_entry.h"
#include "app/main_window_shell.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/x11_window.h"
#include "web/waits.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace tavrilo::gui {
namespace {

// The balloon timer's period when none is given.
constexpr int kDefaultBalloonMs = 10000;

QIcon icon_from_ico_bytes(const std::string& bytes) {
  const auto entry = app::tray_icon_from_ico_bytes(bytes, 0);
  if (!entry) return {};
  const std::string file = entry->as_ico_file();
  QPixmap pixmap;
  if (!pixmap.loadFromData(reinterpret_cast<const uchar*>(file.data()), static_cast<uint>(file.size()), "ICO") &&
      !pixmap.loadFromData(reinterpret_cast<const uchar*>(entry->image.data()),
                           static_cast<uint>(entry->image.size()))) {
    return {};
  }
  return QIcon(pixmap);
}

class OwnerModality final : public QObject {
 public:
  static constexpr auto kName = "modal_to_owner";
  explicit OwnerModality(QObject* application) : QObject(application) {
    setObjectName(QString::fromLatin1(kName));
    application->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The show event comes before the window system shows the window, while its modality
    // can still change.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || window->parentWidget() == nullptr || !window->testAttribute(Qt::WA_ShowModal) ||
        window->windowModality() != Qt::ApplicationModal) {
      return false;
    }
    // exec() makes a window modal to the whole program unless it was told otherwise.
    if (window->testAttribute(Qt::WA_SetWindowModality) && !window->property(kName).toBool()) return false;
    window->setWindowModality(Qt::WindowModal);
    // The window system's window takes the widget's modality only when it is made; this
    // one is made already.
    if (QWindow* handle = window->windowHandle()) handle->setModality(Qt::WindowModal);
    window->setProperty(kName, true);
    return false;
  }
};

}  // namespace

void modal_windows_block_only_their_owner(QWidget* main) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || main == nullptr) return;
  QObject* policy =
      application->findChild<QObject*>(QString::fromLatin1(OwnerModality::kName), Qt::FindDirectChildrenOnly);
  if (policy == nullptr) policy = new OwnerModality(application);
  QObject::connect(main, &QObject::destroyed, policy, [policy] { delete policy; });
}

void set_always_on_top(QWidget* window, bool on_top) {
  if (!window) return;
  if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on_top) return;
  // A window that has its native window is told in place: QWidget::setWindowFlag would
  // destroy and map it anew, and the window system may then put it somewhere else (a
  // window hidden at a screen edge would be lost from its strip).
  if (QWindow* handle = window->windowHandle(); handle != nullptr && window->isVisible()) {
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on_top);
    window->overrideWindowFlags(flags);
    // On X11 the window manager is asked directly: a changed flag would make Qt create
    // the window anew at its next show (after the tray), which the manager then places,
    // sizes and maximises as a new window.
    if (!x11_set_above(window, on_top)) handle->setFlags(flags);
    return;
  }
  const bool visible = window->isVisible();
  const bool minimised = window->isMinimized();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
  // Changing a flag hides a shown window; it comes back as it was.
  if (visible) {
    if (minimised) {
      window->showMinimized();
    } else {
      window->show();
    }
  }
}

void centre_on_screen(QWidget* window) {
  // A maximised or full-screen window fills its screen already; a move would end that.
  if (!window || window->isMaximized() || window->isFullScreen()) return;
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = window->frameGeometry();
  window->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

TrayIcon::TrayIcon(QWidget* window, QMenu* menu, QObject* parent)
    : QObject(parent), window_(window), menu_(menu) {
  balloon_timer_ = new QTimer(this);
  balloon_timer_->setSingleShot(true);
  connect(balloon_timer_, &QTimer::timeout, this, &TrayIcon::tray_clear_balloon);
}

TrayIcon::~TrayIcon() { tray_remove(); }

bool TrayIcon::installed() const { return icon_ != nullptr; }

bool TrayIcon::tray_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayIcon::tray_install(const std::string& icon_bytes, const std::string& tip_gbk) {
  if (icon_) {
    if (!icon_bytes.empty()) tray_set_icon(icon_bytes);
    if (!tip_gbk.empty()) tray_set_tip(tip_gbk);
    return true;
  }
  if (!tray_available() || !window_) return false;
  QIcon icon = icon_bytes.empty() ? window_->windowIcon() : icon_from_ico_bytes(icon_bytes);
  if (icon.isNull()) return false;
  icon_ = new QSystemTrayIcon(icon, this);
  tip_ = from_gbk(app::text_cut_to_buffer(tip_gbk, kTrayTipBuffer));
  icon_->setToolTip(tip_);
  if (menu_) icon_->setContextMenu(menu_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger: tray_on_mouse(kTrayLeftButtonDown); break;
      case QSystemTrayIcon::DoubleClick: tray_on_mouse(kTrayLeftButtonDoubleClick); break;
      // The context menu opens by itself on the right button.
      default: break;
    }
  });
  icon_->show();
  return true;
}

bool TrayIcon::tray_set_icon(const std::string& icon_bytes) {
  const QIcon icon = icon_from_ico_bytes(icon_bytes);
  if (icon.isNull() || !icon_) return false;
  icon_->setIcon(icon);
  return true;
}

bool TrayIcon::tray_set_tip(const std::string& tip_gbk) {
  tip_ = from_gbk(app::text_cut_to_buffer(tip_gbk, kTrayTipBuffer));
  if (!icon_) return false;
  icon_->setToolTip(tip_);
  return true;
}

bool TrayIcon::tray_set_balloon(const std::string& title_gbk, const std::string& text_gbk, int flags) {
  balloon_title_ = from_gbk(app::text_cut_to_buffer(title_gbk, kTrayBalloonTitleBuffer));
  balloon_text_ = from_gbk(app::text_cut_to_buffer(text_gbk, kTrayBalloonTextBuffer));
  if (!icon_) return false;
  if (balloon_text_.isEmpty()) return true;  // an empty balloon is a cleared one
  icon_->showMessage(balloon_title_, balloon_text_,
                     flags == kTrayBalloonInformation ? QSystemTrayIcon::Information : QSystemTrayIcon::NoIcon);
  return true;
}

void TrayIcon::tray_show_balloon(const std::string& title_gbk, const std::string& text_gbk, int flags,
                                 int milliseconds, bool timer) {
  tray_set_balloon(title_gbk, text_gbk, flags);
  if (timer) balloon_timer_->start(milliseconds > 0 ? milliseconds : kDefaultBalloonMs);
}

void TrayIcon::tray_clear_balloon() {
  balloon_timer_->stop();
  tray_set_balloon({}, {}, 0);
}

void TrayIcon::tray_remove() {
  if (!icon_) return;
  icon_->hide();
  delete icon_;
  icon_ = nullptr;
}

void TrayIcon::tray_on_mouse(int message) {
  if (message == kTrayLeftButtonDown || message == kTrayLeftButtonDoubleClick) {
    if (!window_) return;
    if (window_->isHidden() || window_->isMinimized()) {
      // Back where it was, in the state it had: the seller arranged the windows around it.
      if (bring_back_) {
        bring_back_();
      } else {
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        window_->show();
      }
    }
    window_->raise();
    window_->activateWindow();
    set_always_on_top(window_, true);
    web::delay_microseconds(seller_port(), 1000000);
    set_always_on_top(window_, false);
  } else if (message == kTrayRightButtonDown) {
    if (menu_) menu_->popup(QCursor::pos());
  }
}

}  // namespace tavrilo::gui
