#pragma once
// The wholesale family (包牛牛, 幸福街, 二童网, 开山网): four markets on one page design, one
// recipe of cuts with a row per member that differs in where its blocks end. Pages are
// UTF-8, cut as GBK; non-ASCII bytes of the .cpp are escapes (fuzz build).

#include <string>
#include <string_view>

#include "collect/page_cuts.h"

namespace tavrilo::collect {

enum class FamilyMember { baoniuniu, xingfujie, ertong, kaishan };

// The member an address names: 包牛牛's host word first, then 幸福街's, then 二童网's;
// anything else is 开山网.
FamilyMember family_member_for(std::string_view address);
std::string_view family_site_name(FamilyMember member);
const SiteCuts& family_page_cuts(FamilyMember member);

// Pictures on the member's "img" picture host move to its "img03" host, which serves the
// same paths in the large size. The page is read through a view: the moved page is the only
// copy made of it.
std::string family_move_pictures(std::string_view page, FamilyMember member);

struct FamilyChoice {
  TextList colours;
  TextList sizes;
};
FamilyChoice family_choice(std::string_view page, FamilyMember member);

}  // namespace tavrilo::collect
