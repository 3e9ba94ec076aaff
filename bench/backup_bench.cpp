// Backup and import of 10,000, 100,000 and 1,000,000 records, each beside a plain floor
// of the same bytes in the same run, alternating iteration by iteration:
//  - backup: scrambles every record and writes through a synced temporary file renamed
//    over the old one; the floor writes the ready text the same durable way (temporary
//    file, fsync, rename), so the ratio is our own work.
//  - import: reads the file, unscrambles and checks every line and moves the records into
//    a store; the floor reads the file into a buffer of its size and splits it into lines.
//  - whole-day merge: the day's file, five times the list's own text (earlier versions of
//    the records and the list's current lines), merged with a list of which a tenth
//    changed, through the streamed merge of the backups; beside it (up to 100,000 records,
//    where it still fits in memory) the merge done the old way: the whole old file read,
//    the whole new text made, both split into a set of lines, the whole result written.
// Counters: "ratio" = ours / floor, "us_per_rec" and "floor_us_per_rec" (growth beyond
// linear shows across the sizes), "extra_MB" = the peak memory our side adds over what the
// process held before it. The merge also gives "list_MB" (the list's own text), "day_MB",
// "extra_per_list" (extra_MB / list_MB) and "whole_extra_MB" (the old way's peak).

#include "items/backup.h"
#include "items/item_store.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "web/record_scrambler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using tavrilo::items::BackupKind;
using tavrilo::items::BackupService;
using tavrilo::items::BackupServiceOptions;
using tavrilo::items::ItemStore;
using tavrilo::items::StoreList;


// A record of typical size: title, tags, prices, lists of picture addresses.
std::string sample_record(int i) {
  std::string line = "0|0|2016新款韩版修身显瘦连衣裙女装" + std::to_string(i);
  line += "|副标题|商品描述文字|连衣裙,新款,修身|128.00|200|HH-" + std::to_string(i);
  line += "|红色,黑色,白色|S,M,L,XL|连衣裙|\"颜色\":\"红色\",\"尺码\":\"M\"";
  for (int g = 0; g < 6; ++g) {
    line += "|http://img.example.com/p/" + std::to_string(i) + "_" + std::to_string(g) +
            ".jpg,http://img.example.com/p/" + std::to_string(i) + "_" + std::to_string(g) + "b.jpg";
  }
  for (int n = 20; n <= 35; ++n) line += "|@@@";
  return line;
}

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

// The floor of a durable write: the ready bytes through a temporary file, fsync, rename.
bool durable_write(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = path.parent_path() / std::string(".").append(path.filename().string()).append(".tmp");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  const bool ok = left == 0 && ::fsync(fd) == 0;
  ::close(fd);
  return ok && ::rename(temporary.c_str(), path.c_str()) == 0;
}

// The floor of an import: the file into a buffer of its size, split into lines.
std::size_t read_and_split(const fs::path& path, std::string& buffer, std::vector<std::string_view>& lines) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info {};
  ::fstat(fd, &info);
  buffer.resize(static_cast<std::size_t>(info.st_size));
  std::size_t used = 0;
  while (used < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  lines.clear();
  std::string_view rest(buffer.data(), used);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::size_t take = end == std::string_view::npos ? rest.size() : end;
    std::string_view line = rest.substr(0, take);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    rest.remove_prefix(std::min(rest.size(), take + 1));
  }
  return lines.size();
}

void counters(benchmark::State& state, double ours, double floor, double extra_kb, std::size_t records) {
  const double n = static_cast<double>(state.iterations());
  const double r = static_cast<double>(records);
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["ratio"] = ours / floor;
  state.counters["us_per_rec"] = ours / n / r * 1e6;
  state.counters["floor_us_per_rec"] = floor / n / r * 1e6;
  state.counters["extra_MB"] = extra_kb / 1024;
}

void BM_BackupWrite_vs_DurableWrite(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  Scratch scratch(records);
  BackupServiceOptions options;
  options.program_folder = tavrilo::platform::gbk_name(scratch.folder);
  BackupService service(scratch.store, options);
  const std::string bytes = tavrilo::items::backup_file_text(scratch.store.items());
  const fs::path plain_path = scratch.folder / "plain.txt";

  double ours = 0;
  double floor = 0;
  double extra_kb = 0;
  for (auto _ : state) {
    const double before_kb = memory_kb("VmRSS:");
    reset_peak_memory();
    auto start = std::chrono::steady_clock::now();
    if (service.backup_write(BackupKind::LastData) != tavrilo::items::BackupOutcome::Written) {
      state.SkipWithError("backup failed");
    }
    const double ours_once = seconds_since(start);
    extra_kb = std::max(extra_kb, memory_kb("VmHWM:") - before_kb);

    start = std::chrono::steady_clock::now();
    if (!durable_write(plain_path, bytes)) state.SkipWithError("plain write failed");
    floor += seconds_since(start);
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  counters(state, ours, floor, extra_kb, records);
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_BackupWrite_vs_DurableWrite)
    ->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Import_vs_ReadAndSplit(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  BackupServiceOptions options;
  fs::path file;
  std::unique_ptr<Scratch> scratch = std::make_unique<Scratch>(records);
  options.program_folder = tavrilo::platform::gbk_name(scratch->folder);
  file = scratch->folder / "import.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << tavrilo::items::backup_file_text(scratch->store.items());
  }
  scratch->store.clear(StoreList::Items);
  ItemStore target;
  BackupService service(target, options);
  std::string buffer;
  std::vector<std::string_view> lines;
  // The floor's buffers are reserved once, outside the timing.
  read_and_split(file, buffer, lines);

  double ours = 0;
  double floor = 0;
  double extra_kb = 0;
  for (auto _ : state) {
    target.clear(StoreList::Items);
    const double before_kb = memory_kb("VmRSS:");
    reset_peak_memory();
    auto start = std::chrono::steady_clock::now();
    const auto imported = service.backup_import_file(tavrilo::platform::gbk_name(file));
    const double ours_once = seconds_since(start);
    extra_kb = std::max(extra_kb, memory_kb("VmHWM:") - before_kb);
    if (imported.added != records) state.SkipWithError("import lost records");

    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(read_and_split(file, buffer, lines));
    floor += seconds_since(start);
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  counters(state, ours, floor, extra_kb, records);
}
BENCHMARK(BM_Import_vs_ReadAndSplit)
    ->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole-day merge done the old way, for comparison: everything in memory at once.
bool merge_in_memory(const fs::path& day, const tavrilo::items::ItemRows& rows) {
  const std::optional<std::string> old = tavrilo::platform::read_file(day);
  if (!old) return false;
  const std::string merged =
      tavrilo::items::backup_whole_day_merge(*old, tavrilo::items::backup_file_text(rows));
  return durable_write(day, merged);
}

void BM_WholeDayMerge_vs_InMemory(benchmark::State& state) {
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
  // A tenth of the list changed since.
  for (std::size_t i = 0; i < records; i += 10) {
    scratch.store.replace(StoreList::Items, i, sample_record(static_cast<int>(i)) + "changed");
  }
  const tavrilo::items::ItemRows rows = scratch.store.items();
  BackupServiceOptions options;
  options.program_folder = tavrilo::platform::gbk_name(scratch.folder);
  BackupService service(scratch.store, options);
  const fs::path day = tavrilo::platform::fs_path(service.backup_file_path(BackupKind::WholeDay));
  fs::create_directories(day.parent_path());
  const fs::path plain_day = scratch.folder / "plain-day.txt";
  // Each run starts from the same day file: a second name of the pristine file, which the
  // merge replaces by renaming and so never changes.
  const auto fresh = [&pristine](const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    fs::create_hard_link(pristine, path, ec);
    return !ec;
  };
  const bool compare = records <= 100000;

  double ours = 0;
  double floor = 0;
  double extra_kb = 0;
  double whole_extra_kb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!fresh(day) || (compare && !fresh(plain_day))) state.SkipWithError("day file not made");
    state.ResumeTiming();
    const double before_kb = memory_kb("VmRSS:");
    reset_peak_memory();
    auto start = std::chrono::steady_clock::now();
    if (service.backup_write(BackupKind::WholeDay, rows) != tavrilo::items::BackupOutcome::Written) {
      state.SkipWithError("merge failed");
    }
    const double ours_once = seconds_since(start);
    extra_kb = std::max(extra_kb, memory_kb("VmHWM:") - before_kb);
    if (compare) {
      const double plain_before_kb = memory_kb("VmRSS:");
      reset_peak_memory();
      start = std::chrono::steady_clock::now();
      if (!merge_in_memory(plain_day, rows)) state.SkipWithError("in-memory merge failed");
      floor += seconds_since(start);
      whole_extra_kb = std::max(whole_extra_kb, memory_kb("VmHWM:") - plain_before_kb);
    }
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  if (compare && fs::file_size(day) != fs::file_size(plain_day)) state.SkipWithError("the two merges differ");
  counters(state, ours, compare ? floor : ours, extra_kb, records);
  if (!compare) {
    state.counters.erase("floor_ms");
    state.counters.erase("ratio");
    state.counters.erase("floor_us_per_rec");
  }
  state.counters["list_MB"] = static_cast<double>(list_bytes) / (1 << 20);
  state.counters["day_MB"] = static_cast<double>(fs::file_size(pristine)) / (1 << 20);
  state.counters["extra_per_list"] = extra_kb * 1024 / static_cast<double>(list_bytes);
  if (compare) state.counters["whole_extra_MB"] = whole_extra_kb / 1024;
}
BENCHMARK(BM_WholeDayMerge_vs_InMemory)
    ->Arg(10000)->Arg(100000)->Arg(1000000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
