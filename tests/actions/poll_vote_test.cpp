// Polls on a signed-in Mastodon account against the fake server: the poll
// read again, the title and form, the results and remaining-time texts and
// the vote sent (or refused before anything is sent).

#include "actions/poll_vote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::ElementsAre;

// Dereferences the parsed timestamp, so the text must parse, and converts it to a system_clock
// time point for use as "now".
std::chrono::system_clock::time_point at(const char* text) {
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(parse_timestamp(text)->utc());
}

// The recorded status that created a poll, used as the post whose poll is refreshed.
json recorded_poll_post() {
  return fixture_body("test_polls", "POST", "/api/v1/statuses");
}

// Remaining time is shown in its two largest units with seconds dropped. A full day plus 30
// seconds is "1 day"; under a minute is "Less than a minute"; an end at or before now is "Ending
// soon".
TEST(PollTexts, RemainingTime) {
  const auto now = at("2026-08-01T12:00:00Z");
  struct Case {
    json end;
    std::string text;
  };
  // An end time with no offset is read as UTC, so 12:05 against a now of 12:00 gives "5 minutes".
  // Text that does not parse and a null value both give "Unknown".
  const std::vector<Case> cases = {
      {"2026-08-02T13:01:01Z", "1 day, 1 hour"},
      {"2026-08-01T14:01:00Z", "2 hours, 1 minute"},
      {"2026-08-02T12:00:30Z", "1 day"},
      {"2026-08-01T12:00:45Z", "Less than a minute"},
      {"2026-08-01T12:00:00Z", "Ending soon"},
      {"2026-08-01T11:00:00Z", "Ending soon"},
      // The end time's own offset: 14:30 at UTC+2 is 12:30 UTC.
      {"2026-08-01T14:30:00+02:00", "30 minutes"},
      {"2026-08-01T12:05:00", "5 minutes"},
      {"not a time", "Unknown"},
      {nullptr, "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_time_remaining(c.end, now), c.text) << c.end.dump();
}

// Percentages have one decimal place: 1 of 3 votes is 33.3% and 2 of 3 is 66.7%. own_votes {0}
// marks the first option as "Your vote".
TEST(PollTexts, TitlesAndResults) {
  json poll = {{"id", "1"},
               {"expired", true},
               {"voted", true},
               {"multiple", false},
               {"votes_count", 3},
               {"voters_count", 3},
               {"own_votes", {0}},
               {"options", {{{"title", "Yes"}, {"votes_count", 1}}, {{"title", "No"}, {"votes_count", 2}}}}};
  UniversalStatus post{.id = "1", .content = "<p>Tea?</p>"};
  // Expired takes precedence over voted in the title; only a poll neither expired nor voted in
  // offers a vote.
  EXPECT_EQ(poll_title(poll), "Poll Results (Expired)");
  EXPECT_FALSE(poll_offers_vote(poll));
  EXPECT_EQ(poll_results_text(post, poll, at("2026-08-01T12:00:00Z")),
            "Question: Tea?\n\nTotal votes: 3 from 3 voters\nPoll ended\n\nResults:\n"
            "  Yes: 33.3% (1 votes) (Your vote)\n  No: 66.7% (2 votes)");
  poll["expired"] = false;
  EXPECT_EQ(poll_title(poll), "Poll Results (You voted)");
  poll["voted"] = false;
  EXPECT_EQ(poll_title(poll), "Vote in Poll");
  EXPECT_TRUE(poll_offers_vote(poll));
  // With null voters_count the "from N voters" part is left out. With zero votes the option shows
  // 0%, and a missing option count reads as 0. An empty post gives no question line, and a poll
  // without "expired" gives no "Poll ended".
  json empty = {{"votes_count", 0}, {"voters_count", nullptr}, {"options", {{{"title", "A"}}}}};
  EXPECT_EQ(poll_results_text(UniversalStatus{}, empty, at("2026-08-01T12:00:00Z")),
            "Total votes: 0\n\nResults:\n  A: 0% (0 votes)");
}

class PollVote : public test::SignedInAccountTest {};

TEST_F(PollVote, TheFreshPollIsReadAndTheVoteReachesTheServer) {
  server_.on("GET", "/api/v1/polls/1", FakeResponse::from_fixture("test_polls", "GET", "/api/v1/polls/1"));
  server_.on("POST", "/api/v1/polls/1/votes",
             FakeResponse::from_fixture("test_polls", "POST", "/api/v1/polls/1/votes"));
  StatusPtr post = mastodon_status_to_universal(recorded_poll_post());
  // The poll is read again by id, exactly once; home_id is the poll's id on the signed-in server.
  PollState state = refresh_poll(*account_, *post);
  ASSERT_EQ(server_.requests_to("GET", "/api/v1/polls/1").size(), 1u);
  EXPECT_EQ(state.home_id, "1");
  EXPECT_EQ(state.poll["votes_count"], 1);
  EXPECT_THAT(poll_option_titles(state.poll), ElementsAre("four twenty", "sixty-nine"));

  // An empty selection is refused before any vote request is sent.
  EXPECT_FALSE(vote_in_poll(*account_, state, {}));
  EXPECT_THAT(speech_->texts(), ElementsAre("Please select an option"));
  EXPECT_TRUE(server_.requests_to("POST", "/api/v1/polls/1/votes").empty());

  speech_->clear();
  EXPECT_TRUE(vote_in_poll(*account_, state, {0, 1}));
  auto sent = server_.requests_to("POST", "/api/v1/polls/1/votes");
  ASSERT_EQ(sent.size(), 1u);
  // One choices[] pair per option, with the brackets percent-encoded. Two choices are accepted, so
  // the recorded poll allows multiple answers.
  EXPECT_EQ(sent[0].body, "choices%5B%5D=0&choices%5B%5D=1");
  EXPECT_THAT(speech_->texts(), ElementsAre("Vote submitted"));
  EXPECT_EQ(sounds().back(), "like");
}

TEST_F(PollVote, ImpossibleOrUnresolvedVotesSendNothing) {
  server_.on("GET", "/api/v1/polls/1", FakeResponse::error(500, "Internal"));
  StatusPtr post = mastodon_status_to_universal(recorded_poll_post());
  // Forced to single choice, so the two-option vote below is refused locally; the failed read
  // leaves this edit in place.
  post->poll["multiple"] = false;
  PollState state = refresh_poll(*account_, *post);
  // The read failed: the post's own poll stands.
  EXPECT_EQ(state.poll, post->poll);
  EXPECT_FALSE(vote_in_poll(*account_, state, {0, 1}));
  EXPECT_THAT(speech_->texts(), ElementsAre("Please select only one option"));

  // A poll of another server this server cannot find takes no vote.
  speech_->clear();
  // A post from another instance is looked up through search. An empty statuses list leaves
  // home_id unset, and the vote is refused with "Could not resolve post".
  post->extras.set(mark::kInstanceUrl, "https://elsewhere.example");
  server_.on("GET", "/api/v2/search", FakeResponse::json(json{{"statuses", json::array()}}));
  PollState remote = refresh_poll(*account_, *post);
  EXPECT_FALSE(remote.home_id);
  EXPECT_FALSE(vote_in_poll(*account_, remote, {0}));
  EXPECT_THAT(speech_->texts(), ElementsAre("Could not resolve post"));
  EXPECT_TRUE(server_.requests_to("POST", "/api/v1/polls/1/votes").empty());
}

}  // namespace
}  // namespace quelto
