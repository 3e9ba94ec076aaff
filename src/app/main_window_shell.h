#pragma once
// The main window's frame logic, kept apart from the widgets: the top toolbar's dispatch
// and edge hiding. The window implements the context with its controls and the other
// subsystems' services; tests implement it by recording.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::app {

// Captions of 工具条_顶部, in their order on the bar, and whether each is shown.
struct ToolbarButton {
  std::string_view caption;
  bool shown;
};
inline constexpr ToolbarButton kToolbarButtons[] = {
    {"一键搬家", true},   {"发布商品", true}, {"管理商品", true},     {"修改商品", false},
    {"批量打折", true},   {"定时上架", false}, {"去除重复商品", false}, {"自动修图", true},
    {"店铺后台", true},   {"其他设置", true},
};

inline constexpr std::string_view kShopBackendPath = "/pc/shopadmin/shopface";
inline constexpr std::string_view kCategoryUpdatingMessage = "正在更新商品分类，请等待更新完后再发布";
inline constexpr std::string_view kSchemaNotLoadedMessage = "未加载到商品分类属性信息";
inline constexpr std::string_view kNoItemsMessage = "当前还没有商品，请先采集商品或新建商品";
inline constexpr std::string_view kNothingSelectedMessage = "请先选择要发布的商品";
inline constexpr std::string_view kSelectionBrokenMessage = "选择的商品数据有误，请重新打开软件再试";

// The windows the toolbar opens (modally unless said otherwise).
enum class ToolbarWindow {
  picture_fix,      // 窗口_自动修图
  settings,         // 窗口_其他设置
  collect_forward,  // bring 窗口_采集商品 forward (not modal)
  publish,          // 窗口_发布商品, owned by the main window
  shop_items,       // 窗口_店铺商品
  discount,         // 窗口_批量限时折扣
  timed_listing,    // 窗口_批量定时上架
  dedupe,           // 窗口_去除重复商品
};

enum class SchemaState { loaded, not_loaded, failed };
struct SchemaLoad {
  SchemaState state = SchemaState::not_loaded;
  std::string message;  // the loader's message when it failed
};

class ToolbarContext {
 public:
  virtual ~ToolbarContext() = default;
  virtual bool only_download_pictures() = 0;
  virtual bool category_list_updating() = 0;
  // market_session_check without the quiet flag: false when the seller is not logged in
  // (the check has told the user and opened the login window).
  virtual bool market_session_check() = 0;
  virtual bool current_category_empty() = 0;
  // The built-in category of the picture-only mode: "服饰", "T恤", "113m".
  virtual void set_builtin_category() = 0;
  // Loads the schema when no category is chosen, and tells its state.
  virtual SchemaLoad category_schema_state(bool load_first) = 0;
  virtual void clear_placeholder_cid() = 0;
  // The list view's rows and its selected rows (from 0, in the view's order).
  virtual std::size_t list_row_count() = 0;
  virtual std::vector<std::size_t> selected_rows() = 0;
  // The size of item_list.
  virtual std::size_t item_count() = 0;
  virtual void set_publish_selected_rows(std::vector<std::size_t> rows) = 0;
  virtual void open(ToolbarWindow window) = 0;
  virtual void open_address(const std::string& address) = 0;
  virtual std::string market_base_url() = 0;
  // A refusal: style 4144, titled "提示".
  virtual void message(std::string_view text) = 0;
};

// main_toolbar_on_click: dispatches on the clicked button's caption.
void main_toolbar_on_click(std::string_view caption, ToolbarContext& context);

// ---- edge hiding ----

struct WindowBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct EdgeHideStep {
  std::optional<int> left;  // move to this left
  std::optional<int> top;   // move to this top
  enum class OnTop { keep, set, clear } on_top = OnTop::keep;
};

// One tick of 时钟_靠侧边: the mouse outside the window slides a window touching the left,
// right or top edge out so that 2 pixels stay visible; the mouse inside brings it back.
EdgeHideStep main_window_edge_hide_step(const WindowBox& window, int mouse_x, int mouse_y, int screen_width);

// ---- texts of fixed buffers ----

// The text cut to `buffer_size` - 1 bytes without splitting a double-byte character: the
// tray's tip (128), balloon text (256) and balloon title (64).
std::string text_cut_to_buffer(std::string_view gbk, std::size_t buffer_size);

}  // namespace tavrilo::app
