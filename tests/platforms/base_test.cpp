/*
 * Checks the platform-neutral layer through a fake platform: how capability flags answer feature
 * names and their short aliases, what the base account reports before a backend fills anything in,
 * which optional operations exist and throw UnsupportedOperation, and how the registry records,
 * creates and replaces platform kinds by name. Each test builds its own FakePlatform from one of
 * two capability sets: one with every listed flag true, and one with only quote posts on.
 */
#include <gtest/gtest.h>

#include "platforms/registry.h"
#include "support/fake_platform.h"

namespace quelto {
namespace {

// Positional initialisation sets the name and then nine true flags in the order the struct
// declares its fields, so reordering those fields would change which flags these set.
constexpr PlatformCapabilities kMastodonLike{"mastodon", true, true, true, true,
                                             true,       true, true, true, true};
// Designated initialisation leaves every other flag at its default, and the loop below expects all
// of them to answer false.
constexpr PlatformCapabilities kBlueskyLike{.platform_name = "bluesky", .supports_quote_posts = true};

TEST(PlatformAccount, FeatureNamesAndAliases) {
  test::FakePlatform mastodon(kMastodonLike), bluesky(kBlueskyLike);
  // Covers each alias pair (cw and content_warning, quote and quote_posts, dm and
  // direct_messages); only the names starting with "quote" must pass for the quote-only set.
  const char* names[] = {"visibility", "content_warning", "cw", "quote",   "quote_posts",       "polls",
                         "lists",      "direct_messages", "dm", "editing", "media_attachments", "scheduling"};
  for (const char* name : names) {
    EXPECT_TRUE(mastodon.supports_feature(name)) << name;
    bool quote = std::string_view(name).starts_with("quote");
    EXPECT_EQ(bluesky.supports_feature(name), quote) << name;
  }
  EXPECT_EQ(mastodon.supports_feature("cw"), mastodon.supports_feature("content_warning"));
  // Unknown names, the empty name and a differently cased name are refused by both sets, so lookup
  // is exact and case-sensitive.
  for (auto* account : {&mastodon, &bluesky}) {
    EXPECT_FALSE(account->supports_feature("threads"));
    EXPECT_FALSE(account->supports_feature(""));
    EXPECT_FALSE(account->supports_feature("Visibility"));
  }
  EXPECT_EQ(bluesky.capabilities().platform_name, "bluesky");
}

TEST(PlatformAccount, BaseDefaultsBeforeTheBackendSetsAnything) {
  // Built with no optional operations, no app and index 3, to see the values the base class holds
  // on its own.
  test::FakePlatform account(kBlueskyLike, {}, nullptr, 3);
  EXPECT_EQ(account.me(), nullptr);
  EXPECT_EQ(account.max_chars(), 500);
  EXPECT_EQ(account.user_cache, nullptr);
  EXPECT_EQ(account.index, 3);
  // A network without lists: empty answers, no server call.
  EXPECT_TRUE(account.get_lists().empty());
  EXPECT_TRUE(account.get_list_members("1").empty());
  EXPECT_FALSE(account.add_to_list("1", "2"));
  EXPECT_FALSE(account.remove_from_list("1", "2"));
  // The fake recorded no calls, so the four list answers above came from the base defaults.
  EXPECT_TRUE(account.calls.empty());
  // The base limit of 500 is only a default; setting a new limit replaces it.
  account.set_max_chars(300);
  EXPECT_EQ(account.max_chars(), 300);
}

TEST(PlatformAccount, OptionalOperationsAreAskedForFirst) {
  test::FakePlatform without(kBlueskyLike),
      with(kMastodonLike, {"lookup_user_by_name", "get_timeline_marker"});
  // Core operations are present even when no optional ones are declared.
  for (const char* op : {"get_home_timeline", "search_users", "get_lists", "close", "get_followers"}) {
    EXPECT_TRUE(without.has_operation(op)) << op;
  }
  for (const char* op :
       {"lookup_user_by_name", "get_timeline_marker", "quote", "pin_status", "edit", "mute_conversation",
        "unmute_conversation", "accept_follow_request", "reject_follow_request", "frobnicate"}) {
    EXPECT_FALSE(without.has_operation(op)) << op;
  }
  EXPECT_TRUE(with.has_operation("lookup_user_by_name"));
  EXPECT_TRUE(with.has_operation("get_timeline_marker"));
  EXPECT_FALSE(with.has_operation("set_timeline_marker"));
  // An absent optional operation throws instead of returning an empty value, so callers must ask
  // has_operation first.
  EXPECT_THROW(without.lookup_user_by_name("ann"), UnsupportedOperation);
  EXPECT_THROW(without.get_timeline_marker(), UnsupportedOperation);
  EXPECT_THROW(without.pin_status("1"), UnsupportedOperation);
  EXPECT_THROW(without.edit("1", "text"), UnsupportedOperation);
  EXPECT_THROW(without.mute_conversation("1"), UnsupportedOperation);
  EXPECT_THROW(without.unmute_conversation("1"), UnsupportedOperation);
  EXPECT_THROW(without.accept_follow_request("2"), UnsupportedOperation);
  EXPECT_THROW(without.reject_follow_request("2"), UnsupportedOperation);
  // close belongs to the core set and must not throw on a platform without extras.
  EXPECT_NO_THROW(without.close());
}

TEST(PlatformRegistry, RecordsAndReplacesKinds) {
  int made = 0;
  // The factory captures made by reference to count how many accounts the kind creates, and
  // forwards the caller's app and index to the fake.
  register_platform("testnet", PlatformKind{kBlueskyLike, [&](PlatformArgs& args) {
                                              ++made;
                                              return std::make_unique<test::FakePlatform>(
                                                  kBlueskyLike, std::vector<std::string>{}, args.app,
                                                  args.index);
                                            }});
  auto kind = find_platform("testnet");
  ASSERT_TRUE(kind);
  PlatformArgs args{.index = 2};
  // create runs the factory once with args, so the index 2 set above reaches the account.
  auto account = kind->create(args);
  EXPECT_EQ(account->index, 2);
  EXPECT_EQ(made, 1);
  // Registering the same name again replaces the kind; only the capabilities are read afterwards,
  // so no factory is needed.
  register_platform("testnet", PlatformKind{kMastodonLike, nullptr});
  EXPECT_EQ(find_platform("testnet")->capabilities.platform_name, "mastodon");
  // An unknown name gives a result that tests false.
  EXPECT_FALSE(find_platform("myspace"));
  // Only membership is checked, not the order or count of the registered names.
  auto names = registered_platforms();
  EXPECT_NE(std::find(names.begin(), names.end(), "testnet"), names.end());
}

}  // namespace
}  // namespace quelto
