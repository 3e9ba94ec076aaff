/*
 * Builds Qt's own file and folder dialogs and runs them modally, giving back the chosen path or
 * paths. file_dialog_make sets the mode, limits a folder dialog to folders, and puts a proxy over
 * the file list that rewrites its size and date columns in Chinese. Each run function makes a
 * dialog through it, execs it, and gives back empty when it is cancelled.
 */
#include "gui/file_dialogs.h"

#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace tavrilo::gui {
namespace {

// Qt's file list writes sizes and dates in the machine's locale; the seller reads them in
// Chinese. The other columns come as they are (their texts follow the translations).
class ChineseFileDetails final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    // Only the display text of the size and date columns of a QFileSystemModel source is
    // rewritten; any other role, column or source model passes through unchanged.
    if (role != Qt::DisplayRole || files == nullptr || (index.column() != kSize && index.column() != kDate)) {
      return QIdentityProxyModel::data(index, role);
    }
    const QModelIndex source = mapToSource(index);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (index.column() == kDate) return chinese.toString(files->lastModified(source), QLocale::ShortFormat);
    // A folder row shows an empty size cell rather than a number.
    return files->isDir(source) ? QString() : chinese.formattedDataSize(files->size(source));
  }

 private:
  // These are QFileSystemModel's column numbers: name 0, size 1, type 2, date modified 3.
  static constexpr int kSize = 1;
  static constexpr int kDate = 3;
};

}  // namespace

std::unique_ptr<QFileDialog> file_dialog_make(QWidget* owner, const QString& caption, const QString& folder,
                                              const QString& filter, QFileDialog::FileMode mode) {
  auto dialog = std::make_unique<QFileDialog>(owner, caption, folder, filter);
  // Qt's own dialog, so that its file list can be shown through the proxy.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(mode);
  if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
  // The proxy is a child of the dialog, so it is deleted along with it.
  dialog->setProxyModel(new ChineseFileDetails(dialog.get()));
  return dialog;
}

QString folder_dialog_run(QWidget* owner, const QString& caption, const QString& folder) {
  const auto dialog = file_dialog_make(owner, caption, folder, {}, QFileDialog::Directory);
  // An accepted dialog with no selection counts as cancelled, so front() is never called on an
  // empty list.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

QString open_file_dialog_run(QWidget* owner, const QString& caption, const QString& folder, const QString& filter) {
  const auto dialog = file_dialog_make(owner, caption, folder, filter, QFileDialog::ExistingFile);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().front();
}

QStringList open_files_dialog_run(QWidget* owner, const QString& caption, const QString& folder,
                                  const QString& filter) {
  const auto dialog = file_dialog_make(owner, caption, folder, filter, QFileDialog::ExistingFiles);
  // Unlike the single-choice runs, an accepted dialog's list is returned as it stands, even if
  // empty.
  if (dialog->exec() != QDialog::Accepted) return {};
  return dialog->selectedFiles();
}

}  // namespace tavrilo::gui
