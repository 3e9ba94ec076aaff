#pragma once
// The maker's remote configuration: the "|"-separated items of the version page's block,
// read once at start-up. The maker's service is outside input, so the items that become
// file names or addresses are checked before use: the package tag and the category file
// name must be plain names, the service address an http or https address.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::app {

// The version reply must split into at least this many items.
inline constexpr std::size_t kRemoteConfigMinimumItems = 22;

// The items the program reads, by number (from 1).
namespace remote_item {
inline constexpr std::size_t kNewestVersion = 1;
inline constexpr std::size_t kPackageTag = 2;
inline constexpr std::size_t kServiceBase = 3;
inline constexpr std::size_t kServiceFolder = 4;
inline constexpr std::size_t kDownloadStem = 5;
inline constexpr std::size_t kVisitPage = 6;
inline constexpr std::size_t kDeleteUpdateProgram = 7;
inline constexpr std::size_t kStartupNotice = 8;
inline constexpr std::size_t kHiddenVisit = 12;
inline constexpr std::size_t kNoticeKey = 15;
inline constexpr std::size_t kLogoKey = 16;
inline constexpr std::size_t kNoticeReadingTime = 17;
inline constexpr std::size_t kSingleInstanceMode = 18;
inline constexpr std::size_t kTutorialAddress = 21;
inline constexpr std::size_t kCaptchaSwitch = 22;
inline constexpr std::size_t kCategoryFile = 23;
}  // namespace remote_item

// A text read as a whole number the way the program always read them: blanks skipped, an
// optional sign, then the leading decimal digits ("12abc" is 12, "abc" 0), clamped to int.
int text_to_int(std::string_view text);

// A version text with every "." removed, read as a whole number: "9.4.6" is 946, "9.10.0"
// 9100 and "10.0" 100.
int version_number(std::string_view version_text);

// A file name without any folder part: not empty, no "/" or "\", no ":" (a drive), no
// control byte, and not "." or "..".
bool plain_file_name(std::string_view name);

// "http://" or "https://" (letter case ignored) followed by a host.
bool http_address(std::string_view address);
// The same, https only.
bool https_address(std::string_view address);

class RemoteConfig {
 public:
  RemoteConfig() = default;
  explicit RemoteConfig(std::vector<std::string> items) : items_(std::move(items)) {}

  // Item `n` (from 1); an item beyond the reply's end reads as empty text.
  std::string item(std::size_t n) const;
  // Item `n` read with text_to_int.
  int item_int(std::size_t n) const;
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::vector<std::string>& items() const { return items_; }

  // Item 3 + item 4, the prefix of every address on the maker's service; empty when item
  // 3 is not an http(s) address or item 4 leaves its folder ("..", "\", a scheme).
  std::string service_address() const;
  // Item 2 when it is empty or a plain name (it becomes part of a file name); nothing
  // otherwise.
  std::optional<std::string> package_tag() const;
  // Item 23 when it is a plain name; empty otherwise.
  std::string category_file_stem() const;

 private:
  std::vector<std::string> items_;
};

}  // namespace tavrilo::app
