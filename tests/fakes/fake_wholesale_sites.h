#pragma once
// The wholesale markets whose item pages lead to a Taobao item, faked on FakeSourceSites:
// a link market's item page (GBK) carrying the Taobao link, VVIC's item service answering
// JSON plain or raw gzip (compressed without saying so), a PPKOO item page naming the
// item's num_id, and a 59pi item page with its "淘宝链接" anchor (both UTF-8).

#include "fakes/fake_source_sites.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::fakes {

// Hosts of the fixtures, under the domains the program recognises.
inline constexpr std::string_view kWholesaleLinkHost = "www.17zwd.com";
inline constexpr std::string_view kVvicHost = "www.vvic.com";
inline constexpr std::string_view kPpkooHost = "www.ppkoo.com";
inline constexpr std::string_view k59piHost = "www.59pi.com";

// DNS names to add to the source sites' certificate for the link markets.
std::vector<std::string> wholesale_certificate_names();

// A link market's item page holding `href` as the address of its "淘宝链接" anchor (and,
// before it, a picture link that is no Taobao address). GBK.
std::string wholesale_link_page(std::string_view href);

// VVIC's item-service answer naming `tid` (written as it stands, so "123" is a number
// and "\"abc\"" a string). UTF-8 JSON.
std::string vvic_item_answer(std::string_view tid);
// The same answer gzip-compressed, sent without a Content-Encoding line.
FakeAnswer vvic_gzip_answer(std::string_view tid);

// A PPKOO item page whose Taobao link names `num_id`. UTF-8.
std::string ppkoo_item_page(std::string_view num_id);

// A 59pi item page whose "淘宝链接" anchor has `href`. UTF-8.
std::string pi59_item_page(std::string_view href);

}  // namespace tavrilo::fakes
