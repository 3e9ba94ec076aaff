#pragma once
// The text record of earlier releases (publish_record.txt, publish_record_lines.h) taken
// into the database at the first start of this release on the folder: every entry it holds
// in one transaction (an entry the database holds, or forgot, stays as the database has it,
// so that a start killed before the end takes it in again to the same), and the entries the
// copies earlier releases kept aside hold that it lacks. The file itself is kept aside
// untouched, and in its place a stub whose header names a format newer than any earlier
// release reads: an earlier release started on the folder afterwards holds its publishing
// (its rule for a newer record) rather than send an item the database knows a second time.
// The older release's own lock file is held meanwhile, so that a line it is appending is
// whole before the file is read.
//
// Needs: the database, the text reader. Offers: take_text_record.

#include <filesystem>
#include <string>
#include <string_view>

#include "items/publish_record_database.h"

namespace tavrilo::items {

// The text record's stub: the header of a format earlier releases never write to.
inline constexpr std::string_view kPublishRecordStubHeader = "tavrilo publish record 3";

// Takes `text_file` into `database` when it is a text record an earlier release wrote (not
// the stub, not a newer program's): gives what the seller is to be told (GBK; empty when
// nothing: also when there was nothing to take in).
std::string take_text_record(RecordDatabase& database, const std::filesystem::path& text_file,
                             const RecordDatabase::Waiting& waiting);

}  // namespace tavrilo::items
