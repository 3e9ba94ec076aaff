#include "gui/main_window.h"
#include "gui/market/browser_login_window.h"
#include "gui/qt_hooks.h"
#include "platform/program_folder.h"

#include <QApplication>

int main(int argc, char** argv) {
  tavrilo::gui::prepare_web_engine_environment();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrilo"));

  const auto folder = tavrilo::platform::resolve_program_folder(
      tavrilo::platform::program_folder_inputs(argc, argv));
  tavrilo::gui::install_qt_hooks();

  tavrilo::gui::MainWindow window(folder);
  window.show();
  return QApplication::exec();
}
