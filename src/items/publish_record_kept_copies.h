#pragma once
// Copies of the publish record's file kept aside, and read back. A file found not as this
// program writes it is kept beside it as it was found (named for the moment and for its
// damage, once for each damage) before the record ever writes it anew with what it could
// read. At a start, the entries such copies hold and the record lacks are read back: an
// older program that could not read a file whole kept it aside too, and wrote the record
// anew with what it understood. A copy read back takes another name once its entries are
// on the disk, so that neither this program nor an older one takes it for the copy of a
// damage it finds again, and a start after a failed write reads it again.
//
// Needs: the record's file name, the line reader (publish_record_lines.h) and, to know
// what it lacks, the record's memory (read only; its lock is the caller's). Offers: the
// keeping aside of a file at the start (keep_aside), the lines the copies hold that the
// memory lacks (kept_lines), and the copies read back waiting for their entries' change
// to be written (KeptReadBack). Nothing here writes the record.

#include "items/publish_record_lines.h"
#include "items/publish_record_memory.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrilo::items {

// Where a file found not as this program writes it is kept: beside it, named for the
// moment it was found and for its damage (a name free now).
std::filesystem::path kept_aside_path(const std::filesystem::path& file, std::uint64_t damage);
// The copies of `file` kept aside in its folder (by this program or an older one), the
// oldest first (their names begin with the moment they were kept).
std::vector<std::filesystem::path> kept_copies(const std::filesystem::path& file);
// A copy kept earlier of the same damage, when there is one.
std::optional<std::filesystem::path> kept_before(const std::filesystem::path& file, std::uint64_t damage);
// Copies the first `size` bytes of `fd` to `aside`, written whole under a temporary name
// and synced before it takes the name: a file of its own, which nothing done to the
// original afterwards changes.
bool keep_copy(int fd, std::uint64_t size, const std::filesystem::path& aside);
// The name a kept copy takes once its entries are read back.
std::filesystem::path read_back_name(const std::filesystem::path& kept, const std::filesystem::path& file);

// What the start did with `file` (open as `fd`), which `reader` read and did not fully
// understand: kept aside as it was found (or found kept already, for the same damage), or
// neither, and then never to be written. `problem` says so (GBK, for the seller; the log
// is told it here).
struct KeptAside {
  std::string problem;
  std::filesystem::path kept;  // the copy; empty when none could be made
  bool refused = false;        // the file is never to be written
};
KeptAside keep_aside(const std::filesystem::path& file, int fd, const PublishRecordReader& reader);

// At the start (the memory holding the file read): the entries that copies kept aside
// earlier hold and `memory` lacks, the copies' later lines first, each copy in the folder
// but `kept_now` (kept by this start) read once. An entry the memory knows, or let go, or
// an entry of an item it knows in the same shop (or a shop not known) stays as the memory
// has it: the record's lines are later. `copies` gets the copies read.
std::vector<PublishRecordLine> kept_lines(const std::filesystem::path& file, const PublishRecordMemory& memory,
                                          const std::filesystem::path& kept_now,
                                          std::vector<std::filesystem::path>& copies);

// What the start says of the `count` entries it read back from `copies` (GBK).
std::string read_back_text(const std::filesystem::path& file, std::size_t count,
                           const std::vector<std::filesystem::path>& copies);

// The copies read back at the start, each renamed (read_back_name) once the change that
// wrote their entries is on the disk. Guarded by its owner (the record's lock).
class KeptReadBack {
 public:
  void add(std::uint64_t change, std::vector<std::filesystem::path> copies);
  bool empty() const { return copies_.empty(); }
  // Renames those whose change `written` says is on the disk.
  void rename_written(const std::filesystem::path& file, const std::function<bool(std::uint64_t change)>& written);

 private:
  std::vector<std::pair<std::uint64_t, std::filesystem::path>> copies_;
};

}  // namespace tavrilo::items
