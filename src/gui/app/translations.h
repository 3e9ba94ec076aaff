#pragma once

class QCoreApplication;

namespace tavrilo::gui {

// Loads Qt's own Chinese translations (standard buttons, file dialogs, the browser's
// error pages) into the application, with the few texts of the file dialogs that Qt's
// catalogue lacks, and makes Chinese the default locale. Returns how many of Qt's
// catalogues were found; a machine without them keeps Qt's English texts.
int install_chinese_translations(QCoreApplication& application);

}  // namespace tavrilo::gui
