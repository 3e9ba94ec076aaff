#pragma once

namespace tavrilo::gui {

// Installs the Qt side of the platform's UI hooks: event processing on the GUI thread,
// QMessageBox, QDesktopServices. Call once after the QApplication exists.
void install_qt_hooks();

}  // namespace tavrilo::gui
