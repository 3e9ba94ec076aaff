#include "gui/items/backup_import_dialog.h"

#include "gui/file_dialogs.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "platform/paths.h"
#include "web/time_text.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tavrilo::gui {

struct BackupImportDialog::Counts {
  std::mutex mutex;
  // Per row: not counted yet, or the count (nothing: the file cannot be read).
  std::vector<std::optional<std::optional<std::size_t>>> rows;
  std::size_t shown = 0;  // rows whose count the dialog shows
  std::stop_source stop;
};

namespace {

constexpr int kNameColumn = 0;
constexpr int kTimeColumn = 1;
constexpr int kCountColumn = 2;
// Date and time with "-" and ":" (2016-10-01 09:05:03); the date alone.
constexpr int kTimeFormatDashes = 1;
constexpr int kDatePart = 1;
// The widest texts the time and count columns show.
constexpr auto kWidestTime = u"0000-00-00 00:00:00";
constexpr auto kWidestCount = u"00000000";
constexpr auto kUnreadable = u"无法读取";
// After the count of the day's file: what it holds is no list but every version of the
// day's records, those published before an edit too.
constexpr auto kEveryVersionNote = u"（当天所有版本）";
constexpr int kCountPollMs = 30;
constexpr int kOpeningHeight = 360;

QString path_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

}  // namespace

BackupImportDialog::BackupImportDialog(const std::string& folder, const QString& filter, QWidget* parent)
    : BackupImportDialog(platform::fs_path(folder), filter, parent) {}

BackupImportDialog::BackupImportDialog(const std::filesystem::path& folder, const QString& filter, QWidget* parent)
    : QDialog(parent), folder_(folder), filter_(filter), entries_(items::backup_files_list(folder)) {
  setObjectName(QStringLiteral("通用对话框1"));
  setWindowTitle(QStringLiteral("导入数据"));
  auto* layout = new QVBoxLayout(this);
  auto* lead = new QLabel(QStringLiteral("请选择要导入的备份文件（最新的在最上面）："), this);
  layout->addWidget(lead);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("列表框_备份文件"));
  list_->setColumnCount(3);
  list_->setHeaderLabels({QStringLiteral("文件名"), QStringLiteral("备份时间"), QStringLiteral("商品数")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Two backups of one day differ only late in their names: a name too long for the
  // screen loses its middle, never its end.
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(QHeaderView::Interactive);
  for (const items::BackupFileEntry& entry : entries_) {
    auto* row = new QTreeWidgetItem(list_);
    row->setText(kNameColumn, from_gbk(entry.name));
    row->setToolTip(kNameColumn, path_text(entry.path));
    if (entry.time) {
      row->setText(kTimeColumn, from_gbk(web::时间_到文本(*entry.time, kTimeFormatDashes,
                                                           entry.time_of_day_known ? 0 : kDatePart)));
    }
    row->setTextAlignment(kCountColumn, Qt::AlignRight | Qt::AlignVCenter);
  }
  layout->addWidget(list_, 1);

  auto* buttons = new QHBoxLayout;
  import_ = make_button(this, u"按钮_导入", u"导入");
  import_->setEnabled(false);
  import_->setDefault(true);
  QPushButton* other = make_button(this, u"按钮_其他文件", u"其他文件…");
  QPushButton* cancel = make_button(this, u"按钮_取消", u"取消");
  buttons->addWidget(other);
  buttons->addStretch(1);
  buttons->addWidget(import_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  connect(list_, &QTreeWidget::itemSelectionChanged, this,
          [this] { import_->setEnabled(!list_->selectedItems().isEmpty()); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { take_selected(); });
  connect(import_, &QPushButton::clicked, this, &BackupImportDialog::take_selected);
  connect(other, &QPushButton::clicked, this, &BackupImportDialog::choose_other_file);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  fit_columns();

  counts_ = std::make_shared<Counts>();
  counts_->rows.resize(entries_.size());
  std::vector<std::filesystem::path> paths;
  for (const items::BackupFileEntry& entry : entries_) paths.push_back(entry.path);
  // The thread keeps what it needs and may outlive the dialog: a file that is slow to
  // read never holds the dialog's end up.
  std::thread([counts = counts_, paths = std::move(paths)] {
    const std::stop_token stop = counts->stop.get_token();
    for (std::size_t i = 0; i < paths.size() && !stop.stop_requested(); ++i) {
      const std::optional<std::size_t> records = items::backup_file_record_count(paths[i], stop);
      if (stop.stop_requested()) return;
      std::lock_guard guard(counts->mutex);
      counts->rows[i] = records;
    }
  }).detach();
  count_timer_ = new QTimer(this);
  count_timer_->setInterval(kCountPollMs);
  connect(count_timer_, &QTimer::timeout, this, &BackupImportDialog::show_counts);
  if (!entries_.empty()) count_timer_->start();
}

BackupImportDialog::~BackupImportDialog() { counts_->stop.request_stop(); }

void BackupImportDialog::show_counts() {
  std::lock_guard guard(counts_->mutex);
  while (counts_->shown < counts_->rows.size() && counts_->rows[counts_->shown]) {
    const std::optional<std::size_t> records = *counts_->rows[counts_->shown];
    if (QTreeWidgetItem* item = list_->topLevelItem(static_cast<int>(counts_->shown))) {
      QString count = records ? QString::number(static_cast<qulonglong>(*records)) : QString::fromUtf16(kUnreadable);
      if (records && entries_[counts_->shown].every_version) count += QString::fromUtf16(kEveryVersionNote);
      item->setText(kCountColumn, count);
    }
    ++counts_->shown;
  }
  if (counts_->shown == counts_->rows.size()) count_timer_->stop();
}

void BackupImportDialog::fit_columns() {
  const QFontMetrics metrics(list_->font());
  // The item's text margins: the style's focus frame margin and one pixel on each side, as
  // the delegate lays text out; a few pixels more so that nothing touches the grid.
  const int margin = 2 * (list_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1) + 8;
  const auto column_width = [&](int column, std::initializer_list<QString> widest) {
    int width = list_->header()->sectionSizeHint(column);
    for (const QString& text : widest) width = std::max(width, metrics.horizontalAdvance(text) + margin);
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
      width = std::max(width, metrics.horizontalAdvance(list_->topLevelItem(row)->text(column)) + margin);
    }
    return width;
  };
  const int time = column_width(kTimeColumn, {QString::fromUtf16(kWidestTime)});
  const bool day_file = std::any_of(entries_.begin(), entries_.end(),
                                    [](const items::BackupFileEntry& entry) { return entry.every_version; });
  const int count = column_width(kCountColumn, {QString::fromUtf16(kWidestCount) +
                                                    (day_file ? QString::fromUtf16(kEveryVersionNote) : QString()),
                                                QString::fromUtf16(kUnreadable)});
  int name = column_width(kNameColumn, {});

  const QMargins margins = layout()->contentsMargins();
  const int chrome = 2 * list_->frameWidth() + list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_) +
                     margins.left() + margins.right();
  const QScreen* screen = parentWidget() && parentWidget()->screen() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const int room = screen ? screen->availableGeometry().width() - 40 : name + time + count + chrome;
  // The time and the count always show; the names take what is left of the screen.
  name = std::max(std::min(name, room - chrome - time - count), metrics.horizontalAdvance(QStringLiteral("文件名")) + margin);
  list_->setColumnWidth(kNameColumn, name);
  list_->setColumnWidth(kTimeColumn, time);
  list_->setColumnWidth(kCountColumn, count);
  const int width = std::max(name + time + count + chrome, sizeHint().width());
  resize(width, std::max(kOpeningHeight, sizeHint().height()));
}

void BackupImportDialog::take_selected() {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  const int row = list_->indexOfTopLevelItem(selected.front());
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return;
  chosen_ = entries_[static_cast<std::size_t>(row)].path;
  accept();
}

void BackupImportDialog::choose_other_file() {
  const QString file = open_file_dialog_run(this, QString(), path_text(folder_), filter_);
  if (file.isEmpty()) return;
  // The file's own name, as the file system spells it.
  const QByteArray name = QFile::encodeName(file);
  chosen_ = std::filesystem::path(std::string(name.constData(), static_cast<std::size_t>(name.size())));
  accept();
}

}  // namespace tavrilo::gui
