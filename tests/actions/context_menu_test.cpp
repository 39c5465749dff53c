// The item context menu's entries: which commands, in which order, under
// which labels, by timeline type, item kind, network and relationship; and
// the facts read from the account (the relationship asked of the fake
// server for the right user).

#include "actions/context_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "models/notification.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Builds a Mastodon status body from the recorded fixture, then overwrites every field the menu
// reads, so each test starts from a plain post: not favourited, boosted, bookmarked or muted, with
// no tags, poll or media. The author's acct and username become "author" followed by the id, so
// the default author "42" is "author42".
json post_json(const std::string& id = "5001", const std::string& author_id = "42") {
  json body = fixture_body("test_status_fav_unfav", "POST", "/api/v1/statuses");
  body["id"] = id;
  body["account"]["id"] = author_id;
  body["account"]["acct"] = body["account"]["username"] = "author" + author_id;
  body["favourited"] = body["reblogged"] = body["bookmarked"] = body["muted"] = false;
  body["tags"] = json::array();
  body["content"] = "<p>plain</p>";
  body["poll"] = nullptr;
  body["media_attachments"] = json::array();
  return body;
}

// The body goes through mastodon_status_to_universal, so the menu sees the same model a timeline
// would hold, not raw JSON.
StatusPtr post(json body = post_json()) {
  return mastodon_status_to_universal(body);
}

// Separators come back with an empty label. They are written as "-" here so the expected lists can
// show where groups break; a separator between Bookmark and Copy reads as "-" at that place.
std::vector<std::string> labels(const std::vector<ContextMenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.label.empty() ? "-" : e.label);
  return out;
}

// Only type, item, network and relationship are set. Every other field, can_edit among them, keeps
// the ContextMenuFacts default, so a test that needs one sets it on the result. Passing mastodon
// false gives the Bluesky menu.
ContextMenuFacts facts(TimelineType type, TimelineItem item, bool mastodon = true, Relationship r = {}) {
  ContextMenuFacts f;
  f.type = type;
  f.item = std::move(item);
  f.mastodon = mastodon;
  f.relationship = r;
  return f;
}

// Compares the whole home-post menu element by element, so adding, dropping or reordering any
// entry or separator fails here first.
TEST(ContextMenuEntries, APostInHomeOffersEveryCommandInItsGroups) {
  auto entries = context_menu_entries(facts(TimelineType::home, post()));
  EXPECT_THAT(labels(entries),
              ElementsAre("View post", "Reply", "Boost", "Quote", "Favourite", "Bookmark", "-",
                          "Copy to clipboard", "Open URL in post", "Open post URL", "-", "User timeline",
                          "User profile", "Load conversation", "-", "Follow", "Mute user", "Block user",
                          "Report user", "-", "Mute conversation", "-", "Delete", "Report post"));
  // The command names are checked as well as the labels. Separators have an empty command, and the
  // toggles keep one command whatever their label says; Favourite, for example, stays
  // "OnLikeToggle".
  std::vector<std::string> commands;
  for (const auto& e : entries) commands.push_back(e.command);
  EXPECT_THAT(commands,
              ElementsAre("OnView", "OnReply", "OnBoostToggle", "OnQuote", "OnLikeToggle", "OnBookmarkToggle",
                          "", "onCopy", "OnUrl", "OnTweetUrl", "", "OnUserTimeline", "OnUserProfile",
                          "OnConversation", "", "OnFollowToggle", "OnMuteToggle", "OnBlockToggle",
                          "OnReportUser", "", "OnMuteConversationToggle", "", "OnDelete", "OnReportPost"));
}

// The outer boost keeps every flag false while the boosted post has every flag true. The undo
// labels that appear therefore show the menu reads its state from the boosted post. Following,
// blocking and muting come from the relationship.
TEST(ContextMenuEntries, LabelsNameWhatChoosingWouldDo) {
  json liked = post_json();
  liked["favourited"] = liked["reblogged"] = liked["bookmarked"] = liked["muted"] = true;
  json boost = post_json("6001", "77");
  boost["reblog"] = liked;
  auto entries = labels(context_menu_entries(
      facts(TimelineType::home, post(boost), true, {.following = true, .blocking = true, .muting = true})));
  for (const char* label : {"Unboost", "Unfavourite", "Remove bookmark", "Unfollow", "Hide boosts",
                            "Unmute user", "Unblock user", "Unmute conversation"})
    EXPECT_THAT(entries, Contains(label));
  // A followed user whose boosts are hidden gets "Show boosts". A user who is not followed gets no
  // boosts entry at all, as the last check shows.
  auto hidden = labels(context_menu_entries(
      facts(TimelineType::home, post(), true, {.following = true, .showing_reblogs = false})));
  EXPECT_THAT(hidden, Contains("Show boosts"));
  // The boosts entry is for followed users only.
  EXPECT_THAT(labels(context_menu_entries(facts(TimelineType::home, post()))), Not(Contains("Hide boosts")));
}

// Each case checks only the start of the menu. Media and polls put their own entry and a separator
// before "View post", and can_edit puts "Edit" straight after "Reply".
TEST(ContextMenuEntries, ImagesPollsEditsAndHashtagsAddTheirEntries) {
  struct Case {
    const char* what;
    json (*make)();
    bool can_edit;
    std::vector<std::string> first;
  };
  const std::vector<Case> cases = {
      {"image",
       [] {
         json b = post_json();
         b["media_attachments"] =
             json::array({{{"id", "1"}, {"type", "IMAGE"}, {"url", "https://e.org/a.png"}}});
         return b;
       },
       false,
       {"View image", "-", "View post"}},
      {"expired poll",
       [] {
         json b = post_json();
         b["poll"] = {{"id", "1"}, {"expired", true}, {"voted", false}, {"options", json::array()}};
         return b;
       },
       false,
       {"View poll results", "-", "View post"}},
      {"open poll",
       [] {
         json b = post_json();
         b["poll"] = {{"id", "1"}, {"expired", false}, {"voted", false}, {"options", json::array()}};
         return b;
       },
       false,
       {"Vote in poll", "-", "View post"}},
      {"own post", [] { return post_json(); }, true, {"View post", "Reply", "Edit", "Boost"}},
  };
  for (const auto& c : cases) {
    auto f = facts(TimelineType::home, post(c.make()));
    f.can_edit = c.can_edit;
    auto got = labels(context_menu_entries(f));
    // Cuts the labels down to the expected prefix. If the menu is shorter, resize pads it with
    // empty strings, so a missing entry still fails the comparison.
    got.resize(c.first.size());
    EXPECT_EQ(got, c.first) << c.what;
  }
  // One tag is enough for both hashtag entries to appear together.
  json tagged = post_json();
  tagged["tags"] = json::array({{{"name", "cats"}}});
  auto with_tags = labels(context_menu_entries(facts(TimelineType::home, post(tagged))));
  EXPECT_THAT(with_tags, Contains("Follow hashtag"));
  EXPECT_THAT(with_tags, Contains("Unfollow hashtag"));
  // Bluesky: no bookmark, boosts, hashtag or conversation mute entries.
  auto sky =
      labels(context_menu_entries(facts(TimelineType::home, post(tagged), false, {.following = true})));
  for (const char* label :
       {"Bookmark", "Hide boosts", "Follow hashtag", "Unfollow hashtag", "Mute conversation"})
    EXPECT_THAT(sky, Not(Contains(label))) << label;
  EXPECT_THAT(sky, Contains("Unfollow"));
}

// The notification menus depend on the notification type and on whether a status is attached. A
// follow request leads with the accept and reject entries.
TEST(ContextMenuEntries, NotificationsConversationsAndScheduledPostsHaveTheirOwnMenus) {
  auto user = std::make_shared<UniversalUser>(UniversalUser{.id = "88", .acct = "follower"});
  auto note = [&](const char* type, StatusPtr status) {
    return std::make_shared<UniversalNotification>(
        UniversalNotification{.id = "n1", .type = type, .account = user, .status = std::move(status)});
  };
  EXPECT_THAT(
      labels(context_menu_entries(facts(TimelineType::notifications, note("follow_request", nullptr)))),
      ElementsAre("Accept follow request", "Reject follow request", "-", "User profile", "User timeline", "-",
                  "Block user"));
  EXPECT_THAT(labels(context_menu_entries(
                  facts(TimelineType::notifications, note("follow", nullptr), true, {.following = true}))),
              ElementsAre("User profile", "User timeline", "-", "Unfollow", "Hide boosts", "Mute user",
                          "Block user"));
  // Without a status, a poll notification offers only the results. With one, the post and its
  // author entries follow a separator.
  EXPECT_THAT(labels(context_menu_entries(facts(TimelineType::notifications, note("poll", nullptr)))),
              ElementsAre("View poll results"));
  EXPECT_THAT(labels(context_menu_entries(facts(TimelineType::notifications, note("poll", post())))),
              ElementsAre("View poll results", "-", "View post", "User profile", "User timeline"));
  // A favourite notification about a post offers no Quote or Delete, and it ends with the
  // conversation mute.
  auto favourite =
      labels(context_menu_entries(facts(TimelineType::notifications, note("favourite", post()))));
  EXPECT_THAT(favourite, Not(Contains("Quote")));
  EXPECT_THAT(favourite, Not(Contains("Delete")));
  EXPECT_EQ(favourite.back(), "Mute conversation");

  // A conversation record with only an id still gets the full message and user menu.
  auto conversation = std::make_shared<ConversationRecord>();
  conversation->id = "c1";
  EXPECT_THAT(
      labels(context_menu_entries(facts(TimelineType::conversations, conversation))),
      ElementsAre("Open conversation", "Reply to message", "Send new message", "-", "Copy to clipboard", "-",
                  "User profile", "User timeline", "-", "Follow", "Mute user", "Block user"));
  // A scheduled post gets only its delete and copy entries.
  EXPECT_THAT(labels(context_menu_entries(facts(TimelineType::scheduled, post()))),
              ElementsAre("Delete scheduled post", "-", "Copy to clipboard"));
}

// --- what the account tells ------------------------------------------------------------

class ContextMenuFactsTest : public test::SignedInAccountTest {};

TEST_F(ContextMenuFactsTest, TheRelationshipIsTheBoostedAuthorsAndAFailedReadLeavesTheDefaults) {
  account_->set_current(home_tl_, 0);
  // The cursor is on an empty home timeline, so no facts can be read and the result is falsy.
  EXPECT_FALSE(context_menu_facts(*account_)) << "an empty list has no menu";

  // Post 6001 is a boost by user 77 of post 5001 by user 42. The single relationship request must
  // name 42, the boosted author, not the booster.
  json boost = post_json("6001", "77");
  boost["reblog"] = post_json("5001", "42");
  home_tl_->replace_items({post(boost)}, 0);
  account_->set_current(home_tl_, 0);
  server_.on(
      "GET", "/api/v1/accounts/relationships",
      FakeResponse::json(json::array({{{"id", "42"}, {"following", true}, {"showing_reblogs", false}}})));
  auto read = context_menu_facts(*account_);
  ASSERT_TRUE(read);
  const auto asked = server_.requests_to("GET", "/api/v1/accounts/relationships");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_THAT(asked[0].params("id[]"), ElementsAre("42"));
  EXPECT_TRUE(read->relationship.following);
  EXPECT_FALSE(read->relationship.showing_reblogs);
  // Here the boosted author is 42, not the signed-in user, so can_edit stays false.
  EXPECT_FALSE(read->can_edit) << "a boost is never edited";

  // When the relationship read fails, facts are still returned with the default relationship. The
  // menu then offers "Follow" and no boosts entry, as it does for a user who is not followed.
  server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::error(500, "down"));
  auto failed = context_menu_facts(*account_);
  ASSERT_TRUE(failed);
  EXPECT_THAT(labels(context_menu_entries(*failed)), Contains("Follow"));
  EXPECT_THAT(labels(context_menu_entries(*failed)), Not(Contains("Hide boosts")));

  // The signed-in user's own post passes the edit test.
  home_tl_->replace_items({post(post_json("5002", "117020617404561855"))}, 0);
  account_->set_current(home_tl_, 0);
  auto own = context_menu_facts(*account_);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->can_edit);
}

}  // namespace
}  // namespace quelto
