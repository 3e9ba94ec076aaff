/*
 * Runs the picture-group dialog. On opening, it lends its own seven selectors to the main window's
 * picture tab, so the tab's add and clear operations read this dialog's ticks; the destructor
 * hands them back. A single-shot timer then runs any load kind that a previous dialog left in the
 * shared state. A load fills the state's path and name lists from chosen files, the editor item's
 * picture fields, or both, and passes them to the thumbnail grid. Ticking a cell adds that picture
 * to the checked group through the tab. A second load closes this dialog instead, and closing
 * during a grid load first asks, then waits for the grid to report its end.
 */
#include "gui/picture/picture_group_window.h"

#include "gui/items/item_editor.h"
#include "gui/picture/picture_tab.h"
#include "gui/picture/picture_windows.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "items/picture_list.h"
#include "platform/ui_hooks.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

namespace tavrilo::gui {

namespace {

constexpr char kTitle[] = "提示";
constexpr int kStyleInformationOnTop = 4160;  // system-modal, information, OK
constexpr int kStyleQuestionOkCancel = 65;    // information, OK and Cancel
constexpr char kStopQuestion[] = "正在加载图片，现在停止有些图片将显示不出来，是否停止加载？";
// pending_timer_ fires this many milliseconds after construction, so pending_load runs from the
// event loop and not inside the constructor.
constexpr int kPendingLoadMs = 5;

// The item record's picture fields (from 1) and the name stems of their pictures.
struct PictureField {
  // A 1-based index into the item's field vector; a field past the vector's end is skipped, so
  // field 35 needs at least 35 fields.
  int field;
  const char* stem;
};
constexpr PictureField kItemPictureFields[] = {{14, "主图"},   {15, "SKU图"},  {16, "穿着图"}, {17, "细节图"},
                                               {18, "整体图"}, {19, "介绍图"}, {35, "尺码图"}};

// The unused selectors of the window's design, kept hidden.
constexpr PictureGroupSelectorName kHiddenSelectors[] = {
    {u"单选框_详情图6", u"使用说明"}, {u"单选框_详情图7", u"品牌介绍"}, {u"单选框_详情图8", u"服务说明"}};

// Returns the text after the last '/' or '\', or the whole path when neither occurs: "C:\a\b.jpg"
// gives "b.jpg", and a path ending in a separator gives an empty name.
std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PictureGroupWindow::PictureGroupWindow(PictureWindows& windows, QWidget* parent)
    : QDialog(parent), windows_(windows), state_(windows.group_state()) {
  setObjectName(QStringLiteral("窗口_图片分组"));
  // Closing destroys the dialog, and that runs the destructor that returns the selectors to the
  // tab.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(QStringLiteral(
      "请选择图片分组   提示：点击小方框就可加入图组，图片点击的顺序就是上传图片的顺序，可根据自己需要的顺序点击"));
  setFixedSize(900, 700);
  build();

  // Opening.
  windows_.tab().picture_groups_build_selectors(selectors_);
  // The shared loading flags are reset, so a stop confirmed in an earlier dialog does not stop
  // this grid's load.
  windows_.flags().picture_loading_flag = 0;
  windows_.flags().picture_loading_stop = 0;
  web_too_->setChecked(state_.picture_groups_web_too == 1);
  // Import stays disabled until pending_load has run and enables it.
  import_button_->setEnabled(false);
  pending_timer_->start(kPendingLoadMs);
}

PictureGroupWindow::~PictureGroupWindow() {
  // The selectors are the main window's again; the grid's loader ends with the grid.
  if (PictureTab* tab = windows_.tab_alive()) tab->picture_groups_build_selectors({});
}

void PictureGroupWindow::build() {
  web_button_ = make_button(this, u"按钮_只显示网络图", u"只显示网络图", QRect{16, 8, 120, 26});
  import_button_ = make_button(this, u"按钮_导入本地图片", u"导入本地图片", QRect{144, 8, 120, 26});
  web_too_ = new QCheckBox(QStringLiteral("导入本地图片后同时显示网络图（可用于本地图片和网络图一起显示）"), this);
  web_too_->setObjectName(QStringLiteral("选择框_同时显示网络图"));
  web_too_->setGeometry(16, 38, 600, 22);

  auto* groups = new QGroupBox(this);
  groups->setGeometry(16, 62, 600, 58);
  selectors_ = make_picture_group_selectors(groups);
  for (std::size_t i = 0; i < selectors_.size(); ++i) {
    // The selectors sit in one row 84 px apart: the seventh (i = 6) starts at x = 512.
    selectors_[i]->setGeometry(8 + 84 * static_cast<int>(i), 20, 82, 26);
  }
  // These are made only to carry their object names; they are never put in selectors_, so no add
  // or clear sees them.
  for (const PictureGroupSelectorName& hidden : kHiddenSelectors) {
    auto* radio = new QRadioButton(QString::fromUtf16(hidden.caption), groups);
    radio->setObjectName(QString::fromUtf16(hidden.name));
    radio->hide();
  }

  auto* clear_one = make_button(this, u"按钮_清空单个图组", u"清空选中图组", QRect{624, 66, 110, 25});
  auto* clear_all = make_button(this, u"按钮_清除全部图组", u"清空全部图组", QRect{624, 95, 110, 25});

  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("编辑框_图片分组提示"));
  log_->setReadOnly(true);
  log_->setGeometry(742, 8, 142, 112);

  grid_ = new ThumbnailGrid(windows_.flags(), windows_.thumbnail_source(), this, {}, this);
  grid_->move(16, 128);
  grid_->set_load_buttons({web_button_, import_button_});

  pending_timer_ = new QTimer(this);
  pending_timer_->setObjectName(QStringLiteral("时钟_自动点击导入图片"));
  pending_timer_->setSingleShot(true);

  connect(pending_timer_, &QTimer::timeout, this, &PictureGroupWindow::pending_load);
  connect(web_button_, &QPushButton::clicked, this, [this] { load_new_set(kItemPictures); });
  // The web-too flag is read at click time, so ticking the box changes what the next import loads.
  connect(import_button_, &QPushButton::clicked, this,
          [this] { load_new_set(state_.picture_groups_web_too == 1 ? kLocalThenItem : kLocalFiles); });
  // The tick goes straight into the shared state, so it outlives this dialog; the constructor
  // reads it back into the box.
  connect(web_too_, &QCheckBox::clicked, this, [this](bool ticked) { state_.picture_groups_web_too = ticked ? 1 : 0; });
  connect(clear_one, &QPushButton::clicked, this, &PictureGroupWindow::clear_selected_group);
  connect(clear_all, &QPushButton::clicked, this, &PictureGroupWindow::clear_all_groups);
}

void PictureGroupWindow::log(const std::string& gbk_text) {
  // The cursor moves to the end before inserting, so text appends even after a click elsewhere,
  // and again afterwards, so the view follows the newest line.
  log_->moveCursor(QTextCursor::End);
  log_->insertPlainText(from_gbk(gbk_text));
  log_->moveCursor(QTextCursor::End);
}

// ---- loading ----

void PictureGroupWindow::pending_load() {
  pending_timer_->stop();
  // The lists and the grid are emptied before any load, and with no pending kind nothing more is
  // loaded.
  state_.picture_paths.clear();
  state_.picture_names.clear();
  grid_->thumbnail_grid_reset();
  import_button_->setEnabled(true);
  const int pending = state_.picture_groups_pending_kind;
  // Only kLocalFiles or kItemPictures is ever stored, by load_new_set. A local load rechecks the
  // web-too flag here to choose between files alone and files then item pictures.
  if (pending == kLocalFiles) {
    // The pending kind is cleared before loading, so it runs only once.
    state_.picture_groups_pending_kind = 0;
    picture_groups_load_pictures(state_.picture_groups_web_too == 1 ? kLocalThenItem : kLocalFiles);
  } else if (pending == kItemPictures) {
    state_.picture_groups_pending_kind = 0;
    picture_groups_load_pictures(kItemPictures);
  }
}

void PictureGroupWindow::load_new_set(int kind) {
  // A non-zero count means this dialog already shows a set. For example, after 12 pictures a click
  // on 只显示网络图 stores kItemPictures and closes.
  if (state_.picture_count != 0) {
    // A clean grid comes with a new window: this one goes and the main window's timer
    // opens the next, which runs the load.
    state_.picture_groups_pending_kind = kind == kItemPictures ? kItemPictures : kLocalFiles;
    windows_.start_reopen_timer();
    // closing_ lets closeEvent accept even while the grid is loading.
    closing_ = true;
    close();
    return;
  }
  state_.picture_paths.clear();
  state_.picture_names.clear();
  grid_->thumbnail_grid_reset();
  picture_groups_load_pictures(kind);
}

void PictureGroupWindow::picture_groups_load_pictures(int kind) {
  if (kind == kLocalFiles || kind == kLocalThenItem) {
    // Each chosen file adds its path and its file name, which keeps both lists at the same index.
    for (const std::string& path : windows_.dialogs().choose_pictures(this)) {
      state_.picture_paths.push_back(path);
      state_.picture_names.push_back(file_name_of(path));
    }
  }
  if (kind == kItemPictures || kind == kLocalThenItem) {
    const std::vector<std::string>& fields = windows_.editor().editor().current_item_fields();
    if (!fields.empty()) {
      for (const PictureField& f : kItemPictureFields) {
        if (static_cast<std::size_t>(f.field) > fields.size()) continue;
        items::picture_list_split(fields[static_cast<std::size_t>(f.field - 1)], state_.picture_paths,
                                  state_.picture_count, true, true, state_.picture_names, f.stem);
      }
    }
  }
  // The count is taken from the path list after every append, so it also counts what
  // picture_list_split added.
  state_.picture_count = static_cast<int>(state_.picture_paths.size());
  log("图片数量：" + std::to_string(state_.picture_count) + "\r\n");

  std::vector<ThumbnailEntry> entries;
  entries.reserve(state_.picture_paths.size());
  for (std::size_t i = 0; i < state_.picture_paths.size(); ++i) {
    // A picture with no entry in the name list gets an empty name.
    entries.push_back({state_.picture_paths[i], i < state_.picture_names.size() ? state_.picture_names[i] : "", {}});
  }
  // Thumbnails load only when the grid reports a successful build.
  if (grid_->thumbnail_grid_build(std::move(entries))) grid_->thumbnail_grid_load_thumbnails(state_.picture_count);
}

void PictureGroupWindow::grid_log_line(const std::string& gbk_text) { log(gbk_text); }

void PictureGroupWindow::grid_loading_ended(bool) {
  // Only a close confirmed at the close guard is finished here, whether the load stopped or ran to
  // its end.
  if (state_.picture_groups_close_pending == 1) {
    state_.picture_groups_close_pending = 0;
    closing_ = true;
    close();
  }
}

// ---- adding to groups ----

void PictureGroupWindow::grid_cell_ticked(int) {
  grid_->scroll_bar()->setFocus();
  picture_groups_add_checked();
}

void PictureGroupWindow::picture_groups_add_checked() {
  if (state_.picture_paths.empty()) {
    platform::ui_hooks().message_box({"还没有图片哦", kTitle, kStyleInformationOnTop});
    return;
  }
  bool found = false;
  // The cells are the grid's; a cell without its picture in the list is passed over.
  const int cells = std::min(grid_->picture_count(), static_cast<int>(state_.picture_paths.size()));
  // Cells count from 1, and cell i maps to path i - 1.
  for (int i = 1; i <= cells; ++i) {
    if (!grid_->ticked(i)) continue;
    found = true;
    for (QRadioButton* selector : windows_.tab().picture_group_selectors()) {
      if (selector == nullptr || !selector->isChecked()) continue;
      const std::string caption = to_gbk(selector->text());
      // The selector's caption, converted to GBK, names the group that the path is added to.
      windows_.tab().picture_list_add_row(caption, state_.picture_paths[static_cast<std::size_t>(i - 1)]);
      log("图" + std::to_string(i) + "-已加入" + caption + "组\r\n");
      // A red caption shows that the group has received a picture from this dialog.
      selector->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    }
    // Each added cell is unticked, so the next tick adds only the newly ticked picture and the
    // click order becomes the list order.
    grid_->set_ticked(i, false);
  }
  if (!found) platform::ui_hooks().message_box({"没有选中的图片！", kTitle, kStyleInformationOnTop});
}

void PictureGroupWindow::clear_selected_group() {
  const std::vector<QRadioButton*> selectors = windows_.tab().picture_group_selectors();
  // These are the selectors that picture_groups_show_selectors shows: with 2 detail groups, n = 5,
  // so selectors 1 to 5 are checked.
  const int n = std::min<int>(static_cast<int>(windows_.tab().detail_group_names().size()), 4) + 3;
  for (int i = 1; i <= n && i <= static_cast<int>(selectors.size()); ++i) {
    QRadioButton* selector = selectors[static_cast<std::size_t>(i - 1)];
    if (selector != nullptr && selector->isChecked()) {
      // Every row of the checked selector's group is cleared.
      windows_.tab().picture_list_apply(to_gbk(selector->text()), items::kClearWholeGroup);
    }
  }
  log("已清除！\r\n");
}

void PictureGroupWindow::clear_all_groups() {
  // Rows are removed by source, web first and then local, which empties every group whatever its
  // name.
  windows_.tab().picture_list_apply(std::string(items::kPictureSourceWeb), items::kRemoveSource);
  windows_.tab().picture_list_apply(std::string(items::kPictureSourceLocal), items::kRemoveSource);
  log("已全部清除！\r\n");
}

// ---- close guard ----

void PictureGroupWindow::closeEvent(QCloseEvent* event) {
  // A dialog that is closing on purpose, or one that is not loading, closes at once.
  if (closing_ || !grid_->loading()) {
    event->accept();
    return;
  }
  // While loading, the close is always refused here. OK sets the stop flag and close_pending, so
  // grid_loading_ended closes the dialog later; Cancel clears any earlier pending close.
  event->ignore();
  if (platform::ui_hooks().message_box({kStopQuestion, kTitle, kStyleQuestionOkCancel}) == platform::kIdOk) {
    windows_.flags().picture_loading_stop = 1;
    state_.picture_groups_close_pending = 1;
  } else {
    state_.picture_groups_close_pending = 0;
  }
}

}  // namespace tavrilo::gui
