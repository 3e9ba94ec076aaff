#pragma once
// 超级列表框_商品列表: the item list of the main window, a table view over ItemListModel
// with rows of a fixed height, several rows selectable with Shift or Ctrl, and the pop-up
// menu "商品列表".

#include <QTableView>

#include <cstddef>
#include <optional>
#include <vector>

class QMenu;

namespace tavrilo::gui {

class ItemListModel;

// The menu's entries, by the objectName of their actions.
struct ItemListMenuEntries {
  static constexpr auto kDeleteSelected = u"删除选中";
  static constexpr auto kDeleteAll = u"删除全部";
  static constexpr auto kImport = u"导入数据";
  static constexpr auto kExport = u"导出数据";
  static constexpr auto kBatchEdit = u"批量编辑";
  static constexpr auto kOpenItem = u"打开商品";
  static constexpr auto kOpenEditPage = u"打开编辑页";
};

// The batch-edit entries in menu order, with the kind each opens (the kinds of the batch
// edit window: 0 title, 1 subtitle, 2 description, 3 price, 4 stock, 5 other, 6 item code).
struct BatchEditEntry {
  const char16_t* caption;
  int kind;
};
inline constexpr BatchEditEntry kBatchEditEntries[] = {{u"标题", 0}, {u"副标题", 1}, {u"商品描述", 2}, {u"价格", 3},
                                                       {u"库存", 4}, {u"货号", 6},   {u"其他", 5}};

class ItemListView final : public QTableView {
  Q_OBJECT

 public:
  explicit ItemListView(ItemListModel& model, QWidget* parent = nullptr);

  ItemListModel& item_model() const { return model_; }

  // The current row, none when there is none.
  std::optional<std::size_t> current_row() const;
  // The selected rows (from 0) in the list's order.
  std::vector<std::size_t> selected_rows() const;
  // Makes `row` current and selected; the other selected rows stay selected.
  void set_current_row(std::size_t row);
  // set_list_row_height: every row this many pixels high.
  void set_row_height(int pixels);

  // The pop-up menu "商品列表" (built by the view unless one is given, whose actions are
  // then found by their objectName).
  QMenu* menu() const { return menu_; }
  void use_menu(QMenu* menu);
  // Pops the menu up at a position of the view's viewport, as the right button does.
  void pop_up_menu(const QPoint& viewport_position);

  // The list's keys move the current row and extend the selection (arrows, Page Up and
  // Down, Home, End, with Shift or Ctrl; Space and Ctrl+Space select); typed letters
  // look for no row: a search of a column's texts would read every record of the list
  // for each key, seconds at a hundred thousand items.
  void keyboardSearch(const QString& search) override;

 signals:
  // The current row changed (item_list_on_select).
  void current_row_changed();
  // The right button was pressed, before the menu pops up (item_list_on_right_click).
  void right_clicked();
  void delete_selected_requested();
  void delete_all_requested();
  void import_requested();
  void export_requested();
  void batch_edit_requested(int kind);
  void open_item_requested();
  void open_edit_page_requested();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void connect_menu();
  // Widens the number column to show the list's last number whole in the view's font,
  // six digits at the least.
  void fit_number_column();
  // Fits the columns into the list's width, all of them in sight without scrolling
  // sideways: as laid out where there is room; where there is not, the columns of free
  // text narrower together (each keeping its heading whole), until the seller sizes a
  // column himself.
  void fit_columns();
  int heading_width(int column) const;
  // item_list_show_record's last step: the row it added or rewrote is scrolled into view,
  // at once, so the list paints with it in sight; and again when the list gets another
  // size, until the seller scrolls or moves the current row.
  void show_row(int row);
  void show_row_now();

  ItemListModel& model_;
  QMenu* menu_ = nullptr;
  int shown_row_ = -1;
  bool fitting_columns_ = false;
  bool seller_sized_columns_ = false;
  int number_digits_ = 0;  // the digits the number column was last fitted to
};

}  // namespace tavrilo::gui
