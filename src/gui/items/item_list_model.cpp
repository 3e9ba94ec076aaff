#include "gui/items/item_list_model.h"

#include "gui/qt_text.h"
#include "items/item_editor.h"
#include "items/item_record.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>


namespace tavrilo::gui {
namespace {

bool on_gui_thread(const QObject* object) { return QThread::currentThread() == object->thread(); }

// The statuses of the rows left after removing `removed` (ascending), at their new rows.
std::unordered_map<int, QString> statuses_after_removal(const std::unordered_map<int, QString>& statuses,
                                                        const std::vector<std::size_t>& removed) {
  std::unordered_map<int, QString> kept;
  for (const auto& [row, status] : statuses) {
    const auto at = std::lower_bound(removed.begin(), removed.end(), static_cast<std::size_t>(row));
    if (at != removed.end() && *at == static_cast<std::size_t>(row)) continue;
    kept.emplace(row - static_cast<int>(at - removed.begin()), status);
  }
  return kept;
}

// Two versions of a record hold the same item: they differ at most in the published mark
// and the origin (fields 1 and 2), which publishing and the editor set.
bool same_item(std::string_view a, std::string_view b) {
  const auto content = [](std::string_view record) {
    const std::size_t first = record.find('|');
    const std::size_t second = first == std::string_view::npos ? first : record.find('|', first + 1);
    return second == std::string_view::npos ? record : record.substr(second);
  };
  return content(a) == content(b);
}

}  // namespace

ItemListModel::ItemListModel(items::ItemStore& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {
  // Listen first, then take the snapshot: a change made in between is told and skipped by
  // its revision, none is lost.
  store_.add_listener(*this);
  rows_ = store_.items();
}

ItemListModel::~ItemListModel() { store_.remove_listener(*this); }

int ItemListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : items::kItemListColumnCount;
}

const std::array<std::string_view, items::kItemListColumnCount>& ItemListModel::fields_of(int row) const {
  if (row != cached_row_ || cached_revision_ != rows_.revision()) {
    cached_fields_.fill({});
    if (const std::string* record = rows_.find(static_cast<std::size_t>(row))) {
      items::item_record_fields_view(*record, cached_fields_);
    }
    cached_row_ = row;
    cached_revision_ = rows_.revision();
  }
  return cached_fields_;
}

std::string ItemListModel::cell_text(int row, int column) const {
  if (row < 0 || row >= rowCount()) return {};
  if (column == 0) return std::to_string(row + 1);
  if (column == 1) return to_gbk(row_status(row));
  if (column < 2 || column >= items::kItemListColumnCount) return {};
  return items::item_list_cell_text(fields_of(row)[static_cast<std::size_t>(column)]);
}

QString ItemListModel::cell(int row, int column) const {
  if (column < 2 || column >= items::kItemListColumnCount) return {};
  const std::string_view field = fields_of(row)[static_cast<std::size_t>(column)];
  // "@@@" stands in a field only where the field is empty, and then shows as nothing.
  if (!items::item_list_cell_as_stored(field)) return decode_(items::item_list_cell_text(field));
  return decode_(field);
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // A text of any length (a publish status, a title, a description, the colours, the
  // sizes) may be cut off in its column; its tip shows it whole. The short values (number,
  // price, stock, item code, category) show whole in their columns.
  if (role == Qt::ToolTipRole) {
    const bool long_text = index.column() == 1 || item_list_free_text_column(index.column());
    return long_text ? data(index, Qt::DisplayRole) : QVariant();
  }
  if (role != Qt::DisplayRole) return {};
  const int row = index.row();
  switch (index.column()) {
    case 0: return QString::number(row + 1);
    case 1: return row_status(row);
    default: return cell(row, index.column());
  }
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (section < 0 || section >= items::kItemListColumnCount) return {};
  return from_gbk(items::kItemListColumns[static_cast<std::size_t>(section)].heading);
}

void ItemListModel::set_row_status(int row, const QString& status) {
  if (row < 0 || row >= rowCount()) return;
  statuses_[row] = status;
  const QModelIndex cell = index(row, 1);
  emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

QString ItemListModel::row_status(int row) const {
  const auto found = statuses_.find(row);
  if (found != statuses_.end()) return found->second;
  const std::string* record = rows_.find(static_cast<std::size_t>(row));
  if (record == nullptr) return {};
  if (publish_record_ != nullptr) {
    if (std::string known = publish_record_->status_text(*record); !known.empty()) return from_gbk(known);
  }
  if (items::item_record_published(*record)) return from_gbk(items::kStatusPublishedBefore);
  return {};
}

void ItemListModel::item_store_changed(const items::ItemStoreChange& change) {
  if (change.list != items::StoreList::Items) return;
  {
    std::lock_guard guard(pending_mutex_);
    pending_.push_back(change);
    if (!on_gui_thread(this)) {
      if (drain_posted_) return;
      drain_posted_ = true;
      QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
      return;
    }
  }
  sync();
}

void ItemListModel::sync() {
  for (;;) {
    items::ItemStoreChange change;
    {
      std::lock_guard guard(pending_mutex_);
      if (pending_.empty()) {
        drain_posted_ = false;
        return;
      }
      change = std::move(pending_.front());
      pending_.pop_front();
      // A run of appends (a collection worker adding records one by one) is shown as one
      // insertion of the rows they added.
      while (change.kind == items::ItemStoreChange::Kind::Appended && !pending_.empty() &&
             pending_.front().kind == items::ItemStoreChange::Kind::Appended) {
        change.rows.insert(change.rows.end(), pending_.front().rows.begin(), pending_.front().rows.end());
        change.after = std::move(pending_.front().after);
        pending_.pop_front();
      }
    }
    apply(change);
  }
}

void ItemListModel::apply(const items::ItemStoreChange& change) {
  // Already in the snapshot the model started from.
  if (change.after.revision() <= rows_.revision()) return;
  using Kind = items::ItemStoreChange::Kind;
  const int before = static_cast<int>(rows_.size());
  const int after = static_cast<int>(change.after.size());
  switch (change.kind) {
    case Kind::Appended:
      if (after > before) {
        beginInsertRows({}, before, after - 1);
        rows_ = change.after;
        endInsertRows();
        emit rows_shown(after - 1);
        return;
      }
      break;
    case Kind::Replaced:
      if (after == before) {
        // A status of this run said what became of the item as it was; once the item
        // changed, what is known of it now speaks.
        for (const std::size_t row : change.rows) {
          const std::string* was = rows_.find(row);
          const std::string* now = change.after.find(row);
          if (was != nullptr && now != nullptr && !same_item(*was, *now)) statuses_.erase(static_cast<int>(row));
        }
        rows_ = change.after;
        int first = after;
        int last = -1;
        for (const std::size_t row : change.rows) {
          first = std::min(first, static_cast<int>(row));
          last = std::max(last, static_cast<int>(row));
        }
        if (last >= 0 && last < after) {
          emit dataChanged(index(first, 0), index(last, items::kItemListColumnCount - 1), {Qt::DisplayRole});
          emit rows_shown(last);
        }
        return;
      }
      break;
    case Kind::Removed:
      if (after + static_cast<int>(change.rows.size()) == before) {
        // The list is shown anew, every status with its own item.
        beginResetModel();
        items::item_rows_release_elsewhere(std::exchange(rows_, change.after));
        statuses_ = statuses_after_removal(statuses_, change.rows);
        cached_row_ = -1;
        endResetModel();
        emit rows_reset();
        return;
      }
      break;
    case Kind::Cleared:
      break;
  }
  // Emptying, and anything that does not line up with the rows shown: every row is shown
  // anew from the list, without the statuses of the rows that were there.
  beginResetModel();
  items::item_rows_release_elsewhere(std::exchange(rows_, change.after));
  statuses_.clear();
  cached_row_ = -1;
  endResetModel();
  emit rows_reset();
}

}  // namespace tavrilo::gui
