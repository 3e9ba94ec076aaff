#pragma once
// The walk over the collection window's addresses that the one-key move and the picture
// download share: the single address of the first tab, or the lines of the second tab
// one by one with the queue echo and the progress label; the other tabs give nothing.

#include "collect/collect_run.h"

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::collect {

// What tells the runs apart on the window.
struct AddressWalkTexts {
  std::string_view queue_tab_caption;  // the third tab's caption while the run works
  std::string_view progress_lead;      // "正在加载第" or "正在下载第"
};

// lead + i + "/" + n + "个商品，请等待...".
std::string address_walk_progress(std::string_view lead, std::size_t i, std::size_t n);

// The lines of a multi-line box: trimmed as a whole, then split at each line end (CR LF,
// or a bare LF).
std::vector<std::string> address_box_lines(std::string_view text);

struct AddressWalk {
  std::size_t lines = 0;       // lines of the input, blank ones included
  std::size_t dispatched = 0;  // lines handed to `dispatch`
};

// Hands each address of the input to `dispatch` (trimmed). On the second tab it first
// calls `before_lines` (when given), shows the loading panel and renames the third tab;
// then, per line, echoes a non-blank line into the queue box and dispatches it, and sets
// the progress label for blank lines too. The walk ends early when `stop` is requested.
AddressWalk address_walk(const CollectRunInput& input, const AddressWalkTexts& texts, CollectRunObserver& observer,
                         std::stop_token stop, const std::function<void(const std::string& line)>& dispatch,
                         const std::function<void()>& before_lines = {});

}  // namespace tavrilo::collect
