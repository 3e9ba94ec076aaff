// Cutting between markers on a 2 MB page, beside a plain scan doing the same cut: one
// with std::search and an ASCII case-folding predicate (the same case rule, no character
// walk), one with memmem (exact case). Each "ours" run also times both references in
// the same iterations, the three taking turns (ours first in one iteration, last in the
// next; taking_turns.h), and reports ours / reference as ratio_fold and ratio_memmem: the
// median of rounds of iterations, with their spread (_min, _max).

#include "web/text_routines.h"

#include "taking_turns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string.h>  // memmem
#include <string_view>
#include <vector>

namespace {

using tavrilo::web::TextArray;

constexpr std::string_view kPriceLeft = "<span class=\"price\">";
constexpr std::string_view kPriceRight = "</span>";
constexpr std::string_view kIdLeft = "id=\"J_ItemId\" value=\"";
constexpr std::string_view kIdRight = "\"";

// A listing page of about `size` bytes: item blocks with GBK titles, a price between the
// collecting markers in each block, and the single-cut marker near the end.
const std::string& page() {
  static const std::string text = [] {
    constexpr std::size_t size = 2 * 1024 * 1024;
    std::string p = "<!DOCTYPE html><HTML><head><title>商品列表 - 女装</title></head><BODY>\n";
    for (int i = 0; p.size() < size - 256; ++i) {
      const std::string n = std::to_string(100000 + i);
      p += "<div class=\"item\"><A HREF=\"//detail.example.com/item.htm?id=" + n + "\">";
      p += "夏季新款　女装 连衣裙 修身显瘦 " + n + "</A>";
      p += "<span class=\"price\"> " + std::to_string(i % 500) + ".50 </span>";
      p += "<P>包邮 Free shipping, 7 days return</P><span class=\"sold\">" + n.substr(3) + "</span></div>\n";
    }
    p += "<input type=\"hidden\" id=\"J_ItemId\" value=\"1234567\">\n</BODY></HTML>";
    return p;
  }();
  return text;
}

// ---- references: the same cut without the character walk ------------------------------

bool fold_equal(char a, char b) {
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  return fold(static_cast<unsigned char>(a)) == fold(static_cast<unsigned char>(b));
}

// Index of the first occurrence at or after `from`, or npos.
std::size_t find_fold(std::string_view text, std::string_view sought, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  auto it = std::search(text.begin() + from, text.end(), sought.begin(), sought.end(), fold_equal);
  return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

std::size_t find_exact(std::string_view text, std::string_view sought, std::size_t from) {
  if (from > text.size()) return std::string_view::npos;
  const void* hit = memmem(text.data() + from, text.size() - from, sought.data(), sought.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
}

// Start of the last occurrence lying within [from, to).
template <typename Find>
std::size_t find_last_within(std::string_view text, std::string_view sought, std::size_t from, std::size_t to,
                             Find find) {
  std::size_t last = std::string_view::npos;
  for (std::size_t at = find(text, sought, from); at != std::string_view::npos && at + sought.size() <= to;
       at = find(text, sought, at + 1)) {
    last = at;
  }
  return last;
}

std::string_view ascii_trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

template <typename Find>
std::string reference_between(std::string_view text, std::string_view left, std::string_view right, Find find) {
  const std::size_t l = find(text, left, 0);
  if (l == std::string_view::npos) return {};
  const std::size_t r = find(text, right, l + left.size());
  if (r == std::string_view::npos) return {};
  const std::size_t nearest = find_last_within(text, left, l, r, find);
  const std::size_t start = nearest + left.size();
  return std::string(ascii_trim(text.substr(start, r - start)));
}

template <typename Find>
std::size_t reference_between_all(std::string_view text, std::string_view left, std::string_view right,
                                  TextArray& out, Find find) {
  out.clear();
  std::size_t right_at = 0;
  bool first = true;
  for (;;) {
    const std::size_t l = find(text, left, first ? 0 : right_at + 1);
    first = false;
    if (l == std::string_view::npos) break;
    const std::size_t r = find(text, right, l + left.size());
    if (r == std::string_view::npos) break;
    right_at = r;
    const std::size_t start = find_last_within(text, left, l, r, find) + left.size();
    const std::string_view piece = ascii_trim(text.substr(start, r - start));
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out.size();
}

// ---- benchmarks -------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

template <typename Fn>
double seconds_of(Fn&& fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Iterations whose times make one ratio of the spread: some 10 ms of ours, so that a
// pause of the machine falls on a round rather than decides it.
constexpr std::size_t kCutsPerRound = 100;
constexpr std::size_t kCollectionsPerRound = 4;

// Times ours and the two references in turns: ours first, then the case-folding search
// and memmem; in the next iteration the other way round. Gives ours' time.
template <typename Ours, typename Fold, typename Exact>
double in_turns(tavrilo::bench::TakingTurns& vs_fold, tavrilo::bench::TakingTurns& vs_exact, Ours&& ours,
                Fold&& fold, Exact&& exact) {
  double t = 0, f = 0, e = 0;
  if (vs_fold.ours_first()) {
    t = seconds_of(ours);
    f = seconds_of(fold);
    e = seconds_of(exact);
  } else {
    e = seconds_of(exact);
    f = seconds_of(fold);
    t = seconds_of(ours);
  }
  vs_fold.add(t, f);
  vs_exact.add(t, e);
  return t;
}

void BM_TextBetween(benchmark::State& state) {
  const std::string& text = page();
  if (tavrilo::web::text_between(text, kIdLeft, kIdRight) != reference_between(text, kIdLeft, kIdRight, find_fold) ||
      tavrilo::web::text_between(text, kIdLeft, kIdRight) != reference_between(text, kIdLeft, kIdRight, find_exact)) {
    state.SkipWithError("the references cut differently");
    return;
  }
  tavrilo::bench::TakingTurns vs_fold(kCutsPerRound), vs_exact(kCutsPerRound);
  for (auto _ : state) {
    state.SetIterationTime(in_turns(
        vs_fold, vs_exact, [&] { benchmark::DoNotOptimize(tavrilo::web::text_between(text, kIdLeft, kIdRight)); },
        [&] { benchmark::DoNotOptimize(reference_between(text, kIdLeft, kIdRight, find_fold)); },
        [&] { benchmark::DoNotOptimize(reference_between(text, kIdLeft, kIdRight, find_exact)); }));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  vs_fold.report(state, "ratio_fold");
  vs_exact.report(state, "ratio_memmem");
}
BENCHMARK(BM_TextBetween)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TextBetweenAll(benchmark::State& state) {
  const std::string& text = page();
  TextArray ours_out, fold_out, exact_out;
  tavrilo::web::text_between_all(text, kPriceLeft, kPriceRight, ours_out);
  reference_between_all(text, kPriceLeft, kPriceRight, fold_out, find_fold);
  reference_between_all(text, kPriceLeft, kPriceRight, exact_out, find_exact);
  if (ours_out != fold_out || ours_out != exact_out || ours_out.empty()) {
    state.SkipWithError("the references cut differently");
    return;
  }
  tavrilo::bench::TakingTurns vs_fold(kCollectionsPerRound), vs_exact(kCollectionsPerRound);
  for (auto _ : state) {
    state.SetIterationTime(in_turns(
        vs_fold, vs_exact, [&] { tavrilo::web::text_between_all(text, kPriceLeft, kPriceRight, ours_out); },
        [&] { reference_between_all(text, kPriceLeft, kPriceRight, fold_out, find_fold); },
        [&] { reference_between_all(text, kPriceLeft, kPriceRight, exact_out, find_exact); }));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["pieces"] = static_cast<double>(ours_out.size());
  vs_fold.report(state, "ratio_fold");
  vs_exact.report(state, "ratio_memmem");
}
BENCHMARK(BM_TextBetweenAll)->UseManualTime()->Unit(benchmark::kMillisecond);

// The references alone, for their absolute times.
void BM_ReferenceBetweenFold(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference_between(page(), kIdLeft, kIdRight, find_fold));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_ReferenceBetweenFold)->Unit(benchmark::kMicrosecond);

void BM_ReferenceBetweenMemmem(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference_between(page(), kIdLeft, kIdRight, find_exact));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_ReferenceBetweenMemmem)->Unit(benchmark::kMicrosecond);

void BM_ReferenceBetweenAllFold(benchmark::State& state) {
  TextArray out;
  for (auto _ : state) reference_between_all(page(), kPriceLeft, kPriceRight, out, find_fold);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_ReferenceBetweenAllFold)->Unit(benchmark::kMillisecond);

void BM_ReferenceBetweenAllMemmem(benchmark::State& state) {
  TextArray out;
  for (auto _ : state) reference_between_all(page(), kPriceLeft, kPriceRight, out, find_exact);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_ReferenceBetweenAllMemmem)->Unit(benchmark::kMillisecond);

}  // namespace
