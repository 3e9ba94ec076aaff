#pragma once
// The backups of one item store: the automatic backups every 30 seconds and after every
// save (the last-data file and the day's whole-day file), the backup before a batch edit,
// the export, and the imports of the menu and of the start-up.
//
// The last-data file is what a restart reads first, so it is written first, and always
// whole: through a temporary file renamed over it, the file it replaces kept as an earlier
// generation (backup_generations.h). The whole-day file only grows (whole_day_file.h). A
// list replaced as a whole (an import, 删除全部, a new run writing over the last run's
// list) is kept under a name of its own before the next backup writes over it, so no
// number of later backups rotates it away. The automatic backups write only a list that
// changed since the day's files were written, or since the start-up import took it from a
// file whole. A list the seller emptied (删除全部, every row deleted) is written as an
// empty last data, so that the next start does not bring the rows back; an empty list
// that was never anything else writes nothing.

#include "items/backup_names.h"
#include "items/backup_schedule.h"
#include "items/backup_text.h"
#include "items/item_store.h"
#include "items/list_change_log.h"
#include "items/whole_day_file.h"

#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/seller_port.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace tavrilo::items {

// Captions of 标签_备份时间 after the time of the backup.
inline constexpr std::string_view kBackupDoneExport = " 商品数据已备份！";
inline constexpr std::string_view kBackupDoneAuto = " 商品数据已自动备份！";
inline constexpr std::string_view kExportDoneMessage = "备份完成";
inline constexpr std::string_view kExportFailedMessage = "备份失败，请检查所选文件夹能否写入";
inline constexpr std::string_view kExportFolderPrompt = "请选择保存到的文件夹";
inline constexpr std::string_view kImportFilter = "文本文件（*.txt）|*.txt";
inline constexpr std::string_view kImportUnreadableMessage = "无法读取所选的文件";
// Hints of the start-up import of the last backup.
inline constexpr std::string_view kLastDataMissingHint = "没有找到上次的备份数据";
inline constexpr std::string_view kLastDataUnreadableHint = "上次的备份数据无法读取：";
// What each writer of the data folder does after a failed write, at the end of the box
// that tells the failure: the automatic backups try the list again at every turn of the
// timer; the backup before a batch edit is written once, as the edit starts; the final
// backups are the program's last act.
inline constexpr std::string_view kAutoBackupFailedSequel =
    "商品列表仍在内存中，自动备份每30秒重试一次，问题解决后即写入该文件。";
inline constexpr std::string_view kBeforeBatchEditFailedSequel = "批量编辑照常进行，编辑前的列表不会再写入该文件。";
inline constexpr std::string_view kFinalBackupFailedSequel = "程序正在结束，不会再写入该文件。";
// The note the next start shows for a final last data that could not be written (that
// start brings back an earlier list).
inline constexpr std::string_view kFinalBackupUnwrittenNote = "程序结束时未能写入备份文件：";

// The lock a closing copy of the program holds while it writes its final backups, in the
// program folder: a copy that starts meanwhile waits for it before it reads a list.
inline constexpr std::string_view kFinalBackupsLockName = ".final-backups.lock";

enum class BackupOutcome {
  Written,
  Skipped,  // the seller chose no export folder
  Empty,    // the list holds no record: nothing written, earlier files stay
  Failed,   // the file could not be read or written; the old file is untouched
};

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
  // The file to import, as the dialog listed it, or nothing when it was cancelled.
  virtual std::optional<std::filesystem::path> choose_import_file(const std::filesystem::path& initial_folder,
                                                                  std::string_view filter) = 0;
  // The folder to export into, or nothing when no folder was chosen.
  virtual std::optional<std::filesystem::path> choose_export_folder(std::string_view prompt) = 0;
};

// The start-up import of the last backup.
struct LastDataImport {
  enum class Outcome { Imported, Missing, Unreadable };
  Outcome outcome = Outcome::Missing;
  std::filesystem::path path;  // the file imported (or that could not be read)
  ImportedLines lines;
};

struct BackupServiceOptions {
  std::filesystem::path program_folder;
  const platform::Clock* clock = nullptr;  // the system clock when not given
  BackupObserver* observer = nullptr;
  // Writes the parts of every file; backup_part_write when not given (tests give one that
  // fails part of the way).
  BackupPartWriter part_writer;
  // How another copy's lock on the day's file is waited for (tests give a manual clock and
  // pause); its bound is the end's (10 s unless given), see end_lock_waits.
  platform::LockWait day_file_wait;
  // Every failed write is told through platform::write_failure_report, once per cause.
};

// Automatic backups run on a worker thread of this object, one after another; the
// object's end waits for the backup in progress and for one still pending, so that the
// program's end never cuts a backup short.
class BackupService final : private ItemStoreListener {
 public:
  BackupService(ItemStore& store, BackupServiceOptions options);
  ~BackupService() override;
  BackupService(const BackupService&) = delete;
  BackupService& operator=(const BackupService&) = delete;

  BackupSchedule& schedule() { return schedule_; }
  // Attaches the observer told of every backup written (the main window's 标签_备份时间);
  // none detaches it. Once this returns, the old observer is no longer called.
  void set_observer(BackupObserver* observer);
  std::filesystem::path backup_folder() const;

  // The file of a kind at the current time (the export file is named by the caller).
  std::filesystem::path backup_file_path(BackupKind kind) const;
  // The export file in `folder` for `record_count` records at the current time.
  std::filesystem::path export_file_path(const std::filesystem::path& folder, std::size_t record_count) const;

  // Writes `records` to `path` on the calling thread: the file of `kind` at the current
  // time when no path is given (an export names its file). A file written whole (not the
  // day's) lets go of each chunk of the rows it was handed once their lines are made:
  // handed the only snapshot of a list the store goes on changing, it holds no record the
  // store replaced behind its write.
  BackupOutcome backup_write(BackupKind kind, ItemRows records, const std::filesystem::path& path = {});
  // The same for the store's list as it stands now.
  BackupOutcome backup_write(BackupKind kind, const std::filesystem::path& path = {});

  // Writes the list as it stands now into the file of `kind` named for this moment (not
  // an export), on the worker, and returns at once: the before-batch-edit backup, which
  // the edit does not wait for. Such backups are written in the order they were started,
  // each whole, before an automatic backup started after them, and told as every backup
  // is (the observer, the log, the write-failure report).
  void backup_start(BackupKind kind);

  // Starts the two automatic backups (last data, then the whole day) of the list as it
  // stands now, on the worker, and returns at once. A start while a backup is still
  // waiting replaces it with the newer list. A start while an edit in steps holds the list
  // half done (an import of this object still putting its rows in, a batch edit between
  // its turns: a save or a collection's end meanwhile) waits for the edit's end, and is
  // made then with the list whole: half a file, or part of a batch, is no list for a
  // restart to find. An import's end makes it; a batch edit starts the backups itself
  // once its last row is done. A list that has not changed since the last automatic
  // backup of the day, or since the start-up import took it whole from a file still as it
  // was, is not written again (the timer is set again all the same).
  void backup_start_auto();
  // The same two backups of the list as it stands now, on the calling thread, under the
  // same rule: the final backups at the program's end. A failure is told as theirs, and
  // left for the next start to tell. True when the last data holds the list afterwards
  // (written, or unchanged since it was).
  bool backup_auto_now();
  // The timer's tick: starts the automatic backups when they are due and no edit in steps
  // (an import still coming in, a batch edit between its turns) holds the list half done.
  // True when started.
  bool backup_timer_tick();
  // Waits until no backup started on the worker is pending or running.
  void wait_idle();
  // The program's end: a wait for another copy's lock on the day's file under way ends now
  // (the final backups write the same list again), and the waits that follow end with
  // the bound of the day-file wait counted from now. A day's file left without the list
  // is said in the log and in the note for the next start.
  void end_lock_waits();

  // The import menu: choose a file, append its records to the item list. Gives the
  // number of records appended. Lines that are no records are counted in a message.
  std::size_t backup_import(BackupDialogs& dialogs);
  // Appends the records of one file; nothing appended when the file cannot be read.
  // `seller` is pumped while the file is read.
  ImportedLines backup_import_file(const std::filesystem::path& file,
                                   platform::SellerPort& seller = platform::quiet_port());
  // The last data the start-up import takes (newest_last_data), or nothing.
  std::optional<std::filesystem::path> last_data_backup_path() const;
  // The start-up import of that file, with the import's report of skipped lines; a
  // missing or unreadable file is only told in the result.
  LastDataImport backup_import_last_data(platform::SellerPort& seller);

  // The export menu: choose a folder, write the list into a new file there, confirm.
  BackupOutcome backup_export(BackupDialogs& dialogs);

  // The bytes the last whole-day backup added to the day's file.
  std::uint64_t whole_day_appended_bytes() const;

 private:
  // Appends the records of one file to the list. `last_data`: the start-up import, after
  // which a list that holds the file as it is (empty before, every line a record, no other
  // change between the import's own appends) is not written again until it changes.
  ImportedLines import_file(const std::filesystem::path& file, platform::SellerPort& seller, bool last_data);

  void item_store_changed(const ItemStoreChange& change) override;
  // True for an empty list that the seller emptied (it had rows in this run): its last
  // data is written, empty.
  bool emptied_by_seller(const ItemRows& records) const;
  // A list replaced as a whole: the last data is kept under its own name before the next
  // backup writes over it.
  void note_list_replaced(ReplacedBy why, std::uint64_t revision,
                          std::optional<std::pair<std::uint64_t, std::uint64_t>> continues = std::nullopt);
  // Keeps the last data at `last_data` under its own name when a write of the list of
  // `revision` replaces a list replaced as a whole.
  void keep_replaced_list(const std::filesystem::path& last_data, std::uint64_t revision);

  // The automatic backups asked for while edits in steps were open, started once none is.
  void start_auto_asked_during_edits();

  void worker_loop();
  // backup_write, a failure told to the seller ending with `sequel` (empty: the caller
  // tells it, as the export does).
  BackupOutcome write_kind(BackupKind kind, ItemRows records, const std::filesystem::path& given_path,
                           std::string_view sequel);
  // The backup text of `records` into a new file that replaces `path`, the replaced file
  // kept as an earlier generation; each chunk of `records` let go once written.
  bool write_replacing(const std::filesystem::path& path, ItemRows records, std::string_view sequel,
                       bool keeps_replaced_lists);
  bool make_folder_for(const std::filesystem::path& path, std::string_view sequel);
  static void report_write(const std::filesystem::path& path, bool written, int error, std::string_view sequel);
  // The lines of `records` the day's file at `path` lacks, appended to it.
  bool write_whole_day(const std::filesystem::path& path, const ItemRows& records, std::string_view sequel);
  // Writes the two automatic backups of `rows` unless files hold them already; `at_end`:
  // the final backups. True when the last data holds the list afterwards.
  bool write_auto_pair(const ItemRows& rows, bool at_end);
  std::string date_text() const;

  ItemStore& store_;
  std::filesystem::path program_folder_;
  const platform::Clock& clock_;
  // Guards observer_ while it is called, so that a detached observer is never called.
  std::mutex observer_mutex_;
  BackupObserver* observer_;
  BackupPartWriter part_writer_;
  BackupSchedule schedule_;

  // One whole-day append at a time, with the day file's table of lines, and the rows the
  // list's changes touched since the day's file last took the list.
  mutable std::mutex whole_day_mutex_;
  WholeDayFile whole_day_;
  ListChangeLog item_changes_;
  // The waits for the day file's lock: ended by `day_file_stop_` during the run, bounded
  // by `day_file_deadline_` once the end began.
  platform::LockWait day_file_wait_;
  std::stop_source day_file_stop_;
  std::mutex day_file_end_mutex_;
  std::optional<std::chrono::steady_clock::time_point> day_file_deadline_;

  // Lists replaced as a whole whose last data is still to be kept: why, when, and the
  // list's revision right after the change (a write of an older list keeps nothing yet).
  struct Replacement {
    ReplacedBy why;
    platform::DateTime when;
    std::uint64_t revision;
    // An import into an empty list that took a file whole: the list goes on from that
    // file (its device and inode), which is then no list replaced.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> continues;
  };
  std::mutex replaced_mutex_;
  std::deque<Replacement> replaced_;

  // The list the day's two automatic backup files hold: its revision and the date.
  std::mutex backed_up_mutex_;
  std::optional<std::pair<std::uint64_t, std::string>> backed_up_;
  // The list the start-up import took whole from a file, and the file as it was then
  // (device, inode, size, time written): while both stay so, the list is on the disk.
  struct Loaded {
    std::uint64_t revision = 0;
    std::filesystem::path path;
    struct stat file {};
  };
  std::optional<Loaded> loaded_;  // guarded by backed_up_mutex_

  // The rows of the item list as its last change left them, and the revision of the last
  // change that emptied a list holding rows (0: none in this run).
  std::atomic<std::size_t> items_seen_{0};
  std::atomic<std::uint64_t> emptied_revision_{0};

  // A backup of one list into one file, started by backup_start.
  struct Started {
    BackupKind kind;
    ItemRows rows;
    std::filesystem::path path;
  };
  std::mutex worker_mutex_;
  std::condition_variable worker_wake_;
  std::condition_variable worker_idle_;
  std::deque<Started> started_;
  std::optional<ItemRows> pending_;
  bool running_ = false;
  bool stopping_ = false;
  // Whether the automatic backups were asked for while an edit in steps was open.
  bool auto_after_edits_ = false;
  std::thread worker_;
};

}  // namespace tavrilo::items
