// tavrilo-sandbox: runs the fake marketplace, the maker's service and the source sites on
// 127.0.0.1 with sample items, writes a program folder that points Tavrilo at them, keeps
// its shop in that folder's sandbox-shop across starts, and stays until Ctrl-C (or
// SIGTERM, or --seconds N).
//
//   tavrilo-sandbox [--home DIR] [--seconds N] [--print-env] [--listings N] [--filters-ignored]
//
// --print-env puts only shell assignments on standard output (TAVRILO_HOME, the sample
// addresses), once the fakes run and the folder is written, and the rest on standard
// error: a script reads the first line to know that the sandbox is ready.

#include "fakes/fake_market_shelf.h"
#include "platform/codepage.h"
#include "sandbox/sandbox.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kDefaultHome = "sandbox-home";
constexpr std::string_view kUsage =
    "usage: tavrilo-sandbox [--home DIR] [--seconds N] [--print-env] [--listings N] [--filters-ignored]\n"
    "  --home DIR     the program folder to write (default: ./sandbox-home); its\n"
    "                 sandbox-shop keeps the shop across starts\n"
    "  --seconds N    stop after N seconds instead of waiting for Ctrl-C\n"
    "  --print-env    print TAVRILO_HOME=... and the sample addresses as shell assignments\n"
    "  --listings N   a shop of at least N listings: made-up ones, on sale and in the\n"
    "                 warehouse by turns, fill it up (a big seller's shop)\n"
    "  --filters-ignored  the goods list ignores its filters (every look reads the shop)\n";

struct Options {
  std::filesystem::path home{std::string(kDefaultHome)};
  std::optional<long> seconds;
  bool print_env = false;
  long listings = 0;
  bool filters_ignored = false;
};

// A whole number of at least 0, the whole argument.
std::optional<long> count_of(std::string_view value) {
  long number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < 0) return std::nullopt;
  return number;
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      options.home = argv[++i];
    } else if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = count_of(argv[++i]);
      if (!options.seconds) return std::nullopt;
    } else if (arg == "--listings" && i + 1 < argc) {
      const std::optional<long> listings = count_of(argv[++i]);
      if (!listings || *listings > 1'000'000) return std::nullopt;
      options.listings = *listings;
    } else if (arg == "--filters-ignored") {
      options.filters_ignored = true;
    } else if (arg == "--print-env") {
      options.print_env = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// A value quoted for a POSIX shell.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Waits for SIGINT or SIGTERM, or until `seconds` have passed. The signals are blocked in
// every thread (the mask is set before the fakes start their threads) and taken here.
void wait_for_end(const sigset_t& signals, std::optional<long> seconds) {
  if (!seconds) {
    int taken = 0;
    while (sigwait(&signals, &taken) != 0) {
    }
    return;
  }
  timespec left{*seconds, 0};
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (sigtimedwait(&signals, nullptr, &left) >= 0 || errno != EINTR) return;
    // Interrupted by another signal: wait for what is left of the time.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed = now.tv_sec - start.tv_sec;
    if (elapsed >= *seconds) return;
    left = {*seconds - elapsed, 0};
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  // A shell starts background commands with SIGINT ignored; an ignored signal never
  // reaches sigwait, so the default disposition comes back first.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  tavrilo::sandbox::Sandbox sandbox;
  if (!sandbox.ok()) {
    std::cerr << "tavrilo-sandbox: " << sandbox.problem() << "\n";
    return 1;
  }
  std::error_code error;
  const std::filesystem::path home = std::filesystem::absolute(options->home, error);
  if (error || !sandbox.write_program_folder(home)) {
    std::cerr << "tavrilo-sandbox: cannot write the program folder " << options->home << "\n";
    return 1;
  }
  // The shop remembers what the program published from this folder in earlier runs.
  if (!sandbox.keep_shop(home)) {
    std::cerr << "tavrilo-sandbox: " << sandbox.problem() << "\n";
    return 1;
  }
  sandbox.market().with_part<tavrilo::fakes::FakeShelfState>([&](tavrilo::fakes::FakeShelfState& shelf) {
    using Place = tavrilo::fakes::FakeGoods::Place;
    if (options->filters_ignored) shelf.goods_filter = tavrilo::fakes::FakeGoodsFilter::ignored;
    for (long n = static_cast<long>(shelf.goods.size()); n < options->listings; ++n) {
      shelf.goods.push_back(tavrilo::fakes::fake_sample_goods(static_cast<int>(1000 + n), n % 2 == 0 ? Place::on_sale : Place::warehouse));
    }
  });

  std::ostream& human = options->print_env ? std::cerr : std::cout;
  if (options->print_env) {
    std::string addresses;
    for (const auto& item : sandbox.sample_items()) addresses += (addresses.empty() ? "" : " ") + item.address;
    std::cout << "TAVRILO_HOME=" << shell_quoted(home.string()) << "\n"
              << "TAVRILO_SANDBOX_ITEMS=" << shell_quoted(addresses) << std::endl;
  }
  human << "Tavrilo sandbox: the fake marketplace, maker's service and source sites run on 127.0.0.1.\n"
        << "Program folder: " << home.string() << "\n"
        << "The shop (kept across starts): " << (home / std::string(tavrilo::sandbox::kShopFolderName)).string() << "\n"
        << "Start the program with:  tavrilo --home " << shell_quoted(home.string()) << "\n"
        << "Sample items to paste into the collection window:\n";
  for (const auto& item : sandbox.sample_items()) {
    human << "  " << item.address << "   " << tavrilo::platform::gbk_to_utf8(item.site) << ": "
          << tavrilo::platform::gbk_to_utf8(item.title) << "\n";
  }
  human << (options->seconds ? "Stopping after " + std::to_string(*options->seconds) + " s.\n"
                             : std::string("Press Ctrl-C to stop.\n"))
        << std::flush;

  wait_for_end(signals, options->seconds);
  human << "Tavrilo sandbox stopped.\n";
  return 0;
}
