#pragma once
// The one site parser: every source site is a table of its choices (SiteTable) that this
// engine walks, with a few hooks where a site needs code of its own. One run takes one
// resolved queue line:
//
//   1. the seller's parts after "===" are split off; the address is part 1
//   2. the site may rewrite the address
//   3. the page is fetched (plain request, then the timed one when the answer is blank)
//   4. a page without the site's marker goes through the page relay
//   5. a login wall opens the source-login window and ends the run
//   6. a page that is still no item page ends the run with "采集失败" in the log
//   7. the page is cut by the site's table (rewrites, title, price, lists)
//   8. the second price rule, then the seller's own values
//   9. the description pictures (from the page or a description page of their own) are
//      filtered and split through the collected-picture preparation
//  10. colours default to "图片色", the item number may come from the page
//  11. the item is handed to item_record_assemble
//
// Nothing that failed is handed over as an item: in a one-key move such a blank item would
// otherwise be published.

#include "collect/collect_observer.h"
#include "collect/page_cuts.h"
#include "collect/page_relay.h"
#include "picture/picture_filter.h"
#include "platform/clock.h"
#include "platform/hosts.h"
#include "web/request_routines.h"

#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::collect {

// The extra header line of the timed retries: a browser's User-Agent line.
inline constexpr std::string_view kMarketExtraHeaders =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/38.0.2125.122 Safari/537.36\r\n";
inline constexpr std::string_view kPictureExtension = "jpg";
// The colour of an item whose page offers no colour choice.
inline constexpr std::string_view kNoColourChoice = "图片色";
// The caption of the running mode's button while pictures are filtered.
inline constexpr std::string_view kFilteringCaption = "正在过滤杂图";
// The log line of a line that gave no item: this text, "：" and the address.
inline constexpr std::string_view kCollectFailed = "采集失败";
// The Taobao family's description pages always hold a picture.
inline constexpr std::string_view kDescriptionRelayMarker = "<img";

// The collection settings a parser reads.
struct ParserSettings {
  bool collect_discount_price_on = true;  // "caijizhekoujia" is "0" or missing
  picture::CollectedPictureSettings pictures;
  std::string picture_temp_folder;  // the day's temporary picture folder (GBK)
  std::string market_extra_headers{kMarketExtraHeaders};
  // Whether size tables are collected ("caijichima"), and the chosen category's size-table
  // entry names, which a collected size table is completed with.
  bool collect_size_table_on = true;
  TextList category_size_entries;
};

// What a parser works through. Everything is the caller's and outlives the run.
struct ParserServices {
  web::RequestServices requests;
  const platform::Hosts& hosts;
  const PageRelay& relay;
  const ParserSettings& settings;
  CollectObserver& observer;
  ItemHandOver hand_over;
  std::stop_token stop;
  // The program's one seeded generator (picture servers are drawn from it); without one
  // the first server is taken.
  platform::Random* random = nullptr;
  // Written by a run that gave no item: why the item page could not be had (the reason
  // its request, or the relay's, failed for); empty when none failed. The dispatcher
  // hands it on with the line's result.
  std::string page_failure{};
};

// When a found second (discount) price replaces the first: the rule is tried when
// discount prices are collected or the first price's whole part is 0.
enum class SecondPriceRule {
  none,
  found_above_zero,  // a second price above 0.0000001 replaces (the Taobao family)
  not_empty,         // any second price text that is not empty replaces (the plain sites)
  not_zero,          // any second price but one written "0" replaces
};

class SiteRun;

struct SiteTable {
  std::string_view site_name;                 // prefix of the item folder
  int page_conversion = web::kConvertNone;    // body conversion of the item page
  // A text every item page of the site holds; a page without it is relayed, and when it
  // still lacks it, it is no item page. Empty: the site is neither relayed nor checked.
  std::string_view relay_marker;
  int relay_convert = 0;                      // 1: the relay's answer is UTF-8
  // Texts of the site's login or password-confirmation page (letter case respected).
  std::vector<std::string_view> login_markers;
  SourceLoginSite login_site = SourceLoginSite::taobao;
  SiteCuts cuts;
  SecondPriceRule second_price_rule = SecondPriceRule::none;
  // A service that gives the second price; without one, the page's second-price markers.
  std::function<std::string(SiteRun&)> second_price_service;
  // The address of a description page of its own, found on the item page; empty when the
  // page names none. Without the hook the description pictures come from the item page.
  std::function<std::string(SiteRun&)> description_address;
  int description_conversion = web::kConvertNone;
  std::string_view description_relay_marker = kDescriptionRelayMarker;
  int description_relay_convert = 0;
  // Pictures of the description page: this cut when defined, else the Taobao family's
  // four-pass cut (description_pictures_cut).
  ListCut description_page_cut;
  // Whether the running button shows "正在过滤杂图" while pictures are filtered.
  bool filtering_caption = true;
  // The address as the site wants it fetched (a host rewrite); none: unchanged.
  std::function<std::string(std::string_view address)> rewrite_address;
  // A site name chosen by the address (a family of sites); none: site_name.
  std::function<std::string(std::string_view address)> site_name_for;
  // The fetched page as the site's cuts want it, before the table's page rewrites (a
  // change that depends on a host setting); none: unchanged.
  std::function<std::string(const SiteRun&, std::string page)> page_prepare;
  // What the table cannot read: a site's services and lists of a shape of their own. Runs
  // on the cut page before the second-price rule and the seller's values; it may change
  // every value of the cut.
  std::function<void(SiteRun&, PageCut&)> page_hook;
  // A service the site asks only after the description pictures were prepared (its
  // lists: colours, sizes, colour pictures, properties).
  std::function<void(SiteRun&, PageCut&)> after_pictures_hook;

  // The hooks below are for sites whose pages need code of their own; none of them is set
  // for a site that the table alone describes.

  // Whether a fetched page without the relay marker is no item page. A site that falls
  // back to a page of another kind (which lacks the marker) says false.
  bool page_must_hold_relay_marker = true;
  // Texts of the page of an item that no longer exists: the line fails.
  std::vector<std::string_view> gone_markers;
  // Called with the relayed page before it is checked: may fetch another page instead
  // (and say so with SiteRun::set_page_kind).
  std::function<std::string(SiteRun&, std::string page)> switch_page;
  // Cuts the page instead of the table's cuts (sites with pages of several kinds, extra
  // services or texts the table cannot read); may make requests through the run.
  std::function<PageCut(SiteRun&, std::string page)> cut_page;
  // Called with the price after the second-price rule; gives the price to go on with.
  std::function<std::string(SiteRun&, std::string price)> adjust_price;
  // Called after the description pictures, before the hand-over: reads what comes last
  // (a parameter list of its own), into the cut.
  std::function<void(SiteRun&, PageCut&)> finish_cut;
  // False: the description pictures are split as read, without filtering or the
  // filtering caption.
  bool prepare_pictures = true;
};

enum class CollectOutcome {
  handed_over,  // the item went to item_record_assemble
  failed,       // no item page: logged, nothing handed over
  login_wall,   // the source-login window was opened, nothing handed over
  stopped,      // the run was told to stop, nothing handed over
};

// One run of a site over one page; the hooks see it.
class SiteRun {
 public:
  SiteRun(const SiteTable& site, ParserServices& services, std::string address);

  const std::string& address() const { return address_; }
  // The item page as cut (after the page rewrites) once cutting has begun.
  const std::string& page() const { return page_; }
  const platform::Hosts& hosts() const { return services_.hosts; }
  const ParserSettings& settings() const { return services_.settings; }
  bool stop_requested() const { return services_.stop.stop_requested(); }

  // GET with 网页_访问 (no header lines, no cookie text); when the answer is blank, once
  // more with http_request_timeout and the extra header line. A blank address sends nothing.
  std::string fetch_page(std::string_view address, int conversion) const;
  // The reverse order, for services that ask the timed request first, with the caller's
  // header lines on both requests.
  std::string fetch_timed_first(std::string_view address, std::string_view header_lines, int conversion) const;
  // One http_request_timeout (GET, or POST with `body` when `post`), no second request:
  // for services that are asked once. A blank address sends nothing.
  std::string fetch_timed_once(std::string_view address, std::string_view header_lines, int conversion,
                               bool post = false, std::string_view body = {}) const;
  // One plain request (网页_访问) only, with the caller's header lines. A blank address
  // sends nothing.
  std::string fetch_plain_only(std::string_view address, std::string_view header_lines, int conversion) const;
  // A whole number from low to high of the run's generator (low without one).
  long long random_between(long long low, long long high) const;
  // Which kind of page the run cut, for sites with several (0: the site's first kind).
  int page_kind() const { return page_kind_; }
  void set_page_kind(int kind) { page_kind_ = kind; }
  // A second page of the item that a hook fetched for a later hook.
  const std::string& side_page() const { return side_page_; }
  void set_side_page(std::string page) { side_page_ = std::move(page); }
  // Page relay of the run's services.
  std::string relay(const std::string& page, std::string_view marker, std::string_view address, int convert) const;
  // Whether the run may ask an address one of its pages named: on one of the site's
  // `domains` or on the host set for one of its `host_roles` (page_address_on_domains).
  bool page_address_allowed(std::string_view address, std::span<const std::string_view> domains,
                            std::span<const std::string_view> host_roles) const;

  CollectOutcome run(std::vector<std::string> parts, CollectMode mode);

 private:
  // fetch_page with the reason of its answer.
  web::RequestAnswer fetch_page_answer(std::string_view address, int conversion) const;
  // relay() of the item page; the reason is the page's own when its request failed, else
  // the relay's.
  web::RequestAnswer relay_page(web::RequestAnswer page) const;
  // Ends a run that gave no item; `reason` is why its page could not be had.
  CollectOutcome fail(std::string_view reason = {});
  TextList description_pictures(const PageCut& cut);
  picture::Bytes fetch_picture(const std::string& address) const;

  const SiteTable& site_;
  ParserServices& services_;
  std::string address_;
  std::string page_;
  int page_kind_ = 0;
  std::string side_page_;
};

// The site parser: (in/out line, mode). A line holding "===" is split; the caller's line
// becomes its address part.
CollectOutcome collect_with_site(const SiteTable& site, std::string& line, CollectMode mode,
                                 ParserServices& services);

// Whether a fetched (and relayed) page can be no item page of a site with `marker`: blank,
// the relay's failure "0", the timed request's time-out text, or (with a marker) lacking it.
bool page_is_failure(std::string_view page, std::string_view marker);

// When the collected pictures are filtered and the site shows it, the running mode's
// button is captioned "正在过滤杂图"; it is restored when the run ends.
void collected_pictures_show_filtering(CollectMode mode, bool site_shows_filtering, const ParserSettings& settings,
                                       CollectObserver& observer);

}  // namespace tavrilo::collect
