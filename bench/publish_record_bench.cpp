// The publish record at a big seller's size, each beside a reference in the same run:
//  - batch edit: a price edit of every record of a 100,000-record list, applied through the
//    item store in turns of 256 rows as the batch edit window applies it, with 20,000 of
//    the records marked published and known to the record, read from its file at the
//    start as a seller's program reads it; the
//    reference is the same edit of the same list with nothing published and an empty
//    record, the two taking turns. The list is there when the record starts watching the
//    store, and the edit begins once the record has learnt the digests of its published
//    rows on its own thread ("learn_ms" after it was told of them; the reference's record
//    is waited for too): a seller's batch edit comes seconds after the list's load or
//    import, far longer than that. Three edits in a row: the third must cost what the
//    first did. Counters: "first_s", "third_s", "reference_s", "ratio" (the first over
//    its reference), "third_ratio", "third_over_first",
//    "longest_turn_ms" (the longest turn, as long as the window waits between two of its
//    messages) and "appended_MB" (what the record's file took for one edit).
//  - one outcome: the look's catch-up with what other copies appended (look_begins), then
//    remember() of a published save into a record of 1,000, 10,000 and 100,000 entries (it
//    waits until its line is on the disk); the reference appends one line of the same size
//    durably (write, fdatasync). Counters: "ratio", "bytes" written per outcome.
//  - one send: what the publishing worker asks of the record for one item it sends into a
//    record of 10,000 entries (the look's catch-up, the claim, the claim again as the save
//    request leaves, the outcome: three lines, each waited for on the disk); the reference
//    appends three lines of the same sizes durably (write, fdatasync), the two taking turns.
//    Counters: "ratio" (the median of the iterations', with "_min" and "_max"), "send_ms",
//    "appends_ms", "bytes" written per send.
//  - start-up: reading a record of 100,000 entries, each with the version sent and four
//    later versions (the record made and let go), beside reading the same file at once
//    into a buffer of its size and splitting it into its lines.
//  - start-up where many entries share a key: reading a record of 200,000 entries of five
//    versions whose items' sources take 7 values (items collected from a few sources, or
//    sharing their covers), beside reading the same record with 200,000 different sources,
//    the two taking turns; and the same two records after an edit of every price of a list
//    holding 20,000 of the items appended a line for each of those entries (220,000 lines
//    for 200,000 entries: each of those entries read twice, its first line's keys taken out
//    of the indexes again). Counters: "ratio" (shared / different, the median of the
//    iterations, with "_min" and "_max"), "shared_ms", "different_ms", "lines".
//  - another copy's big record: a copy that knows one entry catches up with the record another
//    copy wrote anew with 100,001 entries of five versions (32 MB, read whole; it holds this
//    copy's entry too), while the window reads the status column and an edit turns without
//    pause, and the publishing worker remembers an outcome every 10 ms from just before the
//    catch-up to its end (each waits for its line on the disk); the reference is this
//    copy's own rewrite of the same file: a copy that knows the same entries writes its
//    record anew (the file gone), with the same window and worker beside it. Each side's
//    window and worker are watched for as long as 3 s from the look's start, or the look
//    if it lasts longer: a longest wait is taken over as many waits on both sides, the
//    catch-up's or the rewrite's among them (the rewrite is the shorter). The two sides
//    take turns, which goes first alternating iteration by iteration. Counters:
//    "worker_ratio" (the worker's longest wait during the catch-up over its longest wait
//    during the rewrite, the median of the iterations, with "_min" and "_max"),
//    "window_ratio" (the same for the window's longest wait, a status read or an edit's
//    turn), "worker_ms" and "reference_worker_ms" (the longest waits of all iterations),
//    "window_ms" and "reference_window_ms", "look_ms" (the look that caught up), "rewrite_ms",
//    "remembered" (outcomes written during the catch-up) and "MB".

#include "items/field_update.h"
#include "items/item_record.h"
#include "items/item_store.h"
#include "items/publish_record.h"
#include "items/publish_record_lines.h"
#include "platform/program_folder.h"
#include "sample_record.h"
#include "taking_turns.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tavrilo::bench::sample_record;
using tavrilo::bench::TakingTurns;
using tavrilo::items::ItemStore;
using tavrilo::items::PublishMemory;
using tavrilo::items::PublishRecord;
using tavrilo::items::StoreList;

constexpr std::size_t kRowsPerTurn = 256;
// The items' category: chosen, as on an item ready to publish.
constexpr std::string_view kCategory = "1002";

struct Folder {
  Folder() {
    char pattern[] = "/tmp/tavrilo-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path = made ? made : "/tmp";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t bytes_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

PublishMemory published_memory(int i) {
  PublishMemory m;
  m.state = PublishMemory::State::published;
  m.shop_id = "880000";
  m.item_id = std::to_string(5000000 + i);
  m.title = "2016新款韩版修身显瘦连衣裙女装" + std::to_string(i);
  return m;
}

// A price batch edit of every row in turns, as the batch edit applies it; gives the edit's
// time and the longest turn's.
std::pair<double, double> batch_edit(ItemStore& store, int round) {
  const std::size_t count = store.count(StoreList::Items);
  const std::string price = std::to_string(130 + round) + ".00";
  double longest = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t begin = 0; begin < count; begin += kRowsPerTurn) {
    std::vector<std::size_t> turn;
    for (std::size_t row = begin; row < std::min(count, begin + kRowsPerTurn); ++row) turn.push_back(row);
    const auto turn_start = std::chrono::steady_clock::now();
    store.update_rows(StoreList::Items, turn, [&](std::size_t, const std::string& record) -> std::optional<std::string> {
      return tavrilo::items::item_field_set(record, 7, price, "", tavrilo::items::kFieldSet);
    });
    longest = std::max(longest, seconds_since(turn_start));
  }
  return {seconds_since(start), longest};
}

void BM_BatchEditWithPublished_vs_EmptyRecord(benchmark::State& state) {
  constexpr int kRecords = 100000;
  constexpr int kPublished = 20000;
  for (auto _ : state) {
    Folder folder;
    const fs::path file = folder.path / "publish_record.txt";
    const bool memory_only = getenv("MEMONLY") != nullptr;
    ItemStore ours;
    ItemStore reference;
    std::vector<PublishMemory> known;  // the record's entries, as a seller's earlier runs left them
    {
      std::vector<std::string> published;
      std::vector<std::string> plain;
      published.reserve(kRecords);
      plain.reserve(kRecords);
      for (int i = 0; i < kRecords; ++i) {
        const bool marked = i % (kRecords / kPublished) == 0;
        published.push_back(sample_record(i, marked, kCategory));
        plain.push_back(sample_record(i, false, kCategory));
        if (marked) {
          PublishMemory m = published_memory(i);
          m.sent_key = tavrilo::items::publish_item_key(published.back());
          m.keys.push_back(m.sent_key);
          known.push_back(std::move(m));
        }
      }
      ours.append_all(StoreList::Items, std::move(published));
      reference.append_all(StoreList::Items, std::move(plain));
    }
    // As at a seller's start: the record read from its file (or, with MEMONLY set, a record
    // without a file filled by remember()).
    std::unique_ptr<PublishRecord> record_holder;
    if (memory_only) {
      record_holder = std::make_unique<PublishRecord>();
      for (int i = 0, k = 0; i < kRecords; i += kRecords / kPublished, ++k) {
        record_holder->remember(sample_record(i, true, kCategory), known[static_cast<std::size_t>(k)]);
      }
    } else {
      tavrilo::platform::write_file_atomically(file, PublishRecord::file_text(known));
      record_holder = std::make_unique<PublishRecord>(file);
    }
    known.clear();
    PublishRecord& record = *record_holder;
    if (record.size() != static_cast<std::size_t>(kPublished)) state.SkipWithError("entries lost");
    PublishRecord empty(folder.path / "empty_record.txt");
    const auto learn_start = std::chrono::steady_clock::now();
    ours.set_rewrite_watcher(&record);
    while (record.learning_rows()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double learnt = seconds_since(learn_start);
    reference.set_rewrite_watcher(&empty);
    while (empty.learning_rows()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The two sides take turns, so that both meet the same state of the machine's memory.
    double times[3] = {};
    double references[3] = {};
    double longest = 0;
    std::uint64_t appended = 0;
    for (int round = 0; round < 3; ++round) {
      references[round] = batch_edit(reference, round).first;
      const std::uint64_t before = bytes_of(file);
      const auto [time, turn] = batch_edit(ours, round);
      times[round] = time;
      longest = std::max(longest, turn);
      record.flush();
      if (round == 0) appended = bytes_of(file) - before;
    }
    ours.set_rewrite_watcher(nullptr);
    reference.set_rewrite_watcher(nullptr);
    state.SetIterationTime(times[0]);
    state.counters["first_s"] = times[0];
    state.counters["third_s"] = times[2];
    state.counters["reference_s"] = references[0];
    state.counters["ratio"] = times[0] / references[0];
    state.counters["third_ratio"] = times[2] / references[2];
    state.counters["third_over_first"] = times[2] / times[0];
    state.counters["longest_turn_ms"] = longest * 1e3;
    state.counters["appended_MB"] = static_cast<double>(appended) / 1e6;
    state.counters["learn_ms"] = learnt * 1e3;
  }
}
BENCHMARK(BM_BatchEditWithPublished_vs_EmptyRecord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

bool durable_append(int fd, const std::string& line) {
  return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fdatasync(fd) == 0;
}

// A record that knows `entries` published items, and beside it the plain file the reference
// appends go to.
struct RecordBesidePlain {
  explicit RecordBesidePlain(int entries) : file(folder.path / "publish_record.txt"), record(file) {
    for (int i = 0; i < entries; ++i) record.remember(sample_record(i, false, kCategory), published_memory(i));
    plain = ::open((folder.path / "plain.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  ~RecordBesidePlain() { ::close(plain); }
  RecordBesidePlain(const RecordBesidePlain&) = delete;
  RecordBesidePlain& operator=(const RecordBesidePlain&) = delete;

  Folder folder;
  fs::path file;
  PublishRecord record;
  int plain = -1;
};

void BM_Remember_vs_DurableAppend(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  RecordBesidePlain bench(entries);
  const fs::path& file = bench.file;
  PublishRecord& record = bench.record;
  const int plain = bench.plain;
  double ours = 0;
  double floor = 0;
  std::uint64_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    const int i = n++ % entries;
    const std::uint64_t before = bytes_of(file);
    auto start = std::chrono::steady_clock::now();
    record.look_begins(sample_record(i, false, kCategory));
    if (!record.remember(sample_record(i, false, kCategory), published_memory(i + 1))) {
      state.SkipWithError("not written");
    }
    const double once = seconds_since(start);
    const std::uint64_t line = bytes_of(file) - before;
    bytes += line;
    start = std::chrono::steady_clock::now();
    if (!durable_append(plain, std::string(line - 1, 'x') + "\n")) state.SkipWithError("plain append failed");
    floor += seconds_since(start);
    ours += once;
    state.SetIterationTime(once);
  }
  state.counters["ratio"] = ours / floor;
  state.counters["floor_ms"] = floor / n * 1e3;
  state.counters["bytes"] = static_cast<double>(bytes) / n;
}
BENCHMARK(BM_Remember_vs_DurableAppend)
    ->Arg(1000)->Arg(10000)->Arg(100000)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The lines a send leaves, as the publishing worker writes them: the claim, the moment the
// save request leaves (a claim again), then the outcome.
PublishMemory unsettled_memory(int i, std::string_view note) {
  PublishMemory m;
  m.state = PublishMemory::State::unsettled;
  m.shop_id = "880000";
  m.title = "2016新款韩版修身显瘦连衣裙女装" + std::to_string(i);
  m.note = std::string(note);
  m.sent_at = 1'700'000'000'000 + i;
  return m;
}

void BM_Send_vs_DurableAppends(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  RecordBesidePlain bench(entries);
  const fs::path& file = bench.file;
  PublishRecord& record = bench.record;
  const int plain = bench.plain;
  // The items sent: new ones, each number of as many digits, so that each send's lines are
  // as long as the last one's, which the reference writes.
  int next = 10 * entries;
  std::vector<std::uint64_t> lines;
  const auto send = [&] {
    const std::string item = sample_record(next, false, kCategory);
    record.look_begins(item);
    const bool claimed =
        record.claim(item, unsettled_memory(next, tavrilo::items::kStatusSaveNotLeft)).outcome == PublishRecord::Claim::Outcome::claimed &&
        record.claim(item, unsettled_memory(next, tavrilo::items::kStatusSaveUnanswered), {}, PublishRecord::Since::claim).outcome ==
            PublishRecord::Claim::Outcome::claimed;
    if (!claimed || !record.remember(item, published_memory(next))) state.SkipWithError("not written");
    ++next;
  };
  // One send's lines, measured once, outside the timing.
  {
    const std::uint64_t before = bytes_of(file);
    const auto [record_lines, record_bytes] = [&] {
      send();
      const std::string text = tavrilo::platform::read_file(file).value_or(std::string()).substr(before);
      std::vector<std::uint64_t> sizes;
      for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        sizes.push_back(end + 1 - at);
      }
      return std::pair(sizes, text.size());
    }();
    lines = record_lines;
    if (lines.size() != 3) state.SkipWithError("a send wrote other than three lines");
    state.counters["bytes"] = static_cast<double>(record_bytes);
  }
  const auto appends = [&] {
    for (const std::uint64_t size : lines) {
      if (!durable_append(plain, std::string(size - 1, 'x') + "\n")) state.SkipWithError("plain append failed");
    }
  };
  TakingTurns turns;
  for (auto _ : state) state.SetIterationTime(turns.time(send, appends));
  turns.report(state);
  const auto n = static_cast<double>(turns.iterations());
  state.counters["send_ms"] = turns.ours_seconds() / n * 1e3;
  state.counters["appends_ms"] = turns.reference_seconds() / n * 1e3;
}
BENCHMARK(BM_Send_vs_DurableAppends)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The entries of a record of `count` items, each with the version sent and four later
// versions; with `sources`, their items' sources take that many values.
std::vector<PublishMemory> record_entries(int count, int sources = 0) {
  std::vector<PublishMemory> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    PublishMemory m = published_memory(i);
    m.sent_key = tavrilo::items::publish_item_key(sample_record(i, false, kCategory));
    m.keys.push_back(m.sent_key);
    for (int v = 1; v <= 4; ++v) {
      m.keys.push_back(tavrilo::items::publish_item_key(sample_record(i + v * count, false, kCategory)));
    }
    if (sources > 0) m.source = tavrilo::items::publish_item_source(sample_record(i % sources, false, kCategory));
    entries.push_back(std::move(m));
  }
  return entries;
}

void BM_StartupRead_vs_ReadBytes(benchmark::State& state) {
  constexpr int kEntries = 100000;
  Folder folder;
  const fs::path file = folder.path / "publish_record.txt";
  tavrilo::platform::write_file_atomically(file, PublishRecord::file_text(record_entries(kEntries)));
  double ours = 0;
  double floor = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      const PublishRecord record(file);
      if (record.size() != kEntries) state.SkipWithError("entries lost");
    }
    const double once = seconds_since(start);
    start = std::chrono::steady_clock::now();
    {
      // The floor: the file read at once into a buffer of its size, and split into its
      // lines.
      const auto text = tavrilo::platform::read_file(file);
      std::vector<std::string_view> lines;
      for (std::string_view rest = *text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
      benchmark::DoNotOptimize(lines.data());
    }
    floor += seconds_since(start);
    ours += once;
    state.SetIterationTime(once);
  }
  state.counters["ratio"] = ours / floor;
  state.counters["reference_ms"] = floor / static_cast<double>(state.iterations()) * 1e3;
  state.counters["MB"] = static_cast<double>(bytes_of(file)) / 1e6;
}
BENCHMARK(BM_StartupRead_vs_ReadBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The record's file of `entries`; with `edited`, followed by the lines an edit of every
// price appends for the first `edited` of them: each entry again, with the edit's version
// as its newest.
std::string record_text_edited(std::vector<PublishMemory> entries, int edited) {
  std::string text = PublishRecord::file_text(entries);
  for (int i = 0; i < edited; ++i) {
    PublishMemory& m = entries[static_cast<std::size_t>(i)];
    m.keys.push_back(tavrilo::items::publish_item_key(
        sample_record(i + 5 * static_cast<int>(entries.size()), false, kCategory)));
    // The numbers file_text gave: from 1, in the entries' order.
    tavrilo::items::publish_record_line_write(text, static_cast<std::uint64_t>(i) + 1, m);
  }
  return text;
}

void BM_StartupRead_SharedSources_vs_Different(benchmark::State& state) {
  constexpr int kEntries = 200000;
  constexpr int kSources = 7;
  const int edited = static_cast<int>(state.range(0));
  Folder folder;
  const fs::path shared_file = folder.path / "shared" / "publish_record.txt";
  const fs::path different_file = folder.path / "different" / "publish_record.txt";
  fs::create_directories(shared_file.parent_path());
  fs::create_directories(different_file.parent_path());
  tavrilo::platform::write_file_atomically(shared_file,
                                           record_text_edited(record_entries(kEntries, kSources), edited));
  tavrilo::platform::write_file_atomically(different_file,
                                           record_text_edited(record_entries(kEntries, kEntries), edited));
  // Each side reads its record at a start and lets it go.
  const auto opened = [&](const fs::path& file) {
    return [&state, &file] {
      const PublishRecord record(file);
      if (record.size() != kEntries) state.SkipWithError("entries lost");
    };
  };
  TakingTurns turns;
  for (auto _ : state) state.SetIterationTime(turns.time(opened(shared_file), opened(different_file)));
  const auto n = static_cast<double>(turns.iterations());
  turns.report(state);
  state.counters["shared_ms"] = turns.ours_seconds() / n * 1e3;
  state.counters["different_ms"] = turns.reference_seconds() / n * 1e3;
  state.counters["lines"] = kEntries + edited;
}
BENCHMARK(BM_StartupRead_SharedSources_vs_Different)
    ->ArgName("edited")
    ->Arg(0)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// Runs `work` on a thread while this one reads the status of rows and edits a watched row
// without pause, as the window does; gives the work's time and the longest read or edit.
std::pair<double, double> window_during(PublishRecord& record, ItemStore& store, const std::function<void()>& work) {
  const std::string edited = store.record(StoreList::Items, 0).value_or(std::string());
  std::atomic<bool> done{false};
  const auto start = std::chrono::steady_clock::now();
  double took = 0;
  std::thread worker([&] {
    work();
    took = seconds_since(start);
    done = true;
  });
  double longest = 0;
  for (int i = 0; !done; ++i) {
    const auto read_start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(record.status_text(sample_record(i % 1000, false, kCategory)));
    longest = std::max(longest, seconds_since(read_start));
    const auto edit_start = std::chrono::steady_clock::now();
    // A price edit of a published row: its new version joins the item's entry.
    store.put(StoreList::Items, 0, tavrilo::items::item_field_set(edited, 7, std::to_string(130 + i % 7) + ".00", "",
                                                                  tavrilo::items::kFieldSet));
    longest = std::max(longest, seconds_since(edit_start));
  }
  worker.join();
  return {took, longest};
}

// A remember of the publishing worker every 10 ms while `work` runs (from just before it
// begins to its end): gives the longest wait for a line on the disk and how many were
// remembered.
std::pair<double, int> worker_during(PublishRecord& record, int first_item, const std::function<void()>& work,
                                     benchmark::State& state) {
  std::atomic<bool> done{false};
  double longest = 0;
  int remembered = 0;
  std::thread worker([&] {
    for (int i = first_item; !done; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!record.remember(sample_record(i, false, kCategory), published_memory(i))) state.SkipWithError("not written");
      longest = std::max(longest, seconds_since(start));
      ++remembered;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  work();
  done = true;
  worker.join();
  return {longest, remembered};
}

void BM_OtherCopysCatchUp_vs_Rewrite(benchmark::State& state) {
  constexpr int kEntries = 100001;
  constexpr auto kWatchedFor = std::chrono::seconds(3);
  const std::string text = PublishRecord::file_text(record_entries(kEntries));
  // The worker's and the window's longest waits, each side's, in turns.
  TakingTurns worker_turns;
  TakingTurns window_turns;
  double worker_longest = 0, reference_worker_longest = 0;
  double window_longest = 0, reference_window_longest = 0;
  double look = 0;
  double rewrite = 0;
  double remembered = 0;
  // The folders go after the last iteration: big files freed between the iterations would
  // keep this disk busy while the next one writes its record.
  std::vector<std::unique_ptr<Folder>> folders;
  for (auto _ : state) {
    // Ours: a copy that knows one entry, whose worker publishes meanwhile, catches up with
    // the record another copy wrote anew.
    const Folder& folder = *folders.emplace_back(std::make_unique<Folder>());
    const fs::path file = folder.path / "publish_record.txt";
    PublishRecord record(file);
    const std::string own = sample_record(10 * kEntries + 7, true, kCategory);
    record.remember(own, published_memory(10 * kEntries + 7));
    // The other copy read this one's entry before it wrote the record anew: it holds it.
    std::string others_text = text;
    {
      const std::string ours_so_far = tavrilo::platform::read_file(file).value_or(std::string());
      others_text += ours_so_far.substr(std::min(ours_so_far.size(), ours_so_far.find('\n') + 1));
    }
    ItemStore store;
    store.append_all(StoreList::Items, {own});
    store.set_rewrite_watcher(&record);
    // The reference: a copy that knows the same entries (read at its start) writes its
    // record anew (the file gone: put aside, so that no big file is freed, which costs
    // this disk a while, just before either side), with the same window and worker beside it.
    const Folder& other_folder = *folders.emplace_back(std::make_unique<Folder>());
    const fs::path other_file = other_folder.path / "publish_record.txt";
    tavrilo::platform::write_file_atomically(other_file, text);
    PublishRecord other(other_file);
    ItemStore other_store;
    other_store.append_all(StoreList::Items, {own});
    other_store.set_rewrite_watcher(&other);
    fs::rename(other_file, other_folder.path / "put_aside.txt");

    double looked = 0, window = 0, worker = 0;
    double rewritten = 0, reference_window = 0, reference_worker = 0;
    int count = 0, reference_count = 0;
    // The look, timed, and the rest of the stretch watched.
    const auto watched = [&](PublishRecord& copy, const std::string& item, double& took) {
      const auto start = std::chrono::steady_clock::now();
      copy.look_begins(item);
      took = seconds_since(start);
      std::this_thread::sleep_until(start + kWatchedFor);
    };
    const auto ours = [&] {
      tavrilo::platform::write_file_atomically(file, others_text);
      window = window_during(record, store, [&] {
        std::tie(worker, count) = worker_during(record, 20 * kEntries, [&] { watched(record, own, looked); }, state);
      }).second;
    };
    const auto reference = [&] {
      reference_window = window_during(other, other_store, [&] {
        std::tie(reference_worker, reference_count) =
            worker_during(other, 20 * kEntries, [&] { watched(other, own, rewritten); }, state);
      }).second;
    };
    worker_turns.in_order(ours, reference);
    worker_turns.add(worker, reference_worker);
    window_turns.add(window, reference_window);
    store.set_rewrite_watcher(nullptr);
    other_store.set_rewrite_watcher(nullptr);
    if (record.size() != static_cast<std::size_t>(kEntries + 1 + count)) state.SkipWithError("entries lost");
    if (!other.flush() ||
        PublishRecord(other_file).size() != static_cast<std::size_t>(kEntries + 1 + reference_count)) {
      state.SkipWithError("not written anew whole");
    }
    state.SetIterationTime(worker);
    worker_longest = std::max(worker_longest, worker);
    reference_worker_longest = std::max(reference_worker_longest, reference_worker);
    window_longest = std::max(window_longest, window);
    reference_window_longest = std::max(reference_window_longest, reference_window);
    look += looked;
    rewrite += rewritten;
    remembered += count;
  }
  const auto n = static_cast<double>(state.iterations());
  worker_turns.report(state, "worker_ratio");
  window_turns.report(state, "window_ratio");
  state.counters["worker_ms"] = worker_longest * 1e3;
  state.counters["reference_worker_ms"] = reference_worker_longest * 1e3;
  state.counters["window_ms"] = window_longest * 1e3;
  state.counters["reference_window_ms"] = reference_window_longest * 1e3;
  state.counters["look_ms"] = look / n * 1e3;
  state.counters["rewrite_ms"] = rewrite / n * 1e3;
  state.counters["remembered"] = remembered / n;
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_OtherCopysCatchUp_vs_Rewrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
