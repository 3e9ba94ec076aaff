#pragma once
// The seller's login through the marketplace's account host (窗口_登录后台), with its rotate
// captcha.
//
// The captcha: the account host names four pictures, each shown turned by some quarter
// turns. The program lays them out as a sheet of four rows: row 0 holds the four pictures
// side by side as they came, and each further row holds them turned one more quarter turn
// clockwise. For each picture, left to right, the seller clicks the row in which it stands
// upright; the answer is one digit per picture, the quarter turns clockwise that make it
// upright.
//
// A switch of the maker's remote configuration can turn the captcha off; the logon then
// sends the fixed answer "0000".

#include "market/market_session.h"
#include "picture/picture_format.h"
#include "platform/secret_store.h"

#include <array>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::market {

// The captcha switch (item 22 of the remote configuration, read as an integer): 0 means
// the captcha is on. A configuration without the item reads as 0.
bool rotate_captcha_on(int captcha_switch);

inline constexpr int kRotateTileSide = 75;
inline constexpr int kRotateSheetSide = 4 * kRotateTileSide;

// A tile as the sheet uses it: the picture (any common format) as a 75 x 75 24-bit BMP;
// empty when it cannot be decoded.
picture::Bytes rotate_tile_prepare(const picture::Bytes& picture_bytes);
// The 300 x 300 24-bit BMP sheet of four 75 x 75 tiles: tile i (from 0) turned k quarter
// turns clockwise stands at column i x 75, row k x 75 from the top left. Built without loss,
// so every pixel is a pixel of a tile. Empty when a tile is not a 75 x 75 picture.
picture::Bytes rotate_sheet_compose(const std::array<picture::Bytes, 4>& tiles);

struct RotateCaptcha {
  bool shown = false;          // a sheet was built
  picture::Bytes sheet;        // the sheet (BMP) when shown
  std::string session_cookie;  // the login page's cookies, rejoined
  std::string token_nt;        // the login page's token "nt"
  std::string log_append;      // what the log box gets at the end
};

// Starts a new captcha: the session cookie is emptied and the marketplace's cookies are
// cleared from the cookie store (which ends a session of the browser login), so that the
// login page starts a fresh session. Call on the window's thread before the fetch.
void rotate_captcha_begin(MarketBackend& backend);
// Fetches the login page and its token, the four captcha pictures, and builds the sheet.
// Changes no session value: the caller applies the result of the fetch it shows.
RotateCaptcha market_rotate_captcha_fetch(const MarketBackend& backend, std::stop_token stop = {});
// The fetch whose sheet is shown: its cookies and token become the session's.
void rotate_captcha_apply(MarketBackend& backend, const RotateCaptcha& captcha);

// The warning for an empty account or password; empty when both are filled.
std::string logon_input_warning(std::string_view account, std::string_view password);
// The answer the logon sends: "0000" with the captcha off, else the typed one, trimmed
// (empty when nothing was typed).
std::string rotate_answer_for(bool captcha_on, std::string_view typed_answer);
// The answer's digits joined by "%2C": "1302" gives "1%2C3%2C0%2C2".
std::string rotate_check_code(std::string_view answer);

// The outcome text of a logon answer (cleaned with json_unescape), first rule that matches.
std::string logon_outcome_text(std::string_view answer, std::string_view main_host);

struct LogonResult {
  std::string outcome;  // the outcome text; after a failed request its reason follows
  std::string answer;   // the whole answer, cleaned
  bool success = false;
};

// market_account_logon's request: posts the account, password (both trimmed by the caller)
// and answer with login_token_nt to the account host. The session cookie text becomes the
// cookies the answer set. On success the account and password are remembered (the account
// in Config.ini, the password in the keyring) and the session cookie is saved.
LogonResult market_account_logon_send(MarketBackend& backend, platform::SecretStore& secrets,
                                      std::string_view account, std::string_view password, std::string_view answer,
                                      std::stop_token stop = {});

}  // namespace tavrilo::market
