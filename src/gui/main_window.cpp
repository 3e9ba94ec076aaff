#include "gui/main_window.h"

namespace tavrilo::gui {

MainWindow::MainWindow(std::filesystem::path program_folder, QWidget* parent)
    : QMainWindow(parent), program_folder_(std::move(program_folder)) {
  setObjectName(QStringLiteral("窗口_主界面"));
  setWindowTitle(QStringLiteral("Tavrilo"));
  resize(1000, 680);
}

}  // namespace tavrilo::gui
