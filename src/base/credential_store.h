#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace quelto {

// The credential store could not be reached or refused the operation.
// The text never holds the secret itself.
class CredentialStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where secrets live. Entries are named by the preference store they belong
// to ("Quelto", "Quelto/account0", ...) and the key, so they can follow an
// account folder when it is renumbered or removed.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Nothing when there is no entry. Throws CredentialStoreError when the
  // store cannot answer.
  virtual std::optional<std::string> lookup(const std::string& store, const std::string& key) = 0;
  virtual void save(const std::string& store, const std::string& key, const std::string& secret) = 0;
  virtual void remove(const std::string& store, const std::string& key) = 0;
  // Every entry of `from` moves to `to` (entries already under `to` are
  // replaced).
  virtual void rename_store(const std::string& from, const std::string& to) = 0;
  virtual void remove_store(const std::string& store) = 0;
};

// Process memory only: for tests, and the stand-in of a run whose system
// keyring does not answer.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> lookup(const std::string& store, const std::string& key) override;
  void save(const std::string& store, const std::string& key, const std::string& secret) override;
  void remove(const std::string& store, const std::string& key) override;
  void rename_store(const std::string& from, const std::string& to) override;
  void remove_store(const std::string& store) override;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
};

// The desktop's Secret Service (gnome-keyring, KWallet) through libsecret.
// Entries carry the attributes application="Quelto", store, key.
class SecretServiceCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> lookup(const std::string& store, const std::string& key) override;
  void save(const std::string& store, const std::string& key, const std::string& secret) override;
  void remove(const std::string& store, const std::string& key) override;
  void rename_store(const std::string& from, const std::string& to) override;
  void remove_store(const std::string& store) override;
};

// The store the program uses. It starts as the Secret Service; tests put a
// MemoryCredentialStore in its place.
CredentialStore& credential_store();
void set_credential_store(std::shared_ptr<CredentialStore> store);

// The reads and writes preference stores make. When the system store does
// not answer they say so once on standard output and keep the secret in
// memory for this run; nothing is ever written to a file in its place.
// `secret_save` answers whether the system store took the secret.
std::optional<std::string> secret_lookup(const std::string& store, const std::string& key);
bool secret_save(const std::string& store, const std::string& key, const std::string& secret);
void secret_remove(const std::string& store, const std::string& key);
// Used when an account folder is renumbered or removed.
void secret_rename_store(const std::string& from, const std::string& to);
void secret_remove_store(const std::string& store);

}  // namespace quelto
