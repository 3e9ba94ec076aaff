#pragma once
// The file dialog of 导入数据 (通用对话框1): the backups of the data folder, each under its
// whole name with the time of the backup and the number of records an import of it would
// take, the newest backup first and the earlier generations and kept lists among them, so
// that two backups of one day never look alike; the day's file below the last data it was
// written with, its count saying that it holds every version of the day, so that the row
// on top is a list to take whole; and 其他文件… for a file elsewhere (an
// export in a folder the seller chose). The file chosen is the one listed, by the path the
// folder gave it.

#include "items/backup.h"

#include <QDialog>
#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QTimer;
class QTreeWidget;

namespace tavrilo::gui {

class BackupImportDialog final : public QDialog {
  Q_OBJECT

 public:
  // `folder` is listed; `filter` is the Qt filter of the dialog for other files.
  BackupImportDialog(const std::filesystem::path& folder, const QString& filter, QWidget* parent);
  // The same for a folder given as GBK text.
  BackupImportDialog(const std::string& folder, const QString& filter, QWidget* parent);
  // Closes at once: the count still running is told to stop and left to end by itself.
  ~BackupImportDialog() override;

  // The file chosen once the dialog was accepted.
  const std::optional<std::filesystem::path>& chosen_file() const { return chosen_; }

  // The counts, shared with the thread that makes them.
  struct Counts;

 private:
  void take_selected();
  void choose_other_file();
  void show_counts();
  // Opening width: every column whole, the names up to what the screen leaves.
  void fit_columns();

  std::filesystem::path folder_;
  QString filter_;
  std::vector<items::BackupFileEntry> entries_;
  QTreeWidget* list_ = nullptr;
  QPushButton* import_ = nullptr;
  QTimer* count_timer_ = nullptr;
  std::optional<std::filesystem::path> chosen_;
  // Counts the records of the listed files one after another, the newest first: a day's
  // file of a long list takes a while to read, and the dialog is usable meanwhile.
  std::shared_ptr<Counts> counts_;
};

}  // namespace tavrilo::gui
