// Two and three copies of the program on one folder (PublishRecord objects on one database,
// in one process), driven through seeded random walks of what copies do: looks and claims of
// items (some of one title), saves leaving, answers and failures, edits of rows through each
// copy's item store (prices and titles), sightings, leavings and holds, flushes and restarts;
// and, at any step, the database deleted (the .db alone, or with its WAL and shared-memory
// files) or an older copy of it (made earlier in the walk with VACUUM INTO) renamed over it,
// whether or not the copies have noticed the last such change. One step in a few runs one
// copy's act inside another copy's write transaction (before its commit): the second copy's
// look and claim, a leaving or an answer on a thread of their own, and maybe the file changed
// there too, while the first copy's transaction holds the database.
//
// A copy claims a row as the publishing loop does: after its look, and only where the look
// showed no entry of the item nor of its title. The rules:
//   - no copy is told "claimed" (nor lets a save leave) while another save of the item or of
//     its title is live: claimed, not failed, not withdrawn as it left. Two copies claiming at
//     once break it, and so does a copy that sends an item again because its record lost
//     a claim or an outcome committed earlier;
//   - a look shows every save live when it began;
//   - at the end every copy, and the next start, know every live save with its last outcome.
//
// A failing walk names its seed; TAVRILO_WALK_SEED=<seed> replays that one walk alone (its
// steps said on the way; the threads of the copies make a replay likely, not certain, to go
// the same way), TAVRILO_WALK_SEEDS=<count> runs more.

#include "items/publish_record.h"

#include "items/item_store.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/memory_folder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tavrilo::items::copies_walk {
namespace {

namespace fs = std::filesystem;
using State = PublishMemory::State;
using Outcome = PublishRecord::Claim::Outcome;
using std::chrono::milliseconds;
using tavrilo::test::readable;

// The shop every save goes to.
const std::string kShop = "A";

// What a walk that dies says on its way out: a crash prints no test result.
char dying_note[160] = "";
void on_death(int signal) {
  const ssize_t ignored = ::write(STDERR_FILENO, dying_note, std::strlen(dying_note));
  (void)ignored;
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// The items of a walk: two pairs share a title (the shop counts two listings of one title
// as duplicates, so the record counts a save of either as a save of the title).
struct Item {
  const char* title;
  int price;
};
constexpr Item kItems[] = {{"连衣裙", 100}, {"衬衫", 80}, {"连衣裙", 120}, {"半身裙", 60}, {"外套", 200}, {"半身裙", 90}};
constexpr std::size_t kItemCount = std::size(kItems);
// Edits of one item in a walk, over every copy: an entry then keeps every version of its item
// (the version sent and four more), as the rules below assume.
constexpr int kEditsAnItem = 3;

// Item `item`'s row after its edit `edit` (0: as collected), retitled or not.
std::string row_of(std::size_t item, int edit, bool retitled) {
  const std::string title = std::string(kItems[item].title) + (retitled ? "新款" : "");
  const std::string price = std::to_string(kItems[item].price + edit);
  const std::string cover = "http://pic.example/" + std::to_string(item) + ".jpg";
  return tavrilo::test::item_line({{2, title}, {6, price}, {13, cover}});
}
// The row as the copy's list holds it: marked published, which the record's keys leave out.
std::string marked(const std::string& row) { return "1|0|" + row.substr(4); }

// A copy's random choices: the walk's own, and one for an act run on a thread of its own.
struct Chance {
  std::mt19937_64 numbers;
  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(numbers);
  }
  bool one_in(std::size_t n) { return pick(1, n) == 1; }
};

// A save told "claimed": live from then until it fails (its copy forgets it) or is withdrawn
// as it leaves (another copy's save came first).
struct Send {
  std::size_t copy = 0;
  std::size_t item = 0;
  std::string title;
  std::string row;                    // the version sent
  std::vector<std::string> versions;  // and those edits gave it since (the record follows them)
  int step = 0;
  bool live = true;
  // A leaving of it is under way: whether it stays live is not known until it ends.
  bool in_doubt = false;
  bool left = false;
  // Its last outcome written or handed to the record's writer.
  State state = State::unsettled;
  std::string item_id;
};

struct Copy {
  std::unique_ptr<PublishRecord> record;
  ItemStore store;                 // its item list, each item's row marked published
  std::vector<std::string> rows;   // its row of each item (unmarked)
  std::vector<bool> retitled;
  // Its last look at each item: the row it looked for (the one a claim after it sends,
  // whatever edits come meanwhile) and whether the look showed nothing of the item or title.
  struct Look {
    std::string row;
    bool clear = false;
  };
  std::map<std::size_t, Look> looked;
  // Its saves claimed and not yet answered, by item: the send (sends_).
  std::map<std::size_t, std::size_t> saves;
  // Whether one of its threads waits for another copy's transaction (a lock of the record).
  std::atomic<bool> waits{false};
};

class Walk {
 public:
  Walk(std::uint64_t seed, std::size_t copies, const fs::path& folder, std::string name, bool say_steps)
      : seed_(seed),
        folder_(folder),
        file_(folder / std::string(kPublishRecordFileName)),
        name_(std::move(name)),
        say_steps_(say_steps) {
    clock_.advance(std::chrono::hours(5));
    edits_.assign(kItemCount, 0);
    for (std::size_t c = 0; c < copies; ++c) {
      auto copy = std::make_unique<Copy>();
      std::vector<std::string> list;
      for (std::size_t i = 0; i < kItemCount; ++i) {
        copy->rows.push_back(row_of(i, 0, false));
        copy->retitled.push_back(false);
        list.push_back(marked(copy->rows.back()));
      }
      copy->store.append_all(StoreList::Items, std::move(list));
      copies_.push_back(std::move(copy));
      start(c);
    }
  }
  // The copies end first: their threads tell the walk of their waits until then.
  ~Walk() {
    for (auto& copy : copies_) {
      copy->store.set_rewrite_watcher(nullptr);
      copy->record.reset();
    }
  }

  // Runs `steps` steps; false at the first rule broken (`failure`).
  bool run(int steps) {
    walker_ = std::this_thread::get_id();
    for (step_ = 1; step_ <= steps && failed().empty(); ++step_) {
      std::snprintf(dying_note, sizeof dying_note, "\nthe copies' walk of %s died at step %d\n", name_.c_str(),
                    step_);
      Chance chance{std::mt19937_64(seed_ * 1000 + static_cast<std::uint64_t>(step_))};
      clock_.advance(milliseconds(chance.pick(0, 90'000)));
      act(chance);
    }
    if (failed().empty()) agree();
    return failed().empty();
  }
  std::string failed() const {
    std::lock_guard guard(book_);
    return failure_;
  }

 private:
  // ---- the copies ----
  // Copy `c` starts on the folder (its list is there already).
  void start(std::size_t c) {
    Copy& copy = *copies_[c];
    copy.record = std::make_unique<PublishRecord>(file_);
    // Another copy's transaction is waited for in tries without a pause of real time, and
    // the walk hears of every wait at once.
    platform::LockWait waits;
    waits.clock = &clock_;
    waits.tell_after = milliseconds(0);
    waits.waiting = [&copy](long) { copy.waits = true; };
    waits.sleep = [&copy, this](milliseconds, std::stop_token stop) {
      copy.waits = true;
      waited_.notify_all();
      std::this_thread::yield();
      return !stop.stop_requested();
    };
    copy.record->set_lock_waits(std::move(waits));
    copy.store.set_rewrite_watcher(copy.record.get());
  }

  // ---- what is written down of the walk (any thread) ----
  void say(const std::string& what) {
    if (!say_steps_) return;
    std::lock_guard guard(book_);
    std::fprintf(stderr, "  step %d: %s\n", step_, readable(what).c_str());
  }
  void fail(const std::string& why) {
    std::lock_guard guard(book_);
    if (failure_.empty()) failure_ = "step " + std::to_string(step_) + ": " + why;
  }
  static std::string copy_name(std::size_t c) { return "copy " + std::to_string(c); }
  std::string send_name(const Send& s) const {
    return copy_name(s.copy) + "'s save of item " + std::to_string(s.item) + " (" + readable(s.title) +
           ", claimed at step " + std::to_string(s.step) + ")";
  }
  // Whether a save of `row` (titled `title`) is the live save `s`'s item or title.
  static bool same(const Send& s, const std::string& row, const std::string& title) {
    return s.title == title || std::find(s.versions.begin(), s.versions.end(), row) != s.versions.end();
  }
  // The live saves of `row`'s item or title as they stand (book_ held), but `apart`.
  std::vector<std::size_t> live_of(const std::string& row, std::optional<std::size_t> apart = std::nullopt) const {
    const std::string title = publish_sent_title(row);
    std::vector<std::size_t> found;
    for (std::size_t n = 0; n < sends_.size(); ++n) {
      const Send& s = sends_[n];
      if (s.live && !s.in_doubt && n != apart && same(s, row, title)) found.push_back(n);
    }
    return found;
  }
  // Copy `c` was told its save of `row` may go (a claim, or a leaving: `told`); no other
  // save of the item or title may be live.
  void told_alone(std::size_t c, const std::string& row, const char* told, std::optional<std::size_t> apart) {
    std::lock_guard guard(book_);
    for (const std::size_t n : live_of(row, apart)) {
      if (failure_.empty()) {
        failure_ = "step " + std::to_string(step_) + ": " + copy_name(c) + " was told \"" + told + "\" for " +
                   readable(publish_sent_title(row)) + " while " + send_name(sends_[n]) + " is live" +
                   (sends_[n].copy == c ? " (the record lost it)" : "");
      }
    }
  }

  std::int64_t now_ms() const {
    return std::chrono::duration_cast<milliseconds>(clock_.now().time_since_epoch()).count();
  }
  PublishMemory save_of(const std::string& row, State state, std::string_view note) const {
    PublishMemory m;
    m.state = state;
    m.shop_id = kShop;
    m.title = publish_sent_title(row);
    m.note = std::string(note);
    const platform::BootTime boot = clock_.boot_now();
    m.sent_at = now_ms();
    m.sent_boot_id = boot.boot_id;
    m.sent_boot_ms = boot.since_boot.count();
    return m;
  }

  // ---- a step ----
  void act(Chance& chance) {
    const std::size_t roll = chance.pick(1, 100);
    const std::size_t c = chance.pick(0, copies_.size() - 1);
    const std::size_t i = chance.pick(0, kItemCount - 1);
    if (roll <= 14) return look(c, i);
    if (roll <= 30) return claim(c, i);
    if (roll <= 38) return leave(c, chance);
    if (roll <= 48) return outcome(c, chance);
    if (roll <= 54) return edit(c, i, chance);
    if (roll <= 60) return learn(c, i, chance);
    if (roll <= 63) return flush(c);
    if (roll <= 66) return restart(c);
    if (roll <= 71) return snapshot(c);
    if (roll <= 84) return file_changed(chance);
    return together(chance);
  }

  // Copy `c` looks at item `i`: what the record knows of it, read in one transaction.
  void look(std::size_t c, std::size_t i) {
    Copy& copy = *copies_[c];
    const std::string row = copy.rows[i];
    say(copy_name(c) + " looks at item " + std::to_string(i));
    // The saves live before the look: it must show each (one that ends meanwhile is marked
    // so before its copy asks the record).
    std::vector<std::size_t> before;
    {
      std::lock_guard guard(book_);
      before = live_of(row);
    }
    copy.record->look_begins(row);
    const PublishRecord::Known known = copy.record->known(publish_item_keys(row), kShop);
    const bool clear = known.entries.empty() && known.titled.empty();
    copy.looked[i] = {row, clear};
    if (!clear) return;
    std::lock_guard guard(book_);
    for (const std::size_t n : before) {
      if (failure_.empty() && sends_[n].live) {
        failure_ = "step " + std::to_string(step_) + ": " + copy_name(c) + "'s look at item " + std::to_string(i) +
                   " shows nothing of " + send_name(sends_[n]) + ": the record lost it";
      }
    }
  }

  // Copy `c` claims item `i` after its look, as the publishing loop does: only where the
  // look showed nothing of the item or its title.
  void claim(std::size_t c, std::size_t i) {
    Copy& copy = *copies_[c];
    if (!copy.looked.contains(i)) look(c, i);
    const Copy::Look looked = copy.looked[i];
    copy.looked.erase(i);
    if (!looked.clear || copy.saves.contains(i)) return;
    say(copy_name(c) + " claims item " + std::to_string(i));
    const PublishRecord::Claim made =
        copy.record->claim(looked.row, save_of(looked.row, State::unsettled, kStatusSaveNotLeft));
    if (made.outcome != Outcome::claimed) return;
    told_alone(c, looked.row, "claimed", std::nullopt);
    // A copy's publishing sends one row after another, each claimed right after its look:
    // its looks before this claim are not the looks of its next claims (the record counts
    // only other copies' saves since a look).
    copy.looked.clear();
    std::lock_guard guard(book_);
    Send send;
    send.copy = c;
    send.item = i;
    send.title = publish_sent_title(looked.row);
    send.row = looked.row;
    send.versions = {looked.row};
    send.step = step_;
    sends_.push_back(std::move(send));
    copy.saves[i] = sends_.size() - 1;
  }

  // One of copy `c`'s claimed saves leaves: the claim again.
  void leave(std::size_t c, Chance& chance) {
    Copy& copy = *copies_[c];
    std::vector<std::size_t> waiting;
    {
      std::lock_guard guard(book_);
      for (const auto& [item, n] : copy.saves) {
        if (!sends_[n].left) waiting.push_back(item);
      }
    }
    if (waiting.empty()) return;
    const std::size_t i = waiting[chance.pick(0, waiting.size() - 1)];
    const std::size_t n = copy.saves[i];
    std::string row;
    {
      std::lock_guard guard(book_);
      sends_[n].in_doubt = true;
      row = sends_[n].row;
    }
    say(copy_name(c) + " lets its save of item " + std::to_string(i) + " leave");
    const PublishRecord::Claim left =
        copy.record->claim(row, save_of(row, State::unsettled, kStatusSaveUnanswered), {}, PublishRecord::Since::claim);
    if (left.outcome == Outcome::claimed) told_alone(c, row, "claimed as it leaves", n);
    std::lock_guard guard(book_);
    Send& send = sends_[n];
    send.in_doubt = false;
    if (left.outcome == Outcome::claimed) {
      send.left = true;
      return;
    }
    // It does not go: withdrawn where another copy's save came first; else its claim stays
    // as it was written (and the walk lets it be).
    if (left.outcome == Outcome::other_copy) send.live = false;
    copy.saves.erase(i);
  }

  // The answer of one of copy `c`'s saves.
  void outcome(std::size_t c, Chance& chance) {
    Copy& copy = *copies_[c];
    if (copy.saves.empty()) return;
    auto it = std::next(copy.saves.begin(), static_cast<std::ptrdiff_t>(chance.pick(0, copy.saves.size() - 1)));
    const std::size_t i = it->first;
    const std::size_t n = it->second;
    copy.saves.erase(it);
    std::string row;
    bool left = false;
    {
      std::lock_guard guard(book_);
      row = sends_[n].row;
      left = sends_[n].left;
    }
    // A save that has not left can only fail (its pictures did not go up); one that has
    // left is published, left in the placeholder category, fails, or gets no answer.
    const std::size_t how = left ? chance.pick(0, 4) : 0;
    if (how == 0) {
      say(copy_name(c) + "'s save of item " + std::to_string(i) + " fails");
      {
        std::lock_guard guard(book_);
        sends_[n].live = false;  // before the record lets it go: a look may follow at once
      }
      copy.record->forget(row, kShop);
      return;
    }
    if (how == 1) {
      say(copy_name(c) + "'s save of item " + std::to_string(i) + " gets no answer");
      return;
    }
    PublishMemory m = save_of(row, how == 2 ? State::placeholder : State::published, {});
    m.sent_at = 0;  // the same save's later outcome: its moment stays
    m.sent_boot_id.clear();
    if (m.state == State::published) {
      std::lock_guard guard(book_);
      m.item_id = std::to_string(880000 + ++listings_);
      listing_ids_.push_back(m.item_id);
    } else {
      m.note = "占位";
    }
    say(copy_name(c) + "'s save of item " + std::to_string(i) + " made " +
        (m.item_id.empty() ? std::string("a placeholder") : "listing " + m.item_id));
    {
      std::lock_guard guard(book_);
      sends_[n].state = m.state;
      sends_[n].item_id = m.item_id;
    }
    // Written now, or (a write that failed) by the record's writer later.
    copy.record->remember(row, m);
  }

  // Copy `c` edits its row of item `i` in its list (a price, or the title too), as the
  // editor saves it: the record follows the item to its new version on its writer.
  void edit(std::size_t c, std::size_t i, Chance& chance) {
    Copy& copy = *copies_[c];
    if (edits_[i] >= kEditsAnItem || !copy.record->find(copy.rows[i], kShop)) return;
    const bool retitled = copy.retitled[i] || chance.one_in(3);
    const std::string before = copy.rows[i];
    const std::string after = row_of(i, ++edits_[i], retitled);
    say(copy_name(c) + " edits item " + std::to_string(i) + (retitled ? " (retitled)" : ""));
    {
      // The saves of the version edited follow it.
      std::lock_guard guard(book_);
      for (Send& s : sends_) {
        if (std::find(s.versions.begin(), s.versions.end(), before) != s.versions.end()) s.versions.push_back(after);
      }
    }
    copy.store.put(StoreList::Items, i, marked(after));
    copy.rows[i] = after;
    copy.retitled[i] = retitled;
  }

  // What copy `c`'s readings and holds learn: a listing seen, deleted, moved or missed by a
  // whole look; a hold's first look at item `i`'s save and its lag (all on the writer).
  void learn(std::size_t c, std::size_t i, Chance& chance) {
    PublishRecord& record = *copies_[c]->record;
    std::string id;
    {
      std::lock_guard guard(book_);
      if (!listing_ids_.empty()) id = listing_ids_[chance.pick(0, listing_ids_.size() - 1)];
    }
    const milliseconds lag = std::chrono::minutes(chance.pick(1, 30));
    switch (id.empty() ? 5 : chance.pick(0, 5)) {
      case 0: return record.listing_seen(id, kShop);
      case 1: return record.listing_sighted(id, kShop, clock_);
      case 2: return record.listing_deleted(id, kShop);
      case 3: return record.listing_moved(id, kShop, kListWarehouse, clock_, lag);
      case 4: record.listing_left(id, kShop, clock_, true, lag); return;
      default: {
        const std::optional<PublishMemory> entry = record.find(copies_[c]->rows[i], kShop);
        if (!entry || entry->number == 0) return;
        record.held_since(entry->number, clock_);
        record.hold_lag(entry->number, lag);
      }
    }
  }

  void flush(std::size_t c) {
    say(copy_name(c) + " flushes");
    if (!copies_[c]->record->flush()) {
      fail(copy_name(c) + " could not write: " + readable(copies_[c]->record->write_problem()));
    }
  }

  // Copy `c` ends (what it has not written goes to the disk) and starts again; its saves
  // not answered stay as the record has them.
  void restart(std::size_t c) {
    say(copy_name(c) + " restarts");
    Copy& copy = *copies_[c];
    copy.store.set_rewrite_watcher(nullptr);
    copy.record.reset();
    copy.saves.clear();
    copy.looked.clear();
    start(c);
  }

  // ---- the database's file, changed underneath ----
  // An older copy of the database, for later: VACUUM INTO through a connection of its own,
  // of what the path names once copy `c` has put back what the path should name (another
  // connection opening an older copy put at the path beside the running copies' WAL and
  // shared memory would break the database as SQLite does, not as the record does).
  void snapshot(std::size_t c) {
    copies_[c]->record->learnt_mark();
    snapshot();
  }
  void snapshot() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 10000);
      const fs::path copy = folder_ / ("older-" + std::to_string(snapshots_.size()) + ".db");
      const std::string sql = "VACUUM INTO '" + copy.string() + "'";
      if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
        say("an older copy of the database is made");
        snapshots_.push_back(copy);
      }
    }
    sqlite3_close(db);
  }

  // The database deleted (the .db alone, or all three files), or an older copy of it renamed
  // over it.
  void file_changed(Chance& chance) {
    const std::size_t what = chance.pick(0, snapshots_.empty() ? 1 : 3);
    std::error_code ignored;
    if (what <= 1) {
      say(what == 0 ? "the database's .db file is deleted" : "the database's three files are deleted");
      fs::remove(file_, ignored);
      if (what == 1) {
        fs::remove(fs::path(file_.string() + "-wal"), ignored);
        fs::remove(fs::path(file_.string() + "-shm"), ignored);
      }
      return;
    }
    const fs::path& older = snapshots_[chance.pick(0, snapshots_.size() - 1)];
    const fs::path renamed = folder_ / "renamed.db";
    fs::copy_file(older, renamed, fs::copy_options::overwrite_existing, ignored);
    say("an older copy of the database (" + older.filename().string() + ") is renamed over it");
    fs::rename(renamed, file_, ignored);
  }

  // One copy acts inside another copy's write transaction, before it commits: the file
  // may change there, and the other copy's look and claim of an item of the same title (or
  // a leaving, an answer) runs on a thread of its own, until it waits for the database or
  // ends; then the transaction commits.
  void together(Chance& chance) {
    const std::size_t b = chance.pick(0, copies_.size() - 1);
    std::size_t a = chance.pick(0, copies_.size() - 2);
    if (a >= b) ++a;
    const std::size_t i = chance.pick(0, kItemCount - 1);
    // An item of the same title for the copy inside, when there is one.
    std::size_t j = i;
    for (std::size_t k = 0; k < kItemCount; ++k) {
      if (k != i && std::string(kItems[k].title) == kItems[i].title && chance.one_in(2)) j = k;
    }
    const std::size_t change = chance.pick(0, 5);  // the file changed inside (0 to 2), or not
    const std::size_t inner = chance.pick(0, 3);
    const std::size_t outer = chance.pick(0, 2);
    Chance inside{std::mt19937_64(chance.numbers())};
    say(copy_name(a) + " acts inside a transaction of " + copy_name(b));

    std::mutex lock;
    bool done = false;
    std::thread thread;
    std::atomic<bool> armed{true};
    copies_[b]->record->set_before_commit([&] {
      if (std::this_thread::get_id() != walker_ || !armed.exchange(false)) return;
      if (change == 0) file_changed(inside);
      if (change == 1) snapshot();
      copies_[a]->waits = false;
      thread = std::thread([&] {
        switch (inner) {
          case 0:
          case 1:
            look(a, j);
            claim(a, j);
            break;
          case 2: leave(a, inside); break;
          default: outcome(a, inside); break;
        }
        {
          std::lock_guard guard(lock);
          done = true;
        }
        waited_.notify_all();
      });
      std::unique_lock guard(lock);
      if (!waited_.wait_for(guard, std::chrono::seconds(30), [&] { return done || copies_[a]->waits; })) {
        fail(copy_name(a) + "'s act inside " + copy_name(b) + "'s transaction neither waited nor ended");
      }
    });
    switch (outer) {
      case 0: claim(b, i); break;
      case 1: leave(b, chance); break;
      default: outcome(b, chance); break;
    }
    armed = false;
    copies_[b]->record->set_before_commit({});
    if (thread.joinable()) thread.join();
  }

  // ---- at the end ----
  // Once every copy has written what waited and put the newest back: every copy and the
  // next start know every live save with its last outcome.
  void agree() {
    for (int round = 0; round < 2; ++round) {
      for (std::size_t c = 0; c < copies_.size(); ++c) {
        flush(c);
        copies_[c]->record->look_begins(copies_[c]->rows[0]);
      }
    }
    PublishRecord next_start(file_);
    const auto knows = [&](PublishRecord& record, const Send& s) {
      for (const PublishMemory& e : record.entries_of(s.row, kShop)) {
        if (e.state == s.state && e.item_id == s.item_id && e.title == s.title) return true;
      }
      return false;
    };
    for (const Send& s : sends_) {
      if (!s.live) continue;
      for (std::size_t c = 0; c <= copies_.size(); ++c) {
        PublishRecord& record = c < copies_.size() ? *copies_[c]->record : next_start;
        if (!knows(record, s)) {
          std::string has;
          for (const PublishMemory& e : record.entries_of(s.row, kShop)) {
            has += " [" + std::to_string(e.number) + " state " + std::to_string(static_cast<int>(e.state)) + " " +
                   e.item_id + " " + readable(e.title) + " shop " + e.shop_id + "]";
          }
          fail((c < copies_.size() ? copy_name(c) : std::string("the next start")) + " does not know " +
               send_name(s) + " as state " + std::to_string(static_cast<int>(s.state)) + " " + s.item_id +
               "; it knows" + (has.empty() ? std::string(" none") : has));
          return;
        }
      }
    }
  }

  const std::uint64_t seed_;
  const fs::path folder_;
  const fs::path file_;
  const std::string name_;
  const bool say_steps_;
  platform::ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56))};
  std::vector<std::unique_ptr<Copy>> copies_;
  std::vector<int> edits_;
  std::vector<fs::path> snapshots_;
  std::thread::id walker_;
  // Guards what follows (the walk's thread and an act on a thread of its own).
  mutable std::mutex book_;
  std::condition_variable_any waited_;
  std::vector<Send> sends_;
  std::vector<std::string> listing_ids_;
  std::uint64_t listings_ = 0;
  int step_ = 0;
  std::string failure_;
};

// As many walks as take about a minute; fewer where the threads run many times slower (a
// claim decided in one transaction and written in another breaks the second walk, a file
// changed twice before every copy noticed the first change the first walk, a look that
// misses an edit not yet written the 38th).
#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kSeeds = 300;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kSeeds = 1000;
#else
constexpr std::uint64_t kSeeds = 2000;
#endif
constexpr int kSteps = 40;

std::optional<std::uint64_t> number_from_environment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::strtoull(text, nullptr, 10);
}

TEST(PublishRecordCopiesWalk, TwoAndThreeCopiesOnOneDatabaseKeepEveryRuleAtEveryStep) {
  const std::optional<std::uint64_t> replay = number_from_environment("TAVRILO_WALK_SEED");
  const std::uint64_t seeds = replay ? 1 : number_from_environment("TAVRILO_WALK_SEEDS").value_or(kSeeds);
  for (const int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) std::signal(signal, on_death);
  for (std::uint64_t n = 0; n < seeds; ++n) {
    const std::uint64_t seed = replay.value_or(n + 1);
    const std::size_t copies = seed % 2 == 0 ? 2 : 3;
    const std::string named = "seed " + std::to_string(seed) + " (" + std::to_string(copies) +
                              " copies; replay with TAVRILO_WALK_SEED=" + std::to_string(seed) + ")";
    bool walked = false;
    std::string failure;
    {
      tavrilo::test::MemoryFolder folder;
      Walk walk(seed, copies, folder.path(), named, replay.has_value());
      walked = walk.run(kSteps);
      failure = walk.failed();
    }
    if (!walked) {
      ADD_FAILURE() << named << ": " << failure;
      break;
    }
  }
  for (const int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) std::signal(signal, SIG_DFL);
}

}  // namespace
}  // namespace tavrilo::items::copies_walk
