#pragma once
// Failed writes of the program's own files (backups, settings, sessions, cookies) are told
// to the seller, so that nothing is taken for saved that was not. A cause is the folder
// of the file together with the kind of failure (read-only folder, full disk, a file where
// a folder should be, an original that could not be read, ...): each cause is told once,
// not at every attempt, and once more only after a write into that folder succeeded again.
//
// The report is process-wide, like the file system it watches. It tells through the
// seller's notice, which never waits for the seller, so that a backup worker that fails
// never blocks on a window.

#include "platform/seller_port.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

namespace tavrilo::platform {

// The cause of a file that exists but could not be read, so that writing it would have
// replaced content that was never seen.
inline constexpr int kUnreadableOriginal = -1;
// The cause of a file that may not be written in a folder that may (a read-only file, one
// without the right to write it).
inline constexpr int kFileNotWritable = -2;

// Whether the writer of a file tries a failed write again by itself: a file written only
// when the seller acts, or one whose writer keeps what it could not write and writes it
// once it can. The message tells the seller which, so that it never says the opposite of
// what happens.
enum class WriteRetry { none, automatic };

// Why a write failed with `error_number`, in a few words (GBK text).
std::string write_failure_reason(int error_number);
// What a writer that says `retry` does after a failure, as the message ends (GBK text).
std::string_view write_failure_sequel(WriteRetry retry);
// The message for a failed write of `file` (GBK text), ending with `sequel`: what the
// writer of the file does next, in its own words.
std::string write_failure_text(const std::filesystem::path& file, int error_number, std::string_view sequel);
std::string write_failure_text(const std::filesystem::path& file, int error_number,
                               WriteRetry retry = WriteRetry::none);

class WriteFailureReport {
 public:
  // Receives each message to show (GBK); the seller's notice when not set.
  using Teller = std::function<void(const std::string& text)>;

  void set_teller(Teller teller);
  // The seller told when no teller is set (none: nobody is told); must outlive its use.
  void set_seller(SellerPort* seller);
  // A write of `file` failed with `error_number` (an errno value, or kUnreadableOriginal).
  // Writers of one folder that do different things after a failure (one tries again by
  // itself, one does not) are each told once per cause, each in its own words.
  void failed(const std::filesystem::path& file, int error_number, std::string_view sequel);
  void failed(const std::filesystem::path& file, int error_number, WriteRetry retry = WriteRetry::none);
  // A write of `file` succeeded: its folder's causes may be told again.
  void succeeded(const std::filesystem::path& file);
  // Forgets every cause told and the teller (a new run); the seller stays.
  void reset();

 private:
  std::mutex lock_;
  Teller teller_;
  SellerPort* seller_ = nullptr;
  // Folder, cause and what the writer does next.
  std::set<std::tuple<std::string, int, std::string>> told_;
};

WriteFailureReport& write_failure_report();

}  // namespace tavrilo::platform
