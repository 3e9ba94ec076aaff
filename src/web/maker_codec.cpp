/*
 * Implements the maker-service codec. encode runs RC4 under the request key, writes hex, hexes
 * that hex again, wraps it in the frame and reorders it three times. decode undoes the
 * reorderings, drops the frame, reads the hex back and runs RC4 under the answer key. The settings
 * come from the hosts file, and service_side builds the same codec with the two keys swapped.
 */
#include "web/maker_codec.h"

#include "platform/rc4.h"
#include "web/record_scrambler.h"

#include <algorithm>
#include <utility>

namespace tavrilo::web {
namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string codec_hex_to_bytes(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    // Each pair gives 16 × high + low, from 0 to 255. A pair with a non-digit counts that digit as
    // 0, so "z1" gives byte 1.
    bytes += static_cast<char>(16 * hex_digit_value(hex[i]) + hex_digit_value(hex[i + 1]));
  }
  return bytes;
}

std::string codec_bytes_to_hex(std::string_view bytes) { return hex_from_bytes(bytes); }

MakerServiceSettings maker_service_settings(const platform::Hosts& hosts) {
  namespace role = platform::host_role;
  MakerServiceSettings settings;
  settings.request_key = hosts.get(role::kMakerRequestKey);
  settings.answer_key = hosts.get(role::kMakerAnswerKey);
  settings.frame_prefix = hosts.get(role::kMakerFramePrefix);
  settings.frame_suffix = hosts.get(role::kMakerFrameSuffix);
  settings.category_file_key = hosts.get(role::kMakerCategoryKey);
  return settings;
}

MakerCodec::MakerCodec(MakerServiceSettings settings) : settings_(std::move(settings)) {}

std::string MakerCodec::maker_codec_encrypt(std::string_view text) const {
  return hex_.hex_codec_text_to_hex(platform::rc4_transform(settings_.request_key, text));
}

std::string MakerCodec::maker_codec_shuffle(std::string_view hex) const {
  // The hex text is hexed once more, doubling its length, before the frame is added.
  std::string framed = settings_.frame_prefix + hex_.hex_codec_text_to_hex(hex) + settings_.frame_suffix;
  std::reverse(framed.begin(), framed.end());
  const std::size_t length = framed.size();
  // Halves swapped: the last L − h characters, then the first h.
  std::rotate(framed.begin(), framed.begin() + static_cast<std::ptrdiff_t>(length / 2), framed.end());
  // Thirds rotated: the second third, then the rest, then the first third.
  const std::size_t third = length / 3;
  // The piece taken last is as long as the first, so the middle piece holds the length % 3 spare
  // characters. For L = 10 the pieces are 3, 4 and 3 long.
  std::string rotated = framed.substr(third, third) + framed.substr(2 * third) + framed.substr(0, third);
  return rotated;
}

std::string MakerCodec::maker_codec_unshuffle(std::string_view encoded) const {
  const std::size_t length = encoded.size();
  const std::size_t third = length / 3;
  const std::size_t spare = length % 3;
  // Thirds back: A (t), B (t + m), C (t) become C, A, B.
  std::string text;
  text.reserve(length);
  // With encoded = A(t) B(t + m) C(t), taking C then A then B restores the order before the thirds
  // were rotated. For L = 10 these are offsets 7, 0 and 3.
  text.append(encoded.substr(third + third + spare));
  text.append(encoded.substr(0, third));
  text.append(encoded.substr(third, third + spare));
  // Halves back: X (h + k), Y (h) become Y, X.
  const std::size_t half = length / 2;
  // The shuffle put the last L − h characters first. Rotating at h + L % 2, which equals L − h,
  // moves them back. For L = 9 the shuffle rotates at 4 and this rotates at 5.
  std::rotate(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(half + length % 2), text.end());
  std::reverse(text.begin(), text.end());
  // The frame is dropped unread; a text too short to hold it holds nothing.
  const std::size_t frame = settings_.frame_prefix.size() + settings_.frame_suffix.size();
  // With the default frame of four characters, a text of four or fewer characters gives the empty
  // result.
  if (text.size() <= frame) return {};
  const std::string_view inner =
      std::string_view(text).substr(settings_.frame_prefix.size(), text.size() - frame);
  // The inner text is the hex of the hex text. hex_to_text turns it back into the hex text that
  // maker_codec_decrypt reads.
  return hex_.hex_codec_hex_to_text(inner);
}

std::string MakerCodec::maker_codec_decrypt(std::string_view hex) const {
  std::string plain = platform::rc4_transform(settings_.answer_key, codec_hex_to_bytes(hex));
  const auto zero = plain.find('\0');
  // RC4 output may hold zero bytes. The text is cut at the first one, as texts end there.
  if (zero != std::string::npos) plain.resize(zero);
  return plain;
}

std::string MakerCodec::encode(std::string_view plain) const {
  return maker_codec_shuffle(maker_codec_encrypt(plain));
}

std::string MakerCodec::decode(std::string_view encoded) const {
  return maker_codec_decrypt(maker_codec_unshuffle(encoded));
}

MakerCodec MakerCodec::service_side() const {
  MakerServiceSettings swapped = settings_;
  // Swapping the keys is the only change, so a request encoded by this codec decodes with the
  // service-side one, and the other way round.
  std::swap(swapped.request_key, swapped.answer_key);
  return MakerCodec(std::move(swapped));
}

}  // namespace tavrilo::web
