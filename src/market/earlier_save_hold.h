#pragma once
// How long an earlier save of an item holds it: one whose answer never came (a time-out, a
// stop, a run killed while the save was on its way, another copy's save) may still make
// the item until the save's time-out and a margin have passed since the save request left,
// and a listing it made that no reading has shown yet may still appear until the goods
// list's lag has passed as well. Until then a look in the shop that finds nothing proves
// nothing, and the item is not sent again.
//
// The moment comes from the publish record, a file, and is input: the save's line holds it
// on the wall clock and on the boot's own. Within the boot that wrote them the two are
// checked against each other: a wall clock set forward between a kill and a restart would
// end the wait at once, a boot column damaged to zero or an hour early would too, and the
// two cannot be told apart, so the longer hold stands. From another boot only the wall
// clock can tell. A moment that cannot be trusted (none, one that did not read, one ahead
// of its clock, a boot kept but not readable now) holds the item for one span from the
// moment a hold first looked at the save, which the record keeps (held_since): as long as a
// save that had left before that look can need, however many publishing windows look. No
// hold lasts longer than that, however its columns read: never for ever.

#include "items/publish_record.h"
#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::market {

// Beyond the save's time-out, before an earlier save without an answer counts as lost.
inline constexpr std::chrono::seconds kEarlierSaveMargin{30};

// When the wait for the save `entry` names ends (wall time, for the status), `span` after the
// save left; nothing once it has ended. `first_look` gives how long ago a hold first looked
// at the save: asked only where the save's own columns do not show the wait ended.
std::optional<std::chrono::system_clock::time_point> earlier_save_until(
    const items::PublishMemory& entry, std::chrono::milliseconds span, const platform::Clock& clock,
    const std::function<std::chrono::milliseconds()>& first_look);

// The end of a hold as a row names it: the whole second no earlier than the end, so that a
// press from the moment the row names on finds the hold over.
std::string publish_hold_end_text(std::chrono::system_clock::time_point end, const platform::Clock& clock);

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
