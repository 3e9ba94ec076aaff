/*
 * Cuts pages of four wholesale markets that share one design. One recipe builds the cuts for every
 * member; the members differ in where their cover block starts and where the description and
 * property blocks end. Each member's cuts are built once into an array indexed by the enum value,
 * so the array order must follow the enumerator order. A member is chosen from an address by the
 * first host word found. Picture addresses are moved to the "img03" host, and colours and sizes
 * are read from markup that differs by member.
 */
#include "collect/sites/wholesale_family.h"

#include "collect/sites/choice_text.h"
#include "collect/source_domains.h"
#include "web/text_routines.h"

// Non-ASCII bytes are written as GBK escapes, with the text beside them.

namespace tavrilo::collect {
namespace {

// Every picture entry of covers and description ends in this suffix.
constexpr std::string_view kLarge = "_750x750.jpg";
constexpr std::string_view kDownloadRecord = "\xCF\xC2\xD4\xD8\xBC\xC7\xC2\xBC</a>";  // 下载记录</a>
constexpr std::string_view kDownloadList = "\xCF\xC2\xD4\xD8\xC1\xD0\xB1\xED</div>";  // 下载列表</div>

// The return after the switch covers a value outside the four enumerators and treats it as 开山网.
std::string_view member_domain(FamilyMember member) {
  switch (member) {
    case FamilyMember::baoniuniu:
      return domains::kBaoniuniu;
    case FamilyMember::xingfujie:
      return domains::kXingfujie;
    case FamilyMember::ertong:
      return domains::kErtong;
    case FamilyMember::kaishan:
      return domains::kKaishan;
  }
  return domains::kKaishan;
}

// The picture lists: every address that ends in the large size, the last "http://"
// before each end taken.
void large_pictures(ListCut& cut, EntryCut how) {
  cut.entry = {"http://", kLarge};
  cut.entry_before = "http://";
  cut.entry_after = kLarge;
  // The cover list and the description list pass different cut modes but share the same entry
  // bounds.
  cut.how = how;
}

SiteCuts make_family_cuts(FamilyMember member) {
  // Only 包牛牛 has its own description and property block ends.
  const bool baoniuniu = member == FamilyMember::baoniuniu;
  SiteCuts cuts;
  cuts.title = {"title\" content=\"", "\""};
  cuts.price = {"product:price\" content=\"", "\""};
  cuts.item_number_source = ItemNumberSource::title;

  switch (member) {
    case FamilyMember::baoniuniu:
      // 包牛牛's cover block starts at a list whose tag line ends in a carriage return, and it has
      // its own fallback end.
      cuts.covers.block_left = {"<ul class=\"img_slide\">\r"};
      cuts.covers.fallback_right = "<div class=";
      break;
    case FamilyMember::xingfujie:
      cuts.covers.block_left = {"<!-- img list -->"};
      break;
    case FamilyMember::ertong:
    case FamilyMember::kaishan:
      cuts.covers.block_left = {"<li class=\"tb-selected\">"};
      break;
  }
  cuts.covers.block_right = kDownloadRecord;
  // "_550x550.jpg" becomes "_750x750.jpg", so smaller cover addresses also end in the large suffix
  // and match the entry cut.
  cuts.covers.rewrites = {{"550x550", "750x750"}};
  large_pictures(cuts.covers, EntryCut::between_all_extend);

  cuts.description.block_left = {"\"productmemo"};
  cuts.properties.block_left = {"\"propshowbox"};
  if (baoniuniu) {
    cuts.description.block_right = kDownloadList;
    cuts.description.fallback_right = "<script";
    cuts.properties.block_right = kDownloadList;
  } else {
    // The three non-包牛牛 members share the same block end, fallback end and fallback condition for
    // both lists.
    for (ListCut* cut : {&cuts.description, &cuts.properties}) {
      cut->block_right = "id=\"downlist\"";
      cut->fallback_right = "</div>";
      cut->fallback_unless = "http://img";
    }
  }
  large_pictures(cuts.description, EntryCut::between_all);

  // Removes "点击搜索：" and every space from properties, so entries are read from the squeezed text.
  cuts.properties.rewrites = {{"\xB5\xE3\xBB\xF7\xCB\xD1\xCB\xF7\xA3\xBA", ""}, {" ", ""}};  // 点击搜索：
  cuts.properties.clean_property = true;
  cuts.properties.clean_property_last = true;
  cuts.properties.entry = {"title=\"", "\""};
  // Repeated property entries are kept.
  cuts.properties.dedupe = false;
  return cuts;
}

}  // namespace

// Checked in order, and the first match wins; an address naming no host word falls to 开山网.
FamilyMember family_member_for(std::string_view address) {
  if (address.find(domains::kBaoniuniu) != std::string_view::npos) return FamilyMember::baoniuniu;
  if (address.find(domains::kXingfujie) != std::string_view::npos) return FamilyMember::xingfujie;
  if (address.find(domains::kErtong) != std::string_view::npos) return FamilyMember::ertong;
  return FamilyMember::kaishan;
}

std::string_view family_site_name(FamilyMember member) {
  switch (member) {
    case FamilyMember::baoniuniu:
      return "\xB0\xFC\xC5\xA3\xC5\xA3";  // 包牛牛
    case FamilyMember::xingfujie:
      return "\xD0\xD2\xB8\xA3\xBD\xD6";  // 幸福街
    case FamilyMember::ertong:
      return "\xB6\xFE\xCD\xAF\xCD\xF8";  // 二童网
    case FamilyMember::kaishan:
      return "\xBF\xAA\xC9\xBD\xCD\xF8";  // 开山网
  }
  return "\xBF\xAA\xC9\xBD\xCD\xF8";  // 开山网
}

const SiteCuts& family_page_cuts(FamilyMember member) {
  // Built once on the first call. The index is the enum value, so the entries follow baoniuniu,
  // xingfujie, ertong, kaishan.
  static const SiteCuts cuts[] = {make_family_cuts(FamilyMember::baoniuniu), make_family_cuts(FamilyMember::xingfujie),
                                  make_family_cuts(FamilyMember::ertong), make_family_cuts(FamilyMember::kaishan)};
  return cuts[static_cast<int>(member)];
}

std::string family_move_pictures(std::string_view page, FamilyMember member) {
  const std::string domain(member_domain(member));
  return web::text_replace(page, "http://img." + domain, "http://img03." + domain);
}

FamilyChoice family_choice(std::string_view page, FamilyMember member) {
  std::string colours, sizes;
  switch (member) {
    case FamilyMember::baoniuniu:
      // 包牛牛 lists colours with commas; they become semicolons so one split on ";" serves all
      // members.
      colours = web::text_replace(web::text_between(page, "\xD1\xD5\xC9\xAB\xB7\xD6\xC0\xE0\xA3\xBA", "</p>"), ",",
                                  ";");  // 颜色分类：
      break;
    case FamilyMember::xingfujie:
      colours = web::text_between(page, "\xD1\xD5\xC9\xAB\xB7\xD6\xC0\xE0\xA3\xBA<b>", "</b>");  // 颜色分类：<b>
      // "</span>" is added back after the outer cut removed it, so the inner cut from the first
      // ">" finds its end.
      sizes = web::text_between(
          web::text_between(page, "<li>\xB3\xDF\xC2\xEB\xD0\xC5\xCF\xA2\xA3\xBA", "</span>") + "</span>", ">",
          "</span>");  // <li>尺码信息：
      break;
    case FamilyMember::ertong:
    case FamilyMember::kaishan:
      // Inside the paragraph that starts with 颜色, the colour text runs from the first ">" to
      // "</span>", with spaces removed.
      colours = web::text_replace(
          web::text_between(web::text_between(page, "<p class=\"bot\">\xD1\xD5\xC9\xAB", "</p>"), ">", "</span>"), " ",
          "");  // <p class="bot">颜色
      // The appended end marker lets the size text run to the end of the block.
      sizes = web::text_between(web::text_between(page, "<p class=\"bot b_size\">", "</p>") + "zqv",
                                "\xB3\xDF\xC2\xEB\xA3\xBA", "zqv");  // 尺码：
      break;
  }
  // Colours and sizes are split the same way; a member without sizes gives an empty size list.
  return {choice_text_split(colours, ";", true), choice_text_split(sizes, ";", true)};
}

}  // namespace tavrilo::collect
