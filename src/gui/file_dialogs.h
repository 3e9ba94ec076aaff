#pragma once
// The file and folder dialogs of the windows: Qt's own dialogs, opened in the folder the
// caller names, with sizes and dates written the Chinese way whatever the machine's locale
// (Qt's translations give the rest, see app/translations.h).

#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace tavrilo::gui {

// A dialog, not yet shown, in `mode` (a folder, one existing file or several), showing
// `folder` and the files that `filter` lets through ("文本文件 (*.txt)"; empty: all).
std::unique_ptr<QFileDialog> file_dialog_make(QWidget* owner, const QString& caption, const QString& folder,
                                              const QString& filter, QFileDialog::FileMode mode);

// The folder chosen in a folder dialog opened in `folder`; empty when cancelled.
QString folder_dialog_run(QWidget* owner, const QString& caption, const QString& folder);
// The file chosen in an open dialog; empty when cancelled.
QString open_file_dialog_run(QWidget* owner, const QString& caption, const QString& folder, const QString& filter);
// The files chosen in an open dialog, in the dialog's order; none when cancelled.
QStringList open_files_dialog_run(QWidget* owner, const QString& caption, const QString& folder,
                                  const QString& filter);

}  // namespace tavrilo::gui
