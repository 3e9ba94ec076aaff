/*
 * Runs the start-up exchange with the maker's pages: it reads the product's version block, splits
 * it into the remote config, and decides whether the start goes on, fails or hands over to the
 * updater. Every page comes through the fetch callback. The block and notice readers try the main
 * page first, and read the fallback copy (converted by gbk_from_utf8) only when the main page
 * lacks what they want. version_service_check fills own_version_, remote_config_, notice_texts_
 * and support_contact_, and may start the visit thread, which the destructor stops and joins.
 */
#include "app/version_service.h"

#include "app/startup_values.h"
#include "app/updater.h"
#include "web/encoding.h"
#include "web/text_routines.h"
#include "web/waits.h"

#include <system_error>

namespace tavrilo::app {
namespace {

namespace fs = std::filesystem;

void message(platform::SellerPort& seller, std::string_view text, int style, std::string_view title) {
  seller.message_box({std::string(text), std::string(title), style});
}

}  // namespace

VersionService::VersionService(PageFetch fetch, Visit visit, fs::path program_folder)
    : fetch_(std::move(fetch)), visit_(std::move(visit)), program_folder_(std::move(program_folder)) {}

// The stop request only helps if the visit callback watches its token; otherwise join waits until
// the callback returns.
VersionService::~VersionService() {
  // The visit is a plain request; stopping it ends its transfer at once.
  if (visit_thread_.joinable()) {
    visit_thread_.request_stop();
    visit_thread_.join();
  }
}

std::string VersionService::version_block(const VersionCheckRequest& request) const {
  const std::string left = request.product_id + "Start===";
  const std::string right = "===End" + request.product_id;
  // The markers come from the product id: for id "abc" the block lies between "abcStart===" and
  // "===Endabc".
  std::string block = web::text_between(fetch_(request.version_page), left, right);
  // A block without any "|" counts as missing, so the fallback page is read then, unless no
  // fallback address was given.
  if (block.find('|') == std::string::npos && !request.version_fallback.empty()) {
    block = web::text_between(web::gbk_from_utf8(fetch_(request.version_fallback)), left, right);
  }
  return block;
}

VersionCheckOutcome VersionService::version_service_check(const VersionCheckRequest& request,
                                                          VersionServiceObserver& observer) {
  own_version_ = version_number(request.version_text);
  product_display_name_ = request.display_name;

  const std::string block = version_block(request);
  std::vector<std::string> items;
  if (block.find('|') != std::string::npos) {
    // Every "|" separates, so an empty last item still counts.
    std::size_t from = 0;
    // For the block "a|b|" this gives "a", "b" and "", three items. A block with no "|" leaves
    // items empty.
    for (;;) {
      const std::size_t bar = block.find('|', from);
      items.push_back(block.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
  }
  // Too few items counts as an unreadable service. The seller gets the message, the maker's site
  // opens when one is set, and a one-second delay (1000000 µs) runs through the seller before the
  // check fails.
  if (items.empty() || items.size() < request.minimum_items) {
    platform::SellerPort& seller = observer.seller();
    message(seller, kVersionServiceFailedMessage, kStyleExclamation, kHintTitle);
    if (!request.maker_site_address.empty()) seller.open_address(request.maker_site_address);
    web::delay_microseconds(seller, 1000000);
    return VersionCheckOutcome::failed;
  }
  remote_config_ = RemoteConfig(std::move(items));

  // The error_code overloads make a failed removal pass silently. symlink_status means a link with
  // the program's name is not followed, and only a regular file is removed.
  if (remote_config_.item_int(remote_item::kDeleteUpdateProgram) == 1) {
    // A leftover update program and its staging folder from an earlier update.
    std::error_code ec;
    const fs::path leftover = program_folder_ / std::string(kUpdateProgramName);
    if (fs::is_regular_file(fs::symlink_status(leftover, ec))) fs::remove(leftover, ec);
    fs::remove_all(program_folder_ / std::string(kUpdateStagingFolder), ec);
  }

  // A newer remote version ends the check here, so no notice, logo or visit is read.
  if (version_number(remote_config_.item(remote_item::kNewestVersion)) > own_version_) {
    observer.open_updater();
    return VersionCheckOutcome::updated;
  }

  if (remote_config_.item(remote_item::kStartupNotice) == "1") {
    const std::string notice =
        notice_service_fetch(request.notice_page, request.notice_fallback, request.product_id, "");
    if (!web::text_trim(notice).empty()) {
      message(observer.seller(), kStartupNoticeMessage, kStyleInformation, kStartupNoticeTitle);
      observer.startup_notice(notice);
    }
  }
  const std::string notice_key = remote_config_.item(remote_item::kNoticeKey);
  // Only "0" turns this off. An empty key item still fetches, and with an empty key its markers
  // equal those of the start-up notice.
  if (notice_key != "0") {
    notice_texts_[0] =
        notice_service_fetch(request.notice_page, request.notice_fallback, request.product_id, notice_key);
  }
  const std::string logo_key = remote_config_.item(remote_item::kLogoKey);
  if (logo_key != "0") {
    notice_texts_[1] =
        notice_service_fetch(request.notice_page, request.notice_fallback, request.product_id, logo_key);
    const std::string address(web::text_trim(notice_texts_[1]));
    // The logo address is fetched only when http_address accepts the trimmed text. An empty body
    // is not passed on.
    if (http_address(address)) {
      const std::string picture = fetch_(address);
      if (!picture.empty()) observer.logo_picture(picture);
    }
  }
  if (remote_config_.item(remote_item::kHiddenVisit) == "1") {
    const std::string service = remote_config_.service_address();
    const std::string page = remote_config_.item(remote_item::kVisitPage);
    // The visit address joins the service address, the page and ".htm": service "S/" and page "p"
    // give "S/p.htm". It is skipped unless the page passes plain_file_name.
    if (!service.empty() && plain_file_name(page)) start_visit(service + page + ".htm");
  }
  // Every check that reaches this point reads the support line, under kSupportContactId with an
  // empty key.
  support_contact_ =
      notice_service_fetch(request.notice_page, request.notice_fallback, kSupportContactId, "");
  return VersionCheckOutcome::proceed;
}

std::string VersionService::notice_service_fetch(const std::string& page, const std::string& fallback,
                                                 std::string_view id, std::string_view key) const {
  const std::string left = std::string(id) + std::string(key) + "Start===";
  const std::string right = "===End" + std::string(key) + std::string(id);
  std::string text = web::text_between(fetch_(page), left, right);
  // Unlike version_block, this falls back whenever the main page's text is blank after trimming.
  if (web::text_trim(text).empty() && !fallback.empty()) {
    text = web::text_between(web::gbk_from_utf8(fetch_(fallback)), left, right);
  }
  return text;
}

std::string VersionService::support_contact_text() const {
  return support_contact_.empty() ? std::string(kBuiltInSupportContact) : support_contact_;
}

// This sets the state that version_service_check would fill, without fetching anything.
void VersionService::set_remote_config(RemoteConfig config, int own_version) {
  remote_config_ = std::move(config);
  own_version_ = own_version;
}

void VersionService::start_visit(const std::string& address) {
  // At most one visit runs: a missing callback or an already started thread makes this a no-op.
  // The lambda holds its own copies of the callback and the address, and the jthread gives it the
  // stop token.
  if (!visit_ || visit_thread_.joinable()) return;
  visit_thread_ = std::jthread([visit = visit_, address](std::stop_token stop) { visit(address, stop); });
}

}  // namespace tavrilo::app
