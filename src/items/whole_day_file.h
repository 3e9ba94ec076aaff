#pragma once
// The day's whole-day file: every record version seen that day, each line once. The file
// only grows: a backup appends the lines of the list that the file lacks and puts them on
// the disk, instead of writing the day again. The table of the lines the file holds (a
// hash and a place of each) is kept between backups, so that a backup reads only what
// another copy of the program appended meanwhile, and, told the list's changes since the
// list it last wrote (list_change_log.h), looks only at the rows they touched: an append
// after one edit costs one line at any size of the list. Lines whose hashes agree are
// compared byte for byte before one is taken for the other, so a hash two lines share
// never loses either.
//
// A last line without its line end is either what an append cut short left, cut off when
// the file is next read, or a whole line whose end an editor dropped (its key check at the
// end is whole, which a line cut short lacks): that line is kept and ended before anything
// is appended after it. A line too long to be a record is passed over, never held.
//
// The table holds only while the file is as this object left it. Its size and times say
// whether anything else wrote to it since; when something did, the part the table covers
// is read again (the whole of it: an edit may have changed any byte), and its digest
// tells an append of another copy of the program (the part unchanged: only what follows
// it is entered in the table) from an edit (the table is made anew from the whole file,
// and no line is taken as there because its record was there before).

#include "items/byte_digest.h"
#include "items/item_store.h"
#include "items/list_change_log.h"
#include "platform/file_lock.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrilo::items {

// The hash the table keeps of a line.
using BackupLineHash = std::uint64_t (*)(std::string_view line);
std::uint64_t backup_line_hash(std::string_view line);

// Writes one part of a file (whole lines) to the open file; false with errno set. Tests
// give one that fails part of the way.
using BackupPartWriter = std::function<bool(int fd, std::string_view part)>;
bool backup_part_write(int fd, std::string_view part);

class WholeDayFile {
 public:
  explicit WholeDayFile(BackupLineHash hash = backup_line_hash, std::size_t chunk_bytes = std::size_t{1} << 20);

  // Appends to the file at `path` (made when missing) the lines of `records` it does not
  // hold, in the list's order, and syncs them. False with the errno value in `error` when
  // the file cannot be read or written; the file then holds what it held before.
  // `changes`, the log of the list `records` is a snapshot of, spares the look at every
  // row: after an append of one revision of the list, only the rows changed since are
  // looked at (every row when the log cannot tell them). Another copy's lock on the file
  // is waited for as `wait` says (ECANCELED, ETIMEDOUT when it ends the wait). A file of
  // 1 TiB or more is not appended to (EFBIG): the table holds no place beyond.
  bool append_new_lines(const std::filesystem::path& path, const ItemRows& records, const BackupPartWriter& writer,
                        int* error = nullptr, const ListChangeLog* changes = nullptr,
                        const platform::LockWait& wait = {});

  // The bytes the last append added.
  std::uint64_t appended_bytes() const { return appended_bytes_; }

 private:
  // The lines' places by their hashes: one 8-byte slot a line, in open-addressing parts
  // picked by the hash. The table of a day's file holds a slot for every line of every
  // version the day wrote, millions of them, and stays while the program runs: a slot of
  // the hash and the place whole would take twice the memory. A slot keeps 24 bits of the
  // hash beside the place + 1 (a slot of 0 is free), the bits that pick its home slot in
  // the part, so that a part that grows places its slots again from the slots alone. Lines
  // whose hashes share those bits are compared byte for byte as the lines of one hash are:
  // it costs a read of a line now and then, never a line. The table grows one part at a
  // time, so that only a part's old slots stand beside its new ones, never the whole
  // table twice. Several lines may share a hash.
  class LineTable {
   public:
    // Places below this fit a slot (1 TiB).
    static constexpr std::uint64_t kPlaceEnd = (std::uint64_t{1} << 40) - 1;

    void clear();
    // `offset` below kPlaceEnd.
    void insert(std::uint64_t hash, std::uint64_t offset);
    // Calls `same(offset)` for every line that may be of `hash` until one gives true;
    // gives that.
    template <typename Same>
    bool find(std::uint64_t hash, Same&& same) const {
      const std::uint64_t mixed = mix(hash);
      const Part& part = parts_[part_of(mixed)];
      if (part.cells.empty()) return false;
      const std::uint64_t tag = tag_of(mixed);
      for (std::size_t at = part.home(tag);; at = (at + 1) & (part.cells.size() - 1)) {
        const std::uint64_t slot = part.cells[at];
        if (slot == 0) return false;
        if ((slot & ~kPlaceEnd) == tag && same((slot & kPlaceEnd) - 1)) return true;
      }
    }

   private:
    static constexpr int kPartBits = 6;
    static constexpr int kTagBits = 24;
    struct Part {
      std::vector<std::uint64_t> cells;
      std::size_t count = 0;
      int size_bits = 0;  // of cells.size()
      // The slot a tag (the slot's top bits) starts its run at: the tag's top bits, or
      // beyond 2^24 slots the tag spread over the part.
      std::size_t home(std::uint64_t tag) const {
        const std::uint64_t bits = tag >> (64 - kTagBits);
        return static_cast<std::size_t>(size_bits <= kTagBits ? bits >> (kTagBits - size_bits)
                                                              : bits << (size_bits - kTagBits));
      }
      void place(std::uint64_t slot);
    };
    // Fibonacci hashing spreads hashes whose low bits agree; its top bits pick the part,
    // the next ones are the tag.
    static std::uint64_t mix(std::uint64_t hash) { return hash * 0x9E3779B97F4A7C15ULL; }
    static std::size_t part_of(std::uint64_t mixed) { return static_cast<std::size_t>(mixed >> (64 - kPartBits)); }
    static std::uint64_t tag_of(std::uint64_t mixed) { return (mixed << kPartBits) & ~kPlaceEnd; }
    std::array<Part, std::size_t{1} << kPartBits> parts_;
  };

  void forget();
  // True when the file is as this object left it: the same size and times.
  bool left_as_it_was(const struct stat& info) const;
  // Reads the first covered_ bytes of the file again, all of them, and gives whether their
  // digest is still that of the bytes the table was made of.
  bool covered_part_digest_holds(int fd) const;
  // Notes the file's size and times as this object leaves it.
  void note_left(int fd);

  BackupLineHash hash_;
  std::size_t chunk_bytes_;
  // The file the table describes, and how many of its bytes it covers.
  bool known_ = false;
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t covered_ = 0;
  // The digest of the covered bytes while it took as many bytes as they are; a cut drops
  // bytes it took.
  ByteDigest digest_;
  // The file's times when this object last left it.
  struct timespec left_modified_ {};
  struct timespec left_changed_ {};
  LineTable lines_;
  // The revision of the list whose every line the file holds (the last one appended while
  // the table held).
  std::optional<std::uint64_t> list_revision_;
  std::uint64_t appended_bytes_ = 0;
};

}  // namespace tavrilo::items
