#pragma once
// 窗口_自动修图: local pictures imported (small ones filtered and long ones split as
// collection does), shown in a thumbnail grid, and the ticked ones fitted to a
// marketplace's picture rules and saved as numbered JPEG files into the save folder.

#include "gui/picture/thumbnail_grid.h"
#include "picture/market_picture_rules.h"

#include <QDialog>

#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tavrilo::gui {

class PictureWindows;
struct AutofixState;

// path_last_part: the last "\"-separated part of a path after one trailing "\" is dropped
// (the path loses that "\" too); empty when the path holds no "\". "/" separates as well.
std::string path_last_part(std::string& path);

// The title of an import's batch folder: "本地导入图片" and the name of the folder that
// holds the first file, or `date_text` for a file in the root.
std::string autofix_batch_title(const std::string& first_file, const std::string& date_text);

class AutofixWindow final : public QDialog, private ThumbnailGridObserver {
  Q_OBJECT

 public:
  explicit AutofixWindow(PictureWindows& windows, QWidget* parent = nullptr);
  ~AutofixWindow() override;

  ThumbnailGrid& grid() { return *grid_; }
  // Whether the import worker runs.
  bool importing() const { return importing_; }

  // The handlers.
  void import_clicked();
  void autofix_build_grid();
  void save_folder_clicked();
  void process_clicked();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override { close(); }

 private:
  class Progress;
  void build();
  void import_finished(std::vector<std::string> pictures, bool chosen);
  picture::PictureKind chosen_kind() const;
  void log(const std::string& gbk_text);
  void grid_log_line(const std::string& gbk_text) override;
  void grid_loading_ended(bool stopped) override;

  PictureWindows& windows_;
  AutofixState& state_;
  ThumbnailGrid* grid_ = nullptr;
  QRadioButton* market_main_ = nullptr;
  QRadioButton* market_other_ = nullptr;
  QRadioButton* kind_main_ = nullptr;
  QRadioButton* kind_sku_ = nullptr;
  QRadioButton* kind_detail_ = nullptr;
  QCheckBox* lock_processed_ = nullptr;
  QLabel* import_label_ = nullptr;
  QLabel* process_label_ = nullptr;
  QLineEdit* save_folder_ = nullptr;
  QPushButton* import_button_ = nullptr;
  QPushButton* process_button_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QTimer* build_timer_ = nullptr;
  bool importing_ = false;
  bool processing_ = false;
  std::jthread import_worker_;
};

}  // namespace tavrilo::gui
