#pragma once
// The item store: the item list, the move list and the rows handed to publishing, owned by
// one object that collection workers, publishing and the windows share. Writers go through
// the methods below, one at a time; readers take snapshots, which cost no copy of the
// records and stay valid and unchanged while the store moves on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrilo::items {

enum class StoreList {
  Items,      // item_list: the main list, row i shows member i + 1
  MoveQueue,  // move_queue: the records of the current one-key move
};

// An unchanging view of one list at one moment. Copying it is cheap; it shares the
// records with the store until the store changes them, and appends never change them.
class ItemRows {
 public:
  ItemRows();

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  // Row `row` (from 0); the row must exist.
  const std::string& operator[](std::size_t row) const;
  // Row `row`, or nullptr when there is no such row.
  const std::string* find(std::size_t row) const noexcept;
  std::vector<std::string> to_vector() const;
  // Counts the changes of the list; equal revisions of one store's list hold equal rows.
  std::uint64_t revision() const noexcept;
  // The number the store gave row `row`'s record when it was put there: a record the store
  // holds unchanged (also one written back as it was) keeps its number from snapshot to
  // snapshot, a new or rewritten one gets a number no store of the program gave before
  // (so a number names one record of one store, also to a watcher of several). The row
  // must exist.
  std::uint64_t serial(std::size_t row) const;

  class const_iterator {
   public:
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using reference = const std::string&;
    using pointer = const std::string*;
    using iterator_category = std::forward_iterator_tag;
    const_iterator() = default;
    reference operator*() const { return (*rows_)[row_]; }
    pointer operator->() const { return &(*rows_)[row_]; }
    const_iterator& operator++() {
      ++row_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++row_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return row_ == other.row_; }

   private:
    friend class ItemRows;
    const_iterator(const ItemRows* rows, std::size_t row) : rows_(rows), row_(row) {}
    const ItemRows* rows_ = nullptr;
    std::size_t row_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  struct Table;
  struct Stored;

 private:
  friend class ItemStore;
  friend class ItemRowsReadOnce;
  ItemRows(std::shared_ptr<const Table> table, std::size_t count, std::size_t chunks, std::uint64_t revision);
  std::shared_ptr<const Table> table_;
  std::size_t count_ = 0;
  std::size_t chunks_ = 0;  // of the table's chunks, those holding this snapshot's rows
  std::uint64_t revision_ = 0;
};

// The rows of a snapshot read once, first to last, by one thread, which lets go of each
// chunk of them as soon as it has read past it, and of the snapshot's table at once. A
// long read of a list that the store goes on changing (a backup written while an edit
// rewrites the rows behind it) then holds only the records it has yet to read: a record
// the store replaced after the reader passed it is freed, where a held snapshot would keep
// it, and so both versions of every row rewritten meanwhile, until the read ends.
class ItemRowsReadOnce {
 public:
  explicit ItemRowsReadOnce(ItemRows rows);
  ItemRowsReadOnce(ItemRowsReadOnce&&) noexcept;
  ItemRowsReadOnce& operator=(ItemRowsReadOnce&&) noexcept;
  ~ItemRowsReadOnce();

  // The rows of the snapshot, read or not.
  std::size_t size() const noexcept { return count_; }
  // The next row's record, or nullptr after the last. It stays valid until the next call.
  const std::string* next();

 private:
  struct Chunks;
  std::unique_ptr<Chunks> chunks_;
  std::size_t count_ = 0;
};

// Lets go of `rows` on a thread of its own when it holds many: the last holder of a big
// list frees every record of it, a quarter of a second on the window's thread at a
// million records.
void item_rows_release_elsewhere(ItemRows rows);

// One change of a list, as the list view needs it to follow.
struct ItemStoreChange {
  enum class Kind {
    Appended,  // `rows` were added at the end
    Replaced,  // `rows` hold new records
    Removed,   // `rows` (numbered as before the change, ascending) were removed
    Cleared,   // every row was removed
  };
  StoreList list = StoreList::Items;
  Kind kind = Kind::Appended;
  std::vector<std::size_t> rows;
  ItemRows after;  // the list right after this change
};

// Told of every change, in the order the changes were made, on the thread of one of the
// writers and outside the store's lock: a listener may read the store. A window's
// listener hands the change over to the GUI thread (without waiting for it: removing a
// listener waits for a call in progress). A listener that starts following a list takes
// a snapshot after adding itself; changes made before it was added are not told.
class ItemStoreListener {
 public:
  virtual ~ItemStoreListener() = default;
  virtual void item_store_changed(const ItemStoreChange& change) = 0;
};

// Told of every record a writer rewrote into something else, on the writer's thread, after
// the store's lock is let go and before the listeners hear of the change: what has to
// follow an item to its new version (what publishing knows of it) is in place before the
// new version is shown, backed up or published. Only rewrites of records the watcher
// watches are told; an edit that leaves a record as it was is not a rewrite.
class ItemRewriteWatcher {
 public:
  virtual ~ItemRewriteWatcher() = default;
  // Called under the store's lock for each record about to be rewritten, with the serial
  // the store gave it: it must not call the store, nor wait for anything that may.
  virtual bool watches(std::string_view before, std::uint64_t serial) const = 0;
  // One rewritten row: its record before and after, shared with the store (a batch edit
  // of every row copies no record for it).
  struct Rewrite {
    std::shared_ptr<const ItemRows::Stored> before_record;
    std::shared_ptr<const ItemRows::Stored> after_record;
    const std::string& before() const;
    const std::string& after() const;
    // The serials of the row's record before and after (see ItemRows::serial): they tell
    // one row from another that holds the same text.
    std::uint64_t before_serial() const;
    std::uint64_t after_serial() const;
  };
  virtual void records_rewritten(const std::vector<Rewrite>& rewrites) = 0;
  // The item list when the watcher is set and after rows were appended to it (a load, an
  // import): what the watcher can prepare for their rewrites ahead of them, off the
  // writers' threads. Called on the writer's thread, without the store's lock; it must not
  // call the store, nor wait for anything that may.
  virtual void rows_present(const ItemRows& rows) { static_cast<void>(rows); }
};

class ItemStore {
 public:
  // Rewrites one record; nothing means "leave it as it is". `position` counts the rows
  // handed to one update_rows call from 1. It runs under the store's lock, so it must not
  // call the store, nor process window messages (which could run code that does).
  using RecordEdit =
      std::function<std::optional<std::string>(std::size_t position, const std::string& record)>;

  ItemStore();
  ~ItemStore();
  ItemStore(const ItemStore&) = delete;
  ItemStore& operator=(const ItemStore&) = delete;

  // ---- readers ----
  ItemRows snapshot(StoreList list) const;
  ItemRows items() const { return snapshot(StoreList::Items); }
  ItemRows move_queue() const { return snapshot(StoreList::MoveQueue); }
  std::size_t count(StoreList list) const;
  std::optional<std::string> record(StoreList list, std::size_t row) const;
  // A row's record with the serial the store gave it.
  struct SerialRecord {
    std::string text;
    std::uint64_t serial = 0;
  };
  std::optional<SerialRecord> serial_record(StoreList list, std::size_t row) const;

  // ---- writers ----
  // Adds a record at the end and gives its row.
  std::size_t append(StoreList list, std::string record);
  // Adds records at the end in their order (an import); gives the first new row. When
  // `revision` is given, it gets the list's revision right after this append, which moves
  // it by one (no records move nothing): an edit made in several appends tells by it
  // whether any other change came between two of them.
  std::size_t append_all(StoreList list, std::vector<std::string> records, std::uint64_t* revision = nullptr);
  // Rewrites an existing row; false when there is no such row.
  bool replace(StoreList list, std::size_t row, std::string record);
  // Rewrites an existing row, or appends when `row` is one past the last; any row further
  // out changes nothing and gives false (the editor's save).
  bool put(StoreList list, std::size_t row, std::string record);
  // Puts `value` into field `field` (from 1) of a row; the value is made safe for the
  // line. False when the row does not exist or has fewer fields.
  bool set_field(StoreList list, std::size_t row, int field, std::string_view value);
  // Applies `edit` to the given rows in the given order as one change; rows that do not
  // exist are passed over. Gives the number of rows rewritten.
  std::size_t update_rows(StoreList list, const std::vector<std::size_t>& rows,
                          const RecordEdit& edit);
  // Removes the given rows (any order, duplicates and rows beyond the end ignored); the
  // others keep their order. Gives the number removed.
  std::size_t remove_rows(StoreList list, const std::vector<std::size_t>& rows);
  void clear(StoreList list);

  // ---- the rows handed to publishing (0-based rows of the main list) ----
  std::vector<std::size_t> publish_selected_rows() const;
  void set_publish_selected_rows(std::vector<std::size_t> rows);
  // Gives the rows and empties the selection.
  std::vector<std::size_t> take_publish_selected_rows();

  // ---- edits that let the windows run before they are done ----
  // An edit of the item list made on the window's thread in several steps, with the
  // windows' events running between them: a batch edit between its turns of rows, an
  // import while its file is read. An end of the program asked for among those events (a
  // close, the tray's "退出", a termination signal) must not write the final backups then:
  // the list would be saved half edited, or without the import the seller started. It
  // waits with after_edits_in_steps until the edit is done. Held for the edit's length.
  class EditInSteps {
   public:
    EditInSteps(EditInSteps&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
    EditInSteps(const EditInSteps&) = delete;
    EditInSteps& operator=(const EditInSteps&) = delete;
    EditInSteps& operator=(EditInSteps&&) = delete;
    ~EditInSteps();

   private:
    friend class ItemStore;
    explicit EditInSteps(ItemStore& store) : store_(&store) {}
    ItemStore* store_;
  };
  [[nodiscard]] EditInSteps edit_in_steps();
  bool editing_in_steps() const;
  // Runs `then` once no edit in steps is open: at once when none is, else right as the
  // last one ends, on the thread that ends it.
  void after_edits_in_steps(std::function<void()> then);

  // ---- the rewrite watcher (one, set before the writers start; nullptr for none) ----
  void set_rewrite_watcher(ItemRewriteWatcher* watcher);

  // ---- listeners ----
  void add_listener(ItemStoreListener& listener);
  // After this returns, the listener is not called again (also when a change is being
  // delivered on another thread at that moment). A listener may remove itself.
  void remove_listener(ItemStoreListener& listener);

 private:
  struct ListState;
  ListState& state(StoreList list);
  const ListState& state(StoreList list) const;
  // Moves the list's revision and records the change for delivery; called with mutex_ held.
  void queue_change(StoreList list, ItemStoreChange::Kind kind, std::vector<std::size_t> rows);
  // Delivers queued changes in order; called without mutex_.
  void deliver_changes();
  // Rewrites row `row` of `list` into `record`, telling the watcher when it watches the
  // row; called with mutex_ held.
  void rewrite_row(ListState& list, std::size_t row, std::string record,
                   std::vector<ItemRewriteWatcher::Rewrite>& rewrites);
  // Tells the watcher; called without mutex_, before deliver_changes.
  void tell_rewrites(const std::vector<ItemRewriteWatcher::Rewrite>& rewrites);
  // The item list for the watcher after an append to `list`, when one watches; taken with
  // mutex_ held, told with tell_rows_present without it.
  std::optional<ItemRows> rows_for_watcher(StoreList list);
  void tell_rows_present(const std::optional<ItemRows>& rows);

  mutable std::mutex mutex_;
  std::unique_ptr<ListState> items_;
  std::unique_ptr<ListState> move_queue_;
  std::vector<std::size_t> publish_selected_rows_;
  std::deque<ItemStoreChange> pending_;
  ItemRewriteWatcher* rewrite_watcher_ = nullptr;  // guarded by mutex_

  std::recursive_mutex listeners_mutex_;
  std::vector<ItemStoreListener*> listeners_;
  std::atomic<std::size_t> listener_count_{0};
  std::atomic<bool> delivering_{false};

  // Edits in steps open, and what waits for them to end; guarded by mutex_.
  int edits_in_steps_ = 0;
  std::vector<std::function<void()>> after_edits_;
};

}  // namespace tavrilo::items
