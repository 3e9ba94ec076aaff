#pragma once
// The editor's picture tab ("商品图片") of 窗口_主界面: the picture list
// 超级列表框_商品详情图列表 with its operations, the seven group selectors, the four group
// buttons, 编辑图片 (which opens 窗口_图片分组), the two check boxes, and the two previews,
// fetched on workers that never touch a widget.

#include "app/settings.h"
#include "items/editor_snapshot.h"
#include "picture/picture_routines.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QWidget;

namespace tavrilo::gui {

// Number of group selectors: 封面图, 颜色图 and five detail groups.
inline constexpr int kPictureGroupSelectorCount = 7;
// The selectors' object names and design captions, in selector order.
struct PictureGroupSelectorName {
  const char16_t* name;
  const char16_t* caption;
};
inline constexpr std::array<PictureGroupSelectorName, kPictureGroupSelectorCount> kPictureGroupSelectorNames = {{
    {u"单选框_主图", u"封面图"},
    {u"单选框_SKU图", u"颜色图"},
    {u"单选框_详情图1", u"产品介绍"},
    {u"单选框_详情图2", u"穿着效果"},
    {u"单选框_详情图3", u"整体款式"},
    {u"单选框_详情图4", u"细节做工"},
    {u"单选框_详情图5", u"尺码说明"},
}};

// Makes the seven selectors (named, captioned, none ticked) as children of `parent`.
std::vector<QRadioButton*> make_picture_group_selectors(QWidget* parent);

// picture_groups_show_selectors on a set of selectors: with n detail groups (at most 4),
// selectors 1 to n + 3 are shown and the rest hidden; selectors 3 to n + 2 carry the
// detail group names and the others their design captions.
void picture_groups_show_selectors(const std::vector<QRadioButton*>& selectors,
                                   const std::vector<std::string>& detail_group_names);

class PictureTab final : public QObject {
  Q_OBJECT

 public:
  // Builds the tab's controls around `list` on `page`.
  PictureTab(QWidget* page, QTreeWidget* list, app::Settings& settings);
  ~PictureTab() override;

  // How previews fetch web addresses (none: web previews stay empty).
  void set_fetch(picture::PictureFetch fetch) { fetch_ = std::move(fetch); }
  // What 编辑图片 opens (窗口_图片分组).
  void set_group_window_opener(std::function<void()> opener) { open_group_window_ = std::move(opener); }

  // ---- the picture list ----
  std::vector<items::PictureListRow> rows() const;
  // picture_list_apply on 超级列表框_商品详情图列表.
  void picture_list_apply(const std::string& text, int operation);
  // picture_list_add_row on 超级列表框_商品详情图列表.
  void picture_list_add_row(const std::string& group, const std::string& path);
  void picture_list_clear();

  // ---- the group selectors ----
  // picture_group_selectors: the picture-group window's while it is open, else the tab's.
  std::vector<QRadioButton*> picture_group_selectors() const;
  // picture_groups_build_selectors: another window's seven selectors, or (empty) the
  // tab's own again; then picture_groups_show_selectors.
  void picture_groups_build_selectors(const std::vector<QRadioButton*>& window_selectors);
  // The current category's detail groups (names, at most 4 count); shows the selectors.
  void set_detail_group_names(std::vector<std::string> names);
  const std::vector<std::string>& detail_group_names() const { return detail_group_names_; }

  // ---- the group buttons and the other handlers ----
  void pictures_group_button(int operation);
  void edit_pictures_clicked();

  // ---- previews ----
  // picture_preview_show on a worker: 1 the item's first cover picture, 0 the selected row.
  void picture_preview_start(int main_flag, const std::string& cover_preview_path = {});
  // Waits (processing events) until no preview worker runs; for tests and the end.
  bool wait_for_previews(int limit_ms);

 private:
  struct Preview;
  void build(QWidget* page);
  void preview_arrived(int main_flag, std::uint64_t number, QImage image);
  void reap_previews();
  void write_rows(const std::vector<items::PictureListRow>& rows, const std::vector<std::size_t>& selected);

  QTreeWidget* list_;
  app::Settings& settings_;
  picture::PictureFetch fetch_;
  std::function<void()> open_group_window_;
  std::vector<QRadioButton*> own_selectors_;
  std::vector<QPointer<QRadioButton>> selectors_;
  std::vector<std::string> detail_group_names_;
  QCheckBox* clear_before_edit_ = nullptr;
  QCheckBox* hide_web_ = nullptr;
  QLabel* detail_preview_ = nullptr;
  QLabel* main_preview_ = nullptr;
  // The newest request of each preview box; an older one that ends later is not shown.
  std::array<std::uint64_t, 2> preview_numbers_{};
  std::list<std::unique_ptr<Preview>> previews_;
};

}  // namespace tavrilo::gui
