#pragma once
// The updater: when the maker announces a newer version, fetch the update package (a zip
// archive) from the maker's service, unpack it into a staging folder and start the update
// program it brings; when no package can be had, show the address of the full new version.
//
// The package is code that will run, so it is handled as untrusted until proven whole:
// it is fetched only over https with a verified certificate, only a complete answer
// (status 200, the body as long as its Content-Length) counts, every entry's name is
// checked before anything is written (no absolute path, no "..", no link or device), the
// archive's checksums must hold, and only the update program from that staging folder is
// started. A damaged package is reported and never started.

#include "app/remote_config.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrilo::app {

// The update program this platform's packages bring at their root. It is started without
// arguments, in the program folder, which is the folder it updates.
inline constexpr std::string_view kUpdateProgramName = "tavrilo-update";
// The folder under the program folder into which a package is unpacked.
inline constexpr std::string_view kUpdateStagingFolder = "m_update";
// The user value of the download's progress reports.
inline constexpr std::intptr_t kUpdateProgressUserValue = 123;

inline constexpr std::string_view kUpdateWindowTitle = "软件正在升级，请稍等...";
inline constexpr std::string_view kUpdateProgressCaption = "升级进度";
inline constexpr std::string_view kUpdateRemainingLead = "下载文件剩余用时：";
inline constexpr std::string_view kUpdateRemainingTail = " 秒";
inline constexpr std::string_view kDownloadPageTitle = "最新版下载网址";
inline constexpr std::string_view kDownloadPageCaption = "亲，有新版软件了！请复制下面的网址下载新版软件";
inline constexpr std::string_view kUpdatePackageDamaged =
    "升级包已损坏或不完整，已停止升级。请复制下载页中的网址下载新版软件";
// Shown in the progress window and logged, with the reason after it, when the package
// could not be fetched.
inline constexpr std::string_view kUpdateDownloadFailed = "升级包下载失败";
// Request lines of the download.
inline constexpr std::string_view kUpdateUserAgent = " Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0";

// Bounds of a package: a hostile archive must not fill the disk or the folder table.
inline constexpr std::uint64_t kUpdateMaxUnpackedBytes = std::uint64_t{1} << 30;
inline constexpr std::size_t kUpdateMaxEntries = 20000;

// "m_update" + tag + ".zip": the package's file name.
std::string update_package_file_name(std::string_view tag);
// Item 3 + item 4 + "xiazai/" + item 5 + "V" + item 1 + ".zip": the full new version.
std::string update_download_page_address(const RemoteConfig& config);

struct UpdateProgress {
  int percent = 0;
  std::string label;  // "下载文件剩余用时：" + seconds + " 秒"
};
// done ÷ total as a whole percentage, and the seconds still to go at the rate so far,
// rounded to hundredths and written as with "%.13g". Nothing sensible comes of a total or
// a done of 0 or less: the bar stays at 0 and the label at the time unknown (0).
UpdateProgress update_progress_report(std::int64_t total, std::int64_t done, std::int64_t elapsed_ms);

// What the window does when it opens.
struct UpdatePlan {
  enum class Kind {
    not_newer,      // close at once
    download,       // download `package_url` into `package_path`
    download_page,  // no package to fetch safely: show the full version's address
  };
  Kind kind = Kind::not_newer;
  std::string package_url;
  std::filesystem::path package_path;
  std::string download_page_address;
};

// Decides the way: newer or not, and whether the package address is one to fetch (https,
// a plain tag, a well-formed service address).
UpdatePlan update_plan(const RemoteConfig& config, int own_version, const std::filesystem::path& program_folder);

enum class UnpackError {
  none,
  cannot_open,         // not a zip archive, or cut short
  damaged,             // an entry fails to inflate or its checksum does not hold
  unsafe_entry,        // absolute path, "..", a link, a device, a duplicate
  too_large,           // past kUpdateMaxUnpackedBytes or kUpdateMaxEntries
  no_update_program,   // the root holds no regular file named kUpdateProgramName
  write_failed,        // the staging folder could not be written
};
struct UnpackResult {
  UnpackError error = UnpackError::none;
  std::string entry;  // the entry at fault, as named in the archive
  bool ok() const { return error == UnpackError::none; }
};

// True when a zip entry's name may be written under a folder: relative, no "..", no
// empty or "." level in the middle, no control byte, no drive.
bool update_entry_name_safe(std::string_view name);

// Unpacks every entry of the archive into `staging`, which is emptied first. On any
// failure the staging folder is removed again, so nothing of a bad package stays.
UnpackResult update_package_unpack(const std::filesystem::path& archive, const std::filesystem::path& staging);

// (user value, total, done, elapsed milliseconds), on the download's monitor thread.
using UpdateProgressCallback =
    std::function<void(std::intptr_t, const std::int64_t*, const std::int64_t*, const std::int64_t*)>;

struct PackageDownloadRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::filesystem::path file;  // where the complete package goes
};

// How a package download ended.
struct PackageDownloadResult {
  // The answer was status 200 and the whole body of its Content-Length was stored.
  bool complete = false;
  // Why not, when a request failed ("请求超时", "连接中断", "HTTP 404", ...); empty when it
  // came, when the seller stopped it, or when the failure was no request's.
  std::string failure;
};

// The download client as the updater uses it. Only a complete download leaves `file`
// behind; otherwise it does not exist afterwards.
class PackageDownloader {
 public:
  virtual ~PackageDownloader() = default;
  virtual PackageDownloadResult download(const PackageDownloadRequest& request, const UpdateProgressCallback& progress,
                                         std::intptr_t user_value, std::stop_token stop) = 0;
};

// Starts a program without waiting for it.
class ProgramLauncher {
 public:
  virtual ~ProgramLauncher() = default;
  virtual bool launch(const std::filesystem::path& program, const std::filesystem::path& working_folder) = 0;
};

// The launcher of the program: posix_spawn, no arguments, the program detached from ours.
class SpawnLauncher final : public ProgramLauncher {
 public:
  bool launch(const std::filesystem::path& program, const std::filesystem::path& working_folder) override;
};

// How the download ended.
struct UpdateOutcome {
  enum class Kind {
    started,        // the update program runs: the program ends (exit code 0)
    download_page,  // no package: show the full version's address
    damaged,        // the package came but is not whole or not safe: tell, then the address
    stopped,        // the window closed during the download
  };
  Kind kind = Kind::download_page;
  std::string download_page_address;
  UnpackResult unpack;  // for damaged
  // For download_page after a download that failed: why its request failed (empty when
  // no request was made or it failed without a reason of its own).
  std::string failure;
};

class UpdaterObserver {
 public:
  virtual ~UpdaterObserver() = default;
  // On the download's monitor thread.
  virtual void update_progress(const UpdateProgress& progress) = 0;
};

struct UpdaterServices {
  PackageDownloader& downloader;
  ProgramLauncher& launcher;
  std::filesystem::path program_folder;
  // The Referer line's value: the maker's site.
  std::string referer;
};

// update_download: on a worker thread. Downloads the package of `plan`, unpacks it into
// the staging folder, deletes the package file and starts the update program.
UpdateOutcome update_download(const UpdatePlan& plan, UpdaterServices services, UpdaterObserver& observer,
                              std::stop_token stop = {});

}  // namespace tavrilo::app
