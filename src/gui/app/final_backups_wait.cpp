#include "gui/app/final_backups_wait.h"

#include "app/application.h"
#include "platform/log_file.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace tavrilo::gui {

void wait_for_final_backups(const std::filesystem::path& program_folder, std::chrono::milliseconds poll) {
  if (!app::Application::final_backups_running(program_folder)) return;
  platform::log_line("等待上次打开的程序保存商品数据");
  QDialog notice;
  notice.setObjectName(QStringLiteral("窗口_等待保存"));
  notice.setWindowTitle(QStringLiteral("提示"));
  auto* layout = new QVBoxLayout(&notice);
  auto* text = new QLabel(QStringLiteral("上次打开的程序正在保存商品数据，保存完毕后本程序自动打开，请稍候……"), &notice);
  text->setObjectName(QStringLiteral("标签_等待保存"));
  layout->addWidget(text);
  notice.show();
  QEventLoop loop;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &loop, [&loop, &program_folder] {
    if (!app::Application::final_backups_running(program_folder)) loop.quit();
  });
  timer.start(static_cast<int>(poll.count()));
  loop.exec();
  platform::log_line("上次打开的程序已保存商品数据");
}

}  // namespace tavrilo::gui
