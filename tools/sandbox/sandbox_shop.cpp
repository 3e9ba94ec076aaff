/*
 * Keeps the fake marketplace's shop in a folder across runs. One JSON file holds the shelf's
 * goods, codes and discount activities, the uploaded pictures' paths and sizes, the saved items
 * and the two next-id counters. Each picture's bytes are stored as its own file in a pictures
 * subfolder. shop_text_locked serialises the current state, and read_shop parses a whole file into
 * a KeptShop before any market state changes. shop_keep_in then either loads an existing shop into
 * the market inside with_state or writes the current one. It also installs an after-request hook
 * whose Keeper rewrites files only when the text changed. GBK texts are stored as UTF-8 and
 * converted back on reading.
 */
#include "sandbox/sandbox_shop.h"

#include "fakes/fake_json.h"
#include "fakes/fake_market_publish.h"
#include "fakes/fake_market_shelf.h"
#include "platform/codepage.h"
#include "platform/program_folder.h"
#include "platform/write_failures.h"

#include <charconv>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace tavrilo::sandbox {
namespace fs = std::filesystem;
namespace {

// The file's own format; a file of another names what it holds otherwise.
constexpr long kShopFormat = 1;

// Pairs a goods place with the name it has in the file.
struct Place {
  fakes::FakeGoods::Place place;
  std::string_view name;
};
constexpr Place kPlaces[] = {
    {fakes::FakeGoods::Place::on_sale, "on_sale"},
    {fakes::FakeGoods::Place::warehouse, "warehouse"},
    {fakes::FakeGoods::Place::deleted, "deleted"},
};

// ---- writing --------------------------------------------------------------------------------

// A UTF-8 text as a JSON string.
std::string json_quoted(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}
// Converts to UTF-8 first, because the file is UTF-8 while the market keeps these texts in GBK.
std::string json_quoted_gbk(std::string_view gbk) { return json_quoted(platform::gbk_to_utf8(gbk)); }

// Members and items joined as JSON writes them, one a line where the file is long.
class Writer {
 public:
  // Appends to the caller's string. Each member or item is preceded by a comma unless it is the
  // first one written through this Writer.
  explicit Writer(std::string& out) : out_(out) {}
  Writer& member(std::string_view key, const std::string& json) {
    separate();
    out_ += json_quoted(key) + ":" + json;
    return *this;
  }
  Writer& item(const std::string& json) {
    separate();
    out_ += json;
    return *this;
  }

 private:
  void separate() {
    if (!first_) out_ += ",";
    first_ = false;
  }
  std::string& out_;
  bool first_ = true;
};

// Wraps whatever the callback writes in braces. A callback that writes nothing gives "{}".
std::string object(const std::function<void(Writer&)>& members) {
  std::string out = "{";
  Writer writer(out);
  members(writer);
  return out + "}";
}
template <class Range, class Item>
std::string array(const Range& range, Item item, std::string_view line_end = {}) {
  std::string out = "[";
  bool first = true;
  for (const auto& value : range) {
    if (!first) out += ",";
    out += line_end;
    first = false;
    out += item(value);
  }
  return out + "]";
}

std::string_view place_name(fakes::FakeGoods::Place place) {
  for (const Place& p : kPlaces) {
    if (p.place == place) return p.name;
  }
  // A place missing from kPlaces is written as "on_sale".
  return kPlaces[0].name;
}

// The file name a picture of `path` keeps in the pictures folder: the last part of its
// path, which the upload numbers.
std::optional<std::string> picture_file(std::string_view path) {
  // Only uploaded pictures under kUploadedPicturePrefix have a file; any other path yields no file
  // name.
  if (!path.starts_with(fakes::kUploadedPicturePrefix)) return std::nullopt;
  const std::string_view name = path.substr(path.rfind('/') + 1);
  // "." or ".." would name a folder instead of a file, and an empty name would name the pictures
  // folder itself.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

// ---- reading --------------------------------------------------------------------------------

std::optional<long> number_at(const fakes::JsonValue& value, std::string_view key) {
  // The whole text must parse as a long. A number such as "12.5" or "1e3" stops from_chars early
  // and gives nullopt.
  const fakes::JsonValue* found = value.find(key);
  if (found == nullptr || !found->is_number()) return std::nullopt;
  long number = 0;
  const auto [end, error] = std::from_chars(found->text.data(), found->text.data() + found->text.size(), number);
  if (error != std::errc() || end != found->text.data() + found->text.size()) return std::nullopt;
  return number;
}

// Returns null when the key is missing or its value is not an array.
const std::vector<fakes::JsonValue>* array_at(const fakes::JsonValue& value, std::string_view key) {
  const fakes::JsonValue* found = value.find(key);
  return found != nullptr && found->is_array() ? &found->items : nullptr;
}

// What the file holds, read whole before anything of the market changes.
struct KeptShop {
  std::vector<fakes::FakeGoods> goods;
  // Code texts by id, held in GBK as the shelf holds them.
  std::map<std::string, std::string> codes;
  std::vector<fakes::FakeDiscountActivity> activities;
  std::vector<fakes::FakeUploadedPicture> pictures;
  std::map<std::string, fakes::FakeSavedItem> items;
  // The publish state's counters for the next saved item and the next uploaded picture.
  int next_item = 0;
  int next_picture = 0;
};

// Stops at the first problem, putting a short reason in `why` and returning nullopt.
std::optional<KeptShop> read_shop(const fs::path& folder, std::string_view text, std::string& why) {
  std::string error;
  const std::optional<fakes::JsonValue> root = fakes::json_parse(text, &error);
  if (!root || !root->is_object()) {
    why = "no JSON object (" + error + ")";
    return std::nullopt;
  }
  // A missing "format" is an empty optional, which never equals kShopFormat, so it fails here too.
  if (number_at(*root, "format") != kShopFormat) {
    why = "not a shop of format " + std::to_string(kShopFormat);
    return std::nullopt;
  }
  KeptShop shop;
  const auto next_item = number_at(*root, "next_item");
  const auto next_picture = number_at(*root, "next_picture");
  const auto* goods = array_at(*root, "goods");
  const auto* codes = root->find("codes");
  const auto* activities = array_at(*root, "activities");
  const auto* pictures = array_at(*root, "pictures");
  const auto* items = array_at(*root, "items");
  // Every part must be present even when empty, and "codes" must be an object.
  if (!next_item || !next_picture || !goods || !codes || !codes->is_object() || !activities || !pictures || !items) {
    why = "a part of the shop is missing";
    return std::nullopt;
  }
  shop.next_item = static_cast<int>(*next_item);
  shop.next_picture = static_cast<int>(*next_picture);
  for (const fakes::JsonValue& g : *goods) {
    fakes::FakeGoods listing;
    listing.item_id = g.string_at("item_id");
    listing.title = platform::utf8_to_gbk(g.string_at("title"));
    listing.image = g.string_at("image");
    const std::string place = g.string_at("place");
    const Place* known = nullptr;
    // Finds the kPlaces entry whose name matches; a place not listed there leaves known null.
    for (const Place& p : kPlaces) known = p.name == place ? &p : known;
    const auto sales = number_at(g, "sales");
    const auto likes = number_at(g, "likes");
    if (listing.item_id.empty() || known == nullptr || !sales || !likes) {
      why = "a listing cannot be read";
      return std::nullopt;
    }
    listing.place = known->place;
    listing.sales = static_cast<int>(*sales);
    listing.likes = static_cast<int>(*likes);
    shop.goods.push_back(std::move(listing));
  }
  for (const auto& [id, code] : codes->members) {
    if (!code.is_string()) {
      why = "a code cannot be read";
      return std::nullopt;
    }
    // Codes go back to GBK, as they were before writing.
    shop.codes[id] = platform::utf8_to_gbk(code.text);
  }
  for (const fakes::JsonValue& a : *activities) {
    fakes::FakeDiscountActivity activity;
    activity.id = a.string_at("id");
    activity.name = platform::utf8_to_gbk(a.string_at("name"));
    activity.discount = a.string_at("discount");
    activity.start = a.string_at("start");
    activity.end = a.string_at("end");
    const auto status = number_at(a, "status");
    const auto* members = array_at(a, "items");
    if (activity.id.empty() || !status || !members) {
      why = "a discount activity cannot be read";
      return std::nullopt;
    }
    activity.status = static_cast<int>(*status);
    // Members are inserted by their text into a set, so a repeated id is kept once.
    for (const fakes::JsonValue& member : *members) activity.items.insert(member.text);
    shop.activities.push_back(std::move(activity));
  }
  for (const fakes::JsonValue& p : *pictures) {
    fakes::FakeUploadedPicture picture;
    picture.path = p.string_at("path");
    const auto width = number_at(p, "width");
    const auto height = number_at(p, "height");
    const std::optional<std::string> file = picture_file(picture.path);
    if (!file || !width || !height) {
      why = "a picture cannot be read";
      return std::nullopt;
    }
    // The bytes come from the pictures folder under the path's last part; a missing file rejects
    // the whole shop.
    const std::optional<std::string> bytes = platform::read_file(folder / std::string(kShopPicturesFolder) / *file);
    if (!bytes) {
      why = "the picture " + std::string(kShopPicturesFolder) + "/" + *file + " is missing";
      return std::nullopt;
    }
    picture.bytes = *bytes;
    picture.width = static_cast<int>(*width);
    picture.height = static_cast<int>(*height);
    shop.pictures.push_back(std::move(picture));
  }
  for (const fakes::JsonValue& i : *items) {
    fakes::FakeSavedItem item;
    item.item_id = i.string_at("item_id");
    item.cid = i.string_at("cid");
    item.body = i.string_at("body");
    const auto* cids = array_at(i, "cids");
    const fakes::JsonValue* on_sale = i.find("on_sale");
    // The body is JSON stored as a string; it is parsed again here, and a body that does not parse
    // rejects the item.
    std::optional<fakes::JsonValue> json = fakes::json_parse(item.body);
    if (item.item_id.empty() || !cids || on_sale == nullptr || on_sale->kind != fakes::JsonValue::Kind::boolean ||
        !json) {
      why = "an item cannot be read";
      return std::nullopt;
    }
    item.json = std::move(*json);
    for (const fakes::JsonValue& cid : *cids) item.cids.push_back(cid.text);
    item.on_sale = on_sale->boolean;
    // Keyed by item_id, so a later entry with the same id replaces an earlier one.
    shop.items[item.item_id] = std::move(item);
  }
  return shop;
}

// ---- keeping ----------------------------------------------------------------------------------

// What the market's hook keeps between requests.
struct Keeper {
  fs::path folder;
  // Compared with each new serialisation, so an unchanged shop is not written again.
  std::string written;                  // the shop's file as last written
  // File names written before or read at start-up; a file name in this set is not written again.
  std::set<std::string> pictures_kept;  // files of the pictures folder written or read
  // Keeps one failure from being printed after every request.
  std::string told;                     // the last failure said, said once

  // Writes the shop when it changed: the pictures it names first, then its file.
  bool write(fakes::FakeMarket& market, std::string& problem) {
    // Builds the full text each time; an unchanged result ends the call with nothing written.
    std::string text = shop_text_locked(market);
    if (text == written) return true;
    int error = 0;
    const fs::path pictures = folder / std::string(kShopPicturesFolder);
    for (const fakes::FakeUploadedPicture& picture : market.part<fakes::FakePublishState>().pictures) {
      const std::optional<std::string> file = picture_file(picture.path);
      if (!file || pictures_kept.count(*file) > 0) continue;
      std::error_code made;
      // Errors here are ignored; if the folder cannot be made, the picture write below fails and
      // reports it.
      fs::create_directories(pictures, made);
      if (!platform::write_file_atomically(pictures / *file, picture.bytes, false, &error)) {
        problem = "the picture " + (pictures / *file).string() + " cannot be written (" +
                  platform::gbk_to_utf8(platform::write_failure_reason(error)) + ")";
        return false;
      }
      pictures_kept.insert(*file);
    }
    // The file is written only after all its pictures are, so a failed picture stops the file from
    // naming bytes that are not on disk.
    const fs::path file = folder / std::string(kShopFileName);
    if (!platform::write_file_atomically(file, text, false, &error)) {
      problem = file.string() + " cannot be written (" + platform::gbk_to_utf8(platform::write_failure_reason(error)) +
                ")";
      return false;
    }
    // Updated only after the file is written, so a failed write is tried again after the next
    // request.
    written = std::move(text);
    return true;
  }
};

}  // namespace

// Reads the shelf and publish parts directly, so it is called from within with_state or the
// after-request hook. Members always come in the same order and the text ends with a newline, so
// comparing two texts shows whether the shop changed.
std::string shop_text_locked(fakes::FakeMarket& market) {
  const fakes::FakeShelfState& shelf = market.part<fakes::FakeShelfState>();
  const fakes::FakePublishState& published = market.part<fakes::FakePublishState>();
  return object([&](Writer& shop) {
           shop.member("format", std::to_string(kShopFormat))
               .member("next_item", std::to_string(published.next_item))
               .member("next_picture", std::to_string(published.next_picture))
               .member("goods", array(shelf.goods,
                                      [](const fakes::FakeGoods& g) {
                                        return object([&](Writer& w) {
                                          w.member("item_id", json_quoted(g.item_id))
                                              .member("title", json_quoted_gbk(g.title))
                                              .member("image", json_quoted(g.image))
                                              .member("place", json_quoted(place_name(g.place)))
                                              .member("sales", std::to_string(g.sales))
                                              .member("likes", std::to_string(g.likes));
                                        });
                                      },
                                      "\n"))
               .member("codes", object([&](Writer& w) {
                         for (const auto& [id, code] : shelf.codes) w.member(id, json_quoted_gbk(code));
                       }))
               .member("activities", array(shelf.activities,
                                           [](const fakes::FakeDiscountActivity& a) {
                                             return object([&](Writer& w) {
                                               w.member("id", json_quoted(a.id))
                                                   .member("name", json_quoted_gbk(a.name))
                                                   .member("discount", json_quoted(a.discount))
                                                   .member("start", json_quoted(a.start))
                                                   .member("end", json_quoted(a.end))
                                                   .member("status", std::to_string(a.status))
                                                   .member("items", array(a.items, [](const std::string& id) {
                                                             return json_quoted(id);
                                                           }));
                                             });
                                           },
                                           "\n"))
               .member("pictures", array(published.pictures,
                                         [](const fakes::FakeUploadedPicture& p) {
                                           return object([&](Writer& w) {
                                             w.member("path", json_quoted(p.path))
                                                 .member("width", std::to_string(p.width))
                                                 .member("height", std::to_string(p.height));
                                           });
                                         },
                                         "\n"))
               .member("items", array(published.items,
                                      [](const auto& entry) {
                                        // Items come from a map entry by entry, and only the saved
                                        // item is written; its id is inside it.
                                        const fakes::FakeSavedItem& item = entry.second;
                                        return object([&](Writer& w) {
                                          w.member("item_id", json_quoted(item.item_id))
                                              .member("cid", json_quoted(item.cid))
                                              .member("cids", array(item.cids, [](const std::string& cid) {
                                                        return json_quoted(cid);
                                                      }))
                                              .member("on_sale", item.on_sale ? "true" : "false")
                                              .member("body", json_quoted(item.body));
                                        });
                                      },
                                      "\n"));
         }) +
         "\n";
}

// Returns false with `problem` set when the kept file cannot be taken up or the first write fails;
// the hook is installed only when this succeeds.
bool shop_keep_in(fakes::FakeMarket& market, const fs::path& folder, std::string& problem) {
  // Shared so the hook installed below keeps the Keeper alive for as long as the market holds the
  // hook.
  auto keeper = std::make_shared<Keeper>();
  keeper->folder = folder;
  const fs::path file = folder / std::string(kShopFileName);
  std::error_code ec;
  // An error while checking is treated like a missing file, which leads to a new shop being
  // written.
  if (fs::exists(file, ec)) {
    const std::optional<std::string> text = platform::read_file(file);
    // Kept as the reason when read_file fails; read_shop replaces it with its own reason on a
    // parse failure.
    std::string why = "it cannot be read";
    const std::optional<KeptShop> kept = text ? read_shop(folder, *text, why) : std::nullopt;
    if (!kept) {
      problem = "the shop kept in " + file.string() + " cannot be taken up: " + why +
                "; remove the folder " + folder.string() + " to start with a new shop";
      return false;
    }
    market.with_state([&](fakes::FakeMarketState&) {
      fakes::FakeShelfState& shelf = market.part<fakes::FakeShelfState>();
      // The kept state replaces the market's whole shelf and publish state, including the sample
      // shop installed before.
      shelf.goods = kept->goods;
      shelf.codes = kept->codes;
      shelf.activities = kept->activities;
      fakes::FakePublishState& published = market.part<fakes::FakePublishState>();
      published.pictures = kept->pictures;
      published.items = kept->items;
      published.next_item = kept->next_item;
      published.next_picture = kept->next_picture;
      for (const fakes::FakeUploadedPicture& picture : published.pictures) {
        // Pictures read from the folder are already on disk, so the Keeper never writes them
        // again.
        if (const std::optional<std::string> name = picture_file(picture.path)) keeper->pictures_kept.insert(*name);
      }
      // The re-serialised form, not the file's own text, so the first request writes only if it
      // changed something.
      keeper->written = shop_text_locked(market);
      return 0;
    });
  } else {
    fs::create_directories(folder, ec);
    // A first start writes the current shop straight away, which makes the folder hold a complete
    // shop from the beginning.
    const bool written = market.with_state([&](fakes::FakeMarketState&) { return keeper->write(market, problem); });
    if (!written) return false;
  }
  market.after_each_request([keeper](fakes::FakeMarket& m) {
    std::string failure;
    // A success clears the last failure, so the same failure is printed again if it comes back
    // later.
    if (keeper->write(m, failure)) {
      keeper->told.clear();
    } else if (failure != keeper->told) {
      // Said once; the next change writes the whole shop again.
      std::cerr << "tavrilo-sandbox: " << failure << "\n";
      keeper->told = failure;
    }
  });
  return true;
}

}  // namespace tavrilo::sandbox
