#include "items/backup_service.h"

#include "items/backup_generations.h"
#include "items/backup_import.h"
#include "items/backup_listing.h"
#include "items/unwritten_at_end.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"
#include "web/message_box.h"
#include "web/time_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>

namespace tavrilo::items {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMessageTitle = "提示";
// System-modal exclamation box with OK; system-modal information box with OK.
constexpr int kStyleExclamation = 4144;
constexpr int kStyleInformation = 4160;

// Records an import appends between two turns of the windows' events.
constexpr std::size_t kImportRowsPerTurn = 8192;

void show_message(platform::SellerPort& seller, std::string_view text, int style) {
  web::message_box_owned(seller, text, style, kMessageTitle);
}

void import_report(platform::SellerPort& seller, const ImportedLines& imported) {
  if (imported.skipped > 0) {
    show_message(seller, "导入了" + std::to_string(imported.added) + "个商品，另有" +
                     std::to_string(imported.skipped) + "行不是完整的商品数据，已跳过",
                 kStyleExclamation);
  }
}

std::string log_path(const fs::path& path) { return platform::gbk_name(path); }

// How long the end waits for another copy's lock on the day's file, unless told otherwise.
constexpr std::chrono::milliseconds kDayFileEndBound{10000};
// After the holder of the day file's lock, in the log.
constexpr std::string_view kDayFileHeldTail = "正占用当天的备份文件，正在等待它放开……";

}  // namespace

// ---- service --------------------------------------------------------------------------------

BackupService::BackupService(ItemStore& store, BackupServiceOptions options)
    : store_(store),
      program_folder_(std::move(options.program_folder)),
      clock_(options.clock ? *options.clock : platform::system_clock()),
      observer_(options.observer),
      part_writer_(options.part_writer ? std::move(options.part_writer) : BackupPartWriter(backup_part_write)),
      schedule_(clock_),
      day_file_wait_(std::move(options.day_file_wait)) {
  if (!day_file_wait_.bound) day_file_wait_.bound = kDayFileEndBound;
  // This run's first last data replaces the last run's list, whatever the run does first.
  replaced_.push_back({ReplacedBy::new_run, clock_.local_now(), 0, std::nullopt});
  store_.add_listener(*this);
  items_seen_ = store_.count(StoreList::Items);
  worker_ = std::thread([this] { worker_loop(); });
}

BackupService::~BackupService() {
  store_.remove_listener(*this);
  // The backups still to come wait no longer for another copy than the end does.
  end_lock_waits();
  {
    std::lock_guard guard(worker_mutex_);
    stopping_ = true;
  }
  worker_wake_.notify_all();
  worker_.join();
}

fs::path BackupService::backup_folder() const { return program_folder_ / platform::fs_path(kBackupFolderName); }

std::string BackupService::date_text() const { return backup_date_text(clock_.local_now()); }

fs::path BackupService::backup_file_path(BackupKind kind) const {
  if (kind == BackupKind::Export) return {};
  return backup_folder() / platform::fs_path(backup_file_name(kind, clock_.local_now()));
}

fs::path BackupService::export_file_path(const fs::path& folder, std::size_t record_count) const {
  return folder / platform::fs_path(export_file_name(record_count, clock_.local_now()));
}

// ---- lists replaced as a whole ------------------------------------------------------------

void BackupService::item_store_changed(const ItemStoreChange& change) {
  if (change.list != StoreList::Items) return;
  item_changes_.take(change);
  // 删除全部 of a list that held nothing replaces nothing.
  const bool had_rows = items_seen_.exchange(change.after.size()) > 0;
  const bool emptied = change.after.empty() && had_rows &&
                       (change.kind == ItemStoreChange::Kind::Cleared || change.kind == ItemStoreChange::Kind::Removed);
  if (!emptied) return;
  emptied_revision_ = change.after.revision();
  note_list_replaced(ReplacedBy::delete_all, change.after.revision());
}

bool BackupService::emptied_by_seller(const ItemRows& records) const {
  // Revisions only grow: an empty list at or after an emptying change is one the seller
  // emptied, whatever came between.
  const std::uint64_t emptied = emptied_revision_;
  return records.empty() && emptied != 0 && records.revision() >= emptied;
}

void BackupService::note_list_replaced(ReplacedBy why, std::uint64_t revision,
                                       std::optional<std::pair<std::uint64_t, std::uint64_t>> continues) {
  std::lock_guard guard(replaced_mutex_);
  replaced_.push_back({why, clock_.local_now(), revision, continues});
}

void BackupService::keep_replaced_list(const fs::path& last_data, std::uint64_t revision) {
  std::optional<Replacement> last;
  {
    std::lock_guard guard(replaced_mutex_);
    // The changes this list holds already; a later one waits for a later list. The file
    // is named for the last of them, the one the seller did last.
    while (!replaced_.empty() && replaced_.front().revision <= revision) {
      last = replaced_.front();
      replaced_.pop_front();
    }
  }
  if (!last) return;
  const auto holds_a_list = [](const fs::path& file, struct stat& info) {
    // An empty last data (a list the seller emptied) holds nothing to keep.
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  };
  struct stat info {};
  fs::path source = last_data;
  if (!holds_a_list(source, info)) {
    // 删除全部 of a list the start-up import took from an earlier day's file: today has no
    // last data yet, and the list the seller emptied is kept from that file, under the
    // name he is told to look for.
    std::lock_guard guard(backed_up_mutex_);
    if (last->why != ReplacedBy::delete_all || !loaded_) return;
    source = loaded_->path;
  }
  if (source != last_data && !holds_a_list(source, info)) return;
  // The list goes on from the very file it replaces (the start-up import of today's last
  // data): nothing was replaced, and the earlier generations keep it as before.
  if (last->continues == std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino)) return;
  const fs::path kept = last_data.parent_path() / platform::fs_path(replaced_list_file_name(last->why, last->when));
  if (backup_keep_copy(source, kept)) {
    platform::log_line("保留被替换的数据：" + log_path(kept));
  }
}

// ---- writing ---------------------------------------------------------------------------------

bool BackupService::make_folder_for(const fs::path& path, std::string_view sequel) {
  // The data folder is made at start-up; should it have gone since, the backup makes it
  // again rather than lose the records.
  const fs::path folder = path.parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
      // Something else stands where the folder belongs, or its parent cannot be written.
      std::error_code type_error;
      const bool blocked = fs::exists(folder, type_error);
      if (!sequel.empty()) platform::write_failure_report().failed(path, blocked ? ENOTDIR : EACCES, sequel);
      return false;
    }
  }
  return true;
}

void BackupService::report_write(const fs::path& path, bool written, int error, std::string_view sequel) {
  if (sequel.empty()) return;
  if (written) {
    platform::write_failure_report().succeeded(path);
  } else {
    platform::write_failure_report().failed(path, error == 0 ? EIO : error, sequel);
  }
}

bool BackupService::write_replacing(const fs::path& path, ItemRows records, std::string_view sequel,
                                    bool keeps_replaced_lists) {
  if (!make_folder_for(path, sequel)) return false;
  int error = 0;
  const auto failed = [&](int number) {
    report_write(path, false, number, sequel);
    return false;
  };
  std::optional<platform::TemporaryFile> file = platform::TemporaryFile::create(path, false, &error);
  if (!file) return failed(error);
  // The new file is written whole before anything of the old one moves. An edit that
  // started with this backup rewrites the rows behind the write: what is written is let
  // go, so that only the rows not yet written stand twice (the edit does not wait).
  const std::uint64_t revision = records.revision();
  ItemRowsReadOnce rows(std::move(records));
  const platform::ChunkSource chunks = backup_file_chunks(rows, kBackupChunkBytes);
  std::string chunk;
  for (bool more = true; more;) {
    chunk.clear();
    more = chunks(chunk);
    errno = 0;
    if (!chunk.empty() && !part_writer_(file->fd(), chunk)) return failed(errno);
  }
  if (!file->sync()) return failed(errno);
  if (keeps_replaced_lists) keep_replaced_list(path, revision);
  if (!backup_commit_keeping_generations(*file)) return failed(errno);
  report_write(path, true, 0, sequel);
  return true;
}

void BackupService::end_lock_waits() {
  std::lock_guard guard(day_file_end_mutex_);
  if (day_file_deadline_) return;
  const platform::Clock& clock = day_file_wait_.clock != nullptr ? *day_file_wait_.clock : platform::system_clock();
  day_file_deadline_ = clock.steady_now() + *day_file_wait_.bound;
  day_file_stop_.request_stop();
}

bool BackupService::write_whole_day(const fs::path& path, const ItemRows& records, std::string_view sequel) {
  if (!make_folder_for(path, sequel)) return false;
  int error = 0;
  platform::LockWait wait = day_file_wait_;
  {
    std::lock_guard guard(day_file_end_mutex_);
    if (day_file_deadline_) {
      const platform::Clock& clock = wait.clock != nullptr ? *wait.clock : platform::system_clock();
      wait.bound = std::max(std::chrono::milliseconds(0),
                            std::chrono::ceil<std::chrono::milliseconds>(*day_file_deadline_ - clock.steady_now()));
    } else {
      wait.bound.reset();
      wait.stop = day_file_stop_.get_token();
    }
  }
  std::string holder;
  wait.waiting = [&](long pid) {
    holder = platform::lock_holder_text(pid);
    platform::log_line(holder + std::string(kDayFileHeldTail) + log_path(path));
  };
  const bool written = whole_day_.append_new_lines(path, records, part_writer_, &error, &item_changes_, wait);
  // The file holds this list whole: no later append asks for the changes before it.
  if (written) item_changes_.forget_through(records.revision());
  // A wait ended by the end is no failure: the final backups write the list again.
  if (error != ECANCELED) report_write(path, written, error, sequel);
  if (error == ETIMEDOUT) {
    unwritten_at_end_note(program_folder_, "程序结束时当天的备份文件未能写入（" +
                                               (holder.empty() ? platform::lock_holder_text(0) : holder) +
                                               "一直占用它）：" + log_path(path) + "，列表的 " +
                                               std::to_string(records.size()) + " 条商品未写入该文件");
  }
  return written;
}

std::uint64_t BackupService::whole_day_appended_bytes() const {
  std::lock_guard guard(whole_day_mutex_);
  return whole_day_.appended_bytes();
}

BackupOutcome BackupService::backup_write(BackupKind kind, const fs::path& path) {
  return backup_write(kind, store_.items(), path);
}

BackupOutcome BackupService::backup_write(BackupKind kind, ItemRows records, const fs::path& given_path) {
  const std::string_view sequel = kind == BackupKind::BeforeBatchEdit ? kBeforeBatchEditFailedSequel
                                  : kind == BackupKind::Export        ? std::string_view()
                                                                      : kAutoBackupFailedSequel;
  return write_kind(kind, std::move(records), given_path, sequel);
}

BackupOutcome BackupService::write_kind(BackupKind kind, ItemRows records, const fs::path& given_path,
                                        std::string_view sequel) {
  schedule_.stop();
  struct Rearm {
    BackupSchedule& schedule;
    ~Rearm() { schedule.rearm(); }
  } rearm{schedule_};

  // Every backup writes a snapshot of the list, so neither publishing (which marks records
  // as it goes) nor a collection holds it back: a publishing run of hours would otherwise
  // leave everything collected or published meanwhile in no file. An empty list writes
  // nothing, but for the last data of a list the seller emptied: the rows he deleted stay
  // deleted at the next start.
  if (records.empty() && !(kind == BackupKind::LastData && emptied_by_seller(records))) return BackupOutcome::Empty;

  const std::size_t count = records.size();
  fs::path path = given_path;
  bool written = false;
  switch (kind) {
    case BackupKind::WholeDay: {
      std::lock_guard guard(whole_day_mutex_);
      if (path.empty()) path = backup_file_path(kind);
      written = write_whole_day(path, records, sequel);
      break;
    }
    case BackupKind::Export:
      // The export says its own outcome to the seller.
      written = !path.empty() && write_replacing(path, std::move(records), sequel, false);
      break;
    case BackupKind::LastData:
    case BackupKind::BeforeBatchEdit:
      if (path.empty()) path = backup_file_path(kind);
      written = write_replacing(path, std::move(records), sequel, kind == BackupKind::LastData);
      break;
  }
  if (!written) {
    // A failed backup leaves its line in the log as a written one does: the seller's
    // report of the failure is gone once read, the log keeps it.
    platform::log_line("备份失败：" + log_path(path) + "，" + std::to_string(count) + "条");
    return BackupOutcome::Failed;
  }

  platform::log_line("备份：" + log_path(path) + "，" + std::to_string(count) + "条");
  std::lock_guard guard(observer_mutex_);
  if (observer_) {
    const std::string caption =
        web::时间_到文本(clock_.local_now(), 1, 0) +
        std::string(kind == BackupKind::Export ? kBackupDoneExport : kBackupDoneAuto);
    observer_->backup_written(kind, caption);
  }
  return BackupOutcome::Written;
}

void BackupService::set_observer(BackupObserver* observer) {
  std::lock_guard guard(observer_mutex_);
  observer_ = observer;
}

// ---- automatic backups -----------------------------------------------------------------------

bool BackupService::write_auto_pair(const ItemRows& rows, bool at_end) {
  const std::string date = date_text();
  {
    std::lock_guard guard(backed_up_mutex_);
    std::error_code ec;
    // Nothing changed since the day's files were written: writing them again would only
    // cost time and, for the last data, push an earlier generation out.
    // (An emptied list has no line for the day's file to hold.)
    const bool day_holds = backed_up_ && backed_up_->first == rows.revision() && backed_up_->second == date &&
                           (rows.empty() || fs::exists(backup_file_path(BackupKind::WholeDay), ec)) &&
                           fs::exists(backup_file_path(BackupKind::LastData), ec);
    // Nor since the start-up import took the list whole from a file that is still as it
    // was: a start that changes nothing writes nothing (a million rows are gigabytes),
    // whatever day that file is of.
    struct stat now {};
    const bool loaded_holds = loaded_ && loaded_->revision == rows.revision() &&
                              ::stat(loaded_->path.c_str(), &now) == 0 && now.st_dev == loaded_->file.st_dev &&
                              now.st_ino == loaded_->file.st_ino && now.st_size == loaded_->file.st_size &&
                              now.st_mtim.tv_sec == loaded_->file.st_mtim.tv_sec &&
                              now.st_mtim.tv_nsec == loaded_->file.st_mtim.tv_nsec;
    if (day_holds || loaded_holds) {
      schedule_.rearm();
      return true;
    }
  }
  const std::string_view sequel = at_end ? kFinalBackupFailedSequel : kAutoBackupFailedSequel;
  const auto write = [&](BackupKind kind) {
    const BackupOutcome outcome = write_kind(kind, rows, {}, sequel);
    // The next start imports an older list than the seller left: it says so.
    if (at_end && kind == BackupKind::LastData && outcome == BackupOutcome::Failed) {
      unwritten_at_end_note(program_folder_, std::string(kFinalBackupUnwrittenNote) +
                                                 log_path(backup_file_path(kind)) + "，列表的 " +
                                                 std::to_string(rows.size()) + " 条商品未写入该文件");
    }
    return outcome;
  };
  // The last data first: it is what a restart reads, and it takes a moment where the day's
  // file may take long. An emptied list has no line for the day's file.
  const bool last = write(BackupKind::LastData) == BackupOutcome::Written;
  const bool day = rows.empty() || write(BackupKind::WholeDay) == BackupOutcome::Written;
  std::lock_guard guard(backed_up_mutex_);
  if (day && last) backed_up_.emplace(rows.revision(), date);
  return last;
}

bool BackupService::backup_auto_now() { return write_auto_pair(store_.items(), true); }

void BackupService::backup_start_auto() {
  // Edits in steps run on the window's thread, which asks for most backups too: the one
  // that ends the last edit finds the request (another thread's request that comes as the
  // edit ends waits for the timer's next turn).
  if (store_.editing_in_steps()) {
    std::lock_guard guard(worker_mutex_);
    auto_after_edits_ = true;
    return;
  }
  // The list as it stands now; the worker writes exactly this, however the store moves on.
  ItemRows snapshot = store_.items();
  schedule_.stop();
  std::optional<ItemRows> replaced;
  {
    std::lock_guard guard(worker_mutex_);
    auto_after_edits_ = false;
    replaced = std::exchange(pending_, std::move(snapshot));
  }
  worker_wake_.notify_all();
  // A list still waiting for the worker gives way to the newer one. It may be the last to
  // hold the rows changed or deleted since (a million after 删除全部), which are let go
  // apart from the caller, the window's thread.
  if (replaced) item_rows_release_elsewhere(std::move(*replaced));
}

void BackupService::start_auto_asked_during_edits() {
  if (store_.editing_in_steps()) return;
  {
    std::lock_guard guard(worker_mutex_);
    if (!std::exchange(auto_after_edits_, false)) return;
  }
  backup_start_auto();
}

void BackupService::backup_start(BackupKind kind) {
  if (kind == BackupKind::Export) return;
  // The list and the name of this moment: the worker may come to it only later, and the
  // list moves on meanwhile.
  Started started{kind, store_.items(), backup_file_path(kind)};
  {
    std::lock_guard guard(worker_mutex_);
    started_.push_back(std::move(started));
  }
  worker_wake_.notify_all();
}

bool BackupService::backup_timer_tick() {
  // A list half imported or half edited is no list to keep: the edit's end is awaited (the
  // schedule stays due, so the tick after it writes).
  if (!schedule_.due() || store_.editing_in_steps()) return false;
  backup_start_auto();
  return true;
}

void BackupService::wait_idle() {
  std::unique_lock lock(worker_mutex_);
  worker_idle_.wait(lock, [this] { return started_.empty() && !pending_ && !running_; });
}

void BackupService::worker_loop() {
  std::unique_lock lock(worker_mutex_);
  for (;;) {
    worker_wake_.wait(lock, [this] { return !started_.empty() || pending_.has_value() || stopping_; });
    // Backups still pending when the program ends are written before the worker goes.
    if (started_.empty() && !pending_) break;
    running_ = true;
    if (!started_.empty()) {
      // The backups started on their own come first: an automatic backup started after
      // one holds a later list.
      Started started = std::move(started_.front());
      started_.pop_front();
      lock.unlock();
      // Handed over: the backup lets go of the rows it has written (see write_replacing).
      backup_write(started.kind, std::move(started.rows), started.path);
    } else {
      ItemRows rows = std::move(*pending_);
      pending_.reset();
      lock.unlock();
      write_auto_pair(rows, false);
    }
    lock.lock();
    running_ = false;
    if (started_.empty() && !pending_) worker_idle_.notify_all();
  }
  worker_idle_.notify_all();
}

// ---- import and export ------------------------------------------------------------------------

ImportedLines BackupService::backup_import_file(const fs::path& file, platform::SellerPort& seller) {
  return import_file(file, seller, false);
}

ImportedLines BackupService::import_file(const fs::path& file, platform::SellerPort& seller, bool last_data) {
  // The windows run while the file is read: an end of the program asked for meanwhile
  // waits until the records are in the list, and so do the automatic backups a change
  // made meanwhile asks for (a save, the end of a collection): a restart would otherwise
  // find half the file as the last data. Those backups start once the import's edit is
  // let go, when it was the last one open.
  struct ImportEnd {
    BackupService& service;
    std::optional<ItemStore::EditInSteps> importing;
    ~ImportEnd() {
      importing.reset();
      service.start_auto_asked_during_edits();
    }
  } import_end{*this, store_.edit_in_steps()};
  struct stat info {};
  std::optional<ImportedLines> read = backup_read_import_file(file, seller, &info);
  if (!read) {
    ImportedLines unread;
    unread.unreadable = true;
    return unread;
  }
  ImportedLines imported = std::move(*read);
  imported.added = imported.records.size();
  if (imported.records.empty()) return imported;
  // The records move into the store; a hundred thousand copies would touch as much fresh
  // memory again. A portion at a time, the windows running between two: a million records
  // appended at once held the window for a second, most of it each record's first touch
  // of fresh memory. Whatever the windows change between two portions (an edit saved, a
  // row collected) is a change of the seller's, not the file's: the list holds the file
  // as it is only while every portion followed the one before with no change between.
  std::vector<std::string>& records = imported.records;
  bool into_empty = false;
  bool nothing_between = true;
  std::uint64_t revision = 0;
  for (std::size_t begin = 0; begin < records.size(); begin += kImportRowsPerTurn) {
    const std::size_t end = std::min(records.size(), begin + kImportRowsPerTurn);
    const std::uint64_t before = revision;
    const std::size_t first =
        store_.append_all(StoreList::Items,
                          {std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(begin)),
                           std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(end))},
                          &revision);
    if (begin == 0) {
      into_empty = first == 0;
    } else if (revision != before + 1) {
      nothing_between = false;
    }
    if (end < records.size()) seller.pump();
  }
  imported.records.clear();
  // An import into an empty list that took a file whole: the list goes on from that file.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> continues;
  if (into_empty && imported.skipped == 0) continues.emplace(info.st_dev, info.st_ino);
  note_list_replaced(ReplacedBy::import, revision, continues);
  // The file brought back whole into an empty list holds this list already: until the
  // list changes, writing it again would only cost time and push an earlier generation out.
  // The list as the import's own appends left it, never as the windows moved it on
  // meanwhile: an edit made while the file came in is a change the next backup writes.
  if (last_data && continues && nothing_between) {
    std::lock_guard guard(backed_up_mutex_);
    loaded_ = Loaded{revision, file, info};
  }
  return imported;
}

std::size_t BackupService::backup_import(BackupDialogs& dialogs) {
  const std::optional<fs::path> chosen = dialogs.choose_import_file(backup_folder(), kImportFilter);
  if (!chosen || chosen->empty()) return 0;
  const ImportedLines imported = backup_import_file(*chosen, dialogs.seller());
  if (imported.unreadable) {
    std::string message(kImportUnreadableMessage);
    message += "：";
    message += backup_display_name(*chosen);
    show_message(dialogs.seller(), message, kStyleExclamation);
    return 0;
  }
  import_report(dialogs.seller(), imported);
  return imported.added;
}

std::optional<fs::path> BackupService::last_data_backup_path() const {
  return newest_last_data(backup_folder(), clock_.local_now());
}

LastDataImport BackupService::backup_import_last_data(platform::SellerPort& seller) {
  LastDataImport result;
  const std::optional<fs::path> path = last_data_backup_path();
  if (!path) return result;
  result.path = *path;
  result.lines = import_file(*path, seller, true);
  if (result.lines.unreadable) {
    result.outcome = LastDataImport::Outcome::Unreadable;
    return result;
  }
  result.outcome = LastDataImport::Outcome::Imported;
  import_report(seller, result.lines);
  return result;
}

BackupOutcome BackupService::backup_export(BackupDialogs& dialogs) {
  const ItemRows rows = store_.items();
  if (rows.empty()) return BackupOutcome::Empty;
  const std::optional<fs::path> folder = dialogs.choose_export_folder(kExportFolderPrompt);
  if (!folder || folder->empty()) return BackupOutcome::Skipped;
  const fs::path path = export_file_path(*folder, rows.size());
  const BackupOutcome outcome = backup_write(BackupKind::Export, rows, path);
  // A failed write is said as such: "备份完成" after a failure would leave the seller
  // trusting a file that is not there.
  if (outcome == BackupOutcome::Written) {
    show_message(dialogs.seller(), kExportDoneMessage, kStyleInformation);
  } else {
    show_message(dialogs.seller(), kExportFailedMessage, kStyleExclamation);
  }
  return outcome;
}

}  // namespace tavrilo::items
