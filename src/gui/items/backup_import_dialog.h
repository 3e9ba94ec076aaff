#pragma once
// The file dialog of 导入数据 (通用对话框1): the backups of the data folder, each under its
// whole name with the time it was written and the number of records it holds, the latest
// first and the earlier generations among them, so that two backups of one day never look
// alike; and 其他文件… for a file elsewhere (an export in a folder the seller chose).

#include "items/backup.h"

#include <QDialog>
#include <QString>

#include <optional>
#include <string>
#include <thread>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace tavrilo::gui {

class BackupImportDialog final : public QDialog {
  Q_OBJECT

 public:
  // `folder` (GBK) is listed; `filter` is the Qt filter of the dialog for other files.
  BackupImportDialog(const std::string& folder, const QString& filter, QWidget* parent);
  // Stops the record count and waits for it.
  ~BackupImportDialog() override;

  // The file chosen (GBK path) once the dialog was accepted.
  const std::optional<std::string>& chosen() const { return chosen_; }

 private:
  void take_selected();
  void choose_other_file();
  void show_count(int row, std::optional<std::size_t> records);

  std::string folder_;
  QString filter_;
  std::vector<items::BackupFileEntry> entries_;
  QTreeWidget* list_ = nullptr;
  QPushButton* import_ = nullptr;
  std::optional<std::string> chosen_;
  // Counts the records of the listed files one after another, the latest first: a day's
  // file of a long list takes a while to read, and the dialog is usable meanwhile.
  std::jthread counter_;
};

}  // namespace tavrilo::gui
