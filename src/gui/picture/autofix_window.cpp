/*
 * Runs the automatic picture-fix dialog: local pictures are imported, shown as thumbnails, and the
 * ticked ones are handed to the chosen marketplace's fix routine with a picture kind (main, SKU or
 * detail) and a save folder. An import chooses files on the GUI thread and prepares them on
 * import_worker_ with the collection settings' filtering and splitting. The worker posts the list
 * to import_finished, which fills state_ and starts a half-second timer; the timer builds the grid
 * and starts its thumbnail loader. Processing runs on the GUI thread cell by cell, pumping events
 * between cells, and a close during a thumbnail load asks before stopping it.
 */
#include "gui/picture/autofix_window.h"

#include "app/application.h"
#include "gui/picture/picture_windows.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "picture/picture_filter.h"
#include "platform/ui_hooks.h"
#include "web/text_routines.h"
#include "web/time_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

namespace tavrilo::gui {

namespace {

constexpr char kTitle[] = "提示";
constexpr int kStyleWarningOnTop = 4144;     // system-modal, exclamation, OK
constexpr int kStyleQuestionOkCancel = 65;   // information, OK and Cancel
constexpr char kStopQuestion[] = "正在加载图片，现在停止有些图片将显示不出来，是否停止加载？";
constexpr int kBuildDelayMs = 500;
constexpr int kCloseWaitMs = 1000;

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Strips one trailing separator from `path` in place, then returns what follows the last '\' or
// '/': "a/b/" leaves path "a/b" and returns "b", and a path without any separator returns an empty
// string.
std::string path_last_part(std::string& path) {
  if (!path.empty() && is_separator(path.back())) path.pop_back();
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : path.substr(at + 1);
}

// Named after the folder of the first file: "C:/pics/shoes/a.jpg" gives file "a.jpg", folder path
// "C:/pics/shoes" and title "本地导入图片shoes". When no folder name comes out, as with a bare file
// name, the date text is used instead.
std::string autofix_batch_title(const std::string& first_file, const std::string& date_text) {
  std::string path = first_file;
  const std::string file = path_last_part(path);
  // Cuts off the file name and its separator; min keeps the count within the path's length when
  // the name came out empty.
  std::string folder_path = path.substr(0, path.size() - std::min(path.size(), file.size() + 1));
  std::string folder = path_last_part(folder_path);
  if (folder.empty()) folder = date_text;
  return "本地导入图片" + folder;
}

// The import's progress texts go to 标签_提示 through the GUI thread.
class AutofixWindow::Progress final : public picture::PictureProgress {
 public:
  explicit Progress(AutofixWindow& window) : window_(window) {}
  // The worker calls this off the GUI thread, so the label is set in a call queued to the window.
  void label_text(const std::string& gbk_text) override {
    QMetaObject::invokeMethod(
        &window_, [w = &window_, gbk_text] { w->import_label_->setText(from_gbk(gbk_text)); }, Qt::QueuedConnection);
  }
  void loading_panel_visible(bool) override {}

 private:
  AutofixWindow& window_;
};

AutofixWindow::AutofixWindow(PictureWindows& windows, QWidget* parent)
    : QDialog(parent), windows_(windows), state_(windows.autofix_state()) {
  setObjectName(QStringLiteral("窗口_自动修图"));
  setWindowTitle(QStringLiteral("自动修图  可将图片一键修改成美丽说要求的尺寸比例，傻瓜式操作，简单便捷"));
  setModal(true);
  setFixedSize(900, 700);
  build();
  // These flags are shared with the grid through windows_; clearing them keeps a stop left by an
  // earlier close of this dialog from halting the new loads.
  windows_.flags().picture_loading_flag = 0;
  windows_.flags().picture_loading_stop = 0;
}

AutofixWindow::~AutofixWindow() {
  // The import worker ends before the window it reports to; its posts die with the window.
  if (import_worker_.joinable()) {
    import_worker_.request_stop();
    import_worker_.join();
  }
}

void AutofixWindow::build() {
  auto* markets = new QWidget(this);
  markets->setObjectName(QStringLiteral("画板_平台"));
  markets->setGeometry(16, 8, 200, 26);
  market_main_ = make_radio(markets, u"单选框_平台_美丽说", u"美丽说", QRect{0, 0, 90, 26});
  market_main_->setChecked(true);
  market_other_ = make_radio(markets, u"单选框_平台_蘑菇街", u"蘑菇街", QRect{96, 0, 90, 26});

  auto* kinds = new QButtonGroup(this);
  const auto kind = [this, kinds](const char16_t* name, const char16_t* caption, int left) {
    auto* radio = make_radio(this, name, caption, QRect{left, 38, 80, 26});
    kinds->addButton(radio);
    return radio;
  };
  kind_main_ = kind(u"单选框_主图", u"主图", 16);
  kind_sku_ = kind(u"单选框_SKU图", u"SKU图", 100);
  kind_detail_ = kind(u"单选框_其他图", u"详情图", 184);
  kind_main_->setChecked(true);

  lock_processed_ = new QCheckBox(QStringLiteral("处理后禁止重选"), this);
  lock_processed_->setObjectName(QStringLiteral("选择框_处理后禁止重选"));
  lock_processed_->setGeometry(272, 38, 140, 26);

  auto* folder_label = new QLabel(QStringLiteral("保存目录:"), this);
  folder_label->setGeometry(232, 8, 64, 26);
  save_folder_ = new QLineEdit(this);
  save_folder_->setObjectName(QStringLiteral("编辑框_修图_保存目录"));
  save_folder_->setGeometry(296, 8, 300, 26);
  auto* folder_button = make_button(this, u"按钮_修图_保存目录", u"选择", QRect{600, 8, 60, 26});

  import_button_ = make_button(this, u"按钮_导入本地图片", u"批量导入图片", QRect{16, 72, 120, 30});
  process_button_ = make_button(this, u"按钮_批量处理图片", u"批量处理图片", QRect{144, 72, 120, 30});
  import_label_ = new QLabel(this);
  import_label_->setObjectName(QStringLiteral("标签_提示"));
  import_label_->setGeometry(272, 72, 230, 30);
  process_label_ = new QLabel(this);
  process_label_->setObjectName(QStringLiteral("标签_修图_图片数"));
  process_label_->setGeometry(504, 72, 160, 30);

  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("编辑框_图片分组提示"));
  log_->setReadOnly(true);
  log_->setGeometry(672, 8, 212, 108);

  grid_ = new ThumbnailGrid(windows_.flags(), windows_.thumbnail_source(), this, {}, this);
  grid_->move(16, 128);
  grid_->set_load_buttons({import_button_});

  build_timer_ = new QTimer(this);
  build_timer_->setObjectName(QStringLiteral("时钟_自动导入图片"));
  // Single-shot, and autofix_build_grid stops it as well, so each import builds the grid once.
  build_timer_->setSingleShot(true);

  connect(import_button_, &QPushButton::clicked, this, &AutofixWindow::import_clicked);
  connect(process_button_, &QPushButton::clicked, this, &AutofixWindow::process_clicked);
  connect(folder_button, &QPushButton::clicked, this, &AutofixWindow::save_folder_clicked);
  connect(build_timer_, &QTimer::timeout, this, &AutofixWindow::autofix_build_grid);
}

// Text goes in as given, with no line break added; callers end their lines with "\r\n".
void AutofixWindow::log(const std::string& gbk_text) {
  log_->moveCursor(QTextCursor::End);
  log_->insertPlainText(from_gbk(gbk_text));
  log_->moveCursor(QTextCursor::End);
}

// ---- import ----

void AutofixWindow::import_clicked() {
  if (importing_) return;
  // The old list is cleared before the dialog opens, so cancelling also leaves an empty list.
  state_.picture_paths.clear();
  state_.picture_names.clear();
  grid_->thumbnail_grid_reset();
  // The cells on show belong to the earlier list until the new grid is built: processing
  // waits for it.
  process_button_->setEnabled(false);
  import_button_->setEnabled(false);

  // The dialog belongs to the GUI thread; the slow part (reading, filtering, splitting)
  // runs on the import worker.
  std::vector<std::string> files = windows_.dialogs().choose_pictures(this);
  if (files.empty()) {
    // Cancelled: import_finished turns both buttons back on and logs "图片数量：0".
    import_finished({}, false);
    return;
  }
  import_label_->setText(QStringLiteral("正在导入图片，请等待..."));
  app::Application& app = windows_.application();
  // The collection settings are read at each click, so a change takes effect on the next import.
  const app::CollectSettings settings = app.settings().read_collect();
  picture::CollectedPictureSettings pictures;
  pictures.small_picture_filtering = settings.small_picture_filter;
  pictures.long_picture_splitting = settings.long_picture_split;
  pictures.small_picture_limit = settings.small_picture_limit;
  pictures.long_picture_height = settings.long_picture_height;
  const platform::DateTime now = app.clock().local_now();
  const std::string temp_folder = picture::picture_temp_folder(app.program_folder_gbk(), now);
  const std::string title = autofix_batch_title(files.front(), web::时间_到文本(now, 1, 1, app.clock()));
  importing_ = true;
  import_worker_ = std::jthread([this, files = std::move(files), pictures, temp_folder, title,
                                 fetch = windows_.fetch()](std::stop_token stop) mutable {
    Progress progress(*this);
    // The bytes come back empty when a stop was requested or no fetch was given, so a closing
    // dialog cuts the remaining downloads short.
    const picture::PictureFetch stoppable = [&fetch, stop](const std::string& address) {
      return stop.stop_requested() || !fetch ? picture::Bytes{} : fetch(address);
    };
    picture::collected_pictures_prepare(files, title, pictures, temp_folder, stoppable, progress);
    // The list posted back is the worker's vector after the prepare call, and the post is queued
    // to the window so that import_finished runs on the GUI thread.
    QMetaObject::invokeMethod(
        this, [this, files = std::move(files)]() mutable { import_finished(std::move(files), true); },
        Qt::QueuedConnection);
  });
}

void AutofixWindow::import_finished(std::vector<std::string> pictures, bool chosen) {
  // The worker has already made its last step when this runs, so the join returns at once and the
  // next import finds import_worker_ free.
  if (import_worker_.joinable()) import_worker_.join();
  importing_ = false;
  if (chosen) {
    state_.picture_paths = std::move(pictures);
    for (const std::string& path : state_.picture_paths) {
      const std::size_t at = path.find_last_of("\\/");
      state_.picture_names.push_back(at == std::string::npos ? path : path.substr(at + 1));
    }
    import_label_->clear();
    // On success both buttons stay off until the timer fires and the grid has been built.
    build_timer_->start(kBuildDelayMs);
  } else {
    import_button_->setEnabled(true);
    process_button_->setEnabled(true);
  }
  state_.picture_count = static_cast<int>(state_.picture_paths.size());
  log("图片数量：" + std::to_string(state_.picture_count) + "\r\n");
}

void AutofixWindow::autofix_build_grid() {
  build_timer_->stop();
  std::vector<ThumbnailEntry> entries;
  for (std::size_t i = 0; i < state_.picture_paths.size(); ++i) {
    entries.push_back({state_.picture_paths[i], i < state_.picture_names.size() ? state_.picture_names[i] : "", {}});
  }
  if (grid_->thumbnail_grid_build(std::move(entries))) {
    grid_->thumbnail_grid_load_thumbnails(state_.picture_count);
  } else {
    // Only a failed build turns the import button back on here; after a successful one it is left
    // to the grid, which was given it as a load button.
    import_button_->setEnabled(true);
  }
  process_button_->setEnabled(true);
}

void AutofixWindow::grid_log_line(const std::string& gbk_text) { log(gbk_text); }

void AutofixWindow::grid_loading_ended(bool) {}

// ---- save folder and processing ----

void AutofixWindow::save_folder_clicked() {
  // The dialog opens in the folder the box names, else in the program folder.
  std::string start = web::text_trim(to_gbk(save_folder_->text()));
  if (start.empty()) start = windows_.application().program_folder_gbk();
  std::string folder = windows_.dialogs().choose_folder(this, "请选择图片所在文件夹", start);
  // A cancelled or blank choice leaves the box as it was.
  if (web::text_trim(folder).empty()) return;
  // A separator is appended only when missing: "D:/out" becomes "D:/out/", while "D:\out\" stays
  // as it is.
  if (!is_separator(folder.back())) folder += '/';
  save_folder_->setText(from_gbk(folder));
}

picture::PictureKind AutofixWindow::chosen_kind() const {
  if (kind_sku_->isChecked()) return picture::PictureKind::Sku;
  if (kind_detail_->isChecked()) return picture::PictureKind::Detail;
  return picture::PictureKind::Main;
}

void AutofixWindow::process_clicked() {
  if (processing_) return;
  if (state_.picture_paths.empty()) {
    platform::ui_hooks().message_box({"请导入图片", kTitle, kStyleWarningOnTop});
    return;
  }
  const std::string folder = web::text_trim(to_gbk(save_folder_->text()));
  if (folder.empty()) {
    platform::ui_hooks().message_box({"请选择保存目录", kTitle, kStyleWarningOnTop});
    return;
  }
  processing_ = true;
  import_button_->setEnabled(false);
  process_button_->setEnabled(false);
  const bool other_market = market_other_->isChecked();
  const picture::PictureKind kind = chosen_kind();
  // A cell is processed only with its own picture in the list.
  const int n = std::min(grid_->picture_count(), static_cast<int>(state_.picture_paths.size()));
  int processed = 0;
  QPointer<AutofixWindow> alive(this);
  for (int i = 1; i <= n; ++i) {
    if (grid_->ticked(i)) {
      process_label_->setText(QStringLiteral("正在处理第%1/%2图片").arg(i).arg(n));
      const std::string& path = state_.picture_paths[static_cast<std::size_t>(i - 1)];
      if (other_market) {
        picture::picture_fix_for_other_marketplace(path, i, kind, folder, windows_.fetch(), seller_port());
      } else {
        picture::picture_fix_for_marketplace(path, i, kind, folder, windows_.fetch(), seller_port());
      }
      grid_->set_ticked(i, false);
      // A processed cell is unticked, and disabled when 处理后禁止重选 is checked, so it cannot be picked
      // again.
      grid_->set_cell_enabled(i, !lock_processed_->isChecked());
      ++processed;
    }
    // Events are pumped after every cell so the label and the grid redraw; they may also close and
    // delete the dialog, so the QPointer is checked before any member is touched again.
    QCoreApplication::processEvents();
    if (!alive) return;
  }
  if (processed == 0) platform::ui_hooks().message_box({"没有选中的图片！", kTitle, kStyleWarningOnTop});
  process_label_->clear();
  // The import button stays off while thumbnails still load: one loader per grid.
  import_button_->setEnabled(!grid_->loading());
  process_button_->setEnabled(true);
  processing_ = false;
}

// ---- close guard ----

void AutofixWindow::closeEvent(QCloseEvent* event) {
  if (!grid_->loading()) {
    event->accept();
    return;
  }
  // Any answer other than OK keeps the dialog open and the load running.
  if (platform::ui_hooks().message_box({kStopQuestion, kTitle, kStyleQuestionOkCancel}) != platform::kIdOk) {
    event->ignore();
    return;
  }
  // The shared stop flag tells the grid's loader to stop.
  windows_.flags().picture_loading_stop = 1;
  QElapsedTimer waited;
  waited.start();
  grid_->wait_for_loader(60000);
  // Events are pumped until one second has passed since the wait began, so that what the loader
  // queued is handled before the dialog closes; if waiting for the loader already took that long,
  // the loop is skipped.
  while (waited.elapsed() < kCloseWaitMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  event->accept();
}

}  // namespace tavrilo::gui
