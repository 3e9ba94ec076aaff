/*
 * Builds one site table per wholesale-family member, each built once and indexed by the member's
 * enum value, and picks the table from the address part of the input line. Each table converts
 * pages from UTF-8, moves picture addresses to the large-picture host, and fills colours and sizes
 * through the member's own choice reader.
 */
#include "collect/sites/further_sites.h"
#include "collect/sites/wholesale_family.h"

namespace tavrilo::collect {
namespace {

SiteTable make_family_site_table(FamilyMember member) {
  SiteTable site;
  site.site_name = family_site_name(member);
  site.page_conversion = web::kConvertUtf8;
  // The relay marker is the same text the price cut starts from.
  site.relay_marker = "product:price";
  site.relay_convert = 0;
  site.cuts = family_page_cuts(member);
  // Returns the page with picture hosts moved for this member; the member is captured by value.
  site.page_prepare = [member](const SiteRun&, std::string page) {
    return family_move_pictures(page, member);
  };
  site.page_hook = [member](SiteRun& run, PageCut& cut) {
    // Colours and sizes from the member's choice reader replace whatever the shared cuts gave.
    FamilyChoice choice = family_choice(run.page(), member);
    cut.colours = std::move(choice.colours);
    cut.sizes = std::move(choice.sizes);
  };
  site.filtering_caption = true;
  return site;
}

}  // namespace

const SiteTable& wholesale_family_site_table(std::string_view address) {
  // The order must match the FamilyMember enumerators, since the member's value is used as the
  // index.
  static const SiteTable tables[] = {
      make_family_site_table(FamilyMember::baoniuniu), make_family_site_table(FamilyMember::xingfujie),
      make_family_site_table(FamilyMember::ertong), make_family_site_table(FamilyMember::kaishan)};
  return tables[static_cast<int>(family_member_for(address))];
}

CollectOutcome collect_site_wholesale_family(std::string& line, CollectMode mode, ParserServices& services) {
  // The member is chosen on the address part of the line.
  std::string address = line;
  // For "addr===rest" only "addr" is matched; a line without "===" is matched whole.
  if (const auto separator = address.find("==="); separator != std::string::npos) address.resize(separator);
  return collect_with_site(wholesale_family_site_table(address), line, mode, services);
}

}  // namespace tavrilo::collect
