#pragma once
// The picture windows of 窗口_主界面 and what outlives them: the shared loading flags, the
// picture-group window 窗口_图片分组 (non-modal, reopened by 时钟_载入图片窗口 to load a
// new set) with the state it keeps between openings, and the automatic picture-fixing
// window 窗口_自动修图 (modal, from the toolbar's "自动修图").

#include "gui/picture/thumbnail_grid.h"
#include "gui/picture/picture_tab.h"
#include "picture/picture_routines.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace tavrilo::app {
class Application;
}

namespace tavrilo::gui {

class ItemEditorPanel;
class PictureGroupWindow;
class PictureTab;

// The file and folder dialogs of the picture windows (tests answer them).
class PictureDialogs {
 public:
  virtual ~PictureDialogs() = default;
  // A multi-file open dialog for pictures; the chosen files (GBK) in the dialog's order,
  // none when cancelled.
  virtual std::vector<std::string> choose_pictures(QWidget* owner) = 0;
  // A folder dialog with the prompt, opened in `gbk_start_folder`; empty when cancelled.
  virtual std::string choose_folder(QWidget* owner, const std::string& gbk_prompt,
                                    const std::string& gbk_start_folder) = 0;
};

class QtPictureDialogs final : public PictureDialogs {
 public:
  std::vector<std::string> choose_pictures(QWidget* owner) override;
  std::string choose_folder(QWidget* owner, const std::string& gbk_prompt,
                            const std::string& gbk_start_folder) override;
};

// The filter of the picture dialogs.
inline constexpr char kPictureFileFilter[] = "图片文件，可多选和全选|*.JPG;*.JPEG;*.BMP;*.GIF";

// What 窗口_图片分组 keeps while the program runs.
struct PictureGroupsState {
  // The grid's lists of the last load; picture_count stays when the window closes.
  std::vector<std::string> picture_paths;
  std::vector<std::string> picture_names;
  int picture_count = 0;
  int picture_groups_pending_kind = 0;  // 0 none, 1 local files, 2 the item's pictures
  int picture_groups_web_too = 0;
  int picture_groups_close_pending = 0;
};

// What 窗口_自动修图 keeps while the program runs.
struct AutofixState {
  std::vector<std::string> picture_paths;
  std::vector<std::string> picture_names;
  int picture_count = 0;
};

class PictureWindows final : public QObject {
  Q_OBJECT

 public:
  // `main_window` owns this object, the editor's picture tab and 时钟_载入图片窗口.
  PictureWindows(app::Application& app, ItemEditorPanel& editor, QWidget* main_window);
  ~PictureWindows() override;

  PictureLoadingFlags& flags() { return flags_; }
  PictureGroupsState& group_state() { return group_state_; }
  AutofixState& autofix_state() { return autofix_state_; }
  PictureTab& tab();
  // The tab while it lives (it goes with the main window's regions).
  PictureTab* tab_alive() const { return tab_.data(); }
  ItemEditorPanel& editor() { return editor_; }
  app::Application& application() { return app_; }
  QWidget* main_window() const { return main_window_; }
  // Given by tests; the Qt dialogs otherwise.
  void set_dialogs(PictureDialogs* dialogs) { dialogs_ = dialogs != nullptr ? dialogs : &qt_dialogs_; }
  PictureDialogs& dialogs() { return *dialogs_; }
  // How pictures are fetched from web addresses (GET through the request routines).
  const picture::PictureFetch& fetch() const { return fetch_; }
  // The source of the windows' thumbnails.
  std::shared_ptr<ThumbnailSource> thumbnail_source() const { return source_; }
  void set_thumbnail_source(std::shared_ptr<ThumbnailSource> source) { source_ = std::move(source); }

  // Hides 窗口_采集商品 when it is visible (the main window gives it).
  std::function<void()> hide_collect_window;

  // Opens 窗口_图片分组, not modal (at most one).
  void open_group_window();
  PictureGroupWindow* group_window() const;
  // Starts 时钟_载入图片窗口 (5 ms); it reopens the picture-group window.
  void start_reopen_timer();
  // Opens 窗口_自动修图, modal.
  void open_autofix_window();

 private:
  app::Application& app_;
  ItemEditorPanel& editor_;
  QWidget* main_window_;
  PictureLoadingFlags flags_;
  PictureGroupsState group_state_;
  AutofixState autofix_state_;
  QtPictureDialogs qt_dialogs_;
  PictureDialogs* dialogs_ = &qt_dialogs_;
  picture::PictureFetch fetch_;
  std::shared_ptr<ThumbnailSource> source_;
  QPointer<PictureGroupWindow> group_window_;
  QPointer<PictureTab> tab_;
  QTimer* reopen_timer_ = nullptr;
};

}  // namespace tavrilo::gui
