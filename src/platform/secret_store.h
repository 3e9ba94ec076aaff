#pragma once
// Remembered passwords. A password the seller asks the program to remember goes to the
// desktop keyring (the Secret Service, through libsecret) where one runs; it is never
// written to a file of the program's own under a key the program carries, since anyone
// holding the program could read it back. Without a keyring a password is simply not
// remembered.
//
// Secrets are named by a short key ("mgjpass"); values are GBK texts like every text of
// the program.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavrilo::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Whether secrets can be kept at all.
  virtual bool available() = 0;
  // Keeps the secret under the key, replacing an earlier one; false when not kept.
  virtual bool store(std::string_view key, std::string_view secret) = 0;
  // The secret kept under the key; nullopt when there is none or it cannot be read.
  virtual std::optional<std::string> lookup(std::string_view key) = 0;
  // Forgets the key's secret; true when none is left.
  virtual bool remove(std::string_view key) = 0;
};

// Remembers nothing: for machines without a keyring.
class NullSecretStore final : public SecretStore {
 public:
  bool available() override { return false; }
  bool store(std::string_view, std::string_view) override { return false; }
  std::optional<std::string> lookup(std::string_view) override { return std::nullopt; }
  bool remove(std::string_view) override { return true; }
};

// Keeps secrets in memory for the life of the object: the test double.
class MemorySecretStore final : public SecretStore {
 public:
  bool available() override { return true; }
  bool store(std::string_view key, std::string_view secret) override;
  std::optional<std::string> lookup(std::string_view key) override;
  bool remove(std::string_view key) override;

 private:
  std::mutex lock_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

// The desktop keyring through libsecret, under the schema "org.tavrilo.Password" with the
// attribute "key". It is used only when a session bus is announced
// (DBUS_SESSION_BUS_ADDRESS), so that asking never starts a bus of its own; a keyring
// that does not answer makes every call fail, and the store then remembers nothing.
class KeyringSecretStore final : public SecretStore {
 public:
  KeyringSecretStore();
  bool available() override;
  bool store(std::string_view key, std::string_view secret) override;
  std::optional<std::string> lookup(std::string_view key) override;
  bool remove(std::string_view key) override;

 private:
  bool session_bus_announced() const;
  std::mutex lock_;
  std::optional<bool> available_;
};

// The keyring when one answers, else a store that remembers nothing.
std::unique_ptr<SecretStore> make_desktop_secret_store();

}  // namespace tavrilo::platform
