// The post viewer's decisions on a signed-in Mastodon account against the
// fake server: the title, text and details of recorded posts, which buttons
// can be pressed, the fresh copy asked for on opening, the like keys and
// the lists about a post.

#include "actions/view_post.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr const char* kMe = "117020617404561855";

// The recorded post (someone else's), a fresh record each time.
json post_json(const std::string& id = "117020583223442465") {
  // Each call reads the recorded status again and changes only its id, so a test can hold several
  // distinct posts that share every other field; the body is returned by value, so edits made for
  // one case never reach the next.
  json body = fixture_body("test_status", "GET", "/api/v1/statuses/117020583223442465");
  body["id"] = id;
  return body;
}

json user_json(const std::string& id, const std::string& acct, const std::string& name) {
  // Starts from the recorded post's author so every field the converter reads is present, then
  // swaps in the identity fields; acct and username always get the same value.
  json u = post_json()["account"];
  u["id"] = id;
  u["acct"] = u["username"] = acct;
  u["display_name"] = name;
  return u;
}

// A boost by A of a post by B.
json boost_json() {
  // The outer post (id 900) is the boost and has blank content; the boosted post sits under reblog
  // with id 500 and its own author, and the fake-server paths in later tests use that 500.
  json outer = post_json("900");
  outer["account"] = user_json("1", "alice", "Alice");
  outer["content"] = "";
  outer["reblog"] = post_json("500");
  outer["reblog"]["account"] = user_json("2", "bob", "Bob");
  outer["reblog"]["content"] = "<p>Bob's words</p>";
  return outer;
}

// Fixes both values LocalClock takes, so post_details gives the same Posted line on any machine
// whatever its zone or today's date; the expected strings below depend on it.
RenderSettings fixed_clock() {
  RenderSettings s;
  s.clock = LocalClock{std::chrono::seconds{0}, std::chrono::year_month_day{std::chrono::year{2030} / 1 / 1}};
  return s;
}

// Tests of this fixture use the signed-in account_, the fake server_, the recorded speech_ and
// ui_, and app_ from SignedInAccountTest.
class ViewPost : public test::SignedInAccountTest {};

TEST(PostDetails, LinesOfARecordedPost) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    std::string expected;
  };
  // Every case ends with these lines except the last, which changes the counts and the application
  // and so writes its whole expectation out.
  const std::string tail =
      "Posted: 08/01/2026, 01:53:15 PM\r\nFrom: Mastodon.py test suite\r\n"
      "Favourited 0 times\r\nBoosted 0 times\r\nQuoted 0 times.";
  const std::vector<Case> cases = {
      {"as recorded", [](json&) {}, "Visibility: unlisted\r\n" + tail},
      {"media of three kinds",
       [](json& p) {
         // Two described images and a video whose description is null, to show that each
         // attachment gets its own line with its kind in brackets and that a null description
         // reads as "with no description".
         json image = {{"id", "1"}, {"type", "image"}, {"url", "http://x/1"}, {"description", "A cat"}};
         json image2 = image;
         image2["description"] = "A dog";
         json video = {{"id", "3"}, {"type", "video"}, {"url", "http://x/3"}, {"description", nullptr}};
         p["media_attachments"] = json::array({image, image2, video});
       },
       "(Image) description: A cat\r\n(Image) description: A dog\r\n(Video) with no description\r\n"
       "Visibility: unlisted\r\n" +
           tail},
      {"a gifv",
       [](json& p) {
         p["media_attachments"] = json::array({{{"id", "1"}, {"type", "gifv"}, {"url", "u"}}});
       },
       "(GIFV) with no description\r\nVisibility: unlisted\r\n" + tail},
      {"content warning, filters, no visibility, no application",
       [](json& p) {
         // An empty visibility is shown as public and a missing application as Unknown; the
         // content warning and each filter title come before the visibility line, filter titles
         // joined by a comma.
         p["spoiler_text"] = "food";
         p["filtered"] =
             json::array({{{"filter", {{"title", "Spoilers"}}}}, {{"filter", {{"title", "Food"}}}}});
         p["visibility"] = "";
         p.erase("application");
         p["favourites_count"] = 3;
         p["reblogs_count"] = 2;
         p["quotes_count"] = 4;
       },
       "Content Warning: food\r\nFiltered by: Spoilers, Food\r\nVisibility: public\r\n"
       "Posted: 08/01/2026, 01:53:15 PM\r\nFrom: Unknown\r\nFavourited 3 times\r\nBoosted 2 times\r\n"
       "Quoted 4 times."},
  };
  for (const auto& c : cases) {
    json p = post_json();
    c.change(p);
    // Every post goes through the Mastodon converter before formatting, so these expectations
    // check the conversion as well as the layout.
    EXPECT_EQ(post_details(*mastodon_status_to_universal(p), fixed_clock()), c.expected) << c.what;
  }
}

TEST(PostDetails, TitlesNameBoosterAuthorOrScheduling) {
  json no_author_boost = boost_json();
  // The author is removed from the JSON and also set to null on the converted status, giving a
  // boost whose boosted author is unknown; its title then names only the booster.
  no_author_boost["reblog"].erase("account");
  StatusPtr bare = mastodon_status_to_universal(no_author_boost);
  bare->reblog->account = nullptr;
  json scheduled = fixture_body("test_scheduled_status", "POST", "/api/v1/statuses");
  struct Case {
    StatusPtr post;
    std::string title;
  };
  const std::vector<Case> cases = {
      {mastodon_status_to_universal(post_json()), "View Post from John Lennon (@mastodonpy_test)"},
      {mastodon_status_to_universal(boost_json()), "Boost by Alice of Bob's post"},
      {bare, "Boost by Alice"},
      {mastodon_status_to_universal(scheduled), "View Scheduled Post"},
  };
  for (const auto& c : cases) {
    // Stops before dereferencing if the converter gave no status for a case.
    ASSERT_TRUE(c.post) << c.title;
    EXPECT_EQ(post_view_title(*c.post), c.title);
  }
}

TEST(PostDetails, DatesMoveByTheirOwnZoneOffset) {
  // The process zone is changed through TZ and tzset; the old value, or its absence, is put back
  // at the end. Only EXPECTs sit in between, so the restore always runs and later tests keep their
  // zone.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // Default settings, so the rendering follows the process zone set above.
  RenderSettings settings;  // the system's clock
  // Summer in Berlin is two hours ahead of UTC, winter one, whatever today is.
  EXPECT_THAT(local_post_date(parse_timestamp("2020-07-01T12:00:00Z"), settings), HasSubstr("02:00:00 PM"));
  EXPECT_THAT(local_post_date(parse_timestamp("2020-01-01T12:00:00Z"), settings), HasSubstr("01:00:00 PM"));
  // Putting TZ back without the tzset below would leave the Berlin rules in force.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(PostDetails, RefetchIdDropsTheRepostSuffixAndUnwrapsBoosts) {
  UniversalStatus repost{.id = "at://did:plc:abc/app.bsky.feed.post/3k:repost"};
  // The ":repost" suffix after the record key is cut off to give the post's own id.
  EXPECT_EQ(refetch_id(repost), "at://did:plc:abc/app.bsky.feed.post/3k");
  // For a boost the boosted post's id is returned, 500, not the boost's 900.
  EXPECT_EQ(refetch_id(*mastodon_status_to_universal(boost_json())), "500");
}

TEST_F(ViewPost, ABoostShowsTheBoostedPostFetchedAgain) {
  json fresh = boost_json()["reblog"];
  fresh["content"] = "<p>Bob's words, fresh</p>";
  fresh["favourites_count"] = 2;
  // The server answers the refetch with a changed copy of the boosted post, so the test can tell
  // fetched values from the opened ones.
  server_.on("GET", "/api/v1/statuses/500", FakeResponse::json(fresh));
  StatusPtr opened = mastodon_status_to_universal(boost_json());
  StatusPtr fetched = refetch_post(*account_, *opened);
  ASSERT_TRUE(fetched);
  // The title comes from the opened boost, while text, details and counts come from the fetched
  // copy.
  PostView view = make_post_view(*account_, opened, fetched);
  EXPECT_EQ(view.title, "Boost by Alice of Bob's post");
  EXPECT_EQ(view.text, "Bob's words, fresh");
  // Profile and message labels name the boosted post's author, not the booster.
  EXPECT_EQ(view.profile_label, "View &Profile of Bob");
  EXPECT_EQ(view.message_label, "&Message Bob");
  // view_orig is off once the boosted post itself is shown; when the fetch fails it stays on, as
  // the next test checks.
  EXPECT_FALSE(view.enabled.view_orig);
  // The fetched favourite count of 2 turns this on; the opened copy had none.
  EXPECT_TRUE(view.enabled.view_favoriters);
  EXPECT_THAT(view.details, HasSubstr("Favourited 2 times"));
  // Exactly one request, so make_post_view does not fetch a second time.
  ASSERT_EQ(server_.requests_to("GET", "/api/v1/statuses/500").size(), 1u);
}

TEST_F(ViewPost, AFailedFetchKeepsTheBoostEntry) {
  // A 404 makes refetch_post give nothing, and the view is built from the opened boost alone.
  server_.on("GET", "/api/v1/statuses/500", FakeResponse::error(404, "Record not found"));
  StatusPtr opened = mastodon_status_to_universal(boost_json());
  EXPECT_FALSE(refetch_post(*account_, *opened));
  PostView view = make_post_view(*account_, opened, nullptr);
  EXPECT_EQ(view.status, opened);
  // Empty because the boost's own content is blank.
  EXPECT_EQ(view.text, "");
  EXPECT_TRUE(view.enabled.view_orig);
  // With the boost kept, the profile label names the booster and counts the boosted author as one
  // more.
  EXPECT_EQ(view.profile_label, "View &Profile of Alice and 1 more");
  EXPECT_EQ(view.message_label, "&Message Alice");
  // A failed fetch is not spoken; the view just falls back.
  EXPECT_THAT(speech_->texts(), IsEmpty());
}

TEST_F(ViewPost, ButtonsFollowTheCounts) {
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    PostViewButtons on;
  };
  // The buttons enabled for someone else's post with zero counts, no edits and no media; every
  // case adds to this set.
  PostViewButtons base{
      .reply = true, .boost = true, .favourite = true, .profile = true, .message = true, .report = true};
  // Copies base and applies one change, so each case states only what differs.
  auto with = [&](auto set) {
    PostViewButtons b = base;
    set(b);
    return b;
  };
  const std::vector<Case> cases = {
      {"nothing counted", [](json&) {}, base},
      {"boosted and liked",
       [](json& p) {
         p["reblogs_count"] = 2;
         p["favourites_count"] = 3;
       },
       with([](PostViewButtons& b) { b.view_boosters = b.view_favoriters = true; })},
      {"edited and quoted",
       [](json& p) {
         // An edited_at time is what enables the history button.
         p["edited_at"] = "2026-08-01T14:00:00.000Z";
         p["quotes_count"] = 1;
       },
       with([](PostViewButtons& b) { b.view_history = b.view_quotes = true; })},
      {"an image",
       [](json& p) {
         // Upper-case IMAGE still counts as an image.
         p["media_attachments"] = json::array({{{"id", "1"}, {"type", "IMAGE"}, {"url", "u"}}});
       },
       with([](PostViewButtons& b) { b.view_image = true; })},
      {"only a gifv",
       [](json& p) {
         // A gifv alone does not enable view_image.
         p["media_attachments"] = json::array({{{"id", "1"}, {"type", "gifv"}, {"url", "u"}}});
       },
       base},
  };
  for (const auto& c : cases) {
    json p = post_json();
    c.change(p);
    PostView view = make_post_view(*account_, mastodon_status_to_universal(p), nullptr);
    const PostViewButtons& got = view.enabled;
    const PostViewButtons& want = c.on;
    // All twelve flags compared as one tuple, with the case's name on failure.
    EXPECT_EQ(
        std::tie(got.view_orig, got.view_boosters, got.view_favoriters, got.view_history, got.view_quotes,
                 got.view_image, got.reply, got.boost, got.favourite, got.profile, got.message, got.report),
        std::tie(want.view_orig, want.view_boosters, want.view_favoriters, want.view_history,
                 want.view_quotes, want.view_image, want.reply, want.boost, want.favourite, want.profile,
                 want.message, want.report))
        << c.what;
    // Never offered here: the recorded post is not the signed-in account's own.
    EXPECT_FALSE(view.offer_pin) << c.what;
  }
}

TEST_F(ViewPost, AScheduledPostOffersOnlyCloseAndDelete) {
  json scheduled = fixture_body("test_scheduled_status", "POST", "/api/v1/statuses");
  PostView view = make_post_view(*account_, mastodon_status_to_universal(scheduled), nullptr);
  EXPECT_TRUE(view.scheduled);
  // The scheduled post's text comes from the fixture's params.
  EXPECT_EQ(view.text, "please ensure adequate headroom");
  // A scheduled post's details start with its scheduled time instead of the posted date.
  EXPECT_THAT(view.details, StartsWith("Scheduled for: "));
  EXPECT_THAT(view.details, HasSubstr("Visibility: public\r\n"));
  const PostViewButtons& b = view.enabled;
  // Every one of the twelve buttons is off; only close and delete stay.
  EXPECT_FALSE(b.view_orig || b.view_boosters || b.view_favoriters || b.view_history || b.view_quotes ||
               b.view_image || b.reply || b.boost || b.favourite || b.profile || b.message || b.report);
  EXPECT_FALSE(view.offer_pin);
  EXPECT_TRUE(view.offer_delete);
  // With no author to name, the label has no name after it.
  EXPECT_EQ(view.profile_label, "View &Profile");
  // Making the view sends no request for a scheduled post.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ViewPost, OwnPostOffersPinAndDelete) {
  json p = post_json();
  // Giving the post kMe as its author makes it the signed-in account's own, which is what brings
  // pin and delete.
  p["account"]["id"] = kMe;
  p["pinned"] = true;
  PostView view = make_post_view(*account_, mastodon_status_to_universal(p), nullptr);
  EXPECT_TRUE(view.offer_pin);
  EXPECT_TRUE(view.offer_delete);
  // Pinned, so the label offers to unpin.
  EXPECT_EQ(pin_label(view.status), "Un&pin Post");
}

TEST_F(ViewPost, LikeKeysNeverAskAndSayWhenThereIsNothingToDo) {
  // Confirmation is switched on to show that the viewer's like keys ignore it.
  app_.prefs->set("confirm_favorite", true);
  const std::string path = "/api/v1/statuses/117020583223442465";
  server_.on("POST", path + "/favourite", FakeResponse::json(post_json()));
  StatusPtr post = mastodon_status_to_universal(post_json());
  // The counter's value before, so the test holds whatever the fixture started with.
  const long long sent = app_.prefs->get<long long>("favourites_sent", 0);
  // Unliking a post that is not liked sends nothing, speaks, and returns false.
  EXPECT_FALSE(viewer_unlike(*account_, post));
  EXPECT_THAT(speech_->texts(), ElementsAre("Not liked"));
  EXPECT_TRUE(viewer_like(*account_, post));
  EXPECT_TRUE(ui_->questions().empty());
  EXPECT_EQ(server_.requests_to("POST", path + "/favourite").size(), 1u);
  // One successful like adds one to favourites_sent.
  EXPECT_EQ(app_.prefs->get<long long>("favourites_sent", 0), sent + 1);
  // The label read from the same status pointer has flipped, so viewer_like marks the shared
  // status as liked.
  EXPECT_EQ(favourite_label(post), "Un&favourite");
  speech_->clear();
  // A second like sends nothing and only speaks; the request count stays at one.
  EXPECT_FALSE(viewer_like(*account_, post));
  EXPECT_THAT(speech_->texts(), ElementsAre("Already liked"));
  EXPECT_EQ(server_.requests_to("POST", path + "/favourite").size(), 1u);
}

TEST_F(ViewPost, BoostersComeInTheServersOrder) {
  server_.on(
      "GET", "/api/v1/statuses/500/reblogged_by",
      FakeResponse::json(json::array({user_json("7", "carol", "Carol"), user_json("8", "dave", "Dave")})));
  // A server error on favourited_by makes post_favouriters give nothing.
  server_.on("GET", "/api/v1/statuses/500/favourited_by", FakeResponse::error(500, "Internal"));
  StatusPtr boost = mastodon_status_to_universal(boost_json());
  auto boosters = post_boosters(*account_, *boost);
  ASSERT_TRUE(boosters);
  ASSERT_EQ(boosters->size(), 2u);
  // The list keeps the order the server sent.
  EXPECT_EQ((*boosters)[0]->acct, "carol");
  EXPECT_EQ((*boosters)[1]->acct, "dave");
  EXPECT_FALSE(post_favouriters(*account_, *boost));
}

TEST_F(ViewPost, QuotesOpenATimelineOfTheirOwnOrSaySoWhenThereAreNone) {
  StatusPtr post = mastodon_status_to_universal(post_json("500"));
  // An empty answer means no timeline is added and the user is told.
  server_.on("GET", "/api/v1/statuses/500/quotes", FakeResponse::json(json::array()));
  const std::size_t timelines = account_->timelines_snapshot().size();
  EXPECT_FALSE(open_quotes_timeline(*account_, *post));
  EXPECT_THAT(speech_->texts(), ElementsAre("No quotes found"));
  EXPECT_EQ(account_->timelines_snapshot().size(), timelines);

  speech_->clear();
  // Registering the path again replaces the empty answer for the next request.
  server_.on("GET", "/api/v1/statuses/500/quotes", FakeResponse::json(json::array({post_json("600")})));
  ASSERT_TRUE(open_quotes_timeline(*account_, *post));
  auto all = account_->timelines_snapshot();
  ASSERT_EQ(all.size(), timelines + 1);
  EXPECT_EQ(all.back()->name, "Quotes of John Lennon's post");
  // The new timeline is of the quotes kind and is added at the end of the list.
  EXPECT_EQ(all.back()->type, TimelineType::quotes);
  // Not the account shown: it stays where it was and the user hears where
  // the timeline went.
  EXPECT_NE(account_->current_timeline(), all.back());
  EXPECT_THAT(speech_->texts(), ElementsAre(testing::StartsWith("Quotes of John Lennon's post opened in ")));

  // The account shown: the new timeline becomes the current one.
  speech_->clear();
  {
    // Made under accounts_mutex, the lock this code uses for current_account.
    std::lock_guard lock(app_.accounts_mutex);
    app_.current_account = account_;
  }
  ASSERT_TRUE(open_quotes_timeline(*account_, *post));
  EXPECT_EQ(account_->current_timeline(), account_->timelines_snapshot().back());
  EXPECT_THAT(speech_->texts(), IsEmpty());
  {
    // Cleared again so the account is not left as the current one after this test.
    std::lock_guard lock(app_.accounts_mutex);
    app_.current_account = nullptr;
  }
}

TEST_F(ViewPost, AnEmptyEditHistorySaysSo) {
  StatusPtr post = mastodon_status_to_universal(post_json("500"));
  // An empty history gives nothing and is spoken.
  server_.on("GET", "/api/v1/statuses/500/history", FakeResponse::json(json::array()));
  EXPECT_FALSE(post_edit_history(*account_, *post));
  EXPECT_THAT(speech_->texts(), ElementsAre("No edit history available"));
  server_.on("GET", "/api/v1/statuses/500/history",
             FakeResponse::from_fixture("test_status_edit", "GET",
                                        "/api/v1/statuses/117020586180926938/history", 1));
  auto versions = post_edit_history(*account_, *post);
  ASSERT_TRUE(versions);
  // The recorded edit history has two versions.
  EXPECT_EQ(versions->size(), 2u);
}

}  // namespace
}  // namespace quelto
