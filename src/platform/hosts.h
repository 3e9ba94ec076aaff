#pragma once
// The hosts file: every host the program talks to is a setting, so that the program's code
// keeps real-looking addresses while tests and the sandbox send them elsewhere.
//
// File "hosts.txt" in the program folder, plain ASCII (or UTF-8), one setting a line:
//
//   # a comment; lines starting with "#" or ";" and blank lines are skipped
//   market.backend = seller.example.com     a host role (table below) and its host, with
//                                           ":port" when it is not the scheme's own;
//                                           page roles (*.page, *_fallback) take an address
//   connect-to = HOST:PORT:ADDRESS:PORT     requests for HOST:PORT go to ADDRESS:PORT, the
//                                           address and the Host line unchanged; may repeat;
//                                           an empty HOST or PORT matches any
//   ca-file = certs/extra-ca.pem            PEM certificate authorities trusted beside the
//                                           system's; relative to the program folder
//
// A role the file does not name keeps its default; unknown names and broken lines are
// reported and skipped. The file is read once at start-up.

#include "platform/http_transport.h"

#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::platform {

inline constexpr std::string_view kHostsFileName = "hosts.txt";

struct HostRole {
  std::string_view key;
  std::string_view default_value;
  std::string_view what;  // one line for the documentation and the written file
};

// Every role, in the order the written file lists them.
std::span<const HostRole> host_roles();

// Names of the roles, for the code that builds addresses.
namespace host_role {
inline constexpr std::string_view kMarketBackend = "market.backend";
inline constexpr std::string_view kMarketShop = "market.shop";
inline constexpr std::string_view kMarketAccount = "market.account";
inline constexpr std::string_view kMarketMain = "market.main";
inline constexpr std::string_view kMarketMedia = "market.media";
inline constexpr std::string_view kMarketShopPage = "market.shop_page";
inline constexpr std::string_view kMarketItemPage = "market.item_page";
// Picture servers 1..6: "market.picture1" .. "market.picture6".
inline constexpr std::string_view kMarketPicturePrefix = "market.picture";
// The picture put in for a missing colour picture of an item without covers (an address).
inline constexpr std::string_view kMarketColourPictureFallback = "market.colour_picture_fallback";
inline constexpr std::string_view kMakerService = "maker.service";
inline constexpr std::string_view kMakerSite = "maker.site";
inline constexpr std::string_view kMakerVersionFallback = "maker.version_fallback";
inline constexpr std::string_view kMakerNoticeFallback = "maker.notice_fallback";
// The texts the maker's service and the program share for its codec.
inline constexpr std::string_view kMakerRequestKey = "maker.request_key";
inline constexpr std::string_view kMakerAnswerKey = "maker.answer_key";
inline constexpr std::string_view kMakerFramePrefix = "maker.frame_prefix";
inline constexpr std::string_view kMakerFrameSuffix = "maker.frame_suffix";
inline constexpr std::string_view kMakerCategoryKey = "maker.category_key";
}  // namespace host_role

// The stand-in colour picture: a fixed picture on the other marketplace's picture host,
// which the marketplace accepts as an item picture.
namespace market_defaults {
inline constexpr std::string_view kColourPictureFallback =
    "http://s11.mogucdn.com/p2/161026/80086863_11631hgb7j0bjik05ialg79090k34_640x960.jpg";
}  // namespace market_defaults

// The defaults of the maker's codec texts. They are settings, not secrets: the service
// and every copy of the program share them, and the hosts file can change them.
namespace maker_defaults {
inline constexpr std::string_view kRequestKey = "qILcNyJ1xyzXm4bQ8WFvYMT8nJbXVStsN9dOxJsd2bQhn8";
inline constexpr std::string_view kAnswerKey = "xk2imtzljjl99968muqlu9xf46u3u8jyn97kdez5r";
inline constexpr std::string_view kFramePrefix = "89";
inline constexpr std::string_view kFrameSuffix = "29";
inline constexpr std::string_view kCategoryKey = "jSHXilzaVTmzvf";
}  // namespace maker_defaults

class Hosts {
 public:
  // Every role at its default, no connect-to entry, no extra CA.
  Hosts() = default;

  // Reads the hosts file; a missing file gives the defaults. Lines that cannot be used are
  // described in `problems` when given.
  static Hosts load(const std::filesystem::path& file, std::vector<std::string>* problems = nullptr);
  // Reads the file's text; a relative ca-file is taken from `folder`.
  static Hosts parse(std::string_view text, const std::filesystem::path& folder,
                     std::vector<std::string>* problems = nullptr);

  // The host (or address) of a role: the file's value, else the default; empty for a name
  // that is no role.
  std::string get(std::string_view role) const;
  // "market.picture" + n for n in 1..6.
  std::string picture_server(int n) const;
  void set(std::string_view role, std::string value);

  const std::vector<std::string>& connect_to() const { return connect_to_; }
  void add_connect_to(std::string_view entry) { connect_to_.emplace_back(entry); }
  const std::string& ca_file() const { return ca_file_; }
  void set_ca_file(std::string path) { ca_file_ = std::move(path); }

  TransportSettings transport_settings() const;

  // The file's text with every role (defaults included), the connect-to entries and the
  // CA file: what the sandbox writes.
  std::string to_text() const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
  std::vector<std::string> connect_to_;
  std::string ca_file_;
};

}  // namespace tavrilo::platform
