/*
 * Applies a SiteCuts table to one item page without making any request. cut_item_page rewrites its
 * own copy of the page and reads the single values by marker pairs. It reads each list through
 * cut_list, which cuts a block with cut_block and then splits that block into entries. Picture
 * lists are filtered by page_address_usable after they are cut.
 */
#include "collect/page_cuts.h"

#include "web/text_routines.h"

#include <string.h>  // memmem (GNU)

// This file is also compiled by clang for the parser's fuzz target: no non-ASCII literal.

namespace tavrilo::collect {
namespace {

// Called only when whole_page is false and defined() holds, so block_left has at least one marker
// and back() has an element. An empty marker counts as held, so it is taken as soon as the loop
// reaches it.
std::string_view chosen_left_marker(std::string_view page, const ListCut& cut) {
  for (const std::string_view left : cut.block_left) {
    if (page_holds(page, left)) return left;
  }
  return cut.block_left.back();
}

}  // namespace

bool page_holds(std::string_view page, std::string_view text) {
  if (text.empty()) return true;
  return memmem(page.data(), page.size(), text.data(), text.size()) != nullptr;
}

std::string cut_block(std::string_view page, const ListCut& cut) {
  if (!cut.defined()) return {};
  std::string block;
  if (cut.whole_page) {
    block = std::string(page);
  } else {
    const std::string_view left = chosen_left_marker(page, cut);
    block = web::text_between(page, left, cut.block_right);
    // When fallback_unless is set, a block that was found but lacks that text is cut again from
    // the same left marker to fallback_right. The second result stands even when it comes out
    // empty.
    if (!cut.fallback_right.empty() &&
        (block.empty() || (!cut.fallback_unless.empty() && block.find(cut.fallback_unless) == std::string::npos))) {
      block = web::text_between(page, left, cut.fallback_right);
    }
  }
  // The suffix is added before the empty test, so with a suffix set, a page missing a marker still
  // yields the suffix alone.
  block += cut.block_suffix;
  if (block.empty()) return block;
  if (!cut.block_requires.empty() && block.find(cut.block_requires) == std::string::npos) return {};
  // The changes run in this order: the site's prepare step, the property clean unless it is marked
  // last, the rewrites in table order, then the clean when it is marked last. clean_property_last
  // alone does nothing.
  if (cut.block_prepare != nullptr) block = cut.block_prepare(std::move(block));
  if (cut.clean_property && !cut.clean_property_last) block = text_clean_property(block);
  for (const Replacement& r : cut.rewrites) web::text_replace_in(block, r.from, r.to);
  if (cut.clean_property && cut.clean_property_last) block = text_clean_property(block);
  return block;
}

TextList cut_list(std::string_view page, const ListCut& cut) {
  TextList entries;
  const std::string block = cut_block(page, cut);
  // An entry cut needs both markers; with either one empty, the list stays empty even though a
  // block was cut.
  if (block.empty() || !cut.entry.defined()) return entries;
  if (cut.how == EntryCut::between_all) {
    web::BetweenAllOptions options;
    options.before = cut.entry_before;
    options.after = cut.entry_after;
    web::text_between_all(block, cut.entry.left, cut.entry.right, entries, options);
  } else {
    web::BetweenAllExtendOptions options;
    options.before = cut.entry_before;
    options.after = cut.entry_after;
    web::text_between_all_extend(block, cut.entry.left, cut.entry.right, entries, options);
  }
  if (cut.dedupe) {
    std::size_t count = 0;
    web::text_array_dedupe(entries, count);
  }
  return entries;
}

PageCut cut_item_page(std::string_view page, const SiteCuts& cuts) {
  // Room for rewrites that lengthen the page, so that they need no second buffer.
  std::string own;
  // For example, a 64,000-byte page reserves 65,256 bytes.
  own.reserve(page.size() + page.size() / 64 + 256);
  own.assign(page);
  return cut_item_page(std::move(own), cuts);
}

PageCut cut_item_page(std::string&& page, const SiteCuts& cuts) {
  PageCut out;
  out.page = std::move(page);
  for (const Replacement& r : cuts.page_rewrites) web::text_replace_in(out.page, r.from, r.to);
  // Every read below goes through this view of the rewritten page, so out.page must not change
  // after this point.
  const std::string_view text = out.page;

  if (cuts.title.defined()) out.title = text_clean_file_name(web::text_between(text, cuts.title.left, cuts.title.right));
  out.price = collected_price_text(
      cuts.price.defined() ? web::text_between(text, cuts.price.left, cuts.price.right) : std::string());
  if (cuts.second_price.defined()) {
    out.second_price = web::text_between(text, cuts.second_price.left, cuts.second_price.right);
  }

  out.covers = cut_list(text, cuts.covers);
  out.colour_pictures = cut_list(text, cuts.colour_pictures);
  out.description_pictures = cut_list(text, cuts.description);
  // Only picture lists are filtered; colours, sizes and properties keep every entry as cut.
  keep_page_addresses(out.covers);
  keep_page_addresses(out.colour_pictures);
  keep_page_addresses(out.description_pictures);

  out.colours = cut_list(text, cuts.colours);
  out.sizes = cut_list(text, cuts.sizes);
  out.properties = cut_list(text, cuts.properties);
  if (out.properties.empty() && !cuts.properties_when_none.empty()) {
    out.properties.emplace_back(cuts.properties_when_none);
  }

  // For page_title, the cleaned title is copied here and the item-number markers are then never
  // read. For title and none, nothing is set here.
  if (cuts.item_number_source == ItemNumberSource::page_title) out.item_number = out.title;
  if (cuts.item_number.defined()) {
    switch (cuts.item_number_source) {
      case ItemNumberSource::none:
      case ItemNumberSource::page_title:
      case ItemNumberSource::title:
        break;
      case ItemNumberSource::property_block:
        // The property block is cut a second time with the properties table, so it is rewritten
        // exactly as the block the property list came from.
        out.item_number = web::text_between(cut_block(text, cuts.properties), cuts.item_number.left,
                                            cuts.item_number.right);
        break;
      case ItemNumberSource::page:
        out.item_number = web::text_between(text, cuts.item_number.left, cuts.item_number.right);
        break;
    }
  }
  return out;
}

}  // namespace tavrilo::collect
