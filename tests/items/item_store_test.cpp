#include "items/item_store.h"

#include "items/item_record.h"
#include "support/concat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrilo::items {
namespace {

using Kind = ItemStoreChange::Kind;

class RecordingListener final : public ItemStoreListener {
 public:
  void item_store_changed(const ItemStoreChange& change) override {
    std::lock_guard lock(mutex_);
    changes.push_back(change);
  }
  std::vector<ItemStoreChange> changes;

 private:
  std::mutex mutex_;
};

std::vector<std::string> rows_of(const ItemRows& rows) { return rows.to_vector(); }

std::string numbered(std::size_t i) { return tavrilo::test::concat("r", i); }

TEST(ItemStore, WritersChangeTheListsAndSnapshotsStayAsTaken) {
  ItemStore store;
  for (std::size_t i = 0; i < 600; ++i) store.append(StoreList::Items, numbered(i));
  const ItemRows before = store.items();

  EXPECT_TRUE(store.replace(StoreList::Items, 300, "changed"));
  EXPECT_FALSE(store.replace(StoreList::Items, 600, "beyond"));
  EXPECT_EQ(store.remove_rows(StoreList::Items, {599, 0, 0, 1000, 256}), 3u);
  store.append(StoreList::MoveQueue, "moved");

  ASSERT_EQ(before.size(), 600u);
  EXPECT_EQ(before[300], "r300");
  EXPECT_EQ(before[0], "r0");
  EXPECT_EQ(before[599], "r599");

  const ItemRows after = store.items();
  ASSERT_EQ(after.size(), 597u);
  EXPECT_EQ(after[0], "r1");
  EXPECT_EQ(after[254], "r255");
  EXPECT_EQ(after[255], "r257");
  EXPECT_EQ(after[298], "changed");
  EXPECT_EQ(after[596], "r598");
  EXPECT_EQ(after.find(597), nullptr);
  EXPECT_GT(after.revision(), before.revision());
  EXPECT_EQ(rows_of(store.move_queue()), std::vector<std::string>{"moved"});

  std::size_t seen = 0;
  for (const std::string& row : after) {
    EXPECT_FALSE(row.empty());
    ++seen;
  }
  EXPECT_EQ(seen, 597u);

  store.clear(StoreList::Items);
  EXPECT_EQ(store.count(StoreList::Items), 0u);
  EXPECT_EQ(store.count(StoreList::MoveQueue), 1u);
  EXPECT_EQ(after.size(), 597u);
}

TEST(ItemStore, PutReplacesAppendsOneBeyondAndRefusesFurther) {
  ItemStore store;
  store.append_all(StoreList::Items, {"a", "b", "c"});
  EXPECT_TRUE(store.put(StoreList::Items, 2, "C"));
  EXPECT_TRUE(store.put(StoreList::Items, 3, "d"));
  EXPECT_FALSE(store.put(StoreList::Items, 5, "f"));
  EXPECT_EQ(rows_of(store.items()), (std::vector<std::string>{"a", "b", "C", "d"}));
}

TEST(ItemStore, FieldsAndRowEdits) {
  ItemStore store;
  store.append(StoreList::Items, blank_item_record());
  store.append(StoreList::Items, "short|record");

  EXPECT_TRUE(store.set_field(StoreList::Items, 0, 1, "1"));
  EXPECT_TRUE(store.set_field(StoreList::Items, 0, 4, "a|b"));  // cannot break the record
  EXPECT_FALSE(store.set_field(StoreList::Items, 1, 3, "x"));   // too few fields
  EXPECT_FALSE(store.set_field(StoreList::Items, 7, 1, "x"));   // no such row
  const auto record = ItemRecord::parse(*store.record(StoreList::Items, 0));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->item_published, "1");
  EXPECT_EQ(record->item_subtitle, "ab");

  // Positions count the rows handed over, not the rows' numbers.
  store.append_all(StoreList::Items, {"x", "y"});
  const std::size_t changed = store.update_rows(
      StoreList::Items, {3, 1, 9},
      [](std::size_t position, const std::string& old) -> std::optional<std::string> {
        return old + "#" + std::to_string(position);
      });
  EXPECT_EQ(changed, 2u);
  EXPECT_EQ(*store.record(StoreList::Items, 3), "y#1");
  EXPECT_EQ(*store.record(StoreList::Items, 1), "short|record#2");
}

TEST(ItemStore, PublishSelectionIsTakenOnce) {
  ItemStore store;
  store.set_publish_selected_rows({4, 2});
  EXPECT_EQ(store.publish_selected_rows(), (std::vector<std::size_t>{4, 2}));
  EXPECT_EQ(store.take_publish_selected_rows(), (std::vector<std::size_t>{4, 2}));
  EXPECT_TRUE(store.publish_selected_rows().empty());
}

TEST(ItemStore, ListenersHearEveryChangeInOrder) {
  ItemStore store;
  RecordingListener listener;
  store.add_listener(listener);
  store.append(StoreList::Items, "a");
  store.append_all(StoreList::Items, {"b", "c"});
  store.replace(StoreList::Items, 1, "B");
  store.remove_rows(StoreList::Items, {0});
  store.append(StoreList::MoveQueue, "m");
  store.clear(StoreList::Items);
  store.replace(StoreList::Items, 5, "nothing");  // no change, no call
  store.remove_listener(listener);
  store.append(StoreList::Items, "unheard");

  const auto& changes = listener.changes;
  ASSERT_EQ(changes.size(), 6u);
  EXPECT_EQ(changes[0].kind, Kind::Appended);
  EXPECT_EQ(changes[0].rows, std::vector<std::size_t>{0});
  EXPECT_EQ(changes[1].rows, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(changes[2].kind, Kind::Replaced);
  EXPECT_EQ(changes[2].after[1], "B");
  EXPECT_EQ(changes[3].kind, Kind::Removed);
  EXPECT_EQ(rows_of(changes[3].after), (std::vector<std::string>{"B", "c"}));
  EXPECT_EQ(changes[4].list, StoreList::MoveQueue);
  EXPECT_EQ(changes[5].kind, Kind::Cleared);
  EXPECT_TRUE(changes[5].after.empty());
}

// A listener may read the store and even change it; its change is heard after the one
// being delivered.
TEST(ItemStore, ListenerMayUseTheStore) {
  ItemStore store;
  struct Echo final : ItemStoreListener {
    explicit Echo(ItemStore& s) : store(s) {}
    void item_store_changed(const ItemStoreChange& change) override {
      sizes.push_back(store.count(change.list));
      if (change.list == StoreList::Items) store.append(StoreList::MoveQueue, "echo");
    }
    ItemStore& store;
    std::vector<std::size_t> sizes;
  } echo(store);
  store.add_listener(echo);
  store.append(StoreList::Items, "a");
  EXPECT_EQ(echo.sizes, (std::vector<std::size_t>{1, 1}));
  EXPECT_EQ(store.count(StoreList::MoveQueue), 1u);
  store.remove_listener(echo);
}

// Writers on several threads, readers taking snapshots meanwhile: every snapshot is one
// consistent state and the listener sees the appends in row order.
// Appends write past the rows of every snapshot into the same chunks and slot table, so
// a snapshot must see only its own rows however far the list grows (past many chunks and
// several growths of the slot table), and rows after a removal or a clearing must not land
// where an older snapshot reads.
TEST(ItemStore, AppendsLeaveEverySnapshotAsTaken) {
  ItemStore store;
  RecordingListener listener;
  store.add_listener(listener);
  constexpr std::size_t kRows = 20000;
  std::vector<ItemRows> taken;
  for (std::size_t i = 0; i < kRows; ++i) {
    store.append(StoreList::Items, numbered(i));
    if (i % 997 == 0 || i == 255 || i == 256 || i == 4095 || i == 4096) taken.push_back(store.items());
  }
  store.replace(StoreList::Items, 10, "edited");
  const ItemRows full = store.items();
  EXPECT_EQ(store.remove_rows(StoreList::Items, {0, 1, 2}), 3u);
  store.append(StoreList::Items, "after removal");
  const ItemRows removed = store.items();
  store.clear(StoreList::Items);
  for (std::size_t i = 0; i < 300; ++i) store.append(StoreList::Items, "new" + std::to_string(i));
  store.remove_listener(listener);

  for (const ItemRows& rows : taken) {
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[rows.size() - 1], numbered(rows.size() - 1));
    if (rows.size() > 10) {
      EXPECT_EQ(rows[10], numbered(10));
    }
    EXPECT_EQ(rows.find(rows.size()), nullptr);
  }
  ASSERT_EQ(full.size(), kRows);
  EXPECT_EQ(full.to_vector()[10], "edited");
  EXPECT_EQ(full[kRows - 1], numbered(kRows - 1));
  ASSERT_EQ(removed.size(), kRows - 2);
  EXPECT_EQ(removed[0], numbered(3));
  EXPECT_EQ(removed[kRows - 3], "after removal");
  EXPECT_EQ(store.items().size(), 300u);
  EXPECT_EQ(store.items()[0], "new0");

  // Every change told carries the list right after it.
  std::size_t appended = 0;
  for (const ItemStoreChange& change : listener.changes) {
    if (change.kind != Kind::Appended || change.after.size() > kRows) continue;
    ++appended;
    if (appended > kRows) break;
    ASSERT_EQ(change.after.size(), change.rows.back() + 1);
    EXPECT_EQ(change.after[change.rows.back()], numbered(change.rows.back()));
  }
}

// A removal that leaves a chunk more than half its rows gives it a chunk that picks them
// out of the old one and holds no row itself; when that is the last chunk, the next
// append copies it out before the row goes in. Removals from a picking chunk pick out of
// the chunk holding the rows, and a rewrite copies the chunk it touches. Each step is
// checked against a plain list, and so is every snapshot taken on the way.
TEST(ItemStore, RowsAppendedAfterTheLastChunkLostRowsGoIntoAChunkOfTheirOwn) {
  ItemStore store;
  std::vector<std::string> plain;
  std::vector<std::pair<ItemRows, std::vector<std::string>>> taken;
  const auto take = [&] { taken.emplace_back(store.items(), plain); };
  const auto remove = [&](std::vector<std::size_t> rows) {
    std::sort(rows.rbegin(), rows.rend());
    for (std::size_t row : rows) plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(row));
    store.remove_rows(StoreList::Items, rows);
  };
  const auto append = [&](const std::string& record) {
    plain.push_back(record);
    store.append(StoreList::Items, record);
  };
  // Two chunks, the last of 200 rows.
  for (std::size_t i = 0; i < 456; ++i) append(numbered(i));
  take();
  remove({10, 300});  // both chunks now pick
  take();
  append("first after the removal");
  take();
  remove({20, 255, 400});  // a picking chunk picked again, the copied-out one picked
  append("second after the removal");
  take();
  plain[5] = "rewritten";
  EXPECT_TRUE(store.replace(StoreList::Items, 5, plain[5]));
  append("after the rewrite");

  ASSERT_EQ(store.items().to_vector(), plain);
  for (const auto& [rows, expected] : taken) {
    ASSERT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows.to_vector(), expected);
    EXPECT_EQ(rows.find(expected.size()), nullptr);
  }
}

// What waits for edits in steps runs once the last open one has ended, in the order it
// came; with none open it runs at once.
TEST(ItemStore, WhatWaitsForEditsInStepsRunsWhenTheLastEnds) {
  ItemStore store;
  std::vector<std::string> ran;
  store.after_edits_in_steps([&] { ran.push_back("none open"); });
  EXPECT_EQ(ran, std::vector<std::string>{"none open"});
  EXPECT_FALSE(store.editing_in_steps());
  ran.clear();
  {
    ItemStore::EditInSteps batch = store.edit_in_steps();
    {
      const ItemStore::EditInSteps import = store.edit_in_steps();
      store.after_edits_in_steps([&] { ran.push_back("first"); });
      store.after_edits_in_steps([&] { ran.push_back("second"); });
    }
    EXPECT_TRUE(ran.empty()) << "ran while an edit was still open";
    // Handed on, the edit stays open until its new holder ends it.
    std::optional<ItemStore::EditInSteps> holder(std::move(batch));
    EXPECT_TRUE(store.editing_in_steps());
    holder.reset();
    EXPECT_FALSE(store.editing_in_steps());
  }
  EXPECT_FALSE(store.editing_in_steps());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  // What waited ran once; an edit opened later runs nothing at its end.
  { const ItemStore::EditInSteps later = store.edit_in_steps(); }
  EXPECT_EQ(ran.size(), 2u);
}

// Removals copy only the chunks that lose rows and share the others, which leaves chunks
// short of full; appends then go on in the last chunk, rewrites copy the chunk they touch,
// and later removals meet chunks of every length. Random writes checked against a plain
// vector of the same rows, with snapshots taken on the way checked against the rows they
// were taken with, once every write is done: each snapshot must read its own rows, its own
// serials, and nothing past its end.
TEST(ItemStore, RandomWritesMatchAPlainListAndEverySnapshotKeepsItsRows) {
  std::mt19937 random(53);
  const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  ItemStore store;
  std::vector<std::string> plain;
  struct Taken {
    ItemRows rows;
    std::vector<std::string> expected;
    std::vector<std::uint64_t> serials;
  };
  std::vector<Taken> taken;
  std::size_t made = 0;
  const auto check = [](const ItemRows& rows, const std::vector<std::string>& expected) {
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t row = 0; row < expected.size(); ++row) ASSERT_EQ(rows[row], expected[row]) << "row " << row;
    EXPECT_EQ(rows.find(expected.size()), nullptr);
    EXPECT_EQ(rows.to_vector(), expected);
  };
  for (int step = 0; step < 3000; ++step) {
    const std::size_t what = below(100);
    if (what < 30 || plain.empty()) {
      // A collection's record, or an import of up to three chunks.
      std::vector<std::string> added;
      const std::size_t n = what % 3 == 0 ? 1 + below(700) : 1;
      for (std::size_t i = 0; i < n; ++i) added.push_back(numbered(made++));
      plain.insert(plain.end(), added.begin(), added.end());
      if (n == 1) {
        EXPECT_EQ(store.append(StoreList::Items, added.front()), plain.size() - 1);
      } else {
        store.append_all(StoreList::Items, std::move(added));
      }
    } else if (what < 50) {
      // A deletion: scattered rows, a run, or rows beyond the end and twice over.
      std::vector<std::size_t> doomed;
      const std::size_t n = 1 + below(std::min<std::size_t>(plain.size(), 40));
      if (what % 2 == 0) {
        for (std::size_t i = 0; i < n; ++i) doomed.push_back(below(plain.size()));
      } else {
        const std::size_t first = below(plain.size());
        for (std::size_t row = first; row < std::min(plain.size(), first + 300 * n / 40 + 1); ++row) doomed.push_back(row);
      }
      doomed.push_back(plain.size() + below(5));
      doomed.push_back(doomed.front());
      std::set<std::size_t> gone(doomed.begin(), doomed.end());
      std::vector<std::string> kept;
      for (std::size_t row = 0; row < plain.size(); ++row) {
        if (gone.count(row) == 0) kept.push_back(plain[row]);
      }
      EXPECT_EQ(store.remove_rows(StoreList::Items, doomed), plain.size() - kept.size());
      plain = std::move(kept);
    } else if (what < 75) {
      const std::size_t row = below(plain.size());
      plain[row] = tavrilo::test::concat("e", made++);
      EXPECT_TRUE(store.replace(StoreList::Items, row, plain[row]));
    } else if (what < 85) {
      // A batch edit of a stretch of rows.
      std::vector<std::size_t> edited;
      const std::size_t first = below(plain.size());
      for (std::size_t row = first; row < std::min(plain.size(), first + below(600) + 1); row += 1 + below(3)) {
        edited.push_back(row);
      }
      const std::string mark = tavrilo::test::concat("b", made++, "-");
      store.update_rows(StoreList::Items, edited,
                        [&](std::size_t, const std::string& record) -> std::optional<std::string> { return mark + record; });
      for (std::size_t row : edited) plain[row] = mark + plain[row];
    } else if (what < 86) {
      store.clear(StoreList::Items);
      plain.clear();
    } else {
      Taken t{store.items(), plain, {}};
      for (std::size_t row = 0; row < t.rows.size(); ++row) t.serials.push_back(t.rows.serial(row));
      taken.push_back(std::move(t));
    }
    if (step % 100 == 0) check(store.items(), plain);
  }
  check(store.items(), plain);
  for (const Taken& t : taken) {
    check(t.rows, t.expected);
    for (std::size_t row = 0; row < t.rows.size(); ++row) ASSERT_EQ(t.rows.serial(row), t.serials[row]);
  }
}

TEST(ItemStore, SnapshotsUnderConcurrentWriters) {
  ItemStore store;
  constexpr std::size_t kWriters = 4;
  constexpr std::size_t kPerWriter = 400;

  struct OrderCheck final : ItemStoreListener {
    void item_store_changed(const ItemStoreChange& change) override {
      if (change.list != StoreList::Items || change.kind != Kind::Appended) return;
      for (std::size_t row : change.rows) {
        if (row != next) out_of_order = true;
        next = row + 1;
      }
      if (change.after.size() != next) out_of_order = true;
    }
    std::size_t next = 0;
    bool out_of_order = false;
  } order;
  store.add_listener(order);

  std::atomic<bool> done{false};
  std::atomic<bool> inconsistent{false};
  std::thread reader([&] {
    std::size_t last_size = 0;
    std::uint64_t last_revision = 0;
    while (!done.load()) {
      const ItemRows rows = store.items();
      if (rows.size() < last_size || rows.revision() < last_revision) inconsistent = true;
      last_size = rows.size();
      last_revision = rows.revision();
      for (const std::string& row : rows) {
        if (row.empty() || (row[0] != 'w' && row[0] != 'e')) inconsistent = true;
      }
      const ItemRows moved = store.move_queue();
      for (std::size_t i = 0; i < moved.size(); ++i) {
        if (moved[i] != "m") inconsistent = true;
      }
    }
  });

  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < kWriters; ++w) {
    writers.emplace_back([&store, w] {
      for (std::size_t i = 0; i < kPerWriter; ++i) {
        const std::size_t row = store.append(StoreList::Items, tavrilo::test::concat("w", w));
        store.replace(StoreList::Items, row / 2, "edited");
        store.append(StoreList::MoveQueue, "m");
      }
    });
  }
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();
  store.remove_listener(order);

  EXPECT_FALSE(inconsistent.load());
  EXPECT_FALSE(order.out_of_order);
  EXPECT_EQ(store.count(StoreList::Items), kWriters * kPerWriter);
  EXPECT_EQ(store.count(StoreList::MoveQueue), kWriters * kPerWriter);
}


// A backup reads the list it was handed once, from first to last, while an edit rewrites
// the rows behind it: what it has passed is let go (else every row rewritten meanwhile
// stands twice), what it has yet to read stays as the snapshot held it, also while
// another thread writes the store.
TEST(ItemStore, RowsReadOnceGiveTheSnapshotAndLetGoOfWhatTheyPassed) {
  struct BeforeRecords final : ItemRewriteWatcher {
    bool watches(std::string_view, std::uint64_t) const override { return true; }
    void records_rewritten(const std::vector<Rewrite>& rewrites) override {
      for (const Rewrite& rewrite : rewrites) before[rewrite.before()] = rewrite.before_record;
    }
    std::map<std::string, std::weak_ptr<const ItemRows::Stored>> before;
  } watcher;
  ItemStore store;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 1000; ++i) {
    store.append(StoreList::Items, numbered(i));
    if (i != 3 && i != 700) expected.push_back(numbered(i));
  }
  // Chunks that pick their rows among the chunks read.
  store.remove_rows(StoreList::Items, {3, 700});
  store.set_rewrite_watcher(&watcher);

  std::optional<ItemRowsReadOnce> once(std::in_place, store.items());
  ASSERT_EQ(once->size(), expected.size());
  constexpr std::size_t kRead = 600;
  for (std::size_t row = 0; row < kRead; ++row) {
    const std::string* record = once->next();
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(*record, expected[row]);
  }
  std::vector<std::size_t> all(expected.size());
  for (std::size_t row = 0; row < all.size(); ++row) all[row] = row;
  const auto edited = [](std::size_t, const std::string& record) -> std::optional<std::string> { return "e" + record; };
  ASSERT_EQ(store.update_rows(StoreList::Items, all, edited), expected.size());
  ASSERT_EQ(watcher.before.size(), expected.size());
  // A chunk holds at most 256 rows: those read a chunk's length before the reader's place
  // are gone, the unread ones stand.
  for (std::size_t row = 0; row < expected.size(); ++row) {
    const bool gone = watcher.before[expected[row]].expired();
    if (row + 256 <= kRead) {
      EXPECT_TRUE(gone) << row;
    } else if (row >= kRead) {
      EXPECT_FALSE(gone) << row;
    }
  }

  // The rest read on another thread while this one rewrites, appends and removes.
  std::vector<std::string> rest;
  std::thread reader([&] {
    while (const std::string* record = once->next()) rest.push_back(*record);
    once.reset();
  });
  for (std::size_t turn = 0; turn < 20; ++turn) {
    store.update_rows(StoreList::Items, {turn * 40, turn * 40 + 1}, edited);
    store.append(StoreList::Items, numbered(turn));
    store.remove_rows(StoreList::Items, {turn * 30});
  }
  reader.join();
  EXPECT_EQ(rest, std::vector<std::string>(expected.begin() + kRead, expected.end()));
  // Every row was rewritten: no record of the list as it was is held any more.
  for (const auto& [text, record] : watcher.before) {
    if (text.front() == 'r') {
      EXPECT_TRUE(record.expired()) << text;
    }
  }
  store.set_rewrite_watcher(nullptr);
}

}  // namespace
}  // namespace tavrilo::items
