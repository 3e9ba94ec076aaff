#pragma once
// Backups, export and import of the item list.
//
// The item list lives in memory only, so every record is written to files in the folder
// 商品数据 under the program folder: automatically every 30 seconds and after every save
// in the editor, into the day's whole-day file (every record version seen that day) and
// the last-data file (the last state); before every batch edit into a file of its own;
// and on request into an export file in a folder the seller chooses. Every line of these
// files is one record scrambled under the backup key; lines end in CR LF.
//
// Files are written through a temporary file renamed over the old one, so a crash or the
// program's end in the middle of a write leaves the previous file whole. A file that a
// write replaces is kept as an earlier generation (a few at most), so that no backup write
// destroys the only copy of a list. The automatic backups write only a list that changed
// since the day's files were written.

#include "items/item_store.h"

#include "platform/clock.h"
#include "platform/program_folder.h"
#include "platform/seller_port.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavrilo::items {

enum class BackupKind : int {
  WholeDay = 0,         // the day's file of every record version seen
  Export = 1,           // a file the seller chose
  LastData = 2,         // the last state of the list
  BeforeBatchEdit = 3,  // the list just before a batch edit
};

// The key every backup, export and import line is scrambled under.
inline constexpr std::string_view kBackupKey = "73061942850";
inline constexpr std::string_view kBackupFolderName = "商品数据";
inline constexpr std::string_view kBackupLineEnd = "\r\n";
inline constexpr std::chrono::milliseconds kAutoBackupPeriod{30000};

// Captions of 标签_备份时间 after the time of the backup.
inline constexpr std::string_view kBackupDoneExport = " 商品数据已备份！";
inline constexpr std::string_view kBackupDoneAuto = " 商品数据已自动备份！";
inline constexpr std::string_view kExportDoneMessage = "备份完成";
inline constexpr std::string_view kExportFailedMessage = "备份失败，请检查所选文件夹能否写入";
inline constexpr std::string_view kExportFolderPrompt = "请选择保存到的文件夹";
inline constexpr std::string_view kImportFilter = "文本文件（*.txt）|*.txt";
// Hints of the start-up import of the last backup.
inline constexpr std::string_view kLastDataMissingHint = "没有找到上次的备份数据";
inline constexpr std::string_view kLastDataUnreadableHint = "上次的备份数据无法读取：";

enum class BackupOutcome {
  Written,
  Skipped,  // publishing runs: automatic and before-batch-edit backups wait
  Empty,    // the list holds no record: nothing written, earlier files stay
  Failed,   // the file could not be read or written; the old file is untouched
};

// Writes a file's complete bytes, replacing the old file only once the new one is whole.
using BackupFileWriter =
    std::function<bool(const std::filesystem::path& path, const std::string& bytes)>;

// The file writer used unless a test gives another: a temporary file in the same folder,
// synced and renamed over the old one.
bool backup_file_write_atomically(const std::filesystem::path& path, const std::string& bytes);

// Told when a backup was written. Called on the thread that wrote it (a backup worker
// for the automatic backups), so a window marshals it to the GUI thread.
class BackupObserver {
 public:
  virtual ~BackupObserver() = default;
  // `caption` is the new text of 标签_备份时间.
  virtual void backup_written(BackupKind kind, const std::string& caption) = 0;
};

// The file and folder choices of the import and export menus; the window implements them
// with its dialogs, tests answer them. Their seller is told how an import or export went,
// and its windows run while a long import is read.
class BackupDialogs {
 public:
  virtual ~BackupDialogs() = default;
  virtual platform::SellerPort& seller() = 0;
  // The file to import (GBK path), or nothing when the dialog was cancelled.
  virtual std::optional<std::string> choose_import_file(const std::string& initial_folder,
                                                        std::string_view filter) = 0;
  // The folder to export into (GBK path), or nothing when no folder was chosen.
  virtual std::optional<std::string> choose_export_folder(std::string_view prompt) = 0;
};

// The timer 时钟_自动备份数据: every backup stops it when it starts and sets it again to 30
// seconds when it ends, so that 30 seconds pass after the last backup before the next
// automatic one, also when a backup was skipped. Safe to use from several threads.
class BackupSchedule {
 public:
  explicit BackupSchedule(const platform::Clock& clock, std::chrono::milliseconds period = kAutoBackupPeriod);

  void stop();
  void rearm();
  // True when the timer runs and its period has passed.
  bool due() const;
  // When the next automatic backup is due; nothing while the timer is stopped.
  std::optional<std::chrono::steady_clock::time_point> next_due() const;

 private:
  const platform::Clock& clock_;
  std::chrono::milliseconds period_;
  mutable std::mutex mutex_;
  bool armed_ = true;
  std::chrono::steady_clock::time_point due_at_;
};

// What an import file held.
struct ImportedLines {
  std::vector<std::string> records;  // 35 fields each, in file order
  std::size_t skipped = 0;           // lines that were not records of the key or had a wrong field count
  std::size_t added = 0;             // records backup_import_file moved into the store
  bool unreadable = false;           // the file could not be read (nothing was added)
};

// Reads the lines of an import file: each line deciphered under the backup key; a line of
// 35 fields is taken as it is, a line of 34 fields (files written before the size-chart
// field existed) gets an empty 35th field; any other line is skipped and counted. Blank
// lines are passed over without counting.
ImportedLines backup_import_lines(std::string_view file_bytes);

// The file text of a list: every record scrambled, each line ending in CR LF.
std::string backup_file_text(const ItemRows& records);

// The same text chunk by chunk (whole lines, about `chunk_bytes` each), for a write that
// never holds the whole file. `records` must outlive the source.
platform::ChunkSource backup_file_chunks(const ItemRows& records, std::size_t chunk_bytes);

// Chunk size of backup writes: large enough that a write costs little, small enough that
// its buffer stays warm in the cache.
inline constexpr std::size_t kBackupChunkBytes = 1 << 20;

// The whole-day file's new text: the old file's lines followed by the new ones, every
// later duplicate of a line removed (the first stays in place), each line ending in CR LF.
// The whole texts in memory: the rule, for small texts; the backups merge with
// WholeDayMerge.
std::string backup_whole_day_merge(std::string_view old_file_bytes, std::string_view new_lines);

// The hash a whole-day merge keeps of a line (never 0).
using BackupLineHash = std::uint64_t (*)(std::string_view line);
std::uint64_t backup_line_hash(std::string_view line);

// The whole-day merge of backup_whole_day_merge for the day's file and a list, part by part
// and in bounded memory: the old file is read block by block and only a hash and a place
// are kept of each of its lines, and only a hash of each record's line, so that neither
// the old file nor the new text ever stands whole in memory. Lines whose hashes agree are
// compared byte for byte (the old line read again from its place, the record scrambled
// again) before one is dropped, so a hash that two lines share never loses either.
class WholeDayMerge {
 public:
  // `records` must outlive the merge. `hash` is for tests that make lines share hashes.
  explicit WholeDayMerge(const ItemRows& records, std::size_t chunk_bytes = kBackupChunkBytes,
                         BackupLineHash hash = backup_line_hash);
  ~WholeDayMerge();
  WholeDayMerge(const WholeDayMerge&) = delete;
  WholeDayMerge& operator=(const WholeDayMerge&) = delete;

  // Opens the day's old file. True when it opened or there is none; false when a file
  // exists that cannot be read (merging without it would drop the day's earlier lines).
  bool open_old(const std::filesystem::path& path);
  // The next part of the merged file; failed (errno set) when the old file cannot be read
  // to its end.
  platform::ChunkStep next(std::string& chunk);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Earlier generations of a backup file: a file that a backup replaces is kept under its
// own name with "-之前第N份" before its end (inside the closing "】" where the name has
// one), N from 1 (the newest) to kBackupGenerations; the oldest goes when a newer comes.
inline constexpr int kBackupGenerations = 3;
std::string backup_generation_path(std::string_view gbk_path, int generation);

// One file of the backup folder as the import dialog lists it.
struct BackupFileEntry {
  std::string name;  // GBK file name, whole
  std::string path;  // GBK path
  std::optional<platform::DateTime> written;  // local time of the last write
  std::uint64_t bytes = 0;
};

// The text files of the backup folder (earlier generations included), the latest written
// first. Temporary files of writes in progress are not listed.
std::vector<BackupFileEntry> backup_files_list(const std::string& gbk_folder);

// The number of records a backup file holds (its lines that are not blank), read block by
// block; nothing when it cannot be read or `stop` was asked for.
std::optional<std::size_t> backup_file_record_count(const std::string& gbk_path, std::stop_token stop = {});

// The start-up import of the last backup.
struct LastDataImport {
  enum class Outcome { Imported, Missing, Unreadable };
  Outcome outcome = Outcome::Missing;
  std::string path;  // GBK path of the file imported (or that could not be read)
  ImportedLines lines;
};

struct BackupServiceOptions {
  std::string program_folder;  // GBK name of the program folder
  const platform::Clock* clock = nullptr;  // the system clock when not given
  // True while publishing runs; automatic and before-batch-edit backups are skipped then.
  std::function<bool()> publishing_active;
  BackupObserver* observer = nullptr;
  BackupFileWriter file_writer;  // backup_file_write_atomically when not given
  // Every failed write is told through platform::write_failure_report, once per cause.
};

// The backups of one item store. Automatic backups run on a worker thread of this
// object, one after another; the object's end waits for the backup in progress and for
// one still pending, so that the program's end never cuts a backup short.
class BackupService {
 public:
  BackupService(ItemStore& store, BackupServiceOptions options);
  ~BackupService();
  BackupService(const BackupService&) = delete;
  BackupService& operator=(const BackupService&) = delete;

  BackupSchedule& schedule() { return schedule_; }
  // Attaches the observer told of every backup written (the main window's 标签_备份时间);
  // none detaches it. Once this returns, the old observer is no longer called.
  void set_observer(BackupObserver* observer);
  std::string backup_folder() const;

  // The file of a kind at the current time (the export file is named by the caller).
  std::string backup_file_path(BackupKind kind) const;
  // The export file name in `folder` for `record_count` records at the current time.
  std::string export_file_path(std::string_view folder, std::size_t record_count) const;

  // Writes `records` to the file of `kind` (`export_file_path` for an export) on the
  // calling thread.
  BackupOutcome backup_write(BackupKind kind, const ItemRows& records,
                             std::string_view export_file_path = {});
  // The same for the store's list as it stands now.
  BackupOutcome backup_write(BackupKind kind, std::string_view export_file_path = {});

  // Starts the two automatic backups (whole day, then last data) of the list as it stands
  // now, on the worker, and returns at once; nothing while publishing runs. A start while
  // a backup is still waiting replaces it with the newer list. A list that has not changed
  // since the last automatic backup of the day is not written again (the timer is set
  // again all the same).
  void backup_start_auto();
  // The same two backups of the list as it stands now, on the calling thread (the final
  // backup at the program's end), under the same rule.
  void backup_auto_now();
  // The timer's tick: starts the automatic backups when they are due. True when started.
  bool backup_timer_tick();
  // Waits until no automatic backup is pending or running.
  void wait_idle();

  // The import menu: choose a file, append its records to the item list. Gives the
  // number of records appended. Lines that are no records are counted in a message.
  std::size_t backup_import(BackupDialogs& dialogs);
  // Appends the records of one file; nothing appended when the file cannot be read.
  // `seller` is pumped while long lines are deciphered.
  ImportedLines backup_import_file(const std::string& gbk_path, platform::SellerPort& seller = platform::quiet_port());
  // The newest last-data file of the backup folder (by the date in its name), or nothing.
  std::optional<std::string> last_data_backup_path() const;
  // The start-up import of the newest last-data file, with the import's report of skipped
  // lines; a missing or unreadable file is only told in the result.
  LastDataImport backup_import_last_data(platform::SellerPort& seller);

  // The export menu: choose a folder, write the list into a new file there, confirm.
  BackupOutcome backup_export(BackupDialogs& dialogs);

 private:
  void worker_loop();
  // `report`: a failure goes to the write-failure report (the export tells its own).
  bool write_bytes(const std::string& gbk_path, const std::string& bytes, bool report = true);
  // The backup text of `records` written chunk by chunk (whole through file_writer_).
  bool write_records(const std::string& gbk_path, const ItemRows& records, bool report = true);
  bool make_folder_for(const std::filesystem::path& path, bool report);
  static void report_write(const std::filesystem::path& path, bool written, int error, bool report);
  // The whole-day merge of `records` into the day's file at `gbk_path`.
  bool write_whole_day(const std::string& gbk_path, const ItemRows& records);
  // Writes the two automatic backups of `rows` unless the day's files hold them already.
  void write_auto_pair(const ItemRows& rows);
  // Keeps the file at `path` as the newest earlier generation before it is replaced; gives
  // how it was kept, so that a failed write can put everything back.
  enum class Kept { nothing, linked, moved };
  static Kept keep_generation(const std::string& gbk_path);
  static void restore_generation(const std::string& gbk_path, Kept kept);
  std::string backup_time_text() const;
  std::string date_text() const;

  ItemStore& store_;
  std::string program_folder_;
  const platform::Clock& clock_;
  std::function<bool()> publishing_active_;
  // Guards observer_ while it is called, so that a detached observer is never called.
  std::mutex observer_mutex_;
  BackupObserver* observer_;
  BackupFileWriter file_writer_;
  BackupSchedule schedule_;

  // One whole-day merge at a time: two merges reading the same old file would each
  // drop what the other added.
  std::mutex whole_day_mutex_;

  // The list the day's two automatic backup files hold: its revision and the date.
  std::mutex backed_up_mutex_;
  std::optional<std::pair<std::uint64_t, std::string>> backed_up_;

  std::mutex worker_mutex_;
  std::condition_variable worker_wake_;
  std::condition_variable worker_idle_;
  std::optional<ItemRows> pending_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tavrilo::items
