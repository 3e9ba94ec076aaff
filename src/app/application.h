#pragma once
// The application object: everything the program keeps for its whole run, created in one
// step before the first window opens and released in one step at the end. Windows and
// workers get what they need from it; nothing of it is a global.

#include "app/remote_config.h"
#include "app/settings.h"
#include "app/version_service.h"
#include "items/backup.h"
#include "items/item_store.h"
#include "items/publish_record.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/file_lock.h"
#include "platform/hosts.h"
#include "platform/http_transport.h"
#include "platform/seller_port.h"
#include "web/gzip_codec.h"
#include "web/hex_codec.h"
#include "web/memory_library.h"
#include "web/request_routines.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrilo::app {

// How long one read of the maker's pages at start-up may take.
inline constexpr std::chrono::milliseconds kStartupReadLimit{10000};

// The note for the next start when the end gave up waiting for another copy's final
// backups: this run's list went to the last data without their lock, and that copy, once
// it goes on, may write its own list over it. After the lead comes that copy, then the
// list's count, the last-data file and the name this run's list is then kept under.
inline constexpr std::string_view kFinalBackupsUnguardedLead = "程序结束时";
inline constexpr std::string_view kFinalBackupsUnguardedHeld = "一直占用最后备份的锁，本次的列表（";
inline constexpr std::string_view kFinalBackupsUnguardedCount = " 条商品）未等它写完就写入了最后备份 ";
inline constexpr std::string_view kFinalBackupsUnguardedTail =
    "；它继续运行后可能用它的列表替换这份备份，本次的列表那时保留为 ";

class Application {
 public:
  // app_init_globals: the three utility objects first (the gzip codec readied at once),
  // then the hosts file, the transport, the cookie store, the item store and its backups.
  // `clock` defaults to the system clock and must outlive the object. `seller` waits on the
  // program's requests and is shown their messages: the windows hand in theirs; without
  // one (runs without windows) requests go on quietly. It must outlive the object.
  explicit Application(std::filesystem::path program_folder, const platform::Clock* clock = nullptr,
                       platform::SellerPort* seller = nullptr);
  // app_free_globals: stops the workers this object started and waits for them.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const std::filesystem::path& program_folder() const { return program_folder_; }
  // The program folder as a GBK name, for the routines that build file names.
  const std::string& program_folder_gbk() const { return program_folder_gbk_; }
  std::string config_ini_path() const { return settings_.file_path(); }
  Settings& settings() { return settings_; }

  const platform::Clock& clock() const { return clock_; }
  platform::Random& random() { return random_; }
  web::MemoryLibrary& skin_library() { return skin_library_; }
  const web::HexCodec& hex_codec() const { return hex_codec_; }
  const web::GzipCodec& gzip_codec() const { return gzip_codec_; }
  const platform::Hosts& hosts() const { return hosts_; }
  // What start-up found wrong in the hosts file (each broken line, a missing or unreadable
  // CA file), one description each.
  const std::vector<std::string>& startup_problems() const { return startup_problems_; }
  // Tells the seller the start-up problems in one message, and a publish record read only
  // in part (where its file was kept) in a notice; nothing when there are none.
  void report_startup_problems() const;
  // The seller handed in, or quiet_port().
  platform::SellerPort& seller() const { return seller_ != nullptr ? *seller_ : platform::quiet_port(); }
  const platform::HttpTransport& transport() const { return transport_; }
  platform::CookieStore& cookies() { return cookies_; }
  web::RequestServices request_services() {
    return {.transport = transport_, .cookies = cookies_, .seller = seller_};
  }
  items::ItemStore& item_store() { return item_store_; }
  // What is known of the saves that went out to the marketplace (the program folder's
  // publish record); it follows the store's rewrites of known items.
  items::PublishRecord& publish_record() { return publish_record_; }
  items::BackupService& backups() { return *backups_; }
  VersionService& version_service() { return *version_service_; }
  const RemoteConfig& remote_config() const { return version_service_->remote_config(); }

  // The stop of every worker: set when the program ends.
  std::stop_token stop_token() const { return stop_source_.get_token(); }
  bool stopping() const { return stop_source_.stop_requested(); }

  // How long one read of the maker's pages at start-up may take (kStartupReadLimit unless
  // set; tests shorten it).
  void set_startup_read_limit(std::chrono::milliseconds limit) { startup_read_limit_ = limit; }

  // The version check's request: the maker's pages on the hosts of the hosts file.
  VersionCheckRequest version_check_request() const;
  // The maker's web site (plain HTTP, host only).
  std::string maker_site_address() const;
  // The plain-HTTP address of the seller back-end host, without a path.
  std::string market_base_url() const;

  // Starts the desktop-shortcut worker; nothing waits for it but the object's end.
  void start_desktop_shortcut(std::filesystem::path desktop_folder, std::filesystem::path executable);

  // The end is asked for (a close, 退出, a termination signal): from now on a copy that
  // starts waits for this run's final backups, as it does while they are written, also
  // while the end first lets an edit in steps run to its end (a batch edit, an import).
  // Such a copy would otherwise read the last data from before that edit at once, and
  // write that list back over this run's once its own changes. Takes the final-backups
  // lock when no other copy holds it, without waiting (prepare_immediate_exit waits for a
  // copy that holds it, as ever). Safe to call more than once.
  void end_begins();
  // The immediate exit's preparation: tells every worker to stop, lets a backup in
  // progress finish and writes the final backup (last data, then the whole day, unless
  // the day's files hold the list as it is) through renamed temporary files, so the
  // process may end at once without losing an edit or leaving a half-written file. While
  // it writes, it holds the final-backups lock (taken here unless end_begins took it): a
  // copy that starts meanwhile waits for the list instead of reading the one about to be
  // replaced. Safe to call more than once.
  void prepare_immediate_exit();
  // Called once the final-backups lock is held, before the final backups (the windows let
  // go of the single-instance lock here, so that a copy that waited may start).
  std::function<void()> before_final_backups;
  // How the end waits for the final-backups lock another copy keeps (the pause, the clock:
  // tests give manual ones); its bound is the end's (10 s unless given). Given up, the
  // final backups go on without it and the next start is told where this run's list is.
  void set_final_backups_wait(platform::LockWait wait);

  // The lock of the final backups in a program folder, and whether another copy holds it.
  static std::filesystem::path final_backups_lock_path(const std::filesystem::path& program_folder);
  static bool final_backups_running(const std::filesystem::path& program_folder);
  // The process writing them (0 when the system does not say), for the seller waiting.
  static long final_backups_holder(const std::filesystem::path& program_folder);

 private:
  std::filesystem::path program_folder_;
  std::string program_folder_gbk_;
  const platform::Clock& clock_;
  platform::Random random_;
  std::vector<std::string> startup_problems_;
  platform::SellerPort* seller_;
  std::chrono::milliseconds startup_read_limit_ = kStartupReadLimit;
  web::MemoryLibrary skin_library_;
  web::HexCodec hex_codec_;
  web::GzipCodec gzip_codec_;
  platform::Hosts hosts_;
  platform::HttpTransport transport_;
  platform::CookieStore cookies_;
  Settings settings_;
  items::PublishRecord publish_record_;  // outlives the store that tells it its rewrites
  items::ItemStore item_store_;
  std::unique_ptr<items::BackupService> backups_;
  std::unique_ptr<VersionService> version_service_;
  std::stop_source stop_source_;
  std::jthread desktop_shortcut_thread_;
  std::once_flag exit_once_;
  platform::LockWait final_backups_wait_;
  // Taken once, by end_begins or prepare_immediate_exit, whichever comes first.
  std::mutex final_backups_lock_mutex_;
  std::optional<platform::FileLock> final_backups_lock_;
};

}  // namespace tavrilo::app
