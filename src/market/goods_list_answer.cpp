#include "market/goods_list_answer.h"

#include "market/answer_json.h"
#include "market/answer_json_dom.h"
#include "web/text_routines.h"

#include <cstddef>
#include <utility>

namespace tavrilo::market {
namespace {

using simdjson::dom::element;

constexpr std::string_view kListName = "goodsList";

// The text trimmed as web::text_trim trims it; a text with nothing to trim stays as it is
// (most of a page's ids and titles), with no copy made.
std::string trimmed(std::string text) {
  const auto blank_at_end = [&] {
    return text.back() == ' ' || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\xA1\xA1") == 0);
  };
  if (text.empty() || (text.front() != ' ' && static_cast<unsigned char>(text.front()) != 0xA1 && !blank_at_end())) {
    return text;
  }
  return web::text_trim(text);
}

// The listings of the list, in its order. An element that is no object is none; an object
// that a broken answer's closing made whole (answer_dom::kClosedHere) did not come whole.
void read_listings(simdjson::dom::array list, bool pictures, std::vector<GoodsListing>& listings) {
  listings.reserve(list.size());
  for (const element item : list) {
    if (!item.is_object()) continue;
    std::optional<std::string> id, title, code, picture;
    bool closed_here = false;
    for (const auto member : answer_dom::object_of(item)) {
      const std::string_view name = member.key;
      std::optional<std::string>* slot = name == "itemId"              ? &id
                                         : name == "title"             ? &title
                                         : name == "goodsCode"         ? &code
                                         : pictures && name == "image" ? &picture
                                                                       : nullptr;
      // The first member of a name counts.
      if (slot != nullptr && !slot->has_value()) *slot = answer_dom::scalar_text(member.value).value_or(std::string());
      closed_here = closed_here || name == answer_dom::kClosedHere;
    }
    if (closed_here || !id) continue;
    std::string item_id = trimmed(std::move(*id));
    if (item_id.empty()) continue;
    listings.push_back({std::move(item_id), trimmed(std::move(title).value_or(std::string())),
                        code ? std::optional<std::string>(trimmed(std::move(*code))) : std::nullopt,
                        trimmed(std::move(picture).value_or(std::string()))});
  }
}

std::optional<long long> holder_number(simdjson::dom::object holder, std::string_view name) {
  for (const auto member : holder) {
    if (member.key == name) return answer_dom::whole_number(member.value);
  }
  return std::nullopt;
}

// The listings that came whole before the fault of an answer that is not whole: the answer
// closed after the last listing (or other element of an array) that came whole before it,
// and read.
void salvage(std::string_view raw, const answer_dom::BrokenShape& shape, bool pictures, GoodsAnswer& answer) {
  const std::vector<std::size_t>& cuts = shape.cuts;
  if (cuts.empty()) return;
  element root;
  const auto reads = [&](std::size_t k) { return answer_dom::parse(answer_dom::closed_at(raw, cuts[k]), root) == simdjson::SUCCESS; };
  // Most often the answer was cut short and its last element closes it; else the last
  // place before a fault inside it (what is sound before a place is sound before every
  // earlier one).
  std::size_t best = cuts.size() - 1;
  if (!reads(best)) {
    std::size_t low = 0, high = best;  // high does not read
    std::optional<std::size_t> found;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (reads(middle)) {
        found = middle;
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (!found || !reads(*found)) return;
    best = *found;
  }
  AnswerVerdict ignored;
  answer_dom::ListFound list;
  answer_dom::judge(root, ignored, kListName, &list);
  if (list.found) read_listings(list.list, pictures, answer.listings);
}

}  // namespace

GoodsAnswer goods_list_answer_read(std::string_view raw, bool pictures) {
  GoodsAnswer answer;
  answer.names_list = raw.find(kListName) != std::string_view::npos;
  element root;
  const simdjson::error_code error = answer_dom::parse(raw, root);
  if (error != simdjson::SUCCESS) {
    const answer_dom::BrokenShape shape = answer_dom::broken_shape(raw);
    answer.unreadable = answer_dom::unreadable_reason(raw, error, shape.ended_inside);
    salvage(raw, shape, pictures, answer);
    return answer;
  }
  answer.whole = true;
  AnswerVerdict verdict;
  verdict.whole = true;
  answer_dom::ListFound list;
  answer_dom::judge(root, verdict, kListName, &list);
  // A list whose name is written with escapes is named all the same.
  answer.names_list = answer.names_list || list.found;
  answer.holds_list = list.found;
  answer.says_success = list.found && verdict.frame_normal && !verdict.failure;
  answer.message = std::move(verdict.message);
  answer.code = std::move(verdict.code);
  if (list.found) {
    answer.total = holder_number(list.holder, "total");
    answer.page_size = holder_number(list.holder, "pageSize");
    read_listings(list.list, pictures, answer.listings);
  }
  return answer;
}

}  // namespace tavrilo::market
