/*
 * Keeps secrets either in a mutex-guarded map or in the desktop keyring through libsecret's
 * synchronous calls, all under one schema with a single string attribute. The keyring store probes
 * once whether a keyring answers and caches that verdict in available_. Every store, lookup and
 * remove first checks the key's characters and that verdict. Texts are converted between GBK in
 * memory and UTF-8 in the keyring.
 */
#include "platform/secret_store.h"

#include "platform/codepage.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace tavrilo::platform {
namespace {

const SecretSchema& password_schema() {
  // Built once on first use; s{} zeroes the unused attribute slots, and the zeroed slot after
  // "key" ends libsecret's attribute list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.tavrilo.Password";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

// Frees a GError when it goes out of scope; true while one is held.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
  explicit operator bool() const { return error != nullptr; }
};

// Keyring keys are short names the program chooses; anything else is refused rather than
// passed on.
bool key_acceptable(std::string_view key) {
  // Accepts 1 to 64 characters of ASCII letters, digits, '_', '-' and '.'; "mgj.pass" passes,
  // while "a b" and "" fail.
  if (key.empty() || key.size() > 64) return false;
  for (const char c : key) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

// ---- in memory -------------------------------------------------------------------------------

bool MemorySecretStore::store(std::string_view key, std::string_view secret) {
  std::lock_guard guard(lock_);
  secrets_[std::string(key)] = std::string(secret);
  return true;
}

std::optional<std::string> MemorySecretStore::lookup(std::string_view key) {
  std::lock_guard guard(lock_);
  const auto found = secrets_.find(key);
  if (found == secrets_.end()) return std::nullopt;
  return found->second;
}

bool MemorySecretStore::remove(std::string_view key) {
  std::lock_guard guard(lock_);
  // A key that was never stored still gives true, since nothing is left under it.
  if (const auto found = secrets_.find(key); found != secrets_.end()) secrets_.erase(found);
  return true;
}

// ---- the desktop keyring -----------------------------------------------------------------------

KeyringSecretStore::KeyringSecretStore() = default;

bool KeyringSecretStore::session_bus_announced() const {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

bool KeyringSecretStore::available() {
  std::lock_guard guard(lock_);
  // The verdict is cached after the first call, so a keyring that starts later is not noticed; the
  // lock keeps two threads from probing at once.
  if (available_) return *available_;
  if (!session_bus_announced()) {
    available_ = false;
    return false;
  }
  // A lookup that finds nothing answers without an error; one that cannot reach a keyring
  // answers with one.
  ErrorHolder failure;
  gchar* found = secret_password_lookup_sync(&password_schema(), nullptr, &failure.error, "key",
                                             "tavrilo-probe", nullptr);
  if (found != nullptr) secret_password_free(found);
  available_ = !failure;
  return *available_;
}

bool KeyringSecretStore::store(std::string_view key, std::string_view secret) {
  if (!key_acceptable(key) || !available()) return false;
  const std::string name(key);
  const std::string label = "Tavrilo " + name;
  const std::string utf8 = gbk_to_utf8(secret);
  // An empty result from a non-empty secret is taken as a failed conversion and refused, rather
  // than storing an empty password.
  if (utf8.empty() && !secret.empty()) return false;
  ErrorHolder failure;
  const gboolean kept = secret_password_store_sync(&password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                   utf8.c_str(), nullptr, &failure.error, "key", name.c_str(),
                                                   nullptr);
  return kept && !failure;
}

std::optional<std::string> KeyringSecretStore::lookup(std::string_view key) {
  if (!key_acceptable(key) || !available()) return std::nullopt;
  const std::string name(key);
  ErrorHolder failure;
  gchar* found = secret_password_lookup_sync(&password_schema(), nullptr, &failure.error, "key", name.c_str(),
                                             nullptr);
  // A value that came back along with an error is still freed; either way the caller sees nullopt.
  if (failure || found == nullptr) {
    if (found != nullptr) secret_password_free(found);
    return std::nullopt;
  }
  std::string secret = utf8_to_gbk(found);
  secret_password_free(found);
  return secret;
}

bool KeyringSecretStore::remove(std::string_view key) {
  if (!key_acceptable(key)) return false;
  // Without a keyring nothing can be kept under the key, so removing reports success, as "true
  // when none is left" requires.
  if (!available()) return true;
  const std::string name(key);
  ErrorHolder failure;
  secret_password_clear_sync(&password_schema(), nullptr, &failure.error, "key", name.c_str(), nullptr);
  return !failure;
}

std::unique_ptr<SecretStore> make_desktop_secret_store() {
  auto keyring = std::make_unique<KeyringSecretStore>();
  // available() runs the probe here, so the choice between keyring and null store is made once, at
  // creation.
  if (keyring->available()) return keyring;
  return std::make_unique<NullSecretStore>();
}

}  // namespace tavrilo::platform
