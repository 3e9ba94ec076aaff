// Feeds arbitrary bytes to the page reading of the Tmall, 1688, Mogujie and share-page
// parsers. Every cut must end, and nothing that leaves it may carry anything but what the
// program allows from a page: picture lists and the addresses the parsers would follow
// hold plain http(s) addresses only, those asked lie on the site's hosts, prices are
// decimal numbers, titles hold no character of a file name's forbidden set, and size
// tables are well-formed JSON members.
//
// Input: a page, then optionally a zero byte and a second text (the mobile page, the
// detail answer or the parameter answer, by the parser).

#include "page_checks.h"

#include "collect/page_cuts.h"
#include "collect/parser_routines.h"
#include "collect/sites/alibaba.h"
#include "collect/sites/meilishuo.h"
#include "collect/sites/mogujie.h"
#include "collect/sites/tmall.h"
#include "collect/source_domains.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tavrilo::collect;
using namespace tavrilo::fuzz;

namespace {

void require_address(const std::string& address) { require(address.empty() || page_address_usable(address)); }

// Every quote of a size table stands at a string's edge: inside strings only escaped
// quotes, and a backslash always escapes the next byte (GBK's second bytes aside).
void require_json_members(const std::string& table) {
  bool in_string = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto byte = static_cast<unsigned char>(table[i]);
    if (in_string && byte >= 0x81 && byte <= 0xFE && i + 1 < table.size()) {
      ++i;
    } else if (in_string && table[i] == '\\') {
      require(i + 1 < table.size());
      ++i;
    } else if (table[i] == '"') {
      in_string = !in_string;
    }
  }
  require(!in_string);
}

void require_cut(const PageCut& cut) {
  require_addresses(cut.covers);
  require_addresses(cut.colour_pictures);
  require_addresses(cut.description_pictures);
  require_addresses(cut.intro_pictures);
  require_addresses(cut.style_pictures);
  require_addresses(cut.effect_pictures);
  require_addresses(cut.detail_pictures);
  require_price(cut.price);
  require(text_clean_file_name(cut.title) == cut.title);
  require_json_members(cut.size_table_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view page = next_part(input);
  const std::string_view second = input;

  // Tmall: the desktop page, the mobile page's price and the services' answers.
  const PageCut tmall = tmall_desktop_cut(std::string(page));
  require_cut(tmall);
  require_address(tmall_description_address(tmall.page));
  require_address(tmall_promotion_address(tmall.page));
  require_address(tmall_parameter_address(second));
  // What the parser asks stays on the site's hosts; the second text is tried whole as an
  // address too.
  for (const std::string& address : {tmall_description_address(tmall.page), tmall_promotion_address(tmall.page),
                                     tmall_parameter_address(second), std::string(second)}) {
    require_host_on_domains(address, domains::kTmallPageDomains);
  }
  const std::string id = tmall_item_id(page);
  require(id.empty() || page_id_usable(id, IdCharacters::digits));
  require_price(collected_price_text(tmall_mobile_price(std::string(second))));
  require_price(tmall_promotion_price(second));
  const std::string market = tmall_market_price_from_answer(second);
  require(market.empty() || price_value(market) > 0.0000001);
  TextList properties;
  std::string item_number;
  tmall_parameters(second, properties, item_number);

  // 1688: both kinds of page and the description page.
  for (const AlibabaPageKind kind : {AlibabaPageKind::desktop, AlibabaPageKind::mobile}) {
    const PageCut cut = alibaba_page_cut(std::string(page), kind);
    require_cut(cut);
    require_address(alibaba_description_address(cut.page, kind));
    require_host_on_domains(alibaba_description_address(cut.page, kind), domains::k1688PageDomains);
  }
  require_addresses(alibaba_description_pictures(second));

  // Mogujie: the page with the detail answer, with and without the size table.
  const std::string mogujie_id = mogujie_item_id(page);
  require(mogujie_id.empty() || page_id_usable(mogujie_id, IdCharacters::word));
  const MogujieDetail detail = mogujie_detail(second);
  require_cut(mogujie_cut(std::string(page), detail, true, {"a", "\xD1\xFC\xCE\xA7"}));
  require_json_members(mogujie_size_table(detail.flat, {}));

  // The share page, its picture addresses and its size table.
  PageCut share = meilishuo_cut(std::string(page), true);
  collect_meilishuo_picture_urls(
      share.description_pictures, [](int n) { return "d0" + std::to_string(n) + ".example"; }, [] { return "3"; });
  for (const std::string& picture : share.description_pictures) require(!picture.empty());
  keep_page_addresses(share.description_pictures);
  require_cut(share);
  require_json_members(size_table_html_to_json(second));
  const std::string drawn = random_number_text(1, 9, 2, [](long long, long long) { return 1LL; });
  require(drawn == "2");
  return 0;
}
