#pragma once
// The login routes of the fake marketplace: the back-end's click captcha and login, the
// main host's phone verification, and the account host's login page, rotate captcha and
// logon. A test installs them on its FakeMarket with install_login_routes.
//
// Click captcha: each key has its right click order, chosen by the fake (read it with
// click_captcha_answer). Keys come from a fixed pool, each with its picture route, since the
// market routes by exact path.
//
// Rotate captcha: the login page sets the cookie "__ud_" and carries a token "nt"; the
// captcha of that cookie names four tiles, each an upright picture (a dark band along its
// top on white) served turned by a known number of quarter turns clockwise. The right
// digit of a tile is the quarter turns clockwise that make it upright.
//
// Accounts decide the outcomes: see FakeLoginState's tables.

#include "fakes/fake_market.h"
#include "picture/picture_format.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrilo::fakes {

// How the back-end's login answers an account once token, captcha and password are right.
enum class FakeLoginKind { normal, raised_security, locked, too_frequent, strange };

struct FakeMarketAccount {
  std::string name;      // GBK
  std::string password;  // GBK; the login sends the MD5 of its UTF-8 bytes
  FakeLoginKind kind = FakeLoginKind::normal;
};

// An account of the account host; a non-empty answer is what its logon answers once the
// captcha and password are right (the JSON of an outcome other than success).
struct FakeLogonAccount {
  std::string name;
  std::string password;
  std::string answer_json;
};

struct FakeVerification {
  std::string account;
  std::string phone_code;  // set when a code was sent
};

struct FakeRotateCaptcha {
  std::string nt;                  // the login page's token
  std::string id;                  // the captcha on show; empty before rotate_pic
  std::array<int, 4> turns{};      // quarter turns clockwise each tile is served with
};

struct FakeLoginState {
  FakeLoginState();

  // ---- back-end login ----
  std::vector<FakeMarketAccount> market_accounts;
  std::map<std::string, std::string> captcha_answers;  // issued key -> right answer ("3102")
  std::size_t captchas_issued = 0;
  std::set<std::string> tokens;                        // password tokens issued, each used once
  std::size_t tokens_issued = 0;

  // ---- phone verification ----
  std::map<std::string, FakeVerification> verifications;  // verify code -> account
  std::size_t verifications_issued = 0;
  std::string check_text;  // the checkText of a sent code (GBK)

  // ---- account host ----
  std::vector<FakeLogonAccount> logon_accounts;
  std::map<std::string, FakeRotateCaptcha> login_pages;  // "__ud_" cookie -> its captcha
  std::size_t pages_issued = 0;
  std::size_t rotates_issued = 0;
  std::string last_page;  // the "__ud_" cookie of the last captcha issued
  bool rotate_captcha_required = true;  // false: the logon takes the answer "0000"
  int tile_side = 90;
};

inline constexpr std::string_view kLoginPageCookie = "__ud_";
// The password of every sample account.
inline constexpr std::string_view kFakePassword = "mima123";
// How many click-captcha keys the fake can issue.
inline constexpr std::size_t kCaptchaKeyPool = 64;

void install_login_routes(FakeMarket& market);

// The right answer of an issued click-captcha key; empty when the key was not issued.
std::string click_captcha_answer(FakeMarket& market, const std::string& key);
// The right answer of the rotate captcha now on show (the last one issued).
std::string rotate_captcha_answer(FakeMarket& market);
// The phone code sent for a verify code; empty when none was sent.
std::string phone_code_sent(FakeMarket& market, const std::string& verify_code);

// A tile as the fake draws it: `side` x `side`, white with a dark band (colour by index)
// along the top, turned `quarter_turns` clockwise; 24-bit BMP bytes.
picture::Bytes fake_rotate_tile(int index, int quarter_turns, int side);

}  // namespace tavrilo::fakes
