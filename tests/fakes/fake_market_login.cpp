// The login routes of the fake marketplace (see fake_market_login.h).

#include "fakes/fake_market_login.h"

#include "picture/picture_routines.h"
#include "picture/pixel_image.h"
#include "platform/md5.h"
#include "web/encoding.h"

#include <algorithm>
#include <cstdio>

namespace tavrilo::fakes {
namespace {

// The back-end's success code, the same as in the catalogue routes.
constexpr int kCodeOk = 1001;

std::string numbered(const char* prefix, std::size_t n) {
  char text[48];
  // Writes the prefix, then n zero-padded to four digits, then n times a fixed multiplier kept to
  // its low 24 bits as six hex digits. The same n always gives the same text, and below 10000 the
  // decimal part alone keeps the texts distinct.
  std::snprintf(text, sizeof text, "%s%04zu%06zx", prefix, n, (n * 2654435761u) & 0xffffff);
  return text;
}

// install_login_routes builds the picture paths with the same function, so each issued key matches
// a routed path.
std::string pool_key(std::size_t n) { return numbered("K", n); }

// The n-th permutation of the four strips, for the n-th key.
std::string click_order(std::size_t n) {
  std::string order = "0123";
  // Steps "0123" forward n mod 24 times through its 24 permutations in lexicographic order. For
  // example, n = 1 gives "0132", n = 2 gives "0213", and n = 24 wraps back to "0123".
  for (std::size_t i = 0; i < n % 24; ++i) std::next_permutation(order.begin(), order.end());
  return order;
}

std::string bytes_text(const picture::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

FakeAnswer picture_answer(const picture::Bytes& bytes, std::string type) {
  return text_answer(bytes_text(bytes), std::move(type));
}

FakeAnswer with_session_cookie(FakeAnswer answer, const std::string& cookie) {
  // The domain covers every host under shop.example, so a cookie set by one host is sent to all of
  // them, as the single session registry expects.
  answer.header_lines.push_back("Set-Cookie: " + cookie + "; path=/; domain=.shop.example");
  return answer;
}

// The click captcha's picture: four strips of grey, one per strip position.
picture::Bytes click_captcha_picture(std::size_t n) {
  picture::PixelImage image;
  image.set_canvas(300, 300, 0);
  // Strip tops split the 300 rows into bands of 72, 75, 79 and 74 rows.
  constexpr int kStripTops[] = {0, 72, 147, 226};
  for (int row = 1; row <= 300; ++row) {
    int strip = 0;
    for (int s = 0; s < 4; ++s) {
      // The last top that is not below the row wins. Rows are 1-based, hence row - 1; for example,
      // row 73 falls in strip 1.
      if (row - 1 >= kStripTops[s]) strip = s;
    }
    // The strips get greys of 60, 100, 140 and 180, each raised by n mod 7 so the picture varies
    // with the key. Multiplying by 0x010101 puts the grey into all three colour bytes; for n = 9,
    // strip 2 becomes 142.
    const int grey = 60 + 40 * strip + static_cast<int>(n % 7);
    for (int column = 1; column <= 300; ++column) image.set_pixel(row, column, grey * 0x010101);
  }
  image.build_header();
  return image.to_bmp_bytes();
}

// part<T>() builds the login state on first use, so the constructor's accounts exist from the
// first login request on.
FakeLoginState& login_state(FakeMarket& market) { return market.part<FakeLoginState>(); }

// ---- back-end ------------------------------------------------------------------------------

FakeAnswer captcha_get(FakeMarket& market, const MarketCall&) {
  FakeLoginState& state = login_state(market);
  // Keys come from a pool of kCaptchaKeyPool because each key's picture route is installed up
  // front. Once the pool is used up, every further request fails with 5001.
  if (state.captchas_issued >= kCaptchaKeyPool) return json_answer(backend_json(5001, "验证码已用完"));
  const std::size_t n = state.captchas_issued++;
  const std::string key = pool_key(n);
  // The answer is kept under its key until login_post consumes it.
  state.captcha_answers[key] = click_order(n);
  return json_answer(backend_json(kCodeOk, "正常", "{\"code\":" + json_string(key) + ",\"expire\":300}"));
}

FakeAnswer token_get(FakeMarket& market, const MarketCall&) {
  FakeLoginState& state = login_state(market);
  // Each token is stored until one login_post erases it.
  const std::string token = numbered("T", state.tokens_issued++);
  state.tokens.insert(token);
  FakeAnswer answer = json_answer(backend_json(kCodeOk, "正常", "{\"token\":" + json_string(token) + "}"));
  // A cookie of the token request, which the login must not carry on.
  answer.header_lines.push_back("Set-Cookie: tk_trace=" + token + "; path=/");
  return answer;
}

// Removes every occurrence of the character, so answers sent with separators ("0_1_3_2",
// "0,3,1,2") compare as "0132" and "0312".
std::string without(std::string text, char dropped) {
  std::erase(text, dropped);
  return text;
}

FakeAnswer login_post(FakeMarket& market, const MarketCall& call) {
  if (call.request.method != "POST") return error_answer(405);
  FakeLoginState& state = login_state(market);
  const std::string token = call.form_value("passwordToken");
  // erase returns 0 for a token that is unknown or already used. Each token therefore allows one
  // login attempt, whatever that attempt's outcome.
  if (state.tokens.erase(token) == 0) return json_answer(backend_json(4005, "token已失效，请刷新页面"));

  const auto captcha = state.captcha_answers.find(call.form_value("captkey"));
  const bool captcha_right =
      captcha != state.captcha_answers.end() && without(call.form_value("captcode"), '_') == captcha->second;
  // The captcha is consumed whether the answer was right or wrong, so a retry needs a new key; an
  // unknown key simply counts as wrong.
  if (captcha != state.captcha_answers.end()) state.captcha_answers.erase(captcha);
  if (!captcha_right) return json_answer(backend_json(4006, "验证码错误，请点击图片旋转到正确方向"));

  // The form sends the name in UTF-8, while the accounts are held in GBK.
  const std::string name = web::gbk_from_utf8(call.form_value("uname"));
  const auto account = std::find_if(state.market_accounts.begin(), state.market_accounts.end(),
                                    [&](const FakeMarketAccount& a) { return a.name == name; });
  if (account == state.market_accounts.end()) return json_answer(backend_json(4007, "用户名不存在"));
  // The form's password must be the lowercase hex MD5 of the UTF-8 password.
  if (call.form_value("password") != platform::md5_hex_lower(web::utf8_from_gbk(account->password))) {
    return json_answer(backend_json(4008, "用户名或密码错误"));
  }
  // Only normal accounts get a session here. A raised_security account gets a verification code
  // instead, which problem_send and problem_check take further.
  switch (account->kind) {
    case FakeLoginKind::locked: return json_answer(backend_json(4009, "账号暂时不允许使用"));
    case FakeLoginKind::too_frequent: return json_answer(backend_json(4010, "登录过于频繁，请稍后再试"));
    case FakeLoginKind::strange: return json_answer(backend_json(5000, "系统繁忙，请稍后再试"));
    case FakeLoginKind::raised_security: {
      const std::string code = numbered("V", state.verifications_issued++);
      // The phone code stays empty until problem_send sets it.
      state.verifications[code] = {account->name, {}};
      return json_answer(
          backend_json(kCodeOk, "正常", "{\"securityLevel\":3,\"code\":" + json_string(code) + "}"));
    }
    case FakeLoginKind::normal: break;
  }
  // A handler already holds the lock, so it must use new_session_locked and not open_session.
  const std::string session = market.new_session_locked();
  return with_session_cookie(
      json_answer(backend_json(kCodeOk, "正常", "{\"securityLevel\":0,\"uname\":" + json_string(name) + "}")),
      session);
}

// ---- main host: phone verification ------------------------------------------------------------

FakeAnswer problem_send(FakeMarket& market, const MarketCall& call) {
  if (call.request.method != "POST") return error_answer(405);
  FakeLoginState& state = login_state(market);
  const auto found = state.verifications.find(call.form_value("code"));
  if (found == state.verifications.end()) return json_answer(backend_json(4003, "参数错误"));
  // The code is "2468" followed by 10 plus the number of pending verifications; with one pending,
  // it is "246811". Sending again overwrites the previous code.
  found->second.phone_code = "2468" + std::to_string(10 + state.verifications.size());
  return json_answer(
      backend_json(kCodeOk, "请输入验证码", "{\"checkText\":" + json_string(state.check_text) + "}"));
}

FakeAnswer problem_check(FakeMarket& market, const MarketCall& call) {
  if (call.request.method != "POST") return error_answer(405);
  FakeLoginState& state = login_state(market);
  const auto found = state.verifications.find(call.form_value("code"));
  // The empty check keeps an unsent phone code from matching an empty answer.
  if (found == state.verifications.end() || found->second.phone_code.empty() ||
      call.form_value("answer") != found->second.phone_code) {
    return json_answer(backend_json(4004, "短信验证码错误"));
  }
  // The verification is erased on success, so it yields one session only.
  state.verifications.erase(found);
  const std::string session = market.new_session_locked();
  return with_session_cookie(json_answer(backend_json(kCodeOk, "正常", "{\"redirect\":\"http:\\/\\/www.shop.example\\/\"}")),
                             session);
}

// ---- account host -------------------------------------------------------------------------------

FakeAnswer login_page(FakeMarket& market, const MarketCall&) {
  FakeLoginState& state = login_state(market);
  // Each page gets a fresh cookie value and nt token, and the page is kept under that cookie.
  // rotate_pic and logon find it again through the cookie.
  const std::size_t n = state.pages_issued++;
  const std::string ud = numbered("U", n);
  FakeRotateCaptcha& captcha = state.login_pages[ud];
  captcha.nt = numbered("NT", n);
  FakeAnswer page = text_answer(
      "<!DOCTYPE html><html><head><title>login</title><script>window.__loginConfig = {\"nt\":\"" + captcha.nt +
      "\",\"from\":\"pc\"};</script></head><body><form id=\"login\"></form></body></html>");
  page.header_lines.push_back("Set-Cookie: " + std::string(kLoginPageCookie) + "=" + ud +
                              "; path=/; domain=.shop.example");
  return page;
}

FakeAnswer rotate_pic(FakeMarket& market, const MarketCall& call) {
  FakeLoginState& state = login_state(market);
  const auto page = state.login_pages.find(call.cookie(kLoginPageCookie));
  // An unknown or missing page cookie gets status -1 and no captcha.
  if (page == state.login_pages.end()) return json_answer("{\"status\":-1,\"msg\":\"no session\"}");
  const std::size_t n = state.rotates_issued++;
  // Every call gives a new id and new turns, so a captcha fetched earlier for the same page no
  // longer holds. last_page lets rotate_captcha_answer find the most recent captcha.
  page->second.id = numbered("R", n);
  state.last_page = page->first;
  // For n = 0 the turns are {0,1,3,2}; for n = 1 they are {1,2,0,3}.
  page->second.turns = {static_cast<int>(n % 4), static_cast<int>((n + 1) % 4), static_cast<int>((n + 3) % 4),
                        static_cast<int>((n + 2) % 4)};
  std::string pics;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) pics += ",";
    // The tile addresses point at the picture host and carry the page key and the tile index, with
    // "/" escaped as the back-end writes it.
    pics += "\"http:\\/\\/" + FakeMarket::host_name(MarketHost::picture) + "\\/rotate\\/tile?c=" + page->first +
            "&n=" + std::to_string(i) + "\"";
  }
  return json_answer("{\"status\":1,\"data\":{\"type\":\"c4\",\"pics\":[" + pics + "]}}");
}

FakeAnswer rotate_tile(FakeMarket& market, const MarketCall& call) {
  FakeLoginState& state = login_state(market);
  const auto page = state.login_pages.find(call.query_value("c"));
  const std::string n = call.query_value("n");
  // Tiles are served only for a page whose captcha is shown and not yet spent, and only for an
  // index from "0" to "3".
  if (page == state.login_pages.end() || page->second.id.empty() || n.size() != 1 || n[0] < '0' || n[0] > '3') {
    return error_answer(404);
  }
  const int index = n[0] - '0';
  // The tile is drawn as BMP and then re-encoded.
  const picture::Bytes bmp = fake_rotate_tile(index, page->second.turns[static_cast<std::size_t>(index)], state.tile_side);
  // Served as PNG, as picture hosts do.
  return picture_answer(picture::picture_reencode(bmp, picture::kFormatPng, true), "image/png");
}

std::string right_rotate_answer(const std::array<int, 4>& turns) {
  std::string answer;
  // Each digit is the turn that undoes its tile's rotation, (4 - t) mod 4. Turns {0,1,3,2} give
  // "0312".
  for (const int t : turns) answer += static_cast<char>('0' + (4 - t) % 4);
  return answer;
}

FakeAnswer logon(FakeMarket& market, const MarketCall& call) {
  if (call.request.method != "POST") return error_answer(405);
  FakeLoginState& state = login_state(market);
  const auto page = state.login_pages.find(call.cookie(kLoginPageCookie));
  const bool page_known = page != state.login_pages.end();
  // Without the captcha the logon asks neither for the login page's cookie nor its token.
  if (state.rotate_captcha_required) {
    // With the captcha required, the page's cookie and its nt are both needed. The answer is
    // compared with its commas dropped, so "0,3,1,2" matches "0312".
    if (!page_known || call.form_value("nt") != page->second.nt) {
      return json_answer("{\"status\":-22,\"msg\":\"nt invalid\"}");
    }
    std::string expected = right_rotate_answer(page->second.turns);
    std::string sent = without(call.form_value("checkcode"), ',');
    // shown is false when no captcha was fetched since the last logon, which makes any answer
    // wrong.
    const bool shown = !page->second.id.empty();
    page->second.id.clear();  // a captcha answers one logon
    if (!shown || sent != expected) return json_answer("{\"status\":6,\"need_captcha\":true,\"msg\":\"checkcode\"}");
  } else if (call.form_value("checkcode") != "0,0,0,0") {
    return json_answer("{\"status\":6,\"need_captcha\":true,\"msg\":\"checkcode\"}");
  }
  // These form fields must carry fixed values before the account is even looked up.
  if (call.form_value("code_type") != "c4" || call.form_value("save_state") != "0") {
    return json_answer("{\"status\":-22,\"msg\":\"form\"}");
  }
  const std::string name = web::gbk_from_utf8(call.form_value("login_name"));
  const auto account = std::find_if(state.logon_accounts.begin(), state.logon_accounts.end(),
                                    [&](const FakeLogonAccount& a) { return a.name == name; });
  if (account == state.logon_accounts.end()) return json_answer("{\"status\":-1,\"msg\":\"account\"}");
  // The password is compared as plain GBK text, unlike login_post's MD5.
  if (web::gbk_from_utf8(call.form_value("password")) != account->password) {
    return json_answer("{\"status\":-12,\"msg\":\"password\"}");
  }
  // An account with a stored answer gets that answer as it stands, and no session.
  if (!account->answer_json.empty()) return json_answer(account->answer_json);
  const std::string session = market.new_session_locked();
  return with_session_cookie(
      json_answer("{\"status\":1,\"redirect\":\"http:\\/\\/" + FakeMarket::host_name(MarketHost::backend) + "\\/\"}"),
      session);
}

}  // namespace

// Accounts of both login paths share one password. Names such as "小美" and "odd" recur, but each
// route searches only its own list.
FakeLoginState::FakeLoginState() {
  const std::string password(kFakePassword);
  market_accounts = {
      {"小美", password, FakeLoginKind::normal},
      {"secure", password, FakeLoginKind::raised_security},
      {"locked", password, FakeLoginKind::locked},
      {"busy", password, FakeLoginKind::too_frequent},
      {"odd", password, FakeLoginKind::strange},
  };
  check_text = "验证码已发送至138****5678";
  // Slashes are escaped as the back-end writes them, because the address goes into JSON answers as
  // it stands.
  const std::string main = "http:\\/\\/" + FakeMarket::host_name(MarketHost::main);
  logon_accounts = {
      {"小美", password, {}},
      {"broken", password,
       "{\"status\":1,\"redirect\":\"" + main + "\\/ihome\",\"mobile\":\"138****5678\",\"need_captcha\":false}"},
      {"iplimit", password, "{\"status\":-13,\"msg\":\"ip\"}"},
      {"review", password, "{\"status\":-3,\"msg\":\"review\"}"},
      {"turn", password, "{\"status\":15,\"need_captcha\":true}"},
      {"risk", password, "{\"status\":-50,\"msg\":\"risk\"}"},
      {"riskword", password, "{\"status\":2,\"msg\":\"\\u98ce\\u63a7\"}"},
      {"odd", password, "{\"status\":-22,\"msg\":\"odd\"}"},
      {"strange", password, "{\"status\":99,\"msg\":\"strange\"}"},
  };
}

void install_login_routes(FakeMarket& market) {
  market.route(MarketHost::backend, "/api/validate/captcha/get", captcha_get);
  // Every key of the pool gets its picture route at once, with n captured by value. A key not yet
  // issued answers 404, so a picture can be fetched only after captcha/get has handed out its key.
  for (std::size_t n = 0; n < kCaptchaKeyPool; ++n) {
    market.route(MarketHost::backend, "/api/validate/captcha/" + pool_key(n),
                 [n](FakeMarket& m, const MarketCall&) {
                   if (login_state(m).captchas_issued <= n) return error_answer(404);
                   return picture_answer(click_captcha_picture(n), "image/bmp");
                 });
  }
  market.route(MarketHost::backend, "/api/security/getToken", token_get);
  market.route(MarketHost::backend, "/api/login/login", login_post);
  market.route(MarketHost::main, "/user/aj/problem", problem_send);
  market.route(MarketHost::main, "/user/aj/problemCheck", problem_check);
  market.route(MarketHost::account, "/user/login", login_page);
  market.route(MarketHost::account, "/aj/check_code_aj/pic_code/rotate_pic", rotate_pic);
  market.route(MarketHost::picture, "/rotate/tile", rotate_tile);
  market.route(MarketHost::account, "/aw/user/logon", logon);
}

// Reads under the state lock through with_part. The result is empty when the key is unknown or
// already consumed by a login.
std::string click_captcha_answer(FakeMarket& market, const std::string& key) {
  return market.with_part<FakeLoginState>([&](FakeLoginState& state) {
    const auto found = state.captcha_answers.find(key);
    return found == state.captcha_answers.end() ? std::string() : found->second;
  });
}

// The answer to the most recently shown rotate captcha. It is empty once a logon has spent that
// captcha.
std::string rotate_captcha_answer(FakeMarket& market) {
  return market.with_part<FakeLoginState>([&](FakeLoginState& state) {
    const auto found = state.login_pages.find(state.last_page);
    if (found == state.login_pages.end() || found->second.id.empty()) return std::string();
    return right_rotate_answer(found->second.turns);
  });
}

// The result stays empty until problem_send has run for that verification code.
std::string phone_code_sent(FakeMarket& market, const std::string& verify_code) {
  return market.with_part<FakeLoginState>([&](FakeLoginState& state) {
    const auto found = state.verifications.find(verify_code);
    return found == state.verifications.end() ? std::string() : found->second.phone_code;
  });
}

picture::Bytes fake_rotate_tile(int index, int quarter_turns, int side) {
  picture::PixelImage image;
  image.set_canvas(side, side, 0);
  // The top fifth of the tile (side / 5 rows) is a dark band and the rest is white. The rotation
  // moves the band, which is what makes a turn visible.
  const int band = side / 5;
  // Red is 30 + 20 * index, green 40, blue 60 - 10 * index; index 0 gives 0x1E283C and index 3
  // gives 0x5A281E.
  const int dark = (30 + 20 * index) * 0x010000 + 40 * 0x000100 + (60 - 10 * index);
  for (int row = 1; row <= side; ++row) {
    for (int column = 1; column <= side; ++column) image.set_pixel(row, column, row <= band ? dark : 0xFFFFFF);
  }
  // The double modulo keeps the turn count between 0 and 3 for any input; -1 gives 3 clockwise
  // turns and 5 gives 1.
  for (int t = 0; t < ((quarter_turns % 4) + 4) % 4; ++t) image.rotate_90_clockwise();
  image.build_header();
  return image.to_bmp_bytes();
}

}  // namespace tavrilo::fakes
