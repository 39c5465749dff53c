/*
 * Keeps secrets in one of two CredentialStore implementations: an in-process map, or the desktop
 * Secret Service through libsecret. The free secret_* functions wrap whichever store is active and
 * fall back to a run-only memory map. Entries are named by a (store, key) pair, which in libsecret
 * becomes attributes beside application="Quelto" under one schema. Lookups consult run_memory
 * first. On any CredentialStoreError from the active store, the wrappers print one notice and keep
 * or drop the secret in memory instead. The active store is a shared_ptr swapped under
 * current_mutex, and each call holds its own reference while it runs.
 */
#include "base/credential_store.h"

#include <libsecret/secret.h>

#include <iostream>
#include <vector>

namespace quelto {

// --- memory --------------------------------------------------------------

std::optional<std::string> MemoryCredentialStore::lookup(const std::string& store, const std::string& key) {
  // Every member locks the same mutex_, so concurrent calls on the shared run_memory() instance
  // each see whole entries.
  std::lock_guard lock(mutex_);
  auto it = entries_.find({store, key});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::save(const std::string& store, const std::string& key,
                                 const std::string& secret) {
  std::lock_guard lock(mutex_);
  // Assignment through operator[] inserts a missing pair and overwrites an existing secret.
  entries_[{store, key}] = secret;
}

void MemoryCredentialStore::remove(const std::string& store, const std::string& key) {
  std::lock_guard lock(mutex_);
  // Erasing a pair that is not there does nothing.
  entries_.erase({store, key});
}

void MemoryCredentialStore::rename_store(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  // Returning on equal names keeps the pass below from erasing and reinserting every entry of that
  // store.
  if (from == to) return;
  // Entries are collected first and written after the loop, so nothing is inserted while
  // iterating, and keys already under `to` are overwritten: {(A,k)=s1,(B,k)=s0} renamed A to B
  // gives {(B,k)=s1}.
  std::vector<std::pair<std::string, std::string>> moved;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.first == from) {
      moved.emplace_back(it->first.second, it->second);
      // erase returns the following iterator, which keeps the loop valid after a removal.
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [key, secret] : moved) entries_[{to, key}] = secret;
}

void MemoryCredentialStore::remove_store(const std::string& store) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.first == store)
      it = entries_.erase(it);
    else
      ++it;
  }
}

std::size_t MemoryCredentialStore::size() const {
  // mutex_ is mutable so that this const member can still lock it for the read.
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// --- Secret Service --------------------------------------------------------

namespace {

// Every libsecret call below passes this one static schema, whose attribute names and types must
// match the keys attributes() inserts.
const SecretSchema* quelto_schema() {
  static const SecretSchema kSchema = {"org.quelto.Secret",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

// Turns a GError into our failure; the message names the operation only.
[[noreturn]] void fail(const char* what, GError* error) {
  // The message is copied before the error is freed here, so callers never free it themselves; a
  // null error or message gives "unknown error".
  std::string reason = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  throw CredentialStoreError(std::string("Credential store ") + what + " failed: " + reason);
}

GHashTable* attributes(const std::string* store, const std::string* key) {
  // Keys are static literals and are not freed (null key destroy function); values are g_strdup
  // copies that g_free releases when the table is unreffed, which each caller must do.
  GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  g_hash_table_insert(attrs, const_cast<char*>("application"), g_strdup("Quelto"));
  // A null store or key leaves that attribute out, so the table matches more items: attributes(&s,
  // nullptr) matches every key of store s.
  if (store) g_hash_table_insert(attrs, const_cast<char*>("store"), g_strdup(store->c_str()));
  if (key) g_hash_table_insert(attrs, const_cast<char*>("key"), g_strdup(key->c_str()));
  return attrs;
}

// Owns the GList a search returns and unrefs each item and the list when it leaves scope,
// including when fail() throws afterwards.
struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Every item of one store, unlocked and with its secret loaded.
ItemList find_items(const std::string& store) {
  GHashTable* attrs = attributes(&store, nullptr);
  GError* error = nullptr;
  ItemList list;
  // SECRET_SEARCH_ALL returns every match rather than the first, UNLOCK asks to unlock locked
  // items, and LOAD_SECRETS fetches the values so secret_item_get_secret has them later.
  list.items = secret_service_search_sync(
      nullptr, quelto_schema(), attrs,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  // The table is released before the possible throw, so neither path leaks it.
  g_hash_table_unref(attrs);
  if (error) fail("search", error);
  return list;
}

}  // namespace

std::optional<std::string> SecretServiceCredentialStore::lookup(const std::string& store,
                                                                const std::string& key) {
  GError* error = nullptr;
  GHashTable* attrs = attributes(&store, &key);
  gchar* secret = secret_password_lookupv_sync(quelto_schema(), attrs, nullptr, &error);
  g_hash_table_unref(attrs);
  if (error) fail("lookup", error);
  // A null result without an error means no matching item.
  if (!secret) return std::nullopt;
  // The secret is copied into a std::string before secret_password_free releases libsecret's
  // buffer.
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

void SecretServiceCredentialStore::save(const std::string& store, const std::string& key,
                                        const std::string& secret) {
  GError* error = nullptr;
  GHashTable* attrs = attributes(&store, &key);
  // The label is shown in keyring tools; for example, store "Quelto/account0" and key "token" give
  // "Quelto Quelto/account0 token".
  std::string label = "Quelto " + store + " " + key;
  // An item with matching attributes in the collection is updated in place rather than duplicated.
  gboolean ok = secret_password_storev_sync(quelto_schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                            secret.c_str(), nullptr, &error);
  g_hash_table_unref(attrs);
  if (error) fail("store", error);
  // A false result with no GError still counts as a failure.
  if (!ok) throw CredentialStoreError("Credential store refused to store the secret");
}

void SecretServiceCredentialStore::remove(const std::string& store, const std::string& key) {
  GError* error = nullptr;
  GHashTable* attrs = attributes(&store, &key);
  // Finding nothing to clear is not an error; only a GError throws.
  secret_password_clearv_sync(quelto_schema(), attrs, nullptr, &error);
  g_hash_table_unref(attrs);
  if (error) fail("clear", error);
}

void SecretServiceCredentialStore::rename_store(const std::string& from, const std::string& to) {
  if (from == to) return;
  // Copy every entry under the new name first, then drop the old ones, so a
  // failure half-way leaves the secrets readable under one name at least.
  std::vector<std::pair<std::string, std::string>> entries;
  {
    // ItemList lives only in this block, so the items are released before the saves and removes
    // below.
    ItemList list = find_items(from);
    for (GList* l = list.items; l; l = l->next) {
      auto* item = SECRET_ITEM(l->data);
      GHashTable* attrs = secret_item_get_attributes(item);
      // The attribute table is a new reference that the loop drops with g_hash_table_unref.
      auto* key = static_cast<const char*>(g_hash_table_lookup(attrs, "key"));
      SecretValue* value = secret_item_get_secret(item);
      // Items lacking a key attribute or a loaded secret are not collected, so they are neither
      // copied nor removed.
      if (key && value) entries.emplace_back(key, secret_value_get_text(value));
      if (value) secret_value_unref(value);
      g_hash_table_unref(attrs);
    }
  }
  // Any save or remove can throw CredentialStoreError, which ends the rename at that entry.
  for (auto& [key, secret] : entries) save(to, key, secret);
  for (auto& [key, secret] : entries) remove(from, key);
}

void SecretServiceCredentialStore::remove_store(const std::string& store) {
  GError* error = nullptr;
  GHashTable* attrs = attributes(&store, nullptr);
  // Without a key attribute, the clear matches this store's items whatever their key.
  secret_password_clearv_sync(quelto_schema(), attrs, nullptr, &error);
  g_hash_table_unref(attrs);
  if (error) fail("clear", error);
}

// --- the program's store ---------------------------------------------------

namespace {

// Guards only copying and swapping the shared_ptr; calls on the store itself run outside it.
std::mutex current_mutex;
std::shared_ptr<CredentialStore>& current() {
  // Created on first use as the Secret Service store until set_credential_store replaces it.
  static std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceCredentialStore>();
  return store;
}

// Secrets kept for this run only, when the system store did not answer.
MemoryCredentialStore& run_memory() {
  static MemoryCredentialStore memory;
  return memory;
}

std::once_flag unavailable_told;
void tell_unavailable(const CredentialStoreError& error) {
  // call_once prints the notice once per process with the first error's text; later failures print
  // nothing.
  std::call_once(unavailable_told, [&] {
    std::cout << "The system keyring is not available (" << error.what()
              << "); passwords and tokens are kept in memory for this run only and must be "
                 "entered again next time."
              << std::endl;
  });
}

std::shared_ptr<CredentialStore> store_now() {
  // Copying the shared_ptr under the lock keeps the store alive for the whole call, even if
  // set_credential_store swaps it meanwhile.
  std::lock_guard lock(current_mutex);
  return current();
}

}  // namespace

CredentialStore& credential_store() {
  std::lock_guard lock(current_mutex);
  // The reference is not backed by a held shared_ptr, so it stays valid only while this store is
  // not replaced.
  return *current();
}

void set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(current_mutex);
  current() = std::move(store);
}

std::optional<std::string> secret_lookup(const std::string& store, const std::string& key) {
  // A secret kept in memory this run is returned before the system store is asked, since it was
  // saved after that store failed.
  if (auto kept = run_memory().lookup(store, key)) return kept;
  try {
    return store_now()->lookup(store, key);
  } catch (const CredentialStoreError& e) {
    tell_unavailable(e);
    // A failing store reads as no entry, so callers cannot tell a missing secret from an
    // unreachable store.
    return std::nullopt;
  }
}

bool secret_save(const std::string& store, const std::string& key, const std::string& secret) {
  try {
    store_now()->save(store, key, secret);
    // Once the system store takes the secret, any memory copy from an earlier failure is dropped
    // so later lookups reach the system store.
    run_memory().remove(store, key);
    return true;
  } catch (const CredentialStoreError& e) {
    tell_unavailable(e);
    // Kept only in memory; the false return tells the caller the system store did not take it.
    run_memory().save(store, key, secret);
    return false;
  }
}

void secret_remove(const std::string& store, const std::string& key) {
  // Memory is cleared first and regardless of outcome, so the entry is gone for this run even when
  // the system store fails.
  run_memory().remove(store, key);
  try {
    store_now()->remove(store, key);
  } catch (const CredentialStoreError& e) {
    tell_unavailable(e);
  }
}

void secret_rename_store(const std::string& from, const std::string& to) {
  // Memory is changed before the system store is tried, so this run's secrets follow the store
  // even when the keyring fails.
  run_memory().rename_store(from, to);
  try {
    store_now()->rename_store(from, to);
  } catch (const CredentialStoreError& e) {
    tell_unavailable(e);
  }
}

void secret_remove_store(const std::string& store) {
  // As with the rename, memory is emptied before the system store is tried.
  run_memory().remove_store(store);
  try {
    store_now()->remove_store(store);
  } catch (const CredentialStoreError& e) {
    tell_unavailable(e);
  }
}

}  // namespace quelto
