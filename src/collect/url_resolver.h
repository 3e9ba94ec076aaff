#pragma once
// Address resolution: before a queue line is dispatched, links of wholesale markets (whose
// item pages only point to the Taobao item they sell) become the Taobao item address, lines
// of the known source sites pass unchanged, and everything else is refused.
//
// Whatever a resolver reads from a page (an item id, a link) is checked before it becomes
// part of an address: a page must not be able to add "===" parts to the seller's line, nor
// a line break, user information or a local path to an address.

#include "platform/hosts.h"
#include "web/gzip_codec.h"
#include "web/request_routines.h"

#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::collect {

// The resolver's answers that are no line, and the messages the dispatcher shows for them.
inline constexpr std::string_view kResolveNoTaobaoItem = "1";
inline constexpr std::string_view kResolveUnknownSite = "2";
inline constexpr std::string_view kMessageEmptyAddress = "请填写商品网址";
inline constexpr std::string_view kMessageNoTaobaoItem = "没有获取到商品信息，请使用淘宝链接";
inline constexpr std::string_view kMessageUnknownSite = "请填写正确的商品网址";

// The hosts-file role of the Taobao item pages that resolved addresses point to.
inline constexpr std::string_view kTaobaoItemHostRole = "taobao.item";

// What resolution reaches. Everything is the caller's and outlives the call.
struct ResolveServices {
  web::RequestServices requests;
  const platform::Hosts& hosts;
  const web::GzipCodec& gzip;
  // The texts that make a line one of a known source site (the dispatch table's tests).
  std::span<const std::string> source_site_tests;
  std::stop_token stop;
  // When given, receives the reason of the request whose answer the resolution stood on
  // when that request failed (empty otherwise): why a wholesale page named no item.
  std::string* request_failure = nullptr;
};

// collect_resolve_url (in/out line): trims the line and cuts the seller's parts off it
// (the line keeps the address alone), then gives the line to dispatch: the address, or the
// Taobao item address it links to, followed by "===" and the seller's parts when there are
// any. The empty text for a blank line, kResolveNoTaobaoItem when a wholesale page names
// no usable Taobao item, kResolveUnknownSite when the address is of no known site.
std::string collect_resolve_url(std::string& line, const ResolveServices& services);

// The Taobao item id behind a VVIC item address; empty when there is none. The answer of
// VVIC's item service may come gzip-compressed whatever the request asked for.
std::string collect_resolve_vvic(std::string_view address, const ResolveServices& services);

// The Taobao item id named on a PPKOO item page; empty when there is none.
std::string collect_resolve_ppkoo(std::string_view address, const ResolveServices& services);

// "http://" + Taobao item host + "/item.htm?id=" + id + "&": the address the Taobao parser
// reads. The id may carry further query parameters after the digits ("123&spm=x").
std::string taobao_item_address(const platform::Hosts& hosts, std::string_view id);

// Whether an item id read from a wholesale page may go into the Taobao item address:
// digits, optionally followed by query parameters ("&" name "=" value) of letters, digits
// and "._-%"; never a blank, line break, "@", "\", "#" or "===".
bool resolved_item_id_usable(std::string_view id);

}  // namespace tavrilo::collect
