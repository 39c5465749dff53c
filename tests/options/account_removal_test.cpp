/*
 * Tests removing one of the three accounts the ThreeAccounts fixture opens, and the account-row,
 * switching and adding helpers that share that fixture. A removal renumbers every account after
 * the removed one: each moves down one number and takes its folder, store name, stored access
 * token and timeline cache with it, while the global "accounts" count drops by one. The failure
 * test swaps the folder rename in RemovalOps for one that throws part way, then checks that
 * folders, tokens, stores and caches match their state before the removal. removal_refusal and
 * removal_question are pure helpers and run without the fixture.
 */
#include "options/account_removal.h"

#include <gtest/gtest.h>

#include "options/account_list.h"
#include "options/three_accounts.h"

namespace quelto::test {
namespace {

namespace fs = std::filesystem;

using AccountRemoval = ThreeAccounts;

TEST_F(AccountRemoval, TheMiddleAccountGoesAndTheThirdMovesDownWithItsTokenAndCache) {
  open_three();
  auto middle = session(1);
  auto third = session(2);
  // remove_account reports through an outcome: `removed`, the `spoken` text the user hears, and
  // whether the current account changed. The assertion streams `spoken` so that a refusal shows
  // its reason.
  const auto outcome = remove_account(app_, middle);
  ASSERT_TRUE(outcome.removed) << outcome.spoken;
  EXPECT_EQ(outcome.spoken, "Account " + middle->me->acct + " removed");
  // The current account is account 0, which survives, so removing account 1 does not change it.
  EXPECT_FALSE(outcome.current_changed);

  EXPECT_EQ(app_.prefs->get<int>("accounts", 0), 2);
  ASSERT_EQ(app_.accounts_snapshot().size(), 2u);
  // The former account 2 now answers as number 1, with folder 1 and store name "Quelto/account1".
  EXPECT_EQ(third->number(), 1);
  EXPECT_EQ(third->confpath, folder(1));
  EXPECT_EQ(third->prefs.name(), "Quelto/account1");
  EXPECT_EQ(third->prefs.get("access_token", ""), token_of(2));
  EXPECT_EQ(third->prefs.get("footer", ""), "footer of account 2");
  ASSERT_TRUE(third->timeline_cache());
  EXPECT_EQ(third->timeline_cache()->db_path(), folder(1) / "timeline_cache.db");
  EXPECT_TRUE(third->timeline_cache()->is_available());
  EXPECT_TRUE(third->timeline_cache()->get_user(owner_of(2)));
  // The cache in folder 1 now holds account 2's owner and none of the removed account's, so the
  // removed account's cache was not kept or merged.
  EXPECT_FALSE(third->timeline_cache()->get_user(owner_of(1)));

  EXPECT_FALSE(fs::exists(folder(2)));
  // No folder named after the removed slot with ".removing" is left behind once the removal
  // succeeds.
  EXPECT_FALSE(fs::exists(home_.config_folder() / "account1.removing"));
  EXPECT_EQ(stored_token(1), token_of(2));
  EXPECT_FALSE(stored_token(2));
  // The same holds for a credential entry under that ".removing" store name.
  EXPECT_FALSE(secret_lookup("Quelto/account1.removing", "access_token"));
  // Account 0 comes before the removed slot, so its token is untouched.
  EXPECT_EQ(stored_token(0), token_of(0));

  // A later change of the moved account lands in its new folder.
  third->prefs.set("footer", "changed after the move");
  // The moved session's store now writes into folder 1, and writing does not recreate folder 2.
  EXPECT_NE(read_file(folder(1) / "config.json").find("changed after the move"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder(2)));
  // The removed account's store writes nothing any more.
  middle->prefs.set("footer", "written after removal");
  // Setting a value on the removed session's store must neither bring folder 2 back nor reach the
  // moved account's file.
  EXPECT_FALSE(fs::exists(folder(2)));
  EXPECT_EQ(read_file(folder(1) / "config.json").find("written after removal"), std::string::npos);

  // The next start opens the moved account from its new number.
  auto reopened = open_account(&app_, 1, false, settings_);
  EXPECT_EQ(reopened->prefs.get("access_token", ""), token_of(2));
  ASSERT_TRUE(reopened->timeline_cache());
  // The moved session is cleaned up before the reopened cache is queried, so the user is found
  // through the reopened session.
  third->cleanup();
  EXPECT_TRUE(reopened->timeline_cache()->get_user(owner_of(2)));
}

// Removing the last slot moves nothing, and because that slot was current, the first account
// becomes current.
TEST_F(AccountRemoval, RemovingTheCurrentAccountMakesTheFirstCurrentAndTheLastMovesNothing) {
  open_three();
  auto last = session(2);
  {
    // current_account is set under accounts_mutex, the same lock the app's account list is read
    // under.
    std::lock_guard lock(app_.accounts_mutex);
    app_.current_account = last;
  }
  const auto outcome = remove_account(app_, last);
  ASSERT_TRUE(outcome.removed);
  EXPECT_TRUE(outcome.current_changed);
  EXPECT_EQ(app_.current_account, session(0));
  EXPECT_TRUE(fs::exists(folder(0)));
  EXPECT_TRUE(fs::exists(folder(1)));
  EXPECT_FALSE(fs::exists(folder(2)));
  // The account before the removed slot keeps its number and token.
  EXPECT_EQ(session(1)->number(), 1);
  EXPECT_EQ(stored_token(1), token_of(1));
  EXPECT_FALSE(stored_token(2));
}

TEST_F(AccountRemoval, AMoveThatFailsHalfWayPutsEverythingBack) {
  open_three();
  const std::string config0 = read_file(folder(0) / "config.json");
  const std::string config2 = read_file(folder(2) / "config.json");
  auto first = session(0);
  auto third = session(2);
  // Removing account 0: account 1 moves down, then the move of account 2
  // fails.
  auto ops = RemovalOps::real();
  // Counts only the renames that went through, not the one that throws.
  int renames = 0;
  ops.rename_folder = [&](const fs::path& from, const fs::path& to) {
    // Only the move out of folder 2 fails, with a read-only file system error, so the earlier
    // moves succeed and must be undone.
    if (from == folder(2))
      throw fs::filesystem_error("cannot move", from, to,
                                 std::make_error_code(std::errc::read_only_file_system));
    ++renames;
    fs::rename(from, to);
  };
  const auto outcome = remove_account(app_, first, ops);
  EXPECT_FALSE(outcome.removed);
  EXPECT_NE(outcome.spoken.find("Could not remove account"), std::string::npos) << outcome.spoken;
  // At least two renames ran before the throw, so the rollback has real work to undo.
  EXPECT_GE(renames, 2);

  // The global count, the session list and, for each slot, the folder, token, store name and cache
  // are all as they were before the removal.
  EXPECT_EQ(app_.prefs->get<int>("accounts", 0), 3);
  ASSERT_EQ(app_.accounts_snapshot().size(), 3u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(fs::exists(folder(n))) << n;
    EXPECT_EQ(stored_token(n), token_of(n)) << n;
    auto account = session(n);
    EXPECT_EQ(account->number(), n);
    EXPECT_EQ(account->prefs.name(), Application::account_store_name(n));
    EXPECT_EQ(account->prefs.get("access_token", ""), token_of(n));
    ASSERT_TRUE(account->timeline_cache());
    EXPECT_EQ(account->timeline_cache()->db_path(), folder(n) / "timeline_cache.db");
    EXPECT_TRUE(account->timeline_cache()->get_user(owner_of(n))) << n;
  }
  EXPECT_FALSE(fs::exists(home_.config_folder() / "account0.removing"));
  // Both config files are compared byte for byte with their contents before the removal, so the
  // rollback rewrote nothing.
  EXPECT_EQ(read_file(folder(0) / "config.json"), config0);
  EXPECT_EQ(read_file(folder(2) / "config.json"), config2);
  // The stopped account was opened again in its place, as the current one.
  EXPECT_NE(session(0), first);
  EXPECT_EQ(app_.current_account, session(0));
  EXPECT_EQ(session(1)->confpath, folder(1));
}

// Each case gives a selected row (possibly none), the account count and whether accounts are still
// opening. The expected refusal, or nullopt when the question may be asked, shows the order: a
// missing or out-of-range row (5 of 3) first, then the only account, then accounts still signing
// in.
TEST(AccountRows, RefusalsComeBeforeTheQuestion) {
  struct Case {
    std::optional<std::size_t> selected;
    std::size_t count;
    bool still_opening;
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 3, false, "No account selected"},
      {5, 3, false, "No account selected"},
      {0, 1, false, "Cannot remove the only account"},
      {1, 2, true, "Accounts are still signing in. Try again when they are done."},
      {1, 2, false, std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(removal_refusal(c.selected, c.count, c.still_opening), c.refusal) << c.count;
  EXPECT_EQ(
      removal_question("ann@example.social"),
      "Are you sure you want to remove the account ann@example.social? This will delete all local data for "
      "this account.");
}

using AccountSwitching = ThreeAccounts;

TEST_F(AccountSwitching, RowsShowTheServerAndSwitchMakesTheRowCurrent) {
  open_three();
  const auto rows = account_rows(app_);
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.current, 0u);
  const std::string host = server_.base_url().substr(std::string("http://").size());
  // The server's network location, its port included.
  EXPECT_EQ(rows.rows[0], session(0)->me->acct + " on " + host);
  // Switching by row index makes that session current. A missing row returns false and leaves the
  // current account as it was.
  EXPECT_TRUE(switch_to_row(app_, 2));
  EXPECT_EQ(app_.current_account, session(2));
  EXPECT_FALSE(switch_to_row(app_, std::nullopt));
  EXPECT_EQ(app_.current_account, session(2));
}

TEST_F(AccountSwitching, AddAccountTakesTheNextNumberAndACancelChangesNothing) {
  open_three();
  // Folder 3 has no settings and may not ask: the set-up is cancelled.
  auto hooks = app_.hooks();
  // Wraps the real factory, records the number it is asked to open, and passes false in place of
  // the opening's second field, so folder 3 cannot be set up interactively.
  struct NoAsking : AccountFactory {
    std::shared_ptr<AccountFactory> inner;
    int asked_number = -1;
    std::shared_ptr<Account> open(Application& app, const AccountOpening& opening) override {
      asked_number = opening.number;
      return inner->open(app, AccountOpening{opening.number, false});
    }
  };
  auto factory = std::make_shared<NoAsking>();
  factory->inner = make_account_factory(settings_);
  hooks.accounts = factory;
  app_.set_hooks(hooks);
  // With nothing stored for slot 3, opening fails, add_account returns empty and neither the count
  // nor the session list grows.
  EXPECT_FALSE(add_account(app_));
  EXPECT_EQ(factory->asked_number, 3);
  EXPECT_EQ(app_.prefs->get<int>("accounts", 0), 3);
  EXPECT_EQ(app_.accounts_snapshot().size(), 3u);

  // This store autosaves, so each setting below reaches slot 3's file before add_account reads it.
  Config prefs(Application::account_store_name(3), true);
  prefs.set("platform_type", "mastodon");
  prefs.set("instance_url", server_.base_url());
  prefs.set("client_id", "id-3");
  prefs.set("client_secret", "secret-3");
  prefs.set("access_token", token_of(3));
  // With settings present, the new account takes the next number (3), the count becomes 4 and the
  // new account becomes current.
  auto added = add_account(app_);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->number(), 3);
  EXPECT_EQ(app_.prefs->get<int>("accounts", 0), 4);
  EXPECT_EQ(app_.current_account, added);
  // add_account returns an Account pointer, so it is cast to AccountSession to reach cleanup.
  std::dynamic_pointer_cast<AccountSession>(added)->cleanup();
}

}  // namespace
}  // namespace quelto::test
