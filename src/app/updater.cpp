/*
 * Carries out an update in three steps that share the program folder. update_plan compares the
 * announced version with our own and decides whether the package may be fetched. update_download
 * then deletes any old package, fetches the package through the injected downloader and turns raw
 * progress into a percentage and remaining time. After that, update_package_unpack checks every
 * entry's name, type, size and checksum while writing it into the staging folder, and the launcher
 * starts the update program from there. The package file is deleted after unpacking whether that
 * succeeded or not, and the staging folder is removed on any unpack failure.
 */
#include "app/updater.h"

#include "platform/codepage.h"
#include "platform/log_file.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

// The process environment handed unchanged to the spawned update program.
extern char** environ;

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;

// Zip's "version made by" host of Unix, whose external attributes carry the file mode.
constexpr unsigned kZipHostUnix = 3;
// Zip flag bit 11: the name is UTF-8.
constexpr unsigned long kZipFlagUtf8 = 0x800;
// The Windows attribute of a reparse point (a link).
constexpr unsigned long kWindowsReparsePoint = 0x400;
// Longest entry name accepted; raw_name has one more byte, and a longer name is caught from
// size_filename, not from the buffer.
constexpr std::size_t kZipNameLimit = 4096;

// Owns a minizip handle; a null handle means the archive could not be opened, and only a non-null
// one is closed. Not copyable, so the handle is closed exactly once.
class ZipReader {
 public:
  explicit ZipReader(const fs::path& archive) : file_(unzOpen64(archive.c_str())) {}
  ~ZipReader() {
    if (file_) unzClose(file_);
  }
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  unzFile get() const { return file_; }

 private:
  unzFile file_;
};

// Owns a descriptor; close() gives it up first so the destructor cannot close it again, and
// reports the result so that an error surfacing at close is not lost.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// write may store only part of the buffer, so this loops, advancing by what was written; EINTR
// retries, and any other error gives false.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The entry's name as UTF-8 with "/" between levels; nothing when it cannot be read.
std::optional<std::string> entry_name_utf8(const std::string& raw, unsigned long flags) {
  std::string name;
  if (flags & kZipFlagUtf8) {
    // A name flagged UTF-8 is run through a UTF-8 to UTF-8 conversion only as a check; on success
    // the raw bytes are kept.
    if (!platform::convert(raw, platform::CodePage::Utf8, platform::CodePage::Utf8)) return std::nullopt;
    name = raw;
  } else {
    // Archives made on Chinese Windows write their names in GBK.
    auto converted = platform::convert(raw, platform::CodePage::Gbk, platform::CodePage::Utf8);
    if (!converted) return std::nullopt;
    name = std::move(*converted);
  }
  // Backslashes become slashes so that update_entry_name_safe sees every level: "a\..\b" becomes
  // "a/../b" and is refused.
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

}  // namespace

// Tag "7" gives "m_update7.zip".
std::string update_package_file_name(std::string_view tag) { return "m_update" + std::string(tag) + ".zip"; }

std::string update_download_page_address(const RemoteConfig& config) {
  return config.item(remote_item::kServiceBase) + config.item(remote_item::kServiceFolder) + "xiazai/" +
         config.item(remote_item::kDownloadStem) + "V" + config.item(remote_item::kNewestVersion) + ".zip";
}

UpdateProgress update_progress_report(std::int64_t total, std::int64_t done, std::int64_t elapsed_ms) {
  UpdateProgress report;
  double remaining = 0;
  if (total > 0 && done > 0) {
    const double share = static_cast<double>(done) / static_cast<double>(total);
    report.percent = static_cast<int>(std::clamp(share * 100.0, 0.0, 100.0));
    const double elapsed = static_cast<double>(elapsed_ms);
    // Total time at the rate so far minus the time spent: total 1000, done 250, elapsed 2000 ms
    // gives (8000 − 2000) / 1000 = 6 seconds, and share 0.25 gives 25 percent.
    remaining = (elapsed * static_cast<double>(total) / static_cast<double>(done) - elapsed) / 1000.0;
    // Rounded to hundredths: 1.23456 becomes 1.23.
    remaining = std::round(remaining * 100.0) / 100.0;
    if (remaining == 0) remaining = 0;  // no "-0"
  }
  char text[64];
  // %.13g writes 6 as "6" and 1.23 as "1.23", with no trailing zeros.
  std::snprintf(text, sizeof text, "%.13g", remaining);
  report.label = std::string(kUpdateRemainingLead) + text + std::string(kUpdateRemainingTail);
  return report;
}

UpdatePlan update_plan(const RemoteConfig& config, int own_version, const fs::path& program_folder) {
  UpdatePlan plan;
  // Not newer: the plan keeps not_newer and empty fields.
  if (version_number(config.item(remote_item::kNewestVersion)) <= own_version) return plan;
  plan.download_page_address = update_download_page_address(config);
  const std::optional<std::string> tag = config.package_tag();
  const std::string service = config.service_address();
  // Built even without a tag (with an empty one), but then discarded by the check below.
  const std::string url = web::text_trim(service + "zujian/" + update_package_file_name(tag.value_or("")));
  // Downloaded code comes over verified TLS from a well-formed address, or not at all.
  if (!tag || service.empty() || !https_address(url)) {
    plan.kind = UpdatePlan::Kind::download_page;
    return plan;
  }
  plan.kind = UpdatePlan::Kind::download;
  plan.package_url = url;
  // The package is stored in the program folder under the tagged file name.
  plan.package_path = program_folder / update_package_file_name(*tag);
  return plan;
}

bool update_entry_name_safe(std::string_view name) {
  // An empty name or one starting with "/" is refused.
  if (name.empty() || name.front() == '/') return false;
  std::string_view rest = name;
  // Only one trailing slash is stripped: for "a//" the last level is empty and the name is
  // refused.
  if (rest.back() == '/') rest.remove_suffix(1);  // a folder entry
  if (rest.empty()) return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = rest.find('/', from);
    const std::string_view level = rest.substr(from, slash == std::string_view::npos ? std::string_view::npos
                                                                                      : slash - from);
    if (level.empty() || level == "." || level == "..") return false;
    for (const char c : level) {
      const auto b = static_cast<unsigned char>(c);
      // Control bytes and ':' are refused; the colon rules out drive names such as "C:".
      if (b < 0x20 || b == 0x7F || c == ':') return false;
    }
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return true;
}

UnpackResult update_package_unpack(const fs::path& archive, const fs::path& staging) {
  std::error_code ec;
  // The staging folder is emptied first; if it cannot be removed or created again, the result is
  // write_failed.
  fs::remove_all(staging, ec);
  if (ec || !fs::create_directories(staging, ec)) return {UnpackError::write_failed, {}};
  fs::permissions(staging, fs::perms::owner_all, ec);

  // Each failure removes the whole staging folder and reports the raw archive name of the entry at
  // fault.
  const auto fail = [&](UnpackError error, std::string entry = {}) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return UnpackResult{error, std::move(entry)};
  };

  ZipReader zip(archive);
  if (!zip.get()) return fail(UnpackError::cannot_open);
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return fail(UnpackError::cannot_open);
  // The entry count is checked before any entry is read.
  if (global.number_entry > kUpdateMaxEntries) return fail(UnpackError::too_large);

  std::set<std::string> files;
  bool program_found = false;
  std::uint64_t unpacked = 0;
  std::vector<char> buffer(64 * 1024);

  int rc = unzGoToFirstFile(zip.get());
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    char raw_name[kZipNameLimit + 1];
    if (unzGetCurrentFileInfo64(zip.get(), &info, raw_name, sizeof raw_name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return fail(UnpackError::damaged);
    }
    // A longer name was cut short in raw_name, so it is refused, not checked truncated.
    if (info.size_filename > kZipNameLimit) return fail(UnpackError::unsafe_entry);
    const std::string raw(raw_name, info.size_filename);
    const std::optional<std::string> name = entry_name_utf8(raw, info.flag);
    if (!name || !update_entry_name_safe(*name)) return fail(UnpackError::unsafe_entry, raw);

    // Only plain files and folders: a link could point the next entry out of the folder.
    bool folder = name->back() == '/';
    // The high byte of "version made by" is the host; for Unix the top 16 bits of the external
    // attributes hold the file mode, and a mode of 0 counts as a plain file.
    if ((info.version >> 8) == kZipHostUnix) {
      const auto type = static_cast<mode_t>(info.external_fa >> 16) & S_IFMT;
      if (type == S_IFDIR) {
        folder = true;
      } else if (type != 0 && type != S_IFREG) {
        return fail(UnpackError::unsafe_entry, raw);
      }
    } else if (info.external_fa & kWindowsReparsePoint) {
      return fail(UnpackError::unsafe_entry, raw);
    }

    // The key has no trailing slash; it serves as the path, the duplicate key and the update
    // program match.
    std::string key = *name;
    if (key.back() == '/') key.pop_back();
    const fs::path target = staging / fs::path(key);
    if (folder) {
      fs::create_directories(target, ec);
      // symlink_status makes sure the target is a real folder, not a file of the same name.
      if (ec || !fs::is_directory(fs::symlink_status(target))) return fail(UnpackError::unsafe_entry, raw);
    } else {
      // A second file entry with the same name is refused rather than overwriting the first.
      if (!files.insert(key).second) return fail(UnpackError::unsafe_entry, raw);
      fs::create_directories(target.parent_path(), ec);
      if (ec) return fail(UnpackError::unsafe_entry, raw);
      if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return fail(UnpackError::damaged, raw);
      // O_EXCL and O_NOFOLLOW never replace or follow anything already at the target; EEXIST is
      // therefore an unsafe entry, not a write failure.
      FileHandle out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
      if (out.get() < 0) {
        unzCloseCurrentFile(zip.get());
        return fail(errno == EEXIST ? UnpackError::unsafe_entry : UnpackError::write_failed, raw);
      }
      std::uint64_t written = 0;
      for (;;) {
        const int n = unzReadCurrentFile(zip.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
          unzCloseCurrentFile(zip.get());
          return fail(UnpackError::damaged, raw);
        }
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        unpacked += static_cast<std::uint64_t>(n);
        // The total across all entries is checked before each chunk is written, so an archive that
        // inflates past the limit stops early.
        if (unpacked > kUpdateMaxUnpackedBytes) {
          unzCloseCurrentFile(zip.get());
          return fail(UnpackError::too_large, raw);
        }
        if (!write_all(out.get(), buffer.data(), static_cast<std::size_t>(n))) {
          unzCloseCurrentFile(zip.get());
          return fail(UnpackError::write_failed, raw);
        }
      }
      // The checksum is compared once the whole entry was read.
      if (unzCloseCurrentFile(zip.get()) != UNZ_OK || written != info.uncompressed_size) {
        return fail(UnpackError::damaged, raw);
      }
      if (!out.close()) return fail(UnpackError::write_failed, raw);
      // Only a file at the root with exactly this name counts; a folder of that name does not.
      if (key == kUpdateProgramName) program_found = true;
    }
    rc = unzGoToNextFile(zip.get());
  }
  // The loop ends on any status other than UNZ_OK; only the end of the list counts as a clean
  // finish.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return fail(UnpackError::damaged);
  if (!program_found) return fail(UnpackError::no_update_program);
  // Files are created 0644, so the update program needs execute permission added here.
  fs::permissions(staging / std::string(kUpdateProgramName), fs::perms::owner_all, ec);
  if (ec) return fail(UnpackError::write_failed);
  return {};
}

bool SpawnLauncher::launch(const fs::path& program, const fs::path& working_folder) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // Its own session, so that it outlives this program's end and its terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // The child changes into the working folder before it runs; if that cannot be registered,
  // nothing is started.
  bool ok = posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str()) == 0;
  if (ok) {
    std::string path = program.string();
    // The program's own path is its only argument, so it starts without arguments; the pid is
    // never waited on.
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    ok = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) == 0;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return ok;
}

UpdateOutcome update_download(const UpdatePlan& plan, UpdaterServices services, UpdaterObserver& observer,
                              std::stop_token stop) {
  UpdateOutcome outcome;
  outcome.download_page_address = plan.download_page_address;
  // Any other plan returns download_page carrying the plan's address.
  if (plan.kind != UpdatePlan::Kind::download) return outcome;

  std::error_code ec;
  // A package of the same name from an earlier attempt is never taken for this one.
  fs::remove(plan.package_path, ec);

  PackageDownloadRequest request;
  request.url = plan.package_url;
  request.headers = {{"Accept", "*/*"}, {"Referer", services.referer}, {"User-Agent", std::string(kUpdateUserAgent)}};
  request.file = plan.package_path;
  // Reports carrying another user value, or any null pointer, are ignored.
  const UpdateProgressCallback progress = [&observer](std::intptr_t user_value, const std::int64_t* total,
                                                      const std::int64_t* done, const std::int64_t* elapsed) {
    if (user_value != kUpdateProgressUserValue || !total || !done || !elapsed) return;
    observer.update_progress(update_progress_report(*total, *done, *elapsed));
  };
  const PackageDownloadResult download =
      services.downloader.download(request, progress, kUpdateProgressUserValue, stop);
  // A stop is checked before completeness, so a stopped download counts as stopped, not as failed,
  // and its partial file is removed.
  if (stop.stop_requested()) {
    fs::remove(plan.package_path, ec);
    outcome.kind = UpdateOutcome::Kind::stopped;
    return outcome;
  }
  // The package must be a regular file and not a link, even when the download reports it complete.
  if (!download.complete || !fs::is_regular_file(fs::symlink_status(plan.package_path, ec))) {
    fs::remove(plan.package_path, ec);
    outcome.kind = UpdateOutcome::Kind::download_page;
    // The reason is kept only when the download itself was incomplete, not when the file check
    // failed.
    outcome.failure = download.complete ? std::string() : download.failure;
    std::string line(kUpdateDownloadFailed);
    line += "：";
    line += platform::log_address(plan.package_url);
    line += web::failure_suffix(outcome.failure);
    platform::log_line(line);
    return outcome;
  }

  const fs::path staging = services.program_folder / std::string(kUpdateStagingFolder);
  outcome.unpack = update_package_unpack(plan.package_path, staging);
  // The archive is deleted whether unpacking succeeded or not; only the staging folder stays.
  fs::remove(plan.package_path, ec);
  if (!outcome.unpack.ok()) {
    outcome.kind = UpdateOutcome::Kind::damaged;
    return outcome;
  }
  // A start that fails ends the program all the same: the package was whole, and the
  // seller starts the update again at the next start.
  services.launcher.launch(staging / std::string(kUpdateProgramName), services.program_folder);
  outcome.kind = UpdateOutcome::Kind::started;
  return outcome;
}

}  // namespace tavrilo::app
