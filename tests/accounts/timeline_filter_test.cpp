/*
 * Tests the local timeline filter and its saved form. should_show_status decides from optional
 * TimelineFilterSettings and the signed-in user id whether a post or notification stays visible.
 * get_timeline_filter_key turns a timeline type and its data into the key that saved filters are
 * stored under in an account's Config. The builders below make users, posts, replies and boosts,
 * so each case sets only the fields the rule under test reads. The tests go from defaults that
 * show everything, through a table of one-flag cases, to a filter that survives a reopened store.
 */
#include "accounts/timeline_filter.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace quelto {
namespace {

const std::string kMe = "1";

// username repeats acct, and display_name defaults to "Someone", so text cases can match either
// the handle or the name.
UserPtr user(const std::string& id, const std::string& acct, const std::string& name = "Someone") {
  return std::make_shared<UniversalUser>(
      UniversalUser{.id = id, .acct = acct, .username = acct, .display_name = name});
}

// The body goes in twice: as plain text, and as content wrapped in a paragraph tag, so a match can
// come from either field.
StatusPtr post(const std::string& id, UserPtr author, std::string text = "hello") {
  return std::make_shared<UniversalStatus>(UniversalStatus{
      .id = id, .account = std::move(author), .content = "<p>" + text + "</p>", .text = text});
}

// in_reply_to_id is always "99", an id no test loads; only the answered account varies. It is the
// author's own id for a thread, kMe for a reply to the signed-in user, and any other id for a
// reply to others.
StatusPtr reply(const std::string& id, UserPtr author, const std::string& to_account) {
  auto p = post(id, std::move(author));
  p->in_reply_to_id = "99";
  p->in_reply_to_account_id = to_account;
  return p;
}

// The wrapper's id is "b" plus the inner id and its own text is empty, so any text match on a
// boost must come from the boosted post.
StatusPtr boost_of(StatusPtr inner, UserPtr booster) {
  auto p = post("b" + inner->id, std::move(booster), "");
  p->reblog = std::move(inner);
  return p;
}

// Takes a captureless lambda, which converts to the function pointer, and applies it to default
// settings. Since defaults show everything, each case differs from "all on" by the one change it
// makes.
TimelineFilterSettings with(void (*change)(TimelineFilterSettings&)) {
  TimelineFilterSettings s;
  change(s);
  return s;
}

// Three forms of "no filter" must agree for every kind of item: no settings at all, settings read
// from an empty JSON object, and settings whose text is only spaces. So blank text is not a search
// for nothing.
TEST(TimelineFilter, NoSettingsEmptyRecordAndAllOnShowEverything) {
  auto other = user("2", "bob@example.org");
  auto items = {post("1", other), reply("2", other, "2"), reply("3", other, kMe),
                boost_of(post("4", other), other)};
  for (const auto& item : items) {
    EXPECT_TRUE(should_show_status(*item, std::nullopt, kMe));
    EXPECT_TRUE(should_show_status(*item, TimelineFilterSettings::from_json(ojson::object()), kMe));
    TimelineFilterSettings blanks;
    blanks.text = "   ";
    EXPECT_TRUE(should_show_status(*item, blanks, kMe));
  }
}

TEST(TimelineFilter, RuleTable) {
  auto me = user(kMe, "me");
  auto other = user("2", "bob@example.org");
  auto media_post = post("m", other);
  media_post->media_attachments.push_back(UniversalMedia{.id = "a", .type = "image"});
  auto quoting = post("q", other);
  quoting->quote = post("qq", me);
  auto cached_reply = post("c", other);  // a reply without the account it answers
  cached_reply->in_reply_to_id = "5";

  struct Case {
    const char* what;
    StatusPtr item;
    TimelineFilterSettings settings;
    bool shown;
  };
  // Each row flips one setting. A boost of a reply counts both as a reply and as a boost. original
  // never hides boosts. Own replies answer to my_replies, not replies_to_me. A reply to oneself is
  // a thread and not a reply to others. A reply without in_reply_to_account_id is a reply to
  // others but not a thread. no_media off hides only posts without attachments. Text matches
  // ignore case and outer spaces, and search the handle, the display name and the body; for a
  // boost they search the boosted post.
  const Case cases[] = {
      {"boost of a reply, replies off", boost_of(reply("r", other, "3"), other),
       with([](auto& s) { s.replies = false; }), false},
      {"boost of a reply, boosts off", boost_of(reply("r", other, "3"), other),
       with([](auto& s) { s.boosts = false; }), false},
      {"boost never hidden by original", boost_of(post("o", other), other),
       with([](auto& s) { s.original = false; }), true},
      {"original hidden by original", post("o", other), with([](auto& s) { s.original = false; }), false},
      {"own reply, my_replies off", reply("r", me, "2"), with([](auto& s) { s.my_replies = false; }), false},
      {"own reply survives replies_to_me off", reply("r", me, "2"),
       with([](auto& s) { s.replies_to_me = false; }), true},
      {"reply to me hidden by replies off", reply("r", other, kMe), with([](auto& s) { s.replies = false; }),
       false},
      {"reply to me hidden by replies_to_me off", reply("r", other, kMe),
       with([](auto& s) { s.replies_to_me = false; }), false},
      {"self reply is a thread", reply("t", other, "2"), with([](auto& s) { s.threads = false; }), false},
      {"self reply is not a reply to others", reply("t", other, "2"),
       with([](auto& s) { s.replies = false; }), true},
      {"reply without account id is not a thread", cached_reply, with([](auto& s) { s.threads = false; }),
       true},
      {"reply without account id is a reply to others", cached_reply,
       with([](auto& s) { s.replies = false; }), false},
      {"boost of my post, my_posts off", boost_of(post("x", me), other),
       with([](auto& s) { s.my_posts = false; }), false},
      {"quote, quotes off", quoting, with([](auto& s) { s.quotes = false; }), false},
      {"media, media off", media_post, with([](auto& s) { s.media = false; }), false},
      {"no media, no_media off", post("n", other), with([](auto& s) { s.no_media = false; }), false},
      {"media, no_media off", media_post, with([](auto& s) { s.no_media = false; }), true},
      {"text matches the handle", post("h", other, "nothing here"),
       with([](auto& s) { s.text = " BOB@example "; }), true},
      {"text matches the display name", post("h", other, "nothing here"),
       with([](auto& s) { s.text = "someone"; }), true},
      {"text matches the body", post("h", other, "Rust and Cats"), with([](auto& s) { s.text = "cats"; }),
       true},
      {"text misses", post("h", other, "Rust and Cats"), with([](auto& s) { s.text = "dogs"; }), false},
      {"text looks at the boosted post", boost_of(post("h", other, "Dogs"), me),
       with([](auto& s) { s.text = "dogs"; }), true},
  };
  // Streaming the case's name makes a failure report which row broke.
  for (const auto& c : cases) EXPECT_EQ(should_show_status(*c.item, c.settings, kMe), c.shown) << c.what;

  // With no signed-in user id nothing is "mine".
  EXPECT_TRUE(should_show_status(*reply("r", me, "2"), with([](auto& s) { s.my_replies = false; }), ""));
}

// With text empty, the match falls back to content with its tags stripped: "<p>Hello
// <b>world</b></p>" reads as "Hello world", so "hello world" matches across the bold tag.
TEST(TimelineFilter, TextFallsBackToStrippedContent) {
  auto p = post("1", user("2", "bob"), "");
  p->content = "<p>Hello <b>world</b></p>";
  TimelineFilterSettings s;
  s.text = "hello world";
  EXPECT_TRUE(should_show_status(*p, s, kMe));
}

// A notification without a status is treated as an original post with no media. original off and
// no_media off hide it, boosts off does not, and text is matched against the notifying account's
// handle or display name.
TEST(TimelineFilter, NotificationsAreOriginalPostsWithoutMedia) {
  UniversalNotification n{.id = "n1", .type = "favourite", .account = user("2", "bob", "Bob")};
  EXPECT_FALSE(should_show_status(n, with([](auto& s) { s.original = false; }), kMe));
  EXPECT_FALSE(should_show_status(n, with([](auto& s) { s.no_media = false; }), kMe));
  EXPECT_TRUE(should_show_status(n, with([](auto& s) { s.boosts = false; }), kMe));
  EXPECT_TRUE(should_show_status(n, with([](auto& s) { s.text = "bob"; }), kMe));
  EXPECT_FALSE(should_show_status(n, with([](auto& s) { s.text = "alice"; }), kMe));
}

TEST(TimelineFilter, Keys) {
  struct Case {
    const char* type;
    ojson data;
    const char* key;
  };
  const Case cases[] = {
      {"home", nullptr, "home"},
      {"search", "", "search"},
      {"search", "#cats", "search:#cats"},
      {"list", 42, "list:42"},
      {"user", "me@example.org", "user:me@example.org"},
      {"user", ojson{{"username", "bob"}, {"filter", "posts_no_replies"}},
       "user:{'username': 'bob', 'filter': 'posts_no_replies'}"},
      {"remote_user", ojson{{"url", "https://x.example"}, {"username", "o'k\\"}},
       "remote_user:{'url': 'https://x.example', 'username': 'o\\'k\\\\'}"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_timeline_filter_key(c.type, c.data), c.key);
}

// TempHome gives the Config files a scratch folder. The first store is destroyed at the end of the
// block, so the reread store can only see what was written to disk.
TEST(TimelineFilter, SavedFilterSurvivesANewStoreAndClears) {
  test::TempHome home;
  TimelineFilterSettings s;
  s.boosts = false;
  s.text = "cats";
  const ojson data{{"username", "bob"}, {"filter", "media"}};
  {
    Config prefs("Quelto/account0", true);
    EXPECT_EQ(get_saved_filter(prefs, "user", data), std::nullopt);
    // Clearing a filter that was never saved must not create an empty saved_filters entry.
    clear_filter_settings(prefs, "user", data);  // nothing saved: nothing happens
    EXPECT_FALSE(prefs.contains("saved_filters"));
    save_filter_settings(prefs, "user", data, s);
    save_filter_settings(prefs, "home", nullptr, TimelineFilterSettings{});
  }
  Config reread("Quelto/account0", true);
  EXPECT_EQ(get_saved_filter(reread, "user", data), s);
  // Only two settings were changed, yet the first saved record holds 11 entries, so every field is
  // written and not just the changed ones.
  EXPECT_EQ(reread.at("saved_filters").begin().value().size(), 11u);
  clear_filter_settings(reread, "user", data);
  EXPECT_EQ(get_saved_filter(reread, "user", data), std::nullopt);
  // Clearing the user timeline's filter leaves the one saved for home.
  EXPECT_TRUE(get_saved_filter(reread, "home", nullptr).has_value());
}

}  // namespace
}  // namespace quelto
