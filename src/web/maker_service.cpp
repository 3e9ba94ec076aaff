#include "web/maker_service.h"

#include "platform/clock.h"
#include "platform/ui_hooks.h"

#include <utility>

namespace tavrilo::web {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_at(std::string_view text, std::size_t at, std::string_view sought, bool ignore_case) {
  if (text.size() - at < sought.size()) return false;
  if (!ignore_case) return text.substr(at, sought.size()) == sought;
  for (std::size_t n = 0; n < sought.size(); ++n) {
    if (fold(text[at + n]) != fold(sought[n])) return false;
  }
  return true;
}

// Positions where a character begins: a byte of 0x80 or more with a byte after it is a
// double-byte character, so a marker is never found inside one.
std::size_t next_character(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  return (lead >= 0x80 && at + 1 < text.size()) ? at + 2 : at + 1;
}

// First occurrence of `sought` at a character start at or after `from` (itself a
// character start); npos when none. The second byte of a GBK character may be "|", so a
// plain byte search could cut a Chinese character in two.
std::size_t find_text(std::string_view text, std::string_view sought, std::size_t from,
                      bool ignore_case = false) {
  if (sought.empty()) return std::string_view::npos;
  for (std::size_t at = from; at < text.size(); at = next_character(text, at)) {
    if (matches_at(text, at, sought, ignore_case)) return at;
  }
  return std::string_view::npos;
}

std::size_t find_ignoring_case(std::string_view text, std::string_view sought, std::size_t from) {
  return find_text(text, sought, from, true);
}

// The text without ASCII blanks and full-width blanks (GBK A1 A1) at both ends.
std::string_view trim_blanks(std::string_view text) {
  for (;;) {
    if (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
    } else if (text.size() >= 2 && text.substr(0, 2) == "\xA1\xA1") {
      text.remove_prefix(2);
    } else {
      break;
    }
  }
  for (;;) {
    if (!text.empty() && text.back() == ' ') {
      text.remove_suffix(1);
    } else if (text.size() >= 2 && text.substr(text.size() - 2) == "\xA1\xA1") {
      text.remove_suffix(2);
    } else {
      break;
    }
  }
  return text;
}

}  // namespace

std::string maker_frame_cut(std::string_view answer) {
  std::size_t left = find_ignoring_case(answer, kMakerFrameLeft, 0);
  if (left == std::string_view::npos) return {};
  const std::size_t right = find_ignoring_case(answer, kMakerFrameRight, left + kMakerFrameLeft.size());
  if (right == std::string_view::npos) return {};
  // The piece starts after the left marker nearest before the right one.
  for (std::size_t at = left; at < right;) {
    at = find_ignoring_case(answer, kMakerFrameLeft, next_character(answer, at));
    if (at == std::string_view::npos || at + kMakerFrameLeft.size() > right) break;
    left = at;
  }
  const std::size_t start = left + kMakerFrameLeft.size();
  return std::string(trim_blanks(answer.substr(start, right - start)));
}

std::vector<std::string> maker_split(std::string_view text, std::string_view separator) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t at = find_text(text, separator, start);
    if (at == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      break;
    }
    fields.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  return fields;
}

std::string random_alnum_text(int count, platform::Random& random) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    switch (random.between(0, 2)) {
      case 0:
        text += static_cast<char>(random.between('0', '9'));
        break;
      case 1:
        text += static_cast<char>(random.between('A', 'Z'));
        break;
      default:
        text += static_cast<char>(random.between('a', 'z'));
        break;
    }
    platform::ui_hooks().pump();
  }
  return text;
}

MakerServiceExchange::MakerServiceExchange(MakerServiceSettings settings, MakerServicePost post,
                                           platform::Random& random)
    : codec_(std::move(settings)), post_(std::move(post)), random_(random) {}

std::string MakerServiceExchange::post(const std::string& address, const std::string& body) const {
  std::string answer = post_.first ? post_.first(address, body) : std::string();
  // A blank answer is tried once more through the request with a time-out; its time-out
  // text is not blank and simply lacks the frame.
  if (trim_blanks(answer).empty() && post_.retry) answer = post_.retry(address, body);
  return answer;
}

std::optional<std::string> MakerServiceExchange::handshake(std::string_view base,
                                                           std::string_view path) const {
  const std::string address = std::string(base) + std::string(path) + std::string(kMakerHandshakeScript);
  const std::string body = "formhash=" + random_alnum_text(kMakerFormHashLength, random_);
  const std::string framed = maker_frame_cut(post(address, body));
  if (framed.empty()) return std::nullopt;
  const std::string plain = codec_.decode(framed);
  if (find_text(plain, "|", 0) == std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts = maker_split(plain, "|");
  if (parts.size() < 2) return std::nullopt;
  return std::move(parts[1]);
}

std::string MakerServiceExchange::request_body(const std::string& token, std::string_view payload) const {
  std::string plain = token;
  plain += kMakerFieldSeparator;
  plain += payload;
  return "data=" + codec_.encode(plain);
}

int MakerServiceExchange::maker_service_call(std::string_view base, std::string_view path,
                                             std::string_view script, std::string_view payload,
                                             std::vector<std::string>& fields) const {
  const std::optional<std::string> token = handshake(base, path);
  if (!token) return 0;
  const std::string address = std::string(base) + std::string(path) + std::string(script);
  const std::string framed = maker_frame_cut(post(address, request_body(*token, payload)));
  if (framed.empty()) return 0;
  const std::string plain = codec_.decode(framed);
  if (find_text(plain, kMakerFieldSeparator, 0) == std::string_view::npos) return 0;
  fields = maker_split(plain, kMakerFieldSeparator);
  return static_cast<int>(fields.size());
}

std::string MakerServiceExchange::maker_service_relay_call(std::string_view base, std::string_view path,
                                                           std::string_view script,
                                                           std::string_view payload) const {
  const std::optional<std::string> token = handshake(base, path);
  if (!token) return std::string(kMakerRelayFailed);
  const std::string address = std::string(base) + std::string(path) + std::string(script);
  return post(address, request_body(*token, payload));
}

}  // namespace tavrilo::web
