// platform::read_file beside a plain read of the file's size into a string of that size,
// files of 64 KB, 1 MB and 32 MB (in the page cache, as a picture read for upload or the
// start-up's files are), the two taking turns in the same run (taking_turns.h: which goes
// first alternates from one iteration to the next). Each side makes a new string per
// read, so both pay for the fresh memory they fill.
// Counters: "ratio" = ours / floor (the median of rounds of iterations, "ratio_min" and
// "ratio_max" their spread), "floor_ms", "capacity_MB" = what our string holds on to (the
// file's size is all it needs).

#include "platform/program_folder.h"
#include "taking_turns.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// The floor: the file's size from fstat, one string of that size, read until it is full.
std::string plain_read(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  ::fstat(fd, &info);
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(used);
  return bytes;
}

void BM_ReadFile_vs_PlainRead(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  char pattern[] = "/tmp/tavrilo-bench-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  const fs::path folder = made ? made : "/tmp";
  const fs::path path = folder / "file.bin";
  {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Both sides once before the timing: the file in the page cache.
  if (plain_read(path).size() != size || tavrilo::platform::read_file(path)->size() != size) {
    state.SkipWithError("the file did not read back");
  }

  // A ratio of the spread for each 64 MB read by each side (one read of 64 KB beside
  // another shows the machine's hiccups more than the reads), over two iterations at least,
  // one in each order.
  tavrilo::bench::TakingTurns turns(std::max<std::size_t>(2, (std::size_t{64} << 20) / size));
  double capacity = 0;
  bool read_whole = true, plain_whole = true;
  for (auto _ : state) {
    state.SetIterationTime(turns.time(
        [&] {
          const std::optional<std::string> read = tavrilo::platform::read_file(path);
          read_whole = read_whole && read && read->size() == size;
          capacity = read ? static_cast<double>(read->capacity()) : 0;
        },
        [&] {
          const std::string read = plain_read(path);
          benchmark::DoNotOptimize(read.data());
          plain_whole = plain_whole && read.size() == size;
        }));
  }
  if (!read_whole) state.SkipWithError("read_file lost bytes");
  if (!plain_whole) state.SkipWithError("the plain read lost bytes");
  const double n = static_cast<double>(turns.iterations());
  turns.report(state);
  state.counters["floor_ms"] = turns.reference_seconds() / n * 1e3;
  state.counters["capacity_MB"] = capacity / (1 << 20);
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_ReadFile_vs_PlainRead)
    ->Arg(64 << 10)->Arg(1 << 20)->Arg(32 << 20)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
