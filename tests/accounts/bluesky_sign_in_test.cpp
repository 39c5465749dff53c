/*
 * Tests Bluesky sign-in through open_account, first against the local AT Protocol network and then
 * against a fake HTTP server that answers createSession and getProfile. SignInWorld bundles a
 * temporary home, a UI that replays queued dialog answers in order, recorded speech and the
 * Application. Each test seeds or scripts what sign-in will find, opens account slot 0, and then
 * inspects three things: the dialogs shown, the spoken messages, and what was kept. The handle and
 * service are kept in the account's Config, and the app password in the secret store.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/bluesky_credentials.h"
#include "app/application.h"
#include "base/config.h"
#include "base/version.h"
#include "net/http_client.h"
#include "platforms/base.h"
#include "platforms/bluesky/xrpc.h"
#include "support/atproto_network.h"
#include "support/fake_mastodon.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeMastodonServer;
using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Store name of account slot 0, the slot open() uses; stored() and password() read back under this
// same name.
const std::string kStore = "Quelto/account0";

// What every Bluesky sign-in test needs besides the network.
struct SignInWorld {
  test::TempHome home;
  test::ScopedRecordingUi ui;
  test::ScopedRecordingSpeech speech;
  Application app;

  // With may_ask false the session must sign in from what is stored; the reopen at the end of the
  // first test relies on this to show no new dialog.
  std::unique_ptr<AccountSession> open(bool may_ask = true) { return open_account(&app, 0, may_ask); }
  Config stored() { return Config(kStore, false, false); }
  // Raw text of the account's config.json, so tests can assert that the app password never appears
  // in it.
  std::string config_text() { return test::read_file(home.config_folder() / "account0" / "config.json"); }
  std::optional<std::string> password() { return home.secrets().lookup(kStore, "bluesky_password"); }
  // Seeds the account as if an earlier start had saved these keys, so open() finds them without
  // asking.
  void store(const std::vector<std::pair<std::string, ojson>>& values) {
    Config prefs(kStore, true);
    for (const auto& [key, value] : values) prefs.set(key, value);
  }
};

// --- against the local AT Protocol network ------------------------------------

class BlueskySignIn : public test::AtprotoTest {
 protected:
  // A fresh user with a display name the App View already shows, and an app
  // password made for this program.
  struct Prepared {
    test::TestUser user;
    std::string app_password;
  };
  // Makes a user, writes its profile record with the given display name and creates an app
  // password, then waits until the App View returns that name. Sign-in reads the profile from the
  // App View, so the checks on display_name would race without the wait.
  Prepared prepare(const std::string& display_name) {
    auto user = test::create_test_user(pds_, "signin");
    auto client = test::sign_in(pds_, user);
    client->put_record(user.did, "app.bsky.actor.profile", "self",
                       json{{"$type", "app.bsky.actor.profile"}, {"displayName", display_name}});
    auto made = client->procedure("com.atproto.server.createAppPassword", json{{"name", "Quelto test"}});
    // An XrpcError counts as not indexed yet, so polling goes on instead of failing.
    EXPECT_TRUE(test::wait_until([&] {
      try {
        auto profile = client->query("app.bsky.actor.getProfile", {{"actor", user.did}});
        return profile.value("displayName", "") == display_name;
      } catch (const bluesky::XrpcError&) {
        return false;
      }
    }));
    // createAppPassword answers with the generated secret in its "password" field; the test signs
    // in with it rather than with the account password.
    return {user, made.at("password").get<std::string>()};
  }
  SignInWorld world_;
};

TEST_F(BlueskySignIn, HandleAndAppPasswordSignInAndReadTheOwnProfile) {
  auto prepared = prepare("Quelto Tester");
  world_.ui->answer_platform_choices({"bluesky"});
  world_.ui->answer_bluesky_logins(
      {bluesky_credentials_from_fields("  " + prepared.user.handle + " ", prepared.app_password, pds_)});

  auto account = world_.open();

  // A fresh home has no platform stored, so the platform choice comes first, then the Bluesky
  // login.
  EXPECT_THAT(world_.ui->shown(), ElementsAre("Select Platform", "Bluesky Login"));
  ASSERT_TRUE(account->me);
  EXPECT_EQ(account->me->id, prepared.user.did);
  EXPECT_EQ(account->me->acct, prepared.user.handle);
  EXPECT_EQ(account->me->display_name, "Quelto Tester");
  EXPECT_EQ(account->me->platform, "bluesky");
  EXPECT_EQ(account->me_record.value("displayName", ""), "Quelto Tester");
  EXPECT_EQ(account->max_chars, 300);
  EXPECT_EQ(account->default_visibility, "public");
  ASSERT_TRUE(account->platform);
  EXPECT_EQ(account->platform->me()->id, prepared.user.did);
  ASSERT_EQ(account->network(), Network::bluesky);
  EXPECT_EQ(account->platform_type(), "bluesky");
  EXPECT_EQ(account->client.bluesky()->did(), prepared.user.did);
  // The client holds only the Bluesky side; asking it for Mastodon throws.
  EXPECT_THROW(account->client.mastodon(), std::logic_error);
  EXPECT_THAT(world_.speech->texts(), IsEmpty());

  // The backend reads through the signed-in session.
  auto me = account->platform->get_user(prepared.user.did);
  ASSERT_TRUE(me);
  EXPECT_EQ(me->display_name, "Quelto Tester");

  auto prefs = world_.stored();
  EXPECT_EQ(prefs.get("platform_type", ""), "bluesky");
  EXPECT_EQ(prefs.get("bluesky_handle", ""), prepared.user.handle);
  EXPECT_EQ(prefs.get("bluesky_service", ""), pds_);
  EXPECT_EQ(world_.password(), prepared.app_password);
  // The app password goes to the secret store only; neither the secret nor its key name is written
  // to config.json.
  EXPECT_THAT(world_.config_text(), Not(HasSubstr(prepared.app_password)));
  EXPECT_THAT(world_.config_text(), Not(HasSubstr("bluesky_password")));

  // The next start signs in from the store without asking.
  account.reset();
  // Dropping the first session and reopening without asking must succeed from the stored handle
  // and secret; shown() still has two entries, so no dialog appeared.
  auto again = world_.open(/*may_ask=*/false);
  EXPECT_EQ(again->me->id, prepared.user.did);
  EXPECT_EQ(world_.ui->shown().size(), 2u);
}

// A stored wrong password is refused by the server. The start is cancelled with one spoken error,
// the handle and service stay, and the stored secret is dropped. No dialog is shown during this
// same start.
TEST_F(BlueskySignIn, WrongPasswordKeepsTheHandleAndReportsTheRefusal) {
  auto user = test::create_test_user(pds_, "wrongpw");
  world_.store({{"platform_type", "bluesky"},
                {"bluesky_handle", user.handle},
                {"bluesky_password", "not-the-password"},
                {"bluesky_service", pds_}});

  EXPECT_THROW(world_.open(), AccountSetupCancelled);

  ASSERT_EQ(world_.speech->texts().size(), 1u);
  EXPECT_THAT(world_.speech->texts()[0], StartsWith("Error logging into Bluesky: "));
  EXPECT_THAT(world_.speech->texts()[0], HasSubstr("Invalid identifier or password"));
  auto prefs = world_.stored();
  EXPECT_EQ(prefs.get("bluesky_handle", ""), user.handle);
  EXPECT_EQ(prefs.get("bluesky_service", ""), pds_);
  // The refused password is gone from the secret store, so the next start cannot retry it.
  EXPECT_FALSE(world_.password());
  EXPECT_THAT(world_.ui->shown(), IsEmpty());

  // The next start asks for the password again, and a right one signs in.
  world_.ui->answer_bluesky_logins({bluesky_credentials_from_fields(user.handle, user.password, pds_)});
  auto account = world_.open();
  EXPECT_EQ(account->me->id, user.did);
  // platform_type is already stored, so only the login dialog is shown, not the platform choice.
  EXPECT_THAT(world_.ui->shown(), ElementsAre("Bluesky Login"));
}

// --- without the network ------------------------------------------------------

class BlueskySignInWays : public ::testing::Test {
 protected:
  SignInWorld world_;
};

// Three dialog outcomes cancel setup and change nothing: a cancelled dialog, an empty handle and
// an empty password. The stored handle survives each one and nothing is spoken.
TEST_F(BlueskySignInWays, CancelledOrIncompleteDialogChangesNothing) {
  const std::vector<std::optional<BlueskyCredentials>> answers = {
      std::nullopt,
      BlueskyCredentials{"", "secret", "https://bsky.social"},
      BlueskyCredentials{"someone.test", "", "https://bsky.social"},
  };
  for (const auto& answer : answers) {
    // An empty stored password leaves nothing to sign in with, so open() turns to the queued
    // dialog answer.
    world_.store({{"platform_type", "bluesky"}, {"bluesky_handle", "kept.test"}, {"bluesky_password", ""}});
    world_.ui->answer_bluesky_logins({answer});
    EXPECT_THROW(world_.open(), AccountSetupCancelled);
    auto prefs = world_.stored();
    EXPECT_EQ(prefs.get("bluesky_handle", ""), "kept.test");
    // No service was ever stored here, yet it reads back as kDefaultBlueskyService.
    EXPECT_EQ(prefs.get("bluesky_service", ""), std::string(kDefaultBlueskyService));
    EXPECT_FALSE(world_.password());
  }
  EXPECT_THAT(world_.speech->texts(), IsEmpty());
}

TEST_F(BlueskySignInWays, UnreachableServiceKeepsEverything) {
  std::string address;
  {
    // The server is destroyed at the end of this block, so its address points at nothing
    // listening.
    FakeMastodonServer gone;
    address = gone.base_url();
  }
  world_.store({{"platform_type", "bluesky"},
                {"bluesky_handle", "someone.test"},
                {"bluesky_password", "app-pass"},
                {"bluesky_service", address}});
  EXPECT_THROW(world_.open(), AccountSetupCancelled);
  ASSERT_EQ(world_.speech->texts().size(), 1u);
  // A connection failure is reported as a connection error, not a login error, and both handle and
  // app password are kept.
  EXPECT_THAT(world_.speech->texts()[0], StartsWith("Error connecting to Bluesky: "));
  EXPECT_EQ(world_.stored().get("bluesky_handle", ""), "someone.test");
  EXPECT_EQ(world_.password(), "app-pass");
}

// Only 401 answers drop the stored app password; a rate limit (429) or a server error (500) keeps
// it for the next start. Every case still cancels setup with exactly one login error spoken.
TEST_F(BlueskySignInWays, OnlyARefusalForgetsTheAppPassword) {
  struct Case {
    int status;
    json body;
    bool kept;
  };
  const std::vector<Case> cases = {
      {429, {{"error", "RateLimitExceeded"}, {"message", "Rate Limit Exceeded"}}, true},
      {500, {{"error", "InternalServerError"}, {"message", "Internal Server Error"}}, true},
      {401, {{"error", "AuthenticationRequired"}, {"message", "Invalid identifier or password"}}, false},
      {401, {{"error", "AuthFactorTokenRequired"}, {"message", "A sign in code has been sent"}}, false},
  };
  for (const auto& c : cases) {
    // A new fake server per case, so requests_to counts only this case's createSession call.
    FakeMastodonServer pds;
    pds.on("POST", "/xrpc/com.atproto.server.createSession", FakeResponse::json(c.body, c.status));
    // Cleared per case so the single-message check does not see earlier cases' speech.
    world_.speech->clear();
    world_.store({{"platform_type", "bluesky"},
                  {"bluesky_handle", "someone.test"},
                  {"bluesky_password", "app-pass"},
                  {"bluesky_service", pds.base_url()}});
    EXPECT_THROW(world_.open(), AccountSetupCancelled);
    ASSERT_EQ(world_.speech->texts().size(), 1u);
    EXPECT_THAT(world_.speech->texts()[0], StartsWith("Error logging into Bluesky: "));
    EXPECT_EQ(world_.password().has_value(), c.kept) << c.body.dump();
    EXPECT_EQ(world_.stored().get("bluesky_handle", ""), "someone.test");
    auto sent = pds.requests_to("POST", "/xrpc/com.atproto.server.createSession");
    ASSERT_EQ(sent.size(), 1u);
    // The request body carries the stored handle as identifier and the stored secret as password,
    // and nothing else.
    EXPECT_EQ(sent[0].json_body(), json({{"identifier", "someone.test"}, {"password", "app-pass"}}));
  }
}

// A 400 from getProfile does not stop sign-in: me is built from createSession's did and handle.
TEST_F(BlueskySignInWays, ProfileNotIndexedYetStillSignsIn) {
  FakeMastodonServer pds;
  pds.on("POST", "/xrpc/com.atproto.server.createSession",
         FakeResponse::json({{"did", "did:plc:new"},
                             {"handle", "new.test"},
                             {"accessJwt", "access"},
                             {"refreshJwt", "refresh"}}));
  pds.on("GET", "/xrpc/app.bsky.actor.getProfile",
         FakeResponse::json({{"error", "InvalidRequest"}, {"message", "Profile not found"}}, 400));
  world_.store({{"platform_type", "bluesky"},
                {"bluesky_handle", "new.test"},
                {"bluesky_password", "app-pass"},
                {"bluesky_service", pds.base_url() + "/"}});
  auto account = world_.open();
  EXPECT_EQ(account->me->id, "did:plc:new");
  EXPECT_EQ(account->me->acct, "new.test");
  auto profile = pds.requests_to("GET", "/xrpc/app.bsky.actor.getProfile");
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_EQ(profile[0].param("actor"), "did:plc:new");
  // getProfile is sent with the accessJwt from createSession as a Bearer token.
  EXPECT_EQ(profile[0].headers.get("Authorization"), "Bearer access");
}

// Calls sign_in directly with a hand-built SignInContext. It checks that the result already
// carries the client, the profile, the raw profile record and the posting limits, after exactly
// two requests and no dialog.
TEST_F(BlueskySignInWays, SignInAloneGivesTheClientTheProfileAndTheLimits) {
  FakeMastodonServer pds;
  pds.on("POST", "/xrpc/com.atproto.server.createSession",
         FakeResponse::json({{"did", "did:plc:me"},
                             {"handle", "me.test"},
                             {"accessJwt", "access"},
                             {"refreshJwt", "refresh"}}));
  const json profile = {{"did", "did:plc:me"}, {"handle", "me.test"}, {"displayName", "Me Myself"}};
  pds.on("GET", "/xrpc/app.bsky.actor.getProfile", FakeResponse::json(profile));
  world_.store({{"platform_type", "bluesky"},
                {"bluesky_handle", "me.test"},
                {"bluesky_password", "app-pass"},
                {"bluesky_service", pds.base_url()}});
  Config prefs(kStore, true);

  SignedIn signed_in =
      sign_in(SignInContext{&world_.app, 0, prefs, std::make_shared<HttpClient>(user_agent()), {}, false});

  ASSERT_EQ(signed_in.client.network(), Network::bluesky);
  EXPECT_EQ(signed_in.client.bluesky()->did(), "did:plc:me");
  ASSERT_TRUE(signed_in.me);
  EXPECT_EQ(signed_in.me->display_name, "Me Myself");
  EXPECT_EQ(signed_in.me_record, profile);
  // Same 300-character limit and public visibility as in the live sign-in test.
  EXPECT_EQ(signed_in.max_chars, 300);
  EXPECT_EQ(signed_in.default_visibility, "public");
  // Nothing but the login and the own profile: no feed is read.
  std::vector<std::string> all;
  for (const auto& request : pds.requests()) all.push_back(request.method + " " + request.path);
  EXPECT_THAT(
      all, ElementsAre("POST /xrpc/com.atproto.server.createSession", "GET /xrpc/app.bsky.actor.getProfile"));
  EXPECT_THAT(world_.ui->shown(), IsEmpty());
}

TEST_F(BlueskySignInWays, PlainHttpServiceOfAnotherMachineIsRefused) {
  world_.ui->answer_platform_choices({"bluesky"});
  world_.ui->answer_bluesky_logins(
      {bluesky_credentials_from_fields("a.test", "pw", "http://pds.example"), std::nullopt});
  EXPECT_THROW(world_.open(), AccountSetupCancelled);
  EXPECT_THAT(world_.ui->shown(), ElementsAre("Select Platform", "Bluesky Login", "Bluesky Login"));
  // A single matcher means exactly one spoken message.
  EXPECT_THAT(world_.speech->texts(), ElementsAre(HasSubstr("https://")));
  EXPECT_FALSE(world_.password());
  EXPECT_EQ(world_.stored().get("bluesky_handle", ""), "");
}

}  // namespace
}  // namespace quelto
