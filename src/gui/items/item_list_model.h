#pragma once
// The rows of 超级列表框_商品列表 over the item store: the model holds a snapshot of the
// item list and reads a row's fields only when the view paints it, so a list of 100,000
// records costs no more to show than a list of 20. It follows the store's changes: a
// change made on a worker is handed to the GUI thread, one made on the GUI thread is
// applied at once, always in the order the store made them.

#include "gui/qt_text.h"
#include "items/item_editor.h"
#include "items/item_store.h"
#include "items/publish_record.h"

#include <QAbstractTableModel>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrilo::gui {

// The columns of texts of any length (title, description, colours, sizes): they give up
// width where the list is narrower than its columns were laid out for, and a cell cut off
// there shows whole as its tip.
inline constexpr int kItemListFreeTextColumns[] = {2, 4, 9, 10};
inline bool item_list_free_text_column(int column) {
  return std::find(std::begin(kItemListFreeTextColumns), std::end(kItemListFreeTextColumns), column) !=
         std::end(kItemListFreeTextColumns);
}

class ItemListModel final : public QAbstractTableModel, private items::ItemStoreListener {
  Q_OBJECT

 public:
  explicit ItemListModel(items::ItemStore& store, QObject* parent = nullptr);
  ~ItemListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Column 1, written by publishing: "正在发布", "发布成功！商品ID：…", "已停止发布". A status
  // belongs to its item: when rows are removed the others' statuses move with them, and an
  // edit of the item (a change beyond its published mark) ends it. A row without a status
  // of this run shows what the publish record knows of the item (published, edited since,
  // a save never answered), else "此前已发布" when its record is marked published.
  void set_row_status(int row, const QString& status);
  // The publish record the rows read; nullptr: none.
  void set_publish_record(const items::PublishRecord* record) { publish_record_ = record; }
  QString row_status(int row) const;
  // The GBK text of a cell as the row shows it.
  std::string cell_text(int row, int column) const;

  // The records the model shows.
  const items::ItemRows& rows() const { return rows_; }
  // Applies every change the store has told so far; on the GUI thread.
  void sync();

 signals:
  // Rows were added at the end or rewritten; the view scrolls the last one into view.
  void rows_shown(int last_row);
  // Rows were removed or the list was emptied: every row was shown anew.
  void rows_reset();

 private:
  void item_store_changed(const items::ItemStoreChange& change) override;
  void apply(const items::ItemStoreChange& change);
  // The first fields of row `row`'s record, as many as the columns show (field column + 1
  // for the text columns), as views into the record; missing fields are empty.
  const std::array<std::string_view, items::kItemListColumnCount>& fields_of(int row) const;
  QString cell(int row, int column) const;

  items::ItemStore& store_;
  items::ItemRows rows_;
  std::unordered_map<int, QString> statuses_;
  const items::PublishRecord* publish_record_ = nullptr;

  std::mutex pending_mutex_;
  std::deque<items::ItemStoreChange> pending_;
  bool drain_posted_ = false;

  // The last row read: the view asks for one row's cells one column after another. Its
  // fields are found in the record, not copied out of it: painting a row allocates only
  // the texts it shows.
  mutable int cached_row_ = -1;
  mutable std::uint64_t cached_revision_ = 0;
  mutable std::array<std::string_view, items::kItemListColumnCount> cached_fields_{};
  mutable GbkDecoder decode_;
};

}  // namespace tavrilo::gui
