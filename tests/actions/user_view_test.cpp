// The user viewer's, notification viewer's and edit history's decisions on
// recorded Mastodon answers: the profile text, the relationship line and
// buttons, the follow options sent, the rows and texts of an edit history
// and the notification's details.

#include "actions/user_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "actions/edit_history.h"
#include "actions/notification_view.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Fixed clock settings, so the times in the expected strings do not depend on the machine that
// runs the tests.
RenderSettings fixed_clock() {
  RenderSettings s;
  s.clock = LocalClock{std::chrono::seconds{0}, std::chrono::year_month_day{std::chrono::year{2030} / 1 / 1}};
  return s;
}

// The signed-in user's own profile as recorded in the fixture.
json recorded_user() {
  return fixture_body("test_account_relationships", "GET", "/api/v1/accounts/verify_credentials");
}

// The first recorded relationship, with its four flags overwritten so that each case sets exactly
// the state it needs.
json relationship(bool following, bool followed_by, bool reblogs, bool notifying) {
  json r = fixture_body("test_account_relationships", "GET", "/api/v1/accounts/relationships")[0];
  r["following"] = following;
  r["followed_by"] = followed_by;
  r["showing_reblogs"] = reblogs;
  r["notifying"] = notifying;
  return r;
}

class UserView : public test::SignedInAccountTest {};

// The HTML of the bio and of a field's link is reduced to its text. A field with an empty value is
// left out. The last-post date is written as month/day/year. The relationship line passed in
// follows the username. Lines are joined by CRLF, and the text ends with the Locked line.
TEST(UserInfo, LinesOfARecordedProfile) {
  json u = recorded_user();
  u["note"] = "<p>I walk funny</p>";
  u["fields"] = json::array({{{"name", "Site"}, {"value", "<a href=\"https://x.example\">x.example</a>"}},
                             {{"name", "Empty"}, {"value", ""}}});
  u["last_status_at"] = "2026-08-01";
  u["followers_count"] = 3;
  UserPtr user = mastodon_user_to_universal(u);
  const std::string info = user_info_text(*user, "Follows you");
  EXPECT_THAT(info, HasSubstr("Name: mastodonpy_test\r\nUsername: @mastodonpy_test\r\nFollows you\r\n"
                              "Bio: I walk funny\r\nSite: x.example\r\nLast posted: 08/01/2026\r\n"
                              "Followers: 3\r\nFollowing: 0\r\nPosts: "));
  EXPECT_THAT(info, Not(HasSubstr("Empty")));
  EXPECT_THAT(info, HasSubstr("\r\nCreated: "));
  EXPECT_THAT(info, testing::EndsWith("\r\nLocked: True"));
}

// Only the two follow flags choose the line, and neither set gives an empty string.
TEST(UserInfo, RelationshipLines) {
  struct Case {
    bool following, followed_by;
    std::string line;
  };
  for (const auto& c : std::vector<Case>{{true, true, "You follow each other"},
                                         {true, false, "You follow them"},
                                         {false, true, "Follows you"},
                                         {false, false, ""}})
    EXPECT_EQ(relationship_line(UserRelation{.following = c.following, .followed_by = c.followed_by}),
              c.line);
}

// The openers (message, timeline, image, followers, following, report) are on in every case. A
// mutual follow with boosts shown and notifications off enables unfollow, hide boosts and enable
// notifications. With no follow at all, only follow, mute and block are added. When the call
// fails, both buttons of every pair are enabled.
TEST_F(UserView, ButtonsFollowTheRelationship) {
  struct Case {
    const char* what;
    json answer;
    UserViewButtons on;
    std::string line;
  };
  UserViewButtons openers{
      .message = true, .timeline = true, .image = true, .followers = true, .following = true, .report = true};
  auto with = [&](auto set) {
    UserViewButtons b = openers;
    set(b);
    return b;
  };
  const std::vector<Case> cases = {
      {"each other, boosts shown, notifications off", json::array({relationship(true, true, true, false)}),
       with([](UserViewButtons& b) {
         b.unfollow = b.mute = b.block = b.hide_boosts = b.enable_notifs = true;
       }),
       "You follow each other"},
      {"not followed", json::array({relationship(false, false, true, false)}),
       with([](UserViewButtons& b) { b.follow = b.mute = b.block = true; }), ""},
      {"the call fails: everything enabled", json(), with([](UserViewButtons& b) {
         b.follow = b.unfollow = b.mute = b.unmute = b.block = b.unblock = true;
         b.show_boosts = b.hide_boosts = b.enable_notifs = b.disable_notifs = true;
       }),
       ""},
  };
  UserPtr user = mastodon_user_to_universal(recorded_user());
  // A nonzero follower count makes the profile count as full, so read_user_view does not fetch the
  // account again, which the last check in this test confirms.
  user->followers_count = 1;  // a full profile: not read again
  for (const auto& c : cases) {
    if (c.answer.is_null())
      server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::error(500, "Internal"));
    else
      server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::json(c.answer));
    UserViewState state = read_user_view(*account_, user, {});
    EXPECT_EQ(state.enabled, c.on) << c.what;
    if (c.line.empty())
      EXPECT_THAT(state.info, Not(HasSubstr("follow"))) << c.what;
    else
      EXPECT_THAT(state.info, HasSubstr("\r\n" + c.line + "\r\n")) << c.what;
  }
  // Each relationships request asks about exactly this user through one "id[]" parameter.
  for (const auto& r : server_.requests_to("GET", "/api/v1/accounts/relationships"))
    EXPECT_THAT(r.query, ElementsAre(std::pair<std::string, std::string>("id[]", user->id)));
  EXPECT_TRUE(server_.requests_to("GET", "/api/v1/accounts/" + user->id).empty());
}

// The recorded profile counts as basic, so read_user_view first fetches the full account and
// builds the text from the count of 12 in that answer.
TEST_F(UserView, ABasicProfileIsReadInFullFirst) {
  json full = recorded_user();
  full["followers_count"] = 12;
  server_.on("GET", "/api/v1/accounts/117020457910412882", FakeResponse::json(full));
  server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::json(json::array()));
  json basic = recorded_user();
  UserPtr user = mastodon_user_to_universal(basic);
  ASSERT_TRUE(is_basic_profile(*user));
  // An empty relationships array gives no relationship, so the buttons passed in as `previous`
  // come back unchanged.
  UserViewButtons previous{.follow = true};
  UserViewState state = read_user_view(*account_, user, previous);
  ASSERT_TRUE(state.user);
  EXPECT_EQ(state.user->followers_count, 12);
  EXPECT_THAT(state.info, HasSubstr("Followers: 12"));
  // No relationship in the answer: the buttons stay as they were.
  EXPECT_TRUE(state.enabled.follow);
  EXPECT_FALSE(state.enabled.unfollow);
}

TEST_F(UserView, NoUserEnablesNothing) {
  // With no user, both the initial and the read states enable no button at all.
  EXPECT_EQ(initial_user_view(*account_, nullptr).enabled, UserViewButtons{});
  EXPECT_EQ(read_user_view(*account_, nullptr, {}).enabled, UserViewButtons{});
}

// Each option is sent as a follow POST with a single form field: "reblogs" for the boosts case and
// "notify" for the notifications case. Each speaks one sentence and plays "unmute" when the option
// is turned on and "mute" when it is turned off.
TEST_F(UserView, FollowOptionsSendTheFollowRequestWithOneOption) {
  struct Case {
    bool boosts;
    bool value;
    std::string form;
    std::string spoken;
    std::string sound;
  };
  const std::string id = "117020565966271181";
  server_.on("POST", "/api/v1/accounts/" + id + "/follow",
             FakeResponse::from_fixture("test_follow_request_authorize", "POST",
                                        "/api/v1/accounts/" + id + "/follow"));
  UserPtr user = mastodon_user_to_universal(recorded_user());
  user->id = id;
  const std::vector<Case> cases = {
      {true, false, "reblogs=false", "Hiding boosts from mastodonpy_test", "mute"},
      {true, true, "reblogs=true", "Showing boosts from mastodonpy_test", "unmute"},
      {false, true, "notify=true", "Notifications enabled for mastodonpy_test", "unmute"},
      {false, false, "notify=false", "Notifications disabled for mastodonpy_test", "mute"},
  };
  for (const auto& c : cases) {
    server_.clear_requests();
    speech_->clear();
    const std::size_t sounds_before = sounds().size();
    EXPECT_TRUE(c.boosts ? viewer_show_boosts(*account_, *user, c.value)
                         : viewer_notify(*account_, *user, c.value));
    auto sent = server_.requests_to("POST", "/api/v1/accounts/" + id + "/follow");
    ASSERT_EQ(sent.size(), 1u) << c.form;
    EXPECT_EQ(sent[0].body, c.form);
    EXPECT_THAT(speech_->texts(), ElementsAre(c.spoken));
    ASSERT_GT(sounds().size(), sounds_before);
    EXPECT_EQ(sounds().back(), c.sound);
  }
}

// A user whose extras carry an instance URL is first searched on the account's own server by acct,
// with limit 1. An empty result speaks two lines, sends no follow and returns false. A hit follows
// the local id 4242 found by the search, never the remote id 999.
TEST_F(UserView, AUserOfAnotherServerIsResolvedHereFirstOrNothingIsSent) {
  UserPtr remote = mastodon_user_to_universal(recorded_user());
  remote->id = "999";
  remote->acct = "someone@elsewhere.example";
  remote->extras.set(mark::kInstanceUrl, "https://elsewhere.example");
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array()));
  EXPECT_FALSE(viewer_follow(*account_, *remote));
  EXPECT_THAT(speech_->texts(), ElementsAre("Looking up user...", "User not found on your instance"));
  EXPECT_TRUE(server_.requests_to("POST", "/api/v1/accounts/999/follow").empty());

  json found = recorded_user();
  found["id"] = "4242";
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array({found})));
  server_.on("POST", "/api/v1/accounts/4242/follow",
             FakeResponse::json(relationship(true, false, true, false)));
  EXPECT_TRUE(viewer_follow(*account_, *remote));
  auto search = server_.requests_to("GET", "/api/v1/accounts/search");
  ASSERT_FALSE(search.empty());
  EXPECT_THAT(search.back().query,
              ElementsAre(std::pair<std::string, std::string>("q", "someone@elsewhere.example"),
                          std::pair<std::string, std::string>("limit", "1")));
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/accounts/4242/follow").size(), 1u);
}

TEST(EditHistory, RowsNewestFirstAndTheTextsOfAVersion) {
  const json& recorded =
      fixture_body("test_status_edit", "GET", "/api/v1/statuses/117020586180926938/history", 1);
  std::vector<json> versions(recorded.begin(), recorded.end());
  ASSERT_EQ(versions.size(), 2u);
  // A copy of the first version is inserted in the middle, giving three versions, all stamped with
  // the same time, so that the row labels can be checked.
  json middle = versions[0];
  middle["created_at"] = "2026-08-01T13:54:00.600Z";
  versions.insert(versions.begin() + 1, middle);
  // The first row is labelled "Current version", the last "Original", and a middle row is numbered
  // ("Version 2"). Times are shown in 12-hour form with AM/PM.
  EXPECT_THAT(edit_history_rows(versions, fixed_clock()),
              ElementsAre("Current version - 08/01/2026, 01:54:00 PM", "Version 2 - 08/01/2026, 01:54:00 PM",
                          "Original - 08/01/2026, 01:54:00 PM"));
  ASSERT_TRUE(version_at_row(versions, 0));
  EXPECT_EQ(version_content(*version_at_row(versions, 0)),
            "the best editor? why, of course it is the KDE Advanced Text Editor, Kate");
  EXPECT_EQ(version_content(*version_at_row(versions, 2)), "the best editor? why, of course it is VS Code");
  // A row past the last version gives a null pointer rather than failing.
  EXPECT_EQ(version_at_row(versions, 3), nullptr);
  EXPECT_EQ(version_details(versions[0]), "No additional details");
  json marked = versions[0];
  marked["spoiler_text"] = "tools";
  marked["media_attachments"] = json::array({json::object(), json::object()});
  // Details list the content warning, then the count of media attachments, joined by a plain "\n",
  // unlike the CRLF used elsewhere. A version with neither gives "No additional details".
  EXPECT_EQ(version_details(marked), "Content Warning: tools\nMedia attachments: 2");
  EXPECT_THAT(edit_history_rows({versions[0]}, fixed_clock()),
              ElementsAre(testing::StartsWith("Current version - ")));
}

// The label of each type gives the title and the Type line. A missing time shows as "Unknown". A
// type's sentence, when it has one, follows after a blank line. Only "follow_request" offers
// answers, and a profile is offered when there is no post.
TEST(NotificationView, DetailsTitlesAndButtons) {
  const json recorded = fixture_body("test_notifications", "GET", "/api/v1/notifications")[0];
  struct Case {
    std::string type;
    std::string label;
    std::string sentence;
    bool answers;
  };
  const std::vector<Case> cases = {
      {"follow", "Follow", "This user is now following you.", false},
      {"follow_request", "Follow Request", "This user has requested to follow you.", true},
      {"favourite", "Favourited your post", "They liked your post.", false},
      {"moderation_warning", "Moderation Warning", "", false},
  };
  for (const auto& c : cases) {
    UniversalNotification n{.id = "1", .type = c.type};
    n.account = mastodon_user_to_universal(recorded["account"]);
    // With an empty display name, the From line shows the acct in its place, so the acct appears
    // twice.
    n.account->display_name = "";
    NotificationView view = make_notification_view(n, fixed_clock());
    EXPECT_EQ(view.title, "Notification: " + c.label);
    const std::string acct = n.account->acct;
    std::string expected = "Type: " + c.label + "\r\nFrom: " + acct + " (@" + acct + ")\r\nTime: Unknown";
    if (!c.sentence.empty()) expected += "\r\n\r\n" + c.sentence;
    EXPECT_EQ(view.details, expected);
    EXPECT_EQ(view.offer_follow_answers, c.answers) << c.type;
    EXPECT_TRUE(view.offer_profile);
    EXPECT_FALSE(view.has_post);
  }
}

TEST(NotificationView, AFilteredPostWithAWarning) {
  json post = fixture_body("test_status", "GET", "/api/v1/statuses/117020583223442465");
  post["spoiler_text"] = "cw";
  // Only filters that have a title are named, joined by ", " and in order. The filter object
  // without a title is skipped, so the line reads "A, B".
  post["filtered"] = json::array(
      {{{"filter", {{"title", "A"}}}}, {{"filter", json::object()}}, {{"filter", {{"title", "B"}}}}});
  UniversalNotification n{.id = "1", .type = "mention", .status = mastodon_status_to_universal(post)};
  NotificationView view = make_notification_view(n, fixed_clock());
  EXPECT_TRUE(view.has_post);
  EXPECT_FALSE(view.offer_profile);
  EXPECT_EQ(view.post_text, "[Filtered: A, B]\r\n\r\n[CW: cw]\r\n\r\nToot!");
  // The notification has no account, so it offers no profile and its From line says "Unknown".
  EXPECT_THAT(view.details, HasSubstr("From: Unknown\r\n"));
}

}  // namespace
}  // namespace quelto
