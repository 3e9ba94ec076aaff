#pragma once
// The codec of the exchange with the maker's web service.
//
// Encoding a plain text:
//   RC4 under the request key → lower-case hex (2 N digits) → the hex of that text's
//   characters (4 N digits) → prefix + that + suffix → reversed → halves swapped →
//   thirds rotated left by one third.
// Decoding is the same road backwards, with RC4 under the answer key.
//
// The keys and the frame are shared with the service: program and service must agree on
// them, so they are settings (with the defaults below), not constants of the code.

#include "platform/hosts.h"
#include "web/hex_codec.h"

#include <string>
#include <string_view>

namespace tavrilo::web {

struct MakerServiceSettings {
  // Requests are enciphered with this key (46 ASCII letters and digits)...
  std::string request_key{platform::maker_defaults::kRequestKey};
  // ...and answers deciphered with this one (41 lower-case letters and digits).
  std::string answer_key{platform::maker_defaults::kAnswerKey};
  // Two lower-case hex digits each, wrapped around the hex text before it is reordered.
  // The decoder drops as many characters as these hold without looking at them.
  std::string frame_prefix{platform::maker_defaults::kFramePrefix};
  std::string frame_suffix{platform::maker_defaults::kFrameSuffix};
  // The record-scrambler key of the category file's lines (14 letters and digits): the
  // service hands the lines out already scrambled, so it shares this key too.
  std::string category_file_key{platform::maker_defaults::kCategoryKey};
};

// The codec texts as the hosts file sets them (its defaults where it names none).
MakerServiceSettings maker_service_settings(const platform::Hosts& hosts);

// Pairs of hex digits (either case) → bytes. A character that is not a hex digit counts
// 0; an odd last character is ignored.
std::string codec_hex_to_bytes(std::string_view hex);

// Bytes → upper-case hex, two digits a byte.
std::string codec_bytes_to_hex(std::string_view bytes);

class MakerCodec {
 public:
  explicit MakerCodec(MakerServiceSettings settings = {});

  // RC4 of the text's bytes under the request key, as lower-case hex.
  std::string maker_codec_encrypt(std::string_view text) const;
  // Hex text → the encoded text that follows "data=" (4 × its length + frame).
  std::string maker_codec_shuffle(std::string_view hex) const;
  // Encoded text → the hex text that maker_codec_decrypt takes.
  std::string maker_codec_unshuffle(std::string_view encoded) const;
  // Hex → bytes → RC4 under the answer key; the text ends at a zero byte.
  std::string maker_codec_decrypt(std::string_view hex) const;

  std::string encode(std::string_view plain) const;
  std::string decode(std::string_view encoded) const;

  // The same codec seen from the service's end: it deciphers requests with the request
  // key and enciphers its answers with the answer key.
  MakerCodec service_side() const;

  const MakerServiceSettings& settings() const { return settings_; }

 private:
  MakerServiceSettings settings_;
  HexCodec hex_;
};

}  // namespace tavrilo::web
