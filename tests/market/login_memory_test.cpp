/*
 * Tests where a login is remembered: the account goes to Config.ini and the password goes only to
 * a secret store, under keys that market_login_keys or backend_login_keys pick for each window.
 * saved_login_read gathers both and blanks any password an older config still holds. The fixture
 * supplies the config file and a memory secret store.
 */
#include "market/login_memory.h"

#include "login_fixture.h"
#include "market/login_texts.h"
#include "web/record_scrambler.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tavrilo::market {
namespace {

class LoginMemoryTest : public test::LoginTest {};

TEST_F(LoginMemoryTest, AccountGoesToConfigAndPasswordToTheKeyringOnly) {
  const LoginMemoryKeys keys = market_login_keys();
  // The account is trimmed before it is written, and the config then holds just the inner text.
  saved_account_write(config, keys, "  小美 ");
  // True means the trimmed password went into the store; the config's password entry stays empty.
  EXPECT_TRUE(saved_password_write(secrets, keys, " mima123 "));
  EXPECT_EQ(config.read_text("mogujie", "mgjname"), "小美");
  EXPECT_EQ(config.read_text("mogujie", "mgjpass"), "");
  EXPECT_EQ(secrets.lookup("mgjpass"), "mima123");

  // An emptied password box leaves the remembered one; an emptied account is saved empty.
  EXPECT_FALSE(saved_password_write(secrets, keys, "   "));
  saved_account_write(config, keys, "");
  const SavedLogin saved = saved_login_read(config, secrets, keys);
  EXPECT_EQ(saved.account, "");
  EXPECT_EQ(saved.password, "mima123");
}

TEST_F(LoginMemoryTest, WithoutAKeyringThePasswordIsNotRememberedButTheAccountIs) {
  platform::NullSecretStore none;
  // The back-end window's keys are used here, so its account is read back below through
  // decipher_text with kBackendAccountKey.
  const LoginMemoryKeys keys = backend_login_keys();
  saved_account_write(config, keys, "seller");
  // False because the null store keeps nothing, yet the account written above is still read back.
  EXPECT_FALSE(saved_password_write(none, keys, "mima123"));
  const SavedLogin saved = saved_login_read(config, none, keys);
  EXPECT_EQ(saved.account, "seller");
  EXPECT_EQ(saved.password, "");
  // The back-end window's account is kept scrambled, the way the file always held it.
  EXPECT_EQ(web::decipher_text(config.read_text("shezhi", "mlsname"), kBackendAccountKey), "seller");
}

TEST_F(LoginMemoryTest, PasswordLeftInConfigByAnOlderVersionIsBlankedAndNotUsed) {
  // Both entries are written scrambled into the config, as an older file held them; reading them
  // must return no password and blank both entries.
  config.write_text("mogujie", "mgjpass", web::encipher_text("secret", "ABCDEFGHIJKLMN"));
  config.write_text("shezhi", "mlspass", web::encipher_text("secret", kBackendAccountKey));
  EXPECT_EQ(saved_login_read(config, secrets, market_login_keys()).password, "");
  EXPECT_EQ(saved_login_read(config, secrets, backend_login_keys()).password, "");
  EXPECT_EQ(config.read_text("mogujie", "mgjpass"), "");
  EXPECT_EQ(config.read_text("shezhi", "mlspass"), "");
}

TEST_F(LoginMemoryTest, ConfigHoldingTheSessionIsReadableByItsOwnerAlone) {
  saved_account_write(config, market_login_keys(), "a");
  // A session cookie is written after the account, so the permission check covers a file that
  // holds the session.
  config.write_text("mogujie", "cookie", "mls_session=S1");
  const auto permissions = std::filesystem::status(folder.path() / "Config.ini").permissions();
  // Only the owner's read and write bits may remain once every permission bit except those is
  // masked off.
  EXPECT_EQ(permissions & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace tavrilo::market
