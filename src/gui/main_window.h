#pragma once

#include <QMainWindow>

#include <filesystem>

namespace tavrilo::gui {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(std::filesystem::path program_folder, QWidget* parent = nullptr);

  const std::filesystem::path& program_folder() const { return program_folder_; }

 private:
  std::filesystem::path program_folder_;
};

}  // namespace tavrilo::gui
