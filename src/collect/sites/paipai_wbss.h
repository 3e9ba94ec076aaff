#pragma once
// Paipai (UTF-8 pages whose item data stand in a script block, choices in pp_prop_attr
// lists) and 我本时尚 (GBK pages in table markup with relative picture addresses). Non-ASCII
// bytes of the .cpp are escapes (fuzz build).

#include <string>
#include <string_view>

#include "collect/page_cuts.h"

namespace tavrilo::collect {

const SiteCuts& paipai_page_cuts();
const SiteCuts& wbss_page_cuts();

// Paipai's choice lists: colours and colour pictures of the first, sizes of the last of
// the further lists.
struct PaipaiChoice {
  TextList colours;
  TextList colour_pictures;
  TextList sizes;
};
PaipaiChoice paipai_choice(std::string_view page);

// 我本时尚's covers and description pictures, made absolute on `host` (a host setting).
TextList wbss_covers(std::string_view page, std::string_view host);
TextList wbss_description_pictures(std::string_view page, std::string_view host);

}  // namespace tavrilo::collect
