#pragma once
// 窗口_图片分组: the pictures of local files and of the editor's item in a thumbnail grid;
// a click on a picture's check box adds the picture to the ticked group of the main
// window's picture list at once, so the order of the clicks is the upload order.

#include "gui/picture/thumbnail_grid.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tavrilo::gui {

class PictureWindows;
struct PictureGroupsState;

class PictureGroupWindow final : public QDialog, private ThumbnailGridObserver {
  Q_OBJECT

 public:
  // Load kinds: local files, the item's pictures, local files then the item's pictures.
  enum LoadKind { kLocalFiles = 1, kItemPictures = 2, kLocalThenItem = 3 };

  explicit PictureGroupWindow(PictureWindows& windows, QWidget* parent = nullptr);
  ~PictureGroupWindow() override;

  ThumbnailGrid& grid() { return *grid_; }
  std::vector<QRadioButton*> selectors() const { return selectors_; }

  // The handlers.
  void pending_load();
  void load_new_set(int kind);
  void picture_groups_load_pictures(int kind);
  void picture_groups_add_checked();
  void clear_selected_group();
  void clear_all_groups();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape closes through the close guard too.
  void reject() override { close(); }

 private:
  void grid_log_line(const std::string& gbk_text) override;
  void grid_loading_ended(bool stopped) override;
  void grid_cell_ticked(int cell) override;
  void log(const std::string& gbk_text);
  void build();

  PictureWindows& windows_;
  PictureGroupsState& state_;
  ThumbnailGrid* grid_ = nullptr;
  std::vector<QRadioButton*> selectors_;
  QPushButton* web_button_ = nullptr;
  QPushButton* import_button_ = nullptr;
  QCheckBox* web_too_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QTimer* pending_timer_ = nullptr;
  // Destroyed on purpose (a reload or a stop asked at the close guard): no guard then.
  bool closing_ = false;
};

}  // namespace tavrilo::gui
