// The report: what the dialog is given to show (categories, the server's
// rules, the author's posts of the thread, the forward box), what goes to
// the Mastodon server for each choice and what the user hears, refusals;
// and the Bluesky report through the local AT Protocol network with the
// post's real CID.

#include "actions/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "actions/bluesky_account_fixture.h"
#include "actions/chooser_recorder.h"
#include "actions/report_commands.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "platforms/bluesky/xrpc.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"
#include "support/atproto_network.h"
#include "support/fake_mastodon.h"
#include "support/fake_sleeper.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The recorded thread: one post above and one below, both by halcy (43).
constexpr const char* kThreadPost = "110446983926957470";
// The ids of the author's other posts in the recorded thread, in the order the draft lists them
// after the reported post.
constexpr const char* kAncestor = "110446983178245440";
constexpr const char* kDescendant = "110446984249325790";

// Returns a reference to the fixture body. Callers that change it copy it first, as halcy_post and
// the first MastodonReport test do.
const json& recorded_context() {
  return fixture_body("test_entity_context", "GET",
                      std::string("/api/v1/statuses/") + kThreadPost + "/context");
}

// A post of the recorded thread's author with another id.
StatusPtr halcy_post(const std::string& id, const std::string& content = "<p>the reported post</p>") {
  // Copied by value; only the recorded author's account is wanted, while id and content are
  // replaced.
  json post = recorded_context()["ancestors"][0];
  post["id"] = id;
  post["content"] = content;
  return mastodon_status_to_universal(post);
}

// Every value of a member of a request's form body, in order.
std::vector<std::string> form_values(const test::RecordedRequest& request, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& [k, v] : request.form())
    if (k == key) out.push_back(v);
  return out;
}
// Gives the first value, or nullopt when the key is missing, so a test can tell a missing field
// from an empty one.
std::optional<std::string> form_value(const test::RecordedRequest& request, const std::string& key) {
  auto all = form_values(request, key);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// The legal category exists only for Mastodon, as the third row, so a row number means different
// categories on the two networks.
TEST(ReportCategories, MastodonAddsTheLegalRowThird) {
  auto keys = [](bool mastodon) {
    std::vector<std::string> out;
    for (const auto& c : report_categories(mastodon)) out.push_back(c.key);
    return out;
  };
  EXPECT_THAT(keys(true), ElementsAre("spam", "violation", "legal", "other"));
  EXPECT_THAT(keys(false), ElementsAre("spam", "violation", "other"));
  EXPECT_EQ(report_category_row(report_categories(true)[2]),
            "Legal Issue - Content that may be illegal in your jurisdiction");
}

TEST(ReportPostRow, IsCutAtEightyCharactersAndCarriesTheTime) {
  RenderSettings settings;
  // The clock is built with a zero seconds value, and the dated row below shows the UTC time
  // unchanged, 09:00:00.
  settings.clock = LocalClock{std::chrono::seconds(0), std::chrono::year_month_day{}};
  settings.use24_hour_time = true;
  struct Case {
    std::string content;
    std::string text;
    std::string row;
  };
  const std::string eighty(80, 'a');
  // Text comes from the content HTML with tags stripped and entities decoded, or from text when
  // content is empty. Exactly 80 characters are kept whole; one more cuts to 80 plus "...". Length
  // is counted in UTF-8 characters, so 79 plus one two-byte character still fits.
  const std::vector<Case> cases = {
      {"<p>short &amp; plain</p>", "", "short & plain"},
      {"", "plain text only", "plain text only"},
      {"<p>" + eighty + "</p>", "", eighty},
      {"<p>" + eighty + "b</p>", "", eighty + "..."},
      // Characters, not bytes: "\xc3\xa9" is one.
      {"<p>" + std::string(79, 'e') + "\xc3\xa9</p>", "", std::string(79, 'e') + "\xc3\xa9"},
      {"<p>" + std::string(80, 'e') + "\xc3\xa9</p>", "", std::string(80, 'e') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content + c.text);
    UniversalStatus post{.id = "1", .content = c.content, .text = c.text};
    EXPECT_EQ(report_post_row(post, settings), c.row);
  }
  UniversalStatus dated{.id = "1", .content = "<p>hello</p>", .text = "hello"};
  dated.created_at = *parse_timestamp("2026-03-01T09:00:00Z");
  // The creation time is appended in parentheses, in 24-hour form because use24_hour_time is set.
  EXPECT_EQ(report_post_row(dated, settings), "hello (03/01/2026, 09:00:00)");
}

TEST(ReportedUser, IsThePostsOwnAuthorTheBoosterForABoost) {
  auto booster = std::make_shared<UniversalUser>(UniversalUser{.id = "1", .acct = "booster"});
  auto author = std::make_shared<UniversalUser>(UniversalUser{.id = "2", .acct = "author"});
  auto original = std::make_shared<UniversalStatus>(UniversalStatus{.id = "20", .account = author});
  UniversalStatus boost{.id = "10", .account = booster, .reblog = original};
  // For a boost the reported user is the boost's own account, the booster, not the boosted author;
  // a post without an account gives nullptr.
  EXPECT_EQ(reported_user_of(boost), booster);
  EXPECT_EQ(reported_user_of(UniversalStatus{.id = "30"}), nullptr);
}

// Streaming is off and any GET under /api/v1/statuses/ returns the recorded thread context
// whatever the id. open_settled runs before the recorders are cleared, so each test sees only its
// own speech, requests and sounds.
class MastodonReport : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    app_.prefs->set("streaming", false);
    server_.on("GET", "/api/v2/instance",
               FakeResponse::from_fixture("test_instance", "GET", "/api/v2/instance/"));
    server_.on("GET", "/api/v1/statuses/*", FakeResponse::json(recorded_context()));
    server_.on("POST", "/api/v1/reports",
               FakeResponse::from_fixture("test_report", "POST", "/api/v1/reports/"));
    account_ = open_settled();
    speech_->clear();
    server_.clear_requests();
    clear_sounds();
  }

  // Three rules, the third without an id, to check that rules without an id are shown but never
  // sent.
  void serve_rules() {
    server_.on(
        "GET", "/api/v2/instance",
        FakeResponse::json(json{{"domain", "example.social"},
                                {"rules", json::array({json{{"id", "1"}, {"text", "No spam"}, {"hint", ""}},
                                                       json{{"id", "2"}, {"text", "Be kind"}, {"hint", ""}},
                                                       json{{"text", "A rule without an id"}}})}}));
  }

  std::vector<test::RecordedRequest> reports() { return server_.requests_to("POST", "/api/v1/reports"); }

  // Categories differ by network, so rows are looked up by key; -1 means the key is absent.
  static int row_of(const ReportDraft& draft, const std::string& key) {
    for (std::size_t i = 0; i < draft.categories.size(); ++i)
      if (draft.categories[i].key == key) return static_cast<int>(i);
    return -1;
  }

  std::shared_ptr<AccountSession> account_;
};

TEST_F(MastodonReport, APostReportListsThePostThenTheAuthorsPostsOfItsThreadOnce) {
  // The context is copied before the edits; a reply by account 77 and a copy of the reported post
  // are added. The draft has to leave out the stranger's reply and must not list the reported post
  // twice.
  json context = recorded_context();
  // Someone else's reply, and the reported post standing in its own thread.
  json stranger = context["descendants"][0];
  stranger["id"] = "999";
  stranger["account"]["id"] = "77";
  context["descendants"].push_back(stranger);
  json itself = context["ancestors"][0];
  itself["id"] = kThreadPost;
  context["descendants"].push_back(itself);
  server_.on("GET", "/api/v1/statuses/*", FakeResponse::json(context));

  StatusPtr post = halcy_post(kThreadPost);
  ReportDraft draft = open_report(*account_, post->account, post);

  // The thread context is read once for the post id.
  ASSERT_EQ(server_.requests_to("GET", std::string("/api/v1/statuses/") + kThreadPost + "/context").size(),
            1u);
  EXPECT_TRUE(draft.mastodon);
  EXPECT_TRUE(draft.has_post_list);
  std::vector<std::string> ids;
  for (const auto& p : draft.posts) ids.push_back(p->id);
  EXPECT_THAT(ids, ElementsAre(kThreadPost, kAncestor, kDescendant));
  // Only the reported post starts ticked; the author's other posts in the thread are offered
  // unticked.
  EXPECT_THAT(draft.posts_ticked, ElementsAre(true, false, false));
  EXPECT_EQ(draft.title, "Report Post by @" + post->account->acct);
  EXPECT_EQ(draft.notice, "This will report the post(s) and author to the moderation team.");
  EXPECT_EQ(draft.post_rows()[0].substr(0, 17), "the reported post");
}

TEST_F(MastodonReport, TheTicksDecideThePostsSentAndWhatIsHeard) {
  StatusPtr post = halcy_post(kThreadPost);
  ReportDraft draft = open_report(*account_, post->account, post);
  ASSERT_EQ(draft.posts.size(), 3u);
  struct Case {
    std::vector<bool> ticked;
    std::vector<std::string> sent;
    std::string spoken;
  };
  // Only a report with several posts is heard with its count; one post or none gives the plain
  // "Report submitted".
  const std::vector<Case> cases = {
      {{true, true, true}, {kThreadPost, kAncestor, kDescendant}, "Report submitted with 3 posts"},
      {{false, true, false}, {kAncestor}, "Report submitted"},
      {{false, false, false}, {}, "Report submitted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spoken + " " + std::to_string(c.sent.size()));
    server_.clear_requests();
    speech_->clear();
    // The comment is sent trimmed of surrounding spaces and the newline; row 0 is spam on
    // Mastodon.
    ReportChoice choice{.category_row = 0, .posts_ticked = c.ticked, .comment = "  makes the bad post \n"};
    EXPECT_TRUE(submit_report(*account_, draft, choice));
    auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].query.empty());  // all in the form, nothing in the address
    QueryParams expected{{"account_id", post->account->id},
                         {"comment", "makes the bad post"},
                         {"forward", "false"},
                         {"category", "spam"}};
    // status_ids[] follow the ticked posts in draft order, after the fixed fields.
    for (const auto& id : c.sent) expected.emplace_back("status_ids[]", id);
    EXPECT_EQ(sent[0].form(), expected);
    EXPECT_THAT(speech_->texts(), ElementsAre(c.spoken));
  }
  // Each successful submission plays one "send" sound.
  EXPECT_THAT(sounds(), ElementsAre("send", "send", "send"));
}

TEST_F(MastodonReport, RulesAreSentOnlyForARuleViolation) {
  serve_rules();
  auto user = std::make_shared<UniversalUser>(UniversalUser{.id = "43", .acct = "halcy"});
  ReportDraft draft = open_report(*account_, user, nullptr);
  ASSERT_EQ(draft.rules.size(), 3u);
  EXPECT_EQ(draft.rules[1].text, "Be kind");
  EXPECT_FALSE(draft.has_post_list);
  EXPECT_EQ(draft.title, "Report @halcy");
  EXPECT_EQ(draft.notice, "This will report the user to the moderation team.");
  // Rows are looked up by key because the legal row shifts the Mastodon numbering.
  const int violation = row_of(draft, "violation");
  const int spam = row_of(draft, "spam");
  EXPECT_TRUE(draft.shows_rules(violation));
  EXPECT_FALSE(draft.shows_rules(spam));

  // Every rule ticked; the one without an id is left out.
  ReportChoice choice{.category_row = violation, .rules_ticked = {true, true, true}};
  ASSERT_TRUE(submit_report(*account_, draft, choice));
  // rule_ids[] come in rule order after the category, and the rule without an id is left out.
  EXPECT_EQ(reports().at(0).form(), (QueryParams{{"account_id", "43"},
                                                 {"comment", ""},
                                                 {"forward", "false"},
                                                 {"category", "violation"},
                                                 {"rule_ids[]", "1"},
                                                 {"rule_ids[]", "2"}}));
  // The same ticks under Spam send no rules.
  server_.clear_requests();
  choice.category_row = spam;
  // The same rule ticks are dropped when the category is not violation.
  ASSERT_TRUE(submit_report(*account_, draft, choice));
  EXPECT_TRUE(form_values(reports().at(0), "rule_ids[]").empty());
  EXPECT_EQ(form_value(reports().at(0), "category"), "spam");
}

TEST_F(MastodonReport, AServerWithoutRulesShowsNoRulesList) {
  // The recorded server lists none; its v1 information is not needed.
  auto user = std::make_shared<UniversalUser>(UniversalUser{.id = "43", .acct = "halcy"});
  ReportDraft draft = open_report(*account_, user, nullptr);
  EXPECT_TRUE(draft.rules.empty());
  EXPECT_FALSE(draft.shows_rules(row_of(draft, "violation")));
  ASSERT_TRUE(submit_report(*account_, draft, ReportChoice{.category_row = row_of(draft, "violation")}));
  EXPECT_TRUE(form_values(reports().at(0), "rule_ids[]").empty());
}

// When /api/v2/instance fails, the rules are read from /api/v1/instance instead.
TEST_F(MastodonReport, TheOlderInstanceInformationGivesTheRulesWhenTheNewerFails) {
  server_.on("GET", "/api/v2/instance", FakeResponse::error(404, "Not found"));
  server_.on("GET", "/api/v1/instance",
             FakeResponse::json(json{{"uri", "example.social"},
                                     {"rules", json::array({json{{"id", "7"}, {"text", "Old rule"}}})}}));
  auto user = std::make_shared<UniversalUser>(UniversalUser{.id = "43", .acct = "halcy"});
  ReportDraft draft = open_report(*account_, user, nullptr);
  ASSERT_EQ(draft.rules.size(), 1u);
  EXPECT_EQ(draft.rules[0].id, "7");
}

// The forward box is offered only for an acct with a domain after "@". The label is that domain,
// with "&" marking the box's accelerator key.
TEST_F(MastodonReport, OnlyAUserOfAnotherServerGetsTheForwardBox) {
  auto local = std::make_shared<UniversalUser>(UniversalUser{.id = "43", .acct = "halcy"});
  auto remote = std::make_shared<UniversalUser>(UniversalUser{.id = "44", .acct = "bob@other.example"});
  ReportDraft own = open_report(*account_, local, nullptr);
  EXPECT_TRUE(own.forward_label.empty());
  // A forward the window could not have offered is never sent.
  ASSERT_TRUE(submit_report(*account_, own, ReportChoice{.forward = true}));
  EXPECT_EQ(form_value(reports().at(0), "forward"), "false");

  server_.clear_requests();
  ReportDraft far = open_report(*account_, remote, nullptr);
  EXPECT_EQ(far.forward_label, "&Forward report to other.example");
  ASSERT_TRUE(submit_report(*account_, far, ReportChoice{.forward = true}));
  EXPECT_EQ(form_value(reports().at(0), "forward"), "true");
}

// Both statuses give false and the spoken "Error in Submit report: HTTP <status>: <message>"; no
// "send" sound is played.
TEST_F(MastodonReport, ARefusalIsHeardAsAFailureAndNothingAsSent) {
  auto user = std::make_shared<UniversalUser>(UniversalUser{.id = "43", .acct = "halcy"});
  ReportDraft draft = open_report(*account_, user, nullptr);
  for (int status : {403, 500}) {
    SCOPED_TRACE(status);
    server_.on("POST", "/api/v1/reports", FakeResponse::error(status, "Refused by the server"));
    speech_->clear();
    EXPECT_FALSE(submit_report(*account_, draft, ReportChoice{}));
    EXPECT_THAT(speech_->texts(), ElementsAre("Error in Submit report: HTTP " + std::to_string(status) +
                                              ": Refused by the server"));
  }
  EXPECT_THAT(sounds(), Not(Contains("send")));
}

TEST_F(MastodonReport, AMentionsEntryIsReportedByItsPostsOwnId) {
  // An entry whose own id is not a status id, here a mentions entry, carries the post id in
  // kOriginalStatusId. That id is used both to read the thread and in status_ids[].
  StatusPtr post = halcy_post("notification-5");
  post->extras.set(mark::kOriginalStatusId, std::string(kThreadPost));
  ReportDraft draft = open_report(*account_, post->account, post);
  EXPECT_EQ(server_.requests_to("GET", std::string("/api/v1/statuses/") + kThreadPost + "/context").size(),
            1u);
  ASSERT_TRUE(submit_report(*account_, draft, ReportChoice{.posts_ticked = {true}}));
  EXPECT_THAT(form_values(reports().at(0), "status_ids[]"), ElementsAre(kThreadPost));
}

// The id is sent as one percent-encoded path segment, checked on the undecoded request target.
TEST_F(MastodonReport, TheThreadIsReadWithTheIdAsOnePathSegment) {
  StatusPtr post = halcy_post("1/../../accounts/2");
  open_report(*account_, post->account, post);
  bool seen = false;
  for (const auto& r : server_.requests())
    if (r.raw_target == "/api/v1/statuses/1%2F..%2F..%2Faccounts%2F2/context") seen = true;
  EXPECT_TRUE(seen);
}

TEST_F(MastodonReport, TheReportUserCommandFindsTheUserToReport) {
  StatusPtr post = halcy_post(kThreadPost);
  // One user: no question.
  EXPECT_EQ(choose_user_to_report(*account_, nullptr, post), post->account);
  EXPECT_THAT(ui_->shown(), IsEmpty());

  // A notification: its user first, then the post's; the choice decides.
  auto follower = std::make_shared<UniversalUser>(UniversalUser{.id = "88", .acct = "follower"});
  auto notification = std::make_shared<UniversalNotification>(
      UniversalNotification{.id = "n1", .type = "favourite", .account = follower, .status = post});
  // For a notification, its user comes first and then the post's author. The recorder cancels the
  // chooser, so nothing is returned.
  EXPECT_THAT(users_to_report(*account_, notification, nullptr), ElementsAre(follower, post->account));
  test::ChooserRecorder chooser;
  EXPECT_EQ(choose_user_to_report(*account_, notification, nullptr), nullptr);
  ASSERT_EQ(chooser.opened().size(), 1u);
  EXPECT_EQ(chooser.last().title, "Report User");
  EXPECT_EQ(chooser.last().prompt, "Select user to report");
  EXPECT_THAT(chooser.last().entries, ElementsAre(follower->acct, post->account->acct));
  EXPECT_THAT(chooser.last().user_records, ElementsAre(follower, post->account));

  // The account's own post: nobody to report.
  StatusPtr own = halcy_post("123");
  own->account = account_->signed_in_user();
  speech_->clear();
  EXPECT_EQ(choose_user_to_report(*account_, nullptr, own), nullptr);
  EXPECT_THAT(speech_->texts(), ElementsAre("No user found"));
}

TEST(ReportTarget, APostWithoutAnAuthorIsRefused) {
  test::ScopedRecordingSpeech speech;
  auto user = std::make_shared<UniversalUser>(UniversalUser{.id = "1", .acct = "a"});
  // An explicit user is returned as given; otherwise the post's author. A post without an author
  // gives nullptr and a spoken refusal.
  EXPECT_EQ(user_to_report(nullptr, user), user);
  EXPECT_EQ(
      user_to_report(std::make_shared<UniversalStatus>(UniversalStatus{.id = "2", .account = user}), nullptr),
      user);
  EXPECT_THAT(speech->texts(), IsEmpty());
  EXPECT_EQ(user_to_report(std::make_shared<UniversalStatus>(UniversalStatus{.id = "2"}), nullptr), nullptr);
  EXPECT_THAT(speech->texts(), ElementsAre("Cannot report: no user information available"));
}

// Alice's account signs in through a proxy that can hold its requests.
class BlueskyReport : public test::BlueskyAccountFixture {
 protected:
  // Puts a proxy in front of the local data server and has the account sign in through it, so the
  // test can read and answer its XRPC requests.
  std::string service_url() override {
    proxy_ = std::make_unique<test::XrpcProxy>(pds_);
    return proxy_->url();
  }
  void TearDown() override {
    account_.reset();  // before the proxy it talks through
    BlueskyAccountFixture::TearDown();
  }
  std::unique_ptr<test::XrpcProxy> proxy_;
};

TEST_F(BlueskyReport, APostReportCarriesThePostsCidAndIsHeardOnlyWhenTaken) {
  auto bob = test::sign_in(pds_, bob_);
  auto ref = bob->send_post("reportable");
  StatusPtr post;
  // Polls until the other user's new post can be read through the signed-in account's platform.
  ASSERT_TRUE(test::wait_until([&] { return (post = account_->platform->get_status(ref.uri)) != nullptr; }));
  ReportDraft draft = open_report(*account_, post->account, post);
  // On this network the draft has no legal row, no rules, no post list and no forward box.
  EXPECT_FALSE(draft.mastodon);
  std::vector<std::string> keys;
  for (const auto& c : draft.categories) keys.push_back(c.key);
  EXPECT_THAT(keys, ElementsAre("spam", "violation", "other"));
  EXPECT_TRUE(draft.rules.empty());
  EXPECT_FALSE(draft.has_post_list);
  EXPECT_TRUE(draft.forward_label.empty());

  // The local network has no moderation service: the refusal is heard under
  // the backend's name, and nothing is announced as sent.
  proxy_->clear();
  ReportChoice choice{.category_row = 1, .comment = " not allowed here "};
  EXPECT_FALSE(submit_report(*account_, draft, choice));
  // Exactly one createReport call is made, even though the service refuses it.
  auto sent = proxy_->requests("com.atproto.moderation.createReport");
  ASSERT_EQ(sent.size(), 1u);
  json body = json::parse(sent[0].body);
  // Row 1 maps to the violation reason, the comment is trimmed, and the subject is a strong
  // reference built from the post's own URI and CID.
  EXPECT_EQ(body["reasonType"], "com.atproto.moderation.defs#reasonViolation");
  EXPECT_EQ(body["reason"], "not allowed here");
  EXPECT_EQ(body["subject"],
            (json{{"$type", "com.atproto.repo.strongRef"}, {"uri", ref.uri}, {"cid", ref.cid}}));
  ASSERT_EQ(speech_->texts().size(), 1u);
  EXPECT_TRUE(speech_->texts()[0].starts_with("Error in report: ")) << speech_->texts()[0];
  EXPECT_THAT(sounds(), Not(Contains("send")));

  // A moderation service that takes it: "Report submitted" and the sound.
  proxy_->set_hook([&](const test::XrpcProxy::Seen& seen) -> std::optional<test::XrpcProxy::Answer> {
    if (seen.nsid != "com.atproto.moderation.createReport") return std::nullopt;
    json answer = json::parse(seen.body);
    answer["id"] = 1;
    answer["reportedBy"] = alice_.did;
    answer["createdAt"] = "2026-08-01T13:53:14.941Z";
    return test::XrpcProxy::Answer{200, answer.dump()};
  });
  speech_->clear();
  EXPECT_TRUE(submit_report(*account_, draft, choice));
  EXPECT_THAT(speech_->texts(), ElementsAre("Report submitted"));
  EXPECT_THAT(sounds(), Contains("send"));
}

TEST_F(BlueskyReport, AUserReportSendsTheAccountReference) {
  auto user = std::make_shared<UniversalUser>(UniversalUser{.id = bob_.did, .acct = bob_.handle});
  ReportDraft draft = open_report(*account_, user, nullptr);
  proxy_->clear();
  // Category row 0 is spam. A user report's subject is a repository reference by DID, and an empty
  // comment leaves out the "reason" field.
  submit_report(*account_, draft, ReportChoice{.category_row = 0});
  auto sent = proxy_->requests("com.atproto.moderation.createReport");
  ASSERT_EQ(sent.size(), 1u);
  json body = json::parse(sent[0].body);
  EXPECT_EQ(body["reasonType"], "com.atproto.moderation.defs#reasonSpam");
  EXPECT_EQ(body["subject"], (json{{"$type", "com.atproto.admin.defs#repoRef"}, {"did", bob_.did}}));
  EXPECT_FALSE(body.contains("reason"));
}

}  // namespace
}  // namespace quelto
