/*
 * Builds the picture tab's side panel around the existing picture tree and keeps the tree in step
 * with the items-layer picture-list routines. Each list operation reads the rows out of the tree
 * as GBK text, runs the routine, and writes the result back. The selectors the operations read
 * form a swappable set: the tab's own, or a dialog's lent through picture_groups_build_selectors.
 * They are held by QPointer, so a deleted dialog's buttons read as null. Each preview fetches and
 * shrinks its picture on its own std::jthread and posts the image back to this object's thread,
 * where a per-box request number drops answers that are older than the newest request.
 */
#include "gui/picture/picture_tab.h"

#include "gui/picture/thumbnail_source.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "items/item_editor.h"
#include "items/picture_list.h"
#include "web/text_routines.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace tavrilo::gui {

namespace {

// Preview images are scaled to fit this box with their aspect ratio kept.
constexpr int kPreviewWidth = 150;
constexpr int kPreviewHeight = 150;
// The group selectors, four to a row: two rows hold all seven.
constexpr std::size_t kSelectorsPerRow = 4;

// The group buttons and the operation each runs.
struct GroupButton {
  const char16_t* name;
  const char16_t* caption;
  int operation;
};
// Each button applies its operation, through pictures_group_button, to the group of every checked
// selector.
constexpr GroupButton kGroupButtons[] = {
    {u"按钮_移动到选中图组", u"移动到选中图组", items::kSetGroup},
    {u"按钮_移出选中图组", u"移出选中图组", items::kClearGroup},
    {u"按钮_复制到选中图组", u"复制到选中图组", items::kCopyToGroup},
    {u"按钮_清空全部图组", u"清除选中图组", items::kClearWholeGroup},
};

}  // namespace

// The selectors are made in kPictureGroupSelectorNames order and left unplaced; the caller lays
// them out.
std::vector<QRadioButton*> make_picture_group_selectors(QWidget* parent) {
  std::vector<QRadioButton*> made;
  for (const PictureGroupSelectorName& selector : kPictureGroupSelectorNames) {
    auto* radio = new QRadioButton(QString::fromUtf16(selector.caption), parent);
    radio->setObjectName(QString::fromUtf16(selector.name));
    made.push_back(radio);
  }
  return made;
}

void picture_groups_show_selectors(const std::vector<QRadioButton*>& selectors,
                                   const std::vector<std::string>& detail_group_names) {
  // The number of detail groups is clamped to 4, which keeps the indexes below inside the seven
  // names.
  const int n = std::min<int>(4, static_cast<int>(detail_group_names.size()));
  for (int i = 1; i <= static_cast<int>(selectors.size()); ++i) {
    QRadioButton* selector = selectors[static_cast<std::size_t>(i - 1)];
    if (selector == nullptr) continue;
    // With 2 detail names, n = 2: selectors 1 to 5 are shown, 3 and 4 get the names, and 5 keeps
    // its caption 整体款式. Any selector past the seventh stays hidden.
    selector->setVisible(i <= n + 3 && i <= kPictureGroupSelectorCount);
    // A name of an earlier category does not stay on a selector the new one leaves alone.
    if (i >= 3 && i <= kPictureGroupSelectorCount) {
      selector->setText(i <= n + 2 ? from_gbk(detail_group_names[static_cast<std::size_t>(i - 3)])
                                   : QString::fromUtf16(kPictureGroupSelectorNames[static_cast<std::size_t>(i - 1)].caption));
    }
  }
}

// A preview worker and whether it has ended.
struct PictureTab::Preview {
  // The worker sets done as its last step, so joining a done worker does not block for long.
  std::atomic<bool> done{false};
  std::jthread thread;
};

PictureTab::PictureTab(QWidget* page, QTreeWidget* list, app::Settings& settings)
    : QObject(page), list_(list), settings_(settings) {
  build(page);
}

PictureTab::~PictureTab() {
  // Preview workers post to this object only; they end before it goes.
  for (auto& preview : previews_) {
    if (preview->thread.joinable()) preview->thread.join();
  }
}

void PictureTab::build(QWidget* page) {
  // The list moves into the left column; the controls stand on the right.
  delete page->layout();
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(4, 4, 4, 4);
  row->addWidget(list_, 1);

  auto* side = new QWidget(page);
  auto* column = new QGridLayout(side);
  column->setContentsMargins(0, 0, 0, 0);
  auto* groups = new QGroupBox(QStringLiteral("图片分组"), side);
  auto* group_layout = new QGridLayout(groups);
  own_selectors_ = make_picture_group_selectors(groups);
  // The group makes the seven selectors exclusive across both rows, so at most one is checked.
  auto* exclusive = new QButtonGroup(groups);
  for (std::size_t i = 0; i < own_selectors_.size(); ++i) {
    exclusive->addButton(own_selectors_[i]);
    // A selector keeps its room while the chosen category hides it, so that the tab (and
    // the editor, and the item list above it) keeps its height whatever the category.
    QSizePolicy policy = own_selectors_[i]->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    own_selectors_[i]->setSizePolicy(policy);
    // Selector i goes to row i / 4 and column i % 4: the fifth (i = 4) goes to row 1, column 0.
    group_layout->addWidget(own_selectors_[i], static_cast<int>(i / kSelectorsPerRow),
                            static_cast<int>(i % kSelectorsPerRow));
  }
  column->addWidget(groups, 0, 0, 1, 2);
  int at = 1;
  for (const GroupButton& spec : kGroupButtons) {
    auto* button = make_button(side, spec.name, spec.caption);
    const int operation = spec.operation;
    connect(button, &QPushButton::clicked, this, [this, operation] { pictures_group_button(operation); });
    // The buttons fill two per row from row 1: the first and second go to row 1, the third and
    // fourth to row 2.
    column->addWidget(button, 1 + (at - 1) / 2, (at - 1) % 2);
    ++at;
  }
  auto* edit = make_button(side, u"按钮_导入本地图片", u"编辑图片");
  connect(edit, &QPushButton::clicked, this, &PictureTab::edit_pictures_clicked);
  column->addWidget(edit, 3, 0);
  clear_before_edit_ = new QCheckBox(QStringLiteral("完全重新分组图片"), side);
  clear_before_edit_->setObjectName(QStringLiteral("选择框_编辑图前清空列表"));
  // The tick is stored in the settings and read back from them, so it persists between runs.
  clear_before_edit_->setChecked(settings_.flag(app::keys::kClearPicturesBeforeEdit));
  connect(clear_before_edit_, &QCheckBox::clicked, this,
          [this](bool ticked) { settings_.set_flag(app::keys::kClearPicturesBeforeEdit, ticked); });
  column->addWidget(clear_before_edit_, 3, 1);
  hide_web_ = new QCheckBox(QStringLiteral("不显示网络图"), side);
  hide_web_->setObjectName(QStringLiteral("选择框_不显示网络图"));
  connect(hide_web_, &QCheckBox::clicked, this, [this](bool ticked) {
    // Only a tick acts, removing the web-source rows; unticking brings nothing back.
    if (ticked) picture_list_apply(std::string(items::kPictureSourceWeb), items::kRemoveSource);
  });
  column->addWidget(hide_web_, 4, 0);

  const auto preview_box = [side](const char16_t* name) {
    auto* box = new QLabel(side);
    box->setObjectName(QString::fromUtf16(name));
    box->setFixedSize(kPreviewWidth, kPreviewHeight);
    box->setAlignment(Qt::AlignCenter);
    box->setFrameShape(QFrame::Box);
    return box;
  };
  column->addWidget(new QLabel(QStringLiteral("图片预览:"), side), 5, 0);
  column->addWidget(new QLabel(QStringLiteral("商品预览:"), side), 5, 1);
  detail_preview_ = preview_box(u"图片框_详情图预览");
  main_preview_ = preview_box(u"图片框_主图预览");
  column->addWidget(detail_preview_, 6, 0);
  column->addWidget(main_preview_, 6, 1);
  // The stretch row below the previews keeps the controls at the top.
  column->setRowStretch(7, 1);
  row->addWidget(side);

  selectors_.assign(own_selectors_.begin(), own_selectors_.end());
  // With no detail names yet, n = 0: selectors 1 to 3 show their design captions.
  picture_groups_show_selectors(own_selectors_, detail_group_names_);
  // The row that became current is the one previewed.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { picture_preview_start(0); });
}

// ---- the picture list ----

std::vector<items::PictureListRow> PictureTab::rows() const {
  // Columns 0 to 3 are the number, group, path and source, converted to GBK.
  std::vector<items::PictureListRow> out;
  out.reserve(static_cast<std::size_t>(list_->topLevelItemCount()));
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list_->topLevelItem(i);
    out.push_back({to_gbk(item->text(0)), to_gbk(item->text(1)), to_gbk(item->text(2)), to_gbk(item->text(3))});
  }
  return out;
}

void PictureTab::write_rows(const std::vector<items::PictureListRow>& rows, const std::vector<std::size_t>& selected) {
  // Rows that stay keep their items (and so their selection); added rows are appended and
  // removed ones taken out.
  const int existing = list_->topLevelItemCount();
  // When rows shrink, the tree is rebuilt from new items. Otherwise only column 1 of the existing
  // items is rewritten, their other columns are left as they are, and new rows are appended.
  if (static_cast<int>(rows.size()) < existing) {
    list_->clear();
    QList<QTreeWidgetItem*> items;
    for (const items::PictureListRow& row : rows) {
      items.push_back(new QTreeWidgetItem(
          QStringList{from_gbk(row.number), from_gbk(row.group), from_gbk(row.path), from_gbk(row.source)}));
    }
    list_->addTopLevelItems(items);
    return;
  }
  for (int i = 0; i < existing; ++i) list_->topLevelItem(i)->setText(1, from_gbk(rows[static_cast<std::size_t>(i)].group));
  QList<QTreeWidgetItem*> added;
  for (std::size_t i = static_cast<std::size_t>(existing); i < rows.size(); ++i) {
    const items::PictureListRow& row = rows[i];
    added.push_back(new QTreeWidgetItem(
        QStringList{from_gbk(row.number), from_gbk(row.group), from_gbk(row.path), from_gbk(row.source)}));
  }
  if (!added.isEmpty()) list_->addTopLevelItems(added);
  (void)selected;
}

void PictureTab::picture_list_apply(const std::string& text, int operation) {
  std::vector<items::PictureListRow> all = rows();
  std::vector<std::size_t> selected;
  // The indexes of the selected top-level rows go to the routine together with all rows.
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    if (list_->topLevelItem(i)->isSelected()) selected.push_back(static_cast<std::size_t>(i));
  }
  items::picture_list_apply(all, selected, text, operation);
  write_rows(all, selected);
}

void PictureTab::picture_list_add_row(const std::string& group, const std::string& path) {
  std::vector<items::PictureListRow> all = rows();
  // The tree is rewritten only when the routine returns true.
  if (items::picture_list_add_row(all, group, path)) write_rows(all, {});
}

void PictureTab::picture_list_clear() { list_->clear(); }

// ---- selectors ----

std::vector<QRadioButton*> PictureTab::picture_group_selectors() const {
  std::vector<QRadioButton*> out;
  // A selector whose dialog has been deleted comes back as null, and every caller here checks for
  // it.
  for (const QPointer<QRadioButton>& selector : selectors_) out.push_back(selector.data());
  return out;
}

void PictureTab::picture_groups_build_selectors(const std::vector<QRadioButton*>& window_selectors) {
  // An empty vector restores the tab's own selectors.
  const std::vector<QRadioButton*>& chosen = window_selectors.empty() ? own_selectors_ : window_selectors;
  selectors_.assign(chosen.begin(), chosen.end());
  picture_groups_show_selectors(chosen, detail_group_names_);
}

void PictureTab::set_detail_group_names(std::vector<std::string> names) {
  detail_group_names_ = std::move(names);
  // The names are applied to whichever selector set is current, which may be a dialog's.
  picture_groups_show_selectors(picture_group_selectors(), detail_group_names_);
}

void PictureTab::pictures_group_button(int operation) {
  for (QRadioButton* selector : picture_group_selectors()) {
    // Each checked selector's caption, converted to GBK, names the group the operation runs on.
    if (selector != nullptr && selector->isChecked()) picture_list_apply(to_gbk(selector->text()), operation);
  }
}

void PictureTab::edit_pictures_clicked() {
  // The list is cleared before the opener runs; with no opener set, nothing opens.
  if (clear_before_edit_->isChecked()) picture_list_clear();
  if (open_group_window_) open_group_window_();
}

// ---- previews ----

void PictureTab::picture_preview_start(int main_flag, const std::string& cover_preview_path) {
  std::string address = cover_preview_path;
  // For main_flag 0, the cover path is ignored and the current row's path column is used; with no
  // current row the address is empty.
  if (main_flag == 0) {
    const QTreeWidgetItem* current = list_->currentItem();
    address = current != nullptr ? to_gbk(current->text(2)) : std::string();
  }
  // A blank address returns before any request, so the box keeps what it shows.
  if (web::text_trim(address).empty()) return;
  // Finished workers are joined and dropped before a new one is added, so previews_ holds only
  // workers that may still run.
  reap_previews();
  // Box index 1 is used only for main_flag 1, and any other value goes to the detail box.
  const std::uint64_t number = ++preview_numbers_[main_flag == 1 ? 1 : 0];
  auto preview = std::make_unique<Preview>();
  Preview* raw = preview.get();
  // The worker gets its own copies of the address and fetch_, and it uses this only to post back.
  preview->thread = std::jthread([this, raw, main_flag, number, address, fetch = fetch_] {
    const picture::Bytes bytes =
        picture::picture_shrink_for_display(picture::picture_fetch_bytes(thumbnail_address(address), fetch));
    QImage image;
    // Empty bytes leave the image null, and preview_arrived then clears the box.
    if (!bytes.empty()) image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
    // A queued call runs preview_arrived on this object's thread, since the worker never touches a
    // widget.
    QMetaObject::invokeMethod(
        this, [this, main_flag, number, image = std::move(image)]() mutable { preview_arrived(main_flag, number, std::move(image)); },
        Qt::QueuedConnection);
    raw->done = true;
  });
  previews_.push_back(std::move(preview));
}

void PictureTab::preview_arrived(int main_flag, std::uint64_t number, QImage image) {
  // Suppose a row change makes request 5 and a second change makes request 6; if 5's image arrives
  // after that, it is dropped here.
  if (number != preview_numbers_[main_flag == 1 ? 1 : 0]) return;
  QLabel* box = main_flag == 1 ? main_preview_ : detail_preview_;
  if (image.isNull()) {
    box->clear();
    return;
  }
  // The image is scaled into the 150 by 150 box with its aspect ratio kept.
  box->setPixmap(QPixmap::fromImage(image.scaled(box->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PictureTab::reap_previews() {
  for (auto it = previews_.begin(); it != previews_.end();) {
    // Only done workers are joined, so this never waits on a running fetch.
    if ((*it)->done) {
      (*it)->thread.join();
      it = previews_.erase(it);
    } else {
      ++it;
    }
  }
}

// Sleeps in 2 ms steps until no worker runs or limit_ms passes, then processes events once, so
// queued previews are delivered. Returns true when none is still running.
bool PictureTab::wait_for_previews(int limit_ms) {
  QElapsedTimer timer;
  timer.start();
  const auto running = [this] {
    return std::any_of(previews_.begin(), previews_.end(), [](const auto& p) { return !p->done; });
  };
  while (running() && timer.elapsed() < limit_ms) QThread::msleep(2);
  QCoreApplication::processEvents();
  reap_previews();
  return !running();
}

}  // namespace tavrilo::gui
