#pragma once
// What the program knows of every item save that went out to the marketplace, kept in a
// small file of the program folder so that a reopened publishing window, a restart and an
// imported backup still know it.
//
// A save whose request went out has an outcome of three kinds: the shop holds the item
// (published, with its id when the answer named one), the first of the two anti-merge
// saves made it and the second never settled (placeholder), or nobody knows (unsettled: a
// time-out, a stop, an answer that could not be read, a program killed mid-request). Each
// is written before anything could act on it: "unsettled" before the request goes, the
// outcome once the answer is read. A save that failed for a reason the back-end gave
// leaves nothing behind. Publishing looks an item with an entry up in the shop's goods
// before it sends it again.
//
// An item is known by the digests of its record's versions: the record without its first
// two fields (the published mark and the origin, which publishing and the editor change
// without changing the item). A rewrite of the item in the item store (an editor save, a
// batch edit) adds the new version's digest, so the edited item, and a backup holding a
// recent version of it, is still known, while the stored item-list format stays as it is.
// Only the row that was published counts as the item: the row this run sent, or a record
// carrying the published mark; a copy of the row changed into another item stays apart.
// An entry keeps the version sent and the last few, so repeated edits cost the same.
// Entries are kept per shop, so that one list can be published into a second shop; the
// titles the saves sent are known too, because the shop counts two listings of one title
// as duplicates. A shop not known counts as any shop, on either side: an entry whose save
// knew no shop counts in every shop, and where the login's shop is not known (an answer
// without its id) every entry counts: a shop the program cannot name is never another shop.
//
// The record is an SQLite database in the program folder (publish_record_database.h), which
// every copy of the program on the folder opens: each decision (a claim, the claim again as
// the save leaves, an outcome, a forgetting) is one transaction that reads what every copy
// committed and writes under the database's write lock, so that no copy decides from a view
// another copy's change has made stale; nothing of the record is kept in memory between two
// decisions. What nothing waits for (an edit's versions, what readings and holds learnt) goes
// on a writer thread of the record's own, in transactions of many (publish_record_writer.h):
// an edit never waits for the disk, and a claim finds the item by the versions an edit not
// yet written gave it. The text record of earlier releases is taken into the database at the
// first start (publish_record_migration.h).
//
// Two copies of the program on one folder never both send an item: the claim of a save (the
// "unsettled" entry written before its pictures go, and again as its request leaves) is
// written only when no other copy wrote an outcome of the item, nor sent its title into the
// shop, since the item's look began.
//
// This class is what the rest of the program sees of the record: its rules
// (publish_record_rules.h, publish_record_decisions.h) over its storage.

#include "items/item_store.h"
#include "platform/clock.h"
#include "platform/file_lock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::items {

inline constexpr std::string_view kPublishRecordFileName = "publish_record.db";
// The record as earlier releases kept it, beside the database: taken in once.
inline constexpr std::string_view kPublishRecordTextFileName = "publish_record.txt";

// Statuses a row shows from what the record knows (the list's column 1 after a restart or
// an import, and in the publishing list before a run looks in the shop).
inline constexpr std::string_view kStatusEditedSincePublished = "已发布，此后已修改";
// A save that got no answer: the back-end may have made the item.
inline constexpr std::string_view kStatusSaveUnanswered = "保存无应答，请到店铺确认是否已发布";
inline constexpr std::string_view kStatusIdLead = "，商品ID：";
// The note of a save's claim, written before its pictures go: its request has not left
// (the line written as it leaves says kStatusSaveUnanswered). Its moment is the claim's,
// which no status names as the save's; one that never leaves (a kill during the uploads,
// another copy's uploads still going) cannot have made the item.
inline constexpr std::string_view kStatusSaveNotLeft = "已开始发布，保存尚未发出";
// After the copy waited for (platform::lock_holder_text): another copy is inside a
// transaction of the record (a copy stopped in a debugger, a suspended session) and this one
// waits.
inline constexpr std::string_view kStatusRecordHeldTail = "正占用发布记录，正在等待它放开……";
// A record of a schema newer than this program's (a newer program on the folder made it):
// this program never writes it, and sends no save while it is the record.
// Told at the start (lead, the file, middle, the format, tail), as the reason a save's line
// could not be written, and in the publishing window.
inline constexpr std::string_view kRecordNewerLead = "发布记录文件 ";
inline constexpr std::string_view kRecordNewerMiddle = " 是较新版本的本程序写的（格式版本 ";
inline constexpr std::string_view kRecordNewerTail = "），本程序不会改写它，也不会发布商品；请用较新版本的本程序发布";
inline constexpr std::string_view kRecordNewerReason = "发布记录是较新版本的本程序写的，本程序不改写它";
inline constexpr std::string_view kStatusRecordNewer =
    "发布记录是较新版本的本程序写的，本程序不改写它，暂不发布；请用较新版本的本程序发布";

// How a call that writes the record waits while another copy of the program is inside a
// transaction of it: the wait ends with `stop` (nothing of the call is then decided, and
// its change is not taken for written), and `told` gets, once a moment has passed, the
// status naming the copy waited for (GBK), on the waiting thread.
struct RecordWait {
  std::stop_token stop;
  std::function<void(const std::string& status)> told;
};

// What the program learnt of a listing leaving the shop's goods lists: the shop items window
// deleted it (the back-end answered success), or moved it to the other list; or a whole look
// missed it otherwise (vanished).
enum class ListingLeaving { none, deleted, moved, vanished };

// The goods lists a move takes a listing to, as the back-end numbers them.
inline constexpr std::string_view kListOnSale = "1";
inline constexpr std::string_view kListWarehouse = "2";

// A moment the record keeps, on both clocks: the boot's id (32 hex digits; empty: not known)
// with the milliseconds since that boot began, and the wall clock (Unix milliseconds; 0: not
// known).
struct PublishMoment {
  std::string boot_id;
  std::int64_t boot_ms = 0;
  std::int64_t at = 0;
  bool known() const { return at > 0 || !boot_id.empty(); }
  bool operator==(const PublishMoment&) const = default;
};

struct PublishMemory {
  enum class State {
    unsettled,    // a save went out; whether it made the item is not known
    placeholder,  // the first anti-merge save made the item; the second did not settle
    published,    // the shop has held the item
  };
  State state = State::unsettled;
  std::string shop_id;  // the shop of the login the save went to; empty: not known
  std::string item_id;  // the shop's item, when known
  std::string title;    // the title the save sent: the item is found by it without an id
  std::string note;     // the status the row showed (an unsettled or placeholder save)
  // When the save request left (Unix milliseconds; 0: not known). A later outcome of the
  // same save keeps it, and the boot's moment beside it.
  std::int64_t sent_at = 0;
  // The same moment on the boot's own clock: the boot's id (32 hex digits; empty: not
  // known) and the milliseconds since that boot began. Within one boot it, not a wall
  // clock that may have been set since, tells how long ago the save left.
  std::string sent_boot_id;
  std::int64_t sent_boot_ms = 0;
  std::string sent_key;           // the version of the item the save sent
  std::vector<std::string> keys;  // every version of the item known
  // Where the record stood (learnt_mark) when another copy last wrote this entry's outcome;
  // 0 when none did.
  std::uint64_t learnt = 0;
  // The item's source (publish_item_source of the record the save sent; empty: not known).
  // remember() and claim() take it from their record when it is not given.
  std::string source;
  // A reading of the shop's goods has shown the listing `item_id` once (listing_seen): one
  // missing from a whole reading since was taken away, while one never shown may be a new
  // listing the goods list does not show yet. A later outcome of the same listing keeps it.
  bool seen = false;
  // When a hold of this save first looked at it (held_since), on the boot's own clock: the
  // boot's id (empty: no look yet) and the milliseconds since that boot began. A later
  // outcome of the same save keeps it.
  std::string looked_boot_id;
  std::int64_t looked_boot_ms = 0;
  // How long a listing of the save no reading has shown yet may lag behind it (milliseconds;
  // 0: none kept): the listing-lag setting in force when such a hold of it first named its
  // end (hold_lag), which it keeps, so that a setting changed since moves no end a row named.
  // A later outcome of the same save keeps it.
  std::int64_t hold_lag_ms = 0;
  // What the program learnt of the listing `item_id` leaving the goods lists (listing_left):
  // how, the list a move took it to ("1" on sale, "2" the warehouse), when (the move, or the
  // first whole look that missed it; none for a deletion) and the listing lag its wait keeps;
  // and when a reading last showed it (seen_at), which ends a leaving before it (a deletion
  // aside). A later outcome of the same listing keeps them.
  ListingLeaving left = ListingLeaving::none;
  std::string left_list;
  PublishMoment left_at;
  std::int64_t left_lag_ms = 0;
  PublishMoment seen_at;
  // Not in the file: the entry's number in the record (0: none).
  std::uint64_t number = 0;
};

// A version digest as two numbers, the first 16 hex digits and the last: the record holds
// hundreds of thousands of them.
struct VersionKey {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool operator==(const VersionKey&) const = default;
};

// The digest that names one version of an item: the record without its fields 1 and 2.
std::string publish_item_key(std::string_view record);
// The digest that names an item's source: its pictures (fields 14 to 19, the covers, the
// colour pictures and the detail groups), which no batch edit changes and a collection of
// the same page gives again: their web addresses where it has any (the files a collection
// cuts long pictures into lie in a folder of that collection's), else its picture files. Another record of the item (a second collection of its page,
// by this copy or another, a move of it again) and an edit of its row have the same source
// whatever their titles say. Empty for a record without pictures: nothing tells its source.
std::string publish_item_source(std::string_view record);

// How long ago a moment the record keeps was, now being `boot` on the boot's clock and
// `now_ms` on the wall clock. The moment is input (a file's): within its own boot the boot's
// clock and the wall clock each tell, and the shorter stands (a wall clock set since, or a
// column damaged, ends no wait early); from another boot, or of a boot not kept, the wall
// clock alone; nothing where neither can tell (no moment, one ahead of its clock or beyond
// what the clock holds, a boot kept but not readable now, which could be this one).
std::optional<std::chrono::milliseconds> publish_moment_ago(std::string_view boot_id, std::int64_t boot_ms,
                                                            std::int64_t wall_ms, const platform::BootTime& boot,
                                                            std::int64_t now_ms);

// Whether the save of an entry has left: anything but a claim whose request has not.
bool publish_save_left(const PublishMemory& save);

// Whether what the record knows in shop `entry_shop` counts in the shop of the login,
// `shop_id`: the same shop, or one of the two not known. A save whose shop was not known
// may have gone to any shop; and a login whose shop the back-end did not name (an answer
// without its id) may be any shop, so no entry is another shop's there: taken for one, an
// entry of the very shop would be passed over and its item sent again.
bool publish_shop_counts(std::string_view entry_shop, std::string_view shop_id);

// The title a save sends for a record: field 3 cleaned, without double quotes.
std::string publish_sent_title(std::string_view record);

// What the record's questions about one item need of its record: its version, its source,
// the title a save sends and its published mark, with its item code (field 9 as the record
// holds it). A look asks many questions of one row; made once from one reading of the
// record's fields and two digests (its content, its pictures), they are handed to each,
// instead of each splitting and digesting the same text again.
struct PublishItemKeys {
  VersionKey version;   // publish_item_key's digest
  VersionKey source;    // publish_item_source's; zeros: the record names no pictures
  std::string title;    // publish_sent_title
  std::string code;     // field 9, uncleaned
  bool published = false;  // item_record_published
  // publish_item_key and publish_item_source as texts.
  std::string version_text() const;
  std::string source_text() const;
};
PublishItemKeys publish_item_keys(std::string_view record);

class PublishRecord final : public ItemRewriteWatcher {
 public:
  // Kept for this object's life only (a database of its own in a temporary folder).
  PublishRecord();
  // The database `file` (made when missing), shared with every copy of the program on its
  // folder. A text record of an earlier release beside it (kPublishRecordTextFileName) is
  // taken in first (read_problem says what of it could not be read). One of a newer schema
  // is never written (read_problem says so). `vfs`: the SQLite VFS to open it with (tests
  // give one that fails writes; empty: the system's).
  explicit PublishRecord(std::filesystem::path file, std::string vfs = {});
  // Writes what waits, within the end bound of set_lock_waits.
  ~PublishRecord() override;
  PublishRecord(const PublishRecord&) = delete;
  PublishRecord& operator=(const PublishRecord&) = delete;

  // What is known of the item of `record` in shop `shop_id`: that shop's entry, else one
  // whose shop is not known; with no shop given, the newest entry of any shop.
  std::optional<PublishMemory> find(std::string_view record, std::string_view shop_id) const;
  // The status a row of `record` shows when this run wrote none: what the newest entry of
  // the item says (published with its id, edited since, the unsettled or placeholder
  // note); empty when nothing is known. With a shop given, only what is known of the item
  // in that shop (or in a shop not known) counts: another shop's listing is no listing of
  // this one.
  std::string status_text(std::string_view record, std::optional<std::string_view> shop_id = std::nullopt) const;
  // Whether the record knows the item of `record` in another shop than `shop_id` and in no
  // entry of that shop or of a shop not known: a published mark then tells of that shop.
  bool known_elsewhere_only(std::string_view record, std::string_view shop_id) const;
  // The same with the item's keys made already (publish_item_keys).
  bool known_elsewhere_only(const PublishItemKeys& item, std::string_view shop_id) const;
  // Whether a save sent `title` into shop `shop_id` (or into a shop not known).
  bool title_sent(std::string_view title, std::string_view shop_id) const;
  // Every entry of the item of `record` in shop `shop_id` or in a shop not known, the
  // shop's own first, each kind newest first (the first is what find() gives): the titles
  // its saves sent are where the shop may hold the item without a known id.
  std::vector<PublishMemory> entries_of(std::string_view record, std::string_view shop_id) const;
  // The same with the item's keys made already (publish_item_keys).
  std::vector<PublishMemory> entries_of(const PublishItemKeys& item, std::string_view shop_id) const;
  // Which entries of records other than the item's own others_of() gives.
  enum class Others {
    // Those whose save sent the title the item goes with: the same item collected apart (by
    // another copy, in another row, moved again), or another item of that title, which the
    // shop would count as a duplicate of it.
    titled,
    // Those of the same item: the title the item goes with and its source (its pictures,
    // publish_item_source) both agree. Neither alone makes two records one item: a copy of
    // a row made into another item keeps its pictures, and another item may take a title.
    same_item,
  };
  // The entries of records other than `record` (not holding its version) that `which`
  // picks, in shop `shop_id` or a shop not known, newest first.
  std::vector<PublishMemory> others_of(std::string_view record, std::string_view shop_id, Others which) const;
  // The same with the item's keys made already (publish_item_keys).
  std::vector<PublishMemory> others_of(const PublishItemKeys& item, std::string_view shop_id, Others which) const;
  // A reading of the shop's goods showed the listing `item_id` in shop `shop_id`: the entries
  // of that listing (in that shop or a shop not known) keep that it was seen; it goes to the
  // disk as an edit's version does (nothing waits for it).
  void listing_seen(std::string_view item_id, std::string_view shop_id);
  // How long ago a hold of the save of entry `number` first looked at it, by `clock`: zero
  // at the first look, which the entry keeps from then on (on the boot's own clock), so that
  // no hold lasts longer than one wait from its first look however many publishing windows
  // look, also across a restart within the boot. No look comes before its save: a look the
  // entry keeps from before the save's moment (a value damaged or edited, zeros) is none,
  // and this one is the first. Zero for an entry that is gone.
  std::chrono::milliseconds held_since(std::uint64_t number, const platform::Clock& clock);
  // The listing lag the hold of entry `number`'s listing keeps: the one it holds already,
  // else `in_force`, kept from then on in the entry (for a restart, a
  // publishing window opened anew, a copy started since), so that a lower setting shortens
  // no hold that has named its end. `in_force` for an entry that is gone.
  std::chrono::milliseconds hold_lag(std::uint64_t number, std::chrono::milliseconds in_force);
  // Where the record stands (its change count, which only grows). A reading of the shop
  // begun before another copy wrote a save's outcome cannot show its listing absent: a look
  // keeps the mark its reading began at, and compares an entry's `learnt`.
  std::uint64_t learnt_mark() const;
  // The listings other copies' outcomes named (the shop item ids their saves made) written
  // after `mark`, in shop `shop_id` or a shop not known, the oldest first (state, shop, item
  // id and title set); `mark` moves on to where the record stands.
  std::vector<PublishMemory> listings_learnt(std::uint64_t& mark, std::string_view shop_id) const;

  // ---- listings that left the goods lists ----
  // A listing the shop's lists no longer show is gone only where the program knows it: the
  // shop items window deleted it (the back-end answered success). One it moved to the other
  // list (on sale, in the warehouse) is looked for there, and the lists show a move only a
  // while after it, as they show a new listing; one that left otherwise (the seller moved it
  // elsewhere, a list that lags) waits the listing lag from the first whole look that missed
  // it. What is learnt of a listing a save made is its entries', so that a restart and another
  // copy on the folder know it: a deletion there is gone at once, and a wait keeps the end it
  // named. Of two leavings of one listing, the later leaving stands with the later end (no end
  // a row named moves earlier); a sighting after a leaving ends it, and the end it named with
  // it; a deletion stays. A moment that lies ahead of the clock (written while a clock ran
  // ahead) is taken as the first time this run reads it. Of a listing no entry of the record
  // made (one of a title the record does not know) there is no entry to keep it in: what is
  // learnt of it lasts the run, until an entry of it is known (a look that learns one, or
  // asks of the listing, puts it into that entry); a restart before then waits for the lists
  // to stop showing a listing deleted, and waits from its own first look that misses one
  // moved.
  using ListingLeaving = items::ListingLeaving;
  struct ListingLeft {
    ListingLeaving how = ListingLeaving::none;
    std::string list;                  // moved: the list it went to ("1" on sale, "2" the warehouse)
    std::chrono::milliseconds ago{0};  // since it moved, or since a whole look first missed it
    std::chrono::milliseconds lag{0};  // the listing lag its wait keeps (the setting when it began)
  };
  // The shop items window deleted the listing `item_id` of shop `shop_id` (empty: not known),
  // the back-end answering success: it is gone.
  void listing_deleted(std::string_view item_id, std::string_view shop_id);
  // The shop items window moved it to `list` now (by `clock`), the back-end answering
  // success; its wait keeps `lag`.
  void listing_moved(std::string_view item_id, std::string_view shop_id, std::string_view list,
                     const platform::Clock& clock, std::chrono::milliseconds lag);
  // A reading of the shop's goods showed the listing now (by `clock`; the publishing look's,
  // or the shop items window's): it is seen (listing_seen), and whatever was known of its
  // leaving the lists before goes, but a deletion: a list that lags may show a listing
  // deleted a moment ago.
  void listing_sighted(std::string_view item_id, std::string_view shop_id, const platform::Clock& clock);
  // What is known of the listing's leaving the lists, by `clock`. `missed`: a whole look
  // lacks it now, which, where no leaving of it stands, makes this the first look that
  // missed it, its wait keeping `lag`. How long ago a leaving kept was is read as
  // a save's moment is (publish_moment_ago); one that cannot be told waits from the first
  // time this run asks.
  ListingLeft listing_left(std::string_view item_id, std::string_view shop_id, const platform::Clock& clock,
                           bool missed, std::chrono::milliseconds lag);

  // The entries whose save made the shop's item `item_id`, in shop `shop_id` or a shop not
  // known, newest first: whose listing that is, as far as the record knows.
  std::vector<PublishMemory> listed_as(std::string_view item_id, std::string_view shop_id) const;
  // Writes down `memory` for the item of `record` in memory.shop_id, replacing what that
  // shop's entry said; the record's digest joins the item's versions, and is the version
  // sent unless memory.sent_key names another. Waits until it is on the disk: false when
  // it could not be written (the run still knows it; the seller is told, and the save it
  // was to protect must not go).
  bool remember(std::string_view record, PublishMemory memory, const RecordWait& wait = {});
  // A save into `shop_id` failed for a reason the back-end gave: that shop's entry goes.
  bool forget(std::string_view record, std::string_view shop_id, const RecordWait& wait = {});

  // Before the look in the shop for the item of `record`: the moment is kept for the item's
  // claim (the record's change count, read from the file the path names). What the run
  // learnt of a listing no entry made goes into an entry of it known now.
  void look_begins(std::string_view record, const RecordWait& wait = {});
  // The same with the item's keys made already (publish_item_keys).
  void look_begins(const PublishItemKeys& item, const RecordWait& wait = {});
  // What the record knows of one item for its look, read in one transaction: its entries in
  // shop `shop_id` or a shop not known (entries_of), those of other records of its title
  // (others_of titled) and of the same item (others_of same_item), whether it is known in
  // another shop only (known_elsewhere_only), and where the record stood (learnt_mark).
  struct Known {
    std::vector<PublishMemory> entries;
    std::vector<PublishMemory> titled;
    std::vector<PublishMemory> same_item;
    bool elsewhere_only = false;
    std::uint64_t mark = 0;
  };
  Known known(const PublishItemKeys& item, std::string_view shop_id) const;
  struct Claim {
    enum class Outcome {
      claimed,      // the claim is on the disk: the save may go
      other_copy,   // another copy of the program wrote an outcome of the item, or sent its title, since the look
      unwritable,   // the claim could not be written (write_problem() says why)
    };
    Outcome outcome = Outcome::unwritable;
    std::optional<PublishMemory> other;  // the other copy's entry
  };
  // Where claim() begins to count other copies' outcomes.
  enum class Since {
    // The item's look in the shop (look_begins; without one, the claim's own moment): the
    // claim of the save about to go, before its pictures.
    look,
    // This copy's claim of the item: the claimed save's entry again as its request leaves
    // (the moment it left; the pictures were uploaded since the claim). Another copy that
    // wrote an outcome of the item, or a save of its title, since then (its wait for the
    // claim's save ran out while the pictures went) sends it, and this one does not; this
    // copy's claim is then withdrawn where the entry is still its own, while the other
    // copy's entry of the item is left as it is.
    claim,
  };
  // remember() for the save about to go, as one transaction under the database's write
  // lock: the claim is written only when no other copy wrote an outcome of the item (by
  // every version this copy knows of it, an edit's not yet written too), nor a save of
  // memory.title (in memory.shop_id or a shop not known), since `since`. A stop while
  // another copy's transaction is waited for claims nothing (unwritable).
  Claim claim(std::string_view record, PublishMemory memory, const RecordWait& wait = {}, Since since = Since::look);
  // The row whose record has store serial `serial` is the one this run sends: its rewrites
  // are the item's versions, whatever its published mark says.
  void follow_row(std::uint64_t serial);

  // The item store's rewrites: the published row's new version joins its item's versions.
  // So does the row of an item whose save is unsettled or stands in the placeholder
  // category: its row is the item's as a published mark's is, also after a restart.
  // A record marked published that nothing was known of joins the entries of its source
  // that made a listing (its edit an earlier end could not write), else gets an
  // entry of its own (an older backup's), so that the edit, which clears the mark, does not
  // make it unknown.
  bool watches(std::string_view before, std::uint64_t serial) const override;
  void records_rewritten(const std::vector<Rewrite>& rewrites) override;
  // The list's rows marked published have their digests learnt on a thread of the
  // record's own, at a low priority, ahead of their first rewrite: the first batch edit
  // after a load or an import then digests each of them once (the new version), not
  // twice. A rewrite that comes first digests the row itself. Only the rows of the newest
  // list told are kept, so what is learnt never outgrows the list.
  void rows_present(const ItemRows& rows) override;
  // Whether rows told are still waiting for their digests, or being digested.
  bool learning_rows() const;
  // The rows whose digest is learnt and not yet taken by a rewrite.
  std::size_t rows_learnt() const;

  // Puts every change so far on the disk, on the calling thread; false when one could not
  // be written (it stays waiting for the next try).
  bool flush();
  // flush() at the program's end: another copy's transaction is waited for only as long as
  // the end bound of set_lock_waits (the record's own end waits no longer either); what
  // could not be written is then said in the log and left in the program folder for the
  // next start (unwritten_at_end_take).
  bool flush_at_end();
  // How another copy's transaction is waited for: the moment after which the wait is told and the
  // pause between tries, the clock and the pause itself (tests give manual ones), and as
  // `bound` how long the end waits (10 s unless given).
  void set_lock_waits(platform::LockWait waits);
  // Changes not yet on the disk (0: the database holds everything the run knows).
  std::size_t behind() const;
  // The database's schema is newer than this program's, found at the start or made by a
  // newer program since: it is never written, and no save may go.
  bool newer_format() const;
  // Why the last write failed, in a few words (GBK); empty when none did.
  std::string write_problem() const;
  std::size_t size() const;
  // What the seller is to be told of the record (a text record taken in only in part, a
  // damaged database kept aside, one of a newer schema), GBK; empty when nothing.
  std::string read_problem() const;
  // The versions an entry keeps besides the version sent.
  static constexpr std::size_t kVersionsKept = 4;
  // How long changes that could not be written wait before the next try.
  void set_retry_interval(std::chrono::milliseconds interval);
  // The database's file (for tests and tools).
  const std::filesystem::path& file() const;
  // Called inside every write transaction of this copy's, before it commits (tests: a copy
  // killed or stopped inside a transaction).
  void set_before_commit(std::function<void()> hook);

  // The text record's text for the entries (the format earlier releases wrote).
  static std::string file_text(const std::vector<PublishMemory>& entries);
  static std::vector<PublishMemory> file_entries(std::string_view text);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tavrilo::items
