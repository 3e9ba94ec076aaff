/*
 * Turns a toolbar click into calls on a ToolbarContext, computes one tick of edge hiding from the
 * window's box and the mouse position, and cuts GBK text to a fixed buffer size. The dispatch
 * checks in a set order: first the captions that need no session, then picture-only mode, then a
 * category update in progress, then the marketplace session, and only after that the captions that
 * collect, publish or manage items. Edge hiding keeps no state of its own; each tick reads the
 * window's current box, so a window that has slid out is recognised by its position alone.
 */
#include "app/main_window_shell.h"


namespace tavrilo::app {

void main_toolbar_on_click(std::string_view caption, ToolbarContext& context) {
  if (caption == "自动修图") return context.open(ToolbarWindow::picture_fix);
  if (caption == "店铺后台") return context.open_address(context.market_base_url() + std::string(kShopBackendPath));
  if (caption == "其他设置") return context.open(ToolbarWindow::settings);
  // In picture-only mode every caption other than the three above and 一键搬家 does nothing, and no
  // session check or category-update check is made.
  if (context.only_download_pictures()) {
    // Pictures only, nothing is published: the collection window alone is of use.
    if (caption == "一键搬家") {
      context.open(ToolbarWindow::collect_forward);
      context.set_builtin_category();
    }
    return;
  }
  if (context.category_list_updating()) return context.message(kCategoryUpdatingMessage);
  if (!context.market_session_check()) return;

  if (caption == "一键搬家") {
    // Whether no category is chosen is passed as load_first, so the schema is loaded before its
    // state is read only in that case.
    const SchemaLoad schema = context.category_schema_state(context.current_category_empty());
    switch (schema.state) {
      case SchemaState::loaded:
        context.open(ToolbarWindow::collect_forward);
        break;
      case SchemaState::not_loaded:
        context.clear_placeholder_cid();
        context.message(kSchemaNotLoadedMessage);
        break;
      case SchemaState::failed:
        context.clear_placeholder_cid();
        context.message(schema.message);
        break;
    }
    return;
  }
  if (caption == "发布商品") {
    if (context.list_row_count() == 0) return context.message(kNoItemsMessage);
    std::vector<std::size_t> rows = context.selected_rows();
    if (rows.empty()) return context.message(kNothingSelectedMessage);
    // The view and the list must agree before rows are handed over by number.
    if (rows.size() > context.item_count()) return context.message(kSelectionBrokenMessage);
    context.set_publish_selected_rows(std::move(rows));
    return context.open(ToolbarWindow::publish);
  }
  if (caption == "管理商品") return context.open(ToolbarWindow::shop_items);
  if (caption == "批量打折") return context.open(ToolbarWindow::discount);
  if (caption == "定时上架") return context.open(ToolbarWindow::timed_listing);
  if (caption == "去除重复商品") return context.open(ToolbarWindow::dedupe);
}

EdgeHideStep main_window_edge_hide_step(const WindowBox& window, int mouse_x, int mouse_y, int screen_width) {
  EdgeHideStep step;
  const int left = window.left;
  const int top = window.top;
  const bool outside = mouse_x < left || mouse_x > left + window.width || mouse_y < top ||
                       mouse_y > top + window.height;
  if (outside) {
    // The first edge that matches decides, checked left, then right, then top. Example: a window
    // 800 wide at left -5 moves to 2 - 800 = -798, so its columns -798..1 leave 2 pixels on
    // screen. A window touching no edge gets an empty step, and its on-top state stays as it is.
    if (left <= 0) {
      step.left = 2 - window.width;
    } else if (left + window.width >= screen_width) {
      step.left = screen_width - 2;
    } else if (top <= 1) {
      step.top = 2 - window.height;
    } else {
      return step;
    }
    step.on_top = EdgeHideStep::OnTop::set;
    return step;
  }
  // A window hidden at the right is recognised only by left being exactly screen_width - 2, the
  // place the branch above puts it. On-top is cleared on every tick the mouse is inside, even when
  // nothing moves.
  if (left <= 0) {
    step.left = 0;
  } else if (left == screen_width - 2) {
    step.left = screen_width - window.width;
  } else if (top <= 1) {
    step.top = 0;
  }
  step.on_top = EdgeHideStep::OnTop::clear;
  return step;
}

std::string text_cut_to_buffer(std::string_view gbk, std::size_t buffer_size) {
  if (buffer_size == 0) return {};
  const std::size_t limit = buffer_size - 1;
  if (gbk.size() <= limit) return std::string(gbk);
  std::size_t end = 0;
  while (end < gbk.size()) {
    // A byte of 0x80 or above takes the next byte with it, except as the text's last byte, where
    // it counts alone. Example: buffer 5 gives limit 4; "ab" followed by two double-byte
    // characters (6 bytes) steps 0→1→2→4, and the next step would reach 6 > 4, so 4 bytes are
    // kept.
    const std::size_t step = static_cast<unsigned char>(gbk[end]) >= 0x80 && end + 1 < gbk.size() ? 2 : 1;
    if (end + step > limit) break;
    end += step;
  }
  return std::string(gbk.substr(0, end));
}

}  // namespace tavrilo::app
