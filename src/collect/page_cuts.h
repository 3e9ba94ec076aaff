#pragma once
// The part of a site parser that reads a fetched page: the site's markers and rewrites as
// a table (SiteCuts), and one routine that walks the table over a page. No request is
// made here, so a page can be cut (and fuzzed, and measured) on its own.
//
// Markers are searched ignoring letter case (text_between and its kin); the tests whether a
// page holds a text (alternative blocks, a block's required text) respect letter case.

#include "collect/parser_routines.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::collect {

struct MarkerPair {
  std::string_view left;
  std::string_view right;
  bool defined() const { return !left.empty() && !right.empty(); }
};

// One replacement of a rewrite, letter case respected, left to right.
struct Replacement {
  std::string_view from;
  std::string_view to;
};

// How the entries of a block are collected.
enum class EntryCut {
  between_all,         // each next search starts after the previous right marker
  between_all_extend,  // each next search starts after the previous left marker
};

// A list cut out of a page: a block between two markers, rewritten, then its entries.
struct ListCut {
  // The block's left marker; with several, the first that the page holds (the last when
  // it holds none). No marker: the site has no such list.
  std::vector<std::string_view> block_left;
  std::string_view block_right;
  // When not empty, a block without this text gives no entries.
  std::string_view block_requires;
  // The whole page is the block (block_left is then not read).
  bool whole_page = false;
  // A second right marker, for a block that comes out empty, or (when `fallback_unless`
  // is given) that lacks that text (letter case respected).
  std::string_view fallback_right;
  std::string_view fallback_unless;
  // Put after the cut block, before anything else (an end marker for a nested cut).
  std::string_view block_suffix;
  // A site's own change of the block before the rewrites (one that depends on the block,
  // such as a size token read from it); none: no change.
  std::string (*block_prepare)(std::string block) = nullptr;
  // text_clean_property on the block: before the rewrites, or after them when
  // `clean_property_last` is set.
  bool clean_property = false;
  bool clean_property_last = false;
  std::vector<Replacement> rewrites;
  MarkerPair entry;
  std::string_view entry_before;  // put before each entry
  std::string_view entry_after;   // put after each entry
  EntryCut how = EntryCut::between_all;
  bool dedupe = true;

  bool defined() const { return whole_page || !block_left.empty(); }
};

// Where an item number on the page is read when the seller gave none.
enum class ItemNumberSource {
  none,
  property_block,  // between the markers inside the property block as rewritten
  page,            // between the markers anywhere on the page
  page_title,      // the page's cleaned title, copied before the seller's values
  title,           // the title after the seller's values (the engine copies it)
};

// What a site reads from its item page.
struct SiteCuts {
  // Applied to the whole page first, in order (word normalisation and the like).
  std::vector<Replacement> page_rewrites;
  MarkerPair title;
  MarkerPair price;
  // The second (discount) price when the page itself carries it.
  MarkerPair second_price;
  ListCut covers;
  ListCut colour_pictures;
  ListCut colours;
  ListCut sizes;
  ListCut properties;
  // The single property handed over when the page gives none ("无:无" for sites whose
  // pages have no property table); empty for none.
  std::string_view properties_when_none;
  ItemNumberSource item_number_source = ItemNumberSource::none;
  MarkerPair item_number;
  // Description pictures on the item page itself (sites without a description page):
  // the block whose picture addresses are cut.
  ListCut description;
};

// What one page gave. Texts are as cut (the price is already decimal text); lists are
// deduplicated where the table says so and hold usable addresses only where they are
// pictures.
struct PageCut {
  std::string page;  // after the page rewrites
  std::string title;
  std::string price;
  std::string second_price;  // empty when the site has none or the page lacks it
  std::string item_number;
  TextList covers;
  TextList colour_pictures;
  TextList colours;
  TextList sizes;
  TextList properties;
  TextList description_pictures;
  // Values only some sites read from their pages; the seller's values win over them.
  std::string subtitle;
  std::string tags;
  std::string description;  // the item's description text
  TextList intro_pictures;  // product introduction
  TextList style_pictures;  // overall style
  std::string size_table_text;
  // Sites whose pages name the wearing-effect and workmanship pictures themselves set
  // this; the description pictures are then not split.
  bool pictures_dealt = false;
  TextList effect_pictures;
  TextList detail_pictures;
};

// Whether `page` holds `text` byte for byte (letter case respected); one fast scan, for
// the tests a parser makes on a whole page.
bool page_holds(std::string_view page, std::string_view text);

// The block of a list cut in `page`, rewritten; empty when the list is not defined or a
// marker is missing.
std::string cut_block(std::string_view page, const ListCut& cut);
// The entries of a list cut in `page`.
TextList cut_list(std::string_view page, const ListCut& cut);

// Walks the table over one page. Picture lists keep only addresses that
// page_address_usable accepts. A page handed over (a fetched page) is rewritten where it
// lies; a page only lent is copied once, into the cut's own page.
PageCut cut_item_page(std::string&& page, const SiteCuts& cuts);
PageCut cut_item_page(std::string_view page, const SiteCuts& cuts);
inline PageCut cut_item_page(const char* page, const SiteCuts& cuts) {
  return cut_item_page(std::string_view(page), cuts);
}

}  // namespace tavrilo::collect
