#pragma once
// 杭州女装网 and 美美淘品: plain UTF-8 item pages read without any service. Non-ASCII
// bytes of the .cpp are escapes (fuzz build).

#include <string_view>

#include "collect/page_cuts.h"

namespace tavrilo::collect {

const SiteCuts& hznz_page_cuts();
const SiteCuts& mmgg_page_cuts();

// 杭州女装网's properties stand in a block inside the description block, and are read
// there only.
TextList hznz_properties(std::string_view page);

}  // namespace tavrilo::collect
