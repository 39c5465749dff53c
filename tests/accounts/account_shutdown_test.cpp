#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;
using test::FakeStream;
using test::RecordedRequest;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// A route whose first `answered` requests get an empty page and every
// later one is taken and held open, unanswered, until the test ends: a
// server that has stopped answering.
class HeldRoute {
 public:
  HeldRoute(test::FakeMastodonServer& server, const std::string& path, int answered)
      : state_(std::make_shared<State>()) {
    server.on("GET", path, [state = state_, answered](const RecordedRequest&) {
      std::unique_lock lock(state->mutex);
      if (++state->calls > answered) state->released_changed.wait(lock, [&] { return state->released; });
      return FakeResponse::json(nlohmann::json::array());
    });
  }
  ~HeldRoute() { release(); }
  HeldRoute(const HeldRoute&) = delete;
  HeldRoute& operator=(const HeldRoute&) = delete;

  void release() {
    {
      std::lock_guard lock(state_->mutex);
      state_->released = true;
    }
    state_->released_changed.notify_all();
  }
  // Waits until `count` requests came (the later ones are being held).
  bool wait_for_calls(int count) const {
    return test::wait_until([&] {
      std::lock_guard lock(state_->mutex);
      return state_->calls >= count;
    });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable released_changed;
    int calls = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

// How long `step` took, by the steady clock; written out so that runs
// show the figure.
std::chrono::milliseconds timed(const char* what, const std::function<void()>& step) {
  const auto started = std::chrono::steady_clock::now();
  step();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "[ measured ] " << what << ": " << took.count() << " ms" << std::endl;
  return took;
}

class AccountShutdown : public test::AccountTestBase {
 protected:
  // No failure reached the user: a cancelled request is no error.
  void expect_nothing_told() {
    EXPECT_THAT(app_.errors(), IsEmpty());
    EXPECT_THAT(speech_->texts(), IsEmpty());
    EXPECT_THAT(sounds(), Not(Contains("error")));
  }
};

TEST_F(AccountShutdown, AFirstLoadWaitingOnAServerThatNeverAnswersIsCutOff) {
  HeldRoute home(server_, "/api/v1/timelines/home", 0);
  auto account = open();
  ASSERT_TRUE(home.wait_for_calls(1));

  // The request would otherwise wait out its whole 30-second time-out.
  const auto took = timed("account shutdown, first load in flight", [&] { account->shutdown(); });
  EXPECT_LT(took, 2s);
  expect_nothing_told();
}

TEST_F(AccountShutdown, ARefreshAndStreamsOfAServerThatStoppedAnsweringAreCutOff) {
  app_.prefs->set("streaming", true);
  auto user_stream = server_.on_stream("GET", "/api/v1/streaming/user");
  user_stream->script({{200, {}, FakeStream::End::hold}});
  auto tag_stream = server_.on_stream("GET", "/api/v1/streaming/hashtag");
  tag_stream->script({{200, {}, FakeStream::End::hold}});
  // The first loads are answered; the refresh after them is not.
  HeldRoute home(server_, "/api/v1/timelines/home", 1);
  auto account = open();
  search(*account, "#cats");
  ASSERT_TRUE(user_stream->wait_for_connections(1));
  ASSERT_TRUE(tag_stream->wait_for_connections(1));
  // A refresh passes over a timeline whose first load is still finishing;
  // let Home's end before the cycle that must reach the held route.
  auto home_timeline = account->get_timeline_by_type(TimelineType::home);
  ASSERT_TRUE(home_timeline);
  ASSERT_TRUE(test::wait_until([&] { return !home_timeline->is_loading(); }));
  sleeper_.tick();
  ASSERT_TRUE(home.wait_for_calls(2));

  const auto took = timed("account shutdown, refresh and two streams waiting", [&] { account->shutdown(); });
  EXPECT_LT(took, 2s);
  EXPECT_FALSE(account->stream_running());
  expect_nothing_told();
}

TEST_F(AccountShutdown, StoppingATimelineCutsOffTheFetchItsWorkerWaitsFor) {
  // What exit and closing a timeline do first: stop the timeline and wait
  // for its workers.
  HeldRoute notifications(server_, "/api/v1/notifications", 0);
  auto account = open();
  ASSERT_TRUE(notifications.wait_for_calls(1));
  auto tl = account->get_timeline_by_type(TimelineType::notifications);
  ASSERT_TRUE(tl);

  const auto took = timed("timeline stop and wait, fetch in flight", [&] {
    tl->stop();
    tl->wait_idle();
  });
  EXPECT_LT(took, 2s);
  expect_nothing_told();
  // The account's other timelines go on using the server.
  auto home = account->get_timeline_by_type(TimelineType::home);
  ASSERT_TRUE(test::wait_until([&] { return !home->is_initial() && !home->is_loading(); }));
  server_.clear_requests();
  home->load();
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/timelines/home").size(), 1u);
}

}  // namespace
}  // namespace quelto
