#include "app/application.h"

#include "app/desktop_shortcut.h"
#include "app/startup_values.h"
#include "items/unwritten_at_end.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "web/request_routines.h"

#include <cerrno>

namespace tavrilo::app {
namespace {

// The hidden visit of the maker's visit page waits this long at most.
constexpr std::chrono::seconds kVisitTimeLimit{30};
// How long the end waits for the final-backups lock another copy keeps.
constexpr std::chrono::milliseconds kEndLockBound{10000};

// The hosts file, with a description of every line that could not be used and of a CA
// file that cannot be read (every secure request would fail without saying why).
platform::Hosts load_hosts(const std::filesystem::path& folder, std::vector<std::string>& problems) {
  platform::Hosts hosts = platform::Hosts::load(folder / std::string(platform::kHostsFileName), &problems);
  if (!hosts.ca_file().empty()) {
    const std::filesystem::path ca(hosts.ca_file());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ca, ec)) {
      problems.push_back("ca-file is missing: " + ca.string());
    } else if (!platform::read_file(ca)) {
      problems.push_back("ca-file cannot be read: " + ca.string());
    }
  }
  return hosts;
}

}  // namespace

Application::Application(std::filesystem::path program_folder, const platform::Clock* clock,
                         platform::SellerPort* seller)
    : program_folder_(std::move(program_folder)),
      program_folder_gbk_(platform::gbk_name(program_folder_)),
      clock_(clock ? *clock : platform::system_clock()),
      random_(platform::Random::from_entropy()),
      seller_(seller),
      hosts_(load_hosts(program_folder_, startup_problems_)),
      transport_(hosts_.transport_settings()),
      cookies_(clock_, program_folder_ / std::string(platform::kCookieFileName)),
      settings_(program_folder_gbk_),
      publish_record_(program_folder_ / std::string(items::kPublishRecordFileName)) {
  final_backups_wait_.bound = kEndLockBound;
  // The codec's start-up result is not acted upon: a codec that is not ready answers
  // every call with the empty result.
  gzip_codec_.gzip_codec_init();
  // Temporary files of writes that a killed program never finished.
  platform::remove_stale_temporary_files(program_folder_);
  platform::remove_stale_temporary_files(program_folder_ / platform::fs_path(items::kBackupFolderName));
  cookies_.load();
  item_store_.set_rewrite_watcher(&publish_record_);

  items::BackupServiceOptions options;
  options.program_folder = program_folder_;
  options.clock = &clock_;
  backups_ = std::make_unique<items::BackupService>(item_store_, std::move(options));

  version_service_ = std::make_unique<VersionService>(
      [this](const std::string& address) {
        // No window is open yet: a maker's service that never answers must not hold the
        // start back for longer than this, after which the failure message shows.
        const web::RequestServices services{transport_, cookies_, startup_read_limit_, seller_};
        return web::网页_访问(services, address);
      },
      [this](const std::string& address, std::stop_token stop) {
        platform::HttpRequest request;
        request.url = address;
        request.user_agent = std::string(web::kAgentSyncRequest);
        request.timeout = kVisitTimeLimit;
        request.stop = stop;
        transport_.perform(std::move(request));
      },
      program_folder_);
}

Application::~Application() {
  stop_source_.request_stop();
  if (desktop_shortcut_thread_.joinable()) desktop_shortcut_thread_.join();
  version_service_.reset();
  backups_.reset();
}

void Application::report_startup_problems() const {
  if (const std::string problem = publish_record_.read_problem(); !problem.empty()) {
    seller().notice({problem, "提示", 48});
  }
  // What the last run could not write before it ended.
  if (const std::string left = items::unwritten_at_end_take(program_folder_); !left.empty()) {
    seller().notice({left, "提示", 48});
  }
  if (startup_problems_.empty()) return;
  std::string text = "hosts.txt 中有以下问题，相关设置未生效：";
  for (const auto& problem : startup_problems_) text += "\r\n" + problem;
  seller().message_box({text, "提示", 48});
}

VersionCheckRequest Application::version_check_request() const {
  const std::string service = std::string(kMakerServiceScheme) + hosts_.get(platform::host_role::kMakerService);
  VersionCheckRequest request;
  request.product_id = std::string(kProductId);
  request.version_text = std::string(kOwnVersionText);
  request.version_page = service + std::string(kVersionPagePath);
  request.version_fallback = hosts_.get(platform::host_role::kMakerVersionFallback);
  request.minimum_items = kRemoteConfigMinimumItems;
  request.notice_page = service + std::string(kNoticePagePath);
  request.notice_fallback = hosts_.get(platform::host_role::kMakerNoticeFallback);
  request.display_name = std::string(kDisplayName);
  request.maker_site_address = maker_site_address();
  return request;
}

std::string Application::maker_site_address() const {
  return std::string(kMakerSiteScheme) + hosts_.get(platform::host_role::kMakerSite);
}

std::string Application::market_base_url() const {
  return "http://" + hosts_.get(platform::host_role::kMarketBackend);
}

void Application::start_desktop_shortcut(std::filesystem::path desktop_folder, std::filesystem::path executable) {
  if (desktop_shortcut_thread_.joinable()) return;
  desktop_shortcut_thread_ = std::jthread(
      [folder = std::move(desktop_folder), exe = std::move(executable)] {
        // A failure leaves the desktop as it was; nothing to report.
        desktop_shortcut_refresh(folder, kDisplayName, exe);
      });
}

void Application::end_begins() {
  std::lock_guard guard(final_backups_lock_mutex_);
  if (final_backups_lock_) return;
  // Held until the process ends, as prepare_immediate_exit holds it.
  final_backups_lock_ = platform::FileLock::try_take(final_backups_lock_path(program_folder_),
                                                     platform::FileLock::Mode::exclusive);
}

void Application::prepare_immediate_exit() {
  std::call_once(exit_once_, [this] {
    stop_source_.request_stop();
    // The publish record's lines still waiting (another copy held its lock, the disk was
    // full a moment ago) are tried once more: an edited published item the next start does
    // not know would be sent again.
    // Another copy stopped while it holds the record's lock (a debugger, a suspended
    // session) is waited for only so long: what stays unwritten is said in the log and
    // at the next start.
    publish_record_.flush_at_end();
    // Held until the process ends: the system gives it back however the end comes. A copy
    // stopped in its own final backups is waited for as long as the record is; this copy's
    // backups then go on without the lock (the day's file has a lock of its own).
    bool given_up = false;
    {
      std::lock_guard guard(final_backups_lock_mutex_);
      if (!final_backups_lock_) {
        final_backups_lock_ = platform::FileLock::take(final_backups_lock_path(program_folder_),
                                                       platform::FileLock::Mode::exclusive, final_backups_wait_);
        given_up = !final_backups_lock_ && errno == ETIMEDOUT;
      }
    }
    const long holder = given_up ? final_backups_holder(program_folder_) : 0;
    if (!final_backups_lock_) platform::log_line("未能取得最后备份的锁，照常写入最后备份");
    if (before_final_backups) before_final_backups();
    // A backup on the worker waiting for another copy's lock on the day's file ends; the
    // final backups write the same list again.
    backups_->end_lock_waits();
    backups_->wait_idle();
    const std::size_t count = item_store_.count(items::StoreList::Items);
    // The copy that kept the lock stopped in its own final backups: going on, it may write
    // its list over this run's last data (kept then as an earlier generation). The next
    // start says where this run's list is, or nothing when no list of this run's was left.
    if (backups_->backup_auto_now() && given_up && count > 0) {
      const std::filesystem::path last_data = backups_->backup_file_path(items::BackupKind::LastData);
      items::unwritten_at_end_note(
          program_folder_, std::string(kFinalBackupsUnguardedLead) + platform::lock_holder_text(holder) +
                               std::string(kFinalBackupsUnguardedHeld) + std::to_string(count) +
                               std::string(kFinalBackupsUnguardedCount) + platform::gbk_name(last_data) +
                               std::string(kFinalBackupsUnguardedTail) +
                               platform::gbk_name(items::backup_generation_path(last_data, 1)));
    }
  });
}

void Application::set_final_backups_wait(platform::LockWait wait) {
  if (!wait.bound) wait.bound = kEndLockBound;
  final_backups_wait_ = std::move(wait);
}

std::filesystem::path Application::final_backups_lock_path(const std::filesystem::path& program_folder) {
  return program_folder / std::string(items::kFinalBackupsLockName);
}

bool Application::final_backups_running(const std::filesystem::path& program_folder) {
  return platform::file_locked_elsewhere(final_backups_lock_path(program_folder));
}

long Application::final_backups_holder(const std::filesystem::path& program_folder) {
  return platform::file_lock_holder(final_backups_lock_path(program_folder));
}

}  // namespace tavrilo::app
