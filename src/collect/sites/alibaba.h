#pragma once
// 1688 item pages. The desktop page (GBK) is read by one set of markers; when even the
// relay gives no desktop page (one without "阿里巴巴"), the item's mobile page (UTF-8,
// converted) is read by another. Both name a description page of their own. This file
// reads texts only; the parser itself is alibaba_site.cpp.
//
// Markers are written with escapes for their GBK bytes (the Chinese text beside each), as
// the file is also compiled for the parser's fuzz target.

#include "collect/page_cuts.h"
#include "collect/site_parser.h"

#include <string>
#include <string_view>

namespace tavrilo::collect {

inline constexpr std::string_view kAlibabaSiteName = "\xB0\xA2\xC0\xEF";                    // 阿里
inline constexpr std::string_view kAlibabaRelayMarker = "\xB0\xA2\xC0\xEF\xB0\xCD\xB0\xCD";  // 阿里巴巴

enum class AlibabaPageKind : int { desktop = 0, mobile = 1 };

// The page's common rewrites: scheme-less addresses get "http:", the choice names are
// unified (尺寸 → 尺码, 主要颜色 and 颜色分类 → 颜色), the site's name leaves the title and
// "https" becomes "http".
std::string alibaba_normalise(std::string page);

// Everything the page of its kind gives: title, keywords as tags, price (as a number),
// item number, covers, colour pictures, colours and sizes, properties. The page is
// normalised first; the cut's page is the normalised page.
PageCut alibaba_page_cut(std::string page, AlibabaPageKind kind);

// The description page's address on a normalised page of the kind; empty when the page
// names none or no usable http(s) address. The parser asks it only on 1688's page
// domains (k1688PageDomains) and the 1688 host settings.
std::string alibaba_description_address(std::string_view page, AlibabaPageKind kind);

// The description page's pictures (line breaks removed, then the four-pass cut).
TextList alibaba_description_pictures(std::string_view description);

// The mobile page's address: every "detail" of the address becomes "m".
std::string alibaba_mobile_address(std::string_view address);

const SiteTable& alibaba_site_table();
CollectOutcome collect_site_1688(std::string& line, CollectMode mode, ParserServices& services);

}  // namespace tavrilo::collect
