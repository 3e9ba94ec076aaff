/*
 * Runs the two-step exchange with the maker's service. handshake posts a random formhash to the
 * handshake script, cuts the framed part from the answer, decodes it and takes the second "|"
 * field as a token. A call then posts "data=" followed by the encoded token, separator and payload
 * to its script, and decodes the framed answer into fields. Each post goes through
 * MakerServicePost's first request and, after a blank answer, its retry. The relay forms hand back
 * the posted answer undecoded.
 */
#include "web/maker_service.h"

#include "platform/clock.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

#include <utility>

namespace tavrilo::web {

std::string maker_frame_cut(std::string_view answer) {
  return text_between(answer, kMakerFrameLeft, kMakerFrameRight);
}

std::string random_alnum_text(int count, platform::Random& random, platform::SellerPort& seller) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    // Each character first picks digit, upper-case or lower-case letter, then a character within
    // that range.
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
    seller.pump();
  }
  return text;
}

MakerServiceExchange::MakerServiceExchange(MakerServiceSettings settings, MakerServicePost post,
                                           platform::Random& random)
    : codec_(std::move(settings)), post_(std::move(post)), random_(random) {}

RequestAnswer MakerServiceExchange::post(const std::string& address, const std::string& body) const {
  // A missing first request gives an empty answer, which then goes to the retry if one is set.
  RequestAnswer answer = post_.first ? post_.first(address, body) : RequestAnswer{};
  // A blank answer is tried once more through the request with a time-out; its time-out
  // text is not blank and simply lacks the frame.
  if (text_trim(answer.body).empty() && post_.retry) answer = post_.retry(address, body);
  return answer;
}

std::optional<std::string> MakerServiceExchange::handshake(std::string_view base, std::string_view path,
                                                           std::string* failure) const {
  const std::string address = std::string(base) + std::string(path) + std::string(kMakerHandshakeScript);
  // The quiet port stands in when the post carries no seller.
  platform::SellerPort& seller = post_.seller != nullptr ? *post_.seller : platform::quiet_port();
  const std::string body = "formhash=" + random_alnum_text(kMakerFormHashLength, random_, seller);
  RequestAnswer answer = post(address, body);
  // The failure text is handed over whether or not the handshake then succeeds.
  if (failure != nullptr) *failure = std::move(answer.failure);
  const std::string framed = maker_frame_cut(answer.body);
  if (framed.empty()) return std::nullopt;
  const std::string plain = codec_.decode(framed);
  // An answer without "|" gives no token. For "ok|abc|x" the token is "abc".
  if (text_find(plain, "|") < 0) return std::nullopt;
  std::vector<std::string> parts = text_split(plain, "|");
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
  // Only the answer's body is used here. Its failure text is dropped, and a missing frame gives 0.
  const std::string framed = maker_frame_cut(post(address, request_body(*token, payload)).body);
  if (framed.empty()) return 0;
  const std::string plain = codec_.decode(framed);
  // `fields` is replaced only when the decoded text holds the separator. The return value is its
  // field count, for example 2 for "a", separator, "b", and 0 on any failure.
  if (text_find(plain, kMakerFieldSeparator) < 0) return 0;
  fields = text_split(plain, kMakerFieldSeparator);
  return static_cast<int>(fields.size());
}

std::string MakerServiceExchange::maker_service_relay_call(std::string_view base, std::string_view path,
                                                           std::string_view script,
                                                           std::string_view payload) const {
  return maker_service_relay_answer(base, path, script, payload).body;
}

RequestAnswer MakerServiceExchange::maker_service_relay_answer(std::string_view base, std::string_view path,
                                                               std::string_view script,
                                                               std::string_view payload) const {
  // A failed handshake gives the kMakerRelayFailed body together with the failure text the
  // handshake reported.
  RequestAnswer failed{std::string(kMakerRelayFailed), {}};
  const std::optional<std::string> token = handshake(base, path, &failed.failure);
  if (!token) return failed;
  const std::string address = std::string(base) + std::string(path) + std::string(script);
  // The answer is returned whole, with no frame cut and no decoding, so the caller reads the
  // service's raw body.
  return post(address, request_body(*token, payload));
}

MakerServicePost maker_service_post(const RequestServices& services, std::stop_token stop) {
  MakerServicePost post;
  // Both lambdas capture services and stop by value, so each request carries its own copy and the
  // shared stop token.
  post.first = [services, stop](const std::string& address, const std::string& body) {
    return sync_request(services, address, 1, {}, {}, body, {}, kConvertNone, nullptr, stop);
  };
  post.retry = [services, stop](const std::string& address, const std::string& body) {
    return timeout_request(services, address, 1, {}, {}, body, {}, std::nullopt, nullptr, kConvertNone, nullptr,
                           true, stop);
  };
  post.seller = &seller_of(services);
  return post;
}

}  // namespace tavrilo::web
