// A store made inert (its account is being removed) and a store renamed
// with its folder (its account moved down a number).
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/config.h"
#include "base/credential_store.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;

TEST(ConfigClose, AClosedStoreWritesNothingAndReadsNoSecret) {
  test::TempHome home;
  Config store("Quelto/account1", true);
  store.set("footer", "before");
  store.set("access_token", "own-token");
  store.close();
  EXPECT_TRUE(store.is_closed());
  store.set("footer", "after");
  store.set("access_token", "changed");
  EXPECT_EQ(store.get("footer", ""), "after");  // memory only
  EXPECT_EQ(Config("Quelto/account1").get("footer", ""), "before");
  EXPECT_EQ(home.secrets().lookup("Quelto/account1", "access_token"), "own-token");
  // The name may be another account's now: its secrets are not read.
  home.secrets().save("Quelto/account1", "access_token", "someone-elses");
  EXPECT_FALSE(store.find("access_token"));
  Config::save_all_at_exit();
  EXPECT_EQ(Config("Quelto/account1").get("footer", ""), "before");
  store.reopen();
  store.set("footer", "again");
  EXPECT_EQ(Config("Quelto/account1").get("footer", ""), "again");
}

TEST(ConfigRename, TheStoreFollowsItsFolderOrStaysWhenTheMoveFails) {
  test::TempHome home;
  Config store("Quelto/account2", true);
  store.set("footer", "mine");
  const fs::path from = home.config_folder() / "account2";
  const fs::path to = home.config_folder() / "account1";
  EXPECT_THROW(store.rename("Quelto/account1", [] { throw std::runtime_error("no"); }), std::runtime_error);
  EXPECT_EQ(store.name(), "Quelto/account2");
  store.rename("Quelto/account1", [&] { fs::rename(from, to); });
  EXPECT_EQ(store.name(), "Quelto/account1");
  EXPECT_EQ(store.config_file(), to / "config.json");
  store.set("footer", "moved");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(Config("Quelto/account1").get("footer", ""), "moved");
}

}  // namespace
}  // namespace quelto
