#pragma once

#include <functional>
#include <string>
#include <string_view>

class QUrl;

namespace tavrilo::platform {
class SellerPort;
}

namespace tavrilo::gui {

// The information icon of a message box.
inline constexpr int kInformationBoxStyle = 64;
inline constexpr std::string_view kNoBrowserText = "没有能打开网址的浏览器，请复制网址到浏览器中打开：";

// Opens a GBK address with the opener; when it cannot, tells the seller so, with the
// address to copy.
bool open_address_or_say(const std::string& address, const std::function<bool(const QUrl&)>& opener);

// Installs the Qt side of the platform's UI hooks: event processing on the GUI thread,
// QMessageBox, QDesktopServices. Call once after the QApplication exists.
void install_qt_hooks();

// The seller as the windows meet them, for the core routines the GUI runs: it goes through
// the hooks installed above (so that window tests can script its message boxes).
platform::SellerPort& seller_port();

}  // namespace tavrilo::gui
