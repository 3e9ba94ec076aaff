#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QMessageBox;
class QUrl;
class QWidget;

namespace tavrilo::platform {
class SellerPort;
struct MessageBoxRequest;
}

namespace tavrilo::gui {

// The information icon of a message box.
inline constexpr int kInformationBoxStyle = 64;
inline constexpr std::string_view kNoBrowserText = "没有能打开网址的浏览器，请复制网址到浏览器中打开：";

// Opens a GBK address with the opener; when it cannot, tells the seller so, with the
// address to copy.
bool open_address_or_say(const std::string& address, const std::function<bool(const QUrl&)>& opener);

// The message box the hooks show for a request (icon, title, text and buttons by its
// style), owned by `parent`'s window when one is given. It is at least as wide as its
// title needs in a title bar, so that a short text does not leave the title cut short.
std::unique_ptr<QMessageBox> message_box_make(const platform::MessageBoxRequest& request, QWidget* parent);

// Installs the Qt side of the platform's UI hooks: event processing on the GUI thread,
// QMessageBox, QDesktopServices. Call once after the QApplication exists.
void install_qt_hooks();

// The seller as the windows meet them, for the core routines the GUI runs: it goes through
// the hooks installed above (so that window tests can script its message boxes).
platform::SellerPort& seller_port();

}  // namespace tavrilo::gui
