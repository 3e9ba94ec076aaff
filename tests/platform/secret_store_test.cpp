/*
 * Checks the three secret stores through the same calls. The memory store keeps, replaces and
 * forgets a value. The null store, and the keyring without a session bus, report themselves
 * unavailable and keep nothing.
 */
#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tavrilo::platform {
namespace {

TEST(MemorySecretStore, KeepsReplacesAndForgets) {
  MemorySecretStore store;
  EXPECT_TRUE(store.available());
  EXPECT_EQ(store.lookup("mgjpass"), std::nullopt);
  EXPECT_TRUE(store.store("mgjpass", "a"));
  // Storing again under the same key replaces the value, and a non-ASCII value comes back byte for
  // byte.
  EXPECT_TRUE(store.store("mgjpass", "密码"));
  EXPECT_EQ(store.lookup("mgjpass"), "密码");
  EXPECT_TRUE(store.remove("mgjpass"));
  EXPECT_EQ(store.lookup("mgjpass"), std::nullopt);
}

TEST(NullSecretStore, RemembersNothing) {
  NullSecretStore store;
  EXPECT_FALSE(store.available());
  EXPECT_FALSE(store.store("mgjpass", "a"));
  EXPECT_EQ(store.lookup("mgjpass"), std::nullopt);
}

// Without an announced session bus the keyring is never asked (nor a bus started).
TEST(KeyringSecretStore, WithoutASessionBusRemembersNothing) {
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // The variable is copied before unsetenv, since the pointer getenv gave need not stay valid once
  // the environment changes.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  {
    KeyringSecretStore store;
    EXPECT_FALSE(store.available());
    EXPECT_FALSE(store.store("mgjpass", "a"));
    EXPECT_EQ(store.lookup("mgjpass"), std::nullopt);
    EXPECT_FALSE(make_desktop_secret_store()->available());
  }
  // The variable is put back only when it was set before, so a run without it stays without it.
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
}

}  // namespace
}  // namespace tavrilo::platform
