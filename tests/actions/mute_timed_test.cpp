// The timed mute: what goes to the Mastodon server for each choice, what
// the user hears, and refusals and failures; the same mute through a
// network without durations; and a mute through the local AT Protocol
// network, read back from it.

#include "actions/mute_timed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "actions/bluesky_account_fixture.h"
#include "app/account.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "platforms/bluesky/xrpc.h"
#include "support/account_test_base.h"
#include "support/atproto_network.h"
#include "support/fake_mastodon.h"
#include "support/fake_platform.h"
#include "support/fake_sleeper.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a user whose username and display name are both the acct, so spoken texts such as "Muted
// admin 5 minutes" show the acct exactly as passed.
UniversalUser user(const std::string& id, const std::string& acct) {
  return UniversalUser{.id = id, .acct = acct, .username = acct, .display_name = acct};
}

// The row index is what MuteChoice carries, so this order fixes the meaning of every row number
// used below: row 1 is 300 seconds, row 5 is 86400 and row 7 is 604800. Row 0 carries 0 seconds
// and, as the next test shows, sends no duration at all.
TEST(MuteDurations, AreTheRowsOfTheChoiceInOrder) {
  std::vector<std::string> labels;
  std::vector<int> seconds;
  for (const auto& row : mute_durations()) {
    labels.push_back(row.label);
    seconds.push_back(row.seconds);
  }
  EXPECT_THAT(labels, ElementsAre("Indefinitely", "5 minutes", "30 minutes", "1 hour", "6 hours", "1 day",
                                  "3 days", "7 days"));
  EXPECT_THAT(seconds, ElementsAre(0, 300, 1800, 3600, 21600, 86400, 259200, 604800));
}

// Signed-in Mastodon account in which every POST under /api/v1/accounts/ answers with one recorded
// mute response, so a mute of any id gets a success body.
class MastodonTimedMute : public test::SignedInAccountTest {
 protected:
  void SetUp() override {
    SignedInAccountTest::SetUp();
    server_.on("POST", "/api/v1/accounts/*",
               FakeResponse::from_fixture("test_account_mute_unmute", "POST",
                                          "/api/v1/accounts/117020565693913441/mute"));
  }

  // Only POSTs ending in /mute are kept; any other traffic the fake server records is left out of
  // the counts.
  std::vector<test::RecordedRequest> mutes() {
    std::vector<test::RecordedRequest> out;
    for (const auto& r : server_.requests())
      if (r.method == "POST" && r.path.ends_with("/mute")) out.push_back(r);
    return out;
  }

  // This id is the one in the recorded fixture path, so the expected request path below matches it
  // exactly.
  UniversalUser admin_ = user("117020565693913441", "admin");
};

TEST_F(MastodonTimedMute, EachChoiceSendsItsDurationAndIsHeard) {
  struct Case {
    int row;
    bool notifications;
    std::optional<std::string> duration;
    std::string spoken;
  };
  // Row 0 has no duration and is heard as "indefinitely". The false notifications case checks that
  // the flag is sent as the literal "false" and not left out.
  const std::vector<Case> cases = {
      {0, true, std::nullopt, "Muted admin indefinitely"},
      {1, true, "300", "Muted admin 5 minutes"},
      {5, false, "86400", "Muted admin 1 day"},
      {7, true, "604800", "Muted admin 7 days"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spoken);
    // Both recorders are emptied so each case sees only its own request and its own speech.
    server_.clear_requests();
    speech_->clear();
    EXPECT_TRUE(mute_for(*account_, admin_, MuteChoice{c.row, c.notifications}));
    auto sent = mutes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/v1/accounts/117020565693913441/mute");
    QueryParams form = sent[0].form();
    // The form is compared in order: notifications first, then duration only when the row has one.
    QueryParams expected{{"notifications", c.notifications ? "true" : "false"}};
    if (c.duration) expected.emplace_back("duration", *c.duration);
    EXPECT_EQ(form, expected);
    EXPECT_THAT(speech_->texts(), ElementsAre(c.spoken));
  }
  EXPECT_TRUE(app_.errors().empty());
}

// An id holding slashes and dots has to reach the server as one percent-encoded segment.
// raw_target keeps the target as it was sent, before any decoding, so "1/../../statuses/5" cannot
// turn into another endpoint.
TEST_F(MastodonTimedMute, TheUserIdIsOnePathSegment) {
  EXPECT_TRUE(mute_for(*account_, user("1/../../statuses/5", "odd"), MuteChoice{}));
  auto sent = mutes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].raw_target, "/api/v1/accounts/1%2F..%2F..%2Fstatuses%2F5/mute");
}

TEST_F(MastodonTimedMute, ARefusalIsHeardAsAFailure) {
  for (int status : {403, 500}) {
    SCOPED_TRACE(status);
    // For the expectations to hold, this error handler has to win over the success handler
    // registered in SetUp.
    server_.on("POST", "/api/v1/accounts/*", FakeResponse::error(status, "This action is not allowed"));
    speech_->clear();
    EXPECT_FALSE(mute_for(*account_, admin_, MuteChoice{5, true}));
    EXPECT_THAT(speech_->texts(), ElementsAre("Failed to mute user"));
  }
  // Neither refusal plays the "mute" sound.
  EXPECT_THAT(sounds(), ::testing::Not(::testing::Contains("mute")));
}

// An account whose backend and preferences the test holds.
class HeldAccount : public Account {
 public:
  // The account does not own the backend. OtherNetworkMute declares backend_ before account_, so
  // the backend is built first and destroyed last.
  explicit HeldAccount(PlatformAccount* backend) : backend_(backend) {}
  int number() const override { return 0; }
  PlatformAccount* backend() const override { return backend_; }

 private:
  PlatformAccount* backend_;
};

// Real preferences with the global defaults, installed as the test application and removed in
// TearDown so that no later test sees a dangling pointer.
class OtherNetworkMute : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    // Turned on explicitly, because the failure test reads the error both from app_.errors() and
    // from speech.
    app_.prefs->set("errors", true);
    detail::set_app_for_tests(&app_);
  }
  void TearDown() override { detail::set_app_for_tests(nullptr); }

  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  Application app_;
  // A fake backend named bluesky: the mute goes through its generic mute call, not through
  // Mastodon's API.
  test::FakePlatform backend_{PlatformCapabilities{.platform_name = "bluesky"}};
  HeldAccount account_{&backend_};
};

TEST_F(OtherNetworkMute, MutesWithoutEndAndSaysSo) {
  // Row 5 asks for one day, yet the spoken text says "indefinitely": on this network the chosen
  // duration is dropped.
  EXPECT_TRUE(mute_for(account_, user("did:plc:bob", "bob.test"), MuteChoice{5, true}));
  EXPECT_EQ(backend_.calls["mute"], 1);
  EXPECT_THAT(speech_->texts(), ElementsAre("Muted bob.test indefinitely"));
}

TEST_F(OtherNetworkMute, AFailureGoesToTheErrorReportAsMute) {
  // With fail set the fake throws "server unreachable", which comes back as false and is reported
  // under the action name "Mute", both recorded and spoken.
  backend_.fail = true;
  EXPECT_FALSE(mute_for(account_, user("did:plc:bob", "bob.test"), MuteChoice{}));
  EXPECT_THAT(app_.errors(), ElementsAre("Error in Mute: server unreachable"));
  EXPECT_THAT(speech_->texts(), ElementsAre("Error in Mute: server unreachable"));
}

class BlueskyTimedMute : public test::BlueskyAccountFixture {};

// Runs against the local AT Protocol network; the muting user then signs in with a second client
// and reads the muted user's profile.
TEST_F(BlueskyTimedMute, TheActorIsMutedOnTheServer) {
  EXPECT_TRUE(mute_for(*account_, user(bob_.did, bob_.handle), MuteChoice{5, true}));
  EXPECT_THAT(speech_->texts(), ElementsAre("Muted " + bob_.handle + " indefinitely"));
  auto client = test::sign_in(pds_, alice_);
  // The muting user's view of the muted one, as the service reads it back.
  EXPECT_TRUE(test::wait_until([&] {
    // value() with defaults reads a missing viewer or muted field as false, so wait_until keeps
    // polling instead of throwing while the mute is not yet visible.
    return client->query("app.bsky.actor.getProfile", {{"actor", bob_.did}})
        .value("viewer", nlohmann::json::object())
        .value("muted", false);
  }));
}

}  // namespace
}  // namespace quelto
