/*
 * Carries out the helpers the shop windows share: the opening steps, captions, exclusive radio
 * groups, log lines, grid options, and the worker that runs one back-end request at a time and
 * hands its end back to the window's thread.
 */
#include "gui/market/shop_window_common.h"

#include "gui/app/tray_icon.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"

#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextCursor>
#include <QWidget>

namespace tavrilo::gui {

void shop_window_opening(QWidget* window, const ShopWindowServices& services) {
  // Either service may be unset, and the main window's may return nullptr; each step is skipped on
  // its own.
  if (services.collect_window) collect_window_hide_while_open(window, services.collect_window());
  if (services.main_window) {
    if (QWidget* main = services.main_window(); main != nullptr) set_always_on_top(main, false);
  }
}

QString shop_window_caption(std::string_view gbk_caption, const ShopWindowServices& services) {
  return from_gbk(gbk_caption) + from_gbk(services.support_contact);
}

void shop_radio_group(QObject* owner, std::initializer_list<QRadioButton*> radios) {
  auto* group = new QButtonGroup(owner);
  for (QRadioButton* radio : radios) group->addButton(radio);
}

void shop_radio_set(QRadioButton* radio, bool checked, bool enabled) {
  QButtonGroup* group = radio->group();
  // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for this
  // one change and then set again.
  if (group != nullptr) group->setExclusive(false);
  radio->setChecked(checked);
  if (group != nullptr) group->setExclusive(true);
  radio->setEnabled(enabled);
}

void shop_log_append(QPlainTextEdit* log, const std::string& gbk_line) {
  if (log == nullptr) return;
  QString line = from_gbk(gbk_line);
  // CR LF inside the text becomes a single line break, and one line break is appended after the
  // whole line.
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  log->moveCursor(QTextCursor::End);
  log->insertPlainText(line + QLatin1Char('\n'));
  log->moveCursor(QTextCursor::End);
}

ThumbnailGridOptions shop_grid_options(std::function<bool()> busy) {
  ThumbnailGridOptions options;
  options.load_line_unit = "个商品";
  options.empty_message.clear();
  options.menu_skips_disabled = true;
  options.reload_item = true;
  options.refresh_item = true;
  options.menu_blocked = std::move(busy);
  return options;
}

void ShopWorker::start(std::function<void(std::stop_token)> work, std::function<void()> done) {
  // The earlier thread is joined before a new one takes its place, so the worker never holds more
  // than one thread.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::jthread([this, work = std::move(work), done = std::move(done)](std::stop_token stop) {
    work(stop);
    // running_ is cleared and `done` is run on the window's thread, queued after every post the
    // work made, so running() stays true until those reports have been shown.
    post([this, done] {
      running_ = false;
      if (done) done();
    });
  });
}

void ShopWorker::stop_and_join() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace tavrilo::gui
