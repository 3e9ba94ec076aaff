#include "gui/app/startup.h"
#include "gui/market/browser_login_window.h"

int main(int argc, char** argv) {
  // Qt WebEngine reads its settings before the application exists.
  tavrilo::gui::prepare_web_engine_environment();
  return tavrilo::gui::app_entry(argc, argv);
}
