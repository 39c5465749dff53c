// The whole send of the compose window against the fake Mastodon server,
// which answers with recorded responses: what goes to the server for each
// kind of post, the uploads and their processing, the counters, sounds and
// speech, where the new post lands, and failures that leave a second send
// working.

#include "compose/send.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/account_timelines.h"
#include "accounts/timeline.h"
#include "models/status.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"
#include "support/fake_mastodon.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::FakeStream;
using test::fixture_body;
using test::RecordedRequest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The recorded post the server answers a new post with.
constexpr const char* kPostedId = "117020586180926938";
// The recorded media upload and its id.
constexpr const char* kMediaId = "117020575776246986";

// Opens a Mastodon account against the fake server, answering new posts with the recorded post
// from test_status_edit, and waits until its first loads have settled. Speech, recorded requests
// and the sound count are then reset, so each test sees only what its own sends cause.
class MastodonSend : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    // Set before the account is opened, so it opens with the streaming preference off.
    app_.prefs->set("streaming", false);
    server_.on("POST", "/api/v1/statuses",
               FakeResponse::from_fixture("test_status_edit", "POST", "/api/v1/statuses"));
    // Every first load's worker has ended, its "ready" sound included.
    account_ = open_settled();
    speech_->clear();
    server_.clear_requests();
    // Sounds are counted, not cleared, and sounds() returns only those after this offset; a test
    // that loads timelines itself moves the offset again.
    sounds_at_start_ = AccountTestBase::sounds().size();
  }

  // The sounds played since the account was ready.
  std::vector<std::string> sounds() {
    auto all = AccountTestBase::sounds();
    return {all.begin() + static_cast<std::ptrdiff_t>(sounds_at_start_), all.end()};
  }

  // Sends and waits for the outcome, as the window would get it.
  SendOutcome send(ComposeForm form) {
    // The callback writes into these locals by reference, and it must run exactly once. The waits
    // below keep the locals alive until it has run.
    std::optional<SendOutcome> outcome;
    int calls = 0;
    start_send(*account_, std::move(form), [&](SendOutcome o) {
      ++calls;
      outcome = std::move(o);
    });
    EXPECT_TRUE(wait_for_sends(std::chrono::seconds(20)));
    EXPECT_TRUE(ui_->wait_for_posted());
    ui_->pump();
    EXPECT_EQ(calls, 1);
    // A send that never reported yields a default SendOutcome, so the test fails on its kind
    // rather than on an empty optional.
    return outcome.value_or(SendOutcome{});
  }

  // A public post with the media list and schedule box present: the base most tests change.
  static ComposeForm post_form(const std::string& text) {
    ComposeForm form;
    form.mode = "post";
    form.text = text;
    form.visibility = "public";
    form.has_media_list = true;
    form.has_schedule_box = true;
    return form;
  }

  // A post of the recorded answers, as a timeline would hold it.
  static StatusPtr recorded_post(const std::string& fixture, const std::string& method,
                                 const std::string& path, int nth = 0) {
    // nth picks which recorded response of that method and path is used.
    return mastodon_status_to_universal(fixture_body(fixture, method, path, nth));
  }

  // Returns null when no user timeline named Sent exists; callers dereference it, so the account
  // must have one.
  std::shared_ptr<Timeline> sent() {
    for (const auto& tl : account_->timelines_snapshot())
      if (tl->type == TimelineType::user && tl->name == "Sent") return tl;
    return nullptr;
  }

  // Items that are not posts are skipped, so only post ids are collected.
  static std::vector<std::string> ids_in(const Timeline& tl) {
    std::vector<std::string> ids;
    for (const auto& item : tl.items_snapshot())
      if (auto post = item_status(item)) ids.push_back(post->id);
    return ids;
  }

  // The empty list is registered before the timeline is made, so any read of scheduled posts it
  // makes finds none.
  std::shared_ptr<Timeline> add_scheduled_timeline() {
    server_.on("GET", "/api/v1/scheduled_statuses", FakeResponse::json(json::array()));
    auto tl = Timeline::make(account_->timeline_host(), "Scheduled", TimelineType::scheduled);
    account_->add_timeline(tl);
    return tl;
  }

  // A counter never written reads as 0.
  std::int64_t counter(const std::string& key) { return app_.prefs->get<std::int64_t>(key, 0); }

  // A file to attach: bytes a text encoding would spoil.
  std::filesystem::path media_file(const std::string& name) {
    // The file keeps the name given, which is what the upload and the spoken texts report.
    auto path = home_.root() / name;
    test::write_file(path, kMediaBytes);
    return path;
  }

  // The upload answers as the server gave them (202 with no url yet), and
  // the state read: 206 while processing for `processing` reads, then the
  // finished attachment.
  void serve_media(int processing) {
    server_.on("POST", "/api/v2/media",
               FakeResponse::from_fixture("test_media_post_True", "POST", "/api/v2/media"));
    // The read count sits behind a shared_ptr, so every copy of the handler counts the same reads.
    // With processing = 2, reads 1 and 2 get 206 and the third gets the finished attachment: three
    // reads in all.
    auto reads = std::make_shared<int>(0);
    server_.on("GET", "/api/v1/media/*", [reads, processing](const RecordedRequest&) {
      // Post-increment: the comparison uses the count before this read.
      if ((*reads)++ < processing) {
        // A 206 carrying the upload's own body.
        return FakeResponse::json(fixture_body("test_media_post_True", "POST", "/api/v2/media"), 206);
      }
      return FakeResponse::from_fixture("test_media_post_True", "GET",
                                        std::string("/api/v1/media/") + kMediaId);
    });
  }

  size_t count_spoken(const std::string& text) {
    auto texts = speech_->texts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }

  // The length 23 is given because the literal holds a NUL, which would otherwise end the string
  // after 8 bytes. The CR LF, 0xff and "--boundary" bytes would change under any text conversion
  // or a multipart mix-up.
  inline static const std::string kMediaBytes = std::string("\x89PNG\r\n\x1a\n\0\x01\xff--boundary\r\n", 23);
  std::shared_ptr<AccountSession> account_;
  // The number of sounds already played when the test body began; see sounds().
  size_t sounds_at_start_ = 0;
};

// --- plain posts -----------------------------------------------------------------

TEST_F(MastodonSend, APostIsSentCountedSoundedAndPutIntoSent) {
  ComposeForm form = post_form("h\xc3\xa9llo \xe2\x9c\xa8");  // 7 characters, 11 bytes
  form.language = "en";
  form.spoiler_text = "careful";

  SendOutcome outcome = send(form);

  ASSERT_EQ(outcome.kind, SendOutcome::Kind::sent);
  ASSERT_TRUE(outcome.post);
  EXPECT_EQ(outcome.post->id, kPostedId);
  auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_EQ(posts.size(), 1u);
  json body = posts[0].json_body();
  // A plain post sends exactly these four fields: no media_ids, poll, scheduled_at or reply
  // target.
  EXPECT_EQ(
      body,
      (json{
          {"status", form.text}, {"visibility", "public"}, {"spoiler_text", "careful"}, {"language", "en"}}));
  // Characters are counted, not bytes: 7 for the 11 bytes. A post with no target is not a reply.
  EXPECT_EQ(counter("posts_sent"), 1);
  EXPECT_EQ(counter("replies_sent"), 0);
  EXPECT_EQ(counter("chars_sent"), 7);
  // The send's sound, then Sent's own as it takes the post.
  EXPECT_THAT(sounds(), ElementsAre("send_post", "user"));
  // The answered post lands in Sent under its recorded id.
  EXPECT_THAT(ids_in(*sent()), Contains(kPostedId));
}

// Needs no server. Direct visibility gives send_message for a post or a quote, a reply gives
// send_reply, an edit keeps send_post, and a message with no visibility gives send_message.
TEST_F(MastodonSend, TheSoundFollowsTheModeAndADirectVisibility) {
  struct Case {
    std::string mode;
    std::optional<std::string> visibility;
    std::string sound;
  };
  for (const Case& c :
       {Case{"post", "public", "send_post"}, Case{"post", "direct", "send_message"},
        Case{"reply", "unlisted", "send_reply"}, Case{"quote", "direct", "send_message"},
        Case{"edit", "private", "send_post"}, Case{"message", std::nullopt, "send_message"}}) {
    ComposeForm form;
    form.mode = c.mode;
    form.visibility = c.visibility;
    EXPECT_EQ(send_sound(form), c.sound) << c.mode;
  }
}

// --- replies ---------------------------------------------------------------------

TEST_F(MastodonSend, AReplyGoesToTheOriginalIdOfAMentionAndToTheHomeIdOfAPostFromElsewhere) {
  // Finds a post only for the remote post's url, returning the recorded post renumbered 4242 as
  // this server's id for it; any other query finds nothing.
  server_.on("GET", "/api/v2/search", [](const RecordedRequest& r) {
    json found = json::array();
    if (r.param("q") == std::optional<std::string>("https://other.example/@bob/1")) {
      json status = fixture_body("test_status_edit", "POST", "/api/v1/statuses");
      status["id"] = "4242";
      found.push_back(status);
    }
    return FakeResponse::json(
        json{{"statuses", found}, {"accounts", json::array()}, {"hashtags", json::array()}});
  });
  StatusPtr plain = recorded_post("test_status_post_with_quote", "POST", "/api/v1/statuses");
  StatusPtr mention = recorded_post("test_status_post_with_quote", "POST", "/api/v1/statuses");
  // A mention entry carries the notification's id, with the post's id under kOriginalStatusId; the
  // reply must go to the latter.
  mention->id = "900001";  // the notification's id
  mention->extras.set(mark::kOriginalStatusId, plain->id);
  StatusPtr remote = recorded_post("test_status_post_with_quote", "POST", "/api/v1/statuses");
  remote->id = "1";
  // A post from another server is known here by its url and instance, so its local id has to come
  // from the search.
  remote->url = "https://other.example/@bob/1";
  remote->extras.set(mark::kInstanceUrl, "https://other.example");

  struct Case {
    StatusPtr post;
    std::string target;
  };
  int sent_count = 0;
  for (const Case& c : {Case{plain, plain->id}, Case{mention, plain->id}, Case{remote, "4242"}}) {
    // Cleared per case, so posts[0] is this case's post.
    server_.clear_requests();
    ComposeForm form = post_form("@admin thanks");
    form.mode = "reply";
    form.status = c.post;
    ASSERT_EQ(send(form).kind, SendOutcome::Kind::sent);
    ++sent_count;
    auto posts = server_.requests_to("POST", "/api/v1/statuses");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].json_body().value("in_reply_to_id", ""), c.target);
  }
  // Every reply also counts as a post: three sends raise both counters to 3.
  EXPECT_EQ(counter("replies_sent"), sent_count);
  EXPECT_EQ(counter("posts_sent"), sent_count);
  auto played = sounds();
  EXPECT_EQ(std::count(played.begin(), played.end(), "send_reply"), 3);
}

// No search answer is set up, so the remote post's url finds nothing. The send fails before any
// post is made rather than replying to id 1.
TEST_F(MastodonSend, AReplyToAPostNoSearchFindsIsNotSentToAnotherServersId) {
  StatusPtr remote = recorded_post("test_status_post_with_quote", "POST", "/api/v1/statuses");
  remote->id = "1";
  remote->url = "https://other.example/@bob/1";
  remote->extras.set(mark::kInstanceUrl, "https://other.example");
  ComposeForm form = post_form("@bob hi");
  form.mode = "reply";
  form.status = remote;

  EXPECT_EQ(send(form).kind, SendOutcome::Kind::failed);

  EXPECT_THAT(server_.requests_to("POST", "/api/v1/statuses"), IsEmpty());
  EXPECT_THAT(speech_->texts(), Contains("Failed to send post"));
}

TEST_F(MastodonSend, AThreadBegunAsAPostRepliesToEachPartSentBeforeAndKeepsThePostSound) {
  auto answers = std::make_shared<int>(0);
  // Numbers the answers 1001, 1002 and 1003 in order, so each part's reply target can be told
  // apart.
  server_.on("POST", "/api/v1/statuses", [answers](const RecordedRequest&) {
    json post = fixture_body("test_status_edit", "POST", "/api/v1/statuses");
    post["id"] = std::to_string(1000 + ++*answers);
    return FakeResponse::json(post);
  });
  ComposeForm form = post_form("1/3");
  form.thread_mode = true;
  std::vector<std::optional<std::string>> targets;
  for (const char* text : {"1/3", "2/3", "3/3"}) {
    form.text = text;
    SendOutcome outcome = send(form);
    ASSERT_EQ(outcome.kind, SendOutcome::Kind::sent);
    // The first part has no in_reply_to_id, recorded as nullopt.
    targets.push_back(server_.last_request().json_body().contains("in_reply_to_id")
                          ? std::optional<std::string>(server_.last_request().json_body()["in_reply_to_id"])
                          : std::nullopt);
    form.status = outcome.post;  // what the window does before the next part
  }
  EXPECT_EQ(targets, (std::vector<std::optional<std::string>>{std::nullopt, "1001", "1002"}));
  EXPECT_EQ(counter("posts_sent"), 3);
  // The form stays in post mode, so every part plays send_post, yet the two parts with a target
  // count as replies.
  EXPECT_EQ(counter("replies_sent"), 2);
  auto played = sounds();
  EXPECT_EQ(std::count(played.begin(), played.end(), "send_post"), 3);
  EXPECT_EQ(std::count(played.begin(), played.end(), "send_reply"), 0);
}

// --- quotes ------------------------------------------------------------------------

TEST_F(MastodonSend, AQuoteNamesTheQuotedPostAndSendsNoWarningMediaOrSchedule) {
  json answer = fixture_body("test_status_post_with_quote", "POST", "/api/v1/statuses");
  server_.on("POST", "/api/v1/statuses", FakeResponse::json(answer));
  StatusPtr quoted = recorded_post("test_status_edit", "POST", "/api/v1/statuses");
  ComposeForm form = post_form("look at this");
  form.mode = "quote";
  form.status = quoted;
  // Set only to show it is dropped: a quote sends no spoiler_text, while its language is kept.
  form.spoiler_text = "ignored";
  form.language = "de";

  SendOutcome outcome = send(form);

  ASSERT_EQ(outcome.kind, SendOutcome::Kind::sent);
  auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_FALSE(posts.empty());
  json body = posts[0].json_body();
  EXPECT_EQ(body.value("quoted_status_id", ""), quoted->id);
  EXPECT_EQ(body.value("language", ""), "de");
  EXPECT_FALSE(body.contains("spoiler_text"));
  EXPECT_EQ(counter("quotes_sent"), 1);
  EXPECT_EQ(counter("replies_sent"), 0);
  // A quote that is not direct plays send_reply, then Sent's sound; it counts as a quote but not
  // as a reply.
  EXPECT_THAT(sounds(), ElementsAre("send_reply", "user"));
}

TEST_F(MastodonSend, AQuoteWithMediaIsRefusedRatherThanUploadingFilesItWouldDrop) {
  serve_media(0);
  ComposeForm form = post_form("look");
  form.mode = "quote";
  form.status = recorded_post("test_status_edit", "POST", "/api/v1/statuses");
  form.media = {{media_file("a.png").string(), ""}};

  // Refused before any request, the upload included; the refusal is the only text spoken.
  EXPECT_EQ(send(form).kind, SendOutcome::Kind::refused);

  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(speech_->texts(),
              ElementsAre("Media cannot be attached to a quote. Remove the media to send the quote."));
  EXPECT_EQ(counter("quotes_sent"), 0);
}

// --- edits ------------------------------------------------------------------------

TEST_F(MastodonSend, AnEditKeepsThePostsMediaAddsTheNewFileAndReplacesTheOldPostEverywhere) {
  // The post as it was before the edit, with its recorded attachment, in
  // Sent and in Home.
  StatusPtr before = recorded_post("test_status_update_with_media_edit", "POST", "/api/v1/statuses");
  // The existing attachment's id, which must come before the new upload's id in media_ids.
  const std::string kept = before->media_attachments.at(0).id;
  auto home = account_->get_timeline_by_type(TimelineType::home);
  sent()->load(false, false, {TimelineItem(before)});
  home->load(false, false, {TimelineItem(before)});
  // Moved past the sounds of loading Sent and Home, so only the edit's own sounds are checked.
  sounds_at_start_ = AccountTestBase::sounds().size();
  serve_media(0);
  // The PUT is answered with the recorded edit, which carries the new text.
  server_.on("PUT", "/api/v1/statuses/*",
             FakeResponse::from_fixture("test_status_update_with_media_edit", "PUT",
                                        "/api/v1/statuses/" + before->id));
  ComposeForm form = post_form("I have altered the media attachment. Pray I do not alter it further.");
  form.mode = "edit";
  form.status = before;
  form.media = {{media_file("b.png").string(), ""}};

  SendOutcome outcome = send(form);

  ASSERT_EQ(outcome.kind, SendOutcome::Kind::sent);
  // An edit is a PUT to the post's own id and posts nothing new.
  auto edits = server_.requests_to("PUT", "/api/v1/statuses/" + before->id);
  ASSERT_EQ(edits.size(), 1u);
  json body = edits[0].json_body();
  EXPECT_EQ(body["media_ids"], (json{kept, kMediaId}));
  // The post had no poll, so none is sent.
  EXPECT_FALSE(body.contains("poll"));
  EXPECT_THAT(server_.requests_to("POST", "/api/v1/statuses"), IsEmpty());
  // Each timeline holds the post once, with the edited text: it is replaced in place, not added
  // beside the old one.
  for (const auto& tl : {sent(), home}) {
    auto ids = ids_in(*tl);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), before->id), 1) << tl->name;
    StatusPtr now = tl->find_post(before->id);
    ASSERT_TRUE(now);
    EXPECT_NE(now->text.find("Pray I do not alter it further"), std::string::npos) << tl->name;
  }
  // A replaced post is no new arrival: no timeline sounds for it.
  EXPECT_THAT(sounds(), ElementsAre("send_post"));
}

TEST_F(MastodonSend, AnEditSendsThePollBackWithTheTimeItHasLeft) {
  json recorded = fixture_body("test_polls", "POST", "/api/v1/statuses");
  // The recorded poll is given an end two hours from now, in UTC text with milliseconds, so the
  // edit has time left to send back.
  const auto ends = std::chrono::system_clock::now() + std::chrono::hours(2);
  const std::time_t ends_at = std::chrono::system_clock::to_time_t(ends);
  char text[40];
  std::tm utc{};
  gmtime_r(&ends_at, &utc);
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  recorded["poll"]["expires_at"] = text;
  StatusPtr before = mastodon_status_to_universal(recorded);
  server_.on("PUT", "/api/v1/statuses/*", FakeResponse::json(recorded));
  ComposeForm form = post_form("nicer");
  form.mode = "edit";
  form.status = before;

  ASSERT_EQ(send(form).kind, SendOutcome::Kind::sent);

  auto edits = server_.requests_to("PUT", "/api/v1/statuses/" + before->id);
  ASSERT_EQ(edits.size(), 1u);
  json poll = edits[0].json_body().at("poll");
  EXPECT_EQ(poll["options"], (json{"four twenty", "sixty-nine"}));
  EXPECT_EQ(poll["multiple"], true);
  EXPECT_EQ(poll["hide_totals"], false);
  // expires_in is the time left: at most 7200 s, and above 7100 s to allow for the test's own run
  // time.
  EXPECT_GT(poll["expires_in"].get<int>(), 7100);
  EXPECT_LE(poll["expires_in"].get<int>(), 7200);
  // Neither the post nor the form has media, so media_ids is left out.
  EXPECT_FALSE(edits[0].json_body().contains("media_ids"));
}

TEST_F(MastodonSend, AnEditOfAPostWhosePollHasEndedIsRefusedRatherThanDroppingThePoll) {
  StatusPtr before = recorded_post("test_polls", "POST", "/api/v1/statuses");  // ended in August
  ComposeForm form = post_form("nicer");
  form.mode = "edit";
  form.status = before;

  // An ended poll cannot be sent back, so the edit is refused before any request instead of going
  // without it, and nothing is counted.
  EXPECT_EQ(send(form).kind, SendOutcome::Kind::refused);

  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_EQ(counter("posts_sent"), 0);
}

// --- direct messages ---------------------------------------------------------------

TEST_F(MastodonSend, AMessageGoesDirectToTheLookedUpUserAndCountsNothing) {
  // The search answers with the recorded account renamed admin, with id 5.
  json admin = fixture_body("test_account", "GET", "/api/v1/accounts/verify_credentials");
  admin["id"] = "5";
  admin["acct"] = admin["username"] = "admin";
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array({admin})));
  server_.on("POST", "/api/v1/statuses",
             FakeResponse::from_fixture("test_status_post_None_direct", "POST", "/api/v1/statuses"));
  ComposeForm form;
  form.mode = "message";
  // Given with a leading "@", which the lookup drops, so the search asks for "admin".
  form.recipient = "@admin";
  form.text = "Toot!";

  SendOutcome outcome = send(form);

  ASSERT_EQ(outcome.kind, SendOutcome::Kind::sent) << ::testing::PrintToString(speech_->texts());
  auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_EQ(posts.size(), 1u);
  // The handle is put before the text and visibility is direct; no other field is sent.
  EXPECT_EQ(posts[0].json_body(), (json{{"status", "@admin Toot!"}, {"visibility", "direct"}}));
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/accounts/search").at(0).param("q"), "admin");
  // Messages raise no counters, not even chars_sent.
  EXPECT_EQ(counter("posts_sent"), 0);
  EXPECT_EQ(counter("chars_sent"), 0);
  EXPECT_THAT(sounds(), ElementsAre("send_message", "user"));
  EXPECT_THAT(ids_in(*sent()), Contains(outcome.post->id));
}

// The lookup finds no account, so nothing is posted. The error sound and the failure text are the
// only outcome.
TEST_F(MastodonSend, AMessageToNobodyFailsWithoutSending) {
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array()));
  ComposeForm form;
  form.mode = "message";
  form.recipient = "nobody";
  form.text = "hello?";

  EXPECT_EQ(send(form).kind, SendOutcome::Kind::failed);

  EXPECT_THAT(server_.requests_to("POST", "/api/v1/statuses"), IsEmpty());
  EXPECT_THAT(sounds(), ElementsAre("error"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Failed to send post"));
}

// --- schedules ---------------------------------------------------------------------

ScheduleChoice local_choice(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

TEST_F(MastodonSend, AScheduledPostGoesIntoTheScheduledTimelineNotSent) {
  auto scheduled = add_scheduled_timeline();
  server_.on("POST", "/api/v1/statuses",
             FakeResponse::from_fixture("test_scheduled_status", "POST", "/api/v1/statuses"));
  ComposeForm form = post_form("please ensure adequate headroom");
  // Forty days ahead, far beyond the five-minute minimum.
  ScheduleChoice choice = local_choice(std::chrono::system_clock::now() + std::chrono::hours(24 * 40));
  form.schedule = choice;

  SendOutcome outcome = send(form);

  ASSERT_EQ(outcome.kind, SendOutcome::Kind::sent);
  auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_EQ(posts.size(), 1u);
  // The same choice checked again gives the same minute, so its UTC text must equal scheduled_at.
  auto check = check_schedule(choice, std::chrono::system_clock::now());
  ASSERT_TRUE(std::holds_alternative<std::chrono::sys_seconds>(check));
  EXPECT_EQ(posts[0].json_body().value("scheduled_at", ""),
            schedule_time_text(std::get<std::chrono::sys_seconds>(check)));
  ASSERT_EQ(scheduled->size(), 1u);
  StatusPtr pushed = item_status(scheduled->items_snapshot()[0]);
  // The entry carries the answer's scheduled id under kScheduledId and the text sent. Sent stays
  // empty, and the Scheduled timeline's sound follows send_post.
  EXPECT_EQ(pushed->extras.get_text(mark::kScheduledId), "1");
  EXPECT_EQ(pushed->text, "please ensure adequate headroom");
  EXPECT_TRUE(ids_in(*sent()).empty());
  EXPECT_THAT(sounds(), ElementsAre("send_post", "Scheduled"));
}

TEST_F(MastodonSend, AScheduleTooSoonIsRefusedAfterTheUploadsWithoutASound) {
  serve_media(0);
  ComposeForm form = post_form("soon");
  // Four minutes ahead, and less once local_choice drops the seconds, so short of the five minutes
  // needed.
  form.schedule = local_choice(std::chrono::system_clock::now() + std::chrono::minutes(4));
  form.media = {{media_file("a.png").string(), ""}};

  EXPECT_EQ(send(form).kind, SendOutcome::Kind::refused);

  // The upload happens before the schedule is checked, and the refusal plays no sound.
  EXPECT_EQ(server_.requests_to("POST", "/api/v2/media").size(), 1u);
  EXPECT_THAT(server_.requests_to("POST", "/api/v1/statuses"), IsEmpty());
  EXPECT_THAT(speech_->texts(), Contains("Scheduled time must be at least 5 minutes in the future"));
  EXPECT_THAT(sounds(), IsEmpty());
  EXPECT_EQ(counter("posts_sent"), 0);
}

// A thread with a schedule is refused before the upload, unlike a time too soon: there is no
// request at all.
TEST_F(MastodonSend, AScheduledThreadIsRefusedBeforeAnythingIsSent) {
  serve_media(0);
  ComposeForm form = post_form("1/3");
  form.thread_mode = true;
  form.schedule = local_choice(std::chrono::system_clock::now() + std::chrono::hours(48));
  form.media = {{media_file("a.png").string(), ""}};

  EXPECT_EQ(send(form).kind, SendOutcome::Kind::refused);

  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(speech_->texts(),
              ElementsAre("A thread cannot be scheduled. Uncheck Thread mode or Schedule post."));
}

// A post-mode form whose status is a scheduled post is refused before any request.
TEST_F(MastodonSend, AReplyToAScheduledPostIsRefused) {
  StatusPtr scheduled =
      scheduled_status_to_universal(fixture_body("test_scheduled_status", "POST", "/api/v1/statuses"));
  ComposeForm form = post_form("2/2");
  form.mode = "post";
  form.status = scheduled;

  EXPECT_EQ(send(form).kind, SendOutcome::Kind::refused);

  EXPECT_THAT(server_.requests(), IsEmpty());
}

// --- polls ----------------------------------------------------------------------------

TEST_F(MastodonSend, APollSendsItsFilledOptionsInOrderAndAnEmptyFirstOptionSendsAPlainPost) {
  server_.on("POST", "/api/v1/statuses",
             FakeResponse::from_fixture("test_polls", "POST", "/api/v1/statuses"));
  struct Case {
    std::array<std::string, 4> options;
    json expected;  // the poll member, null for none
  };
  // The filled options keep their order with the gaps removed. When the first option is empty no
  // poll member is sent at all, though three others are filled.
  const Case cases[] = {
      {{"four twenty", "", "sixty-nine", ""},
       json{{"options", {"four twenty", "sixty-nine"}},
            {"expires_in", 300},
            {"multiple", true},
            {"hide_totals", false}}},
      {{"", "b", "c", "d"}, nullptr},
  };
  for (const Case& c : cases) {
    server_.clear_requests();
    ComposeForm form = post_form("nice");
    form.poll = PollSettings{.expires_in = 300, .multiple = true, .hide_totals = false, .options = c.options};
    ASSERT_EQ(send(form).kind, SendOutcome::Kind::sent);
    auto posts = server_.requests_to("POST", "/api/v1/statuses");
    ASSERT_EQ(posts.size(), 1u);
    json body = posts[0].json_body();
    // The null default makes a missing poll compare equal to nullptr.
    EXPECT_EQ(body.value("poll", json()), c.expected);
    EXPECT_EQ(body.value("status", ""), "nice");
  }
}

// --- media ----------------------------------------------------------------------------

TEST_F(MastodonSend, AnUploadSendsTheFileAndItsAltTextAsTheServerReadsThem) {
  // Two reads while processing, then done.
  serve_media(2);
  ComposeForm form = post_form("LOL check this out");
  form.media = {{media_file("a.png").string(), "me when a cat"}};

  ASSERT_EQ(send(form).kind, SendOutcome::Kind::sent);

  auto uploads = server_.requests_to("POST", "/api/v2/media");
  ASSERT_EQ(uploads.size(), 1u);
  // The upload carries the account's bearer token and a multipart body.
  EXPECT_EQ(uploads[0].headers.get("Authorization"), "Bearer the-token");
  EXPECT_EQ(uploads[0].headers.get("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  ASSERT_EQ(uploads[0].files.size(), 2u);
  // Finds a part by name. A missing part is reported as a test failure and an empty part is
  // returned, so the other checks still run.
  auto part = [&](const std::string& name) {
    for (const auto& file : uploads[0].files)
      if (file.name == name) return file;
    ADD_FAILURE() << "no part " << name;
    return test::UploadedFile{};
  };
  test::UploadedFile file = part("file");
  EXPECT_EQ(file.filename, "a.png");
  EXPECT_EQ(file.content_type, "image/png");
  EXPECT_EQ(file.content, kMediaBytes);  // every byte, the NUL and CR LF included
  test::UploadedFile description = part("description");
  // The alt text goes as a plain field with no filename.
  EXPECT_EQ(description.filename, "");
  EXPECT_EQ(description.content, "me when a cat");
  // Two reads while processing, one once done, a second apart each.
  EXPECT_EQ(server_.requests_to("GET", std::string("/api/v1/media/") + kMediaId).size(), 3u);
  EXPECT_EQ(sleeper_.waits("media"), (std::vector<long long>{1000, 1000, 1000}));
  auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_EQ(posts.size(), 1u);
  // The post refers to the upload by its media id.
  EXPECT_EQ(posts[0].json_body()["media_ids"], json{kMediaId});
  EXPECT_THAT(speech_->texts(), Contains("Uploading a.png..."));
}

// With empty alt text the multipart body has only the file part.
TEST_F(MastodonSend, AnEmptyAltTextSendsNoDescription) {
  serve_media(0);
  ComposeForm form = post_form("no words");
  form.media = {{media_file("a.png").string(), ""}};

  ASSERT_EQ(send(form).kind, SendOutcome::Kind::sent);

  auto uploads = server_.requests_to("POST", "/api/v2/media");
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].files.size(), 1u);
  EXPECT_EQ(uploads[0].files[0].name, "file");
}

TEST_F(MastodonSend, ProcessingThatNeverEndsIsAskedSixtyTimesThenTimesOutAndNothingIsSent) {
  // Processing never ends within the test.
  serve_media(1000);
  ComposeForm form = post_form("never");
  form.media = {{media_file("a.png").string(), ""}, {media_file("b.png").string(), ""}};

  EXPECT_EQ(send(form).kind, SendOutcome::Kind::refused);

  // Reading stops after sixty attempts with sixty waits; progress is spoken twelve times over them
  // and the time-out once.
  EXPECT_EQ(server_.requests_to("GET", std::string("/api/v1/media/") + kMediaId).size(), 60u);
  EXPECT_EQ(sleeper_.waits("media").size(), 60u);
  EXPECT_EQ(count_spoken("Processing a.png..."), 12u);
  EXPECT_EQ(count_spoken("Timed out waiting for a.png to process"), 1u);
  // The second file is not uploaded after the first timed out.
  EXPECT_EQ(server_.requests_to("POST", "/api/v2/media").size(), 1u);
  EXPECT_THAT(server_.requests_to("POST", "/api/v1/statuses"), IsEmpty());
  // A time-out refuses the send with the error sound and no post counted.
  EXPECT_THAT(sounds(), ElementsAre("error"));
  EXPECT_EQ(counter("posts_sent"), 0);
}

// The server's 422 reason is spoken with its status code inside the failure text, and the send
// counts as refused, not failed.
TEST_F(MastodonSend, ARefusedUploadIsSpokenWithTheServersReason) {
  server_.on("POST", "/api/v2/media",
             FakeResponse::error(422, "File type of application/x-foo is not supported"));
  ComposeForm form = post_form("bad file");
  form.media = {{media_file("a.png").string(), ""}};

  EXPECT_EQ(send(form).kind, SendOutcome::Kind::refused);

  EXPECT_THAT(speech_->texts(),
              Contains("Failed to upload a.png: HTTP 422: File type of application/x-foo is not supported"));
  EXPECT_THAT(server_.requests_to("POST", "/api/v1/statuses"), IsEmpty());
}

// --- failures --------------------------------------------------------------------------

TEST_F(MastodonSend, AServerErrorOrADroppedConnectionFailsTheSendAndTheNextSendWorks) {
  // Two ways for the post request to fail: a 500, and a 200 whose body breaks off mid-JSON as the
  // connection drops.
  struct Case {
    std::string name;
    std::function<void()> break_server;
  };
  const Case cases[] = {
      {"500",
       [&] { server_.on("POST", "/api/v1/statuses", FakeResponse::error(500, "Internal Server Error")); }},
      {"dropped",
       [&] {
         // One scripted connection: status 200, an incomplete JSON piece, then the connection is
         // dropped.
         auto stream = server_.on_stream("POST", "/api/v1/statuses");
         stream->script({FakeStream::Connection{
             .status = 200, .pieces = {"{\"id\": \"1"}, .end = FakeStream::End::drop}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.break_server();
    // Cleared so that texts.back() is this case's last spoken text.
    speech_->clear();
    EXPECT_EQ(send(post_form("try")).kind, SendOutcome::Kind::failed);
    auto texts = speech_->texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Failed to send post");
    EXPECT_THAT(ids_in(*sent()), Not(Contains(kPostedId)));

    // Restores the recorded answer to show that a later send still works.
    server_.on("POST", "/api/v1/statuses",
               FakeResponse::from_fixture("test_status_edit", "POST", "/api/v1/statuses"));
    SendOutcome again = send(post_form("try again"));
    EXPECT_EQ(again.kind, SendOutcome::Kind::sent);
    // Removes the second send's post, so the next case's check that Sent lacks kPostedId starts
    // clean.
    sent()->remove_item(kPostedId);
  }
}

}  // namespace
}  // namespace quelto
