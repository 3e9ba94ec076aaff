#pragma once
// The dispatcher: every queue line that a collection worker takes is resolved (wholesale
// links become Taobao item addresses, see url_resolver.h) and handed to the parser of the
// first source site whose test its address passes.
//
// The site tests look at the address part of the line only: what the seller wrote after
// "===" (a title, tags) must not choose the parser.

#include "collect/site_parser.h"
#include "collect/url_resolver.h"
#include "platform/hosts.h"
#include "web/gzip_codec.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::collect {

// A site parser: (in/out resolved line, mode).
using SiteParser = CollectOutcome (*)(std::string& line, CollectMode mode, ParserServices& services);

// One test of a row: a text the address holds (letter case respected), and the name of
// the site it recognises.
struct SourceSiteTest {
  std::string text;
  std::string site_name;
};

// One row of source_site_table: the row passes when any of its tests does.
struct SourceSiteRow {
  std::vector<SourceSiteTest> tests;
  SiteParser parser = nullptr;
};

// source_site_table: the sites whose parsers exist, in dispatch order.
std::vector<SourceSiteRow> source_site_table(const platform::Hosts& hosts);

// Every test text of the table, in its order: the resolver's list of known sites.
std::vector<std::string> source_site_tests(const std::vector<SourceSiteRow>& table);

// The row whose test the address of `line` passes first, and the test; nullptr when none.
struct SourceSiteMatch {
  const SourceSiteRow* row = nullptr;
  const SourceSiteTest* test = nullptr;
};
SourceSiteMatch source_site_match(const std::vector<SourceSiteRow>& table, std::string_view line);

// Message-box style of the dispatcher's refusals: exclamation icon, system-modal.
inline constexpr int kDispatchBoxStyle = 0x30 | 0x1000;
inline constexpr std::string_view kDispatchBoxTitle = "提示";
// Log line of a resolved line of no site of the table: this text, "：" and the line.
inline constexpr std::string_view kNoSiteForLine = "采集失败";

struct DispatchServices {
  ParserServices& parser;
  const web::GzipCodec& gzip;
  const std::vector<SourceSiteRow>& table;
};

enum class DispatchStatus {
  refused,  // blank line, no Taobao item behind a wholesale link, or no known site: boxed
  no_site,  // the resolved line matches no row: logged, nothing collected
  parsed,   // a parser ran; `outcome` says how it ended
  stopped,  // the worker was told to stop during resolution
};

struct DispatchResult {
  DispatchStatus status = DispatchStatus::refused;
  std::string message;    // the refusal's message
  std::string site_name;  // the site whose parser ran
  CollectOutcome outcome = CollectOutcome::failed;
  // Why the request failed that the line's failure came from (the transport's reason: the
  // item page's or its relay's, or the wholesale page's that named no item); empty when
  // none did.
  std::string request_failure;
};

// collect_dispatch_url (in/out line, mode): resolves the line (the caller's line becomes
// the resolved one), shows a box titled "提示" for a refused line, else calls the parser
// of the first matching row. The item goes wherever the mode says, through the parser's
// hand-over.
DispatchResult collect_dispatch_url(std::string& line, CollectMode mode, DispatchServices& services);

}  // namespace tavrilo::collect
