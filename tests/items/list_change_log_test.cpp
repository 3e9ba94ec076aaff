#include "items/list_change_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tavrilo::items {
namespace {

class Feed : public ItemStoreListener {
 public:
  explicit Feed(ListChangeLog& log) : log_(log) {}
  void item_store_changed(const ItemStoreChange& change) override {
    if (change.list == StoreList::Items) log_.take(change);
  }

 private:
  ListChangeLog& log_;
};

// The rows of `to` whose records `from` did not hold: what the changes between them put
// there (every rewrite below makes a new text, so a rewritten row gets a new serial).
std::vector<std::size_t> new_rows(const ItemRows& from, const ItemRows& to) {
  std::set<std::uint64_t> held;
  for (std::size_t row = 0; row < from.size(); ++row) held.insert(from.serial(row));
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < to.size(); ++row) {
    if (!held.contains(to.serial(row))) rows.push_back(row);
  }
  return rows;
}

// The rows of `runs`, in their order.
std::vector<std::size_t> rows_in(const std::vector<ListChangeLog::RowRun>& runs) {
  std::vector<std::size_t> rows;
  for (const ListChangeLog::RowRun& run : runs) {
    for (std::size_t row = run.first; row < run.first + run.count; ++row) rows.push_back(row);
  }
  return rows;
}

// True when no run is empty and each starts past the row after the one before it: one
// run for rows one after another, however many changes named them.
bool apart(const std::vector<ListChangeLog::RowRun>& runs) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].count == 0) return false;
    if (i > 0 && runs[i].first <= runs[i - 1].first + runs[i - 1].count) return false;
  }
  return true;
}

// Any mix of appends, edits, batch edits, removals and clears: the log names exactly the
// rows of the later list that the changes since the earlier one put there, numbered as
// the later list has them, for every pair of lists it still reaches.
TEST(ListChangeLog, NamesTheRowsTheChangesPutThereAgainstAFullComparison) {
  std::mt19937 random(47);
  for (int run = 0; run < 20; ++run) {
    ItemStore store;
    ListChangeLog log;
    Feed feed(log);
    store.add_listener(feed);
    std::map<std::uint64_t, ItemRows> lists;  // by revision
    lists.emplace(store.items().revision(), store.items());
    int texts = 0;
    const auto text = [&texts] { return "记录" + std::to_string(++texts); };
    for (int step = 0; step < 60; ++step) {
      const std::size_t count = store.count(StoreList::Items);
      const auto any_row = [&] { return static_cast<std::size_t>(random() % std::max<std::size_t>(count, 1)); };
      switch (random() % 8) {
        case 0:
        case 1: store.append(StoreList::Items, text()); break;
        case 2: store.append_all(StoreList::Items, {text(), text(), text()}); break;
        case 3: store.replace(StoreList::Items, any_row(), text()); break;
        case 4: {
          std::vector<std::size_t> rows;
          for (std::size_t row = 0; row < count; row += 1 + random() % 3) rows.push_back(row);
          store.update_rows(StoreList::Items, rows, [&](std::size_t, const std::string&) { return text(); });
          break;
        }
        case 5: store.remove_rows(StoreList::Items, {any_row(), any_row()}); break;
        case 6: {
          // Rows one after another: a run split by the rows of a run removed.
          const std::size_t first = any_row();
          std::vector<std::size_t> rows;
          for (std::size_t row = first; row < std::min(count, first + 1 + random() % 4); ++row) rows.push_back(row);
          store.remove_rows(StoreList::Items, rows);
          break;
        }
        default:
          if (random() % 4 == 0) store.clear(StoreList::Items);
          break;
      }
      lists.emplace(store.items().revision(), store.items());
    }
    for (const auto& [from, earlier] : lists) {
      for (const auto& [to, later] : lists) {
        if (to < from) continue;
        const std::optional<std::vector<ListChangeLog::RowRun>> runs = log.rows_changed(from, to);
        ASSERT_TRUE(runs.has_value()) << "from " << from << " to " << to;
        ASSERT_TRUE(apart(*runs)) << "run " << run << ", from " << from << " to " << to;
        ASSERT_EQ(rows_in(*runs), new_rows(earlier, later)) << "run " << run << ", from " << from << " to " << to;
      }
    }
    // Forgotten changes are no longer asked for; the later ones still are.
    const std::uint64_t middle = store.items().revision() / 2;
    log.forget_through(middle);
    EXPECT_FALSE(log.rows_changed(middle - 1, middle + 1).has_value());
    EXPECT_EQ(rows_in(*log.rows_changed(middle, store.items().revision())), new_rows(lists.at(middle), store.items()));
    store.remove_listener(feed);
  }
}

// What the log cannot tell it does not guess: a list it has not heard of yet, an earlier
// list than it reaches, a change it missed, or a log that grew past the list's size.
TEST(ListChangeLog, SaysNothingWhereItCannotTell) {
  ItemStore store;
  ListChangeLog log;
  Feed feed(log);
  store.append(StoreList::Items, "甲");  // before the log listened
  store.add_listener(feed);
  const std::uint64_t first = store.items().revision();
  store.append(StoreList::Items, "乙");
  const std::uint64_t second = store.items().revision();
  EXPECT_EQ(rows_in(*log.rows_changed(first, second)), std::vector<std::size_t>{1});
  EXPECT_TRUE(log.rows_changed(second, second)->empty());
  EXPECT_FALSE(log.rows_changed(first - 1, second).has_value()) << "before the log listened";
  EXPECT_FALSE(log.rows_changed(second, second + 1).has_value()) << "a list not heard of yet";
  EXPECT_FALSE(log.rows_changed(second, first).has_value());

  // A change the log did not hear: it starts again after it.
  store.remove_listener(feed);
  store.replace(StoreList::Items, 0, "甲改");
  store.add_listener(feed);
  store.replace(StoreList::Items, 1, "乙改");
  const std::uint64_t fourth = store.items().revision();
  EXPECT_FALSE(log.rows_changed(second, fourth).has_value());
  EXPECT_EQ(rows_in(*log.rows_changed(fourth - 1, fourth)), std::vector<std::size_t>{1});

  // Rewrites of far more rows than the list holds: walking the list costs less.
  std::vector<std::size_t> both = {0, 1};
  for (int edit = 0; edit < 40000; ++edit) {
    store.update_rows(StoreList::Items, both, [edit](std::size_t, const std::string& record) {
      return record.substr(0, 2) + std::to_string(edit);
    });
  }
  EXPECT_FALSE(log.rows_changed(fourth, store.items().revision()).has_value());
  EXPECT_TRUE(log.rows_changed(store.items().revision() - 1, store.items().revision()).has_value());
  store.remove_listener(feed);
}

}  // namespace
}  // namespace tavrilo::items
