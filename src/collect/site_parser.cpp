/*
 * Runs one site table over one queue line. collect_with_site splits off the seller's parts and
 * builds a SiteRun. SiteRun::run then goes through fetch, relay, login and failure checks,
 * cutting, the site's hooks, price rules, seller overrides and description pictures, and hands
 * over a CollectedItem. Stop is tested after each step that can block, and a stopped run hands
 * nothing over. Runs that give no item write services_.page_failure, and page_ is set once the
 * page is cut so that later hooks can read it.
 */
#include "collect/site_parser.h"

#include "collect/queue_line.h"
#include "web/text_routines.h"

namespace tavrilo::collect {
namespace {

// Lower bound that a found_above_zero second price must exceed.
constexpr double kLeastPrice = 0.0000001;

bool blank(std::string_view text) { return web::text_trim(text).empty(); }

}  // namespace

// Blank pages, the relay's failure text and the time-out text are tested after trimming. An empty
// marker skips the marker test, so only those three cases fail.
bool page_is_failure(std::string_view page, std::string_view marker) {
  const std::string trimmed = web::text_trim(page);
  if (trimmed.empty() || trimmed == kRelayFailed || trimmed == web::kTimeoutAnswer) return true;
  return !marker.empty() && page.find(marker) == std::string_view::npos;
}

void collected_pictures_show_filtering(CollectMode mode, bool site_shows_filtering, const ParserSettings& settings,
                                       CollectObserver& observer) {
  // Nothing is shown unless both the site and the picture settings ask for it. Modes not named in
  // the switch leave the caption as it is.
  if (!site_shows_filtering || !settings.pictures.small_picture_filtering) return;
  switch (mode) {
    case CollectMode::Move:
    case CollectMode::Collect:
    case CollectMode::DownloadPictures:
      observer.button_caption(mode, std::string(kFilteringCaption));
      break;
  }
}

SiteRun::SiteRun(const SiteTable& site, ParserServices& services, std::string address)
    : site_(site), services_(services), address_(std::move(address)) {}

std::string SiteRun::fetch_page(std::string_view address, int conversion) const {
  return fetch_page_answer(address, conversion).body;
}

// A blank address gives an empty answer without a request. A non-blank first answer, or a stop, is
// kept. Otherwise the timed request with the settings' extra header lines answers instead, its
// failure reason included.
web::RequestAnswer SiteRun::fetch_page_answer(std::string_view address, int conversion) const {
  if (blank(address)) return {};
  web::RequestAnswer page = web::sync_request(services_.requests, address, 0, {}, {}, {}, {}, conversion, nullptr,
                                              services_.stop);
  if (!blank(page.body) || stop_requested()) return page;
  return web::timeout_request(services_.requests, address, 0, {}, services_.settings.market_extra_headers, {}, {},
                              std::nullopt, nullptr, conversion, nullptr, true, services_.stop);
}

std::string SiteRun::fetch_timed_first(std::string_view address, std::string_view header_lines,
                                       int conversion) const {
  if (blank(address)) return {};
  std::string answer = web::http_request_timeout(services_.requests, address, 0, {}, header_lines, {}, {},
                                                 std::nullopt, nullptr, conversion, nullptr, true, services_.stop);
  // The plain request is tried only when the timed answer is blank and no stop was asked for.
  if (!blank(answer) || stop_requested()) return answer;
  return web::网页_访问(services_.requests, address, 0, {}, header_lines, {}, {}, conversion, nullptr,
                        services_.stop);
}

std::string SiteRun::fetch_timed_once(std::string_view address, std::string_view header_lines, int conversion,
                                     bool post, std::string_view body) const {
  if (blank(address)) return {};
  return web::http_request_timeout(services_.requests, address, post ? 1 : 0, {}, header_lines, body, {},
                                   std::nullopt, nullptr, conversion, nullptr, true, services_.stop);
}

std::string SiteRun::fetch_plain_only(std::string_view address, std::string_view header_lines,
                                     int conversion) const {
  if (blank(address)) return {};
  return web::网页_访问(services_.requests, address, 0, {}, header_lines, {}, {}, conversion, nullptr,
                        services_.stop);
}

long long SiteRun::random_between(long long low, long long high) const {
  // Both a missing generator and an empty or reversed range (high <= low) give low.
  if (services_.random == nullptr || high <= low) return low;
  return services_.random->between(low, high);
}

std::string SiteRun::relay(const std::string& page, std::string_view marker, std::string_view address,
                           int convert) const {
  // An empty marker means the site is not relayed, so the page comes back unchanged.
  if (marker.empty()) return page;
  return services_.relay.collect_relay_fallback(page, marker, address, convert);
}

web::RequestAnswer SiteRun::relay_page(web::RequestAnswer page) const {
  if (site_.relay_marker.empty()) return page;
  web::RequestAnswer relayed =
      services_.relay.relay_answer(page.body, site_.relay_marker, address_, site_.relay_convert);
  // The item page's own failure says most: the relay only stands in for it.
  if (!page.failure.empty()) relayed.failure = std::move(page.failure);
  return relayed;
}

// Builds the allowed list from the site's domains plus the configured host of each role.
// configured is filled completely before views into it are taken, so no reallocation can leave a
// view dangling. A role whose host is empty adds an empty domain, which allows nothing.
bool SiteRun::page_address_allowed(std::string_view address, std::span<const std::string_view> domains,
                                   std::span<const std::string_view> host_roles) const {
  std::vector<std::string> configured;
  for (const std::string_view role : host_roles) configured.push_back(hosts().get(role));
  std::vector<std::string_view> allowed(domains.begin(), domains.end());
  allowed.insert(allowed.end(), configured.begin(), configured.end());
  return page_address_on_domains(address, allowed);
}

picture::Bytes SiteRun::fetch_picture(const std::string& address) const {
  // The prepared lists hold page addresses only (checked before), never a local path.
  if (!page_address_usable(address)) return {};
  const std::string body =
      web::网页_访问(services_.requests, address, 0, {}, {}, {}, {}, web::kConvertNone, nullptr, services_.stop);
  return picture::Bytes(body.begin(), body.end());
}

CollectOutcome SiteRun::fail(std::string_view reason) {
  // A stop wins over failure, so a stopped run is neither logged nor given a reason.
  if (stop_requested()) return CollectOutcome::stopped;
  services_.observer.log_line(std::string(kCollectFailed) + "：" + address_);
  services_.page_failure = std::string(reason);
  return CollectOutcome::failed;
}

TextList SiteRun::description_pictures(const PageCut& cut) {
  // Without a description-address hook, the pictures cut from the item page are used as they are.
  if (!site_.description_address) return cut.description_pictures;
  const std::string address = site_.description_address(*this);
  // An unusable address, including an empty one, gives no pictures, and no request is sent.
  if (!page_address_usable(address)) return {};
  std::string description = fetch_page(address, site_.description_conversion);
  if (stop_requested()) return {};
  description = relay(description, site_.description_relay_marker, address, site_.description_relay_convert);
  TextList pictures = site_.description_page_cut.defined() ? cut_list(description, site_.description_page_cut)
                                                           : description_pictures_cut(description);
  // Whichever cut was used, only usable page addresses go on to picture preparation.
  keep_page_addresses(pictures);
  return pictures;
}

CollectOutcome SiteRun::run(std::vector<std::string> parts, CollectMode mode) {
  if (stop_requested()) return CollectOutcome::stopped;
  // The rewrite comes first, so the site name, the fetch and the log line all see the rewritten
  // address.
  if (site_.rewrite_address) address_ = site_.rewrite_address(address_);
  const std::string site_name = site_.site_name_for ? site_.site_name_for(address_) : std::string(site_.site_name);

  web::RequestAnswer fetched = fetch_page_answer(address_, site_.page_conversion);
  if (stop_requested()) return CollectOutcome::stopped;
  fetched = relay_page(std::move(fetched));
  if (stop_requested()) return CollectOutcome::stopped;
  std::string page = std::move(fetched.body);
  // Why the page could not be had, should the run give no item.
  const std::string page_failure = std::move(fetched.failure);

  // Login markers are tested before switch_page and the failure checks. A login page that lacks
  // the relay marker therefore opens the login window instead of counting as failed.
  for (const std::string_view marker : site_.login_markers) {
    if (page.find(marker) != std::string::npos) {
      services_.observer.source_login(site_.login_site);
      services_.page_failure = page_failure;
      return CollectOutcome::login_wall;
    }
  }
  if (site_.switch_page) page = site_.switch_page(*this, std::move(page));
  if (stop_requested()) return CollectOutcome::stopped;
  // A site that sets page_must_hold_relay_marker to false is tested only for blank, relay-failure
  // and time-out pages.
  if (page_is_failure(page, site_.page_must_hold_relay_marker ? site_.relay_marker : std::string_view())) {
    return fail(page_failure);
  }
  for (const std::string_view marker : site_.gone_markers) {
    if (page.find(marker) != std::string::npos) return fail(page_failure);
  }

  if (site_.page_prepare) page = site_.page_prepare(*this, std::move(page));
  // A site's cut_page replaces the table's cuts entirely, including the list cuts.
  PageCut cut = site_.cut_page ? site_.cut_page(*this, std::move(page)) : cut_item_page(std::move(page), site_.cuts);
  if (stop_requested()) return CollectOutcome::stopped;
  page_ = std::move(cut.page);
  // A page that gives neither a title nor a picture is no item, whatever it is.
  if (blank(cut.title) && cut.covers.empty()) return fail(page_failure);
  if (site_.page_hook) {
    site_.page_hook(*this, cut);
    if (stop_requested()) return CollectOutcome::stopped;
  }

  std::string title = cut.title;
  std::string price = cut.price;
  // The rule is also tried with discount prices off when the first price is below one or missing.
  // For example, "0.5" has whole part 0, so a found second price can replace it.
  if (site_.second_price_rule != SecondPriceRule::none &&
      (services_.settings.collect_discount_price_on || price_whole_part_zero(price))) {
    const std::string second = site_.second_price_service ? site_.second_price_service(*this) : cut.second_price;
    bool usable = false;
    switch (site_.second_price_rule) {
      case SecondPriceRule::found_above_zero:
        usable = price_value(second) > kLeastPrice;
        break;
      case SecondPriceRule::not_empty:
        usable = !blank(second);
        break;
      case SecondPriceRule::not_zero:
        usable = second != "0";
        break;
      case SecondPriceRule::none:
        break;
    }
    // Whatever the rule accepted enters the price only as normalised number text.
    if (usable) price = collected_price_text(second);
  }
  // adjust_price is skipped once a stop is asked, and the next line then ends the run.
  if (site_.adjust_price && !stop_requested()) price = site_.adjust_price(*this, std::move(price));
  if (stop_requested()) return CollectOutcome::stopped;

  // item_number starts empty, so only the seller's part or the fallback below can fill it.
  std::string item_number, tags = cut.tags, subtitle = cut.subtitle;
  queue_line_apply_extras(parts, price, title, item_number, tags, subtitle);
  // The seller's price, too, enters the record as a number (a blanked price stays blank).
  if (!price.empty()) price = collected_price_text(price);

  TextList description;
  // A cut that set pictures_dealt has its own picture lists, so no description page is fetched.
  if (!cut.pictures_dealt) description = description_pictures(cut);
  if (stop_requested()) return CollectOutcome::stopped;
  if (!cut.pictures_dealt && site_.prepare_pictures) {
    collected_pictures_show_filtering(mode, site_.filtering_caption, services_.settings, services_.observer);
    // Picture preparation fetches only through fetch_picture, so each address it asks is checked
    // again.
    const picture::PictureFetch fetch = [this](const std::string& address) { return fetch_picture(address); };
    picture::collected_pictures_prepare(description, title, services_.settings.pictures,
                                        services_.settings.picture_temp_folder, fetch, services_.observer);
  }
  if (stop_requested()) return CollectOutcome::stopped;

  if (site_.finish_cut) site_.finish_cut(*this, cut);
  if (stop_requested()) return CollectOutcome::stopped;
  if (site_.after_pictures_hook) {
    site_.after_pictures_hook(*this, cut);
    if (stop_requested()) return CollectOutcome::stopped;
  }

  CollectedItem item;
  item.site_name = site_name;
  item.picture_extension = std::string(kPictureExtension);
  item.mode = mode;
  item.title = title;
  item.subtitle = subtitle;
  item.price = price;
  item.tags = tags;
  item.description = std::move(cut.description);
  // The fallback applies only when the seller gave no item number or a blank one. It then takes
  // the title or the cut's number, as the table's source says.
  if (blank(item_number)) {
    item_number = site_.cuts.item_number_source == ItemNumberSource::title ? title : cut.item_number;
  }
  item.item_code = item_number;
  item.cover_pictures = std::move(cut.covers);
  item.colour_pictures = std::move(cut.colour_pictures);
  // Lists that the cut dealt with are taken over as they are. Otherwise the description pictures
  // are halved between effect and detail pictures.
  if (cut.pictures_dealt) {
    item.effect_pictures = std::move(cut.effect_pictures);
    item.detail_pictures = std::move(cut.detail_pictures);
  } else {
    description_pictures_split(description, item.effect_pictures, item.detail_pictures);
  }
  item.intro_pictures = std::move(cut.intro_pictures);
  item.style_pictures = std::move(cut.style_pictures);
  item.size_table_text = std::move(cut.size_table_text);
  item.properties = std::move(cut.properties);
  item.colours = std::move(cut.colours);
  if (item.colours.empty()) item.colours.emplace_back(kNoColourChoice);
  item.sizes = std::move(cut.sizes);
  // Only a run that reaches this point hands an item over; every earlier return leaves services_
  // without one.
  services_.hand_over(item);
  return CollectOutcome::handed_over;
}

CollectOutcome collect_with_site(const SiteTable& site, std::string& line, CollectMode mode,
                                 ParserServices& services) {
  std::vector<std::string> parts;
  // A line without "===" keeps parts empty, so no seller value overrides the page.
  if (line.find(kQueueLineSeparator) != std::string::npos) {
    queue_line_split(line, parts);
    // The caller's line becomes the address part, or empty when the split gives no parts.
    line = parts.empty() ? std::string() : parts.front();
  }
  SiteRun run(site, services, line);
  return run.run(std::move(parts), mode);
}

}  // namespace tavrilo::collect
