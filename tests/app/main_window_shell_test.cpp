/*
 * Covers three pure pieces of the main window logic. The first is main_toolbar_on_click, driven by
 * a fake ToolbarContext that logs each call with side effects in order. The second is
 * main_window_edge_hide_step, checked against a fixed 1920 pixel screen, and the third is
 * text_cut_to_buffer. Each dispatch case starts from a fresh fake in a logged-in, schema-loaded,
 * empty-list state and changes only the fields it needs.
 */
#include "app/main_window_shell.h"

#include "support/gbk.h"

#include <gtest/gtest.h>

namespace tavrilo::app {
namespace {

// Records what the dispatch did, in order.
class RecordingToolbar final : public ToolbarContext {
 public:
  bool only_download_pictures() override { return only_download; }
  bool category_list_updating() override { return updating; }
  // Logging "session" shows in each case whether the dispatch asked for the session check before
  // acting.
  bool market_session_check() override {
    log.push_back("session");
    return logged_in;
  }
  bool current_category_empty() override { return category_empty; }
  void set_builtin_category() override { log.emplace_back("builtin category"); }
  // "schema load" is logged only when the dispatch asks the state to be loaded first.
  SchemaLoad category_schema_state(bool load_first) override {
    if (load_first) log.push_back("schema load");
    return schema;
  }
  void clear_placeholder_cid() override { log.push_back("clear cid"); }
  std::size_t list_row_count() override { return rows; }
  std::vector<std::size_t> selected_rows() override { return selected; }
  std::size_t item_count() override { return items; }
  void set_publish_selected_rows(std::vector<std::size_t> r) override { handed = std::move(r); }
  void open(ToolbarWindow window) override { log.push_back("open " + std::to_string(static_cast<int>(window))); }
  void open_address(const std::string& address) override { log.push_back("browse " + address); }
  std::string market_base_url() override { return "http://xiaodian.example"; }
  void message(std::string_view text) override { log.push_back("message " + std::string(text)); }

  // These defaults give the plain path: logged in, categories not updating, schema loaded, nothing
  // listed or selected.
  bool only_download = false, updating = false, logged_in = true, category_empty = false;
  SchemaLoad schema{SchemaState::loaded, {}};
  std::size_t rows = 0, items = 0;
  std::vector<std::size_t> selected;
  std::vector<std::size_t> handed;
  std::vector<std::string> log;
};

// These build exactly the strings the fake logs, so expected logs can name windows and messages
// directly.
std::string open_text(ToolbarWindow window) { return "open " + std::to_string(static_cast<int>(window)); }
std::string message_text(std::string_view text) { return "message " + std::string(text); }

TEST(ToolbarDispatch, EachCaptionInItsSituation) {
  struct Case {
    const char* name;
    const char* caption;
    void (*setup)(RecordingToolbar&);
    std::vector<std::string> log;
  };
  // Picture fixing, the shop back-end and settings open without a session check, even when
  // pictures only or logged out. In pictures-only mode, publishing and managing do nothing. When
  // not logged in, only the check appears in the log. Publishing with 3 rows but 1 item gives the
  // broken-selection message, and with 3 and 3 and rows {0, 2} it opens the publish window.
  const Case cases[] = {
      {"picture fix always", "自动修图", [](RecordingToolbar& t) { t.only_download = true; t.logged_in = false; },
       {open_text(ToolbarWindow::picture_fix)}},
      {"shop back-end", "店铺后台", [](RecordingToolbar&) {},
       {"browse http://xiaodian.example/pc/shopadmin/shopface"}},
      {"settings", "其他设置", [](RecordingToolbar& t) { t.updating = true; }, {open_text(ToolbarWindow::settings)}},
      {"pictures only: move", "一键搬家", [](RecordingToolbar& t) { t.only_download = true; },
       {open_text(ToolbarWindow::collect_forward), "builtin category"}},
      {"pictures only: publish does nothing", "发布商品", [](RecordingToolbar& t) { t.only_download = true; }, {}},
      {"pictures only: manage does nothing", "管理商品", [](RecordingToolbar& t) { t.only_download = true; }, {}},
      {"categories updating", "发布商品", [](RecordingToolbar& t) { t.updating = true; },
       {message_text(kCategoryUpdatingMessage)}},
      {"not logged in: only the check speaks", "发布商品", [](RecordingToolbar& t) { t.logged_in = false; },
       {"session"}},
      {"move, schema loaded after loading", "一键搬家", [](RecordingToolbar& t) { t.category_empty = true; },
       {"session", "schema load", open_text(ToolbarWindow::collect_forward)}},
      {"move, schema not loaded", "一键搬家",
       [](RecordingToolbar& t) { t.schema = {SchemaState::not_loaded, {}}; },
       {"session", "clear cid", message_text(kSchemaNotLoadedMessage)}},
      {"move, schema failed", "一键搬家",
       [](RecordingToolbar& t) { t.schema = {SchemaState::failed, "分类读取失败"}; },
       {"session", "clear cid", message_text("分类读取失败")}},
      {"publish, empty list", "发布商品", [](RecordingToolbar&) {}, {"session", message_text(kNoItemsMessage)}},
      {"publish, nothing selected", "发布商品", [](RecordingToolbar& t) { t.rows = 3; t.items = 3; },
       {"session", message_text(kNothingSelectedMessage)}},
      {"publish, view and list disagree", "发布商品",
       [](RecordingToolbar& t) { t.rows = 3; t.items = 1; t.selected = {0, 2}; },
       {"session", message_text(kSelectionBrokenMessage)}},
      {"publish", "发布商品", [](RecordingToolbar& t) { t.rows = 3; t.items = 3; t.selected = {0, 2}; },
       {"session", open_text(ToolbarWindow::publish)}},
      {"manage", "管理商品", [](RecordingToolbar&) {}, {"session", open_text(ToolbarWindow::shop_items)}},
      {"discount", "批量打折", [](RecordingToolbar&) {}, {"session", open_text(ToolbarWindow::discount)}},
      {"hidden: timed listing", "定时上架", [](RecordingToolbar&) {}, {"session", open_text(ToolbarWindow::timed_listing)}},
      {"hidden: dedupe", "去除重复商品", [](RecordingToolbar&) {}, {"session", open_text(ToolbarWindow::dedupe)}},
      {"modify has no action", "修改商品", [](RecordingToolbar&) {}, {"session"}},
  };
  for (const Case& c : cases) {
    // A new fake for each case keeps one case's state and log out of the next.
    RecordingToolbar toolbar;
    c.setup(toolbar);
    main_toolbar_on_click(c.caption, toolbar);
    std::vector<std::string> seen, expected;
    // Both logs go through test::readable, so they are compared in the same form.
    for (const auto& line : toolbar.log) seen.push_back(test::readable(line));
    for (const auto& line : c.log) expected.push_back(test::readable(line));
    EXPECT_EQ(seen, expected) << c.name;
    // Only the successful publish case reaches the hand-over of the selected rows, which must
    // arrive unchanged as {0, 2}.
    if (std::string(c.name) == "publish") {
      EXPECT_EQ(toolbar.handed, (std::vector<std::size_t>{0, 2}));
    }
  }
}

TEST(EdgeHiding, SlidesOutAtTheEdgesAndComesBack) {
  // The widths of 1920 and 1000 give the expected numbers below. Hiding at the left leaves 2
  // pixels showing, so left is 2 - 1000 = -998. Hiding at the right starts 2 pixels from the
  // screen's end, so left is 1920 - 2 = 1918. Coming back at the right puts the window flush, so
  // left is 1920 - 1000 = 920.
  constexpr int kScreen = 1920;
  using OnTop = EdgeHideStep::OnTop;
  struct Case {
    const char* name;
    WindowBox window;
    int mouse_x, mouse_y;
    std::optional<int> left, top;
    // set when the window hides, keep when nothing moves (top at 2), clear when it comes back or
    // stays inside.
    OnTop on_top;
  };
  const Case cases[] = {
      {"left edge, mouse away", {0, 100, 1000, 680}, 1500, 500, -998, {}, OnTop::set},
      {"past the left edge", {-30, 100, 1000, 680}, 1500, 500, -998, {}, OnTop::set},
      {"right edge", {920, 100, 1000, 680}, 10, 10, 1918, {}, OnTop::set},
      {"top at 1", {300, 1, 1000, 680}, 10, 900, {}, -678, OnTop::set},
      {"top at 2 stays", {300, 2, 1000, 680}, 10, 900, {}, {}, OnTop::keep},
      {"hidden left, mouse on its 2 pixels", {-998, 100, 1000, 680}, 1, 300, 0, {}, OnTop::clear},
      {"hidden right comes back flush", {1918, 100, 1000, 680}, 1919, 300, 920, {}, OnTop::clear},
      {"hidden top comes back", {300, -678, 1000, 680}, 400, 1, {}, 0, OnTop::clear},
      {"inside, nowhere near an edge", {300, 300, 1000, 680}, 400, 400, {}, {}, OnTop::clear},
  };
  for (const Case& c : cases) {
    // An empty left or top means that coordinate is not moved.
    const EdgeHideStep step = main_window_edge_hide_step(c.window, c.mouse_x, c.mouse_y, kScreen);
    EXPECT_EQ(step.left, c.left) << c.name;
    EXPECT_EQ(step.top, c.top) << c.name;
    EXPECT_EQ(step.on_top, c.on_top) << c.name;
  }
}

// A buffer of 4 keeps 3 bytes ("abcdef" to "abc"), so one byte is held back. A character that
// would not fit whole is dropped, not split, which is why buffers of 5 and 4 both give "a中". A
// buffer of 0 gives an empty string.
TEST(TextCut, BuffersKeepWholeCharacters) {
  EXPECT_EQ(text_cut_to_buffer("abcdef", 4), "abc");
  EXPECT_EQ(text_cut_to_buffer("abc", 4), "abc");
  EXPECT_EQ(test::readable(text_cut_to_buffer("a中文", 5)), test::readable("a中"));
  EXPECT_EQ(test::readable(text_cut_to_buffer("a中文", 4)), test::readable("a中"));
  EXPECT_EQ(text_cut_to_buffer("x", 0), "");
}

}  // namespace
}  // namespace tavrilo::app
