/*
 * Walks the collection window's addresses for a run, handing each to the caller's dispatch
 * callback. It reports echo, progress and pumping through the observer. The first tab dispatches
 * its single trimmed address. The second tab splits its box into lines and dispatches the
 * non-blank ones. The returned counts let the caller tell the lines read from the lines
 * dispatched.
 */
#include "collect/address_walk.h"

#include "web/text_routines.h"

namespace tavrilo::collect {

std::string address_walk_progress(std::string_view lead, std::size_t i, std::size_t n) {
  return std::string(lead) + std::to_string(i) + "/" + std::to_string(n) + "个商品，请等待...";
}

std::vector<std::string> address_box_lines(std::string_view text) {
  // Replacing CR LF with LF lets one split handle both line ends, and trimming first drops blank
  // lines at either end. "a\r\n\r\nb" gives "a", "" and "b": three lines, two dispatched.
  const std::string unified = web::text_replace(web::text_trim(text), "\r\n", "\n");
  return web::text_split(unified, "\n");
}

AddressWalk address_walk(const CollectRunInput& input, const AddressWalkTexts& texts, CollectRunObserver& observer,
                         std::stop_token stop, const std::function<void(const std::string& line)>& dispatch,
                         const std::function<void()>& before_lines) {
  AddressWalk walk;
  switch (input.tab) {
    case CollectTab::single:
      // A blank box still goes to the dispatcher, which says that an address is wanted.
      walk.lines = 1;
      if (!stop.stop_requested()) {
        ++walk.dispatched;
        dispatch(web::text_trim(input.single_address));
      }
      break;
    case CollectTab::multiple: {
      if (before_lines) before_lines();
      observer.loading_panel_visible(true);
      observer.queue_tab_caption(std::string(texts.queue_tab_caption));
      const std::vector<std::string> lines = address_box_lines(input.multiple_addresses);
      walk.lines = lines.size();
      // i counts from 1 so the label reads, for example, "2/3" on the second of three lines.
      for (std::size_t i = 1; i <= lines.size(); ++i) {
        if (stop.stop_requested()) break;
        const std::string line = web::text_trim(lines[i - 1]);
        if (!line.empty()) {
          observer.queue_echo_append(line + "\r\n");
          ++walk.dispatched;
          dispatch(line);
        }
        observer.label_text(address_walk_progress(texts.progress_lead, i, lines.size()));
        // The pump after each line keeps the window responsive, and the stop check at the next
        // turn ends the walk.
        observer.pump();
      }
      break;
    }
    case CollectTab::queue:
    case CollectTab::settings:
      break;
  }
  return walk;
}

}  // namespace tavrilo::collect
