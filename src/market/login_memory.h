#pragma once
// What the login windows remember of the seller between runs: the account in Config.ini,
// the password in the desktop keyring (never in a file of ours). Without a keyring the
// password is not remembered; the account still is.

#include "market/market_config.h"
#include "platform/secret_store.h"

#include <string>
#include <string_view>

namespace tavrilo::market {

// Where one login window keeps its account and password.
struct LoginMemoryKeys {
  std::string_view section;
  std::string_view account_key;
  std::string_view password_key;  // the keyring entry's name
  // The account is stored scrambled under this key text; empty: stored as typed.
  std::string_view account_scramble_key;
};

// 窗口_登录美丽说: [mogujie] mgjname as typed.
LoginMemoryKeys market_login_keys();
// 窗口_登录后台: [shezhi] mlsname scrambled.
LoginMemoryKeys backend_login_keys();

struct SavedLogin {
  std::string account;
  std::string password;
};

// The remembered account and password (empty when none). A password that an earlier
// version left in Config.ini under the password key is blanked there and not used.
SavedLogin saved_login_read(MarketConfig& config, platform::SecretStore& secrets, const LoginMemoryKeys& keys);
// The account, trimmed, also when empty.
void saved_account_write(MarketConfig& config, const LoginMemoryKeys& keys, std::string_view account);
// The password, trimmed, when it is not empty; an emptied box leaves the remembered one.
// False when it was not remembered (no keyring).
bool saved_password_write(platform::SecretStore& secrets, const LoginMemoryKeys& keys, std::string_view password);

}  // namespace tavrilo::market
