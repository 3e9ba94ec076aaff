/*
 * Keeps a login window's account in the config file and its password in the secret store; a
 * LoginMemoryKeys value names each window's section, keys and optional scramble key. Reading
 * deciphers the account when a scramble key is set, blanks any password still in the config and
 * takes the password only from the store. Writing trims both texts and never puts the password in
 * the config.
 */
#include "market/login_memory.h"

#include "market/login_texts.h"
#include "market/market_texts.h"
#include "web/record_scrambler.h"
#include "web/text_routines.h"

namespace tavrilo::market {

// The empty scramble key makes the market account read and written exactly as typed.
LoginMemoryKeys market_login_keys() { return {kSectionSession, kKeyMarketAccount, kKeyMarketPassword, {}}; }

LoginMemoryKeys backend_login_keys() {
  return {kSectionSettings, kKeyBackendAccount, kKeyBackendPassword, kBackendAccountKey};
}

SavedLogin saved_login_read(MarketConfig& config, platform::SecretStore& secrets, const LoginMemoryKeys& keys) {
  SavedLogin saved;
  const std::string account = config.read_text(keys.section, keys.account_key);
  saved.account = keys.account_scramble_key.empty() ? account : web::decipher_text(account, keys.account_scramble_key);
  // A scrambled password in the file reads back with the key every copy of the program
  // carries: it is as good as plain text, so it goes.
  if (!config.read_text(keys.section, keys.password_key).empty()) config.write_text(keys.section, keys.password_key, "");
  // When the store has no entry under the password key, the password stays empty.
  if (auto password = secrets.lookup(keys.password_key)) saved.password = std::move(*password);
  return saved;
}

void saved_account_write(MarketConfig& config, const LoginMemoryKeys& keys, std::string_view account) {
  const std::string trimmed = web::text_trim(account);
  config.write_text(keys.section, keys.account_key,
                    keys.account_scramble_key.empty() ? trimmed : web::encipher_text(trimmed, keys.account_scramble_key));
}

bool saved_password_write(platform::SecretStore& secrets, const LoginMemoryKeys& keys, std::string_view password) {
  const std::string trimmed = web::text_trim(password);
  // An empty trimmed password returns false before the store is touched, so the stored password is
  // kept.
  if (trimmed.empty()) return false;
  return secrets.store(keys.password_key, trimmed);
}

}  // namespace tavrilo::market
