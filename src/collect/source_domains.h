#pragma once
// The domains by which collection recognises the source sites in an item address. They are
// only ever searched for inside addresses the seller gave (letter case respected); the
// hosts the program builds addresses for are settings of the hosts file instead.

#include <array>
#include <string_view>

namespace tavrilo::collect::domains {

// Sites of the dispatch table.
inline constexpr std::string_view kMogujie = "mogujie.com";
inline constexpr std::string_view kMarket = "meilishuo.com";
inline constexpr std::string_view kTaobao = "taobao.com";
inline constexpr std::string_view k1688 = "1688.com";
// Tmall is recognised by this word anywhere in the address, whatever its host.
inline constexpr std::string_view kTmall = "tmall";
inline constexpr std::string_view kGo2 = "go2.cn";
inline constexpr std::string_view k2mm = "2mm.cn";
inline constexpr std::string_view k3e3e = "3e3e.cn";
inline constexpr std::string_view kJd = "jd.com";
inline constexpr std::string_view kJdHongKong = "jd.hk";
inline constexpr std::string_view k59pi = "59pi.com";
inline constexpr std::string_view kPaipai = "paipai.com";
inline constexpr std::string_view kWbss = "wbss.cn";
inline constexpr std::string_view kKaishan = "k3.cn";
inline constexpr std::string_view kErtong = "2tong.cn";
inline constexpr std::string_view kXingfujie = "xingfujie.cn";
inline constexpr std::string_view kBaoniuniu = "bao66.cn";
inline constexpr std::string_view kHznz = "hznzcn.com";
inline constexpr std::string_view kSooxie = "sooxie.com";
inline constexpr std::string_view kMmgg = "mmgg.cn";
inline constexpr std::string_view kJuanpi = "juanpi.com";
inline constexpr std::string_view kZhe800 = "zhe800.com";
inline constexpr std::string_view kSuning = "suning.com";

// Wholesale markets whose item pages only link to the Taobao item they sell, in the order
// they are tested.
inline constexpr std::array<std::string_view, 7> kWholesaleLinkSites = {
    "17zwd.com", "571xz.com", "wsy.com", "17qcc.com", "53shop.com", "hzpfw.com", "szwego.com",
};

// Wholesale markets that name the Taobao item through a service or a link of their own.
inline constexpr std::string_view kVvic = "vvic.com";
inline constexpr std::string_view kPpkoo = "ppkoo.com";

// The domains on which the Taobao, Tmall and 1688 pages name the addresses the parsers ask
// (promotion service, description page, parameter list), beside the sites' host settings:
// the site's own and its group's (Taobao's services and description host, the group's
// picture and description host). An address a page names anywhere else is not asked.
inline constexpr std::array<std::string_view, 5> kTmallPageDomains = {
    "tmall.com", "tmall.hk", kTaobao, "taobaocdn.com", "alicdn.com",
};
inline constexpr std::array<std::string_view, 2> k1688PageDomains = {k1688, "alicdn.com"};
// Where a Taobao page names its description page: the site and its description hosts.
inline constexpr std::array<std::string_view, 3> kTaobaoPageDomains = {kTaobao, "taobaocdn.com", "alicdn.com"};

}  // namespace tavrilo::collect::domains
