/*
 * Turns a failed write into one GBK message and tells it at most once per folder, cause and
 * sequel. cause_of folds errno values into a few causes, write_failure_reason picks a reason text
 * for the folded cause, and write_failure_text joins the file's name, that reason and the writer's
 * sequel. WriteFailureReport keeps the set of told keys: failed adds a key and speaks only when
 * the key is new, succeeded drops every key of the file's folder, and reset clears keys and
 * teller. Both ui-free globals are function-local statics.
 */
#include "platform/write_failures.h"

#include "platform/paths.h"

#include <cerrno>

namespace tavrilo::platform {
namespace {

// Failures of one sort share a cause: a folder that is read-only today is so for every
// file in it, whichever errno the attempt got.
int cause_of(int error_number) {
  // Example: a failure with EACCES and a later one with EPERM in the same folder both fold to
  // EROFS, so the second is not told again. Values outside these groups, such as kFileNotWritable
  // and kUnreadableOriginal, stay their own cause.
  switch (error_number) {
    case EACCES:
    case EPERM:
    case EROFS:
      return EROFS;
    case ENOSPC:
    case EDQUOT:
      return ENOSPC;
    case ENOTDIR:
    case EEXIST:
      return ENOTDIR;
    default:
      return error_number;
  }
}

// Two spellings of one folder, such as "d/./x.ini" and "d/x.ini", give the same key after lexical
// normalisation; links are not resolved.
std::string folder_key(const std::filesystem::path& file) {
  return file.parent_path().lexically_normal().string();
}

}  // namespace

std::string write_failure_reason(int error_number) {
  std::string reason;
  // The switch is on the folded cause, so EACCES and EPERM share the EROFS text; an ungrouped
  // value falls to the default, which shows the original number.
  switch (cause_of(error_number)) {
    case EROFS: reason = "\xCE\xC4\xBC\xFE\xBC\xD0\xD6\xBB\xB6\xC1\xBB\xF2\xC3\xBB\xD3\xD0\xD0\xB4\xC8\xEB\xC8\xA8\xCF\xDE"; break;
    case ENOSPC: reason = "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xD2\xD1\xC2\xFA"; break;
    case ENOTDIR: reason = "\xC2\xB7\xBE\xB6\xD6\xD0\xD3\xD0\xCD\xAC\xC3\xFB\xB5\xC4\xCE\xC4\xBC\xFE\xD5\xBC\xD3\xC3\xC1\xCB\xCE\xC4\xBC\xFE\xBC\xD0\xB5\xC4\xCE\xBB\xD6\xC3"; break;
    case EISDIR: reason = "\xB8\xC3\xCE\xBB\xD6\xC3\xCA\xC7\xD2\xBB\xB8\xF6\xCE\xC4\xBC\xFE\xBC\xD0"; break;
    case ELOOP: reason = "\xB8\xC3\xCE\xBB\xD6\xC3\xCA\xC7\xD2\xBB\xB8\xF6\xB7\xFB\xBA\xC5\xC1\xB4\xBD\xD3\xA3\xAC\xB3\xCC\xD0\xF2\xB2\xBB\xBE\xAD\xD3\xC9\xC1\xB4\xBD\xD3\xD0\xB4\xC8\xEB"; break;
    case kFileNotWritable: reason = "\xCE\xC4\xBC\xFE\xD6\xBB\xB6\xC1\xBB\xF2\xC3\xBB\xD3\xD0\xD0\xB4\xC8\xEB\xC8\xA8\xCF\xDE"; break;
    case kUnreadableOriginal: reason = "\xD4\xAD\xCE\xC4\xBC\xFE\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xAC\xCE\xAA\xC3\xE2\xB8\xB2\xB8\xC7\xD4\xAD\xD3\xD0\xC4\xDA\xC8\xDD\xD2\xD1\xCD\xA3\xD6\xB9\xD0\xB4\xC8\xEB"; break;
    default: reason = "\xD0\xB4\xC8\xEB\xB3\xF6\xB4\xED\xA3\xA8\xB4\xED\xCE\xF3\xBA\xC5 " + std::to_string(error_number) + "\xA3\xA9"; break;
  }
  return reason;
}

std::string_view write_failure_sequel(WriteRetry retry) {
  // 此后的修改不会保存到该文件，请处理后再继续。 / 未写入的内容留在内存中，程序会自动重试，问题解决后即写入该文件。
  return retry == WriteRetry::automatic
             ? "\xCE\xB4\xD0\xB4\xC8\xEB\xB5\xC4\xC4\xDA\xC8\xDD\xC1\xF4\xD4\xDA\xC4\xDA\xB4\xE6\xD6\xD0\xA3\xAC\xB3\xCC\xD0\xF2\xBB\xE1\xD7\xD4\xB6\xAF\xD6\xD8\xCA\xD4\xA3\xAC\xCE\xCA\xCC\xE2\xBD\xE2\xBE\xF6\xBA\xF3\xBC\xB4\xD0\xB4\xC8\xEB\xB8\xC3\xCE\xC4\xBC\xFE\xA1\xA3"
             : "\xB4\xCB\xBA\xF3\xB5\xC4\xD0\xDE\xB8\xC4\xB2\xBB\xBB\xE1\xB1\xA3\xB4\xE6\xB5\xBD\xB8\xC3\xCE\xC4\xBC\xFE\xA3\xAC\xC7\xEB\xB4\xA6\xC0\xED\xBA\xF3\xD4\xD9\xBC\xCC\xD0\xF8\xA1\xA3";
}

std::string write_failure_text(const std::filesystem::path& file, int error_number, std::string_view sequel) {
  const std::string reason = write_failure_reason(error_number);
  return "\xCE\xC4\xBC\xFE\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC\xA3\xBA" + gbk_name(file) + "\r\n\xD4\xAD\xD2\xF2\xA3\xBA" + reason + "\r\n" + std::string(sequel);
}

std::string write_failure_text(const std::filesystem::path& file, int error_number, WriteRetry retry) {
  return write_failure_text(file, error_number, write_failure_sequel(retry));
}

void WriteFailureReport::set_teller(Teller teller) {
  std::lock_guard guard(lock_);
  teller_ = std::move(teller);
}

void WriteFailureReport::set_seller(SellerPort* seller) {
  std::lock_guard guard(lock_);
  seller_ = seller;
}

void WriteFailureReport::failed(const std::filesystem::path& file, int error_number, std::string_view sequel) {
  Teller teller;
  SellerPort* seller = nullptr;
  {
    std::lock_guard guard(lock_);
    // The key is inserted while the lock is held, so of two threads failing the same way at once
    // only one goes on to tell; the hooks are copied here and called after the lock is released.
    if (!told_.emplace(folder_key(file), cause_of(error_number), std::string(sequel)).second) return;
    teller = teller_;
    seller = seller_;
  }
  const std::string text = write_failure_text(file, error_number, sequel);
  // A teller set by set_teller takes precedence over the seller; with neither, nothing is shown.
  if (teller) {
    teller(text);
  } else if (seller != nullptr) {
    seller->notice({text, "\xCC\xE1\xCA\xBE", 48});
  }
}

void WriteFailureReport::failed(const std::filesystem::path& file, int error_number, WriteRetry retry) {
  failed(file, error_number, write_failure_sequel(retry));
}

void WriteFailureReport::succeeded(const std::filesystem::path& file) {
  std::lock_guard guard(lock_);
  // The empty check spares building the key in the common case; otherwise every told cause of the
  // folder goes, whatever its errno group or sequel.
  if (told_.empty()) return;
  const std::string key = folder_key(file);
  std::erase_if(told_, [&](const auto& entry) { return std::get<0>(entry) == key; });
}

void WriteFailureReport::reset() {
  std::lock_guard guard(lock_);
  told_.clear();
  teller_ = nullptr;
}

WriteFailureReport& write_failure_report() {
  static WriteFailureReport report;
  return report;
}

}  // namespace tavrilo::platform
