#pragma once
// Rebuilding the category file from the seller back-end's own category tree: the top-level
// categories, then the sub-categories of each, depth first, down to the fifth level; one
// scrambled entry line for every leaf met.

#include "market/market_session.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace tavrilo::market {

// Called with the plain entry of every line written.
using CrawlProgress = std::function<void(const std::string& plain_entry)>;

// The header block every request of the crawl sends (no CR LF after its last line).
std::string category_crawl_headers(const MarketBackend& backend);

// Appends one line per leaf to `file` (opened, appended to and closed per line, so that the
// lines written before an interruption stay) and gives the number of lines written. A
// level-1 category without children writes nothing; a deeper one whose children cannot be
// had is written as a leaf; the fifth level is never asked for children. Relies on the
// session the caller checked. Stops between requests when asked.
int market_category_tree_crawl(MarketBackend& backend, const std::filesystem::path& file,
                               const CrawlProgress& progress = {}, std::stop_token stop = {});

}  // namespace tavrilo::market
