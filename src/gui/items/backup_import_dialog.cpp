#include "gui/items/backup_import_dialog.h"

#include "gui/file_dialogs.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "platform/paths.h"
#include "web/time_text.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace tavrilo::gui {
namespace {

constexpr int kNameColumn = 0;
constexpr int kTimeColumn = 1;
constexpr int kCountColumn = 2;
// Date and time with "-" and ":" (2016-10-01 09:05:03).
constexpr int kTimeFormatDashes = 1;

}  // namespace

BackupImportDialog::BackupImportDialog(const std::string& folder, const QString& filter, QWidget* parent)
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
  // Two backups of one day differ only late in their names: a name is never cut short.
  list_->setTextElideMode(Qt::ElideNone);
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  for (const items::BackupFileEntry& entry : entries_) {
    auto* row = new QTreeWidgetItem(list_);
    row->setText(kNameColumn, from_gbk(entry.name));
    row->setToolTip(kNameColumn, from_gbk(entry.path));
    if (entry.written) row->setText(kTimeColumn, from_gbk(web::时间_到文本(*entry.written, kTimeFormatDashes, 0)));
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

  // Wide enough for the whole names, within the screen.
  int wanted = 0;
  for (int column = 0; column < list_->columnCount(); ++column) wanted += list_->header()->sectionSizeHint(column);
  wanted += 2 * list_->frameWidth() + layout->contentsMargins().left() + layout->contentsMargins().right() + 24;
  const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  const int room = screen ? screen->availableGeometry().width() * 9 / 10 : wanted;
  resize(std::clamp(wanted, 480, std::max(480, room)), 360);

  std::vector<std::string> paths;
  for (const items::BackupFileEntry& entry : entries_) paths.push_back(entry.path);
  counter_ = std::jthread([this, paths = std::move(paths)](std::stop_token stop) {
    for (std::size_t i = 0; i < paths.size() && !stop.stop_requested(); ++i) {
      const std::optional<std::size_t> records = items::backup_file_record_count(paths[i], stop);
      if (stop.stop_requested()) return;
      // The dialog waits for this thread before it goes, so it is there to take the post.
      QMetaObject::invokeMethod(
          this, [this, row = static_cast<int>(i), records] { show_count(row, records); }, Qt::QueuedConnection);
    }
  });
}

BackupImportDialog::~BackupImportDialog() {
  counter_.request_stop();
  if (counter_.joinable()) counter_.join();
}

void BackupImportDialog::show_count(int row, std::optional<std::size_t> records) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  if (item == nullptr) return;
  item->setText(kCountColumn, records ? QString::number(static_cast<qulonglong>(*records)) : QStringLiteral("无法读取"));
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
  const QString file = open_file_dialog_run(
      this, QString(), QString::fromStdString(platform::fs_path(folder_).string()), filter_);
  if (file.isEmpty()) return;
  chosen_ = platform::gbk_name(std::filesystem::path(file.toStdString()));
  accept();
}

}  // namespace tavrilo::gui
