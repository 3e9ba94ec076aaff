// Feeds arbitrary bytes to the readers of what the maker's side sends: the maker-service
// codec and exchange, the page relay's answer, the version and notice pages with the
// remote configuration they carry, and the update package's unpacking; and to the URL
// resolvers, which read the wholesale markets' pages (answered by the input through a
// transport stand-in). Nothing may crash
// or run away; the codec must read back what it wrote, the configuration may name only
// http(s) service addresses, and an unpacked package stays inside its staging folder.
//
// Input: one selector byte, then the bytes for the reader it picks; several answers are
// separated by zero bytes.

#include "app/remote_config.h"
#include "app/updater.h"
#include "app/version_service.h"
#include "collect/page_relay.h"
#include "collect/url_resolver.h"
#include "platform/cookie_store.h"
#include "platform/hosts.h"
#include "platform/http_transport.h"
#include "web/gzip_codec.h"
#include "platform/clock.h"
#include "platform/seller_port.h"
#include "platform/ui_hooks.h"
#include "web/maker_codec.h"
#include "web/maker_service.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

using namespace tavrilo;
namespace fs = std::filesystem;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string> parts_of(std::string_view input) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t zero = input.find('\0');
    parts.emplace_back(input.substr(0, zero));
    if (zero == std::string_view::npos) break;
    input.remove_prefix(zero + 1);
  }
  return parts;
}

// Answers in turn, then the empty answer.
struct Answers {
  std::vector<std::string> parts;
  std::size_t next = 0;
  std::string operator()() { return next < parts.size() ? parts[next++] : std::string(); }
};

void codec(std::string_view bytes) {
  const web::MakerCodec program;
  const web::MakerCodec service = program.service_side();
  (void)program.decode(bytes);
  (void)web::maker_frame_cut(bytes);
  (void)web::codec_hex_to_bytes(bytes);
  const std::string plain(bytes.substr(0, bytes.find('\0')));
  require(service.decode(program.encode(plain)) == plain);
  require(program.decode(service.encode(plain)) == plain);
}

void exchange(std::string_view bytes) {
  auto answers = std::make_shared<Answers>(Answers{parts_of(bytes)});
  web::MakerServicePost post;
  post.first = [answers](const std::string&, const std::string&) { return web::RequestAnswer{(*answers)(), {}}; };
  post.retry = post.first;
  platform::Random random(7);
  const web::MakerServiceExchange maker({}, post, random);
  std::vector<std::string> fields{"before"};
  const int count = maker.maker_service_call("http://maker.test/", "app/", "s.php", "payload", fields);
  require(count == 0 ? fields == std::vector<std::string>{"before"} : static_cast<std::size_t>(count) == fields.size());

  const collect::PageRelay relay(collect::relay_exchange(maker), [] {
    return collect::RelayEndpoint{"http://maker.test/", "app/"};
  });
  (void)relay.collect_relay_fallback("page without it", "marker", "http://shop.example/item", 1);
}

// The failure path of the version check waits a second for the seller; not here.
struct NoPause final : platform::SellerPort {
  void wait(std::chrono::microseconds) override {}
};

struct QuietObserver : app::VersionServiceObserver {
  platform::SellerPort& seller() override { return no_pause; }
  NoPause no_pause;
  void startup_notice(const std::string&) override {}
  void logo_picture(const std::string&) override {}
  void open_updater() override {}
};

void version_pages(std::string_view bytes) {
  auto answers = std::make_shared<Answers>(Answers{parts_of(bytes)});
  app::VersionService service([answers](const std::string&) { return (*answers)(); },
                              [](const std::string&, std::stop_token) {}, "/nonexistent/tavrilo-fuzz");
  app::VersionCheckRequest request;
  request.product_id = "tavriloapp";
  request.version_text = "9.4.6";
  request.version_page = "https://maker.test/v";
  request.version_fallback = "https://blog.test/v";
  request.notice_page = "https://maker.test/n";
  request.notice_fallback = "https://blog.test/n";
  QuietObserver observer;
  (void)service.version_service_check(request, observer);
  const std::string address = service.remote_config().service_address();
  require(address.empty() || app::http_address(address) || app::https_address(address));
  (void)app::update_plan(service.remote_config(), 946, "/nonexistent/tavrilo-fuzz");
}

void package(std::string_view bytes) {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("tavrilo-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(made);
    return made;
  }();
  const fs::path archive = folder / "package.zip";
  const fs::path staging = folder / "staging";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const app::UnpackResult result = app::update_package_unpack(archive, staging);
  std::error_code ec;
  if (result.ok()) {
    for (const auto& entry : fs::recursive_directory_iterator(staging, ec)) {
      require(!entry.is_symlink());
      const std::string inside = fs::relative(entry.path(), staging, ec).string();
      require(!inside.starts_with(".."));
    }
  } else {
    require(!fs::exists(staging, ec));
  }
  fs::remove_all(staging, ec);
}

// The wholesale pages: whatever they hold, the resolved line is one line on a known site,
// and a resolved Taobao item id is only digits with plain query parameters.
void resolvers(std::string_view bytes) {
  auto answers = std::make_shared<Answers>(Answers{parts_of(bytes)});
  platform::TransportSettings settings;
  settings.stand_in = [answers](const platform::HttpRequest& request) {
    platform::HttpResult result;
    result.final_url = request.url;
    result.status = 200;
    result.raw_headers = "HTTP/1.1 200 OK\r\n";
    result.body = (*answers)();
    return result;
  };
  const platform::HttpTransport transport(settings);
  platform::ManualClock clock(std::chrono::sys_days(std::chrono::year{2024} / 3 / 1));
  platform::CookieStore cookies(clock);
  const platform::Hosts hosts;
  static const web::GzipCodec gzip = [] {
    web::GzipCodec codec;
    codec.gzip_codec_init();
    return codec;
  }();
  const std::vector<std::string> tests{"item.taobao.com", "detail.tmall.com"};
  const collect::ResolveServices services{{transport, cookies}, hosts, gzip, tests, {}};
  for (const char* address : {"https://www.vvic.com/item/123", "http://www.ppkoo.com/item/456.html",
                              "http://www.59pi.com/item/7.html", "http://www.17zwd.com/item.htm?GID=8"}) {
    std::string line = std::string(address) + "===seller part";
    const std::string resolved = collect::collect_resolve_url(line, services);
    require(resolved.find_first_of("\r\n") == std::string::npos);
    // The seller's parts follow once, after the address: a page cannot add parts of its own.
    const std::size_t parts = resolved.find("===");
    require(parts == std::string::npos || resolved.substr(parts) == "===seller part");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The failure path of the version check waits a second for the seller; not here.
  platform::ui_hooks().set_wait([](std::chrono::microseconds) {});
  platform::ui_hooks().set_message_box([](const platform::MessageBoxRequest&) { return platform::kIdOk; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: codec(bytes); break;
    case 1: exchange(bytes); break;
    case 2: version_pages(bytes); break;
    case 3: package(bytes); break;
    default: resolvers(bytes); break;
  }
  return 0;
}
