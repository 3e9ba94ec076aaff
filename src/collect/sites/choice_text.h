#pragma once
// Choice lists that a page writes as one text with a separator.

#include <string_view>

#include "collect/parser_routines.h"
#include "web/text_routines.h"

namespace tavrilo::collect {

// The pieces of `text` split on `separator`, trimmed, in order; blank pieces (an empty
// text, a trailing separator) are no choice and are left out. Later duplicates go when
// `dedupe` is set.
inline TextList choice_text_split(std::string_view text, std::string_view separator, bool dedupe) {
  TextList pieces;
  for (std::string& piece : web::text_split(text, separator)) {
    piece = web::text_trim(piece);
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  if (dedupe) {
    std::size_t count = 0;
    web::text_array_dedupe(pieces, count);
  }
  return pieces;
}

}  // namespace tavrilo::collect
