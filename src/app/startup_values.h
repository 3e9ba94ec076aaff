#pragma once
// The program's own start-up values: its product id on the maker's pages, its version,
// its name, the maker's pages and the single-instance names.

#include <cstdint>
#include <string_view>

namespace tavrilo::app {

// Marks this program's blocks on the maker's version and notice pages.
inline constexpr std::string_view kProductId = "tavriloapp";
inline constexpr std::string_view kOwnVersionText = "9.4.6";
// Window titles, tray tip and desktop shortcut.
inline constexpr std::string_view kDisplayName = "Tavrilo";
// Paths on the maker's web host.
inline constexpr std::string_view kVersionPagePath = "/zqvapp/banben.php";
inline constexpr std::string_view kNoticePagePath = "/zqvapp/tongzhi.php";
// The maker's pages are read over TLS: they steer the update, so they must come from the
// maker and no one on the way.
inline constexpr std::string_view kMakerServiceScheme = "https://";
inline constexpr std::string_view kMakerSiteScheme = "http://";
// Appended to the main window's title, followed by the maker's site host.
inline constexpr std::string_view kMakerSiteCaptionLead = "  官方网站：";

// Single instance: the name of the lock and of the local socket of a running instance,
// and the value it answers to.
inline constexpr std::string_view kSingleInstanceName = "8EE5F78F-B8B8-4e65-9F7F-70C479347269";
inline constexpr std::uint32_t kInstanceMark = 987654321;
inline constexpr std::string_view kSingleInstanceWarning =
    "【重要提示】【免责声明】\r\n您已打开了此程序，多开软件就失去了发布商品设置时间间隔的意义，"
    "商品上传太快可能会导致封号、加黑禁传甚至封店。如亲执意多开，那么出现一切后果请自负！特此提示！"
    "继续打开点是，不继续打开点否";

// Message boxes: style numbers as the program has always used them.
inline constexpr int kStyleSystemModalExclamationOk = 4144;
inline constexpr int kStyleSystemModalExclamationYesNo = 4148;
inline constexpr int kStyleSystemModalInformationOk = 4160;
inline constexpr int kStyleExclamation = 48;
inline constexpr int kStyleInformation = 64;
inline constexpr std::string_view kHintTitle = "提示";

}  // namespace tavrilo::app
