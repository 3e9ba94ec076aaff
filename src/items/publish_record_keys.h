#pragma once
// How the publish record knows an item: by the digests of its record's versions, by the
// digest of its source (its pictures), and by the title a save sends. Made from the
// record's text alone; nothing here reads or writes the record.

#include <cstddef>
#include <string>
#include <string_view>

#include "items/publish_record.h"

namespace tavrilo::items {

// The digest of one version of an item (publish_item_key's).
VersionKey record_version_key(std::string_view record);
// The digest of an item's source (publish_item_source's); zeros for a record without one.
VersionKey record_source_key(std::string_view record);
// publish_sent_title of a record whose field 3 is `field`.
std::string publish_title_of_field(std::string_view field);

// For the maps that find something by a version's digest.
struct VersionKeyHash {
  std::size_t operator()(const VersionKey& key) const noexcept {
    return static_cast<std::size_t>(key.low ^ (key.high * 0x9E3779B97F4A7C15ULL));
  }
};

}  // namespace tavrilo::items
