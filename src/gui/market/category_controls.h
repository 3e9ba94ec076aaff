#pragma once
// The category choice of the main window: 组合框_商品分类 with every leaf category, the
// keyword box with "搜索" and "搜下一个", and "更新分类" with its menu. Choosing an entry by
// hand loads its schema; a search selects and loads the entry it finds.

#include "market/category_list.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace tavrilo::market {
class MarketClient;
}

namespace tavrilo::gui {

class CategoryControls final : public QWidget, private market::CategoryListObserver {
  Q_OBJECT

 public:
  CategoryControls(market::MarketClient& client, QWidget* parent = nullptr);
  ~CategoryControls() override;

  QComboBox* combo() const { return combo_; }
  QLineEdit* keyword_box() const { return keyword_; }
  QMenu* update_menu() const { return update_menu_; }
  // Takes the main window's menu "更新分类" instead of its own; its entries are found by
  // their objectName.
  void use_update_menu(QMenu* menu);

  // 按钮_搜索分类, Enter in the keyword box, 按钮_搜索分类_下一个.
  void category_search_on_click();
  void category_search_next_on_click();
  // 按钮_更新分类: the menu "更新分类" at the mouse position.
  void category_update_menu_show();

 signals:
  // 选择列表框_店铺分类 lists these names, all unticked.
  void shop_category_names_shown(const QStringList& names);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void category_combo_shown(const std::vector<std::string>& entries, int selected) override;
  void category_update_shown(bool running) override;
  void category_update_progress(const std::string& entry) override;
  void shop_categories_shown(const std::vector<std::string>& names) override;
  platform::SellerPort& seller() override;
  void connect_update_menu();

  market::MarketClient& client_;
  QComboBox* combo_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QPushButton* search_ = nullptr;
  QPushButton* search_next_ = nullptr;
  QPushButton* update_ = nullptr;
  QMenu* update_menu_ = nullptr;
  QLabel* updating_label_ = nullptr;
  QPlainTextEdit* update_progress_ = nullptr;
};

}  // namespace tavrilo::gui
