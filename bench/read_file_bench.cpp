// platform::read_file beside a plain read of the file's size into a string of that size,
// files of 64 KB, 1 MB and 32 MB (in the page cache, as a picture read for upload or the
// start-up's files are), alternating iteration by iteration in the same run. Each side
// makes a new string per read, so both pay for the fresh memory they fill.
// Counters: "ratio" = ours / floor, "floor_ms", "capacity_MB" = what our string holds on
// to (the file's size is all it needs).

#include "platform/program_folder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

  double ours = 0, floor = 0, capacity = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      const std::optional<std::string> read = tavrilo::platform::read_file(path);
      if (!read || read->size() != size) state.SkipWithError("read_file lost bytes");
      capacity = read ? static_cast<double>(read->capacity()) : 0;
    }
    const double ours_once = seconds_since(start);

    start = std::chrono::steady_clock::now();
    {
      const std::string read = plain_read(path);
      benchmark::DoNotOptimize(read.data());
      if (read.size() != size) state.SkipWithError("the plain read lost bytes");
    }
    floor += seconds_since(start);
    ours += ours_once;
    state.SetIterationTime(ours_once);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = ours / floor;
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["capacity_MB"] = capacity / (1 << 20);
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_ReadFile_vs_PlainRead)
    ->Arg(64 << 10)->Arg(1 << 20)->Arg(32 << 20)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
