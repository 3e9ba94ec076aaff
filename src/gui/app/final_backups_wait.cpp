/*
 * Holds this start in a local event loop while another copy writes its final backups, polling
 * final_backups_running from a timer every `poll`. The dialog's finished signal, sent by the quit
 * button through reject, by the close button or by Esc, sets gave_up and ends the loop; the timer
 * ends it once the backups are done. After `tell_after` the label names the holder once.
 */
#include "gui/app/final_backups_wait.h"

#include "app/application.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "platform/file_lock.h"
#include "platform/log_file.h"

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

namespace tavrilo::gui {
namespace {

constexpr std::string_view kSavingTail = "正在保存商品数据，保存完毕后本程序自动打开，请稍候……";
constexpr std::string_view kGiveUpHint = "若它已停止响应，可点击“退出”结束本次启动。";

}  // namespace

bool wait_for_final_backups(const std::filesystem::path& program_folder, const platform::Clock* clock,
                            std::chrono::milliseconds poll, std::chrono::milliseconds tell_after) {
  // Checked before any window exists, so a start with nothing to wait for shows nothing.
  if (!app::Application::final_backups_running(program_folder)) return true;
  platform::log_line("等待上次打开的程序保存商品数据");
  const platform::Clock& time = clock != nullptr ? *clock : platform::system_clock();
  const auto began = time.steady_now();
  QDialog notice;
  notice.setObjectName(QStringLiteral("窗口_等待保存"));
  notice.setWindowTitle(QStringLiteral("提示"));
  auto* layout = new QVBoxLayout(&notice);
  auto* text = new QLabel(from_gbk("上次打开的程序" + std::string(kSavingTail)), &notice);
  text->setObjectName(QStringLiteral("标签_等待保存"));
  layout->addWidget(text);
  // A copy stopped while it writes (a debugger, a suspended session on a shared folder)
  // would be waited for as long as it stays stopped: the seller may end this start.
  QPushButton* quit = make_button(&notice, u"按钮_退出", u"退出");
  layout->addWidget(quit, 0, Qt::AlignRight);
  QEventLoop loop;
  // Tells the two ways out of the loop apart: a dialog finish means the seller gave up.
  bool gave_up = false;
  std::string holder;
  QObject::connect(quit, &QPushButton::clicked, &notice, &QDialog::reject);
  // The window closed, 按钮_退出 or Esc.
  QObject::connect(&notice, &QDialog::finished, &loop, [&loop, &gave_up] {
    gave_up = true;
    loop.quit();
  });
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (!app::Application::final_backups_running(program_folder)) {
      loop.quit();
      return;
    }
    // The empty holder doubles as the "not yet told" flag, so the label and log line change only
    // once.
    if (holder.empty() && time.steady_now() - began >= tell_after) {
      holder = platform::lock_holder_text(app::Application::final_backups_holder(program_folder));
      text->setText(from_gbk(holder + std::string(kSavingTail) + std::string(kGiveUpHint)));
      platform::log_line("等待" + holder + "保存商品数据");
    }
  });
  notice.show();
  timer.start(static_cast<int>(poll.count()));
  // Blocks here until either lambda quits the loop.
  loop.exec();
  timer.stop();
  if (gave_up) {
    // When the seller gave up before `tell_after`, the holder is read only now, for the log line.
    if (holder.empty()) holder = platform::lock_holder_text(app::Application::final_backups_holder(program_folder));
    platform::log_line("未等" + holder + "保存完毕，本次启动结束，未打开程序");
    return false;
  }
  notice.hide();
  platform::log_line("上次打开的程序已保存商品数据");
  return true;
}

}  // namespace tavrilo::gui
