/*
 * Logs the seller into the marketplace back-end behind a rotate captcha. rotate_captcha_begin
 * empties the session's cookie and the cookie store for the back-end's sites.
 * market_rotate_captcha_fetch reads the login page's nt token and cookie, downloads four picture
 * tiles and composes them into one sheet for the seller. rotate_captcha_apply stores that token
 * and cookie in the session, and market_account_logon_send must come after it, because it posts
 * account, password and the typed answer with them. It then judges the answer by the status words
 * it contains, keeps the answer's cookies in the session and, on success, saves account, password
 * and cookie.
 */
#include "market/backend_login.h"

#include "market/login_memory.h"
#include "market/login_texts.h"
#include "market/market_login.h"
#include "market/market_texts.h"
#include "picture/bmp_picture.h"
#include "picture/pixel_image.h"
#include "web/cookie_store_routines.h"
#include "web/encoding.h"
#include "web/request_routines.h"
#include "web/text_routines.h"
#include "web/winhttp_request.h"

namespace tavrilo::market {
namespace {

using picture::Bytes;

bool holds(std::string_view text, std::string_view word) { return web::text_find(text, word) > 0; }

// Reads a little-endian 32-bit value; the caller must ensure that at + 3 lies inside bytes.
std::uint32_t read_u32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A 24-bit BMP of exactly side x side whose pixel rows follow the 54-byte header: the one
// form the pixel picture reads without guessing.
bool plain_bmp24(const Bytes& bytes, int side) {
  // The 54-byte check comes first, so the header fields read below at offsets 10, 18, 22 and 28
  // all lie inside the bytes.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const std::uint32_t width = read_u32(bytes, 18);
  const std::uint32_t height = read_u32(bytes, 22);
  // Only the low two bytes are kept, since the bit count is a 16-bit field followed by other
  // header data.
  const std::uint32_t bits = read_u32(bytes, 28) & 0xFFFF;
  // The height is compared unsigned, so a BMP stored top-down (negative height) is refused.
  return read_u32(bytes, 10) == 54 && width == static_cast<std::uint32_t>(side) &&
         height == static_cast<std::uint32_t>(side) && bits == 24;
}

Bytes join_beside(const Bytes& left, const Bytes& right) { return picture::BmpPicture().join_horizontal(left, right); }
// The BMP join puts its first picture at the bottom.
Bytes join_above(const Bytes& upper, const Bytes& lower) { return picture::BmpPicture().join_vertical(lower, upper); }

struct OutcomeRow {
  std::string_view word;
  std::string_view outcome;
};

// The logon's status words after the two that need more than one word, in the order
// tested; a status is followed by its comma so that 1 never matches 15 and -1 never -12.
constexpr OutcomeRow kOutcomeRows[] = {
    {"status\":-1,", kLogonWrongAccount},       {"status\":-13,", kLogonIpLimited},
    {"status\":-3,", kLogonUnderReview},        {"status\":15,\"need_captch", kLogonTurnCaptcha},
    {"status\":-50,", kLogonRiskControl},       {"风控", kLogonRiskControl},
    {"status\":-22,\"", kLogonAbnormal},
};

}  // namespace

// The captcha is on only when the switch is zero; any other value turns it off.
bool rotate_captcha_on(int captcha_switch) { return captcha_switch == 0; }

Bytes rotate_tile_prepare(const Bytes& picture_bytes) {
  picture::BmpPicture tile;
  if (!tile.load_any(picture_bytes)) return {};
  // A tile of any other size is scaled to kRotateTileSide on both sides before it is checked.
  if (tile.width() != kRotateTileSide || tile.height() != kRotateTileSide) {
    tile.resize(kRotateTileSide, kRotateTileSide);
  }
  Bytes bytes = tile.get_bytes();
  // Whatever the picture class wrote is checked again, so the sheet is only ever built from tiles
  // in the one plain form.
  if (!plain_bmp24(bytes, kRotateTileSide)) return {};
  return bytes;
}

// Builds a 4 by 4 sheet: each row holds the four tiles side by side, and row k shows them turned k
// quarter turns clockwise.
Bytes rotate_sheet_compose(const std::array<Bytes, 4>& tiles) {
  std::array<picture::PixelImage, 4> turned;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (!plain_bmp24(tiles[i], kRotateTileSide) || !turned[i].read_bmp24(tiles[i])) return {};
  }
  std::array<Bytes, 4> rows;
  for (int k = 0; k < 4; ++k) {
    if (k > 0) {
      // Turns accumulate across rounds, so row 1 is 90 degrees, row 2 180 and row 3 270 from the
      // originals.
      for (auto& tile : turned) tile.rotate_90_clockwise();
    }
    rows[k] = join_beside(join_beside(turned[0].to_bmp_bytes(), turned[1].to_bmp_bytes()),
                          join_beside(turned[2].to_bmp_bytes(), turned[3].to_bmp_bytes()));
    if (rows[k].empty()) return {};
  }
  // rows[0] ends up on top, because join_above passes its lower picture first.
  return join_above(join_above(rows[0], rows[1]), join_above(rows[2], rows[3]));
}

void rotate_captcha_begin(MarketBackend& backend) {
  backend.session().set_cookie({});
  // The marketplace's root domain, then the main host, twice: a deletion can reveal a
  // cookie of the same name on another path or domain.
  platform::CookieStore& store = backend.services().cookies;
  const std::string root = web::cookie_root_domain(backend.hosts().backend);
  for (int round = 0; round < 2; ++round) {
    web::cookie_store_clear_site(store, root);
    web::cookie_store_clear_site(store, backend.hosts().main);
  }
}

RotateCaptcha market_rotate_captcha_fetch(const MarketBackend& backend, std::stop_token stop) {
  RotateCaptcha captcha;
  const web::RequestServices& services = backend.services();
  const std::string account = "https://" + backend.hosts().account;

  std::string received;
  const std::string page = web::http_request_winhttp(services, account + "/user/login", web::kWinHttpGet, {}, {}, {},
                                                     nullptr, 0, nullptr, &received, false, {}, {}, 1, stop);
  // The token is the text between nt":" and the next ",", and is empty when the page has no such
  // text.
  captcha.token_nt = web::text_between(page, "nt\":\"", "\",");
  std::string cookie = cookie_text_join(received, {});

  const std::string pictures = web::json_unescape(std::string_view(web::http_request_winhttp(
      services, account + "/aj/check_code_aj/pic_code/rotate_pic?code_type=c4", web::kWinHttpGet, {},
      login_header_block(backend.hosts().account, backend.hosts().backend), {}, &cookie, 0, nullptr, nullptr, false, {},
      {}, 1, stop)));
  // The session cookie is taken after the picture request, which the captcha answer must be
  // checked against.
  captcha.session_cookie = cookie;
  // When stopped here, the token and cookie are kept, but no sheet is built and no log line is
  // set.
  if (stop.stop_requested()) return captcha;

  web::TextArray addresses;
  web::BetweenAllOptions options;
  options.before = "http://";
  web::text_between_all(pictures, "http://", "\"", addresses, options);

  std::array<Bytes, 4> tiles;
  // Only the first four addresses found are used; with fewer, no tile is downloaded and no sheet
  // is shown.
  bool complete = addresses.size() >= 4;
  for (std::size_t i = 0; complete && i < tiles.size(); ++i) {
    const std::string bytes = web::http_request_timeout(services, addresses[i], 0, {}, {}, {}, {}, std::nullopt,
                                                        nullptr, web::kConvertNone, nullptr, true, stop);
    tiles[i] = rotate_tile_prepare(Bytes(bytes.begin(), bytes.end()));
    // A picture that did not come or cannot be read leaves no captcha to answer.
    complete = !tiles[i].empty();
  }
  // After the first tile that fails, no further tile is downloaded and the sheet stays empty.
  if (complete) captcha.sheet = rotate_sheet_compose(tiles);
  captcha.shown = !captcha.sheet.empty();
  captcha.log_append = std::string(captcha.shown ? kLogCaptchaReady : kLogCaptchaMissing);
  return captcha;
}

void rotate_captcha_apply(MarketBackend& backend, const RotateCaptcha& captcha) {
  // These are the two values market_account_logon_send reads back from the session.
  backend.session().update([&](MarketSessionValues& v) {
    v.market_session_cookie = captcha.session_cookie;
    v.login_token_nt = captcha.token_nt;
  });
}

std::string logon_input_warning(std::string_view account, std::string_view password) {
  if (web::text_trim(account).empty() || web::text_trim(password).empty()) {
    return std::string(kMessageNeedAccountPassword);
  }
  return {};
}

std::string rotate_answer_for(bool captcha_on, std::string_view typed_answer) {
  // With the captcha off, a fixed answer is sent in place of anything typed.
  if (!captcha_on) return std::string(kRotateAnswerOff);
  return web::text_trim(typed_answer);
}

// The answer's parts are joined with a URL-encoded comma.
std::string rotate_check_code(std::string_view answer) { return captcha_code_join(answer, "%2C"); }

std::string logon_outcome_text(std::string_view answer, std::string_view main_host) {
  // These two are tested before the table, and status 1 is tested with its need_captcha case.
  if (holds(answer, "status\":6,\"need_captch")) return std::string(kLogonWrongCaptcha);
  if (holds(answer, "status\":-12,")) return std::string(kLogonWrongPassword);
  if (holds(answer, "status\":1,")) {
    const std::string broken = "redirect\":\"http://" + std::string(main_host) + "/ihome\",\"mobile";
    if (holds(answer, broken) && holds(answer, "need_captcha")) return std::string(kLogonBroken);
    return std::string(kLogonSuccess);
  }
  // Rows are tried in order, and the first match wins: for an answer holding "status":-3, and also
  // 风控, the -3 row comes first and gives kLogonUnderReview.
  for (const OutcomeRow& row : kOutcomeRows) {
    if (holds(answer, row.word)) return std::string(row.outcome);
  }
  // An answer that matches nothing is returned whole after a line break, so the seller sees what
  // the back-end said.
  return std::string(kLogonFailed) + "\r\n" + std::string(answer);
}

LogonResult market_account_logon_send(MarketBackend& backend, platform::SecretStore& secrets,
                                      std::string_view account, std::string_view password, std::string_view answer,
                                      std::stop_token stop) {
  // A copy of the session's values, so the token and cookie sent stay as they were even if the
  // session changes during the request.
  const MarketSessionValues values = backend.session().values();
  const std::string body = "login_name=" + web::url_encode(account, true, true) +
                           "&password=" + web::url_encode(password, true, true) +
                           "&save_state=0&checkcode=" + rotate_check_code(answer) +
                           "&nt=" + answer_value_encoded(values.login_token_nt) + "&code_type=c4";
  // One variable for the cookie text sent and the cookies received: afterwards it holds
  // the answer's cookies alone.
  std::string cookie = values.market_session_cookie;
  const web::RequestAnswer reply = web::winhttp_request(
      backend.services(), "https://" + backend.hosts().account + "/aw/user/logon", web::kWinHttpPost, {},
      login_header_block(backend.hosts().account, backend.hosts().backend), body, &cookie, 0, nullptr, &cookie, false,
      {}, {}, 1, stop);

  LogonResult result;
  result.answer = web::json_unescape(std::string_view(reply.body));
  // The session takes the answer's cookies whether or not the logon succeeded.
  cookie = cookie_text_join(cookie, {});
  backend.session().set_cookie(cookie);
  result.outcome = logon_outcome_text(result.answer, backend.hosts().main);
  result.success = result.outcome == kLogonSuccess;
  // A transport failure is described only on a failed outcome; a success text stays exactly
  // kLogonSuccess.
  if (!result.success) result.outcome += web::failure_suffix(reply.failure);
  // The account, password and cookie are saved only on success, the password into the secret store
  // rather than the config.
  if (result.success) {
    const LoginMemoryKeys keys = backend_login_keys();
    saved_account_write(backend.config(), keys, account);
    saved_password_write(secrets, keys, password);
    backend.config().write_text(kSectionSession, kKeyCookie, cookie);
  }
  return result;
}

}  // namespace tavrilo::market
