/*
 * UserCache keeps at most 500 users, the most recently added first, with a re-added id replacing
 * its old entry and moving to the front. lookup_by_name compares names after prepare_user_name
 * drops leading at signs and folds case in every script; a bare name matches the local part of any
 * handle, taking the most recent. A name missing from the cache may be asked of a server function
 * passed in, whose user is then kept, and ids that miss are listed until take_unknown_users hands
 * them over.
 */
#include "models/user_cache.h"

#include <gtest/gtest.h>

namespace quelto {
namespace {

// The username is the handle up to its first @, and the display name falls back to the handle.
UserPtr user(const std::string& id, const std::string& acct, const std::string& name = "") {
  return std::make_shared<UniversalUser>(UniversalUser{.id = id,
                                                       .acct = acct,
                                                       .username = acct.substr(0, acct.find('@')),
                                                       .display_name = name.empty() ? acct : name,
                                                       .platform = "mastodon"});
}

TEST(UserCache, KeepsTheFiveHundredMostRecent) {
  UserCache cache;
  // 501 users, ids 0 to 500: the oldest, 0, is the one dropped.
  for (int i = 0; i <= 500; ++i) cache.add_user(user(std::to_string(i), "u" + std::to_string(i)));
  auto all = cache.get_all_users();
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front()->id, "500");
  EXPECT_EQ(all.back()->id, "1");
  EXPECT_EQ(cache.lookup_by_id("0"), nullptr);
}

TEST(UserCache, ReAddingMovesToTheFrontAndReplaces) {
  UserCache cache;
  cache.add_user(user("1", "ann", "Ann"));
  cache.add_user(user("2", "bob"));
  cache.add_user(user("1", "ann", "Ann (new)"));
  // A null user is ignored.
  cache.add_user(nullptr);
  auto all = cache.get_all_users();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->display_name, "Ann (new)");
  EXPECT_EQ(all[1]->id, "2");
}

TEST(UserCache, PostAuthorsGoInWithTheQuotedAuthorFirst) {
  UserCache cache;
  auto quoted = std::make_shared<UniversalStatus>(UniversalStatus{.id = "q", .account = user("3", "cat")});
  auto boosted = std::make_shared<UniversalStatus>(
      UniversalStatus{.id = "b", .account = user("2", "bob"), .quote = nullptr});
  UniversalStatus entry{.id = "e", .account = user("1", "ann"), .reblog = boosted, .quote = quoted};
  // The list comes out quoted author, boosted author, post author, so the post author goes in
  // first and the quoted author last, ending at the front.
  cache.add_users_from_status(entry);
  auto all = cache.get_all_users();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]->id, "3");
  EXPECT_EQ(all[1]->id, "2");
  EXPECT_EQ(all[2]->id, "1");
  UniversalNotification n{.id = "n", .type = "follow", .account = user("4", "dan")};
  cache.add_users_from_notification(n);
  EXPECT_EQ(cache.get_all_users().front()->id, "4");
}

TEST(UserCache, NameLookUpIgnoresAtSignsCaseAndServer) {
  UserCache cache;
  auto remote = user("1", "ann@example.social");
  auto local = user("2", "ANN");
  cache.add_user(remote);
  EXPECT_EQ(cache.lookup_by_name("@@Ann"), remote);
  cache.add_user(local);
  // The bare name finds the most recently seen; the full handle exactly that user.
  EXPECT_EQ(cache.lookup_by_name("@@Ann"), local);
  // A handle with a server must match exactly, server case aside; a prefix like "an" matches
  // nothing.
  EXPECT_EQ(cache.lookup_by_name("ann@EXAMPLE.social"), remote);
  EXPECT_EQ(cache.lookup_by_name("an"), nullptr);
}

TEST(UserCache, NameLookUpIgnoresCaseInEveryScript) {
  UserCache cache;
  cache.add_user(user("1", "Zoë@Bücher.example"));
  cache.add_user(user("2", "ΣΟΦΙΑ@ελλάδα.example"));
  cache.add_user(user("3", "straße"));
  struct Case {
    const char* name;
    const char* id;  // nullptr: not found
  };
  // Case folding is full, so STRASSE finds straße, but accents stay, so ZOE misses zoë.
  const std::vector<Case> cases = {
      {"@ZOË@BÜCHER.EXAMPLE", "1"},   {"zoë", "1"},     {"ZOE", nullptr}, {"σοφια", "2"},
      {"@Σοφια@ΕΛΛΆΔΑ.example", "2"}, {"STRASSE", "3"}, {"Straße", "3"},
  };
  for (const auto& c : cases) {
    auto found = cache.lookup_by_name(c.name);
    if (c.id) {
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_EQ(found->id, c.id) << c.name;
    } else {
      EXPECT_EQ(found, nullptr) << c.name;
    }
  }
  EXPECT_EQ(prepare_user_name("@@ÉCOLE"), "école");
}

TEST(UserCache, AMissAsksTheServerOnceThenRemembers) {
  UserCache cache;
  int calls = 0;
  std::string asked;
  auto server = [&](const std::string& name) -> UserPtr {
    ++calls;
    asked = name;
    return name == "bob" ? user("9", "bob@remote.example") : nullptr;
  };
  EXPECT_EQ(cache.lookup_by_name("@Bob", server)->id, "9");
  // The server function gets the prepared name, and its user is cached so the second lookup makes
  // no call; a null answer is not stored.
  EXPECT_EQ(asked, "bob");
  EXPECT_EQ(cache.lookup_by_name("bob", server)->id, "9");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cache.lookup_by_name("nobody", server), nullptr);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(UserCache, IdMissesAreRememberedOnce) {
  UserCache cache;
  cache.add_user(user("1", "ann"));
  EXPECT_EQ(cache.lookup_by_id("1")->acct, "ann");
  EXPECT_EQ(cache.lookup_by_id("7"), nullptr);
  EXPECT_EQ(cache.lookup_by_id("7"), nullptr);
  EXPECT_EQ(cache.lookup_by_id("8"), nullptr);
  // Each missing id is listed once, in the order first asked; take_unknown_users empties the list
  // and clear empties both the users and the list.
  EXPECT_EQ(cache.unknown_users(), (std::vector<std::string>{"7", "8"}));
  EXPECT_EQ(cache.take_unknown_users().size(), 2u);
  EXPECT_TRUE(cache.unknown_users().empty());
  cache.lookup_by_id("7");
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(cache.unknown_users().empty());
  EXPECT_TRUE(cache.load());
}

}  // namespace
}  // namespace quelto
