// Two and three copies of the program on one folder, driven through seeded random walks of
// what copies do: looks and claims of items (some of one title), saves leaving, answers and
// failures, sightings of listings, holds whose first looks and lags differ from copy to copy,
// listings deleted or moved by the shop items window, missed by a whole look or seen again,
// edits of published rows, the file deleted underneath, the lock file taken away while a
// copy reads or writes under it and another copy acts meanwhile, a copy stopped in the
// middle of a catch-up while the others go on, a copy restarted and the machine rebooted. A
// copy claims a row as the publishing loop does, after its look and only where the look
// showed no save of the item or its title. After every step: no copy has died, no two copies
// were told "claimed" for one item (or title) within each other's look and claim, nor both
// let a save leave, unless one of them failed first; no end a copy's hold, or its wait for a
// listing that left the lists, named moved earlier, nor did such a wait end but by a sighting
// after it; a deletion a copy knew stays; every copy could write. At the end every copy, and
// the next start, knows every entry with its marks as the others do.
//
// A failing walk names its seed; TAVRILO_WALK_SEED=<seed> replays that one walk alone (its
// steps said on the way), TAVRILO_WALK_SEEDS=<count> runs more.

#include "items/publish_record.h"

#include "items/item_record.h"
#include "items/item_store.h"
#include "items/whole_day_file.h"
#include "platform/clock.h"
#include "platform/program_folder.h"
#include "support/gbk.h"
#include "support/item_lines.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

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
#include <set>
#include <string>
#include <thread>
#include <tuple>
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

// The items of a walk: two of them share a title (the shop counts them as duplicates, so
// the record counts a save of either as a save of the title).
struct Item {
  const char* title;
  const char* price;
};
constexpr Item kItems[] = {{"连衣裙", "100"}, {"衬衫", "80"}, {"连衣裙", "120"}, {"半身裙", "60"}};
constexpr std::size_t kItemCount = std::size(kItems);

std::string row_of(std::size_t item, int edits) {
  const std::string price = std::to_string(std::stoi(kItems[item].price) + edits);
  const std::string cover = "http://pic.example/" + std::to_string(item) + ".jpg";
  return tavrilo::test::item_line({{2, kItems[item].title}, {6, price}, {13, cover}});
}

// A moment of the walk's own: every call to a copy begins and ends at one.
using Tick = std::uint64_t;

struct Copy {
  std::unique_ptr<PublishRecord> record;
  milliseconds lag{0};                // its listing-lag setting
  std::vector<std::string> rows;      // its row of each item
  // Its last look at each item: the row it looked for (the one the claim after it sends,
  // whatever edits of the row come meanwhile) and the tick the look ended.
  std::map<std::size_t, std::pair<std::string, Tick>> looked;
  // Its saves claimed and not yet answered, by item: the row it claimed (the one the save
  // sends, whatever edits of the row come meanwhile), the claim (claims_) and whether it
  // has left.
  struct Save {
    std::string row;
    std::size_t claim = 0;
    std::optional<std::size_t> left;  // its leaving (sent_)
  };
  std::map<std::size_t, Save> saves;
  // The ends its holds named, by entry number: a row of the entry's item, the save's
  // moment, the end (ms on the steady clock).
  struct Named {
    std::string row;
    std::int64_t sent_at = 0;
    std::int64_t end_ms = 0;
  };
  std::map<std::uint64_t, Named> named;
  // The waits for listings that left the lists it named, by listing: when the leaving began
  // and the end (wall ms); and the listings it knew deleted.
  struct LeftNamed {
    std::int64_t at_ms = 0;
    std::int64_t end_ms = 0;
  };
  std::map<std::string, LeftNamed> left_named;
  std::set<std::string> known_deleted;
};

// A save told to go (a claim, or a save leaving): by whom, of which title, the window
// within which another copy's such line refuses it, and when it failed for a reason the
// back-end gave (its entry let go: it made no listing) if it did.
struct Told {
  std::size_t copy = 0;
  std::string title;
  Tick since = 0;
  Tick end = 0;
  std::optional<Tick> failed;
  // Whether it may still make a listing at `moment`.
  bool live_at(Tick moment) const { return !failed || *failed > moment; }
};

class Walk {
 public:
  Walk(std::uint64_t seed, std::size_t copies, const fs::path& folder, std::string name, bool say_steps)
      : seed_(seed),
        file_(folder / std::string(kPublishRecordFileName)),
        name_(std::move(name)),
        say_steps_(say_steps) {
    clock_.advance(std::chrono::hours(5));
    const milliseconds lags[] = {std::chrono::minutes(30), std::chrono::seconds(60), std::chrono::minutes(5)};
    for (std::size_t c = 0; c < copies; ++c) {
      Copy copy;
      copy.record = started();
      copy.lag = lags[c];
      for (std::size_t i = 0; i < kItemCount; ++i) copy.rows.push_back(row_of(i, 0));
      copies_.push_back(std::move(copy));
    }
    edits_.assign(kItemCount, 0);
  }

  // Runs `steps` steps, checking after each; false at the first rule broken (`failure`).
  bool run(int steps) {
    for (step_ = 1; step_ <= steps && failure_.empty(); ++step_) {
      // Each step's chances of its own: one that went otherwise (a read that had nothing to
      // read, as another thread of a copy read it first) changes no later step.
      random_.seed(seed_ * 1000 + static_cast<std::uint64_t>(step_));
      std::snprintf(dying_note, sizeof dying_note, "\nthe copies' walk of %s died at step %d\n", name_.c_str(),
                    step_);
      clock_.advance(milliseconds(pick(0, 90'000)));
      act();
      settle();
      check_ends();
      check_leavings();
    }
    if (failure_.empty()) agree();
    return failure_.empty();
  }
  const std::string& failure() const { return failure_; }

 private:
  // A copy of the program started on the folder.
  std::unique_ptr<PublishRecord> started() {
    auto record = std::make_unique<PublishRecord>(file_);
    // Another copy's lock is waited for in tries without a pause of real time.
    platform::LockWait waits;
    waits.clock = &clock_;
    waits.sleep = [](milliseconds, std::stop_token stop) {
      std::this_thread::yield();
      return !stop.stop_requested();
    };
    record->set_lock_waits(std::move(waits));
    return record;
  }

  // ---- chance ----
  std::size_t pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  bool chance(std::size_t in) { return pick(1, in) == 1; }
  std::size_t any_copy() { return pick(0, copies_.size() - 1); }
  std::size_t other_copy(std::size_t than) {
    const std::size_t c = pick(0, copies_.size() - 2);
    return c >= than ? c + 1 : c;
  }
  std::size_t any_item() { return pick(0, kItemCount - 1); }

  Tick tick() { return ++ticks_; }
  void say(const std::string& what) {
    if (say_steps_) std::fprintf(stderr, "  step %d: %s\n", step_, readable(what).c_str());
  }
  void fail(const std::string& why) {
    if (failure_.empty()) failure_ = "step " + std::to_string(step_) + ": " + why;
  }
  fs::path lock_file() const { return fs::path(file_).replace_extension(".lock"); }
  std::int64_t now_ms() const {
    return std::chrono::duration_cast<milliseconds>(clock_.now().time_since_epoch()).count();
  }
  std::int64_t steady_ms() const {
    return std::chrono::duration_cast<milliseconds>(clock_.steady_now().time_since_epoch()).count();
  }
  PublishMemory save_of(std::size_t item, State state, std::string note) const {
    PublishMemory m;
    m.state = state;
    m.shop_id = kShop;
    m.title = kItems[item].title;
    m.note = std::move(note);
    const platform::BootTime boot = clock_.boot_now();
    m.sent_at = now_ms();
    m.sent_boot_id = boot.boot_id;
    m.sent_boot_ms = boot.since_boot.count();
    return m;
  }

  // ---- what a copy does (each may be nested in another copy's read or write) ----
  void act() {
    const std::size_t roll = pick(1, 100);
    const std::size_t c = any_copy();
    const std::size_t i = any_item();
    if (roll <= 15) return look(c, i);
    if (roll <= 28) return claim(c, i);
    if (roll <= 35) return leave(c);
    if (roll <= 46) return outcome(c, i);
    if (roll <= 51) return seen(c);
    if (roll <= 59) return hold(c, i);
    if (roll <= 63) return edit(c, i);
    if (roll <= 73) return listing_acts(c);
    if (roll <= 77) return file_deleted();
    if (roll <= 80) return restarted(c);
    if (roll <= 81) return rebooted();
    if (roll <= 93) return lock_file_taken_away(c);
    return stopped_in_catch_up(c);
  }
  // One of the acts above on `c` that another copy's hook may run.
  void any_act_of(std::size_t c) {
    const std::size_t i = any_item();
    switch (pick(0, 5)) {
      case 0: return look(c, i);
      case 1: return claim(c, i);
      case 2: return outcome(c, i);
      case 3: return seen(c);
      case 4: return listing_acts(c);
      default: return leave(c);
    }
  }

  void look(std::size_t c, std::size_t i) {
    say("copy " + std::to_string(c) + " looks at " + std::to_string(i));
    tick();
    copies_[c].record->look_begins(copies_[c].rows[i]);
    copies_[c].looked[i] = {copies_[c].rows[i], tick()};
  }

  // The claim of a row after its look, as the publishing loop makes it: only where the
  // look showed no save of the item, nor of its title, in the shop (the loop holds such a
  // row, or looks for its listing in the shop, which this walk has none of).
  void claim(std::size_t c, std::size_t i) {
    if (!copies_[c].looked.contains(i)) look(c, i);
    const auto [row, since] = copies_[c].looked[i];
    copies_[c].looked.erase(i);
    const PublishRecord& record = *copies_[c].record;
    if (!record.entries_of(row, kShop).empty()) return;
    if (!record.others_of(row, kShop, PublishRecord::Others::titled).empty()) return;
    say("copy " + std::to_string(c) + " claims " + std::to_string(i));
    tick();
    const PublishRecord::Claim made =
        copies_[c].record->claim(row, save_of(i, State::unsettled, std::string(kStatusSaveNotLeft)));
    const Tick ended = tick();
    if (made.outcome != Outcome::claimed) return;
    // No other copy claimed the title, its save still able to make a listing, since the look.
    told_once(claims_, {c, kItems[i].title, since, ended, std::nullopt}, "claimed");
    // (A claim the copy made before and did not answer is one no save follows now.)
    copies_[c].saves[i] = {row, claims_.size() - 1, std::nullopt};
  }

  void leave(std::size_t c) {
    std::vector<std::size_t> claimed;
    for (const auto& [item, save] : copies_[c].saves) {
      if (!save.left) claimed.push_back(item);
    }
    if (claimed.empty()) return;
    const std::size_t i = claimed[pick(0, claimed.size() - 1)];
    Copy::Save& save = copies_[c].saves[i];
    const Tick since = claims_[save.claim].end;
    say("copy " + std::to_string(c) + " lets the save of " + std::to_string(i) + " leave");
    tick();
    const PublishRecord::Claim left = copies_[c].record->claim(
        save.row, save_of(i, State::unsettled, std::string(kStatusSaveUnanswered)), {}, PublishRecord::Since::claim);
    const Tick ended = tick();
    if (left.outcome != Outcome::claimed) {
      copies_[c].saves.erase(i);  // it does not go
      return;
    }
    // Nor did another copy claim the title, or let such a save leave, since this copy's claim.
    told_once(claims_, {c, kItems[i].title, since, ended, std::nullopt}, "claimed", false);
    told_once(sent_, {c, kItems[i].title, since, ended, std::nullopt}, "sent");
    save.left = sent_.size() - 1;
  }

  // A save told to go (`made`) is the only one of its title, of those that may still make a
  // listing, within its window; kept among `told` when `keep`.
  void told_once(std::vector<Told>& told, const Told& made, const char* what, bool keep = true) {
    for (const Told& other : told) {
      if (other.copy != made.copy && other.title == made.title && other.end > made.since &&
          other.live_at(made.end)) {
        fail("copies " + std::to_string(other.copy) + " and " + std::to_string(made.copy) + " both " + what + " " +
             readable(made.title));
      }
    }
    if (keep) told.push_back(made);
  }

  // The answer of one of copy `c`'s saves (the first after item `from` it has claimed).
  void outcome(std::size_t c, std::size_t from) {
    auto it = copies_[c].saves.lower_bound(from);
    if (it == copies_[c].saves.end()) it = copies_[c].saves.begin();
    if (it == copies_[c].saves.end()) return;
    const std::size_t i = it->first;
    const Copy::Save save = it->second;
    copies_[c].saves.erase(it);
    PublishRecord& record = *copies_[c].record;
    const std::string& row = save.row;
    tick();
    switch (pick(0, 4)) {
      case 0:
        say("copy " + std::to_string(c) + "'s save of " + std::to_string(i) + " fails");
        record.forget(row, kShop);
        claims_[save.claim].failed = ticks_;
        if (save.left) sent_[*save.left].failed = ticks_;
        break;
      case 1: {
        say("copy " + std::to_string(c) + " keeps a placeholder of " + std::to_string(i));
        PublishMemory m = save_of(i, State::placeholder, "占位");
        m.sent_at = 0;  // the same save's later outcome
        m.sent_boot_id.clear();
        record.remember(row, m);
        break;
      }
      default: {
        const std::string id = std::to_string(880000 + ++listings_);
        say("copy " + std::to_string(c) + " publishes " + std::to_string(i) + " as " + id);
        PublishMemory m = save_of(i, State::published, {});
        m.item_id = id;
        if (chance(2)) {
          m.sent_at = 0;  // the same save's answer
          m.sent_boot_id.clear();
        }
        listing_ids_.push_back(id);
        record.remember(row, m);
      }
    }
    tick();
  }

  void seen(std::size_t c) {
    if (listing_ids_.empty()) return;
    const std::string& id = listing_ids_[pick(0, listing_ids_.size() - 1)];
    say("copy " + std::to_string(c) + " sees listing " + id);
    tick();
    copies_[c].record->listing_seen(id, kShop);
    tick();
  }

  // What the shop items window and a look learn of a listing leaving the lists: deleted or
  // moved there, missed by a whole look, seen again.
  void listing_acts(std::size_t c) {
    if (listing_ids_.empty()) return;
    const std::string& id = listing_ids_[pick(0, listing_ids_.size() - 1)];
    Copy& copy = copies_[c];
    tick();
    switch (pick(0, 3)) {
      case 0:
        say("copy " + std::to_string(c) + " deletes listing " + id);
        copy.record->listing_deleted(id, kShop);
        break;
      case 1: {
        const bool on_sale = chance(2);
        say("copy " + std::to_string(c) + " moves listing " + id + (on_sale ? " on sale" : " into the warehouse"));
        copy.record->listing_moved(id, kShop, on_sale ? kListOnSale : kListWarehouse, clock_, copy.lag);
        name_leaving(c, id);
        break;
      }
      case 2:
        say("copy " + std::to_string(c) + "'s whole look misses listing " + id);
        copy.record->listing_left(id, kShop, clock_, true, copy.lag);
        name_leaving(c, id);
        break;
      default:
        say("copy " + std::to_string(c) + " sights listing " + id);
        copy.record->listing_sighted(id, kShop, clock_);
        sighted_[id] = now_ms();
        break;
    }
    tick();
  }

  // What copy `c` knows of listing `id` leaving the lists.
  PublishRecord::ListingLeft left_of(std::size_t c, const std::string& id) {
    return copies_[c].record->listing_left(id, kShop, clock_, false, milliseconds(0));
  }
  // The end copy `c`'s wait for listing `id` names now, as a row would.
  void name_leaving(std::size_t c, const std::string& id) {
    const PublishRecord::ListingLeft left = left_of(c, id);
    using Leaving = PublishRecord::ListingLeaving;
    if (left.how != Leaving::moved && left.how != Leaving::vanished) return;
    Copy::LeftNamed& named = copies_[c].left_named[id];
    named.at_ms = std::max(named.at_ms, now_ms() - left.ago.count());
    named.end_ms = std::max(named.end_ms, now_ms() + (left.lag - left.ago).count());
  }

  // Copy `c` ends (what it has not written goes to the disk) and starts again.
  void restarted(std::size_t c) {
    say("copy " + std::to_string(c) + " restarts");
    copies_[c].record.reset();
    copies_[c].record = started();
    copies_[c].saves.clear();
    copies_[c].looked.clear();
  }

  // The machine reboots: every copy ends, and starts again in a boot of its own.
  void rebooted() {
    say("the machine reboots");
    for (Copy& copy : copies_) copy.record.reset();
    char boot[33];
    std::snprintf(boot, sizeof boot, "%016llx%016llx", static_cast<unsigned long long>(seed_),
                  static_cast<unsigned long long>(step_));
    clock_.reboot(boot);
    for (Copy& copy : copies_) {
      copy.record = started();
      copy.saves.clear();
      copy.looked.clear();
    }
  }

  void hold(std::size_t c, std::size_t i) {
    Copy& copy = copies_[c];
    const std::optional<PublishMemory> entry = copy.record->find(copy.rows[i], kShop);
    if (!entry || entry->number == 0) return;
    say("copy " + std::to_string(c) + " holds entry " + std::to_string(entry->number));
    const milliseconds held = copy.record->held_since(entry->number, clock_);
    const milliseconds lag = copy.record->hold_lag(entry->number, copy.lag);
    const std::int64_t end = steady_ms() - held.count() + lag.count();
    const auto named = copy.named.find(entry->number);
    if (named != copy.named.end() && named->second.sent_at == entry->sent_at) {
      if (end < named->second.end_ms) fail("a hold asked again names an earlier end than before");
      named->second.end_ms = std::max(named->second.end_ms, end);
    } else {
      copy.named[entry->number] = {copy.rows[i], entry->sent_at, end};
    }
  }

  void edit(std::size_t c, std::size_t i) {
    Copy& copy = copies_[c];
    if (edits_[i] >= 2 || !copy.record->find(copy.rows[i], kShop)) return;
    say("copy " + std::to_string(c) + " edits " + std::to_string(i));
    const std::string edited = row_of(i, ++edits_[i]);
    ItemStore store;
    store.set_rewrite_watcher(copy.record.get());
    store.append_all(StoreList::Items, {"1|0|" + copy.rows[i].substr(4)});
    store.put(StoreList::Items, 0, "1|0|" + edited.substr(4));
    store.set_rewrite_watcher(nullptr);
    copy.rows[i] = edited;
  }

  // The file deleted underneath while every copy knows all it holds: the next copy to write
  // writes it anew whole, and the others read it again. (A copy that had not read all of it
  // would write it anew from an older view, which no copy can tell from a newer one: lines
  // name no order between copies but the file's own.)
  void file_deleted() {
    // (A look may give a copy a line to write: what it learnt of a listing before it knew its
    // entry. Once written, the others read it.)
    for (int round = 0; round < 2; ++round) {
      for (std::size_t c = 0; c < copies_.size(); ++c) look(c, 0);
      settle();
    }
    for (std::size_t c = 0; c < copies_.size(); ++c) look(c, 0);
    say("the record's file is deleted");
    fs::remove(file_);
  }

  // The lock file taken away while copy `c` reads or writes under it, and another copy acts
  // under the one it makes anew.
  void lock_file_taken_away(std::size_t c) {
    const std::size_t other = other_copy(c);
    const bool reading = chance(2);
    say("the lock file is taken away while copy " + std::to_string(c) + (reading ? " reads" : " writes"));
    // Only while this copy acts: its writer may write the file anew on its own later.
    std::atomic<bool> armed{false};
    const auto meanwhile = [&] {
      if (!armed.exchange(false)) return;
      fs::remove(lock_file());
      any_act_of(other);
    };
    PublishRecord& record = *copies_[c].record;
    if (reading) {
      record.set_part_reader([&](int fd, char* into, std::size_t size, std::uint64_t offset) -> long {
        const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
        if (got == 0) meanwhile();
        return got;
      });
    } else {
      record.set_part_writer([&](int fd, std::string_view part) {
        meanwhile();
        return backup_part_write(fd, part);
      });
    }
    const std::size_t i = any_item();
    const std::size_t what = pick(0, 2);
    armed = true;
    switch (what) {
      case 0: claim(c, i); break;
      case 1: outcome(c, i); break;
      default: look(c, i); break;
    }
    armed = false;
    record.set_part_reader({});
    record.set_part_writer({});
  }

  // Copy `c` stopped in the middle of a catch-up (a debugger, a slow disk): its look holds at
  // its first read while the lock file is taken away and the others act.
  void stopped_in_catch_up(std::size_t c) {
    say("copy " + std::to_string(c) + " stops in a catch-up");
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool let_go = false;
    bool ended = false;
    PublishRecord& record = *copies_[c].record;
    record.set_part_reader([&](int fd, char* into, std::size_t size, std::uint64_t offset) -> long {
      std::unique_lock guard(lock);
      if (!let_go) {
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return let_go; });
      }
      return ::pread(fd, into, size, static_cast<off_t>(offset));
    });
    const std::size_t i = any_item();
    std::thread looking([&] {
      record.look_begins(copies_[c].rows[i]);
      std::lock_guard guard(lock);
      ended = true;
      changed.notify_all();
    });
    bool stopped = false;
    {
      std::unique_lock guard(lock);
      changed.wait(guard, [&] { return held || ended; });
      stopped = held;
    }
    if (stopped) {
      fs::remove(lock_file());
      for (std::size_t n = pick(1, 3); n > 0; --n) any_act_of(other_copy(c));
    }
    {
      std::lock_guard guard(lock);
      let_go = true;
    }
    changed.notify_all();
    looking.join();
    record.set_part_reader({});
    copies_[c].looked[i] = {copies_[c].rows[i], tick()};
  }

  // ---- after every step ----
  // Every copy's lines on the disk.
  void settle() {
    for (std::size_t c = 0; c < copies_.size(); ++c) {
      if (!copies_[c].record->flush()) {
        fail("copy " + std::to_string(c) + " could not write: " + readable(copies_[c].record->write_problem()));
      }
    }
  }

  // No end a copy's hold named moved earlier while the save is the same.
  void check_ends() {
    for (std::size_t c = 0; c < copies_.size(); ++c) {
      Copy& copy = copies_[c];
      for (auto it = copy.named.begin(); it != copy.named.end();) {
        const std::uint64_t number = it->first;
        std::optional<PublishMemory> now;
        for (const PublishMemory& e : copy.record->entries_of(it->second.row, kShop)) {
          if (e.number == number) now = e;
        }
        if (!now || now->sent_at != it->second.sent_at) {
          it = copy.named.erase(it);  // gone, or a save of its own
          continue;
        }
        const std::int64_t end = steady_ms() - copy.record->held_since(number, clock_).count() + now->hold_lag_ms;
        if (end < it->second.end_ms) {
          fail("the end copy " + std::to_string(c) + "'s hold of entry " + std::to_string(number) + " named moved " +
               std::to_string(it->second.end_ms - end) + " ms earlier (lag now " + std::to_string(now->hold_lag_ms) +
               " ms)");
        }
        ++it;
      }
    }
  }

  // No end a copy's wait for a listing that left the lists named moved earlier, nor did the
  // wait end but by a sighting after the leaving began (a listing no entry knows any more
  // aside); a deletion a copy knew stays.
  void check_leavings() {
    using Leaving = PublishRecord::ListingLeaving;
    for (std::size_t c = 0; c < copies_.size(); ++c) {
      Copy& copy = copies_[c];
      for (const std::string& id : listing_ids_) {
        if (copy.record->listed_as(id, kShop).empty()) {
          copy.left_named.erase(id);
          copy.known_deleted.erase(id);
          continue;
        }
        const PublishRecord::ListingLeft left = left_of(c, id);
        if (copy.known_deleted.contains(id) && left.how != Leaving::deleted) {
          fail("copy " + std::to_string(c) + " no longer knows listing " + id + " deleted");
        }
        if (left.how == Leaving::deleted) {
          copy.known_deleted.insert(id);
          copy.left_named.erase(id);
          continue;
        }
        const auto named = copy.left_named.find(id);
        if (named == copy.left_named.end()) continue;
        if (left.how == Leaving::none) {
          const auto sighting = sighted_.find(id);
          if (sighting == sighted_.end() || sighting->second <= named->second.at_ms) {
            fail("copy " + std::to_string(c) + "'s wait for listing " + id + " ended without a sighting after it");
          }
          copy.left_named.erase(named);
          continue;
        }
        const std::int64_t end = now_ms() + (left.lag - left.ago).count();
        if (end < named->second.end_ms) {
          fail("the end copy " + std::to_string(c) + "'s wait for listing " + id + " named moved " +
               std::to_string(named->second.end_ms - end) + " ms earlier");
        }
      }
    }
  }

  // At the end, once each copy has read what the others wrote: every copy and the next
  // start know every entry of every item's rows alike, with its marks.
  void agree() {
    // (What a copy learnt of a listing before it knew an entry of it goes into its entries'
    // lines as the look that learns the entry ends: a round more.)
    for (int round = 0; round < 3; ++round) {
      for (Copy& copy : copies_) {
        copy.record->flush();
        copy.record->look_begins(copy.rows[0]);
      }
    }
    PublishRecord next_start(file_);
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < kItemCount; ++i) {
      for (int e = 0; e <= edits_[i]; ++e) rows.push_back(row_of(i, e));
    }
    using Known = std::tuple<std::uint64_t, State, std::string, std::string, std::string, std::int64_t, bool,
                             std::string, std::int64_t, std::int64_t, int, std::string, std::int64_t, std::int64_t>;
    const auto known = [&](PublishRecord& record, const std::string& row) {
      std::vector<Known> out;
      for (const PublishMemory& e : record.entries_of(row, kShop)) {
        // What it knows of the listing's leaving, as a look asks it.
        const PublishRecord::ListingLeft left = record.listing_left(e.item_id, kShop, clock_, false, milliseconds(0));
        out.emplace_back(e.number, e.state, e.item_id, e.title, e.note, e.sent_at, e.seen, e.looked_boot_id,
                         e.looked_boot_ms, e.hold_lag_ms, static_cast<int>(left.how), left.list, left.ago.count(),
                         left.lag.count());
      }
      std::sort(out.begin(), out.end());
      return out;
    };
    const auto said = [](const std::vector<Known>& entries) {
      std::string text;
      for (const Known& e : entries) {
        text += " [" + std::to_string(std::get<0>(e)) + " state " + std::to_string(static_cast<int>(std::get<1>(e))) +
                " id " + std::get<2>(e) + " sent " + std::to_string(std::get<5>(e)) + " seen " +
                std::to_string(std::get<6>(e)) + " look " + std::to_string(std::get<8>(e)) + " lag " +
                std::to_string(std::get<9>(e)) + " left " + std::to_string(std::get<10>(e)) + std::get<11>(e) +
                " ago " + std::to_string(std::get<12>(e)) + " lag " + std::to_string(std::get<13>(e)) + "]";
      }
      return text;
    };
    for (const std::string& row : rows) {
      const std::vector<Known> next = known(next_start, row);
      for (std::size_t c = 0; c < copies_.size(); ++c) {
        const std::vector<Known> here = known(*copies_[c].record, row);
        if (here != next) {
          fail("copy " + std::to_string(c) + " knows" + said(here) + " of a row of " +
               readable(publish_sent_title(row)) + ", the next start" + said(next));
          return;
        }
      }
    }
  }

  const std::uint64_t seed_;
  std::mt19937_64 random_;
  const fs::path file_;
  const std::string name_;
  const bool say_steps_;
  platform::ManualClock clock_{std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 56))};
  std::vector<Copy> copies_;
  std::vector<int> edits_;
  std::vector<Told> claims_;
  std::vector<Told> sent_;
  std::vector<std::string> listing_ids_;
  std::map<std::string, std::int64_t> sighted_;  // the latest sighting of each listing (wall ms)
  std::uint64_t listings_ = 0;
  Tick ticks_ = 0;
  int step_ = 0;
  std::string failure_;
};

// As many walks as take a few seconds: fewer where the threads run many times slower (the
// first 60 find a crash on an entry never had, two copies told "claimed" and a hold cut by
// another copy's shorter lag, each put back).
#if defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kSeeds = 12;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kSeeds = 60;
#else
constexpr std::uint64_t kSeeds = 200;
#endif
constexpr int kSteps = 40;

std::optional<std::uint64_t> number_from_environment(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::strtoull(text, nullptr, 10);
}

TEST(PublishRecordCopiesWalk, TwoAndThreeCopiesOnOneFolderKeepEveryRuleAtEveryStep) {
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
      tavrilo::test::TempFolder folder;
      Walk walk(seed, copies, folder.path(), named, replay.has_value());
      walked = walk.run(kSteps);
      failure = walk.failure();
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
