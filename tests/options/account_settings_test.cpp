/*
 * Tests the helpers behind the account options pages: listing sound packs across several folders,
 * the timeline order page, choosing the alias row after a removal, and loading and storing the
 * per-account options dialog. The pure helpers run on temporary folders or plain values. The
 * AccountOptions fixture opens a real account against a fake server, and the tests re-read its
 * store kStore from disk after apply_account_options to check what was written.
 * stored_account_options gives the dialog's values, and apply_account_options writes them back
 * and, when the mentions switch changes, reloads the notifications timeline.
 */
#include "options/account_settings.h"

#include <gtest/gtest.h>

#include "accounts/timeline.h"
#include "support/account_test_base.h"
#include "support/temp_home.h"

namespace quelto::test {
namespace {

namespace fs = std::filesystem;

// create_directories also makes the missing parents such as "a" and "sounds".
void make_folder(const fs::path& path) {
  fs::create_directories(path);
}

TEST(SoundPacks, MergedOnceSortedByCodePointWithoutHiddenFoldersOrFiles) {
  TempHome home;
  const fs::path a = home.root() / "a" / "sounds";
  const fs::path b = home.root() / "b" / "sounds";
  // Folder a holds a shared "default", an uppercase "Zed", an underscore-prefixed and a
  // dot-prefixed folder, and "alpha". Folder b repeats "default" and adds "beta".
  for (const char* name : {"default", "Zed", "_private", ".hidden", "alpha"}) make_folder(a / name);
  for (const char* name : {"default", "beta"}) make_folder(b / name);
  // A plain file in a pack folder is not itself a pack.
  write_file(a / "notapack", "x");
  // The "Bundled" source has no path, and is simply skipped when packs are found elsewhere.
  const auto listing = list_packs({{"Config", a}, {"Relative", b}, {"Bundled", std::nullopt}}, "beta");
  // "default" appears once although both folders hold it. "_private" and ".hidden" are dropped.
  // Code-point order puts "Zed" (Z is 0x5A) before "alpha".
  EXPECT_EQ(listing.rows, (std::vector<std::string>{"Zed", "alpha", "beta", "default"}));
  // The stored pack "beta" is found at row 2 and stays chosen.
  EXPECT_EQ(listing.selected, 2u);
  EXPECT_EQ(listing.chosen, "beta");
  EXPECT_TRUE(listing.warnings.empty());
}

TEST(SoundPacks, AStoredPackNoFolderHoldsSelectsNothingAndKeepsDefault) {
  TempHome home;
  const fs::path a = home.root() / "sounds";
  make_folder(a / "default");
  const auto listing = list_packs({{"Config", a}}, "gone");
  // A stored pack that no folder holds selects no row, and the chosen pack falls back to
  // "default".
  EXPECT_FALSE(listing.selected);
  EXPECT_EQ(listing.chosen, "default");
}

TEST(SoundPacks, NoPackAnywhereGivesThePlaceholderAndTheWarningLines) {
  TempHome home;
  const fs::path missing = home.root() / "missing" / "sounds";
  const fs::path empty = home.root() / "empty" / "sounds";
  make_folder(empty);
  // One path does not exist and the other exists but is empty, so no pack is found anywhere.
  const auto listing =
      list_packs({{"Config", missing}, {"Relative", empty}, {"Bundled", std::nullopt}}, "default");
  EXPECT_EQ(listing.rows, (std::vector<std::string>{"(No soundpacks found - see debug info)"}));
  EXPECT_FALSE(listing.selected);
  // The warning lines name each source with exists=False or exists=True, "N/A (not frozen)" for
  // the pathless source, and an empty found list.
  EXPECT_EQ(listing.warnings, (std::vector<std::string>{"No soundpacks found. Paths checked:",
                                                        "  Config: " + missing.string() + " (exists=False)",
                                                        "  Relative: " + empty.string() + " (exists=True)",
                                                        "  Bundled: N/A (not frozen)", "  Found packs: []"}));
}

TEST(TimelineOrderPage, StartingOrderPerNetwork) {
  struct Case {
    std::string platform;
    std::vector<std::string> stored;
    std::vector<std::string> names;
  };
  // Without a stored order, Mastodon shows five timelines and Bluesky four, without Conversations.
  // A stored order puts its known names first and appends the missing defaults in default order;
  // names the network lacks or does not know, such as "conversations" on Bluesky or "bogus", are
  // dropped.
  const std::vector<Case> cases = {
      {"mastodon", {}, {"Home", "Notifications", "Mentions", "Conversations", "Sent"}},
      {"bluesky", {}, {"Home", "Notifications", "Mentions", "Sent"}},
      {"mastodon", {"sent", "home"}, {"Sent", "Home", "Notifications", "Mentions", "Conversations"}},
      {"bluesky", {"conversations", "sent", "bogus"}, {"Sent", "Home", "Notifications", "Mentions"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TimelineOrder(c.platform, c.stored).names(), c.names) << c.platform;
  // order() gives the lowercase keys, also with Conversations filtered out for Bluesky.
  EXPECT_EQ(TimelineOrder("bluesky", {"conversations"}).order(),
            (std::vector<std::string>{"home", "notifications", "mentions", "sent"}));
}

TEST(TimelineOrderPage, MovesStopAtTheEndsAndResetRestoresTheDefault) {
  TimelineOrder order("bluesky", {});
  // Moves return the new row: moving up the first row or down the last row (3 of 4) leaves it in
  // place, and no selection gives no row.
  EXPECT_EQ(order.move_up(0), 0u);
  EXPECT_EQ(order.move_down(3), 3u);
  EXPECT_EQ(order.move_up(std::nullopt), std::nullopt);
  EXPECT_EQ(order.names(), (std::vector<std::string>{"Home", "Notifications", "Mentions", "Sent"}));
  // Moving down from row 0 swaps Home and Notifications and returns 1. Moving up from row 3 swaps
  // Sent above Mentions and returns 2.
  EXPECT_EQ(order.move_down(0), 1u);
  EXPECT_EQ(order.move_up(3), 2u);
  EXPECT_EQ(order.order(), (std::vector<std::string>{"notifications", "home", "sent", "mentions"}));
  // reset drops both swaps and restores the network's default order.
  order.reset();
  EXPECT_EQ(order.order(), (std::vector<std::string>{"home", "notifications", "mentions", "sent"}));
}

TEST(AliasRemoval, TheRowAfterARemoval) {
  // The count is the number of rows before removal. Removing row 2 of 3 leaves two rows, so the
  // selection steps back to 1; removing row 0 of 3 keeps row 0; removing the only row leaves
  // nothing to select.
  EXPECT_EQ(alias_row_after_removal(2, 3), 1u);
  EXPECT_EQ(alias_row_after_removal(0, 3), 0u);
  EXPECT_EQ(alias_row_after_removal(0, 1), std::nullopt);
}

class AccountOptions : public AccountTestBase {
 protected:
  // Looks up the account's notifications timeline, which may be absent.
  std::shared_ptr<Timeline> notifications(AccountSession& account) {
    return account.get_timeline_by_type(TimelineType::notifications);
  }
};

TEST_F(AccountOptions, OkStoresEachValueAndTheFirstLoadOfTheStoreShowsThem) {
  auto account = open();
  auto values = stored_account_options(*account);
  // A fresh account shows pack "default", centre pan 0 and full volume 100, and has a mentions
  // switch because it is a Mastodon account.
  EXPECT_EQ(values.soundpack, "default");
  EXPECT_EQ(values.pan, 0);
  EXPECT_EQ(values.volume, 100);
  ASSERT_TRUE(values.mentions_in_notifications);
  struct Case {
    int pan, volume;
    double stored_pan, stored_volume;
  };
  // Pan runs from -50 to 50 on the page and is stored divided by 50, so -50 becomes -1.0. Volume
  // runs from 0 to 100 and is stored divided by 100, so 37 becomes 0.37.
  for (const auto& c : std::vector<Case>{{-50, 0, -1.0, 0.0}, {0, 100, 0.0, 1.0}, {50, 37, 1.0, 0.37}}) {
    values.pan = c.pan;
    values.volume = c.volume;
    values.soundpack = "crisp";
    values.footer = "-- sent with care";
    values.timeline_order = {"sent", "home", "notifications", "mentions", "conversations"};
    apply_account_options(*account, values);
    // A new Config on kStore re-reads the file, so the checks see what was written and not the
    // session's memory.
    Config reread(kStore);
    // The fallback 9 lies outside every valid stored value, so a missing key fails the check.
    EXPECT_DOUBLE_EQ(reread.get<double>("soundpan", 9), c.stored_pan);
    EXPECT_DOUBLE_EQ(reread.get<double>("soundpack_volume", 9), c.stored_volume);
    EXPECT_EQ(reread.get("soundpack", ""), "crisp");
    EXPECT_EQ(reread.get("footer", ""), "-- sent with care");
    EXPECT_EQ(reread.at("timeline_order"),
              ojson::array({"sent", "home", "notifications", "mentions", "conversations"}));
  }
  // The last case stored pan 1.0, which reads back as 50.
  EXPECT_EQ(stored_account_options(*account).pan, 50);
  account->cleanup();
}

TEST_F(AccountOptions, TheMentionsToggleReloadsOnlyTheNotificationsTimelineAndOnlyWhenChanged) {
  const auto note = fixture_body("test_notifications", "GET", "/api/v1/notifications");
  // The fake server answers every notifications request with the recorded fixture, so a reload
  // brings back the same items.
  server_.on("GET", "/api/v1/notifications", FakeResponse::json(note));
  auto account = open_settled();
  auto tl = notifications(*account);
  ASSERT_TRUE(tl);
  // Waits until the first load has finished and shown items, so later request counts start from a
  // settled state.
  ASSERT_TRUE(wait_until([&] { return !tl->is_initial() && tl->size() > 0; }, std::chrono::seconds(10)));
  const std::size_t shown = tl->size();
  const auto loads = server_.requests_to("GET", "/api/v1/notifications").size();
  const auto home_loads = server_.requests_to("GET", "/api/v1/timelines/home").size();

  auto values = stored_account_options(*account);
  // Applying the values just read changes nothing, so no notifications request is made.
  apply_account_options(*account, values);  // unchanged: nothing reloads
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/notifications").size(), loads);
  EXPECT_EQ(tl->size(), shown);

  // The stored value starts false, so setting the switch to true is a change.
  values.mentions_in_notifications = true;
  apply_account_options(*account, values);
  EXPECT_TRUE(Config(kStore).get<bool>("mentions_in_notifications", false));
  // The reload is asynchronous, so the test waits for a new notifications request rather than
  // checking at once.
  ASSERT_TRUE(wait_until([&] { return server_.requests_to("GET", "/api/v1/notifications").size() > loads; },
                         std::chrono::seconds(10)));
  // The items the reload brings are shown again, not dropped as duplicates.
  ASSERT_TRUE(wait_until([&] { return !tl->is_initial() && tl->size() >= shown; }, std::chrono::seconds(10)));
  // The home timeline is not fetched again: only the notifications timeline reloads.
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/timelines/home").size(), home_loads);
  account->cleanup();
}

TEST_F(AccountOptions, ABlueskyStyleAccountHasNoMentionsBoxAndTheTitleFallsBackToUnknown) {
  auto account = open();
  account->prefs.set("platform_type", "bluesky");
  // A Bluesky account has no mentions switch at all (an empty optional), not a switch set to
  // false.
  EXPECT_FALSE(stored_account_options(*account).mentions_in_notifications);
  account->prefs.set("platform_type", "mastodon");
  EXPECT_EQ(account_options_title(*account), "Account Options for @" + account->me->acct);
  account->me->acct.clear();
  // With an empty handle the title shows "@Unknown".
  EXPECT_EQ(account_options_title(*account), "Account Options for @Unknown");
  account->cleanup();
}

TEST_F(AccountOptions, AliasesShowTheKnownHandleAndEditAndRemoveStoreAtOnce) {
  auto account = open();
  // A user the loaded timelines know, through a pushed post.
  auto post = std::make_shared<UniversalStatus>();
  post->id = "p1";
  post->account = std::make_shared<UniversalUser>();
  post->account->id = "42";
  post->account->acct = "known@example.social";
  auto home = account->get_timeline_by_type(TimelineType::home);
  ASSERT_TRUE(home);
  ASSERT_TRUE(wait_until([&] { return !home->is_initial(); }, std::chrono::seconds(10)));
  // Loading the pushed post makes user 42 known to the account's timelines. User 7 appears in no
  // timeline.
  home->load(false, false, {TimelineItem(post)});
  // The aliases section maps user ids to display names and is created if missing.
  auto aliases = account->prefs.view_or_create("aliases");
  aliases.set("42", "Known");
  aliases.set("7", "Stranger");
  auto rows = alias_rows(*account);
  ASSERT_EQ(rows.size(), 2u);
  // A known user's row adds the handle. An unknown one shows only the id.
  EXPECT_EQ(rows[0].text(), "Known (known@example.social)");
  EXPECT_EQ(rows[1].text(), "Stranger (ID: 7)");

  // A name of blanks alone is refused. Other names are trimmed before they are stored.
  EXPECT_FALSE(edit_alias(*account, "42", "   "));
  EXPECT_TRUE(edit_alias(*account, "42", "  New name  "));
  EXPECT_EQ(Config(kStore).at("aliases").at("42"), "New name");
  // Removing an alias reports true once. A second removal of the same id finds nothing and reports
  // false.
  EXPECT_TRUE(remove_alias(*account, "7"));
  EXPECT_FALSE(remove_alias(*account, "7"));
  EXPECT_FALSE(Config(kStore).at("aliases").contains("7"));
  EXPECT_EQ(alias_rows(*account).size(), 1u);
  account->cleanup();
}

}  // namespace
}  // namespace quelto::test
