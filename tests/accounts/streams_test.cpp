/*
 * Drives the account's streams through a fake server and checks that the user stream's recorded
 * events (own posts, mentions, edits, deletions and notifications) reach Home, Sent, Mentions and
 * Notifications exactly once, with Home's cursor left on its item. A fake sleeper records every
 * reconnect wait under a name, and its budget of n lets n waits finish and holds the next one,
 * which is still recorded; tests read the waits to check each backoff policy. The last tests check
 * event framing, delete ids kept as text, and the Backoff and run_reconnecting rules on their own,
 * with no network. Tests that wait for results run the GUI side's posted work on each poll.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/streaming.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "app/application.h"
#include "net/errors.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using test::FakeResponse;
using test::FakeStream;
using test::RecordedRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kUserStream = "/api/v1/streaming/user";
// The two own posts in the recorded direct stream, compared as text throughout.
const std::string kOwnPost = "117024236332527350";  // an 18-digit id
const std::string kSecondPost = "117024236559579118";

// One string for each event the fixture's user stream recorded, in the order the server sent them.
std::vector<std::string> recorded(const char* fixture) {
  return FakeStream::fixture_events(fixture, kUserStream);
}

// An "update" event of a post with another id, to see that every event
// before it was handled.
std::string marker_event(const std::string& id) {
  // Keeps the data of the last event in the local fixture that has a data line.
  std::string data;
  for (const auto& piece : recorded("test_stream_user_local"))
    if (auto at = piece.find("data: "); at != std::string::npos) data = piece.substr(at + 6);
  // The marker is that recorded post with a new id; it is the user's own, so Home and Sent both
  // take it.
  auto post = nlohmann::json::parse(data);
  post["id"] = id;
  return "event: update\ndata: " + post.dump() + "\n\n";
}

std::vector<std::string> ids_of(const std::shared_ptr<Timeline>& tl) {
  std::vector<std::string> ids;
  for (const auto& item : tl->items_snapshot()) ids.push_back(item_key(item));
  return ids;
}

// Counts every occurrence, so a check for exactly once can tell one copy from two.
int count_of(const std::vector<std::string>& ids, const std::string& id) {
  return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

class Streams : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    // Turns streaming on before any account opens, and registers the user stream so that each test
    // can script its connections.
    app_.prefs->set("streaming", true);
    user_stream_ = server_.on_stream("GET", kUserStream);
  }

  // Runs posted work until `done`.
  bool pump_until(const std::function<bool()>& done) {
    return test::wait_until([&] {
      ui_->pump();
      return done();
    });
  }

  std::shared_ptr<FakeStream> user_stream_;
};

TEST_F(Streams, AnOwnPostReachesHomeAndSentOnceEach) {
  auto events = recorded("test_stream_user_local");
  user_stream_->script({{200, events, FakeStream::End::hold}});
  auto account = open();
  auto home = account->get_timeline_by_type(TimelineType::home);
  // Sent is the last timeline the account opens; the next line guards that order by checking its
  // name.
  auto sent = account->timelines_snapshot().back();
  ASSERT_EQ(sent->name, "Sent");
  const std::string id = "117024248092393661";
  // Waits for both timelines, because each takes the post on its own.
  ASSERT_TRUE(pump_until([&] { return count_of(ids_of(sent), id) > 0 && count_of(ids_of(home), id) > 0; }));
  EXPECT_EQ(count_of(ids_of(home), id), 1);
  EXPECT_EQ(count_of(ids_of(sent), id), 1);
  // An own post is not a mention, so Mentions stays empty.
  EXPECT_THAT(ids_of(account->get_timeline_by_type(TimelineType::mentions)), IsEmpty());

  // The request carries the token and asks for events, and nothing else of
  // ours (no user agent).
  auto request = server_.requests_to("GET", kUserStream).at(0);
  EXPECT_EQ(request.headers.get("Authorization"), "Bearer the-token");
  EXPECT_EQ(request.headers.get("Accept"), "text/event-stream");
  EXPECT_FALSE(request.headers.contains("User-Agent"));
}

// The recorded user stream: an own post, a mention, another own post, a
// second mention, the edit of the first post and its deletion.
class RecordedUserStream : public Streams, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordedUserStream, EditsDeletesAndMentionsReachEveryTimeline) {
  const bool mentions_in_notifications = GetParam();
  store({{"mentions_in_notifications", mentions_in_notifications}});
  server_.on("GET", "/api/v1/timelines/home",
             FakeResponse::from_fixture("test_home_tl", "GET", "/api/v1/timelines/home"));
  auto events = recorded("test_stream_user_direct");
  // A follow notification, then a last post that shows everything before it
  // was handled.
  auto follow = nlohmann::json::parse(events[1].substr(events[1].find("data: ") + 6));
  follow["id"] = "99";
  follow["type"] = "follow";
  follow.erase("status");
  std::vector<std::string> first(events.begin(), events.begin() + 5);  // up to the edit
  first.push_back("event: notification\ndata: " + follow.dump() + "\n\n");
  first.push_back(marker_event("1"));
  std::vector<std::string> rest = {events[5]};  // the deletion
  rest.push_back(marker_event("2"));

  // The stream's first connection ends at once; the recorded events come
  // on the next ones, once Home holds its first page.
  user_stream_->script({{200, {}, FakeStream::End::close},
                        {200, first, FakeStream::End::close},
                        {200, rest, FakeStream::End::hold}});
  // With a budget of 0 the first reconnect wait is held, so the second connection, which carries
  // the recorded events, starts only when the test allows it, after Home has its first page.
  sleeper_.set_budget("stream", 0);
  auto account = open();
  auto home = account->get_timeline_by_type(TimelineType::home);
  auto sent = account->timelines_snapshot().back();
  ASSERT_TRUE(test::wait_until([&] { return !home->is_initial(); }));
  // The held wait shows that the first, empty connection has ended.
  ASSERT_TRUE(sleeper_.wait_for_waits("stream", 1));
  // Read before any streamed post arrives, so the checks below can see that the cursor stays on
  // this item while posts are added above it.
  const std::string first_of_page = ids_of(home).at(0);
  sleeper_.set_budget("stream", 1);  // the second connection, and no third yet
  // Marker 1 is the last event of the second connection, so once it is in Home every event before
  // it has been handled.
  ASSERT_TRUE(pump_until([&] { return count_of(ids_of(home), "1") == 1; }));

  // Both own posts reached Home (at the top, the cursor kept on its item)
  // and Sent; the edit replaced the first in place.
  auto home_ids = ids_of(home);
  EXPECT_EQ(count_of(home_ids, kOwnPost), 1);
  EXPECT_EQ(count_of(ids_of(sent), kOwnPost), 1);
  EXPECT_EQ(count_of(ids_of(sent), kSecondPost), 1);
  EXPECT_EQ(ids_of(home)[static_cast<size_t>(home->index_snapshot())], first_of_page);
  for (const auto& item : home->items_snapshot())
    if (item_key(item) == kOwnPost) {
      // The edit event replaced the post's content, and the post still appears only once in Home.
      EXPECT_EQ(item_status(item)->content, "<p>only real animals respond.</p>");
    }

  // Mentions carry the notification's id and their post's own id.
  auto mentions = account->get_timeline_by_type(TimelineType::mentions)->items_snapshot();
  ASSERT_EQ(mentions.size(), 2u);
  std::vector<std::string> mention_ids = {item_key(mentions[0]), item_key(mentions[1])};
  EXPECT_THAT(mention_ids, ::testing::UnorderedElementsAre("14", "16"));
  for (const auto& item : mentions) {
    auto post = item_status(item);
    const std::string expected = item_key(item) == "14" ? "117024236408130890" : "117024236635443611";
    EXPECT_EQ(post->extras.get_text(mark::kOriginalStatusId), expected);
  }
  auto notifications = ids_of(account->get_timeline_by_type(TimelineType::notifications));
  // With the option on, both mentions also show in Notifications beside the follow; with it off,
  // only the follow does.
  if (mentions_in_notifications)
    EXPECT_THAT(notifications, ::testing::UnorderedElementsAre("14", "16", "99"));
  else
    EXPECT_THAT(notifications, ElementsAre("99"));

  // The deletion (a bare 18-digit id) takes the post out of every
  // timeline; the cursor stays on the item it was on.
  sleeper_.set_budget("stream", 1);
  ASSERT_TRUE(pump_until([&] { return count_of(ids_of(home), "2") == 1; }));
  EXPECT_EQ(count_of(ids_of(home), kOwnPost), 0);
  EXPECT_EQ(count_of(ids_of(sent), kOwnPost), 0);
  EXPECT_EQ(count_of(ids_of(sent), kSecondPost), 1);
  EXPECT_EQ(ids_of(home)[static_cast<size_t>(home->index_snapshot())], first_of_page);
  // No step of the run was reported as an error.
  EXPECT_THAT(app_.errors(), IsEmpty());
}

// Runs the recorded stream test once for each value of the option.
INSTANTIATE_TEST_SUITE_P(MentionsInNotifications, RecordedUserStream, ::testing::Bool());

// A streamed post reaches Home on the GUI thread (here, the thread that
// pumps the posted work). With position sync on, the marker is still read,
// but by a worker: a marker request the server holds never keeps the GUI
// thread waiting, and the merge writes no preferences file.
TEST_F(Streams, AStreamedPostToHomeMakesNoRequestAndNoFileWriteOnTheGuiThread) {
  app_.prefs->set("sync_timeline_position", true);
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
  // The handler blocks only after held is set, so the marker reads made while the account opens
  // are answered at once; a held request waits up to five seconds for released.
  server_.on("GET", "/api/v1/markers", [&](const RecordedRequest&) {
    std::unique_lock lock(mutex);
    if (held) changed.wait_for(lock, std::chrono::seconds(5), [&] { return released; });
    return FakeResponse::json({{"home", {{"last_read_id", "1"}}}});
  });
  auto account = open();
  auto home = account->get_timeline_by_type(TimelineType::home);
  ASSERT_TRUE(pump_until([&] {
    for (auto& tl : account->timelines_snapshot())
      if (tl->is_initial() || tl->is_loading()) return false;
    return user_stream_->connections() > 0;
  }));
  // The marker requests counted so far, so that a new request after the push can be told apart
  // from them.
  const auto markers_before = server_.requests_to("GET", "/api/v1/markers").size();
  auto file_text = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The file texts and the received count are taken before the push, to be compared with their
  // values after it.
  const std::string app_file = file_text(app_.prefs->config_file());
  const std::string account_file = file_text(account->prefs.config_file());
  const auto received = app_.prefs->get<long long>("statuses_received", 0);
  {
    std::lock_guard lock(mutex);
    held = true;
  }

  const std::string id = "117099999999999999";
  user_stream_->push(marker_event(id));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return count_of(ids_of(home), id) == 1; }));
  // The worker's marker request arrives while the GUI thread is free.
  ASSERT_TRUE(test::wait_until([&] {
    ui_->pump();
    return server_.requests_to("GET", "/api/v1/markers").size() > markers_before;
  }));
  // Three seconds is shorter than the five the held request can wait, so passing shows that the
  // GUI thread did not wait on the marker request.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3))
      << "the GUI thread never waited for the held marker request";
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  // Frees the held request before wait_idle, so the timeline does not sit out the five-second
  // hold.
  changed.notify_all();
  home->wait_idle();
  // The post is the user's own: Home and Sent both count it.
  EXPECT_EQ(app_.prefs->get<long long>("statuses_received", 0), received + 2);
  // statuses_received changed in memory, yet neither preferences file was written.
  EXPECT_EQ(file_text(app_.prefs->config_file()), app_file);
  EXPECT_EQ(file_text(account->prefs.config_file()), account_file);
}

TEST_F(Streams, AConnectionDroppedMidEventLosesNoWholeEvent) {
  auto events = recorded("test_stream_user_direct");
  const std::string& mention = events[1];
  // The first connection sends the first own post and half of the mention, then drops; the second
  // sends the whole mention, the second own post and a marker. The half mention is thrown away and
  // never joined to the next connection's data.
  user_stream_->script({{200, {events[0], mention.substr(0, mention.size() / 2)}, FakeStream::End::drop},
                        {200, {mention, events[2], marker_event("1")}, FakeStream::End::hold}});
  auto account = open();
  auto home = account->get_timeline_by_type(TimelineType::home);
  ASSERT_TRUE(pump_until([&] { return count_of(ids_of(home), "1") == 1; }));
  EXPECT_EQ(count_of(ids_of(home), kOwnPost), 1);
  EXPECT_EQ(count_of(ids_of(home), kSecondPost), 1);
  // Mention 14 appears once, so the cut half was not filed as an event.
  EXPECT_THAT(ids_of(account->get_timeline_by_type(TimelineType::mentions)), ElementsAre("14"));
  EXPECT_EQ(user_stream_->connections(), 2);
  // A broken connection is a passing trouble: two seconds, not counted.
  EXPECT_THAT(sleeper_.waits("stream"), ElementsAre(2000));
}

TEST_F(Streams, ALineThatIsNotUtf8CostsItsEventAndNotTheConnection) {
  // A post whose data line holds a byte that is not UTF-8, then a good post.
  std::string spoiled = marker_event("2");
  // Inserted at the start of the data, so that event's JSON cannot be read.
  spoiled.insert(spoiled.find("data: ") + 6, "\xC3\x28 ");
  user_stream_->script({{200, {spoiled, marker_event("3")}, FakeStream::End::hold}});
  auto account = open();
  auto home = account->get_timeline_by_type(TimelineType::home);
  ASSERT_TRUE(pump_until([&] { return count_of(ids_of(home), "3") == 1; }));
  EXPECT_EQ(count_of(ids_of(home), "2"), 0);
  // Still one connection and no wait: the bad line cost only post 2.
  EXPECT_EQ(user_stream_->connections(), 1);
  EXPECT_THAT(sleeper_.waits("stream"), IsEmpty());
}

TEST_F(Streams, AServerThatAcceptsAndDropsEveryConnectionIsReported) {
  // Each connection is accepted (a heartbeat comes) and then cut off before
  // any event: that is no working stream, and it is told like refusals.
  user_stream_->script({{200, {":)\n"}, FakeStream::End::drop}});
  // With a budget of 5, five waits finish and the sixth is recorded and held.
  sleeper_.set_budget("stream", 5);
  auto account = open();
  ASSERT_TRUE(sleeper_.wait_for_waits("stream", 6));
  auto waits = sleeper_.waits("stream");
  waits.resize(6);
  // The waits double from 5 s, and after the fourth the count starts again at the user policy's
  // 2.5 s; the fifth failure reaches the limit, so the loss is spoken once.
  EXPECT_THAT(waits, ElementsAre(5000, 10000, 20000, 40000, 2500, 5000));
  auto spoken = speech_->texts();
  EXPECT_EQ(std::count(spoken.begin(), spoken.end(), "Stream connection lost"), 1);
}

TEST_F(Streams, ServerErrorsBackOffAndTheFifthIsSpoken) {
  // Every connection is answered with 502.
  user_stream_->script({{502, {}, FakeStream::End::close}});
  sleeper_.set_budget("stream", 9);
  auto account = open();
  ASSERT_TRUE(sleeper_.wait_for_waits("stream", 10));
  auto waits = sleeper_.waits("stream");
  waits.resize(10);
  // Ten failures reach the limit twice, at the fifth and at the tenth, and each time the loss is
  // spoken once.
  EXPECT_THAT(waits, ElementsAre(5000, 10000, 20000, 40000, 2500, 5000, 10000, 20000, 40000, 2500));
  auto spoken = speech_->texts();
  EXPECT_EQ(std::count(spoken.begin(), spoken.end(), "Stream connection lost"), 2);
}

TEST_F(Streams, ARefusedTokenEndsTheStreamAndIsReportedOnce) {
  user_stream_->script({{401, {}, FakeStream::End::close}});
  auto account = open();
  ASSERT_TRUE(user_stream_->wait_for_connections(1));
  // A 401 ends the stream: no wait is taken, no second connection is tried, and one error is
  // logged.
  ASSERT_TRUE(test::wait_until([&] { return !account->stream_running(); }));
  EXPECT_EQ(user_stream_->connections(), 1);
  auto errors = app_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("Error in User stream: HTTP 401"));
  EXPECT_THAT(sleeper_.waits("stream"), IsEmpty());
}

TEST_F(Streams, ACleanEndOrASilentServerReconnectsAfterAPause) {
  // Sets the silence limit to 300 ms, so the held second connection is judged silent quickly.
  settings_.timing.silence = std::chrono::milliseconds(300);
  user_stream_->script({{200, {":)\n"}, FakeStream::End::close}, {200, {}, FakeStream::End::hold}});
  sleeper_.set_budget("stream", 2);
  auto account = open();
  ASSERT_TRUE(sleeper_.wait_for_waits("stream", 3));
  // One second after the clean end, two after the silent connection.
  auto waits = sleeper_.waits("stream");
  EXPECT_EQ(waits[0], 1000);
  EXPECT_EQ(waits[1], 2000);
  // Neither case is spoken, since neither counts as a failure to report.
  EXPECT_THAT(speech_->texts(), IsEmpty());
}

TEST_F(Streams, APostPushedIntoAUserTimelinePassesItsFilter) {
  // The account search answers with me_json(), so the user timelines below open for that account.
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(nlohmann::json::array({me_json()})));
  // The post comes on the second connection, once the timelines are open.
  user_stream_->script(
      {{200, {}, FakeStream::End::close}, {200, {marker_event("7")}, FakeStream::End::hold}});
  sleeper_.set_budget("stream", 0);
  auto account = open();
  ASSERT_TRUE(sleeper_.wait_for_waits("stream", 1));
  // Opens the media-only and no-boosts views of mastodonpy_test; each is the newest timeline right
  // after it opens.
  ASSERT_EQ(user_timeline_user(*account, "mastodonpy_test", std::string("posts_with_media")), true);
  auto media = account->timelines_snapshot().back();
  ASSERT_EQ(user_timeline_user(*account, "mastodonpy_test", std::string("posts_no_boosts")), true);
  auto no_boosts = account->timelines_snapshot().back();
  ASSERT_TRUE(test::wait_until([&] { return !media->is_initial() && !no_boosts->is_initial(); }));
  sleeper_.set_budget("stream", 1);
  auto home = account->get_timeline_by_type(TimelineType::home);
  ASSERT_TRUE(pump_until([&] { return count_of(ids_of(home), "7") == 1; }));
  // The streamed post went through each timeline's filter: the media view rejected it and the
  // no-boosts view kept it.
  EXPECT_THAT(ids_of(media), IsEmpty());
  EXPECT_THAT(ids_of(no_boosts), ElementsAre("7"));
}

TEST_F(Streams, AHashtagSearchAndAListStreamOfTheirOwn) {
  user_stream_->script({{200, {}, FakeStream::End::hold}});
  auto tag = server_.on_stream("GET", "/api/v1/streaming/hashtag");
  tag->script({{200, {marker_event("5")}, FakeStream::End::hold}});
  auto list = server_.on_stream("GET", "/api/v1/streaming/list");
  list->script({{200, {}, FakeStream::End::hold}});
  auto account = open();
  // The double hash still finds the tag cats; the stream request below names the tag without any
  // hash.
  search(*account, "##cats");
  auto found = account->timelines_snapshot().back();
  list_timeline(*account, "Friends", "42");
  ASSERT_TRUE(pump_until([&] { return count_of(ids_of(found), "5") == 1; }));
  ASSERT_TRUE(list->wait_for_connections(1));
  auto tag_request = server_.requests_to("GET", "/api/v1/streaming/hashtag").at(0);
  EXPECT_EQ(tag_request.raw_target, "/api/v1/streaming/hashtag?tag=cats");
  // The hashtag stream is requested without the token, while the list stream carries it.
  EXPECT_FALSE(tag_request.headers.contains("Authorization"));
  auto list_request = server_.requests_to("GET", "/api/v1/streaming/list").at(0);
  EXPECT_EQ(list_request.raw_target, "/api/v1/streaming/list?list=42");
  EXPECT_EQ(list_request.headers.get("Authorization"), "Bearer the-token");
  // A plain search keeps no stream.
  search(*account, "cats");
  EXPECT_FALSE(account->timelines_snapshot().back()->supports_streaming());
}

TEST_F(Streams, ATimelineStreamStopsAfterTenFailures) {
  user_stream_->script({{200, {}, FakeStream::End::hold}});
  auto tag = server_.on_stream("GET", "/api/v1/streaming/hashtag");
  tag->script({{502, {}, FakeStream::End::close}});
  auto account = open();
  search(*account, "#cats");
  auto found = account->timelines_snapshot().back();
  ASSERT_TRUE(tag->wait_for_connections(1));
  ASSERT_TRUE(test::wait_until([&] { return !found->stream_running(); }));
  // Ten connections but nine waits: at the tenth failure the timeline policy gives up instead of
  // waiting.
  EXPECT_EQ(tag->connections(), 10);
  EXPECT_THAT(sleeper_.waits("timeline stream"),
              ElementsAre(5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000));
}

// --- framing ----------------------------------------------------------------------

TEST(StreamReconnecting, AConnectionWorksOnceItDeliversAnEventOrStaysUpAMinute) {
  using namespace std::chrono;
  struct Case {
    std::string what;
    bool delivers;
    seconds up;
    std::vector<long long> waits;  // after three connections that break
  };
  // A connection that delivered an event, or that stayed up 60 s, has worked; breaking it then
  // waits 2 s each time. A connection that never worked backs off from 5 s and doubles, even at 59
  // s.
  const std::vector<Case> cases = {
      {"accepted, nothing, cut off at once", false, 0s, {5000, 10000, 20000}},
      {"accepted, nothing, cut off after 59 s", false, 59s, {5000, 10000, 20000}},
      {"accepted, quiet for a minute, then cut off", false, 60s, {2000, 2000, 2000}},
      {"an event, then cut off at once", true, 0s, {2000, 2000, 2000}},
  };
  for (const auto& c : cases) {
    // A fake clock that only the connection moves, so each connection's time up is exact.
    steady_clock::time_point now{};
    std::vector<long long> waits;
    std::stop_source stop;
    ReconnectPolicy policy;
    policy.name = c.what;
    policy.backoff = Backoff::user_stream();
    // The judge calls the thrown NetworkError passing in every case, yet the first two cases still
    // back off from 5 s, so a connection that never worked counts its failure whatever the judge
    // says.
    policy.judge = [](const std::exception& e) {
      return is_network_error(e) ? StreamFailure::passing : StreamFailure::counted;
    };
    policy.now = [&] { return now; };
    policy.wait = [&](milliseconds delay) {
      waits.push_back(delay.count());
      // The third wait requests a stop, and returning false then ends run_reconnecting after three
      // breaks.
      if (waits.size() == 3) stop.request_stop();
      return !stop.stop_requested();
    };
    run_reconnecting(
        [&](const StreamProgress& progress) -> StreamEnd {
          progress.accepted();
          if (c.delivers) progress.delivered();
          // Advances the clock by the connection's time up before the connection breaks with a
          // network error.
          now += c.up;
          throw NetworkError(network_failure_text(56), 56, false);
        },
        policy, stop.get_token());
    EXPECT_EQ(waits, c.waits) << c.what;
  }
}

TEST(StreamFraming, EventsAreFramedAsTheServerSendsThem) {
  std::vector<StreamEvent> events;
  StreamEventFramer framer([&](const StreamEvent& e) { events.push_back(e); });
  // Comment lines, blank lines and an event name with no data dispatch nothing. Values are trimmed
  // of surrounding spaces, and two data lines join with a newline, so only two events come out.
  for (std::string_view line :
       {":)", "event: update", "data: {\"a\":", "data:  1}  ", "", ": thump", "", "data: 2", "",
        "event: delete", "", "event:  delete ", "data: 117024236332527350", ""})
    framer.feed_line(line);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "update");
  EXPECT_EQ(events[0].data, "{\"a\":\n1}");
  EXPECT_EQ(events[1].name, "delete");
  EXPECT_EQ(delete_id_of(events[1].data), "117024236332527350");
}

TEST(StreamFraming, DeleteIdsStayTextDigitForDigit) {
  // 9223372036854775807 is the largest signed 64-bit value; ids come back as the same text, and a
  // quoted id loses its quotes.
  EXPECT_EQ(delete_id_of("9223372036854775807"), "9223372036854775807");
  EXPECT_EQ(delete_id_of("1234567890123456789"), "1234567890123456789");
  EXPECT_EQ(delete_id_of("\"117024236332527350\""), "117024236332527350");
  // Data that is not JSON gives no id, and decode_payload yields nothing for it.
  EXPECT_EQ(delete_id_of("{not json"), std::nullopt);
  EXPECT_FALSE(decode_payload("{not json"));
}

TEST(StreamBackoff, UserAndTimelineStreamsWaitAsTheyShould) {
  std::vector<long long> user, own;
  const Backoff user_backoff(Backoff::user_stream()), own_backoff(Backoff::timeline_stream());
  // wait_after(0) is the wait after the count starts again at the limit: half of the first wait,
  // 2500 against 5000.
  for (int count : {1, 2, 3, 4, 0}) user.push_back(user_backoff.wait_after(count).count());
  for (int count = 1; count <= 9; ++count) own.push_back(own_backoff.wait_after(count).count());
  EXPECT_THAT(user, ElementsAre(5000, 10000, 20000, 40000, 2500));
  EXPECT_THAT(own, ElementsAre(5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000));
  // This text counts as network trouble despite its capital R, while an HTTP status text does not.
  EXPECT_TRUE(names_network_trouble("Connection Reset by peer"));
  EXPECT_FALSE(names_network_trouble("HTTP 502: Bad Gateway"));
}

// A run of failures under each policy: the user stream's count starts
// again at its fifth failure, a timeline's stream gives up at its tenth,
// and an accepted connection between failures starts either count afresh.
TEST(StreamBackoff, RunsOfFailuresFollowEachPolicy) {
  struct Case {
    const char* name;
    Backoff::Policy policy;
    int failures;
    std::vector<long long> waits;  // -1: gives up there
    std::vector<int> limits;       // the failures that reached the limit
  };
  const std::vector<Case> cases{
      {"user",
       Backoff::user_stream(),
       11,
       {5000, 10000, 20000, 40000, 2500, 5000, 10000, 20000, 40000, 2500, 5000},
       {5, 10}},
      {"timeline",
       Backoff::timeline_stream(),
       10,
       {5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000, 300000, -1},
       {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Backoff backoff(c.policy);
    std::vector<long long> waits;
    std::vector<int> limits;
    for (int failure = 1; failure <= c.failures; ++failure) {
      // Each failure gives its wait and tells whether it reached the limit and whether to give up.
      const Backoff::Step step = backoff.fail();
      // A step that gives up is recorded as -1.
      waits.push_back(step.give_up ? -1 : step.wait.count());
      if (step.limit_reached) limits.push_back(failure);
    }
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(limits, c.limits);

    Backoff again(c.policy);
    again.fail();
    again.fail();
    again.reset();
    // A reset after two failures makes the next failure wait 5 s again, like the first.
    EXPECT_EQ(again.fail().wait.count(), 5000);
  }
}

}  // namespace
}  // namespace quelto
