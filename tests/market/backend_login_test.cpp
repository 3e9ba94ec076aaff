/*
 * Tests for the marketplace back-end login: the rotate captcha, the reading of logon answers into
 * outcome texts, and the logon request against a fake market. The captcha draws each of four tiles
 * in four quarter turns onto one sheet, and the user picks the upright turn of every tile. Tile
 * pixels are numbered, so any misplaced pixel on the sheet is found. The fixture's fetch_and_show
 * runs begin, fetch and apply before each logon. A successful logon saves the answer's cookies as
 * the session, the account enciphered in the config and the password in the secret store; a
 * failing one leaves what was saved.
 */
#include "market/backend_login.h"

#include "login_fixture.h"
#include "market/login_memory.h"
#include "market/login_texts.h"
#include "market/market_texts.h"
#include "picture/pixel_image.h"
#include "picture/picture_routines.h"
#include "web/record_scrambler.h"

#include <gmock/gmock.h>

#include <array>
#include <span>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::HasSubstr;
using tavrilo::test::readable;

// Decodes a 24-bit BMP; an unreadable picture fails the test but still returns the empty image, so
// the caller goes on.
picture::PixelImage read_picture(const picture::Bytes& bytes) {
  picture::PixelImage image;
  EXPECT_TRUE(image.read_bmp24(std::span<const std::uint8_t>(bytes.data(), bytes.size())));
  return image;
}

// A 75 x 75 tile whose every pixel tells its tile and place.
picture::Bytes numbered_tile(int index) {
  // set_pixel and pixel use 1-based coordinates, hence y + 1 and x + 1. The value keeps x in the
  // low byte and y in the next, both below 256 as the side is 75, with the tile index above them:
  // tile 0 at (2, 3) gets 0x400000 + 0x200 + 3 = 0x400203.
  picture::PixelImage image;
  image.set_canvas(kRotateTileSide, kRotateTileSide, 0);
  for (int y = 0; y < kRotateTileSide; ++y) {
    for (int x = 0; x < kRotateTileSide; ++x) image.set_pixel(y + 1, x + 1, (index + 1) * 0x400000 + y * 0x100 + x);
  }
  image.build_header();
  return image.to_bmp_bytes();
}

// Pixel (y, x) of a tile turned k quarter turns clockwise, from 0: one clockwise turn
// brings the pixel at (side - 1 - x, y) to (y, x).
int turned_pixel(const picture::PixelImage& tile, int k, int y, int x) {
  // Each pass maps the wanted place back to where it stood one turn earlier, so k passes undo k
  // turns. With k = 1, (0, 0) comes from (74, 0), the bottom-left pixel, which one clockwise turn
  // brings to the top-left.
  const int n = kRotateTileSide;
  for (int t = 0; t < k; ++t) {
    const int from_y = n - 1 - x;
    const int from_x = y;
    y = from_y;
    x = from_x;
  }
  return tile.pixel(y + 1, x + 1);
}

TEST(RotateSheet, TileIInTurnKStandsAtColumnIRowK) {
  std::array<picture::Bytes, 4> tiles;
  std::array<picture::PixelImage, 4> originals;
  for (int i = 0; i < 4; ++i) {
    tiles[i] = numbered_tile(i);
    originals[i] = read_picture(tiles[i]);
  }
  // The sheet holds the tiles side by side in four columns and their turns in four rows: row k,
  // column i is tile i turned k quarter turns.
  const picture::Bytes sheet_bytes = rotate_sheet_compose(tiles);
  ASSERT_FALSE(sheet_bytes.empty());
  const picture::PixelImage sheet = read_picture(sheet_bytes);
  ASSERT_EQ(sheet.width(), kRotateSheetSide);
  ASSERT_EQ(sheet.height(), kRotateSheetSide);
  int mismatches = 0;
  for (int k = 0; k < 4; ++k) {
    for (int i = 0; i < 4; ++i) {
      for (int y = 0; y < kRotateTileSide; ++y) {
        for (int x = 0; x < kRotateTileSide; ++x) {
          const int got = sheet.pixel(k * kRotateTileSide + y + 1, i * kRotateTileSide + x + 1);
          // Every mismatch is counted, but only the first four are reported, so a wrong sheet does
          // not flood the log.
          if (got != turned_pixel(originals[i], k, y, x) && ++mismatches < 5) {
            ADD_FAILURE() << "tile " << i << " turn " << k << " at " << y << "," << x;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(RotateSheet, RefusesTilesOfAnotherSizeOrUnreadable) {
  std::array<picture::Bytes, 4> tiles = {numbered_tile(0), numbered_tile(1), numbered_tile(2), numbered_tile(3)};
  // One tile that is not a 75 x 75 BMP makes the whole sheet empty, and so does an empty tile.
  tiles[2] = fakes::fake_rotate_tile(2, 0, 90);
  EXPECT_TRUE(rotate_sheet_compose(tiles).empty());
  tiles[2] = {};
  EXPECT_TRUE(rotate_sheet_compose(tiles).empty());
}

TEST(RotateTile, AnyPictureBecomesA75By75Bmp) {
  // Going through PNG checks that rotate_tile_prepare decodes and rescales a format other than
  // BMP; bytes that are no picture give an empty result.
  const picture::Bytes png = picture::picture_reencode(fakes::fake_rotate_tile(0, 1, 90), picture::kFormatPng, true);
  const picture::Bytes tile = rotate_tile_prepare(png);
  ASSERT_FALSE(tile.empty());
  const picture::PixelImage image = read_picture(tile);
  EXPECT_EQ(image.width(), kRotateTileSide);
  EXPECT_EQ(image.height(), kRotateTileSide);
  EXPECT_TRUE(rotate_tile_prepare(picture::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}).empty());
}

TEST(RotateAnswer, SwitchFixedAnswerAndCheckCode) {
  // The switch value 0 turns the captcha on; 1 and -1 both leave it off.
  EXPECT_TRUE(rotate_captcha_on(0));
  EXPECT_FALSE(rotate_captcha_on(1));
  EXPECT_FALSE(rotate_captcha_on(-1));
  // With the captcha off the answer is 0000 whatever was typed; with it on, the typed answer is
  // trimmed, and an empty one stays empty.
  EXPECT_EQ(rotate_answer_for(false, "1302"), "0000");
  EXPECT_EQ(rotate_answer_for(true, " 1302 "), "1302");
  EXPECT_EQ(rotate_answer_for(true, ""), "");
  // The check code puts a comma, percent-encoded as %2C, between the four digits.
  EXPECT_EQ(rotate_check_code("1302"), "1%2C3%2C0%2C2");
  EXPECT_EQ(rotate_check_code("0000"), "0%2C0%2C0%2C0");
  // A password of blanks counts as missing, like an empty account.
  EXPECT_EQ(logon_input_warning("a", " "), kMessageNeedAccountPassword);
  EXPECT_EQ(logon_input_warning("", "p"), kMessageNeedAccountPassword);
  EXPECT_EQ(logon_input_warning("a", "p"), "");
}

// The rules are tried in order, so an answer matching two takes the earlier. Status 1 with
// redirect, mobile and need_captcha 0 is broken. Without need_captcha, or with need_captcha but no
// redirect, the same status is success.
TEST(LogonOutcome, FirstMatchingRuleNamesTheOutcome) {
  const std::string main = "www.shop.example";
  struct Case {
    const char* answer;
    std::string_view outcome;
  } cases[] = {
      {"{\"status\":6,\"need_captcha\":true}", kLogonWrongCaptcha},
      {"{\"status\":-12,\"msg\":\"\"}", kLogonWrongPassword},
      {"{\"status\":1,\"redirect\":\"http://www.shop.example/ihome\",\"mobile\":\"1\",\"need_captcha\":0}", kLogonBroken},
      {"{\"status\":1,\"redirect\":\"http://www.shop.example/ihome\",\"mobile\":\"1\"}", kLogonSuccess},
      {"{\"status\":1,\"need_captcha\":0}", kLogonSuccess},
      {"{\"status\":-1,\"msg\":\"\"}", kLogonWrongAccount},
      {"{\"status\":-13,\"msg\":\"\"}", kLogonIpLimited},
      {"{\"status\":-3,\"msg\":\"\"}", kLogonUnderReview},
      {"{\"status\":15,\"need_captcha\":true}", kLogonTurnCaptcha},  // 1 needs its comma
      {"{\"status\":-50,\"msg\":\"\"}", kLogonRiskControl},
      {"{\"status\":2,\"msg\":\"风控\"}", kLogonRiskControl},
      {"{\"status\":-22,\"msg\":\"\"}", kLogonAbnormal},
  };
  for (const auto& c : cases) EXPECT_EQ(logon_outcome_text(c.answer, main), c.outcome) << c.answer;
  // An answer no rule matches becomes the failure text, CRLF, then the answer itself; an empty
  // answer leaves only the text and CRLF.
  EXPECT_EQ(logon_outcome_text("{\"status\":99}", main), "登录失败\r\n{\"status\":99}");
  EXPECT_EQ(logon_outcome_text("", main), "登录失败\r\n");
}

class BackendLoginTest : public test::LoginTest {
 protected:
  // Runs the three captcha steps in the order a logon needs them, so each test starts from a shown
  // captcha.
  RotateCaptcha fetch_and_show() {
    rotate_captcha_begin(backend);
    RotateCaptcha captcha = market_rotate_captcha_fetch(backend);
    rotate_captcha_apply(backend, captcha);
    return captcha;
  }
  void set_captcha_required(bool required) {
    // Flips the fake's switch; with it off, a logon goes through with the fixed answer and no
    // login page.
    market.with_part<fakes::FakeLoginState>([&](fakes::FakeLoginState& s) { s.rotate_captcha_required = required; });
  }
};

// The row of the sheet in which tile i stands upright: its dark band along the top.
int upright_row(const picture::PixelImage& sheet, int i) {
  // Tile i is upright in row k when the spot near its top middle is dark and the spots near its
  // bottom, left and right middles are not; dark means the second byte is below 0x80. found stays
  // -1 when no row fits and becomes 9 when a second row fits, so neither equals a digit 0 to 3.
  int found = -1;
  for (int k = 0; k < 4; ++k) {
    const auto dark = [&](int y, int x) {
      return (sheet.pixel(k * kRotateTileSide + y + 1, i * kRotateTileSide + x + 1) & 0xFF00) < 0x8000;
    };
    if (dark(3, 37) && !dark(71, 37) && !dark(37, 3) && !dark(37, 71)) found = found < 0 ? k : 9;
  }
  return found;
}

TEST_F(BackendLoginTest, CaptchaBuildsTheSheetFromTheFourTilesInTheirTurns) {
  // Cookies of a browser login: the new captcha clears them.
  platform::CookieStore& store = backend.services().cookies;
  store.set_from_header("http://seller.shop.example/", "mls_session=S1; domain=.shop.example; path=/");
  store.set_from_header("http://www.shop.example/", "main=1; path=/");
  backend.session().set_cookie("old=1");

  // The new captcha leaves the cookie store empty and builds a fresh session cookie, so old=1 is
  // gone from it.
  const RotateCaptcha captcha = fetch_and_show();
  EXPECT_EQ(store.all().size(), 0u);
  ASSERT_TRUE(captcha.shown) << readable(captcha.log_append);
  EXPECT_EQ(captcha.log_append, kLogCaptchaReady);
  const auto values = backend.session().values();
  EXPECT_THAT(values.login_token_nt, ::testing::StartsWith("NT"));
  EXPECT_THAT(values.market_session_cookie, ::testing::StartsWith("__ud_="));
  EXPECT_THAT(values.market_session_cookie, ::testing::Not(HasSubstr("old=1")));

  const picture::PixelImage sheet = read_picture(captcha.sheet);
  const std::string right = fakes::rotate_captcha_answer(market);
  ASSERT_EQ(right.size(), 4u);
  // Digit i of the right answer is the row, that is the number of clockwise quarter turns, in
  // which tile i stands upright.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(upright_row(sheet, i), right[i] - '0') << "tile " << i;

  // The login page goes without a cookie text; the captcha request with the page's cookie.
  EXPECT_FALSE(last_call(MarketHost::account, "/user/login").request.has_header("Cookie"));
  EXPECT_EQ(last_call(MarketHost::account, "/aj/check_code_aj/pic_code/rotate_pic").request.header("Cookie"),
            values.market_session_cookie);
}

TEST_F(BackendLoginTest, CaptchaWithoutFourPicturesAsksToSwitchAgain) {
  // An answer listing one picture instead of four is refused before any picture is fetched, so
  // /a.png is never asked for.
  market.route(MarketHost::account, "/aj/check_code_aj/pic_code/rotate_pic", [](fakes::FakeMarket&, const fakes::MarketCall&) {
    return fakes::json_answer("{\"status\":1,\"data\":{\"pics\":[\"http:\\/\\/d01-res.shop.example\\/a.png\"]}}");
  });
  RotateCaptcha captcha = fetch_and_show();
  EXPECT_FALSE(captcha.shown);
  EXPECT_EQ(captcha.log_append, kLogCaptchaMissing);
  EXPECT_EQ(market.call_count(MarketHost::picture, "/a.png"), 0u);

  // Reinstalls the normal routes, then fails one tile download with a 500: a missing tile also
  // ends in kLogCaptchaMissing.
  fakes::install_login_routes(market);
  market.fail_next(MarketHost::picture, "/rotate/tile", fakes::error_answer(500));
  captcha = fetch_and_show();
  EXPECT_FALSE(captcha.shown);
  EXPECT_EQ(captcha.log_append, kLogCaptchaMissing);
}

struct LogonCase {
  const char* name;
  const char* account;
  const char* password;
  bool right_answer;
  std::string_view outcome;
};

class LogonOutcomes : public BackendLoginTest, public ::testing::WithParamInterface<LogonCase> {};

TEST_P(LogonOutcomes, EachAccountAnswersItsOutcome) {
  const LogonCase& c = GetParam();
  fetch_and_show();
  std::string answer = fakes::rotate_captcha_answer(market);
  // A wrong answer moves the first digit one step on, modulo 4 ('3' becomes '0'), so it always
  // differs from the right one.
  if (!c.right_answer) answer[0] = static_cast<char>('0' + (answer[0] - '0' + 1) % 4);
  const LogonResult result = market_account_logon_send(backend, secrets, c.account, c.password, answer);
  // Only a prefix is compared, since the unknown outcome carries the whole answer after its text.
  EXPECT_EQ(result.outcome.substr(0, c.outcome.size()), c.outcome) << readable(result.outcome);
  EXPECT_EQ(result.success, c.outcome == kLogonSuccess);
}

// Each account is one the fake market answers with its row's outcome; the case names become the
// test names.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, LogonOutcomes,
    ::testing::Values(LogonCase{"success", "小美", "mima123", true, kLogonSuccess},
                      LogonCase{"wrong_captcha", "小美", "mima123", false, kLogonWrongCaptcha},
                      LogonCase{"wrong_password", "小美", "mima12", true, kLogonWrongPassword},
                      LogonCase{"broken", "broken", "mima123", true, kLogonBroken},
                      LogonCase{"wrong_account", "nobody", "mima123", true, kLogonWrongAccount},
                      LogonCase{"ip_limited", "iplimit", "mima123", true, kLogonIpLimited},
                      LogonCase{"under_review", "review", "mima123", true, kLogonUnderReview},
                      LogonCase{"turn_captcha", "turn", "mima123", true, kLogonTurnCaptcha},
                      LogonCase{"risk_status", "risk", "mima123", true, kLogonRiskControl},
                      LogonCase{"risk_word", "riskword", "mima123", true, kLogonRiskControl},
                      LogonCase{"abnormal", "odd", "mima123", true, kLogonAbnormal},
                      LogonCase{"unknown", "strange", "mima123", true, "登录失败\r\n{\"status\":99"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackendLoginTest, SuccessRemembersTheLoginAndSavesASessionTheCheckAccepts) {
  fetch_and_show();
  const std::string nt = backend.session().values().login_token_nt;
  const std::string answer = fakes::rotate_captcha_answer(market);
  const LogonResult result = market_account_logon_send(backend, secrets, "小美", "mima123", answer);
  ASSERT_TRUE(result.success) << readable(result.answer);

  // The body is form-encoded: the account as UTF-8 percent escapes, save_state 0, the check code
  // of the answer, the token held before the logon, and code_type c4.
  EXPECT_EQ(last_body(MarketHost::account, "/aw/user/logon"),
            "login_name=%E5%B0%8F%E7%BE%8E&password=mima123&save_state=0&checkcode=" + rotate_check_code(answer) +
                "&nt=" + nt + "&code_type=c4");
  // The session is the answer's cookies alone.
  const std::string saved = config.read_text("mogujie", "cookie");
  // The saved session starts at mls_session and lacks the captcha's __ud_ cookie.
  EXPECT_THAT(saved, ::testing::StartsWith("mls_session="));
  EXPECT_THAT(saved, ::testing::Not(HasSubstr("__ud_")));
  // The account is stored enciphered under kBackendAccountKey, while the password stays out of the
  // config and goes to the secret store.
  EXPECT_EQ(web::decipher_text(config.read_text("shezhi", "mlsname"), kBackendAccountKey), "小美");
  EXPECT_EQ(config.read_text("shezhi", "mlspass"), "");
  EXPECT_EQ(secrets.lookup("mlspass"), "mima123");
  EXPECT_TRUE(market_session_check(backend, true));
}

TEST_F(BackendLoginTest, FailureKeepsTheRememberedLogin) {
  saved_account_write(config, backend_login_keys(), "before");
  saved_password_write(secrets, backend_login_keys(), "old");
  fetch_and_show();
  const LogonResult result = market_account_logon_send(backend, secrets, "小美", "wrong", fakes::rotate_captcha_answer(market));
  EXPECT_FALSE(result.success);
  const SavedLogin saved = saved_login_read(config, secrets, backend_login_keys());
  EXPECT_EQ(saved.account, "before");
  EXPECT_EQ(saved.password, "old");
  // A refused logon writes no session cookie.
  EXPECT_EQ(config.read_text("mogujie", "cookie"), "");
}

TEST_F(BackendLoginTest, CaptchaOffSendsTheFixedAnswerWithWhateverTokenIsHeld) {
  set_captcha_required(false);
  // No captcha was fetched, so the body carries the fixed 0,0,0,0 and an empty nt, and the login
  // page is never loaded.
  const LogonResult result = market_account_logon_send(backend, secrets, "小美", "mima123", rotate_answer_for(false, ""));
  EXPECT_TRUE(result.success) << readable(result.answer);
  EXPECT_EQ(last_body(MarketHost::account, "/aw/user/logon"),
            "login_name=%E5%B0%8F%E7%BE%8E&password=mima123&save_state=0&checkcode=0%2C0%2C0%2C0&nt=&code_type=c4");
  EXPECT_EQ(market.call_count(MarketHost::account, "/user/login"), 0u);
}

TEST_F(BackendLoginTest, TokenFromTheLoginPageIsEncodedInTheBody) {
  // A token holding & and = must be escaped, or it would split the body's fields; the password
  // gets the same escaping.
  backend.session().update([](MarketSessionValues& v) { v.login_token_nt = "a&b=c"; });
  market_account_logon_send(backend, secrets, "x", "p&q", "0000");
  EXPECT_EQ(last_body(MarketHost::account, "/aw/user/logon"),
            "login_name=x&password=p%26q&save_state=0&checkcode=0%2C0%2C0%2C0&nt=a%26b%3Dc&code_type=c4");
}

TEST_F(BackendLoginTest, AFailedLogonRequestShowsItsReasonAfterTheOutcome) {
  // The backend's account host refuses connections; the outcome is the failure text followed by
  // the connection error, and no session is saved.
  MarketBackend refusing = refusing_backend(&MarketHosts::account);
  const LogonResult result = market_account_logon_send(refusing, secrets, "小美", "mima123", "0000");
  EXPECT_FALSE(result.success);
  // The account host speaks https; nothing listens on the port any more.
  EXPECT_EQ(result.outcome, "登录失败\r\n（连接被拒绝）");
  EXPECT_EQ(config.read_text("mogujie", "cookie"), "");
}

}  // namespace
}  // namespace tavrilo::market
