/*
 * Tests a Mastodon account's sign-in against a fake server: the first run's dialogs, the app
 * registration, the browser authorisation, the code exchange and the credential check beside the
 * server information; the reuse of stored credentials; and each way out, with what it leaves in
 * the store for the next start. The MastodonSignIn fixture answers the built-in timelines' first
 * loads with empty arrays, installs the server's sign-in routes and records browser opens instead
 * of opening one. Tests queue prompt, choice and question answers on the recording UI before
 * calling open(). Results are read back from config.json and from the credential store, which must
 * split public values from secrets. The last tests drive sign_in and AccountSession::start
 * separately to show that signing in builds no timeline and sends nothing until start.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/instance_url.h"
#include "base/config.h"
#include "base/version.h"
#include "net/http_client.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_client.h"
#include "support/atproto_network.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using test::FakeMastodonServer;
using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Names the account's store, used both by Config and as the key of the secrets lookup.
const std::string kStore = "Quelto/account0";

std::string fixture_text(const char* fixture, const char* method, const char* path, const char* member) {
  // The at() of nlohmann::json throws when the member is missing, so a recording without it fails
  // the test that asks.
  return test::fixture_body(fixture, method, path).at(member).get<std::string>();
}
// Read when a test first asks, so that a missing recording fails the tests
// that use it instead of the listing of every test.
const std::string& recorded_client_id() {
  static const std::string kText =
      fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_id");
  return kText;
}
const std::string& recorded_client_secret() {
  static const std::string kText =
      fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_secret");
  return kText;
}
const std::string& recorded_token() {
  static const std::string kText =
      fixture_text("test_app_account_create", "POST", "/oauth/token", "access_token");
  // The token is taken from the /oauth/token answer of the same recording as the id and secret, so
  // all three belong to one registration.
  return kText;
}

class MastodonSignIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The built-in timelines' first loads find nothing (added first, so
    // the sign-in's own routes win where the paths meet).
    for (const char* path :
         {"/api/v1/timelines/home", "/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*"})
      server_.on("GET", path, FakeResponse::json(nlohmann::json::array()));
    server_.serve_sign_in();
    // Each browser open is recorded and reported as a success, so no browser starts and the tests
    // can check the address. The parameterised suite replaces this with one that may report
    // failure.
    settings_.open_browser = [this](const std::string& url) {
      opened_.push_back(url);
      return true;
    };
  }

  std::unique_ptr<AccountSession> open(bool may_ask = true) {
    // The account is opened at index 0 of app_. With may_ask false no dialog may be shown, so a
    // sign-in that would need one throws AccountSetupCancelled.
    return open_account(&app_, 0, may_ask, settings_);
  }

  // The account's store as the next start reads it.
  Config stored() { return Config(kStore, false, false); }
  // The raw file is read so that tests can check that no secret text appears in it at all.
  std::string config_text() { return test::read_file(home_.config_folder() / "account0" / "config.json"); }
  // Gives an empty optional when the credential store holds nothing under the key.
  std::optional<std::string> secret(const std::string& key) { return home_.secrets().lookup(kStore, key); }

  // Writes each pair into the account's store, on top of what is already there.
  void store(const std::vector<std::pair<std::string, ojson>>& values) {
    Config prefs(kStore, true);
    for (const auto& [key, value] : values) prefs.set(key, value);
  }
  // An account whose sign-in finished before.
  void store_signed_in() {
    store({{"platform_type", "mastodon"},
           {"instance_url", server_.base_url()},
           {"client_id", recorded_client_id()},
           {"client_secret", recorded_client_secret()},
           {"access_token", recorded_token()}});
  }

  // The requests of the sign-in (the timelines' first loads left out).
  std::vector<std::string> request_lines() const {
    std::vector<std::string> lines;
    for (const auto& request : server_.requests()) {
      const std::string& p = request.path;
      // For example "GET /api/v1/accounts/1/statuses" is skipped, while "GET
      // /api/v1/accounts/verify_credentials" and "GET /api/v1/accounts/search" are kept, because
      // only account paths ending in /statuses are left out.
      if (p == "/api/v1/timelines/home" || p == "/api/v1/notifications" || p == "/api/v1/conversations" ||
          (p.starts_with("/api/v1/accounts/") && p.ends_with("/statuses")))
        continue;
      lines.push_back(request.method + " " + p);
    }
    return lines;
  }

  // Members are built in declaration order and destroyed in reverse, so the temporary home, the
  // recording UI and speech, and the server exist before app_ is made and outlive it.
  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  FakeMastodonServer server_;
  Application app_;
  SignInSettings settings_;
  std::vector<std::string> opened_;
};

TEST_F(MastodonSignIn, FirstSignInRegistersAuthorisesAndVerifies) {
  auto info = test::fixture_body("test_instance_v1", "GET", "/api/v1/instance/");
  // 5000 differs from the fallback of 500, so finding 5000 later shows that the value came from
  // this answer.
  info["configuration"]["statuses"]["max_characters"] = 5000;
  server_.on("GET", "/api/v1/instance", FakeResponse::json(info));
  ui_->answer_platform_choices({"mastodon"});
  // The address has spaces around it and the code has a newline after it. The checks further down
  // expect the stored address and the sent code without them.
  ui_->answer_prompts({"  " + server_.base_url() + " ", "the-code\n"});

  auto account = open();

  // Asked in this order, with these words.
  EXPECT_THAT(ui_->shown(),
              ElementsAre("Select Platform", "Mastodon Instance", "Authorization Code", "Follow quelto"));
  auto prompts = ui_->prompts();
  EXPECT_EQ(prompts[0].message, "Enter your Mastodon instance URL (e.g., mastodon.social, fosstodon.org):");
  EXPECT_EQ(prompts[1].message, "Enter the authorization code from your browser:");
  EXPECT_EQ(ui_->questions()[0].text,
            "Would you like to follow quelto@mastodon.social to get updates about the app?");

  // The server saw the registration, then the code, then the credential
  // check and the server information (asked for side by side).
  auto lines = request_lines();
  // The first two requests must come in this order. The last two are asked side by side, so their
  // order is free.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              ElementsAre("POST /api/v1/apps", "POST /oauth/token"));
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end()),
              UnorderedElementsAre("GET /api/v1/accounts/verify_credentials", "GET /api/v1/instance"));
  auto requests = server_.requests();
  auto apps = requests[0].form();
  // ElementsAre checks the order of the form fields as well as their values.
  EXPECT_THAT(apps,
              ElementsAre(std::pair<std::string, std::string>{"client_name", "Quelto"},
                          std::pair<std::string, std::string>{"scopes", "read write follow push"},
                          std::pair<std::string, std::string>{"redirect_uris", "urn:ietf:wg:oauth:2.0:oob"}));
  auto token = requests[1].form();
  EXPECT_THAT(token,
              ElementsAre(std::pair<std::string, std::string>{"grant_type", "authorization_code"},
                          std::pair<std::string, std::string>{"code", "the-code"},
                          std::pair<std::string, std::string>{"client_id", recorded_client_id()},
                          std::pair<std::string, std::string>{"client_secret", recorded_client_secret()},
                          std::pair<std::string, std::string>{"redirect_uri", "urn:ietf:wg:oauth:2.0:oob"},
                          std::pair<std::string, std::string>{"scope", "read write follow push"}));
  EXPECT_EQ(requests[2].headers.get("Authorization"), "Bearer " + recorded_token());
  // The loop covers every request, including the timelines' loads, not only the sign-in's.
  for (const auto& request : requests) EXPECT_EQ(request.headers.get("User-Agent"), user_agent());
  // Neither registration nor code exchange carries a token.
  EXPECT_EQ(requests[0].headers.get("Authorization"), "");
  EXPECT_EQ(requests[1].headers.get("Authorization"), "");

  // The browser got the server's authorisation page for this registration.
  ASSERT_EQ(opened_.size(), 1u);
  // The redirect URI is percent-encoded (":" becomes "%3A") and the scopes are joined with "+",
  // matching the registration's "read write follow push".
  EXPECT_EQ(opened_[0], server_.base_url() + "/oauth/authorize?client_id=" + recorded_client_id() +
                            "&response_type=code&redirect_uri=urn%3Aietf%3Awg%3Aoauth%3A2.0%3Aoob"
                            "&scope=read+write+follow+push");

  // config.json: network, address and client id, and no secret at all.
  auto prefs = stored();
  EXPECT_EQ(prefs.get("platform_type", ""), "mastodon");
  EXPECT_EQ(prefs.get("instance_url", ""), server_.base_url());
  EXPECT_EQ(prefs.get("client_id", ""), recorded_client_id());
  // The server's 5000 is stored, so a later start whose information request fails can fall back to
  // it.
  EXPECT_EQ(prefs.get<int>("cached_max_chars", 0), 5000);
  auto file = config_text();
  EXPECT_THAT(file, HasSubstr("\"client_id\""));
  EXPECT_THAT(file, Not(HasSubstr(recorded_token())));
  EXPECT_THAT(file, Not(HasSubstr(recorded_client_secret())));
  EXPECT_THAT(file, Not(HasSubstr("access_token")));
  EXPECT_THAT(file, Not(HasSubstr("client_secret")));
  // The secrets are in the credential store.
  EXPECT_EQ(secret("access_token"), recorded_token());
  EXPECT_EQ(secret("client_secret"), recorded_client_secret());

  // The account is signed in.
  ASSERT_TRUE(account->platform);
  ASSERT_TRUE(account->me);
  EXPECT_EQ(account->me->acct, "mastodonpy_test");
  EXPECT_EQ(account->platform->me()->id, account->me->id);
  // me_record keeps the raw verify_credentials answer, and the default visibility comes from its
  // source.privacy.
  EXPECT_EQ(account->me_record.at("source").at("privacy"), "public");
  EXPECT_EQ(account->default_visibility, "public");
  EXPECT_EQ(account->max_chars, 5000);
  ASSERT_EQ(account->network(), Network::mastodon);
  EXPECT_EQ(account->client.mastodon()->base_url(), server_.base_url());
  // The built-in timelines, in the default order.
  std::vector<std::string> names;
  for (const auto& tl : account->timelines_snapshot()) names.push_back(tl->name);
  EXPECT_THAT(names, ElementsAre("Home", "Notifications", "Mentions", "Conversations", "Sent"));
  EXPECT_EQ(account->shown_row, 0);
  EXPECT_TRUE(prefs.get<bool>("user_cache_migrated", false));
  // A successful sign-in speaks nothing.
  EXPECT_THAT(speech_->texts(), IsEmpty());
}

TEST_F(MastodonSignIn, CommonDefaultsAreGivenInOrderAndStoredValuesKept) {
  store_signed_in();
  store({{"soundpack", "mine"}, {"aliases", {{"1", "Ann"}}}});
  auto account = open();
  auto prefs = stored();
  EXPECT_EQ(prefs.get("soundpack", ""), "mine");
  EXPECT_EQ(prefs.at("aliases"), ojson({{"1", "Ann"}}));
  // Every common default must be present. Apart from the two values stored beforehand and
  // platform_type, which is "mastodon" here, each must still hold its default.
  for (const auto& [key, value] : account_common_defaults()) {
    ASSERT_TRUE(prefs.contains(key)) << key;
    if (key != "soundpack" && key != "aliases" && key != "platform_type") {
      EXPECT_EQ(prefs.at(key), value) << key;
    }
  }
  EXPECT_EQ(prefs.at("soundpack_volume"), ojson(1.0));
  // A null last_mentions_id means no position has been stored yet.
  EXPECT_TRUE(prefs.at("last_mentions_id").is_null());
  EXPECT_EQ(account->confpath, home_.config_folder() / "account0");
}

TEST_F(MastodonSignIn, StoredCredentialsSignInWithoutAnyDialog) {
  store_signed_in();
  // With stored credentials even may_ask false is enough: only the credential check and the server
  // information are asked for.
  auto account = open(/*may_ask=*/false);
  EXPECT_THAT(ui_->shown(), IsEmpty());
  EXPECT_THAT(request_lines(),
              UnorderedElementsAre("GET /api/v1/accounts/verify_credentials", "GET /api/v1/instance"));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(account->max_chars, 500);
  EXPECT_TRUE(account->platform);
}

TEST_F(MastodonSignIn, AnyOtherNetworkNameBecomesMastodon) {
  store_signed_in();
  store({{"platform_type", "Mastodon"}});
  auto account = open();
  // The corrected name is written back, so the next start reads "mastodon" too.
  EXPECT_EQ(stored().get("platform_type", ""), "mastodon");
  EXPECT_EQ(account->platform_type(), "mastodon");
}

// Every way out of the sign-in, and what it leaves for the next start.
TEST_F(MastodonSignIn, PlatformDialogCancelledLeavesNoNetwork) {
  // No choice is queued, so the platform dialog is cancelled.
  EXPECT_THROW(open(), AccountSetupCancelled);
  // The default "x" tells a key stored as empty from a missing one: the network is stored as "".
  EXPECT_EQ(stored().get("platform_type", "x"), "");
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(MastodonSignIn, ServerPromptCancelledOrBlankLeavesNoAddress) {
  // A cancelled prompt and a blank answer are tested alike, and both end the same way.
  for (std::optional<std::string> answer :
       {std::optional<std::string>(), std::optional<std::string>("   ")}) {
    // "nodot" is an address that is_valid_instance_url refuses, together with an old registration
    // and an old token.
    store({{"platform_type", "mastodon"},
           {"instance_url", "nodot"},
           {"client_id", "old-id"},
           {"client_secret", "old-secret"},
           {"access_token", "old-token"}});
    ui_->answer_prompts({answer});
    EXPECT_THROW(open(), AccountSetupCancelled);
    auto prefs = stored();
    // The old registration and token are cleared along with the address, and nothing is sent.
    EXPECT_FALSE(is_valid_instance_url(prefs.get("instance_url", "")));
    EXPECT_EQ(prefs.get("client_id", "x"), "");
    EXPECT_FALSE(secret("client_secret"));
    EXPECT_FALSE(secret("access_token"));
    EXPECT_THAT(server_.requests(), IsEmpty());
  }
}

TEST_F(MastodonSignIn, PlainHttpToAnotherMachineIsRefusedAndAskedAgain) {
  store({{"platform_type", "mastodon"}});
  // The plain http address is refused. The second answer is a cancel, which ends the loop of
  // asking.
  ui_->answer_prompts({"http://mastodon.example", std::nullopt});
  EXPECT_THROW(open(), AccountSetupCancelled);
  ASSERT_EQ(ui_->prompts().size(), 2u);
  // Asked again with what was typed, to be corrected rather than typed anew.
  EXPECT_EQ(ui_->prompts()[0].initial, "");
  EXPECT_EQ(ui_->prompts()[1].initial, "http://mastodon.example");
  EXPECT_THAT(speech_->texts(), ElementsAre(HasSubstr("https://")));
  EXPECT_EQ(stored().get("instance_url", ""), "");
}

// With no browser (a console session, none installed) the sign-in goes on
// from another device: the address is shown to be read and copied, then
// the code is asked for as ever. With a browser nothing extra is shown.
class MastodonSignInBrowser : public MastodonSignIn, public ::testing::WithParamInterface<bool> {};

// The sign-in goes on whatever open_browser returns; the parameter only decides whether an extra
// dialog shows the address.
TEST_P(MastodonSignInBrowser, WithoutABrowserTheAddressIsShownAndTheSignInGoesOn) {
  const bool browser_opens = GetParam();
  settings_.open_browser = [this, browser_opens](const std::string& url) {
    opened_.push_back(url);
    return browser_opens;
  };
  store({{"platform_type", "mastodon"}, {"instance_url", server_.base_url()}});
  ui_->answer_prompts({"the-code"});
  auto account = open();
  ASSERT_TRUE(account);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(secret("access_token"), recorded_token());
  if (browser_opens) {
    EXPECT_TRUE(ui_->addresses().empty());
    EXPECT_THAT(ui_->shown(), ElementsAre("Authorization Code", "Follow quelto"));
    return;
  }
  ASSERT_EQ(ui_->addresses().size(), 1u);
  EXPECT_EQ(ui_->addresses()[0].address, opened_[0]);
  EXPECT_THAT(ui_->addresses()[0].message, HasSubstr("could not be opened"));
  EXPECT_THAT(ui_->shown(), ElementsAre("Sign-in Address", "Authorization Code", "Follow quelto"));
}

// Runs the suite once with the browser failing (false) and once with it opening (true).
INSTANTIATE_TEST_SUITE_P(Browser, MastodonSignInBrowser, ::testing::Bool());

TEST_F(MastodonSignIn, RegistrationFailureKeepsTheAddress) {
  store({{"platform_type", "mastodon"}, {"instance_url", server_.base_url()}});
  server_.on("POST", "/api/v1/apps", FakeResponse::error(422, "Validation failed: Redirect URI is invalid"));
  EXPECT_THROW(open(), AccountSetupCancelled);
  EXPECT_THAT(speech_->texts(),
              ElementsAre("Error registering app: HTTP 422: Validation failed: Redirect URI is invalid"));
  auto prefs = stored();
  // After a failed registration the address is kept, and no client id or secret is stored.
  EXPECT_EQ(prefs.get("instance_url", ""), server_.base_url());
  EXPECT_EQ(prefs.get("client_id", "x"), "");
  EXPECT_FALSE(secret("client_secret"));
}

TEST_F(MastodonSignIn, CodePromptCancelledKeepsTheRegistration) {
  store({{"platform_type", "mastodon"}, {"instance_url", server_.base_url()}});
  // No answer is queued, so the code prompt is cancelled after the registration and the browser
  // open.
  EXPECT_THROW(open(), AccountSetupCancelled);
  auto prefs = stored();
  // The registration is kept for the next start, but there is no token.
  EXPECT_EQ(prefs.get("client_id", ""), recorded_client_id());
  EXPECT_EQ(secret("client_secret"), recorded_client_secret());
  EXPECT_FALSE(secret("access_token"));
  EXPECT_THAT(request_lines(), ElementsAre("POST /api/v1/apps"));
  EXPECT_EQ(opened_.size(), 1u);
  EXPECT_THAT(speech_->texts(), IsEmpty());
}

TEST_F(MastodonSignIn, EmptyCodeIsSentAndTheRefusalSpoken) {
  store({{"platform_type", "mastodon"}, {"instance_url", server_.base_url()}});
  server_.on("POST", "/oauth/token", FakeResponse::error(400, "invalid_grant"));
  ui_->answer_prompts({""});
  EXPECT_THROW(open(), AccountSetupCancelled);
  ASSERT_EQ(server_.requests_to("POST", "/oauth/token").size(), 1u);
  // Field 1 is the code, as in the form order checked in the first sign-in test, and it is sent
  // empty rather than skipped.
  EXPECT_EQ(server_.requests_to("POST", "/oauth/token")[0].form()[1],
            (std::pair<std::string, std::string>{"code", ""}));
  EXPECT_THAT(speech_->texts(), ElementsAre("Error during authentication: HTTP 400: invalid_grant"));
  // The refused code drops only the attempt: the registration stays.
  EXPECT_EQ(stored().get("client_id", ""), recorded_client_id());
  EXPECT_EQ(secret("client_secret"), recorded_client_secret());
  EXPECT_FALSE(secret("access_token"));
}

TEST_F(MastodonSignIn, RegistrationTheServerForgotIsMadeAgainNextTime) {
  store({{"platform_type", "mastodon"},
         {"instance_url", server_.base_url()},
         {"client_id", "forgotten"},
         {"client_secret", "forgotten-secret"}});
  // invalid_client means the server no longer knows this registration.
  server_.on("POST", "/oauth/token", FakeResponse::error(401, "invalid_client"));
  ui_->answer_prompts({"code"});
  EXPECT_THROW(open(), AccountSetupCancelled);
  // Clearing the registration makes the next start register again instead of reusing "forgotten".
  EXPECT_EQ(stored().get("client_id", "x"), "");
  EXPECT_FALSE(secret("client_secret"));
}

TEST_F(MastodonSignIn, CredentialCheckFailureKeepsEverythingUnlessTheTokenIsRefused) {
  struct Case {
    FakeResponse answer;
    std::string spoken;
    bool token_kept;
  };
  // Unavailable and rate-limited answers keep the token. Only a 401 drops it. In every case the
  // address, the client id and the secret are kept.
  std::vector<Case> cases = {
      {FakeResponse::error(503, "Service Unavailable"),
       "Error connecting to server: HTTP 503: Service Unavailable", true},
      {FakeResponse::rate_limited(), "Error connecting to server: HTTP 429", true},
      {FakeResponse::error(401, "The access token is invalid"),
       "Error connecting to server: HTTP 401: The access token is invalid", false},
  };
  for (const auto& c : cases) {
    speech_->clear();
    // Stores the token again each round, since the 401 case drops it.
    store_signed_in();
    server_.on("GET", "/api/v1/accounts/verify_credentials", c.answer);
    EXPECT_THROW(open(), AccountSetupCancelled);
    ASSERT_EQ(speech_->texts().size(), 1u);
    EXPECT_THAT(speech_->texts()[0], HasSubstr(c.spoken));
    EXPECT_EQ(secret("access_token").has_value(), c.token_kept) << c.spoken;
    EXPECT_EQ(stored().get("instance_url", ""), server_.base_url());
    EXPECT_EQ(stored().get("client_id", ""), recorded_client_id());
    EXPECT_EQ(secret("client_secret"), recorded_client_secret());
  }
  // Stored credentials mean no case showed any dialog.
  EXPECT_THAT(ui_->shown(), IsEmpty());
}

// The server information is asked for while the credential check is still
// unanswered; its answer counts only once the check succeeded.
TEST_F(MastodonSignIn, ServerInformationIsAskedBesideTheCredentialCheckAndKeptOnlyAfterIt) {
  struct Case {
    bool check_passes;
  };
  auto info = test::fixture_body("test_instance_v1", "GET", "/api/v1/instance/");
  info["configuration"]["statuses"]["max_characters"] = 5000;
  const auto me = test::fixture_body("test_account", "GET", "/api/v1/accounts/verify_credentials");
  for (const Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.check_passes ? "check passes" : "check fails");
    std::mutex mutex;
    std::condition_variable changed;
    bool information_asked = false;
    bool asked_first = false;
    store_signed_in();
    // A leftover cached value is removed, so a value found afterwards can only come from this
    // round.
    if (Config prefs(kStore, true); prefs.find("cached_max_chars")) prefs.erase("cached_max_chars");
    server_.on("GET", "/api/v1/instance", [&](const test::RecordedRequest&) {
      std::lock_guard lock(mutex);
      information_asked = true;
      changed.notify_all();
      return FakeResponse::json(info);
    });
    // The check answers only once the information was asked for (or after
    // five seconds).
    server_.on("GET", "/api/v1/accounts/verify_credentials", [&](const test::RecordedRequest&) {
      std::unique_lock lock(mutex);
      // The predicate form returns true only if the information was asked for before the five
      // seconds ran out. A sign-in asking one after the other would wait the full time here and
      // record false.
      asked_first = changed.wait_for(lock, std::chrono::seconds(5), [&] { return information_asked; });
      return c.check_passes ? FakeResponse::json(me) : FakeResponse::error(503, "Service Unavailable");
    });
    Config prefs(kStore, true);
    auto http = std::make_shared<HttpClient>(user_agent());
    if (c.check_passes) {
      SignedIn signed_in = sign_in(SignInContext{&app_, 0, prefs, http, settings_, false});
      EXPECT_EQ(signed_in.max_chars, 5000);
      EXPECT_EQ(stored().get<int>("cached_max_chars", 0), 5000);
    } else {
      EXPECT_THROW(sign_in(SignInContext{&app_, 0, prefs, http, settings_, false}), AccountSetupCancelled);
      // The information was answered, yet a failed check keeps none of it.
      EXPECT_FALSE(stored().find("cached_max_chars")) << "the answer of a failed sign-in is dropped";
    }
    EXPECT_TRUE(asked_first);
  }
}

TEST_F(MastodonSignIn, UnreachableServerAtTheCredentialCheckKeepsEverything) {
  std::string address;
  {
    // The server exists only inside this block, so its address no longer answers when the account
    // opens.
    FakeMastodonServer gone;
    address = gone.base_url();
  }
  store_signed_in();
  store({{"instance_url", address}});
  EXPECT_THROW(open(), AccountSetupCancelled);
  ASSERT_EQ(speech_->texts().size(), 1u);
  EXPECT_THAT(speech_->texts()[0], HasSubstr("Error connecting to server: "));
  // Not being able to reach the server keeps the token and the address.
  EXPECT_EQ(secret("access_token"), recorded_token());
  EXPECT_EQ(stored().get("instance_url", ""), address);
}

TEST_F(MastodonSignIn, PostLengthLimitFallsBackToTheStoredOneOr500) {
  struct Case {
    std::optional<FakeResponse> info;
    std::optional<int> cached_before;
    int expected;
    std::optional<int> cached_after;
  };
  auto without_statuses = test::fixture_body("test_instance_v1", "GET", "/api/v1/instance/");
  without_statuses["configuration"].erase("statuses");
  auto without_most = test::fixture_body("test_instance_v1", "GET", "/api/v1/instance/");
  without_most["configuration"]["statuses"].erase("max_characters");
  // No statuses section gives 500 and overwrites the stored 1200. A missing max_characters keeps
  // and uses the stored 1200. A failed request uses the stored value, or 500 when none is stored
  // and stores nothing. A stored 0 is kept but 500 is used.
  std::vector<Case> cases = {
      {FakeResponse::json(without_statuses), 1200, 500, 500},
      {FakeResponse::json(without_most), 1200, 1200, 1200},
      {FakeResponse::error(500, "boom"), 1200, 1200, 1200},
      {FakeResponse::error(500, "boom"), std::nullopt, 500, std::nullopt},
      {FakeResponse::error(500, "boom"), 0, 500, 0},
  };
  for (const auto& c : cases) {
    store_signed_in();
    {
      Config prefs(kStore, true);
      if (c.cached_before)
        prefs.set("cached_max_chars", *c.cached_before);
      else if (prefs.contains("cached_max_chars"))
        prefs.erase("cached_max_chars");
    }
    server_.on("GET", "/api/v1/instance", *c.info);
    auto account = open();
    EXPECT_EQ(account->max_chars, c.expected);
    auto cached = stored().find("cached_max_chars");
    EXPECT_EQ(cached.has_value(), c.cached_after.has_value());
    if (cached && c.cached_after) {
      EXPECT_EQ(*cached, ojson(*c.cached_after));
    }
  }
}

TEST_F(MastodonSignIn, FollowOfferFollowsTheAnnouncementsAccount) {
  store({{"platform_type", "mastodon"}, {"instance_url", server_.base_url()}});
  server_.on("GET", "/api/v1/accounts/search",
             FakeResponse::from_fixture("test_account_search", "GET", "/api/v1/accounts/search"));
  // The account id in the follow path is the one in the recorded search answer.
  server_.on("POST", "/api/v1/accounts/117020457624302809/follow",
             FakeResponse::from_fixture("test_account_search", "POST",
                                        "/api/v1/accounts/117020457624302809/follow"));
  ui_->answer_prompts({"code"});
  ui_->answer_questions({kAnswerYes});
  auto account = open();
  auto search = server_.requests_to("GET", "/api/v1/accounts/search");
  ASSERT_EQ(search.size(), 1u);
  EXPECT_EQ(search[0].param("q"), "quelto@mastodon.social");
  EXPECT_EQ(search[0].param("limit"), "1");
  // The announcements account may live on another server than the user.
  EXPECT_EQ(search[0].param("resolve"), "true");
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/accounts/117020457624302809/follow").size(), 1u);
  EXPECT_THAT(speech_->texts(), ElementsAre("Now following quelto"));
  EXPECT_EQ(ui_->questions()[0].title, "Follow quelto");
}

TEST_F(MastodonSignIn, FollowOfferNeverFailsTheSignIn) {
  struct Case {
    FakeResponse search;
    std::string spoken;
  };
  // An empty search result and a failed search are each spoken, and neither stops the sign-in.
  std::vector<Case> cases = {
      {FakeResponse::json(nlohmann::json::array()), "Could not find quelto account"},
      {FakeResponse::error(500, "Internal Server Error"),
       "Could not follow: HTTP 500: Internal Server Error"},
  };
  for (const auto& c : cases) {
    speech_->clear();
    server_.clear_requests();
    // The empty token, set again each round, makes every case go through the code prompt and the
    // follow question.
    store({{"platform_type", "mastodon"}, {"instance_url", server_.base_url()}, {"access_token", ""}});
    server_.on("GET", "/api/v1/accounts/search", c.search);
    ui_->answer_prompts({"code"});
    ui_->answer_questions({kAnswerYes});
    auto account = open();
    EXPECT_TRUE(account->platform);
    EXPECT_THAT(speech_->texts(), ElementsAre(c.spoken));
    // Without an account found, no follow request is sent.
    EXPECT_THAT(request_lines(), Not(::testing::Contains(HasSubstr("/follow"))));
  }
}

TEST_F(MastodonSignIn, NoDialogWhereTheOpeningMayNotAsk) {
  store({{"platform_type", "mastodon"}, {"instance_url", server_.base_url()}});
  // There is a registration but no token, and getting one would need the browser and the code
  // prompt, so opening fails without showing either.
  EXPECT_THROW(open(/*may_ask=*/false), AccountSetupCancelled);
  EXPECT_THAT(ui_->shown(), IsEmpty());
  EXPECT_TRUE(opened_.empty());
  // An empty network would need the platform dialog, so opening with may_ask false fails there
  // too.
  EXPECT_THROW(
      {
        Config prefs(kStore, true);
        prefs.set("platform_type", "");
        open(false);
      },
      AccountSetupCancelled);
  EXPECT_THAT(ui_->shown(), IsEmpty());
}

// The sign-in on its own: what it gives, and that it makes nothing of an
// account (no timeline is read).
TEST_F(MastodonSignIn, SignInAloneGivesTheClientTheUserAndTheLimits) {
  auto record = test::fixture_body("test_account", "GET", "/api/v1/accounts/verify_credentials");
  auto without_source = record;
  without_source.erase("source");
  auto unlisted = record;
  unlisted["source"]["privacy"] = "unlisted";
  struct Case {
    nlohmann::json me;
    std::string visibility;
  };
  // The visibility follows source.privacy, and "public" is used when the record has no source.
  const std::vector<Case> cases = {{record, "public"}, {unlisted, "unlisted"}, {without_source, "public"}};
  auto info = test::fixture_body("test_instance_v1", "GET", "/api/v1/instance/");
  info["configuration"]["statuses"]["max_characters"] = 5000;
  server_.on("GET", "/api/v1/instance", FakeResponse::json(info));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visibility);
    store_signed_in();
    server_.on("GET", "/api/v1/accounts/verify_credentials", FakeResponse::json(c.me));
    // Requests are cleared only after storing, so only what sign_in itself sends is counted.
    server_.clear_requests();
    Config prefs(kStore, true);
    auto http = std::make_shared<HttpClient>(user_agent());

    SignedIn signed_in = sign_in(SignInContext{&app_, 0, prefs, http, settings_, false});

    ASSERT_EQ(signed_in.client.network(), Network::mastodon);
    EXPECT_EQ(signed_in.client.mastodon()->base_url(), server_.base_url());
    ASSERT_TRUE(signed_in.me);
    EXPECT_EQ(signed_in.me->acct, c.me.at("acct").get<std::string>());
    EXPECT_EQ(signed_in.me_record, c.me);
    EXPECT_EQ(signed_in.max_chars, 5000);
    EXPECT_EQ(signed_in.default_visibility, c.visibility);
    std::vector<std::string> all;
    for (const auto& request : server_.requests()) all.push_back(request.method + " " + request.path);
    // Exactly two requests are made: no timeline is read by sign_in.
    EXPECT_THAT(all, UnorderedElementsAre("GET /api/v1/accounts/verify_credentials", "GET /api/v1/instance"));
  }
  EXPECT_THAT(ui_->shown(), IsEmpty());
}

TEST_F(MastodonSignIn, MakingTheAccountAsksNothingAndSendsNothingUntilItStarts) {
  store_signed_in();
  Config prefs(kStore, true);
  auto http = std::make_shared<HttpClient>(user_agent());
  SignedIn signed_in = sign_in(SignInContext{&app_, 0, prefs, http, settings_, false});
  server_.clear_requests();
  const std::string file_before = config_text();

  // Building the session sends no request, asks nothing and leaves config.json unchanged byte for
  // byte. It has no platform and no timelines until start().
  AccountSession account(&app_, 0, prefs, http, std::move(signed_in), settings_);

  EXPECT_THAT(server_.requests(), IsEmpty());
  EXPECT_THAT(ui_->shown(), IsEmpty());
  EXPECT_EQ(config_text(), file_before);
  EXPECT_FALSE(account.platform);
  EXPECT_THAT(account.timelines_snapshot(), IsEmpty());
  EXPECT_EQ(account.network(), Network::mastodon);
  EXPECT_EQ(account.me->acct, "mastodonpy_test");

  account.start();

  ASSERT_TRUE(account.platform);
  EXPECT_EQ(account.platform->me()->id, account.me->id);
  // start() makes the five built-in timelines and begins their loads, which the wait below sees on
  // the server.
  EXPECT_EQ(account.timelines_snapshot().size(), 5u);
  EXPECT_TRUE(
      test::wait_until([&] { return !server_.requests_to("GET", "/api/v1/timelines/home").empty(); }));
  // A second start() throws std::logic_error.
  EXPECT_THROW(account.start(), std::logic_error);
  EXPECT_THAT(ui_->shown(), IsEmpty());
}

TEST_F(MastodonSignIn, ApplicationLoadOpensRealAccounts) {
  store_signed_in();
  ApplicationHooks hooks;
  // Accounts are made by the same factory as in the program, with this fixture's settings.
  hooks.accounts = make_account_factory(settings_);
  Application started(hooks);
  // load() opens the one stored account without a dialog and makes it the current account.
  started.load();
  auto accounts = started.accounts_snapshot();
  ASSERT_EQ(accounts.size(), 1u);
  auto* account = dynamic_cast<AccountSession*>(accounts[0].get());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->me->acct, "mastodonpy_test");
  EXPECT_EQ(started.current_account, accounts[0]);
  EXPECT_THAT(ui_->shown(), IsEmpty());
}

}  // namespace
}  // namespace quelto
