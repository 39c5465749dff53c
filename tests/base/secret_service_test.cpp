// Runs against the desktop's real Secret Service. The test script starts an
// unlocked gnome-keyring in a private D-Bus session and sets
// QUELTO_REQUIRE_KEYRING=1, so there a missing keyring fails instead of
// skipping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "base/credential_store.h"

namespace quelto {
namespace {

TEST(SecretService, StoreReadRenameAndRemove) {
  const char* required = std::getenv("QUELTO_REQUIRE_KEYRING");
  bool must = required && std::string(required) == "1";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS") && !must) GTEST_SKIP() << "no D-Bus session";

  SecretServiceCredentialStore store;
  std::string tag = std::to_string(std::random_device{}());
  std::string from = "QueltoTest" + tag + "/account2";
  std::string to = "QueltoTest" + tag + "/account1";
  try {
    store.save(from, "access_token", "tok-\u00e9-1");
  } catch (const CredentialStoreError& e) {
    if (must) FAIL() << e.what();
    GTEST_SKIP() << e.what();
  }
  store.save(from, "client_secret", "cs-2");
  EXPECT_EQ(store.lookup(from, "access_token"), "tok-\u00e9-1");
  EXPECT_FALSE(store.lookup(from, "bluesky_password"));

  store.rename_store(from, to);
  EXPECT_FALSE(store.lookup(from, "access_token"));
  EXPECT_EQ(store.lookup(to, "access_token"), "tok-\u00e9-1");
  EXPECT_EQ(store.lookup(to, "client_secret"), "cs-2");

  store.remove(to, "client_secret");
  EXPECT_FALSE(store.lookup(to, "client_secret"));
  store.remove_store(to);
  EXPECT_FALSE(store.lookup(to, "access_token"));
}

}  // namespace
}  // namespace quelto
