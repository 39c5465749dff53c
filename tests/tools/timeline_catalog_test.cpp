// The custom timelines window's decisions: the rows each network offers,
// what Add opens and records, the prompts and their suggested values,
// against the fake Mastodon server and the local AT Protocol network.
#include "tools/timeline_catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "app/global_prefs.h"
#include "support/account_test_base.h"
#include "support/atproto_network.h"
#include "support/mastodon_fixtures.h"

namespace quelto {
namespace {

using test::FakeResponse;
using ::testing::ElementsAre;

// Turns entries into the strings the list shows, using the row format of the chosen network.
std::vector<std::string> rows_of(const std::vector<CatalogEntry>& entries, bool bluesky) {
  std::vector<std::string> rows;
  for (const auto& entry : entries) rows.push_back(catalog_row(entry, bluesky));
  return rows;
}

// Gives the index of the first entry with that name, or nullopt. Passing nullopt to
// add_catalog_entry is the same as having no row selected.
std::optional<std::size_t> row_named(const std::vector<CatalogEntry>& entries, const std::string& name) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].name == name) return i;
  return std::nullopt;
}

// A prompt that answers from a script and records what it was asked.
struct ScriptedPrompt {
  // One recorded call: the dialog's caption, its message and the text it was prefilled with.
  struct Asked {
    std::string caption, message, initial;
  };
  // Answers are used front first. A nullopt answer, or running out of answers, means the prompt
  // was cancelled.
  std::vector<std::optional<std::string>> answers;
  std::vector<Asked> asked;
  // The lambda captures this, so the ScriptedPrompt must outlive every call made through the
  // returned function.
  CatalogPrompt function() {
    return [this](const std::string& caption, const std::string& message, const std::string& initial) {
      asked.push_back({caption, message, initial});
      if (answers.empty()) return std::optional<std::string>();
      auto answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
  }
};

StatusPtr post_by(const std::string& acct) {
  auto author = std::make_shared<UniversalUser>(UniversalUser{
      .id = "77", .acct = acct, .username = acct.substr(0, acct.find('@')), .display_name = "A"});
  return std::make_shared<UniversalStatus>(
      UniversalStatus{.id = "5", .account = author, .content = "hi", .text = "hi", .platform = "mastodon"});
}

class MastodonCatalog : public test::AccountTestBase {};

// The catalog lists the backend's timeline kinds first, then Pinned Posts and Scheduled Posts
// last, each row as "name - description".
TEST_F(MastodonCatalog, OffersTheBackendsKindsThenPinnedAndScheduledPosts) {
  auto account = open();
  EXPECT_FALSE(catalog_is_bluesky(*account));
  EXPECT_THAT(rows_of(mastodon_catalog(*account), false),
              ElementsAre("Favourites - Posts you have favourited", "Bookmarks - Posts you have bookmarked",
                          "Local Timeline - Posts from users on this instance",
                          "Federated Timeline - Posts from all known instances",
                          "Instance Timeline - Local timeline from another instance",
                          "Remote User Timeline - User timeline from another instance",
                          "Pinned Posts - Your pinned posts", "Scheduled Posts - Posts scheduled for later"));
}

// A missing selection (nullopt) and an index one past the end both give the same selection alert.
// A second Add of Pinned Posts is refused while the first is open. Only Favourites is written to
// custom_timelines, and the new timeline becomes the shown one.
TEST_F(MastodonCatalog, AddOpensFavouritesAndPinnedPostsAndRefusesThemWhileOpen) {
  server_.on("GET", "/api/v1/favourites",
             FakeResponse::from_fixture("test_favourites", "GET", "/api/v1/favourites"));
  auto account = open();
  const auto entries = mastodon_catalog(*account);
  ScriptedPrompt prompt;
  EXPECT_FALSE(add_catalog_entry(*account, entries, std::nullopt, nullptr, prompt.function()));
  EXPECT_FALSE(add_catalog_entry(*account, entries, entries.size(), nullptr, prompt.function()));
  EXPECT_TRUE(
      add_catalog_entry(*account, entries, row_named(entries, "Favourites"), nullptr, prompt.function()));
  EXPECT_TRUE(
      add_catalog_entry(*account, entries, row_named(entries, "Pinned Posts"), nullptr, prompt.function()));
  EXPECT_FALSE(
      add_catalog_entry(*account, entries, row_named(entries, "Pinned Posts"), nullptr, prompt.function()));
  auto alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].message, "Please select a timeline to add.");
  EXPECT_EQ(alerts[0].caption, "Error");
  EXPECT_EQ(alerts[1].message, "Please select a timeline to add.");
  EXPECT_EQ(alerts[2].message, "This timeline is already open.");
  auto last = account->timelines_snapshot().back();
  EXPECT_EQ(last->name, "Pinned Posts");
  EXPECT_EQ(last->type, TimelineType::pinned);
  EXPECT_EQ(account->shown_timeline, last);
  // Favourites is recorded, pinned posts are not.
  EXPECT_EQ(account->prefs.at("custom_timelines"),
            ojson::array({{{"type", "favourites"}, {"id", "favourites"}, {"name", "Favourites"}}}));
  // Waiting for the favourites request confirms the added timeline began loading from the server.
  ASSERT_TRUE(server_.wait_for_requests(1));
  ASSERT_TRUE(test::wait_until([&] { return !server_.requests_to("GET", "/api/v1/favourites").empty(); }));
}

// The instance prompt is prefilled with the domain after the author's @. A local author has none,
// so the prompt is empty.
TEST_F(MastodonCatalog, TheInstancePromptIsFilledFromTheCurrentPostsAuthorAndChecksItsAnswer) {
  auto account = open();
  const auto entries = mastodon_catalog(*account);
  const auto instance = row_named(entries, "Instance Timeline");
  ScriptedPrompt prompt;
  // A whitespace-only answer is rejected with an alert. The nullopt answer cancels the second add
  // quietly, which is why only one alert is counted.
  prompt.answers = {std::string("   "), std::nullopt};
  EXPECT_FALSE(
      add_catalog_entry(*account, entries, instance, post_by("carol@far.example"), prompt.function()));
  EXPECT_FALSE(add_catalog_entry(*account, entries, instance, post_by("localuser"), prompt.function()));
  ASSERT_EQ(prompt.asked.size(), 2u);
  EXPECT_EQ(prompt.asked[0].caption, "Instance Timeline");
  EXPECT_EQ(prompt.asked[0].initial, "far.example");
  EXPECT_EQ(prompt.asked[1].initial, "") << "a user of the account's own server suggests nothing";
  ASSERT_EQ(ui_->alerts().size(), 1u);
  EXPECT_EQ(ui_->alerts()[0].message, "Please enter an instance URL.");

  // Hosts of this machine by name, so that the new timeline's first load
  // leaves nothing on the network.
  const auto remote = row_named(entries, "Remote User Timeline");
  // The empty answer is rejected with the username alert. The second answer has spaces and a
  // leading @. The spaces are stripped, and the host becomes the https address stored in
  // remote_user_timelines.
  prompt.answers = {std::string(""), std::string(" @carol@far.localhost ")};
  // One choice answer is queued. The timeline added here is named Posts Only.
  ui_->answer_choices({1});
  EXPECT_FALSE(
      add_catalog_entry(*account, entries, remote, post_by("carol@far.localhost"), prompt.function()));
  EXPECT_TRUE(
      add_catalog_entry(*account, entries, remote, post_by("carol@far.localhost"), prompt.function()));
  EXPECT_EQ(prompt.asked[2].caption, "Remote User Timeline");
  EXPECT_EQ(prompt.asked[2].initial, "carol@far.localhost");
  EXPECT_EQ(ui_->alerts().back().message, "Please enter a username.");
  EXPECT_EQ(account->timelines_snapshot().back()->name, "@carol@far.localhost's Posts Only");
  EXPECT_EQ(account->prefs.at("remote_user_timelines")[0]["url"], "https://far.localhost");
  // The new timeline is stopped so its loading does not outlast the test.
  account->timelines_snapshot().back()->stop();
}

// The other server is a second fake, and the address is typed with a trailing slash. The
// timeline's first load is checked against the fixture's item count. It must ask for local posts
// and carry no Authorization header, and the stored url must have no trailing slash.
TEST_F(MastodonCatalog, AnInstanceTimelineReadsTheOtherServerWithoutTheToken) {
  test::FakeMastodonServer other;
  other.on("GET", "/api/v1/timelines/public",
           FakeResponse::from_fixture("test_public_tl_anonymous", "GET", "/api/v1/timelines/public"));
  auto account = open();
  const auto entries = mastodon_catalog(*account);
  ScriptedPrompt prompt;
  prompt.answers = {other.base_url() + "/"};
  ASSERT_TRUE(add_catalog_entry(*account, entries, row_named(entries, "Instance Timeline"), nullptr,
                                prompt.function()));
  auto tl = account->timelines_snapshot().back();
  EXPECT_EQ(tl->type, TimelineType::instance);
  ASSERT_TRUE(test::wait_until([&] { return !tl->is_initial() && !tl->is_loading(); }));
  EXPECT_EQ(tl->size(),
            test::fixture_body("test_public_tl_anonymous", "GET", "/api/v1/timelines/public").size());
  const auto asked = other.requests_to("GET", "/api/v1/timelines/public");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].param("local"), "true");
  for (const auto& request : other.requests())
    for (const auto& [name, value] : request.headers) EXPECT_NE(name, "Authorization") << value;
  EXPECT_EQ(account->prefs.at("instance_timelines")[0]["url"], other.base_url());
}

TEST(InstanceAddress, OnlyASchemeCountsAsOneAndPlainHttpIsKeptForThisMachineOnly) {
  struct Case {
    const char* typed;
    const char* address;
  };
  for (const auto& c :
       {Case{"mastodon.social", "https://mastodon.social"}, Case{"http.social", "https://http.social"},
        Case{"https.example", "https://https.example"},
        Case{"https://fosstodon.org", "https://fosstodon.org"},
        Case{"HTTPS://fosstodon.org", "HTTPS://fosstodon.org"},
        Case{"http://fosstodon.org", "https://fosstodon.org"},
        Case{"http://127.0.0.1:3000", "http://127.0.0.1:3000"},
        Case{"http://localhost:3000", "http://localhost:3000"}})
    EXPECT_EQ(https_instance_address(c.typed), c.address) << c.typed;
}

// A host name that merely begins with http is given https. The timeline is named after the host
// followed by Local.
TEST_F(MastodonCatalog, AServerWhoseNameBeginsWithHttpIsReadOverHttps) {
  auto account = open();
  const auto entries = mastodon_catalog(*account);
  ScriptedPrompt prompt;
  // A host of this machine by name, so that nothing leaves it.
  prompt.answers = {std::string("http.localhost")};
  ASSERT_TRUE(add_catalog_entry(*account, entries, row_named(entries, "Instance Timeline"), nullptr,
                                prompt.function()));
  auto tl = account->timelines_snapshot().back();
  EXPECT_EQ(tl->name, "http.localhost Local");
  EXPECT_EQ(tl->data, "https://http.localhost");
  EXPECT_EQ(account->prefs.at("instance_timelines")[0]["url"], "https://http.localhost");
  tl->stop();
}

// A feed row adds "by @creator" only when a creator is set. The count text keeps "feeds" even for
// 1. feed_entry takes uri over id when both are present.
TEST(CatalogRows, BlueskyRowsNameTheCreatorAndTheCountIsSpokenAsFeedsFound) {
  EXPECT_EQ(catalog_row({"feed", "at://x", "Cats", "", "carol.test"}, true), "Cats by @carol.test");
  EXPECT_EQ(catalog_row({"feed", "at://x", "Cats", "", ""}, true), "Cats");
  EXPECT_EQ(catalog_count_text(1), "1 feeds found.");
  EXPECT_EQ(catalog_count_text(0), "No feeds found.");
  EXPECT_EQ(feed_entry(nlohmann::json{{"id", "at://a"}, {"name", "A"}}).id, "at://a");
  EXPECT_EQ(feed_entry(nlohmann::json{{"uri", "at://b"}, {"id", "at://a"}}).id, "at://b");
}

// Runs against the local AT Protocol network and skips itself when that network is unavailable.
class BlueskyCatalog : public test::AtprotoTest {
 protected:
  // Fresh global prefs get the defaults. Sign-in waits go through the fake sleeper instead of real
  // time.
  void SetUp() override {
    test::AtprotoTest::SetUp();
    if (IsSkipped()) return;
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    settings_.timing.sleep = sleeper_.function();
  }
  // Writes the Bluesky sign-in values into the prefs folder of account index 0, then opens that
  // index.
  std::unique_ptr<AccountSession> open_bluesky(const test::TestUser& user) {
    Config prefs("Quelto/account0", true);
    prefs.set("platform_type", "bluesky");
    prefs.set("bluesky_handle", user.handle);
    prefs.set("bluesky_password", user.password);
    prefs.set("bluesky_service", pds_);
    return open_account(&app_, 0, false, settings_);
  }

  // Members are destroyed in reverse order. The home folder, UI and speech recorders are declared
  // before app_ so they outlive it.
  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  test::FakeSleeper sleeper_;
  Application app_;
  SignInSettings settings_;
};

// A post is made and then liked, with the like's subject pointing at the post's record.
TEST_F(BlueskyCatalog, LikesComeFirstAndAddingThemOpensARecordedLikesTimelineWithTheLikedPost) {
  auto user = test::create_test_user(pds_, "likes");
  auto client = test::sign_in(pds_, user);
  auto made = client->create_record(user.did, "app.bsky.feed.post",
                                    nlohmann::json{{"$type", "app.bsky.feed.post"},
                                                   {"text", "liked words"},
                                                   {"createdAt", "2026-08-01T10:00:00.000Z"}});
  client->create_record(user.did, "app.bsky.feed.like",
                        nlohmann::json{{"$type", "app.bsky.feed.like"},
                                       {"subject", made.to_json()},
                                       {"createdAt", "2026-08-01T10:01:00.000Z"}});
  auto account = open_bluesky(user);
  EXPECT_TRUE(catalog_is_bluesky(*account));
  const auto entries = saved_feed_catalog(*account);
  ASSERT_FALSE(entries.empty());
  // Likes is always the first saved-feed entry and has no creator.
  EXPECT_EQ(entries[0], (CatalogEntry{"favourites", "favourites", "Likes", "Posts you have liked", ""}));
  // Without a feed generator the network has no feeds to offer: a search
  // finds none.
  EXPECT_TRUE(feed_search_catalog(*account, "cats").empty());

  ScriptedPrompt prompt;
  ASSERT_TRUE(add_catalog_entry(*account, entries, 0, nullptr, prompt.function()));
  auto likes = account->timelines_snapshot().back();
  EXPECT_EQ(likes->name, "Likes");
  EXPECT_EQ(likes->type, TimelineType::favourites);
  EXPECT_EQ(account->prefs.at("custom_timelines"),
            ojson::array({{{"type", "favourites"}, {"id", "favourites"}, {"name", "Likes"}}}));
  // A load that ends empty is started again until the liked post shows up, since one finished load
  // is not enough to guarantee it.
  ASSERT_TRUE(test::wait_until([&] {
    if (likes->is_loading() || likes->size() == 0) {
      if (!likes->is_loading()) likes->load();
      return false;
    }
    return true;
  }));
  EXPECT_EQ(item_status(likes->items_snapshot().front())->text, "liked words");
  // cleanup() ends the account's work before the network fixture is torn down.
  account->cleanup();
}

}  // namespace
}  // namespace quelto
