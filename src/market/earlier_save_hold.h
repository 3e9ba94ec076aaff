#pragma once
// How long an earlier save of an item whose answer never came (a time-out, a stop, a run
// killed while the save was on its way, another copy's save) may still make the item: until
// the save's time-out and a margin have passed since the save request left. Until then a
// look in the shop that finds nothing proves nothing, and the item is not sent again.
//
// The moment comes from the publish record, a file, and is input: the save's line holds it
// on the wall clock and on the boot's own. Within the boot that wrote them the two are
// checked against each other: a wall clock set forward between a kill and a restart would
// end the wait at once, a boot column damaged to zero or an hour early would too, and the
// two cannot be told apart, so the longer hold stands. From another boot only the wall
// clock can tell. A moment that cannot be trusted (none, one that did not read, one ahead
// of its clock, a boot kept but not readable now) holds the item for one time-out and
// margin from the moment this worker first saw it: as long as a save that had left before
// that look can need. No hold lasts longer than that, however its columns read: never for
// ever.

#include "items/publish_record.h"
#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::market {

// Beyond the save's time-out, before an earlier save without an answer counts as lost.
inline constexpr std::chrono::seconds kEarlierSaveMargin{30};

class EarlierSaveHolds {
 public:
  // When the wait for the save `entry` names ends (wall time, for the status), `span` (the
  // save's time-out and the margin) after the save left; nothing once it has ended.
  std::optional<std::chrono::system_clock::time_point> until(const items::PublishMemory& entry,
                                                             std::chrono::milliseconds span,
                                                             const platform::Clock& clock);

 private:
  std::mutex lock_;
  // When each moment that could not be trusted was first seen, by the entry and its moment.
  std::map<std::string, std::chrono::steady_clock::time_point> first_seen_;
};

// A moment of the publish record (Unix milliseconds) as the clock's time; nothing for one
// outside what the clock can hold, or not known (0 or less).
std::optional<std::chrono::system_clock::time_point> publish_moment_of(std::int64_t unix_ms);

// A moment for a row's status: the time of day, after the date when that is not today.
std::string publish_moment_text(std::chrono::system_clock::time_point when, const platform::Clock& clock);

// A save whose request has not left yet (its pictures are going), for a row's status: the
// moment of its claim is not the save's.
inline constexpr std::string_view kSaveNotLeftNamed = "正在发布";

// An earlier save of the record, for a row's status: the shop's item it made, else when it
// left ("<moment> 发送"), else that it has not left yet, else that its outcome is not known.
std::string publish_save_named(const items::PublishMemory& save, const platform::Clock& clock);

}  // namespace tavrilo::market
