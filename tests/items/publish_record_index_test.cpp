#include "items/publish_record_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using tavrilo::items::SlotIndex;

// Every key in the last few slots of a table of any size: the runs of taken slots wrap
// round the table's end, and every key taken out has others moved back into its gap.
struct FewHomes {
  std::size_t operator()(std::uint64_t key) const noexcept { return SIZE_MAX - static_cast<std::size_t>(key % 5) * 3; }
};

// The plain model: each key with its entries (an entry may hold a key twice, and gives
// one of them up at a time).
using Model = std::map<std::uint64_t, std::multiset<std::uint32_t>>;

template <typename Hash>
std::multiset<std::uint32_t> entries_of(const SlotIndex<std::uint64_t, Hash>& index, std::uint64_t key) {
  std::multiset<std::uint32_t> found;
  index.each(key, [&](std::uint32_t at) { found.insert(at); });
  return found;
}

// Everything the index tells agrees with the model: each key's entries, find, contains,
// the size and every key held.
template <typename Hash>
void expect_as_model(const SlotIndex<std::uint64_t, Hash>& index, const Model& model, std::uint64_t keys,
                     const std::string& where) {
  std::size_t held = 0;
  for (std::uint64_t key = 0; key < keys; ++key) {
    const auto in_model = model.find(key);
    const std::multiset<std::uint32_t> expected = in_model == model.end() ? std::multiset<std::uint32_t>{}
                                                                           : in_model->second;
    held += expected.size();
    ASSERT_EQ(entries_of(index, key), expected) << where << ", key " << key;
    ASSERT_EQ(index.contains(key), !expected.empty()) << where << ", key " << key;
    const std::optional<std::uint32_t> found = index.find(key);
    ASSERT_EQ(found.has_value(), !expected.empty()) << where << ", key " << key;
    if (found) {
      ASSERT_TRUE(expected.contains(*found)) << where << ", key " << key;
    }
  }
  ASSERT_EQ(index.size(), held) << where;
  Model told;
  index.each_held([&](std::uint64_t key, std::uint32_t at) { told[key].insert(at); });
  ASSERT_EQ(told, model) << where;
}

struct Case {
  const char* name;
  std::uint64_t keys;     // the keys drawn from
  std::uint32_t entries;  // the entries drawn from
  bool few_homes;         // every key's home among a few slots at the table's end
  bool rooms;             // rooms taken in now and then, as a catch-up takes them
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Random inserts and erases, many entries to a key, against the model: a key's entries are
// found until they are taken out, whichever of them goes first, also when slots move back
// into the gaps of others and the tables are made anew or taken from a room.
template <typename Hash>
void run_against_model(const Case& c, unsigned seed) {
  std::mt19937 random(seed);
  SlotIndex<std::uint64_t, Hash> index;
  Model model;
  for (int step = 0; step < 20000; ++step) {
    const std::uint64_t key = random() % c.keys;
    const std::uint32_t at = random() % c.entries;
    std::multiset<std::uint32_t>& held = model[key];
    // Mostly an entry put in when it does not hold the key and taken out when it does;
    // now and then one put in twice.
    if (held.contains(at) && random() % 16 != 0) {
      index.erase(key, at);
      held.erase(held.find(at));
    } else {
      index.insert(key, at);
      held.insert(at);
    }
    if (held.empty()) model.erase(key);
    // An entry taken out of a key that does not hold it changes nothing.
    index.erase(key, c.entries + 1);
    const std::string where = "step " + std::to_string(step);
    // The key just changed: as many entries as the model's, the one changed as often.
    std::size_t count = 0, of_at = 0;
    index.each(key, [&](std::uint32_t found) {
      ++count;
      of_at += found == at ? 1 : 0;
    });
    const auto in_model = model.find(key);
    ASSERT_EQ(count, in_model == model.end() ? 0 : in_model->second.size()) << where << ", key " << key;
    ASSERT_EQ(of_at, in_model == model.end() ? 0 : in_model->second.count(at)) << where << ", key " << key;
    if (c.rooms && step % 997 == 500) {
      // Room for more than it holds, made apart and taken in; a smaller one changes nothing.
      index.take_room(SlotIndex<std::uint64_t, Hash>::room_for(index.size() / 2));
      index.take_room(SlotIndex<std::uint64_t, Hash>::room_for(2 * index.size() + 100));
      ASSERT_TRUE(index.has_room(index.size() + 50)) << where;
    }
    if (step % 1000 == 999) expect_as_model(index, model, c.keys, where);
  }
  expect_as_model(index, model, c.keys, "end");
  // Every entry taken out, in a random order: nothing is left, and the index takes keys
  // again.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> all;
  for (const auto& [key, entries] : model) {
    for (const std::uint32_t at : entries) all.emplace_back(key, at);
  }
  std::shuffle(all.begin(), all.end(), random);
  for (const auto& [key, at] : all) index.erase(key, at);
  expect_as_model(index, {}, c.keys, "all taken out");
  index.insert(3, 7);
  expect_as_model(index, {{3, {7}}}, c.keys, "again");
  index.clear();
  expect_as_model(index, {}, c.keys, "cleared");
}

constexpr Case kCases[] = {
    // A few keys, each held by hundreds of entries (a source of many collected items).
    {"FewKeysManyEntries", 7, 3000, false, false},
    {"FewKeysManyEntriesFewHomes", 7, 3000, true, true},
    // Many keys held once or twice (versions, numbers).
    {"ManyKeysFewEntries", 5000, 3, false, true},
    {"MixedFewHomes", 300, 300, true, false},
};

class PublishRecordIndexAgainstModel : public testing::TestWithParam<Case> {};

TEST_P(PublishRecordIndexAgainstModel, FindsEveryEntryOfEveryKeyUntilItIsTakenOut) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (GetParam().few_homes) {
      run_against_model<FewHomes>(GetParam(), seed);
    } else {
      run_against_model<tavrilo::items::NumberHash>(GetParam(), seed);
    }
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PublishRecordIndexAgainstModel, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Version keys: two numbers, compared whole. Keys whose halves agree with another key's
// (a hash that mixes them might make them one) stay apart.
TEST(PublishRecordIndex, VersionKeysSharingAHalfStayApart) {
  tavrilo::items::VersionIndex index;
  const tavrilo::items::VersionKey a{1, 2}, b{2, 1}, c{1, 3}, d{0, 0};
  for (std::uint32_t at = 0; at < 100; ++at) {
    index.insert(a, at);
    if (at % 2 == 0) index.insert(b, at);
    if (at % 5 == 0) index.insert(c, at);
  }
  index.insert(d, 7);
  for (std::uint32_t at = 0; at < 100; at += 3) index.erase(a, at);
  std::map<std::string, std::size_t> counted;
  index.each(a, [&](std::uint32_t) { ++counted["a"]; });
  index.each(b, [&](std::uint32_t) { ++counted["b"]; });
  index.each(c, [&](std::uint32_t) { ++counted["c"]; });
  index.each(d, [&](std::uint32_t at) { counted["d"] += at; });
  EXPECT_EQ(counted, (std::map<std::string, std::size_t>{{"a", 66}, {"b", 50}, {"c", 20}, {"d", 7}}));
  EXPECT_EQ(index.size(), 66u + 50 + 20 + 1);
}

}  // namespace
