/*
 * Tests the sign-up code for Mastodon and Bluesky. It covers reading a typed instance address or
 * invite link, the order of form checks, turning server error text into readable sentences, and
 * building the Bluesky request body. Mastodon accounts are created against a fake server, and each
 * request is inspected: app registration first, then a client-credentials token, then the account
 * post carrying that token as a bearer. Bluesky accounts are created on the server at pds_ that
 * AtprotoTest provides, under random names, and one is then signed in through open_account.
 */
#include "options/signup.h"

#include <gtest/gtest.h>

#include <random>

#include "app/global_prefs.h"
#include "base/version.h"
#include "net/http_client.h"
#include "support/account_test_base.h"

namespace quelto::test {
namespace {

using nlohmann::json;

// Returns the first form field with that name, or "<absent>" so that a missing field compares as a
// plain string in EXPECT_EQ.
std::string form_value(const RecordedRequest& request, const std::string& key) {
  for (const auto& [name, value] : request.form())
    if (name == key) return value;
  return "<absent>";
}

TEST(SignupAddress, InviteLinksHostsAndSchemes) {
  // A nullopt member means parsing must leave that field unset; for example, a refused input sets
  // neither url nor code.
  struct Case {
    std::string typed;
    std::optional<std::string> url, code, refusal;
  };
  const std::vector<Case> cases = {
      {"  ", std::nullopt, std::nullopt, "Please enter an instance URL or invite link"},
      {"mastodon.example/", "https://mastodon.example", std::nullopt, std::nullopt},
      {"http.social", "https://http.social", std::nullopt, std::nullopt},
      {"https://mastodon.example//", "https://mastodon.example", std::nullopt, std::nullopt},
      {"http://mastodon.example/invite/AbC12?x=1", "https://mastodon.example", "AbC12", std::nullopt},
      {"https://mastodon.example/invite/XyZ/more", "https://mastodon.example", "XyZ", std::nullopt},
      {"mastodon.example/invite/AbC", std::nullopt, std::nullopt, "Could not parse invite link"},
      {"http://mastodon.example", std::nullopt, std::nullopt, std::string(kInsecureAddress)},
      {"http://127.0.0.1:3000", "http://127.0.0.1:3000", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto input = parse_instance_input(c.typed);
    EXPECT_EQ(input.url, c.url) << c.typed;
    EXPECT_EQ(input.invite_code, c.code) << c.typed;
    EXPECT_EQ(input.refusal, c.refusal) << c.typed;
  }
}

// Each step fills the field the last refusal named, so every check is shown to run only after the
// ones before it pass.
TEST(SignupForms, ChecksComeInTheFormsOrder) {
  MastodonSignupForm form;
  form.reason_required = true;
  auto refusal = [&] { return check_mastodon_form(form); };
  EXPECT_EQ(refusal()->spoken, "Please enter a username");
  // A username padded with spaces still counts as entered.
  form.username = " ann ";
  EXPECT_EQ(refusal()->spoken, "Please enter an email address");
  form.email = "ann@example.org";
  EXPECT_EQ(refusal()->spoken, "Please enter a password");
  form.password = "swordfish1";
  form.confirm_password = "swordfish2";
  // A mismatched confirmation is pinned by the field it focuses, not by its spoken text.
  EXPECT_EQ(refusal()->focus, SignupField::confirm_password);
  form.confirm_password = form.password;
  EXPECT_EQ(refusal()->spoken, "You must agree to the instance rules and terms of service");
  form.agreed = true;
  EXPECT_EQ(refusal()->spoken, "Please provide a reason for joining");
  // A reason of spaces only is refused like an empty one and focuses the reason field.
  form.reason = "  ";
  EXPECT_EQ(refusal()->focus, SignupField::reason);
  form.reason = "I like it";
  EXPECT_FALSE(refusal());

  BlueskySignupForm sky;
  EXPECT_EQ(check_bluesky_form(sky)->spoken, "Please enter a handle");
  sky.handle = "ann";
  EXPECT_EQ(check_bluesky_form(sky)->spoken, "Please enter an email");
  sky.email = "a@b.c";
  EXPECT_EQ(check_bluesky_form(sky)->spoken, "Please enter a password");
  sky.password = "x";
  // The Bluesky form checks in the same order; an empty confirmation against password "x" counts
  // as a mismatch.
  EXPECT_EQ(check_bluesky_form(sky)->spoken, "Passwords do not match");
}

TEST(SignupErrors, MastodonAndBlueskyTables) {
  EXPECT_EQ(mastodon_error_text("username: has already been taken"),
            "This username or email is already taken.");
  // The Mastodon table matches on codes and on field text alike; "Blocked" in capitals still maps,
  // so the match ignores case.
  EXPECT_EQ(mastodon_error_text("ERR_RESERVED"), "This username is reserved and cannot be used.");
  EXPECT_EQ(mastodon_error_text("email: is Blocked"), "This email provider is not allowed.");
  EXPECT_EQ(mastodon_error_text("email: is invalid"), "Invalid email address format.");
  // An invalid email gets its own sentence, but an invalid username falls to the generic one; text
  // that matches nothing is returned unchanged.
  EXPECT_EQ(mastodon_error_text("username: is invalid"), "Invalid input. Please check your entries.");
  EXPECT_EQ(mastodon_error_text("something else"), "something else");
  EXPECT_EQ(bluesky_error_text("HandleNotAvailable"),
            "This handle is already taken. Please choose a different one.");
  EXPECT_EQ(
      bluesky_error_text("Needs VERIFICATION first"),
      "Bluesky requires additional verification for new accounts.\n\nPlease create your account at bsky.app "
      "instead.");
  EXPECT_EQ(bluesky_error_text("nothing known"), "nothing known");
  // A real answer names the error beside its sentence.
  EXPECT_EQ(bluesky_error_text("Handle already taken: ann.test", "HandleNotAvailable"),
            "This handle is already taken. Please choose a different one.");
  EXPECT_EQ(bluesky_error_text("Something odd", "SomethingElse"), "Something odd");
}

TEST(SignupBodies, ABareHandleGetsTheDomainAndEmptyOptionalsAreLeftOut) {
  // The handle and email are trimmed but the password keeps its spaces. The blank field yields no
  // inviteCode key, and a handle without a dot gets the service domain appended.
  BlueskySignupForm form{" ann ", " a@b.c ", " pw ", " pw ", " ", "1 May 1990"};
  auto body = bluesky_signup_body(form, "bsky.social");
  EXPECT_EQ(body, (json{{"handle", "ann.bsky.social"},
                        {"email", "a@b.c"},
                        {"password", " pw "},
                        {"dateOfBirth", "1 May 1990"}}));
  // A handle that already contains a dot is sent as given, a set invite code is trimmed, and an
  // empty date of birth leaves out dateOfBirth.
  form.handle = "ann.example.org";
  form.invite_code = " code-1 ";
  form.date_of_birth = "";
  body = bluesky_signup_body(form, "bsky.social");
  EXPECT_EQ(body["handle"], "ann.example.org");
  EXPECT_EQ(body["inviteCode"], "code-1");
  EXPECT_FALSE(body.contains("dateOfBirth"));
  EXPECT_EQ(bluesky_handle_domain(bluesky_signup_service()), "bsky.social");
}

class MastodonSignup : public ::testing::Test {
 protected:
  // A valid form that points at the fake server; the padded username lets tests check that the
  // request trims it.
  MastodonSignupForm form() {
    MastodonSignupForm f;
    f.instance_url = server_.base_url();
    f.username = " coolguy ";
    f.email = "coolguy@example.org";
    f.password = "swordfish";
    f.confirm_password = "swordfish";
    f.agreed = true;
    return f;
  }
  // The app and token answers are recorded responses, so the token request can be checked against
  // the client_id the app answer returned.
  void serve_app_and_token() {
    server_.on("POST", "/api/v1/apps",
               FakeResponse::from_fixture("test_app_account_create", "POST", "/api/v1/apps"));
    server_.on("POST", "/oauth/token",
               FakeResponse::from_fixture("test_app_account_create", "POST", "/oauth/token"));
  }
  // Builds a 422 answer shaped like a Mastodon validation error, where each field maps to a list
  // of objects with error and description.
  static FakeResponse refusal(const std::string& field, const std::string& code,
                              const std::string& description, const std::string& error) {
    return FakeResponse::json(
        json{{"error", error},
             {"details", {{field, json::array({{{"error", code}, {"description", description}}})}}}},
        422);
  }
  FakeMastodonServer server_;
  HttpClient http_{user_agent()};
};

TEST_F(MastodonSignup, ServerCheckReadsTheVersion2RecordThenFallsBackToVersion1) {
  server_.on("GET", "/api/v2/instance",
             FakeResponse::from_fixture("test_instance", "GET", "/api/v2/instance/"));
  auto check = check_instance(http_, parse_instance_input(server_.base_url()));
  EXPECT_EQ(check.instance_url, server_.base_url());
  EXPECT_TRUE(check.registrations_open);
  EXPECT_TRUE(check.can_continue);
  EXPECT_EQ(check.spoken, "Registrations open");
  EXPECT_NE(check.status_text.find("Registrations: Open"), std::string::npos) << check.status_text;
  EXPECT_TRUE(check.status_text.starts_with("Instance: "));
  EXPECT_EQ(server_.requests().back().headers.get("User-Agent"), user_agent());

  // With the registrations key removed from the v2 record, registrations read as closed and the
  // flow cannot continue.
  auto closed = fixture_body("test_instance", "GET", "/api/v2/instance/");
  closed.erase("registrations");
  server_.on("GET", "/api/v2/instance", FakeResponse::json(closed));
  check = check_instance(http_, parse_instance_input(server_.base_url()));
  EXPECT_FALSE(check.can_continue);
  EXPECT_EQ(check.spoken, "Registrations closed");
  check = check_instance(http_, parse_instance_input(server_.base_url() + "/invite/InV1te"));
  EXPECT_FALSE(check.can_continue);  // the link names https://127.0.0.1:port, which does not answer
  // Built directly, the input keeps the reachable http address; with an invite code present the
  // flow continues even though registrations read as closed.
  InstanceInput with_code{server_.base_url(), "InV1te", std::nullopt};
  check = check_instance(http_, with_code);
  EXPECT_TRUE(check.can_continue);
  EXPECT_EQ(check.spoken, "Invite code found");

  // A 404 from v2 makes the check fall back to v1, whose record does not settle registration, so
  // the flow continues with the status unknown.
  server_.on("GET", "/api/v2/instance", FakeResponse::error(404, "Record not found"));
  server_.on("GET", "/api/v1/instance",
             FakeResponse::from_fixture("test_instance_v1", "GET", "/api/v1/instance/"));
  check = check_instance(http_, parse_instance_input(server_.base_url()));
  EXPECT_TRUE(check.can_continue);
  EXPECT_EQ(check.spoken, "Registration status unknown");
  EXPECT_NE(check.status_text.find("Note: This instance uses an older API."), std::string::npos);
}

TEST_F(MastodonSignup, CreatesTheAccountWithTheRealRequestShapes) {
  serve_app_and_token();
  server_.on("POST", "/api/v1/accounts",
             FakeResponse::from_fixture("test_app_account_create", "POST", "/api/v1/accounts"));
  const auto outcome = create_mastodon_account(http_, form());
  ASSERT_TRUE(outcome.created) << outcome.message;
  EXPECT_EQ(outcome.spoken, "Account created");
  EXPECT_TRUE(
      outcome.message.starts_with("Account created successfully!\n\nA confirmation email has been sent to "
                                  "coolguy@example.org."));
  const auto app = server_.requests_to("POST", "/api/v1/apps").at(0);
  // App registration sends the program's name and all four scopes as form fields.
  EXPECT_EQ(form_value(app, "client_name"), "Quelto");
  EXPECT_EQ(form_value(app, "scopes"), "read write follow push");
  const auto token = server_.requests_to("POST", "/oauth/token").at(0);
  // The token is fetched with client_credentials and the client_id from the app answer; its
  // access_token then becomes the account request's bearer.
  EXPECT_EQ(form_value(token, "grant_type"), "client_credentials");
  EXPECT_EQ(form_value(token, "client_id"),
            fixture_body("test_app_account_create", "POST", "/api/v1/apps")["client_id"].get<std::string>());
  const auto account = server_.requests_to("POST", "/api/v1/accounts").at(0);
  EXPECT_EQ(form_value(account, "username"), "coolguy");
  EXPECT_EQ(form_value(account, "password"), "swordfish");
  EXPECT_EQ(form_value(account, "agreement"), "true");
  EXPECT_EQ(form_value(account, "locale"), "en");
  // Optional fields are left out of the form entirely when unset, not sent empty.
  EXPECT_EQ(form_value(account, "invite_code"), "<absent>");
  EXPECT_EQ(form_value(account, "reason"), "<absent>");
  EXPECT_EQ(
      account.headers.get("Authorization"),
      "Bearer " +
          fixture_body("test_app_account_create", "POST", "/oauth/token")["access_token"].get<std::string>());
}

TEST_F(MastodonSignup, AnInviteCodeAndAReasonGoAlong) {
  serve_app_and_token();
  server_.on("POST", "/api/v1/accounts",
             FakeResponse::from_fixture("test_app_account_create", "POST", "/api/v1/accounts"));
  auto f = form();
  f.invite_code = "InV1te";
  f.approval_required = true;
  f.reason = "  hello  ";
  const auto outcome = create_mastodon_account(http_, f);
  ASSERT_TRUE(outcome.created);
  EXPECT_TRUE(outcome.message.starts_with("Account created successfully using invite code!"));
  const auto account = server_.requests_to("POST", "/api/v1/accounts").at(0);
  EXPECT_EQ(form_value(account, "invite_code"), "InV1te");
  // The reason is trimmed before it is sent.
  EXPECT_EQ(form_value(account, "reason"), "hello");
  f.invite_code.reset();
  // With approval required and no invite code, the success message says a request was submitted
  // rather than that an account was created.
  EXPECT_TRUE(create_mastodon_account(http_, f).message.starts_with("Account creation request submitted!"));
}

TEST_F(MastodonSignup, RefusalsAreShownMappedAndNeverAsASuccess) {
  serve_app_and_token();
  struct Case {
    FakeResponse answer;
    std::string shown;
  };
  // Structured refusals go through mastodon_error_text. The recorded invalid answer lists one line
  // per field, and a non-JSON 500 is reduced to its status.
  const std::vector<Case> cases = {
      {refusal("username", "ERR_TAKEN", "has already been taken",
               "Validation failed: Username has already been taken"),
       "This username or email is already taken."},
      {refusal("email", "ERR_INVALID", "is invalid", "Validation failed: Email is invalid"),
       "Invalid email address format."},
      // The lines follow the fields in the order the answer sends them (the
      // fake server sends the recorded body with its keys sorted).
      {FakeResponse::from_fixture("test_app_account_create_invalid", "POST", "/api/v1/accounts"),
       "agreement: must be accepted\npassword: can't be blank"},
      {FakeResponse{500, "<html>oops</html>", "text/html", {}}, "Server returned status 500"},
  };
  for (const auto& c : cases) {
    // Each case registers the same route again, so every create call sees only that case's answer.
    server_.on("POST", "/api/v1/accounts", c.answer);
    const auto outcome = create_mastodon_account(http_, form());
    EXPECT_FALSE(outcome.created);
    EXPECT_EQ(outcome.spoken, "Error creating account");
    EXPECT_EQ(outcome.message, "Error creating account:\n\n" + c.shown);
  }
  // A token refusal stops the flow before the account post, and its message is built from
  // error_description.
  server_.on(
      "POST", "/oauth/token",
      FakeResponse::json(
          json{{"error", "invalid_client"}, {"error_description", "Client authentication failed"}}, 401));
  EXPECT_EQ(create_mastodon_account(http_, form()).message,
            "Error creating account:\n\nCould not obtain app token: Client authentication failed");
}

TEST_F(MastodonSignup, APasswordIsNeverSentOverPlainHttpToAnotherHost) {
  auto f = form();
  f.instance_url = "http://mastodon.example";
  // The insecure address is refused before any request, so the password never leaves the process.
  const auto outcome = create_mastodon_account(http_, f);
  EXPECT_FALSE(outcome.created);
  EXPECT_EQ(outcome.message, std::string("Error creating account:\n\n") + kInsecureAddress);
  EXPECT_TRUE(server_.requests().empty());
}

class BlueskySignup : public AtprotoTest {
 protected:
  // Random names of "su" plus up to eight digits keep repeated runs against the same server from
  // reusing a handle.
  static std::string fresh_name() {
    std::random_device rd;
    return "su" + std::to_string(rd() % 100000000);
  }
  BlueskySignupForm form(const std::string& handle) {
    return BlueskySignupForm{handle, handle + "@example.test", "a-long-password", "a-long-password", "", ""};
  }
  HttpClient http_{user_agent()};
};

TEST_F(BlueskySignup, CreatesTheAccountOnTheLocalNetworkAndItSignsIn) {
  const std::string name = fresh_name();
  // "test" is the handle domain, so the account's handle becomes name.test.
  const auto outcome = create_bluesky_account(http_, pds_, "test", form(name));
  ASSERT_TRUE(outcome.created) << outcome.message;
  EXPECT_EQ(outcome.spoken, "Account created successfully");
  EXPECT_EQ(outcome.message,
            "Account created successfully!\n\nYour handle: " + name +
                ".test\n\nYou may need to verify your email. Then use 'Add account' to sign in.");

  // Then the account signs in through Quelto's own sign-in.
  TempHome home;
  ScopedRecordingUi ui;
  FakeSleeper sleeper;
  Application app;
  app.prefs = std::make_unique<Config>("Quelto", true);
  apply_global_defaults(*app.prefs);
  {
    // The scope ends this Config object before open_account reads account0's settings.
    Config prefs("Quelto/account0", true);
    prefs.set("platform_type", "bluesky");
    prefs.set("bluesky_handle", name + ".test");
    prefs.set("bluesky_password", "a-long-password");
    prefs.set("bluesky_service", pds_);
  }
  SignInSettings settings;
  // The fake sleeper stands in for real waits during sign-in.
  settings.timing.sleep = sleeper.function();
  auto account = open_account(&app, 0, false, settings);
  ASSERT_TRUE(account->me);
  EXPECT_EQ(account->me->acct, name + ".test");
  account->cleanup();
}

TEST_F(BlueskySignup, ATakenAndABadHandleGetTheServersRealRefusals) {
  const std::string name = fresh_name();
  ASSERT_TRUE(create_bluesky_account(http_, pds_, "test", form(name)).created);
  auto again = form(name);
  again.email = "other-" + name + "@example.test";
  // The same handle with a different email isolates the handle as the reason for the refusal.
  auto taken = create_bluesky_account(http_, pds_, "test", again);
  EXPECT_FALSE(taken.created);
  EXPECT_EQ(taken.spoken, "Account creation failed");
  EXPECT_EQ(taken.message,
            "Could not create account:\n\nThis handle is already taken. Please choose a different one.");

  // A one-character handle draws the server's invalid-handle refusal, shown as the mapped
  // sentence.
  auto bad = create_bluesky_account(http_, pds_, "test", form("x"));
  EXPECT_FALSE(bad.created);
  EXPECT_EQ(bad.message,
            "Could not create account:\n\nInvalid handle. Handles must be 3-20 characters, containing only "
            "letters, "
            "numbers, and hyphens.");
}

TEST_F(BlueskySignup, AConnectionFailureSendsTheUserToTheWebApp) {
  // Nothing answers on loopback port 1, so the request fails to connect and the user is sent to
  // the web app.
  const auto outcome = create_bluesky_account(http_, "http://127.0.0.1:1", "test", form(fresh_name()));
  EXPECT_FALSE(outcome.created);
  EXPECT_EQ(outcome.spoken, "Connection error");
  EXPECT_TRUE(outcome.message.starts_with("Connection error:\n\n"));
  EXPECT_TRUE(outcome.message.ends_with("Please try creating your account at bsky.app instead."));
}

}  // namespace
}  // namespace quelto::test
