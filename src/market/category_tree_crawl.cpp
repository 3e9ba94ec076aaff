/*
 * Rebuilds the category file by walking the back-end's category tree. Crawl::run fetches the
 * top-level list, pairs cids with names, and hands each child to visit, which recurses depth first
 * and carries the ancestors' names as a path. A node whose children list comes back empty, or that
 * sits on the fifth level, is handed to write, which appends one enciphered line, counts it and
 * reports the plain entry to the progress callback. The header block is built once and shared by
 * every request, and the stop token is checked between requests.
 */
#include "market/category_tree_crawl.h"

#include "market/category_file.h"
#include "market/market_texts.h"
#include "web/text_routines.h"

#include <fstream>
#include <vector>

namespace tavrilo::market {
namespace {

// No children are asked for on this level; visit writes its nodes as leaves.
constexpr int kDeepestLevel = 5;

struct Child {
  std::string cid;
  std::string name;
};

class Crawl {
 public:
  // The header block is built once here and reused by every request of the crawl.
  Crawl(MarketBackend& backend, const std::filesystem::path& file, const CrawlProgress& progress,
        std::stop_token stop)
      : backend_(backend), file_(file), progress_(progress), stop_(stop), headers_(category_crawl_headers(backend)) {}

  int run() {
    // The top-level list is cut from the answer text between "categories":[ and the first "]"
    // after it.
    const std::string answer = fetch("http://" + backend_.hosts().backend + "/pcx/item/category?_ajax=1").text;
    const std::string categories = web::text_between(answer, "categories\":[", "]");
    web::TextArray cids;
    web::TextArray names;
    web::text_between_all_extend(categories, "\"cid\":\"", "\"", cids);
    web::text_between_all_extend(categories, "\"name\":\"", "\"", names);
    // Cids and names pair by position; a name or cid without its partner is left out.
    const std::size_t count = std::min(cids.size(), names.size());
    // Only a top category's children are visited, so a top category without children writes no
    // line.
    for (std::size_t i = 0; i < count && !stop_.stop_requested(); ++i) {
      for (const Child& child : children_of(cids[i])) {
        if (stop_.stop_requested()) break;
        // Children of a top category start on level 2, with the path holding only the top
        // category's name.
        visit({names[i]}, child, 2);
      }
    }
    return written_;
  }

 private:
  BackendAnswer fetch(const std::string& url) {
    BackendRequest request;
    request.url = url;
    request.header_text = headers_;
    // A request is never retried, and the stop token goes along with it.
    request.second_try = SecondTry::never;
    return backend_.request(request, stop_);
  }

  std::vector<Child> children_of(const std::string& cid) {
    if (stop_.stop_requested()) return {};
    // The sub-category answer is read raw and cleaned by json_unescape_clean; its objects are then
    // found by the unquoted "{cid:" key.
    std::string answer = fetch(backend_.backend_url("/pcx/item/subCategory?cid=" + cid + "&_ajax=1")).raw;
    const std::string cleaned = web::json_unescape_clean(std::string_view(answer));
    web::TextArray pieces;
    web::text_between_all(cleaned, "{cid:", "}", pieces);
    std::vector<Child> children;
    for (const std::string& piece : pieces) {
      // The markers are put back around each piece so that the cid can be cut up to the first
      // comma and the name from "name:" up to the next comma.
      const std::string object = "{cid:" + piece + "}";
      children.push_back({web::text_between(object, "{cid:", ","), web::text_between(object, "name:", ",")});
    }
    return children;
  }

  // `child` is on `level` (2 to 5); `path` holds its ancestors' names from the top.
  void visit(std::vector<std::string> path, const Child& child, int level) {
    // An empty children list, whether real or from a failed request, makes this child a leaf.
    const std::vector<Child> grandchildren = level < kDeepestLevel ? children_of(child.cid) : std::vector<Child>{};
    if (grandchildren.empty()) {
      write(path, child);
      return;
    }
    // `path` is a copy for this call, so each sibling subtree gets the parent's path without its
    // siblings' names.
    path.push_back(child.name);
    for (const Child& next : grandchildren) {
      if (stop_.stop_requested()) return;
      visit(path, next, level + 1);
    }
  }

  void write(const std::vector<std::string>& path, const Child& child) {
    std::string entry;
    // Ancestors are joined by "-", then the leaf's name and cid follow: path A, B with child C
    // (cid 9) gives "A-B|C|9".
    for (std::size_t i = 0; i < path.size(); ++i) entry += (i > 0 ? "-" : "") + path[i];
    entry += "|" + child.name + "|" + child.cid;
    {
      // The file is opened in binary append mode for each line, so the CR LF is written unchanged
      // and the lines written so far survive a stop.
      std::ofstream out(file_, std::ios::binary | std::ios::app);
      out << category_line_encipher(entry) << "\r\n";
      // A line whose flush fails is neither counted nor reported.
      if (!out.flush()) return;
    }
    ++written_;
    if (progress_) progress_(entry);
  }

  MarketBackend& backend_;
  // These are references to the caller's arguments; they stay valid because a Crawl lives only
  // within market_category_tree_crawl's call.
  const std::filesystem::path& file_;
  const CrawlProgress& progress_;
  std::stop_token stop_;
  std::string headers_;
  int written_ = 0;
};

}  // namespace

std::string category_crawl_headers(const MarketBackend& backend) {
  const std::string host = backend.hosts().backend;
  return "Host: " + host + "\r\n" + std::string(kCategoryCrawlAgent) +
         "\r\nAccept: application/json, text/javascript, */*; q=0.01\r\nX-Requested-With: XMLHttpRequest\r\n"
         "Referer: http://" + host + "/pcx/itemmanager/item/category";
}

int market_category_tree_crawl(MarketBackend& backend, const std::filesystem::path& file, const CrawlProgress& progress,
                               std::stop_token stop) {
  return Crawl(backend, file, progress, stop).run();
}

}  // namespace tavrilo::market
