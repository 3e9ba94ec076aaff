#pragma once
// Message boxes of the program's own windows.
//
// The box is shown through the seller's port. There is no owner argument: the GUI's port
// parents the box to the application's active window, which is the program's own window
// the box should belong to; without a GUI a scripted port answers.

#include "platform/seller_port.h"

#include <string>
#include <string_view>

namespace tavrilo::web {

// Style of an information box with the OK button (MB_ICONINFORMATION | MB_OK).
inline constexpr int kMessageBoxInformation = 0x40;
inline constexpr std::string_view kMessageBoxDefaultTitle = "友情提醒";

// Shows `text` (GBK) under `title` with the Windows-style `style` and gives the pressed
// button's identifier minus 1: 0 for OK, 1 for Cancel, 5 for Yes, 6 for No.
int message_box_owned(platform::SellerPort& seller, std::string_view text, int style = kMessageBoxInformation,
                      std::string_view title = kMessageBoxDefaultTitle);

}  // namespace tavrilo::web
