// Backup and import of 10,000, 100,000 and 1,000,000 records, each beside a plain floor
// of the same bytes in the same run, the two taking turns (taking_turns.h: which goes
// first alternates from one iteration, or one edit, to the next):
//  - backup: scrambles every record and writes through a synced temporary file renamed
//    over the old one, the old one kept as an earlier generation; the floor writes the
//    ready text and does the same file work (temporary file, fsync, the generations moved
//    on and the oldest removed once all are taken, the old file linked as generation 1,
//    rename, folder synced), so the ratio is our own work. A floor that renamed over the
//    old file would free its blocks at every write, which the backup does not (it keeps
//    them as a generation): on a disk mounted with discard that alone costs about 1 s per
//    100 MB, and the ratio would flatter the backup.
//  - import: reads the file, unscrambles and checks every line and moves the records into
//    a store; the floor streams the file through one reused buffer of the import's block
//    size and splits it into lines (a floor that read the whole file into one buffer would
//    touch as much fresh memory as the file holds, slower here than the import's own
//    streaming). Where the import's time beyond the plain read goes, each beside the same
//    floor: "kept_ms" is the floor that also makes a text of the record's size for every
//    line and keeps them all (what holding the records costs at the least: memory the
//    size of the list written; made where the import's records were, after they were
//    given back, as the import's are), "checked_ms" the floor that does all the import
//    does to a line (unscrambles it, checks its fields) into one reused buffer without
//    keeping the record, and "entries_ms" what is left of ours beyond both (ours - kept -
//    (checked - floor)): the store's entry for every record and the records' moves into
//    it. "kept_ratio" = ours / kept, "checked_ratio" = ours / checked, each with its
//    spread. Both sides run once before the timing; "first_ms" is our first import of the
//    run.
//  - whole-day backup: the day's file, five times the list's own text (earlier versions of
//    the records and the list's current lines), and a list of which a tenth changed: the
//    first backup of a run reads the day's file for its table of lines and appends the
//    changed lines; the floor appends the same lines durably (write, fdatasync) to a file
//    of the same size. "next_ms" is the next backup with the table kept and another tenth
//    changed.
//  - a day of batch edits: 100 batch edits of every record of a 100,000-record list (the
//    stock of each counted up), each followed by the automatic backups (last data, then
//    the day's file); beside each, a plain durable append of the lines the day's file took.
//    Counters: "day_GB" at the day's end, "appended_MB" and "last_MB" written per backup,
//    "day_ms" and "floor_ms" per backup (the day's file and the plain append), "last_ms".
//  - the windows during an import of a file in no memory, during the first automatic
//    backup after a delete, and a save while the backup walks the list's changes: below,
//    each with its own counters.
//  - one edit: the day's file of a list of 10,000 to 1,000,000 records after one record
//    was edited; the floor appends the same line durably (write, fdatasync) to a file of
//    the same size. The list's first backup of the run, which reads the day and looks at
//    every row, is left out.
// Counters: "ratio" = ours / floor (the median of the iterations' ratios; "ratio_min" and
// "ratio_max" their spread), "us_per_rec" and "floor_us_per_rec" (growth beyond
// linear shows across the sizes), "extra_MB" = the peak memory our side adds over what the
// process held before it.

#include "items/backup.h"
#include "items/item_store.h"
#include "items/list_change_log.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/seller_port.h"
#include "sample_record.h"
#include "taking_turns.h"
#include "web/record_scrambler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using tavrilo::bench::sample_record;
using tavrilo::bench::TakingTurns;
using tavrilo::items::BackupKind;
using tavrilo::items::BackupService;
using tavrilo::items::BackupServiceOptions;
using tavrilo::items::ItemStore;
using tavrilo::items::StoreList;

struct Scratch {
  explicit Scratch(std::size_t records) {
    char pattern[] = "/tmp/tavrilo-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    folder = made ? made : "/tmp";
    for (std::size_t i = 0; i < records; ++i) store.append(StoreList::Items, sample_record(static_cast<int>(i)));
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  fs::path folder;
  ItemStore store;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak memory of the process since the last reset, in bytes (Linux; 0 elsewhere).
void reset_peak_memory() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double memory_kb(const char* key) {
  double kb = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, key, n) == 0) kb = std::atof(line + n);
    }
    std::fclose(f);
  }
  return kb;
}

// Whether all of the ready bytes were written to `fd`.
bool write_all(int fd, const std::string& bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return left == 0;
}

// The ready bytes written to `fd` and put on the disk; closes it.
bool write_synced(int fd, const std::string& bytes) {
  const bool ok = write_all(fd, bytes) && ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

// The floor of a durable write that keeps the file it replaces, as the backup does: the
// ready bytes through a temporary file and fsync; then, when the file exists, the first
// free of three generations takes the one before it and so on down to generation 1 (the
// oldest removed when all are taken), the old file becomes generation 1 by a second name,
// and the new file takes the name; the folder is synced.
bool durable_write_keeping_generations(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = path.parent_path() / std::string(".").append(path.filename().string()).append(".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool synced = write_all(fd, bytes) && ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return false;
  const auto generation = [&path](int n) { return fs::path(path.string() + "." + std::to_string(n)); };
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    int free = 1;
    while (free <= tavrilo::items::kBackupGenerations && ::lstat(generation(free).c_str(), &info) == 0) ++free;
    if (free > tavrilo::items::kBackupGenerations) {
      free = tavrilo::items::kBackupGenerations;
      ::unlink(generation(free).c_str());
    }
    for (int n = free - 1; n >= 1; --n) ::rename(generation(n).c_str(), generation(n + 1).c_str());
    ::link(path.c_str(), generation(1).c_str());
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) return false;
  const int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

// The import's block: the reader's buffer size.
constexpr std::size_t kImportBlockBytes = std::size_t{1} << 18;

// The floor of an import: the file streamed through one reused buffer and split into
// lines, each handed to `take`; gives the number of lines.
template <typename Take>
std::size_t streamed_read_and_split(const fs::path& path, std::string& buffer, Take&& take) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  if (buffer.size() < kImportBlockBytes) buffer.resize(kImportBlockBytes);
  std::size_t held = 0;
  std::size_t lines = 0;
  const auto line_of = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    take(line);
    ++lines;
  };
  for (;;) {
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t n = ::read(fd, buffer.data() + held, buffer.size() - held);
    if (n <= 0) break;
    held += static_cast<std::size_t>(n);
    const std::string_view view(buffer.data(), held);
    std::size_t start = 0;
    for (std::size_t end; (end = view.find('\n', start)) != std::string_view::npos; start = end + 1) {
      line_of(view.substr(start, end - start));
    }
    std::memmove(buffer.data(), buffer.data() + start, held - start);
    held -= start;
  }
  ::close(fd);
  if (held > 0) line_of(std::string_view(buffer.data(), held));
  return lines;
}

void counters(benchmark::State& state, const TakingTurns& turns, double extra_kb, std::size_t records) {
  const double n = static_cast<double>(turns.iterations());
  const double r = static_cast<double>(records);
  state.counters["floor_ms"] = turns.reference_seconds() / n * 1e3;
  turns.report(state);
  state.counters["us_per_rec"] = turns.ours_seconds() / n / r * 1e6;
  state.counters["floor_us_per_rec"] = turns.reference_seconds() / n / r * 1e6;
  state.counters["extra_MB"] = extra_kb / 1024;
}

void BM_BackupWrite_vs_DurableWrite(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  Scratch scratch(records);
  BackupServiceOptions options;
  options.program_folder = scratch.folder;
  BackupService service(scratch.store, options);
  const std::string bytes = tavrilo::items::backup_file_text(scratch.store.items());
  const fs::path plain_path = scratch.folder / "plain.txt";

  TakingTurns turns;
  double extra_kb = 0;
  for (auto _ : state) {
    double ours_once = 0, floor_once = 0;
    const auto ours = [&] {
      const double before_kb = memory_kb("VmRSS:");
      reset_peak_memory();
      const auto start = std::chrono::steady_clock::now();
      const bool written = service.backup_write(BackupKind::LastData) == tavrilo::items::BackupOutcome::Written;
      ours_once = seconds_since(start);
      extra_kb = std::max(extra_kb, memory_kb("VmHWM:") - before_kb);
      if (!written) state.SkipWithError("backup failed");
    };
    const auto floor = [&] {
      const auto start = std::chrono::steady_clock::now();
      const bool written = durable_write_keeping_generations(plain_path, bytes);
      floor_once = seconds_since(start);
      if (!written) state.SkipWithError("plain write failed");
    };
    turns.in_order(ours, floor);
    turns.add(ours_once, floor_once);
    state.SetIterationTime(ours_once);
  }
  counters(state, turns, extra_kb, records);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_BackupWrite_vs_DurableWrite)
    ->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_Import_vs_ReadAndSplit(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  BackupServiceOptions options;
  fs::path file;
  std::unique_ptr<Scratch> scratch = std::make_unique<Scratch>(records);
  options.program_folder = scratch->folder;
  file = scratch->folder / "import.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << tavrilo::items::backup_file_text(scratch->store.items());
  }
  scratch->store.clear(StoreList::Items);
  ItemStore target;
  BackupService service(target, options);
  std::string buffer;
  std::size_t line_bytes = 0;
  const auto split_only = [&line_bytes](std::string_view line) { line_bytes += line.size(); };
  std::size_t checked_records = 0;
  const auto check = [&checked_records](std::string_view line) {
    checked_records += tavrilo::items::backup_line_records(line);
  };
  // What holding the records costs at the least: a text of the record's size made for
  // every line and kept, as many as the import keeps.
  std::vector<std::string> kept_texts;
  kept_texts.reserve(records);
  const auto keep = [&kept_texts](std::string_view line) {
    kept_texts.emplace_back(line.substr(0, line.size() / 2));
  };
  // The floor's buffer is made once, outside the timing, and so is what our side keeps:
  // the first import of a run grows the heap for the records (memory touched for the first
  // time, slow here), a cost of the run, not of each import. Left in the first of three
  // iterations it read as milliseconds "fixed per import"; it is given on its own
  // ("first_ms").
  streamed_read_and_split(file, buffer, split_only);
  auto start = std::chrono::steady_clock::now();
  if (service.backup_import_file(file).added != records) state.SkipWithError("import lost records");
  const double first = seconds_since(start);

  // Our import beside each floor, in turns: in one iteration our import, then the kept
  // floor, the floor and the checked floor; in the next the floors first.
  TakingTurns vs_floor, vs_checked, vs_kept;
  double extra_kb = 0;
  for (auto _ : state) {
    double ours_once = 0, floor_once = 0, checked_once = 0, kept_once = 0;
    const auto ours = [&] {
      target.clear(StoreList::Items);
      const double before_kb = memory_kb("VmRSS:");
      reset_peak_memory();
      start = std::chrono::steady_clock::now();
      const auto imported = service.backup_import_file(file);
      ours_once = seconds_since(start);
      extra_kb = std::max(extra_kb, memory_kb("VmHWM:") - before_kb);
      if (imported.added != records) state.SkipWithError("import lost records");
      // The kept texts are made where the import's records were, the memory given back alike.
      target.clear(StoreList::Items);
    };
    const auto floors = [&] {
      start = std::chrono::steady_clock::now();
      if (streamed_read_and_split(file, buffer, keep) != records) state.SkipWithError("the kept floor lost lines");
      kept_once = seconds_since(start);
      kept_texts.clear();
      start = std::chrono::steady_clock::now();
      if (streamed_read_and_split(file, buffer, split_only) != records) state.SkipWithError("the floor lost lines");
      floor_once = seconds_since(start);
      checked_records = 0;
      start = std::chrono::steady_clock::now();
      streamed_read_and_split(file, buffer, check);
      checked_once = seconds_since(start);
      if (checked_records != records) state.SkipWithError("the checked floor lost records");
    };
    vs_floor.in_order(ours, floors);
    vs_floor.add(ours_once, floor_once);
    vs_checked.add(ours_once, checked_once);
    vs_kept.add(ours_once, kept_once);
    state.SetIterationTime(ours_once);
  }
  benchmark::DoNotOptimize(line_bytes);
  counters(state, vs_floor, extra_kb, records);
  const double n = static_cast<double>(vs_floor.iterations());
  state.counters["first_ms"] = first * 1e3;
  state.counters["checked_ms"] = vs_checked.reference_seconds() / n * 1e3;
  vs_checked.report(state, "checked_ratio");
  state.counters["kept_ms"] = vs_kept.reference_seconds() / n * 1e3;
  vs_kept.report(state, "kept_ratio");
  state.counters["entries_ms"] = (vs_floor.ours_seconds() - vs_kept.reference_seconds() -
                                  vs_checked.reference_seconds() + vs_floor.reference_seconds()) / n * 1e3;
}
BENCHMARK(BM_Import_vs_ReadAndSplit)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// ---- the windows while an import reads a file that is in no memory ------------------------

// The share of `path`'s pages in the page cache, from 0 to 1.
double cached_share(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  double share = 0;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      std::vector<unsigned char> pages((size + page - 1) / page);
      if (::mincore(map, size, pages.data()) == 0) {
        std::size_t in = 0;
        for (const unsigned char p : pages) in += p & 1;
        share = static_cast<double>(in) / static_cast<double>(pages.size());
      }
      ::munmap(map, size);
    }
  }
  ::close(fd);
  return share;
}

// Puts `path` on the disk and drops it from the page cache: the next read comes from the
// disk, as at the first start after the machine was switched on.
void drop_from_memory(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The windows' events as the program runs them while it imports: each pump notes how long
// the calling thread went without one; `stop` adds the stretch after the last.
class PauseProbe final : public tavrilo::platform::SellerPort {
 public:
  void pump() override {
    const auto now = std::chrono::steady_clock::now();
    longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  void start() {
    longest_ = 0;
    last_ = std::chrono::steady_clock::now();
  }
  double stop() {
    pump();
    return longest_;
  }
 private:
  std::chrono::steady_clock::time_point last_;
  double longest_ = 0;
};

// The import of 1,000,000 records from a file in no memory (put on the disk and dropped
// from the page cache before each run), with the windows' events pumped as the program
// pumps them: "pause_ms" is the longest time the calling thread, the window's, went
// without its events (the largest of the iterations). Beside it in turns, two floors:
//  - the windows with nothing to do for as long as the import took, their events run
//    every few milliseconds as while the import waits for its reading: what the machine
//    alone holds a window up ("idle_pause_ms"; "ratio" = ours / it, median and spread);
//  - any import that reads on the window's thread: the same file, dropped from memory
//    alike, streamed there through blocks of the import's size and split into lines, the
//    events run after each block ("read_pause_ms", its longest block; "read_ratio").
// "import_ms" and "read_ms" are the whole times; "cached_pct" the most of the file found
// in memory as a run began (0: as cold as meant). The first import of the run, which grows
// the heap for the records, is left out.
void BM_ImportPause_ColdFile_vs_IdleAndReadOnTheWindowsThread(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  auto scratch = std::make_unique<Scratch>(records);
  const fs::path file = scratch->folder / "import.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << tavrilo::items::backup_file_text(scratch->store.items());
  }
  scratch->store.clear(StoreList::Items);
  ItemStore target;
  BackupServiceOptions options;
  options.program_folder = scratch->folder;
  BackupService service(target, options);
  std::string buffer;
  PauseProbe windows;
  double cached = 0;
  const auto import = [&] {
    drop_from_memory(file);
    cached = std::max(cached, cached_share(file));
    windows.start();
    const std::size_t added = service.backup_import_file(file, windows).added;
    const double pause = windows.stop();
    if (added != records) state.SkipWithError("import lost records");
    target.clear(StoreList::Items);
    return pause;
  };
  auto start = std::chrono::steady_clock::now();
  import();
  double import_once = seconds_since(start);

  TakingTurns vs_idle, vs_read;
  double longest = 0, idle_longest = 0, read_longest = 0, import_seconds = 0, read_seconds = 0;
  for (auto _ : state) {
    double ours_once = 0, idle_once = 0, read_once = 0;
    const auto ours = [&] {
      start = std::chrono::steady_clock::now();
      ours_once = import();
      import_once = seconds_since(start);
      import_seconds += import_once;
    };
    const auto floors = [&] {
      // As long as the last import took.
      windows.start();
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(import_once);
      while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        windows.pump();
      }
      idle_once = windows.stop();

      drop_from_memory(file);
      cached = std::max(cached, cached_share(file));
      windows.start();
      start = std::chrono::steady_clock::now();
      std::size_t lines = 0;
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (buffer.size() < kImportBlockBytes) buffer.resize(kImportBlockBytes);
      for (std::size_t held = 0;;) {
        const ssize_t n = fd < 0 ? -1 : ::read(fd, buffer.data() + held, buffer.size() - held);
        if (n <= 0) break;
        held += static_cast<std::size_t>(n);
        std::size_t begin = 0;
        for (std::size_t end; (end = std::string_view(buffer.data(), held).find('\n', begin)) != std::string_view::npos;
             begin = end + 1) {
          ++lines;
        }
        std::memmove(buffer.data(), buffer.data() + begin, held - begin);
        held -= begin;
        windows.pump();
      }
      if (fd >= 0) ::close(fd);
      read_seconds += seconds_since(start);
      read_once = windows.stop();
      if (lines != records) state.SkipWithError("the floor lost lines");
    };
    vs_idle.in_order(ours, floors);
    vs_idle.add(ours_once, idle_once);
    vs_read.add(ours_once, read_once);
    longest = std::max(longest, ours_once);
    idle_longest = std::max(idle_longest, idle_once);
    read_longest = std::max(read_longest, read_once);
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(vs_idle.iterations());
  vs_idle.report(state);
  vs_read.report(state, "read_ratio");
  state.counters["pause_ms"] = longest * 1e3;
  state.counters["idle_pause_ms"] = idle_longest * 1e3;
  state.counters["read_pause_ms"] = read_longest * 1e3;
  state.counters["import_ms"] = import_seconds / n * 1e3;
  state.counters["read_ms"] = read_seconds / n * 1e3;
  state.counters["cached_pct"] = cached * 100;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / (1 << 20);
}
BENCHMARK(BM_ImportPause_ColdFile_vs_IdleAndReadOnTheWindowsThread)
    ->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// ---- the windows during the first automatic backup after a delete --------------------------

// The window's thread while a backup runs apart from it: a turn of its events every
// millisecond, in each the rows a list view shows read from the list, in every 50th a row
// saved (the seller goes on working). Gives the longest time between two turns, from the
// first until `done`.
double window_turns_until(ItemStore& store, const std::atomic<bool>& done) {
  PauseProbe windows;
  windows.start();
  for (std::size_t turn = 1; !done; ++turn) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const tavrilo::items::ItemRows rows = store.items();
    std::size_t shown = 0;
    for (std::size_t row = (turn * 7919) % rows.size(), end = std::min(rows.size(), row + 30); row < end; ++row) {
      shown += rows[row].size();
    }
    benchmark::DoNotOptimize(shown);
    if (turn % 50 == 0) {
      const std::size_t row = (turn * 104729) % rows.size();
      store.replace(StoreList::Items, row, sample_record(static_cast<int>(row)) + "saved" + std::to_string(turn));
    }
    windows.pump();
  }
  return windows.stop();
}

// A seller's run at 1,000,000 rows: the list the last run left (its last data and the
// day's file on the disk), 1,000 rows spread over it deleted, then the first automatic
// backup of the run (the last data whole, the day's file read for its table and the lines
// it lacks), with the window's thread going on as window_turns_until says: "pause_ms" is
// its longest time without its events while the backup ran (the largest of the
// iterations). Beside it in turns the floor of any backup apart from the window: a thread
// of its own writes the same list's text durably keeping the generations, and reads a day's
// file of the same size, while the window's thread goes on alike ("floor_pause_ms").
// "ratio" = ours / the floor's longest pause (median and spread); "backup_ms" and
// "floor_ms" the two whole times.
void BM_BackupAfterDeletePause_vs_PlainWriteApart(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  Scratch scratch(records);
  BackupServiceOptions options;
  options.program_folder = scratch.folder;
  std::string day_path;
  {
    BackupService last_run(scratch.store, options);
    last_run.backup_auto_now();
    day_path = last_run.backup_file_path(BackupKind::WholeDay).string();
  }
  const std::string bytes = tavrilo::items::backup_file_text(scratch.store.items());
  const fs::path plain_path = scratch.folder / "plain.txt";
  std::string block(kImportBlockBytes, '\0');

  TakingTurns turns;
  double longest = 0, floor_longest = 0, backup_seconds = 0, floor_seconds = 0;
  for (auto _ : state) {
    double ours_once = 0, floor_once = 0;
    const auto ours = [&] {
      // A new run of the program on the same folder: its first backup.
      auto service = std::make_unique<BackupService>(scratch.store, options);
      const std::size_t count = scratch.store.count(StoreList::Items);
      std::vector<std::size_t> doomed;
      for (std::size_t row = 7; row < count && doomed.size() < 1000; row += count / 1000) doomed.push_back(row);
      scratch.store.remove_rows(StoreList::Items, doomed);
      std::atomic<bool> done = false;
      const auto start = std::chrono::steady_clock::now();
      service->backup_start_auto();
      std::thread waiter([&] {
        service->wait_idle();
        done = true;
      });
      ours_once = window_turns_until(scratch.store, done);
      waiter.join();
      backup_seconds += seconds_since(start);
      service.reset();
    };
    const auto floor = [&] {
      std::atomic<bool> done = false;
      const auto start = std::chrono::steady_clock::now();
      std::thread writer([&] {
        if (!durable_write_keeping_generations(plain_path, bytes)) state.SkipWithError("plain write failed");
        const int fd = ::open(day_path.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && ::read(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
        done = true;
      });
      floor_once = window_turns_until(scratch.store, done);
      writer.join();
      floor_seconds += seconds_since(start);
    };
    turns.in_order(ours, floor);
    turns.add(ours_once, floor_once);
    longest = std::max(longest, ours_once);
    floor_longest = std::max(floor_longest, floor_once);
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(turns.iterations());
  turns.report(state);
  state.counters["pause_ms"] = longest * 1e3;
  state.counters["floor_pause_ms"] = floor_longest * 1e3;
  state.counters["backup_ms"] = backup_seconds / n * 1e3;
  state.counters["floor_ms"] = floor_seconds / n * 1e3;
}
BENCHMARK(BM_BackupAfterDeletePause_vs_PlainWriteApart)
    ->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A row saved while the backup asks the list's change log what changed since the day's
// file last took the list (list_change_log.h): the store tells the log of the save on the
// saving thread, the window's. The log holds 1,000,000 rows rewritten by a batch edit and
// 1,000 deleted, as after a big seller's batch edit and a delete. "save_us" is a save's
// longest time while a thread of its own asks the log, again and again, for those changes;
// beside it in turns the same saves with nobody asking ("idle_save_us"); "ratio" = ours /
// that (median and spread); "walk_ms" a question's time.
void BM_SaveWhileTheBackupWalksTheChanges_vs_NobodyAsking(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  ItemStore store;
  tavrilo::items::ListChangeLog log;
  struct Feed final : tavrilo::items::ItemStoreListener {
    explicit Feed(tavrilo::items::ListChangeLog& log) : log(log) {}
    void item_store_changed(const tavrilo::items::ItemStoreChange& change) override { log.take(change); }
    tavrilo::items::ListChangeLog& log;
  } feed(log);
  store.add_listener(feed);
  store.append_all(StoreList::Items, std::vector<std::string>(records, std::string(40, 'x')));
  const std::uint64_t from = store.items().revision();
  log.forget_through(from);
  std::vector<std::size_t> every(records);
  for (std::size_t row = 0; row < records; ++row) every[row] = row;
  store.update_rows(StoreList::Items, every, [](std::size_t, const std::string& record) {
    return std::optional<std::string>(record + "1");
  });
  std::vector<std::size_t> doomed;
  for (std::size_t row = 7; doomed.size() < 1000; row += records / 1000) doomed.push_back(row);
  store.remove_rows(StoreList::Items, doomed);
  const std::uint64_t to = store.items().revision();
  if (!log.rows_changed(from, to)) state.SkipWithError("the log gave up its changes");

  constexpr int kSaves = 200;
  std::size_t saved = 0;
  const auto saves = [&] {
    double longest = 0;
    for (int k = 0; k < kSaves; ++k) {
      const std::size_t row = (++saved * 7919) % (records - 1000);
      const auto start = std::chrono::steady_clock::now();
      store.replace(StoreList::Items, row, std::string(40, 'x') + std::to_string(saved));
      longest = std::max(longest, seconds_since(start));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return longest;
  };
  TakingTurns turns;
  double longest = 0, idle_longest = 0, walks = 0, walk_seconds = 0;
  for (auto _ : state) {
    double ours_once = 0, idle_once = 0;
    const auto ours = [&] {
      std::atomic<bool> done = false;
      std::thread asking([&] {
        while (!done) {
          const auto start = std::chrono::steady_clock::now();
          benchmark::DoNotOptimize(log.rows_changed(from, to));
          walk_seconds += seconds_since(start);
          ++walks;
          // A breath between questions: a backup asks once for each append of the day's
          // file, and a wait of the saves for a whole walk, not for a walker that never
          // lets go, is what is measured.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      ours_once = saves();
      done = true;
      asking.join();
    };
    const auto idle = [&] { idle_once = saves(); };
    turns.in_order(ours, idle);
    turns.add(ours_once, idle_once);
    longest = std::max(longest, ours_once);
    idle_longest = std::max(idle_longest, idle_once);
    state.SetIterationTime(ours_once);
  }
  store.remove_listener(feed);
  turns.report(state);
  state.counters["save_us"] = longest * 1e6;
  state.counters["idle_save_us"] = idle_longest * 1e6;
  state.counters["walk_ms"] = walks > 0 ? walk_seconds / walks * 1e3 : 0;
}
BENCHMARK(BM_SaveWhileTheBackupWalksTheChanges_vs_NobodyAsking)
    ->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(6);

// The floor of an append: the ready lines written at the end of the file and synced.
bool durable_append(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return fd >= 0 && write_synced(fd, bytes);
}

// The lines of `rows` at `rows_changed` (the rows a change rewrote), as an append writes them.
std::string lines_of(const tavrilo::items::ItemRows& rows, const std::vector<std::size_t>& rows_changed) {
  std::string text;
  for (std::size_t row : rows_changed) {
    tavrilo::web::encipher_text_append(text, rows[row], tavrilo::items::kBackupKey);
    text += "\r\n";
  }
  return text;
}

void BM_WholeDayAppend_vs_PlainAppend(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  Scratch scratch(records);
  std::size_t list_bytes = 0;
  for (const std::string& record : scratch.store.items()) list_bytes += record.size();

  // The day so far: earlier versions of every record, then the list's current lines, to
  // five times the list's own text.
  const fs::path pristine = scratch.folder / "pristine-day.txt";
  {
    const tavrilo::items::ItemRows current = scratch.store.items();
    std::size_t current_bytes = 0;
    for (const std::string& record : current) current_bytes += 2 * record.size() + tavrilo::web::kScrambleCheckLength + 2;
    const std::size_t target = 5 * list_bytes;
    std::ofstream out(pristine, std::ios::binary);
    std::size_t day_bytes = 0;
    std::string line;
    const auto put = [&](const std::string& record) {
      line.clear();
      tavrilo::web::encipher_text_append(line, record, tavrilo::items::kBackupKey);
      line += "\r\n";
      out << line;
      day_bytes += line.size();
    };
    for (int version = 0; day_bytes + current_bytes < target; ++version) {
      for (std::size_t i = 0; i < records && day_bytes + current_bytes < target; ++i) {
        put(sample_record(static_cast<int>(i)) + "v" + std::to_string(version));
      }
    }
    for (const std::string& record : current) put(record);
  }
  const auto change_a_tenth = [&](int round) {
    std::vector<std::size_t> changed;
    for (std::size_t i = static_cast<std::size_t>(round); i < records; i += 10) {
      scratch.store.replace(StoreList::Items, i, sample_record(static_cast<int>(i)) + "changed" + std::to_string(round));
      changed.push_back(i);
    }
    return changed;
  };
  const fs::path plain_day = scratch.folder / "plain-day.txt";

  TakingTurns turns;
  double next = 0, extra_kb = 0;
  std::uint64_t appended = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each run starts from the same day file, copied, and from a service of its own (a new
    // run of the program, which reads the day's file once).
    BackupServiceOptions options;
    options.program_folder = scratch.folder;
    auto service = std::make_unique<BackupService>(scratch.store, options);
    const fs::path day = service->backup_file_path(BackupKind::WholeDay);
    fs::create_directories(day.parent_path());
    std::error_code ec;
    fs::remove(day, ec);
    fs::remove(plain_day, ec);
    fs::copy_file(pristine, day, ec);
    fs::copy_file(pristine, plain_day, ec);
    // The list as the day's file ends with it, then a tenth changed.
    for (std::size_t i = 0; i < records; ++i) {
      if (i % 10 == 1 || i % 10 == 2) scratch.store.replace(StoreList::Items, i, sample_record(static_cast<int>(i)));
    }
    const std::vector<std::size_t> changed = change_a_tenth(1);
    const tavrilo::items::ItemRows rows = scratch.store.items();
    const std::string plain_lines = lines_of(rows, changed);
    state.ResumeTiming();

    double ours_once = 0, floor_once = 0;
    bool written = false;
    const auto ours = [&] {
      const double before_kb = memory_kb("VmRSS:");
      reset_peak_memory();
      const auto start = std::chrono::steady_clock::now();
      written = service->backup_write(BackupKind::WholeDay, rows) == tavrilo::items::BackupOutcome::Written;
      ours_once = seconds_since(start);
      extra_kb = std::max(extra_kb, memory_kb("VmHWM:") - before_kb);
      appended = service->whole_day_appended_bytes();
    };
    const auto floor = [&] {
      const auto start = std::chrono::steady_clock::now();
      if (!durable_append(plain_day, plain_lines)) state.SkipWithError("plain append failed");
      floor_once = seconds_since(start);
    };
    turns.in_order(ours, floor);
    if (!written || appended != plain_lines.size()) {
      std::fprintf(stderr, "written %d, appended %llu of %zu\n", written ? 1 : 0,
                   static_cast<unsigned long long>(appended), plain_lines.size());
      state.SkipWithError("the append did not add the changed lines");
      break;
    }
    turns.add(ours_once, floor_once);

    const std::vector<std::size_t> changed_again = change_a_tenth(2);
    auto start = std::chrono::steady_clock::now();
    service->backup_write(BackupKind::WholeDay);
    next += seconds_since(start);
    state.SetIterationTime(ours_once);
    state.PauseTiming();
    service.reset();
    state.ResumeTiming();
  }
  counters(state, turns, extra_kb, records);
  const double n = static_cast<double>(turns.iterations());
  state.counters["next_ms"] = next / n * 1e3;
  state.counters["appended_MB"] = static_cast<double>(appended) / (1 << 20);
  state.counters["list_MB"] = static_cast<double>(list_bytes) / (1 << 20);
  state.counters["day_MB"] = static_cast<double>(fs::file_size(pristine)) / (1 << 20);
}
BENCHMARK(BM_WholeDayAppend_vs_PlainAppend)
    ->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_OneEditAppend_vs_PlainAppend(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  Scratch scratch(records);
  BackupServiceOptions options;
  options.program_folder = scratch.folder;
  BackupService service(scratch.store, options);
  // The run's first backup of the day: the whole list.
  if (service.backup_write(BackupKind::WholeDay) != tavrilo::items::BackupOutcome::Written) {
    state.SkipWithError("the first backup failed");
    return;
  }
  // The floor appends to a file of the same size (a copy of the day's file, on the disk
  // before the timing as the day's file is).
  const fs::path plain_day = scratch.folder / "plain-day.txt";
  fs::copy_file(service.backup_file_path(BackupKind::WholeDay), plain_day);
  if (!durable_append(plain_day, {})) state.SkipWithError("the floor's copy could not be synced");

  TakingTurns turns;
  std::size_t edit = 0;
  for (auto _ : state) {
    // One record edited, somewhere in the list.
    const std::size_t row = (edit * 7919) % records;
    scratch.store.replace(StoreList::Items, row, sample_record(static_cast<int>(row)) + "edit" + std::to_string(++edit));
    const std::string plain_line = lines_of(scratch.store.items(), {row});

    bool written = false, plain_written = false;
    const double ours_once = turns.time(
        [&] { written = service.backup_write(BackupKind::WholeDay) == tavrilo::items::BackupOutcome::Written; },
        [&] { plain_written = durable_append(plain_day, plain_line); });
    if (!written || service.whole_day_appended_bytes() != plain_line.size()) {
      state.SkipWithError("the append did not add the edited line");
      break;
    }
    if (!plain_written) state.SkipWithError("plain append failed");
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(turns.iterations());
  turns.report(state);
  state.counters["floor_ms"] = turns.reference_seconds() / n * 1e3;
  state.counters["line_bytes"] = static_cast<double>(service.whole_day_appended_bytes());
}
BENCHMARK(BM_OneEditAppend_vs_PlainAppend)
    ->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_DayOfBatchEdits(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  const int edits = static_cast<int>(state.range(1));
  for (auto _ : state) {
    Scratch scratch(records);
    BackupServiceOptions options;
    options.program_folder = scratch.folder;
    BackupService service(scratch.store, options);
    service.backup_auto_now();
    const fs::path day = service.backup_file_path(BackupKind::WholeDay);
    const fs::path last = service.backup_file_path(BackupKind::LastData);
    const fs::path plain_day = scratch.folder / "plain-day.txt";
    fs::copy_file(day, plain_day);
    std::vector<std::size_t> all(records);
    for (std::size_t i = 0; i < records; ++i) all[i] = i;

    // The day's file beside the plain append, in turns from one edit to the next.
    TakingTurns turns;
    double last_seconds = 0;
    std::uint64_t appended = 0, last_bytes = 0;
    for (int edit = 1; edit <= edits; ++edit) {
      // The batch edit: every record's stock counted up.
      scratch.store.update_rows(StoreList::Items, all, [edit](std::size_t, const std::string& record) {
        return std::optional<std::string>(record + std::to_string(edit));
      });
      const tavrilo::items::ItemRows rows = scratch.store.items();
      const std::string plain_lines = lines_of(rows, all);
      double day_once = 0, floor_once = 0;
      const auto backups = [&] {
        auto start = std::chrono::steady_clock::now();
        service.backup_write(BackupKind::LastData, rows);
        last_seconds += seconds_since(start);
        last_bytes += fs::file_size(last);
        start = std::chrono::steady_clock::now();
        service.backup_write(BackupKind::WholeDay, rows);
        day_once = seconds_since(start);
        appended += service.whole_day_appended_bytes();
      };
      const auto floor = [&] {
        const auto start = std::chrono::steady_clock::now();
        if (!durable_append(plain_day, plain_lines)) state.SkipWithError("plain append failed");
        floor_once = seconds_since(start);
      };
      turns.in_order(backups, floor);
      turns.add(day_once, floor_once);
    }
    const double day_seconds = turns.ours_seconds();
    if (fs::file_size(day) != fs::file_size(plain_day)) state.SkipWithError("the day's file differs from the plain one");
    state.SetIterationTime(day_seconds + last_seconds);
    const double n = edits;
    state.counters["day_GB"] = static_cast<double>(fs::file_size(day)) / (1 << 30);
    state.counters["appended_MB"] = static_cast<double>(appended) / n / (1 << 20);
    state.counters["last_MB"] = static_cast<double>(last_bytes) / n / (1 << 20);
    state.counters["day_ms"] = day_seconds / n * 1e3;
    state.counters["last_ms"] = last_seconds / n * 1e3;
    state.counters["floor_ms"] = turns.reference_seconds() / n * 1e3;
    turns.report(state);
    state.counters["peak_MB"] = memory_kb("VmHWM:") / 1024;
  }
}
BENCHMARK(BM_DayOfBatchEdits)
    ->Args({100000, 100})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
