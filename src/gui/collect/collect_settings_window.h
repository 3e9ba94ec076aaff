#pragma once
// The collection settings: the controls of the tab "采集设置" of 窗口_采集商品. Each control
// writes its key of [shezhi] in Config.ini the moment it changes; collect_settings_load
// then reads every key back into the settings in force and into the controls, so that a
// control always shows the value in force while the file keeps what was typed.

#include "app/settings.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <mutex>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tavrilo::gui {

class CollectSettingsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit CollectSettingsPanel(app::Settings& settings, QWidget* parent = nullptr);

  // collect_settings_load: reads the keys, keeps them as the settings in force, writes the
  // controls, then tells `loaded` (the window's transparency and start buttons).
  app::CollectSettings collect_settings_load();
  // The settings in force, for any thread.
  app::CollectSettings in_force() const;

  std::function<void(const app::CollectSettings&)> loaded;
  // The folder choice of 按钮_图片_保存目录 ("请选择图片保存文件夹"); an empty answer is a
  // cancelled choice. Tests replace it.
  std::function<QString()> choose_folder;

  // 按钮_图片_保存目录.
  void picture_folder_choose();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct FlagControl {
    const app::FlagKey* key;
    QCheckBox* box;
    bool app::CollectSettings::*in_force;
  };
  struct NumberControl {
    const app::NumberKey* key;
    QLineEdit* box;
    bool every_change;  // stored at each edit; else when the box loses the focus
    std::function<QString(const app::CollectSettings&)> in_force;
  };
  void number_box_store(const NumberControl& control);
  static void show_text(QLineEdit* box, const QString& text);

  app::Settings& settings_;
  std::vector<FlagControl> flags_;
  std::vector<NumberControl> numbers_;
  QLineEdit* folder_box_ = nullptr;
  QPushButton* folder_button_ = nullptr;
  mutable std::mutex lock_;
  app::CollectSettings in_force_;
};

}  // namespace tavrilo::gui
