/*
 * Shared fixture for site-parser tests. Each collect call wraps the fixture's transport, cookies,
 * hosts, relay, settings and observer into fresh ParserServices and runs the given parser on a
 * copy of the line. Items the parser hands over are appended to items. Every relay exchange
 * records its payload in relay_payloads and returns whatever relay_answer holds at that moment, so
 * a test sets the answer before collecting and reads the payloads afterwards. The helpers below
 * check that prepared picture files exist and compare named rows of actual and expected values.
 */
#pragma once
// The set-up of a site parser's tests: the source sites faked on 127.0.0.1 (their real
// host names kept), a relay that answers what the test says and records what it was
// asked, and the parser's services around a recording observer.

#include "collect/page_relay.h"
#include "collect/recording_observer.h"
#include "collect/site_parser.h"
#include "fakes/fake_item_sites.h"
#include "platform/clock.h"
#include "platform/cookie_store.h"
#include "platform/hosts.h"
#include "platform/paths.h"
#include "support/gbk.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tavrilo::collect::test_sites {

using Parser = CollectOutcome (*)(std::string& line, CollectMode mode, ParserServices& services);

class SiteCollect : public ::testing::Test {
 protected:
  // The relay callable ignores its first three arguments and keeps only the payload. It captures
  // this and reads relay_answer only when called, which happens during collect, after every member
  // exists.
  SiteCollect()
      : transport(sites.transport_settings()),
        relay(
            [this](std::string_view, std::string_view, std::string_view, std::string_view payload) {
              relay_payloads.emplace_back(payload);
              return web::RequestAnswer{relay_answer, {}};
            },
            [] { return RelayEndpoint{"http://service.tavrilo.invalid/", "zqvapp/"}; }) {
    settings.picture_temp_folder = (temp.path() / "pictures").string();
  }

  // The line is taken by value, so any rewrite the parser makes never reaches the caller. Services
  // are rebuilt on each call, so a change to settings or relay_answer between calls applies to the
  // next one. The default stop token is never stopped, and random keeps its fixed seed of 7.
  CollectOutcome collect(Parser parser, std::string line, CollectMode mode = CollectMode::Collect) {
    ParserServices services{{transport, cookies}, hosts, relay, settings, observer,
                            [this](CollectedItem& collected) { items.push_back(collected); }, {}, &random};
    return parser(line, mode, services);
  }

  // The paths asked for on a host.
  std::vector<std::string> paths(std::string_view host) const {
    std::vector<std::string> out;
    for (const auto& r : sites.requests(host)) out.push_back(r.path);
    return out;
  }

  // Members are initialised in declaration order: sites must come before transport, whose
  // initialiser reads sites.transport_settings(), and clock must come before cookies.
  fakes::FakeSourceSites sites;
  platform::ManualClock clock;
  platform::CookieStore cookies{clock};
  platform::HttpTransport transport;
  platform::Random random{7};
  platform::Hosts hosts;
  std::string relay_answer = "0";
  std::vector<std::string> relay_payloads;
  PageRelay relay;
  ParserSettings settings;
  test::RecordingObserver observer;
  std::vector<CollectedItem> items;
  tavrilo::test::TempFolder temp;
};

// The file names of prepared pictures (each must exist).
inline std::vector<std::string> file_names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths) {
    EXPECT_TRUE(std::filesystem::exists(platform::fs_path(p))) << tavrilo::test::readable(p);
    names.push_back(std::filesystem::path(p).filename().string());
  }
  return names;
}

struct TextRow {
  const char* field;
  std::string actual, expected;
};
struct ListRow {
  const char* field;
  std::vector<std::string> actual, expected;
};

// Every row is checked even after an earlier one fails, and each message names the row's field
// with a readable form of the actual value.
inline void expect_rows(std::initializer_list<TextRow> texts, std::initializer_list<ListRow> lists) {
  for (const TextRow& r : texts) {
    EXPECT_EQ(r.actual, r.expected) << r.field << ": " << collect::test::readable(r.actual);
  }
  for (const ListRow& r : lists) {
    EXPECT_EQ(r.actual, r.expected) << r.field << ": " << collect::test::readable(r.actual);
  }
}

}  // namespace tavrilo::collect::test_sites
