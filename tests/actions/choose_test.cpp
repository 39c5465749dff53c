// The chooser without its window, on a Mastodon account against the fake
// server: what each caller offers, the OK rule, and what each kind does
// with the chosen text (the request, the question, the sound, the words).

#include "actions/choose.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "actions/chooser_recorder.h"
#include "actions/hashtag_actions.h"
#include "actions/report_commands.h"
#include "actions/user_actions.h"
#include "models/user_cache.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Giving a post's author this id makes the post the signed-in user's own.
constexpr const char* kMe = "117020617404561855";  // the signed-in user (AccountTestBase)

// Each window the chooser can open is replaced by a recorder, so what every kind does with the
// chosen text can be checked as plain strings in the vectors below.
class Chooser : public test::SignedInAccountTest {
 protected:
  void SetUp() override {
    SignedInAccountTest::SetUp();
    // If the base setup failed fatally, the callbacks are not wired onto a half-built account.
    if (HasFatalFailure()) return;
    // Returning true reports the address as opened.
    windows_.open_url = [this](const std::string& url) {
      opened_urls_.push_back(url);
      return true;
    };
    windows_.open_timed_mute = [this](const UserPtr& user) { timed_mutes_.push_back(user->acct); };
    windows_.show_user = [this](const UserPtr& user, const std::string& title) {
      // Recorded as "<id> <title>", for example "42 author's profile".
      viewers_.push_back(user->id + " " + title);
    };
    windows_.show_lists = [this](const UserPtr& user, bool add) {
      // Recorded as "add <id>" or "remove <id>", for example "add 42".
      lists_.push_back((add ? "add " : "remove ") + user->id);
    };
    windows_.report_user = [this](const UserPtr& user) { reports_.push_back(user->id); };
  }

  // Keeps the paths of the recorded requests with the given method in the order they were sent, so
  // a test can compare the exact sequence of POSTs.
  std::vector<std::string> paths(const std::string& method) {
    std::vector<std::string> out;
    for (const auto& r : server_.requests())
      if (r.method == method) out.push_back(r.path);
    return out;
  }

  // Starts from the first account of the recorded search fixture and overwrites id, acct, username
  // and display name; user_json("42", "author") gets display name "The author", which the alias
  // test expects as the prompt's initial text.
  static json user_json(const std::string& id, const std::string& acct) {
    json u = fixture_body("test_account_search", "GET", "/api/v1/accounts/search")[0];
    u["id"] = id;
    u["acct"] = u["username"] = acct;
    u["display_name"] = "The " + acct;
    return u;
  }
  static UserPtr user(const std::string& id, const std::string& acct) {
    return mastodon_user_to_universal(user_json(id, acct));
  }
  // The server finds this user for any name searched for.
  void server_finds(const std::string& id, const std::string& acct) {
    // Every search is answered with this one user, whatever the query.
    server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array({user_json(id, acct)})));
  }
  // The given flags are sent with the id added, as a one-element array; flags left out are simply
  // absent, as in {{"following", false}}.
  void relationship(const std::string& id, json flags) {
    flags["id"] = id;
    server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::json(json::array({flags})));
  }
  // A post by "author" (42) that mentions "carol" (43) and "dave" (44),
  // with two links.
  static json post_json() {
    // Built on the recorded status fixture so that every field the converter reads is present.
    json body = fixture_body("test_status_fav_unfav", "POST", "/api/v1/statuses");
    body["id"] = "5001";
    body["account"]["id"] = "42";
    body["account"]["acct"] = body["account"]["username"] = "author";
    body["mentions"] = json::array({{{"id", "43"}, {"acct", "carol"}, {"username", "carol"}, {"url", ""}},
                                    {{"id", "44"}, {"acct", "dave"}, {"username", "dave"}, {"url", ""}}});
    body["content"] =
        "<p>see <a href=\"https://example.org/one\">https://example.org/one</a> and "
        "<a href=\"https://example.org/two\">https://example.org/two</a></p>";
    body["tags"] = json::array({{{"name", "cats"}}, {{"name", "dogs"}}});
    body["card"] = nullptr;
    return body;
  }
  // Mimics pressing OK: the typed field picks its row with selected_row, and run_choice acts with
  // the recording windows.
  void run(const ChooseRequest& request, const std::string& field) {
    run_choice(*account_, request, field, selected_row(request, field), windows_);
  }

  // Records each chooser the code asks to open; opened(), last() and clear() read and reset it.
  test::ChooserRecorder chooser_;
  ChooseWindows windows_;
  // Each vector records one window callback's calls in the order they came.
  std::vector<std::string> opened_urls_, timed_mutes_, viewers_, lists_, reports_;
};

// Only '@' signs at the two ends are stripped, however many; an '@' inside is kept, a leading
// space stops the stripping, and a field of only '@' gives empty text.
TEST(ChooserRules, OnlyLeadingAndTrailingAtSignsAreDropped) {
  struct Case {
    const char* field;
    const char* chosen;
  };
  const std::vector<Case> cases = {
      {"alice", "alice"},
      {"@alice", "alice"},
      {"alice@", "alice"},
      {"@@alice@example.social@@", "alice@example.social"},
      {"a@b", "a@b"},
      {"@", ""},
      {"", ""},
      {" @alice", " @alice"},
  };
  // The field is streamed so that a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(chosen_text(c.field), c.chosen) << c.field;
}

// Each stored name must map to a kind and back to the same name; the set's size then proves that
// no two names share a kind.
TEST(ChooserRules, EveryKindKeepsItsStoredNameAndOtherNamesDoNothing) {
  const std::vector<std::string> names = {
      "block",       "block_toggle", "follow",         "follow_toggle",       "followHashtag",
      "list",        "listr",        "mute",           "mute_toggle",         "profile",
      "report_user", "unblock",      "unfollow",       "unfollowHashtag",     "unmute",
      "url",         "userTimeline", "profile_direct", "userTimeline_direct", "alias"};
  std::set<ChooseKind> kinds;
  for (const auto& name : names) {
    const ChooseKind kind = kind_from_name(name);
    EXPECT_NE(kind, ChooseKind::none) << name;
    EXPECT_EQ(kind_name(kind), name);
    kinds.insert(kind);
  }
  EXPECT_EQ(kinds.size(), names.size()) << "each name has a kind of its own";
  // Matching is exact: a different case, a trailing space or a shorter name all give none.
  for (const char* other : {"", "Block", "url ", "report"})
    EXPECT_EQ(kind_from_name(other), ChooseKind::none);
}

TEST_F(Chooser, AKindThatIsNoneDoesNothing) {
  server_finds("42", "author");
  // The request holds title, prompt, entries, kind and user records, in that order; the kind here
  // is none even though the server could find the user.
  run(ChooseRequest{"T", "P", {"author"}, kind_from_name("nonsense"), {}}, "author");
  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(speech_->texts(), IsEmpty());
}

// --- the callers ------------------------------------------------------------------------------

TEST_F(Chooser, TheOpenersOverAPostOfferEveryUserOfItWithoutRecords) {
  auto post = mastodon_status_to_universal(post_json());
  // The look-up fails and the search knows only the two mentioned names, so the entries must be
  // taken from the post itself rather than from the server.
  server_.on("GET", "/api/v1/accounts/lookup", FakeResponse::error(404, "not found"));
  server_.on("GET", "/api/v1/accounts/search", [](const test::RecordedRequest& r) {
    const std::string q = r.param("q").value_or("");
    if (q == "carol") return FakeResponse::json(json::array({user_json("43", "carol")}));
    if (q == "dave") return FakeResponse::json(json::array({user_json("44", "dave")}));
    return FakeResponse::json(json::array());
  });
  struct Case {
    ChooseKind opener;
    const char* title;
    const char* prompt;
    const char* kind;
  };
  // Each opener gives its own title, prompt and stored kind name; all of them offer the same
  // users.
  const std::vector<Case> cases = {
      {ChooseKind::list, "Add user to list", "Add who?", "list"},
      {ChooseKind::list_remove, "Remove user from list", "Remove who?", "listr"},
      {ChooseKind::user_timeline, "User Timeline", "Choose user timeline", "userTimeline"},
      {ChooseKind::profile, "User Profile", "Choose user profile", "profile"},
      {ChooseKind::follow, "Follow User", "Follow who?", "follow"},
      {ChooseKind::unfollow, "Unfollow User", "Unfollow who?", "unfollow"},
      {ChooseKind::block, "Block User", "Block who?", "block"},
      {ChooseKind::unblock, "Unblock User", "Unblock who?", "unblock"},
      {ChooseKind::mute, "Mute User", "Mute who?", "mute"},
      {ChooseKind::unmute, "Unmute User", "Unmute who?", "unmute"},
  };
  for (const auto& c : cases) {
    chooser_.clear();
    ASSERT_TRUE(open_user_chooser(*account_, post, c.opener)) << c.title;
    ASSERT_EQ(chooser_.opened().size(), 1u) << c.title;
    const auto& r = chooser_.last();
    EXPECT_EQ(chooser_.opened()[0].account, account_.get());
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.prompt, c.prompt);
    EXPECT_EQ(kind_name(r.kind), c.kind);
    // The author comes first, then the mentions in the post's order, and no user records are kept
    // beside the handles.
    EXPECT_THAT(r.entries, ElementsAre("author", "carol", "dave")) << c.title;
    EXPECT_THAT(r.user_records, IsEmpty());
  }
  // A kind that is no user command opens nothing.
  chooser_.clear();
  // url is not a user command, so the call returns false and opens nothing.
  EXPECT_FALSE(open_user_chooser(*account_, post, ChooseKind::url));
  EXPECT_THAT(chooser_.opened(), IsEmpty());
  // The signed-in user's own post offers the signed-in user too.
  post->account->id = kMe;
  chooser_.clear();
  open_user_chooser(*account_, post, ChooseKind::follow);
  ASSERT_EQ(chooser_.opened().size(), 1u);
  EXPECT_EQ(chooser_.last().entries.front(), "author");
}

TEST_F(Chooser, TheMainWindowsTogglesChooseOnlyAmongSeveralUsers) {
  // A boost: the booster and the boosted post's author.
  json inner = post_json();
  inner["mentions"] = json::array();
  json outer = post_json();
  outer["id"] = "6001";
  outer["account"]["id"] = "77";
  outer["account"]["acct"] = outer["account"]["username"] = "booster";
  outer["mentions"] = json::array();
  outer["reblog"] = inner;
  // The boost becomes the current item of home, which is what the three commands read.
  home_tl_->replace_items({mastodon_status_to_universal(outer)}, 0);
  account_->set_current(home_tl_, 0);
  struct Case {
    // A plain function pointer; mute_command takes a second argument, so it is wrapped in a
    // captureless lambda that converts to the pointer.
    void (*command)(Account&);
    const char* title;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {follow_command, "Follow/Unfollow User", "follow_toggle"},
      {block_command, "Block/Unblock User", "block_toggle"},
      {[](Account& a) { mute_command(a, nullptr); }, "Mute/Unmute User", "mute_toggle"},
  };
  for (const auto& c : cases) {
    chooser_.clear();
    c.command(*account_);
    ASSERT_EQ(chooser_.opened().size(), 1u) << c.title;
    EXPECT_EQ(chooser_.last().title, c.title);
    EXPECT_EQ(chooser_.last().prompt, "Select user");
    EXPECT_EQ(kind_name(chooser_.last().kind), c.kind);
    // The booster comes before the boosted post's author.
    EXPECT_THAT(chooser_.last().entries, ElementsAre("booster", "author"));
    EXPECT_THAT(chooser_.last().user_records, IsEmpty());
  }
  // After all three toggles nothing has been sent: the relationship is read only once a user is
  // chosen.
  EXPECT_THAT(server_.requests(), IsEmpty()) << "nothing is asked of the server before the choice";

  // The user commands keep the records beside the handles, and open even
  // without users.
  auto users = users_of_current_item(*account_);
  struct Direct {
    ChooseRequest request;
    const char* title;
    const char* prompt;
    const char* kind;
  };
  const std::vector<Direct> direct = {
      {user_timeline_request(users), "User Timeline", "Enter or choose a username", "userTimeline_direct"},
      {user_profile_request(users), "User Profile", "Enter or choose a username", "profile_direct"},
      {add_alias_request(users), "Add Alias", "Enter or choose a username to alias", "alias"},
      {report_user_request(users), "Report User", "Select user to report", "report_user"},
  };
  for (const auto& d : direct) {
    EXPECT_EQ(d.request.title, d.title);
    EXPECT_EQ(d.request.prompt, d.prompt);
    EXPECT_EQ(kind_name(d.request.kind), d.kind);
    EXPECT_THAT(d.request.entries, ElementsAre("booster", "author"));
    // These requests keep the records beside the handles, so a listed row can act without
    // searching by name.
    EXPECT_EQ(d.request.user_records, users);
  }
  // With no users the request is still built, with an empty list.
  EXPECT_THAT(user_profile_request({}).entries, IsEmpty());
}

TEST_F(Chooser, SeveralUsersToReportAreOfferedInTheChooser) {
  auto post = mastodon_status_to_universal(post_json());
  post->mentions.clear();
  auto follower = user("88", "follower");
  // A notification from a follower about a post by author, with its mentions cleared, gives two
  // users to choose from.
  auto notification = std::make_shared<UniversalNotification>(
      UniversalNotification{.id = "n1", .type = "favourite", .account = follower, .status = post});
  // With more than one candidate the chooser is opened and nullptr returned; the report happens
  // only when a row is run.
  EXPECT_EQ(choose_user_to_report(*account_, notification, nullptr), nullptr);
  ASSERT_EQ(chooser_.opened().size(), 1u);
  EXPECT_THAT(chooser_.last().entries, ElementsAre("follower", "author"));
  run(chooser_.last(), "author");
  EXPECT_THAT(reports_, ElementsAre("42")) << "the record of the row chosen is reported, no look-up";
  EXPECT_THAT(server_.requests(), IsEmpty());
}

// --- the links and the hashtags ------------------------------------------------------------------

TEST_F(Chooser, TheUrlChooserOffersTheBoostedPostsLinksAndOpensOnlyWebAddresses) {
  // The boost's own text has no links, so both entries must come from the boosted post.
  json outer = post_json();
  outer["id"] = "6001";
  outer["content"] = "<p>a boost</p>";
  outer["reblog"] = post_json();
  auto boost = mastodon_status_to_universal(outer);
  url_chooser(*account_, boost, windows_);
  ASSERT_EQ(chooser_.opened().size(), 1u);
  EXPECT_EQ(chooser_.last().title, "Open URL");
  EXPECT_EQ(chooser_.last().prompt, "Select a URL?");
  EXPECT_EQ(chooser_.last().kind, ChooseKind::url);
  EXPECT_THAT(chooser_.last().entries, ElementsAre("https://example.org/one", "https://example.org/two"));

  run(chooser_.last(), "https://example.org/two");
  // The chosen text is checked before open_url: a javascript: or file: address is refused with a
  // spoken message and never reaches the window.
  run(chooser_.last(), "javascript:alert(1)");
  run(chooser_.last(), "file:///etc/passwd");
  EXPECT_THAT(opened_urls_, ElementsAre("https://example.org/two"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Cannot open this address", "Cannot open this address"));

  speech_->clear();
  json plain = post_json();
  plain["content"] = "<p>nothing to open</p>";
  // A post with no links speaks that it has none.
  url_chooser(*account_, mastodon_status_to_universal(plain), windows_);
  EXPECT_THAT(speech_->texts(), ElementsAre("No URLs in this post"));
}

TEST_F(Chooser, OneLinkOpensAtOnceOnlyWhileAutoOpenIsOn) {
  json body = post_json();
  body["content"] = "<p><a href=\"https://example.org/only\">https://example.org/only</a></p>";
  auto post = mastodon_status_to_universal(body);
  // The same one-link post is shown with the preference off and then on; the recorders are reset
  // each round.
  for (bool auto_open : {false, true}) {
    // With autoOpenSingleURL on, a post with exactly one link opens it directly and shows no
    // chooser.
    app_.prefs->set("autoOpenSingleURL", auto_open);
    chooser_.clear();
    opened_urls_.clear();
    url_chooser(*account_, post, windows_);
    if (auto_open) {
      EXPECT_THAT(chooser_.opened(), IsEmpty());
      EXPECT_THAT(opened_urls_, ElementsAre("https://example.org/only"));
    } else {
      ASSERT_EQ(chooser_.opened().size(), 1u);
      EXPECT_THAT(chooser_.last().entries, ElementsAre("https://example.org/only"));
      EXPECT_THAT(opened_urls_, IsEmpty());
    }
  }
}

TEST_F(Chooser, HashtagsAreShownWithTheirSignAndFollowedWithoutIt) {
  auto post = mastodon_status_to_universal(post_json());
  // The tag paths carry the name without any '#'.
  server_.on("POST", "/api/v1/tags/dogs/follow", FakeResponse::json(json::object()));
  server_.on("POST", "/api/v1/tags/cats/unfollow", FakeResponse::json(json::object()));
  follow_hashtag_command(*account_, post);
  ASSERT_EQ(chooser_.opened().size(), 1u);
  EXPECT_EQ(chooser_.last().title, "Follow Hashtag");
  EXPECT_EQ(chooser_.last().prompt, "Select hashtag to follow");
  EXPECT_THAT(chooser_.last().entries, ElementsAre("#cats", "#dogs"));
  // All leading '#' signs are stripped before following, so "###dogs" follows dogs, and the spoken
  // text puts back a single '#'.
  run(chooser_.last(), "###dogs");
  // The same chooser serves unfollowing when given "unfollow".
  hashtag_chooser(*account_, post, "unfollow");
  EXPECT_EQ(chooser_.last().title, "Unfollow Hashtag");
  EXPECT_EQ(chooser_.last().prompt, "Select hashtag to unfollow");
  run(chooser_.last(), "#cats");
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/tags/dogs/follow", "/api/v1/tags/cats/unfollow"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Following #dogs", "Unfollowed #cats"));

  json plain = post_json();
  plain["tags"] = json::array();
  plain["content"] = "<p>no tags</p>";
  speech_->clear();
  chooser_.clear();
  // With no tags, nothing is opened and the missing tags are spoken.
  hashtag_chooser(*account_, mastodon_status_to_universal(plain), "follow");
  EXPECT_THAT(chooser_.opened(), IsEmpty());
  EXPECT_THAT(speech_->texts(), ElementsAre("No hashtags found in this post"));
}

// --- the kinds on users ------------------------------------------------------------------------

TEST_F(Chooser, TheTogglesReadTheRelationshipAndOnlyFollowingAsks) {
  // Every confirmation is switched on, so the table below shows that only follow and unfollow ask
  // a question.
  app_.prefs->set("confirm_follow", true);
  app_.prefs->set("confirm_unfollow", true);
  app_.prefs->set("confirm_block", true);
  app_.prefs->set("confirm_unblock", true);
  app_.prefs->set("confirm_mute", true);
  app_.prefs->set("confirm_unmute", true);
  server_finds("42", "author");
  for (const char* action : {"follow", "unfollow", "block", "unblock", "mute", "unmute"})
    server_.on("POST", std::string("/api/v1/accounts/42/") + action, FakeResponse::json(json::object()));
  struct Case {
    const char* kind;
    json relationship;
    std::vector<std::string> questions;  // asked, and answered Yes
    std::vector<std::string> posts;
    std::vector<std::string> sounds;
    std::vector<std::string> timed_mutes;
  };
  const std::vector<Case> cases = {
      {"follow_toggle",
       {{"following", false}},
       {"Confirm Follow"},
       {"/api/v1/accounts/42/follow"},
       {"follow"},
       {}},
      {"follow_toggle",
       {{"following", true}},
       {"Confirm Unfollow"},
       {"/api/v1/accounts/42/unfollow"},
       {"unfollow"},
       {}},
      {"block_toggle", {{"blocking", false}}, {}, {"/api/v1/accounts/42/block"}, {"block"}, {}},
      {"block_toggle", {{"blocking", true}}, {}, {"/api/v1/accounts/42/unblock"}, {"unblock"}, {}},
      {"mute_toggle", {{"muting", false}}, {}, {}, {}, {"author"}},
      {"mute_toggle", {{"muting", true}}, {}, {"/api/v1/accounts/42/unmute"}, {"unmute"}, {}},
  };
  // Each case serves its relationship and resets the recorders; questions and sounds are counted
  // first so that only this run's are compared.
  for (const auto& c : cases) {
    relationship("42", c.relationship);
    server_.clear_requests();
    speech_->clear();
    timed_mutes_.clear();
    const std::size_t questions_before = ui_->questions().size();
    const std::size_t sounds_before = sounds().size();
    // One Yes is queued for each question the case expects.
    ui_->answer_questions(std::vector<int>(c.questions.size(), kAnswerYes));
    // "@author" is stripped to "author", which the served search finds as id 42.
    run(ChooseRequest{"T", "Select user", {"booster", "author"}, kind_from_name(c.kind), {}}, "@author");
    std::vector<std::string> asked;
    // Only the titles of questions asked during this run.
    for (std::size_t i = questions_before; i < ui_->questions().size(); ++i)
      asked.push_back(ui_->questions()[i].title);
    // Labels a failure with the kind and the relationship, for example follow_toggle
    // {"following":false}.
    const std::string where = std::string(c.kind) + " " + c.relationship.dump();
    EXPECT_EQ(asked, c.questions) << where;
    EXPECT_EQ(paths("POST"), c.posts) << where;
    const auto all_sounds = sounds();
    // Only the sounds played since this case began.
    EXPECT_EQ(std::vector<std::string>(all_sounds.begin() + static_cast<std::ptrdiff_t>(sounds_before),
                                       all_sounds.end()),
              c.sounds)
        << where;
    EXPECT_EQ(timed_mutes_, c.timed_mutes) << where;
    EXPECT_THAT(speech_->texts(), IsEmpty()) << where;
  }
  // The question answered No follows nobody.
  relationship("42", {{"following", false}});
  server_.clear_requests();
  ui_->answer_questions({kAnswerNo});
  run(ChooseRequest{"T", "Select user", {"author"}, ChooseKind::follow_toggle, {}}, "author");
  EXPECT_THAT(paths("POST"), IsEmpty());
  EXPECT_EQ(ui_->questions().back().text, "Are you sure you want to follow author?");
}

TEST_F(Chooser, AnUnreadableRelationshipCountsAsNone) {
  server_finds("42", "author");
  // A failed relationship read counts as no flags, so block_toggle blocks.
  server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::error(500, "down"));
  server_.on("POST", "/api/v1/accounts/42/block", FakeResponse::json(json::object()));
  run(ChooseRequest{"T", "P", {"author"}, ChooseKind::block_toggle, {}}, "author");
  EXPECT_THAT(paths("POST"), ElementsAre("/api/v1/accounts/42/block"));
  EXPECT_THAT(sounds(), ElementsAre("block"));
}

TEST_F(Chooser, ThePlainKindsActOnTheUserFoundByName) {
  server_finds("42", "author");
  for (const char* action : {"follow", "unfollow", "block", "unblock", "unmute"})
    server_.on("POST", std::string("/api/v1/accounts/42/") + action, FakeResponse::json(json::object()));
  struct Case {
    const char* kind;
    std::vector<std::string> posts;
    std::vector<std::string> sounds;
  };
  // Here unmute posts but plays no sound, while the toggle's unmute plays "unmute"; mute posts
  // nothing and opens the timed mute dialog.
  const std::vector<Case> cases = {
      {"follow", {"/api/v1/accounts/42/follow"}, {"follow"}},
      {"unfollow", {"/api/v1/accounts/42/unfollow"}, {"unfollow"}},
      {"block", {"/api/v1/accounts/42/block"}, {"block"}},
      {"unblock", {"/api/v1/accounts/42/unblock"}, {"unblock"}},
      {"unmute", {"/api/v1/accounts/42/unmute"}, {}},
      {"mute", {}, {}},  // the timed mute dialog on Mastodon
  };
  for (const auto& c : cases) {
    server_.clear_requests();
    const std::size_t before = sounds().size();
    // The trailing '@' is stripped before the search.
    run(ChooseRequest{"T", "P", {"author"}, kind_from_name(c.kind), {}}, "author@");
    EXPECT_EQ(paths("POST"), c.posts) << c.kind;
    auto all = sounds();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              c.sounds)
        << c.kind;
  }
  // The timed mute dialog opened once, from the mute case.
  EXPECT_THAT(timed_mutes_, ElementsAre("author"));
  EXPECT_THAT(speech_->texts(), IsEmpty());

  // list and list_remove open the lists window with the add flag set or clear, and profile opens
  // the viewer titled "<acct>'s profile".
  run(ChooseRequest{"T", "P", {"author"}, ChooseKind::list, {}}, "author");
  run(ChooseRequest{"T", "P", {"author"}, ChooseKind::list_remove, {}}, "author");
  run(ChooseRequest{"T", "P", {"author"}, ChooseKind::profile, {}}, "@author");
  EXPECT_THAT(lists_, ElementsAre("add 42", "remove 42"));
  EXPECT_THAT(viewers_, ElementsAre("42 author's profile"));

  // Nobody of that name: silent, except the profile.
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array()));
  server_.clear_requests();
  for (const char* kind : {"follow", "block", "mute", "list", "block_toggle"})
    run(ChooseRequest{"T", "P", {}, kind_from_name(kind), {}}, "nobody");
  EXPECT_THAT(paths("POST"), IsEmpty());
  EXPECT_THAT(speech_->texts(), IsEmpty());
  run(ChooseRequest{"T", "P", {}, ChooseKind::profile, {}}, "nobody");
  // Only the profile says so, naming the text searched for.
  EXPECT_THAT(speech_->texts(), ElementsAre("Could not find user nobody"));
}

TEST_F(Chooser, TheDirectKindsTakeTheSelectedRecordAndLookUpATypedName) {
  auto listed = user("42", "author");
  server_finds("50", "typed");
  // A chosen text that matches an entry uses the record in that row; any other text is searched
  // for, which the server answers with user 50.
  const ChooseRequest profile{"User Profile", "P", {"author"}, ChooseKind::profile_direct, {listed}};
  run(profile, "author");
  EXPECT_THAT(server_.requests(), IsEmpty()) << "a listed name needs no look-up";
  run(profile, "typed");
  EXPECT_THAT(viewers_, ElementsAre("42 author's profile", "50 typed's profile"));

  // Nothing typed.
  for (ChooseKind kind : {ChooseKind::profile_direct, ChooseKind::alias, ChooseKind::report_user}) {
    speech_->clear();
    run(ChooseRequest{"T", "P", {}, kind, {}}, "");
    EXPECT_THAT(speech_->texts(), ElementsAre("Could not find user")) << kind_name(kind);
  }
  const auto shown_before = ui_->shown().size();
  // An empty user-timeline choice shows no question, and none of the runs above reached the report
  // window.
  run(ChooseRequest{"T", "P", {}, ChooseKind::user_timeline_direct, {}}, "");
  EXPECT_EQ(ui_->shown().size(), shown_before) << "an empty user-timeline chooser asks nothing";
  EXPECT_THAT(reports_, IsEmpty());
}

// --- the questions --------------------------------------------------------------------------------

TEST_F(Chooser, TheUserTimelineQuestionOpensTheTimelineWithTheChosenFilter) {
  server_finds("42", "author");
  // The argument picks the Bluesky set; both sets have four choices, and Mastodon's first choice
  // carries no filter.
  const auto mastodon = timeline_filter_choices(false);
  const auto bluesky = timeline_filter_choices(true);
  ASSERT_EQ(mastodon.size(), 4u);
  ASSERT_EQ(bluesky.size(), 4u);
  EXPECT_EQ(mastodon[3].label, "No Boosts");
  EXPECT_EQ(bluesky[3].label, "Threads Only");
  EXPECT_EQ(bluesky[3].filter, "posts_and_author_threads");
  EXPECT_EQ(bluesky[1].label, "Posts Only");
  EXPECT_EQ(mastodon[1].label, "Posts Only (no replies)");
  EXPECT_EQ(mastodon[0].filter, std::nullopt);

  auto listed = user("42", "author");
  // The first run picks choice 3, "No Boosts"; the second cancels.
  ui_->answer_choices({3, std::nullopt});
  const ChooseRequest request{"User Timeline", "P", {"author"}, ChooseKind::user_timeline_direct, {listed}};
  run(request, "author");
  EXPECT_EQ(ui_->prompts().back().message, "Select what to load for author's timeline:");
  EXPECT_EQ(ui_->shown().back(), "Timeline Filter");
  auto tl = account_->current_timeline();
  ASSERT_TRUE(tl);
  EXPECT_EQ(tl->type, TimelineType::user);
  // The new timeline is named "<acct>'s <label>" and becomes current.
  EXPECT_EQ(tl->name, "author's No Boosts");
  const auto count = account_->timelines_snapshot().size();
  // A cancelled choice adds no timeline.
  run(request, "author");  // cancelled
  EXPECT_EQ(account_->timelines_snapshot().size(), count);
}

TEST_F(Chooser, TheAliasQuestionStoresTrimsAndRemoves) {
  auto listed = user("42", "author");
  const ChooseRequest request{"Add Alias", "P", {"author"}, ChooseKind::alias, {listed}};
  // get() fills the current item's display cache, which setting an alias must drop.
  home_tl_->replace_items({mastodon_status_to_universal(post_json())}, 0);
  home_tl_->get();
  ASSERT_TRUE(display_cache_of(*home_tl_->current_item()));

  // Queued in order: "  Ali  " is stored trimmed, nullopt cancels, "Bo" replaces, and blanks only
  // remove the alias.
  ui_->answer_prompts({"  Ali  ", std::nullopt, "Bo", "   "});
  run(request, "author");
  ASSERT_EQ(ui_->prompts().size(), 1u);
  EXPECT_EQ(ui_->prompts()[0].message, "Enter alias for @author:");
  EXPECT_EQ(ui_->prompts()[0].caption, "Add Alias");
  EXPECT_EQ(ui_->prompts()[0].initial, "The author") << "the display name while there is no alias";
  // Aliases are stored under the user's id, not the handle.
  EXPECT_EQ(account_->prefs.at("aliases"), ojson({{"42", "Ali"}}));
  EXPECT_FALSE(display_cache_of(*home_tl_->current_item())) << "the next rendering shows the alias";

  run(request, "author");  // cancelled
  EXPECT_EQ(ui_->prompts()[1].initial, "Ali") << "the present alias";
  EXPECT_EQ(account_->prefs.at("aliases"), ojson({{"42", "Ali"}}));
  // The blank answer removes the entry, leaving an empty object rather than an empty string.
  run(request, "author");
  run(request, "author");  // blanks only
  EXPECT_EQ(account_->prefs.at("aliases"), ojson::object());
  // The cancelled prompt speaks nothing; each answered prompt speaks once.
  EXPECT_THAT(speech_->texts(),
              ElementsAre("Alias set for author", "Alias set for author", "Alias removed for author"));
}

}  // namespace
}  // namespace quelto
