#include "gui/market/shop_grid_window.h"

#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "platform/ui_hooks.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace tavrilo::gui {
namespace {

constexpr std::string_view kHintTitle = "提示";
constexpr int kStyleWarning = 4144;      // system-modal, exclamation
constexpr int kStyleInformation = 4160;  // system-modal, information
constexpr int kStyleQuestion = 4161;     // system-modal, information, OK and Cancel

int message(std::string_view text, int style) {
  return platform::ui_hooks().message_box({std::string(text), std::string(kHintTitle), style});
}

}  // namespace

ShopGridWindow::ShopGridWindow(ShopWindowServices services, const char16_t* object_name, QSize size,
                               Fetch reload_fetch, QWidget* parent)
    : QDialog(parent), services_(std::move(services)), reload_fetch_(reload_fetch) {
  setObjectName(from_utf16(object_name));
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(size);
}

ShopGridWindow::~ShopGridWindow() {
  items_stop_.request_stop();
  worker_.stop_and_join();
  // The grid goes after this part of the window: it reports to nobody any more.
  if (grid_ != nullptr) grid_->set_observer(nullptr);
}

void ShopGridWindow::opened(std::string_view gbk_caption) {
  setWindowTitle(shop_window_caption(gbk_caption, services_));
  shop_window_opening(this, services_);
}

void ShopGridWindow::grid_make(QWidget* group, QPoint place) {
  grid_ = new ThumbnailGrid(services_.picture_flags, services_.thumbnails, this,
                            shop_grid_options([this] { return busy_; }), group);
  grid_->move(place);
}

QPlainTextEdit* ShopGridWindow::log_make(QWidget* parent, const char16_t* name, QRect place) {
  log_ = new QPlainTextEdit(parent);
  log_->setObjectName(from_utf16(name));
  log_->setGeometry(place);
  log_->setReadOnly(true);
  return log_;
}

// ---- loading ---------------------------------------------------------------------------------

void ShopGridWindow::load_run(std::function<void(std::stop_token)> load) {
  busy_ = true;
  load_->setEnabled(false);
  batch_->setEnabled(false);
  services_.picture_flags.picture_loading_stop = 0;
  items_stop_ = std::stop_source();
  loading_.items_loading = true;  // from now on, so that the stop button and the guard see it
  worker_.start([load = std::move(load), items_stop = items_stop_](std::stop_token closing) {
    // Closing the window stops the load as the stop button does.
    const std::stop_callback forward(closing, [items_stop]() mutable { items_stop.request_stop(); });
    load(items_stop.get_token());
  });
}

void ShopGridWindow::load_show(std::vector<ThumbnailEntry> entries, std::string_view none_text) {
  loading_.items_loading = false;
  if (entries.empty()) {
    services_.picture_flags.picture_loading_flag = 0;
    message(none_text, kStyleWarning);
    load_finished();
    return;
  }
  const int count = static_cast<int>(entries.size());
  grid_->thumbnail_grid_build(std::move(entries));
  if (!grid_->thumbnail_grid_load_thumbnails(count)) load_finished();
}

void ShopGridWindow::load_finished() {
  busy_ = false;
  load_->setEnabled(true);
  batch_->setEnabled(!items_empty());
}

void ShopGridWindow::refresh() {
  if (busy_) {
    message("程序正忙，请稍后再刷新。", kStyleInformation);
    return;
  }
  load_again();
}

void ShopGridWindow::stop() {
  if (loading_.items_loading) {
    if (message("正在加载商品，现在停止有些商品将显示不出来，是否停止加载商品？", kStyleQuestion) ==
        platform::kIdOk) {
      items_stop_.request_stop();
    }
    return;
  }
  if (services_.picture_flags.picture_loading_flag == 1) {
    if (message("正在加载图片，现在停止有些图片将显示不出来，是否停止加载？", kStyleQuestion) == platform::kIdOk) {
      grid_->thumbnail_grid_stop();
    }
  }
}

void ShopGridWindow::grid_log_line(const std::string& gbk_text) {
  QString line = from_gbk(gbk_text);
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  shop_log_append(log_, to_gbk(line));
}

void ShopGridWindow::grid_loading_ended(bool) { load_finished(); }

void ShopGridWindow::grid_reload_cell(int cell) {
  const auto& fetch = services_.*reload_fetch_;
  if (!grid_->valid_cell(cell) || !fetch) return;
  grid_->set_cell_picture(cell, {});
  grid_->set_cell_picture(cell, fetch(grid_->entry(cell).path));
}

void ShopGridWindow::grid_refresh() { refresh(); }

// ---- the batch -------------------------------------------------------------------------------

// The batch's reports, from the worker to the log box and the cells.
class ShopGridWindow::BatchReporter final : public market::BatchObserver {
 public:
  BatchReporter(ShopGridWindow& window, std::vector<int> cells) : w_(window), cells_(std::move(cells)) {}
  void log_line(const std::string& text) override {
    w_.worker_.post([log = w_.log_, text] { shop_log_append(log, text); });
  }
  void item_done(std::size_t index, bool ok) override {
    if (!ok || index >= cells_.size()) return;  // a refused item stays ticked and can be tried again
    w_.worker_.post([grid = w_.grid_, cell = cells_[index]] {
      grid->set_ticked(cell, false);
      grid->set_cell_enabled(cell, false);
    });
  }
  // The port pumps only on the windows' thread: from the worker it leaves them to their loop.
  platform::SellerPort& seller() override { return seller_port(); }

 private:
  ShopGridWindow& w_;
  std::vector<int> cells_;
};

void ShopGridWindow::batch_run(const std::vector<std::string>& item_ids, BatchApply apply) {
  load_->setEnabled(false);
  batch_->setEnabled(false);
  log_->setPlainText(QStringLiteral("开始批量处理\n"));
  // The ticked cells and their items, read once: the cell of every id is known for the
  // answer that comes back.
  std::vector<int> cells;
  std::vector<std::string> ids;
  for (int cell = 1; cell <= grid_->picture_count(); ++cell) {
    if (!grid_->ticked(cell) || static_cast<std::size_t>(cell) > item_ids.size()) continue;
    cells.push_back(cell);
    ids.push_back(item_ids[static_cast<std::size_t>(cell - 1)]);
  }
  if (cells.empty()) {
    message("没有选中的商品！", kStyleInformation);
    load_->setEnabled(true);
    batch_->setEnabled(true);
    return;
  }
  // The batch holds the busy flag, so that 刷新 cannot replace the cells it works on.
  busy_ = true;
  worker_.start(
      [this, apply = std::move(apply), cells, ids](std::stop_token closing) {
        BatchReporter reporter(*this, cells);
        apply(ids, reporter, closing);
      },
      [this] {
        busy_ = false;
        load_->setEnabled(true);
        batch_->setEnabled(true);
      });
}

// ---- closing ---------------------------------------------------------------------------------

bool ShopGridWindow::can_close() {
  if (loading_.items_loading) {
    message("程序正在加载商品，请稍后再关闭。", kStyleInformation);
    return false;
  }
  if (services_.picture_flags.picture_loading_flag == 1) {
    message("程序正在加载图片，请稍后再关闭。", kStyleInformation);
    return false;
  }
  return true;
}

void ShopGridWindow::closeEvent(QCloseEvent* event) {
  if (!can_close()) {
    event->ignore();
    return;
  }
  // A batch in progress ends after its current item; nothing of it reaches the window.
  worker_.request_stop();
  QDialog::closeEvent(event);
}

void ShopGridWindow::reject() {
  if (!can_close()) return;
  worker_.request_stop();
  QDialog::reject();
}

}  // namespace tavrilo::gui
