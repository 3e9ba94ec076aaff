// Feeds arbitrary bytes to the page reading of every row of the wholesale, shop and
// discount sites: each site's table of cuts over the page, the hooks' pure parts over the
// page and over a service answer. Every cut must end, and what leaves it may only carry
// what the program allows from a page: picture lists hold plain http(s) addresses,
// prices are decimal numbers, titles are clean, and a request target read from the page
// can name no other host.
//
// Input: the page, then optionally a zero byte and a service answer, then a zero byte and
// a second answer (JD's description).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "page_checks.h"

#include "collect/page_cuts.h"
#include "collect/parser_routines.h"
#include "collect/sites/go2_3e3e.h"
#include "collect/sites/hznz_mmgg.h"
#include "collect/sites/jd.h"
#include "collect/sites/juanpi_suning.h"
#include "collect/sites/paipai_wbss.h"
#include "collect/sites/sooxie_zhe800.h"
#include "collect/sites/wholesale_family.h"

using namespace tavrilo::collect;
using namespace tavrilo::fuzz;

namespace {

void require_word(const std::string& id, IdCharacters characters) {
  require(id.empty() || page_id_usable(id, characters));
}

void cut_row(std::string page, const SiteCuts& cuts) {
  const PageCut cut = cut_item_page(std::move(page), cuts);
  require_addresses(cut.covers);
  require_addresses(cut.colour_pictures);
  require_addresses(cut.description_pictures);
  require_price(cut.price);
  require(text_clean_file_name(cut.title) == cut.title);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view page = next_part(input);
  const std::string_view answer = next_part(input);
  const std::string_view second_answer = input;
  const std::string text(page);

  for (const SiteCuts* cuts :
       {&go2_page_cuts(), &e3e3_page_cuts(), &jd_page_cuts(), &paipai_page_cuts(), &wbss_page_cuts(), &hznz_page_cuts(),
        &mmgg_page_cuts(), &sooxie_page_cuts(), &zhe800_page_cuts(), &juanpi_page_cuts(), &suning_page_cuts()}) {
    cut_row(text, *cuts);
  }
  for (const FamilyMember member :
       {FamilyMember::baoniuniu, FamilyMember::xingfujie, FamilyMember::ertong, FamilyMember::kaishan}) {
    cut_row(family_move_pictures(text, member), family_page_cuts(member));
    (void)family_choice(page, member);
  }

  // GO2 and 3e3e.
  require_price(go2_price(page));
  require(text_clean_file_name(e3e3_title(page)) == e3e3_title(page));
  (void)e3e3_colours(page);
  const std::string path = e3e3_service_path(page);
  require(path.empty() || (path.front() == '/' && path.find_first_of("@\\\r\n") == std::string::npos &&
                           (path.size() < 2 || path[1] != '/')));
  require_price(e3e3_service_values(answer).price);

  // JD.
  require(text_clean_file_name(jd_title(page)) == jd_title(page));
  require_word(jd_sku_id(page), IdCharacters::digits);
  require_price(jd_price_from_answer(answer));
  const JdColourChoice choice = jd_colour_choice(page);
  require_addresses(choice.pictures);
  const std::string description = jd_description_address(page);
  if (jd_description_address_allowed(description, "dx.3.cn")) require(page_address_usable(description));
  require_addresses(jd_description_pictures(second_answer));

  // Paipai and 我本时尚.
  require_addresses(paipai_choice(page).colour_pictures);
  require_addresses(wbss_covers(page, "www.wbss.cn"));
  require_addresses(wbss_description_pictures(page, "www.wbss.cn"));

  // 杭州女装网, 搜鞋网.
  (void)hznz_properties(page);
  require(text_clean_file_name(sooxie_title(page)) == sooxie_title(page));
  const std::string shop = sooxie_shop(page);
  require(shop.empty() || sooxie_shop_usable(shop));
  require_word(sooxie_item_id(page), IdCharacters::word);
  require_addresses(sooxie_covers(answer));
  (void)sooxie_properties(answer);

  // 卷皮 and 苏宁.
  require_word(juanpi_goods_id(page), IdCharacters::digits);
  (void)juanpi_properties(page);
  const JuanpiSku sku = juanpi_sku_values(answer);
  require_addresses(sku.colour_pictures);
  require_word(suning_product_type(page), IdCharacters::word);
  require_word(suning_vendor_code(page), IdCharacters::word);
  require_price(suning_price_values(answer).price);
  const SuningChoice suning = suning_choice(page);
  require_addresses(suning.colour_pictures);
  (void)suning_properties(page);
  return 0;
}
