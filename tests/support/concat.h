#pragma once

#include <concepts>
#include <string>
#include <type_traits>

namespace tavrilo::test {

// The pieces one after another, whole numbers written in decimal: concat("k", 3, "=v")
// is "k3=v". Appends into one text, where a chain of + builds and moves temporaries (and
// GCC 12 at -O2 and above warns wrongly about copying their bytes out of bounds).
template <class... Pieces>
std::string concat(const Pieces&... pieces) {
  std::string text;
  const auto add = [&text](const auto& piece) {
    using Piece = std::decay_t<decltype(piece)>;
    if constexpr (std::integral<Piece> && !std::same_as<Piece, char>) {
      text += std::to_string(piece);
    } else {
      text += piece;
    }
  };
  (add(pieces), ...);
  return text;
}

}  // namespace tavrilo::test
