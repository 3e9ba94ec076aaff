#pragma once
// The start-up exchange with the maker's version and notice pages.
//
// The version page holds the product's block: id "Start===" items joined by "|" "===End"
// id. The notice page holds texts between id + key + "Start===" and "===End" + key + id.
// Both pages are GBK; each has a UTF-8 fallback copy that is read when the main page
// lacks the block.

#include "app/remote_config.h"
#include "platform/seller_port.h"

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace tavrilo::app {

inline constexpr std::string_view kVersionServiceFailedMessage =
    "软件初始化失败！请检查电脑是否已联网，如网络正常请重新打开软件！";
inline constexpr std::string_view kStartupNoticeMessage = "有通知！请查收";
inline constexpr std::string_view kStartupNoticeTitle = "收到系统消息";
inline constexpr std::string_view kSupportContactId = "kefu";
// Shown when the maker's service gives no support contact line.
inline constexpr std::string_view kBuiltInSupportContact = "如有问题请联系客服";

// What the version check needs to know.
struct VersionCheckRequest {
  std::string product_id;
  std::string version_text;
  std::string version_page;
  std::string version_fallback;
  std::size_t minimum_items = kRemoteConfigMinimumItems;
  std::string notice_page;
  std::string notice_fallback;
  std::string display_name;
  // Opened in the browser when the service cannot be read.
  std::string maker_site_address;
};

enum class VersionCheckOutcome {
  proceed,  // the start goes on
  failed,   // the service could not be read: told the user; the program ends
  updated,  // a newer version: the updater ran; the program ends
};

// The parts of the check that show windows.
class VersionServiceObserver {
 public:
  virtual ~VersionServiceObserver() = default;
  // The seller the check's messages are shown to, who gets the maker's site opened when
  // the service cannot be read.
  virtual platform::SellerPort& seller() = 0;
  // The start-up notice, after the message that announces it.
  virtual void startup_notice(const std::string& text) = 0;
  // The logo picture's bytes (not empty).
  virtual void logo_picture(const std::string& bytes) = 0;
  // Opens the updater window and returns when it closed.
  virtual void open_updater() = 0;
};

class VersionService {
 public:
  // Reads a page with a plain GET and gives its body bytes (empty on failure).
  using PageFetch = std::function<std::string(const std::string& address)>;
  // The hidden visit of the maker's visit page: a plain request, nothing read from it.
  // Runs on a worker thread of this object; the stop token ends it at shutdown.
  using Visit = std::function<void(const std::string& address, std::stop_token stop)>;

  VersionService(PageFetch fetch, Visit visit, std::filesystem::path program_folder);
  ~VersionService();
  VersionService(const VersionService&) = delete;
  VersionService& operator=(const VersionService&) = delete;

  // Runs the check on the calling thread (the GUI thread at start-up).
  VersionCheckOutcome version_service_check(const VersionCheckRequest& request,
                                            VersionServiceObserver& observer);

  // The text between the markers of `id` and `key` on the notice page, or on its fallback
  // copy when the main page gives nothing but blanks; empty when neither holds it.
  std::string notice_service_fetch(const std::string& page, const std::string& fallback,
                                   std::string_view id, std::string_view key) const;

  const RemoteConfig& remote_config() const { return remote_config_; }
  int own_version() const { return own_version_; }
  const std::string& product_display_name() const { return product_display_name_; }
  // 1: the notice text of 窗口_通知; 2: the logo picture's address.
  const std::array<std::string, 2>& notice_texts() const { return notice_texts_; }
  // The support contact line, or the built-in line when the service gave none.
  std::string support_contact_text() const;
  const std::string& support_contact() const { return support_contact_; }

  // For tests and tools that start without the service.
  void set_remote_config(RemoteConfig config, int own_version);

 private:
  std::string version_block(const VersionCheckRequest& request) const;
  void start_visit(const std::string& address);

  PageFetch fetch_;
  Visit visit_;
  std::filesystem::path program_folder_;
  RemoteConfig remote_config_;
  int own_version_ = 0;
  std::string product_display_name_;
  std::array<std::string, 2> notice_texts_;
  std::string support_contact_;
  std::jthread visit_thread_;
};

}  // namespace tavrilo::app
