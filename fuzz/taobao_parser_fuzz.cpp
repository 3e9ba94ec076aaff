// Feeds arbitrary bytes to the Taobao parser's page reading: the item page cuts, the item
// id, the description address, the description picture cut and split, and the discount
// service's answer. Every cut must end, and nothing that leaves it may carry anything but
// what the program allows from a page: picture lists and the description address hold
// plain http(s) addresses only, the description is asked only on the site's own hosts,
// prices are decimal numbers.
//
// Input: the item page, then optionally a zero byte and the description page, then a zero
// byte and the discount answer.

#include "page_checks.h"

#include "collect/page_cuts.h"
#include "collect/parser_routines.h"
#include "collect/sites/taobao.h"
#include "collect/source_domains.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace tavrilo::collect;
using namespace tavrilo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view page = next_part(input);
  const std::string_view description = next_part(input);
  const std::string_view answer = input;

  const PageCut cut = cut_item_page(std::string(page), taobao_page_cuts());
  require_addresses(cut.covers);
  require_addresses(cut.colour_pictures);
  require_addresses(cut.description_pictures);
  require_price(cut.price);
  require(text_clean_file_name(cut.title) == cut.title);

  const std::string id = collect_taobao_item_id(page);
  (void)page_id_usable(id, IdCharacters::digits);
  const std::string address = collect_taobao_description_address(page);
  require(address.empty() || page_address_usable(address));
  // The description is asked only on the site's own hosts; the description part is tried
  // whole as an address too.
  require_host_on_domains(address, domains::kTaobaoPageDomains);
  require_host_on_domains(description, domains::kTaobaoPageDomains);

  TextList pictures = description_pictures_cut(description);
  keep_page_addresses(pictures);
  require_addresses(pictures);
  TextList wearing, workmanship;
  description_pictures_split(pictures, wearing, workmanship);
  require(wearing.size() + workmanship.size() <= pictures.size());
  require(workmanship.size() <= wearing.size());

  const std::string discount = taobao_discount_price_from_answer(answer);
  require(discount.empty() || price_value(discount) > 0.0000001);
  if (!discount.empty()) require_price(collected_price_text(discount));
  return 0;
}
