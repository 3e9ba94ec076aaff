#pragma once
// The sandbox's shop kept across its starts, as a real shop keeps its listings: the goods
// list (each listing's id, title, picture, place and code), the items the saves made (each
// save's body), the pictures uploaded to it, its discount activities and the ids it hands
// out next. The program folder's publish record remembers the listings its saves made; a
// shop that forgot them at every start would leave rows naming listings it lacks, and hand
// the same ids out to other items.
//
// The shop lives in a folder of its own: kShopFileName, and the uploaded pictures under
// kShopPicturesFolder. It is written after every request that changed it, before the
// answer leaves (the new pictures first, then the shop's file, each whole under a
// temporary name and renamed over the old one), and read back when a sandbox starts on
// the folder.

#include "fakes/fake_market.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrilo::sandbox {

inline constexpr std::string_view kShopFileName = "shop.json";
inline constexpr std::string_view kShopPicturesFolder = "pictures";

// The shop of the market as its file holds it (the pictures' bytes stand in files of
// their own). For a caller that holds the market's lock (a route or a hook).
std::string shop_text_locked(fakes::FakeMarket& market);

// Takes the shop kept in `folder` into the market (its sample shop gives way), or, where
// the folder keeps none yet, writes the market's shop there; from then on the market
// writes its shop there after each change. False, with the reason in `problem`, when a
// kept shop cannot be read or the folder cannot be written: the folder is left as it was
// and the market keeps nothing.
bool shop_keep_in(fakes::FakeMarket& market, const std::filesystem::path& folder, std::string& problem);

}  // namespace tavrilo::sandbox
