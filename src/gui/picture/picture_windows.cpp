/*
 * Supplies the Qt file and folder dialogs of the picture windows, converting between GBK strings
 * and Qt text, and owns what those windows share. The constructor builds one fetch function, a
 * request-routine GET bound to the application's stop token, and hands it to both the thumbnail
 * source and the picture tab. The tab's group-window opener and a single-shot reopen timer both
 * lead to open_group_window. The group window is held through a QPointer, so at most one exists: a
 * hidden one is deleted before a new one is built, and a visible one is raised instead.
 */
#include "gui/picture/picture_windows.h"

#include "app/application.h"
#include "gui/file_dialogs.h"
#include "gui/items/item_editor.h"
#include "gui/picture/autofix_window.h"
#include "gui/picture/picture_group_window.h"
#include "gui/picture/picture_tab.h"
#include "gui/qt_text.h"
#include "web/request_routines.h"

#include <QTimer>

namespace tavrilo::gui {

namespace {

constexpr int kReopenMs = 5;

}  // namespace

std::vector<std::string> QtPictureDialogs::choose_pictures(QWidget* owner) {
  // Letter case counts in file names here, so both spellings of each ending are offered.
  const QString filter = QStringLiteral("图片文件，可多选和全选 (*.JPG *.JPEG *.BMP *.GIF *.jpg *.jpeg *.bmp *.gif)");
  std::vector<std::string> chosen;
  for (const QString& file : open_files_dialog_run(owner, QString(), QString(), filter)) {
    // Each chosen file is converted back to GBK in the dialog's order; the vector stays empty when
    // the dialog yields no files.
    chosen.push_back(to_gbk(file));
  }
  return chosen;
}

std::string QtPictureDialogs::choose_folder(QWidget* owner, const std::string& gbk_prompt,
                                           const std::string& gbk_start_folder) {
  return to_gbk(folder_dialog_run(owner, from_gbk(gbk_prompt), from_gbk(gbk_start_folder)));
}

PictureWindows::PictureWindows(app::Application& app, ItemEditorPanel& editor, QWidget* main_window)
    : QObject(main_window), app_(app), editor_(editor), main_window_(main_window), tab_(&editor.picture_tab()) {
  const web::RequestServices requests = app.request_services();
  const std::stop_token stop = app.stop_token();
  // The lambda captures copies of the request services and the stop token rather than this, and
  // the response body's characters are copied byte for byte into picture::Bytes.
  fetch_ = [requests, stop](const std::string& address) {
    const std::string body = web::网页_访问(requests, address, 0, {}, {}, {}, {}, web::kConvertNone, nullptr, stop);
    return picture::Bytes(body.begin(), body.end());
  };
  source_ = std::make_shared<FetchThumbnailSource>(fetch_);
  tab().set_fetch(fetch_);
  tab().set_group_window_opener([this] { open_group_window(); });

  // A timer of this name that the main window already owns is reused; only when there is none is a
  // single-shot one created, owned by this object.
  reopen_timer_ = main_window->findChild<QTimer*>(QStringLiteral("时钟_载入图片窗口"));
  if (reopen_timer_ == nullptr) {
    reopen_timer_ = new QTimer(this);
    reopen_timer_->setObjectName(QStringLiteral("时钟_载入图片窗口"));
    reopen_timer_->setSingleShot(true);
  }
  connect(reopen_timer_, &QTimer::timeout, this, [this] {
    // Stopped first, so a found timer that is not single-shot does not fire again.
    reopen_timer_->stop();
    open_group_window();
  });
}

PictureWindows::~PictureWindows() {
  // The picture-group window reads this object's state while it lives.
  delete group_window_.data();
}

PictureTab& PictureWindows::tab() { return *tab_; }

PictureGroupWindow* PictureWindows::group_window() const { return group_window_.data(); }

void PictureWindows::open_group_window() {
  // A window that is hidden but not yet destroyed is deleted here; the QPointer then reads null,
  // so the next check falls through and a fresh window is built.
  if (group_window_ && !group_window_->isVisible()) {
    // Closed to reload and not yet gone: it goes now, before its successor comes.
    delete group_window_.data();
  }
  if (group_window_) {
    group_window_->raise();
    group_window_->activateWindow();
    return;
  }
  // The collect window, when a hider was given, is hidden before the new group window is shown.
  if (hide_collect_window) hide_collect_window();
  group_window_ = new PictureGroupWindow(*this, main_window_);
  // Qt::Window makes it a top-level window even though the main window is its parent.
  group_window_->setWindowFlag(Qt::Window);
  group_window_->show();
  group_window_->raise();
  group_window_->activateWindow();
}

void PictureWindows::start_reopen_timer() { reopen_timer_->start(kReopenMs); }

void PictureWindows::open_autofix_window() {
  // exec() blocks until the dialog closes; the window lives on the stack and goes when this
  // returns.
  AutofixWindow window(*this, main_window_);
  window.exec();
}

}  // namespace tavrilo::gui
