#pragma once
// The parsers of the wholesale, shop and discount sites: each is a table of the one parser
// engine (site_parser.h) with the hooks its site needs. The page cuts of each site live in
// a file of their own beside this one, so that they can be fuzzed without requests.

#include <string>
#include <string_view>

#include "collect/site_parser.h"

namespace tavrilo::collect {

// Host settings of the sites' services.
namespace host_role_sites {
inline constexpr std::string_view kJdPrice = "jd.price";
inline constexpr std::string_view kJdDeviceId = "jd.device_id";
inline constexpr std::string_view kJdDescription = "jd.description";
inline constexpr std::string_view k3e3eSite = "3e3e.site";
inline constexpr std::string_view kWbssSite = "wbss.site";
inline constexpr std::string_view kJuanpiMobile = "juanpi.mobile";
inline constexpr std::string_view kSuningPrice = "suning.price";
}  // namespace host_role_sites

// The service addresses, built from host settings and ids checked before: empty when an
// id cannot go into an address.
std::string jd_price_address(const platform::Hosts& hosts, std::string_view sku_id);
std::string e3e3_service_address(const platform::Hosts& hosts, std::string_view path);
std::string sooxie_handler_address(std::string_view shop);
std::string suning_price_address(const platform::Hosts& hosts, std::string_view type, std::string_view vendor);

const SiteTable& go2_site_table();
const SiteTable& e3e3_site_table();
const SiteTable& jd_site_table();
const SiteTable& paipai_site_table();
const SiteTable& wbss_site_table();
// The table of the family member the address names (包牛牛, 幸福街, 二童网, else 开山网).
const SiteTable& wholesale_family_site_table(std::string_view address);
const SiteTable& hznz_site_table();
const SiteTable& sooxie_site_table();
const SiteTable& mmgg_site_table();
const SiteTable& juanpi_site_table();
const SiteTable& zhe800_site_table();
const SiteTable& suning_site_table();

// The parsers: (in/out line, mode), as the dispatcher calls them.
CollectOutcome collect_site_go2(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_3e3e(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_jd(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_paipai(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_wbss(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_wholesale_family(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_hznz(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_sooxie(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_mmgg(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_juanpi(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_zhe800(std::string& line, CollectMode mode, ParserServices& services);
CollectOutcome collect_site_suning(std::string& line, CollectMode mode, ParserServices& services);

}  // namespace tavrilo::collect
