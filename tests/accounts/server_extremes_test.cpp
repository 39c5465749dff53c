// Answers no sound server sends: posts nested far deeper than any server
// nests them (boosts of boosts, quotes of quotes), read from a timeline page
// and from the user stream, and a page of a hundred mebibytes. The
// account's own threads do the reading, with their normal stacks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/rendering.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using test::FakeResponse;
using test::FakeStream;

// The depth to which each nested post is built; the tests expect what is read to keep at least two
// levels and no more than kMaxPostNesting.
constexpr int kLevels = 100000;

// The first post of the recorded home page, a real status used as the innermost post of every
// chain and as the plain posts the tests wait for.
nlohmann::json recorded_post() {
  return test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home").at(0);
}

// A post of id `id` boosting itself `levels` deep ("reblog") or quoting
// (`quote` with `quoted_status`), around a recorded post: about 6 MB of JSON
// at a hundred thousand levels.
std::string nested_post(const std::string& id, int levels, bool quotes) {
  // The outer post drops any reblog or quote of its own, is dumped, and then loses its closing
  // brace so that the chain can be added as one more key.
  auto outer = recorded_post();
  outer["id"] = id;
  outer.erase("reblog");
  outer.erase("quote");
  std::string head = outer.dump();
  head.pop_back();  // the closing brace
  head += quotes ? ",\"quote\":{\"state\":\"accepted\",\"quoted_status\":" : ",\"reblog\":";
  std::string text;
  // Reserves about 60 bytes for each level, roughly one inner head and its closing braces, so the
  // six megabytes are not built through repeated reallocation.
  text.reserve(static_cast<std::size_t>(levels) * 60);
  std::string inner_head = quotes ? R"({"id":"q","content":"<p>q</p>","quote":{"quoted_status":)"
                                  : R"({"id":"r","content":"<p>r</p>","reblog":)";
  text += head;
  // Each reblog head opens one object and each quote head opens two, the post and its quote
  // wrapper, so the closing loop writes one or two braces for each level. The last line closes the
  // outer key and the outer post in the same way; with one reblog level the text reads head, inner
  // head, recorded post, a brace, then another brace.
  for (int i = 0; i < levels; ++i) text += inner_head;
  text += recorded_post().dump();
  for (int i = 0; i < levels; ++i) text += quotes ? "}}" : "}";
  text += quotes ? "}}" : "}";
  return text;
}

// Follows reblog first and quote otherwise until a post has neither, counting the steps, so a
// plain post gives 0.
int nesting_of(const UniversalStatus& post) {
  int levels = 0;
  for (const UniversalStatus* at = &post; at->reblog || at->quote;
       at = at->reblog ? at->reblog.get() : at->quote.get())
    ++levels;
  return levels;
}

class DeepPosts : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    app_.prefs->set("streaming", true);
    user_stream_ = server_.on_stream("GET", "/api/v1/streaming/user");
  }

  StatusPtr post_in(const std::shared_ptr<Timeline>& tl, const std::string& id) {
    for (const auto& item : tl->items_snapshot())
      if (item_key(item) == id) return item_status(item);
    return nullptr;
  }

  // Runs the work posted to the GUI side on each poll, so that results handed over by the
  // account's threads reach the timeline before done is checked.
  bool pump_until(const std::function<bool()>& done) {
    return test::wait_until([&] {
      ui_->pump();
      return done();
    });
  }

  std::shared_ptr<FakeStream> user_stream_;
};

TEST_F(DeepPosts, APageWithPostsNestedAHundredThousandDeepLoadsTheWholePage) {
  auto plain = recorded_post();
  plain["id"] = "3";
  const std::string page = "[" + nested_post("1", kLevels, false) + "," + nested_post("2", kLevels, true) +
                           "," + plain.dump() + "]";
  FakeResponse answer;
  answer.body = page;
  server_.on("GET", "/api/v1/timelines/home", answer);
  auto account = open();
  auto home = account->get_timeline_by_type(TimelineType::home);
  // Waits for post 3, which sits after both deep posts on the page.
  ASSERT_TRUE(pump_until([&] { return post_in(home, "3") != nullptr; }));
  home->wait_idle();
  for (const char* id : {"1", "2"}) {
    auto post = post_in(home, id);
    ASSERT_TRUE(post) << id;
    // At least two levels survive and no more than kMaxPostNesting remain, so the chain is cut and
    // not dropped.
    EXPECT_GE(nesting_of(*post), 2) << id;
    EXPECT_LE(nesting_of(*post), kMaxPostNesting) << id;
    // Its line is rendered like any other.
    EXPECT_FALSE(process_status(*post, RenderSettings::from(*app_.prefs)).empty()) << id;
  }
  // The outermost levels stay as they were sent: the first boost and the first quote keep the ids
  // r and q.
  EXPECT_EQ(post_in(home, "1")->reblog->id, "r");
  EXPECT_EQ(post_in(home, "2")->quote->id, "q");
}

TEST_F(DeepPosts, AStreamedPostNestedAHundredThousandDeepArrivesCut) {
  auto account = open();
  auto home = account->get_timeline_by_type(TimelineType::home);
  // Waits until the stream is connected and Home has loaded its first page, so the pushed events
  // arrive in a loaded Home.
  ASSERT_TRUE(pump_until([&] { return user_stream_->connections() > 0 && !home->is_initial(); }));
  auto plain = recorded_post();
  plain["id"] = "5";
  user_stream_->push("event: update\ndata: " + nested_post("4", kLevels, false) + "\n\n");
  user_stream_->push("event: update\ndata: " + nested_post("6", kLevels, true) + "\n\n");
  user_stream_->push("event: update\ndata: " + plain.dump() + "\n\n");
  // Post 5 is pushed after both deep posts, so waiting for it gives the deep posts their turn
  // first.
  ASSERT_TRUE(pump_until([&] { return post_in(home, "5") != nullptr; }));
  for (const char* id : {"4", "6"}) {
    auto post = post_in(home, id);
    ASSERT_TRUE(post) << id;
    EXPECT_GE(nesting_of(*post), 2) << id;
    EXPECT_LE(nesting_of(*post), kMaxPostNesting) << id;
  }
}

TEST_F(DeepPosts, AHundredMebibytePageIsRefusedAndTheUserHearsWhy) {
  FakeResponse huge;
  // A JSON array that holds only spaces, so its size alone, past the 16 MB limit named in the
  // spoken message, is the reason it is refused.
  huge.body = "[" + std::string(100u * 1024 * 1024, ' ') + "]";
  server_.on("GET", "/api/v1/timelines/home", huge);
  auto account = open();
  auto home = account->get_timeline_by_type(TimelineType::home);
  const std::string why = "The server's answer is larger than 16 MB, too large to read";
  ASSERT_TRUE(pump_until([&] {
    for (const auto& text : speech_->texts())
      if (text.find(why) != std::string::npos) return true;
    return false;
  }));
  home->wait_idle();
  // Nothing from the refused page is kept in Home.
  EXPECT_TRUE(home->items_snapshot().empty());
}

}  // namespace
}  // namespace quelto
