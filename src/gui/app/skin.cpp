#include "gui/app/skin.h"

#include <QApplication>
#include <QWidget>

namespace tavrilo::gui {
namespace {

// Skin 4: light blue window frames and bars, white edit fields, blue buttons.
constexpr auto kSkin4 = u""
    "QMainWindow, QDialog { background: #eef4fb; }"
    "QToolBar { background: #d8e7f7; border-bottom: 1px solid #9dbbe0; spacing: 4px; }"
    "QToolBar QToolButton { padding: 4px 10px; color: #17365d; }"
    "QToolBar QToolButton:hover { background: #bcd6f2; border-radius: 3px; }"
    "QPushButton { background: #4a86c8; color: white; border: 1px solid #3a6ea8;"
    "  border-radius: 3px; padding: 3px 12px; }"
    "QPushButton:hover { background: #5b97d8; }"
    "QPushButton:disabled { background: #a9bfd8; }"
    "QLineEdit, QPlainTextEdit, QTextEdit, QComboBox { background: white; border: 1px solid #9dbbe0; }"
    // Without its own selection colours a styled choice draws its current entry in the
    // open list white on white.
    "QComboBox { selection-background-color: #4a86c8; selection-color: white; }"
    "QTabWidget::pane { border: 1px solid #9dbbe0; }"
    "QTabBar::tab { background: #d8e7f7; padding: 4px 12px; }"
    "QTabBar::tab:selected { background: #eef4fb; }"
    "QStatusBar { background: #d8e7f7; }"
    "QProgressBar { border: 1px solid #9dbbe0; text-align: center; }"
    "QProgressBar::chunk { background: #4a86c8; }";

}  // namespace

void skin_apply(int number) {
  if (number != kProgramSkin) return;
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    app->setStyleSheet(QString::fromUtf16(kSkin4));
  }
}

int skin_set_window_alpha(QWidget* window, int alpha) {
  if (!window || alpha < 0 || alpha > 255) return 0;
  window->setWindowOpacity(alpha / 255.0);
  return 1;
}

}  // namespace tavrilo::gui
