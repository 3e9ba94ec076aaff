/*
 * Builds the table of source sites, where each row holds substring tests and one parser, and
 * dispatches queue lines through it. A line is first resolved; blanks and the resolver's sentinel
 * results are refused with a message box. Otherwise the first row with a test found in the line's
 * address part runs its parser, so table order decides between rows whose tests overlap.
 */
#include "collect/collect_dispatch.h"

#include "collect/queue_line.h"
#include "collect/sites/alibaba.h"
#include "collect/sites/further_sites.h"
#include "collect/sites/meilishuo.h"
#include "collect/sites/mogujie.h"
#include "collect/sites/taobao.h"
#include "collect/sites/taobao_site.h"
#include "collect/sites/tmall.h"
#include "collect/source_domains.h"
#include "web/message_box.h"
#include "web/text_routines.h"

namespace tavrilo::collect {

// The marketplace detail test is built at run time from the hosts table's item-page host plus
// "/detail". Its row comes first, so those addresses reach the Mogujie parser before any later row
// is tried.
std::vector<SourceSiteRow> source_site_table(const platform::Hosts& hosts) {
  const std::string taobao(kTaobaoSiteName);
  const std::string mogujie(kMogujieSiteName);
  const auto test = [](std::string_view domain, std::string_view site_name) {
    return SourceSiteTest{std::string(domain), std::string(site_name)};
  };
  // The marketplace's new item-detail pages are read like Mogujie's; its other pages are
  // share pages. 59pi pages link back into 59pi for items that it sells itself; those are
  // Taobao pages in all but their host.
  return {
      {{test(domains::kMogujie, mogujie), test(hosts.get(platform::host_role::kMarketItemPage) + "/detail", mogujie)},
       &collect_site_mogujie},
      {{test(domains::kMarket, kMeilishuoSiteName)}, &collect_site_meilishuo},
      {{test(domains::kTaobao, taobao)}, &collect_site_taobao},
      {{test(domains::k1688, kAlibabaSiteName)}, &collect_site_1688},
      {{test(domains::kTmall, kTmallSiteName)}, &collect_site_tmall},
      // GO2's addresses also come under the 2mm market's host.
      {{test(domains::kGo2, "GO2"), test(domains::k2mm, "GO2")}, &collect_site_go2},
      {{test(domains::k3e3e, "生意网")}, &collect_site_3e3e},
      {{test(domains::kJd, "京东"), test(domains::kJdHongKong, "京东")}, &collect_site_jd},
      {{test(domains::k59pi, taobao)}, &collect_site_taobao},
      {{test(domains::kPaipai, "拍拍")}, &collect_site_paipai},
      {{test(domains::kWbss, "我本时尚")}, &collect_site_wbss},
      {{test(domains::kKaishan, "开山网"), test(domains::kErtong, "二童网"), test(domains::kXingfujie, "幸福街"),
        test(domains::kBaoniuniu, "包牛牛")},
       &collect_site_wholesale_family},
      {{test(domains::kHznz, "杭州女装网")}, &collect_site_hznz},
      {{test(domains::kSooxie, "搜鞋网")}, &collect_site_sooxie},
      {{test(domains::kMmgg, "美美淘品")}, &collect_site_mmgg},
      {{test(domains::kJuanpi, "卷皮")}, &collect_site_juanpi},
      {{test(domains::kZhe800, "折800")}, &collect_site_zhe800},
      {{test(domains::kSuning, "苏宁")}, &collect_site_suning},
  };
}

// The texts keep table order, with duplicates included; the resolver gets them as its known-site
// list.
std::vector<std::string> source_site_tests(const std::vector<SourceSiteRow>& table) {
  std::vector<std::string> tests;
  for (const SourceSiteRow& row : table) {
    for (const SourceSiteTest& test : row.tests) tests.push_back(test.text);
  }
  return tests;
}

// The search is case-sensitive and looks only at the address part, so text after "===" cannot pick
// a parser. The returned pointers point into the table and are only valid while it lives.
SourceSiteMatch source_site_match(const std::vector<SourceSiteRow>& table, std::string_view line) {
  const std::string address = queue_line_address(line);
  for (const SourceSiteRow& row : table) {
    for (const SourceSiteTest& test : row.tests) {
      if (!test.text.empty() && address.find(test.text) != std::string::npos) return {&row, &test};
    }
  }
  return {};
}

namespace {

// The box is shown before the result is built, so every refusal has already been shown to the
// seller when the caller sees it.
DispatchResult refuse(platform::SellerPort& seller, std::string_view message, std::string request_failure = {}) {
  web::message_box_owned(seller, message, kDispatchBoxStyle, kDispatchBoxTitle);
  DispatchResult result;
  result.status = DispatchStatus::refused;
  result.message = std::string(message);
  result.request_failure = std::move(request_failure);
  return result;
}

}  // namespace

DispatchResult collect_dispatch_url(std::string& line, CollectMode mode, DispatchServices& services) {
  ParserServices& parser = services.parser;
  const std::vector<std::string> tests = source_site_tests(services.table);
  std::string resolve_failure;
  const ResolveServices resolve{parser.requests, parser.hosts, services.gzip, tests, parser.stop, &resolve_failure};
  // The caller's line is overwritten with the resolved one, and the resolver writes its failure
  // reason through the pointer in resolve.
  line = collect_resolve_url(line, resolve);

  DispatchResult result;
  // Stop is checked after resolving and before any box, so a stopping worker shows nothing.
  if (parser.stop.stop_requested()) {
    result.status = DispatchStatus::stopped;
    return result;
  }
  platform::SellerPort& seller = web::seller_of(parser.requests);
  if (web::text_trim(line).empty()) return refuse(seller, kMessageEmptyAddress);
  // Only the no-item refusal carries the resolver's failure reason.
  if (line == kResolveNoTaobaoItem) return refuse(seller, kMessageNoTaobaoItem, std::move(resolve_failure));
  if (line == kResolveUnknownSite) return refuse(seller, kMessageUnknownSite);

  const SourceSiteMatch match = source_site_match(services.table, line);
  // A line that matches no row is logged, not boxed.
  if (match.row == nullptr || match.row->parser == nullptr) {
    parser.observer.log_line(std::string(kNoSiteForLine) + "：" + line);
    result.status = DispatchStatus::no_site;
    return result;
  }
  result.status = DispatchStatus::parsed;
  result.site_name = match.test->site_name;
  // Clearing the field first keeps an earlier line's reason from being reported. The reason is
  // taken only when the item was not handed over.
  parser.page_failure.clear();
  result.outcome = match.row->parser(line, mode, parser);
  if (result.outcome != CollectOutcome::handed_over) result.request_failure = std::move(parser.page_failure);
  return result;
}

}  // namespace tavrilo::collect
