#pragma once
// The files of the publish record's database as the system sees them: which file a name
// names (its device and inode), which processes hold locks on a file (every SQLite
// connection holds one on its database for as long as it is open; the write lock of a WAL
// database is a byte of its shared-memory file), and a second name given to a file.
//
// Nothing here opens the database's files: closing a descriptor of a file lets go of every
// POSIX lock this process holds on it, SQLite's own among them, so that another process
// could write beside a transaction of this one. They are looked at by name (stat) and
// through the system's list of locks (/proc/locks).
//
// Needs: the system. Offers: file identities, lock holders, second names.

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace tavrilo::items {

// A file's identity: the same for as long as any name or descriptor holds the file.
struct RecordFileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
  bool operator==(const RecordFileId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};
// The file `path` names (unknown when none).
RecordFileId record_file_id(const std::filesystem::path& path);

// Whether any process, this one too, holds a lock on `file`: for a database, whether any
// copy of the program has it open. Nothing when the system does not say.
std::optional<bool> record_file_locked(const RecordFileId& file);
// The process holding a write lock on byte `at` of `file` (0 when none does, when only this
// process does, or when the system does not say).
long record_file_write_holder(const RecordFileId& file, long long at);

// Gives the file `from` names the name `name` too, in place of what `name` named: false when
// it could not (`from` names nothing, the folder cannot be written).
bool record_file_named_again(const std::filesystem::path& from, const std::filesystem::path& name);

}  // namespace tavrilo::items
