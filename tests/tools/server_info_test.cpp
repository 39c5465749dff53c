// The server information window's text and its fetch: the text for a
// recorded real server description, each section's rules, and the fetch
// on a worker against the fake Mastodon server.

#include "tools/server_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/account_test_base.h"
#include "support/fake_accounts.h"

namespace quelto {
namespace {

using test::FakeResponse;
using ::testing::HasSubstr;
using ::testing::Not;

// A description with every section filled, as the backend makes it.
ojson full_info() {
  // The values are chosen to hit each formatting rule. A user_count of 0 still prints. 10485760
  // bytes divided by 1048576 reads as 10.0 MB. A video_size_limit of 0 leaves out the video size
  // line. 5400 s is 1.5 hours and rounds to 2, and 1339200 s is 15.5 days and rounds to 16.
  // translation_enabled false keeps the Features block out.
  return ojson::parse(R"({
    "domain": "m.example", "title": "Example", "version": "4.3.0",
    "description": "<p>A <b>small</b> server.</p><p>Be kind &amp; careful.</p>",
    "source_url": "https://example.org/src",
    "languages": ["en", "de"],
    "rules": ["Be kind", "No spam", "Tag media"],
    "contact_email": "admin@m.example",
    "contact_account": {"acct": "admin", "display_name": "The Admin"},
    "stats": {"active_month": 1234567, "user_count": 0, "status_count": 1000, "domain_count": 999},
    "registrations": {"enabled": true, "approval_required": true},
    "configuration": {"max_characters": 5000, "max_media_attachments": 4, "characters_reserved_per_url": 23,
                      "max_pinned_statuses": 5, "image_size_limit": 10485760, "video_size_limit": 0,
                      "video_frame_rate_limit": 60, "poll_max_options": 4, "poll_max_characters_per_option": 50,
                      "poll_min_expiration": 5400, "poll_max_expiration": 1339200, "translation_enabled": false}
  })");
}

// Checks the whole text of a full description. The description's HTML is reduced to plain text:
// paragraphs are joined by one space and &amp; becomes &. Each section is a heading with
// two-space-indented lines, and a blank line separates the sections. Rules are numbered from 1.
TEST(InstanceInfoText, EverySectionInOrder) {
  EXPECT_EQ(instance_info_text(full_info()),
            "Name: Example\n"
            "Domain: m.example\n"
            "Version: 4.3.0\n"
            "\n"
            "Description:\n"
            "A small server. Be kind & careful.\n"
            "\n"
            "Statistics:\n"
            "  Monthly Active Users: 1,234,567\n"
            "  Total Users: 0\n"
            "  Total Posts: 1,000\n"
            "  Known Instances: 999\n"
            "\n"
            "Limits:\n"
            "  Max Characters: 5,000\n"
            "  Max Media per Post: 4\n"
            "  Characters per URL: 23\n"
            "  Max Pinned Posts: 5\n"
            "\n"
            "Media Limits:\n"
            "  Max Image Size: 10.0 MB\n"
            "  Max Video Frame Rate: 60 fps\n"
            "\n"
            "Poll Limits:\n"
            "  Max Options: 4\n"
            "  Max Characters per Option: 50\n"
            "  Duration: 2 hours to 16 days\n"
            "\n"
            "Registration:\n"
            "  Open with approval required\n"
            "\n"
            "Contact:\n"
            "  Email: admin@m.example\n"
            "  Admin: The Admin (@admin)\n"
            "\n"
            "Languages: en, de\n"
            "\n"
            "Server Rules:\n"
            "  1. Be kind\n"
            "  2. No spam\n"
            "  3. Tag media\n"
            "\n"
            "Source: https://example.org/src");
}

// Each case edits the full description and names one substring that must appear and one that must
// not. A section whose source is empty or missing is dropped rather than printed empty.
TEST(InstanceInfoText, SectionsFollowWhatTheDescriptionHolds) {
  struct Case {
    const char* name;
    const char* change;  // merged into the full description
    const char* present;
    const char* absent;
  };
  // Three cases show the rules that are easy to miss. With max_characters at 0 the Limits heading
  // stays but has no lines. An empty configuration drops the Limits heading altogether. A frame
  // rate alone, as the 60 fps left here, does not open Media Limits. Poll durations round half to
  // even: 9000 s is 2.5 hours and becomes 2, 1252800 s is 14.5 days and becomes 14, and 300 s
  // becomes 0 hours.
  const Case cases[] = {
      {"empty configuration", R"({"configuration": {}})", "Registration:", "Limits:"},
      {"zero limits print the heading alone",
       R"({"configuration": {"max_characters": 0, "image_size_limit": 0, "poll_max_options": 0}})",
       "Limits:\n\nRegistration:", "Media Limits:"},
      {"open without approval", R"({"registrations": {"enabled": true, "approval_required": false}})",
       "Registration:\n  Open\n", "approval"},
      {"closed", R"({"registrations": {"enabled": false, "approval_required": true}})", "  Closed\n",
       "  Open"},
      {"admin without a display name", R"({"contact_account": {"acct": "boss", "display_name": ""}})",
       "  Admin: @boss\n", "The Admin"},
      {"no contact at all", R"({"contact_email": "", "contact_account": null})", "Languages:", "Contact:"},
      {"translation on", R"({"configuration": {"translation_enabled": true}})",
       "Features:\n  Translation: Enabled", "Poll Limits:"},
      {"video alone opens the media group", R"({"configuration": {"video_size_limit": 103809024}})",
       "Media Limits:\n  Max Video Size: 99.0 MB", "Max Image Size"},
      {"no stats", R"({"stats": {}})", "Limits:", "Statistics:"},
      {"halves of days go to the even day", R"({"configuration": {"poll_max_options": 2,
        "poll_min_expiration": 9000, "poll_max_expiration": 1252800}})",
       "  Duration: 2 hours to 14 days", "Max Characters per Option"},
      {"300 seconds to 30 days", R"({"configuration": {"poll_max_options": 2,
        "poll_min_expiration": 300, "poll_max_expiration": 2592000}})",
       "  Duration: 0 hours to 30 days", "MB"},
      {"one duration missing", R"({"configuration": {"poll_max_options": 2, "poll_min_expiration": 300}})",
       "  Max Options: 2", "Duration"},
  };
  // SCOPED_TRACE adds the case name to any failure, so one loop can report which case broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ojson info = full_info();
    // A case replaces whole members, maps included.
    const ojson change = ojson::parse(c.change);
    // Because a whole member is replaced, the translation case leaves configuration holding only
    // translation_enabled. That is why Poll Limits is absent there, and why MB is absent in the
    // 300-second case.
    for (const auto& [key, value] : change.items()) info[key] = value;
    const std::string text = instance_info_text(info);
    EXPECT_THAT(text, HasSubstr(c.present));
    EXPECT_THAT(text, Not(HasSubstr(c.absent)));
  }
}

// Digits are grouped in threes from the right with commas. A number under 1000, zero included, is
// printed unchanged.
TEST(InstanceInfoText, ThousandsSeparators) {
  EXPECT_EQ(with_thousands(0), "0");
  EXPECT_EQ(with_thousands(999), "999");
  EXPECT_EQ(with_thousands(1000), "1,000");
  EXPECT_EQ(with_thousands(123456), "123,456");
  EXPECT_EQ(with_thousands(1234567), "1,234,567");
}

// An object with an error key prints and speaks only that message. Otherwise the spoken name is
// taken from title first, then domain when the title is empty, and Unknown when both are missing.
TEST(InstanceInfoText, ErrorsAndWhatIsSpoken) {
  auto shown = show_instance_info(ojson{{"error", "The server said no"}});
  EXPECT_EQ(shown.text, "Error: The server said no");
  EXPECT_EQ(shown.spoken, "Error loading instance info: The server said no");
  EXPECT_EQ(show_instance_info(full_info()).spoken, "Instance info loaded for Example");
  EXPECT_EQ(show_instance_info(ojson{{"title", ""}, {"domain", "d.example"}}).spoken,
            "Instance info loaded for d.example");
  EXPECT_EQ(show_instance_info(ojson::object()).spoken, "Instance info loaded for Unknown");
}

// Without an address the title is the bare heading. With one, the address follows after a colon.
TEST(InstanceInfoText, Titles) {
  EXPECT_EQ(instance_viewer_title(std::nullopt), "Instance Info");
  EXPECT_EQ(instance_viewer_title(std::string("other.example")), "Instance Info: other.example");
}

// Runs the fetch against the fake server on a signed-in account.
class InstanceFetch : public test::AccountTestBase {
 protected:
  // Streaming is turned off before the account opens. The requests made while signing in are then
  // cleared, so the request counts in each test cover only the fetch.
  void SetUp() override {
    AccountTestBase::SetUp();
    app_.prefs->set("streaming", false);
    account_ = open_settled();
    server_.clear_requests();
  }

  // The callback writes into a local variable by reference. That is sound only because the helper
  // waits for the worker fetches to finish and pumps the posted UI work before it returns. pump()
  // runs the posted task that delivers the result. When no result arrives, the helper returns an
  // empty ojson so the test can go on and report it.
  ojson fetch(std::shared_ptr<Account> account, std::optional<std::string> address = std::nullopt) {
    std::optional<ojson> result;
    fetch_instance_info(std::move(account), std::move(address),
                        [&](ojson info) { result = std::move(info); });
    EXPECT_TRUE(wait_for_instance_fetches(std::chrono::seconds(20)));
    EXPECT_TRUE(ui_->wait_for_posted());
    ui_->pump();
    EXPECT_TRUE(result.has_value());
    return result.value_or(ojson());
  }

  std::shared_ptr<AccountSession> account_;
};

// The recorded v2 reply is answered by one v2 request. The v2 stats hold only monthly active
// users, so Statistics has a single line. A 120 fps frame rate appears beside both media sizes.
TEST_F(InstanceFetch, TheRecordedServerReadsAsExpected) {
  server_.on("GET", "/api/v2/instance",
             FakeResponse::from_fixture("test_entity_instancev2", "GET", "/api/v2/instance/"));
  ojson info = fetch(account_);
  EXPECT_EQ(server_.requests_to("GET", "/api/v2/instance").size(), 1u);
  auto shown = show_instance_info(info);
  EXPECT_EQ(shown.spoken, "Instance info loaded for Mastodon");
  EXPECT_EQ(shown.text,
            "Name: Mastodon\n"
            "Domain: mastodon.social\n"
            "Version: 4.6.0-nightly.2026-04-09\n"
            "\n"
            "Description:\n"
            "The original server of Mastodon, operated by Mastodon GmbH for the common good.\n"
            "\n"
            "Statistics:\n"
            "  Monthly Active Users: 286,109\n"
            "\n"
            "Limits:\n"
            "  Max Characters: 500\n"
            "  Max Media per Post: 4\n"
            "  Characters per URL: 23\n"
            "  Max Pinned Posts: 5\n"
            "\n"
            "Media Limits:\n"
            "  Max Image Size: 16.0 MB\n"
            "  Max Video Size: 99.0 MB\n"
            "  Max Video Frame Rate: 120 fps\n"
            "\n"
            "Poll Limits:\n"
            "  Max Options: 4\n"
            "  Max Characters per Option: 50\n"
            "  Duration: 0 hours to 30 days\n"
            "\n"
            "Features:\n"
            "  Translation: Enabled\n"
            "\n"
            "Registration:\n"
            "  Open\n"
            "\n"
            "Contact:\n"
            "  Email: staff@mastodon.social\n"
            "  Admin: Mastodon (@Mastodon)\n"
            "\n"
            "Languages: en\n"
            "\n"
            "Server Rules:\n"
            "  1. Sexually explicit or violent media must be marked as sensitive or with a content warning\n"
            "  2. No racism, sexism, homophobia, transphobia, ableism, xenophobia, or casteism.\n"
            "  3. No incitement of violence or promotion of violent ideologies\n"
            "  4. No harassment, block evasion, dogpiling, or doxxing of others\n"
            "  5. Do not share information widely-known to be false and misleading\n"
            "  6. Content created by others must be attributed, and use of generative AI must be disclosed\n"
            "\n"
            "Source: https://github.com/mastodon/mastodon");
}

// When v2 answers 404 the fetch asks v1 once. The v1 stats produce a Total Users line.
TEST_F(InstanceFetch, AnOlderServerIsAskedTheOlderWay) {
  server_.on("GET", "/api/v2/instance", FakeResponse::error(404, "Not found"));
  server_.on("GET", "/api/v1/instance",
             FakeResponse::from_fixture("test_instance_v1", "GET", "/api/v1/instance/"));
  auto shown = show_instance_info(fetch(account_));
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/instance").size(), 1u);
  EXPECT_THAT(shown.text, HasSubstr("Name: Mastodon\n"));
  EXPECT_THAT(shown.text, HasSubstr("Statistics:\n  Total Users: "));
}

// When both versions fail, the text carries the v1 failure's message, which is the last one tried.
TEST_F(InstanceFetch, AFailureComesBackAsTheError) {
  server_.on("GET", "/api/v2/instance", FakeResponse::error(500, "Broken"));
  server_.on("GET", "/api/v1/instance", FakeResponse::error(503, "Down for maintenance"));
  auto shown = show_instance_info(fetch(account_));
  EXPECT_THAT(shown.text, HasSubstr("Error: "));
  EXPECT_THAT(shown.text, HasSubstr("Down for maintenance"));
  EXPECT_THAT(shown.spoken, HasSubstr("Error loading instance info: "));
}

// An account with no platform backend gets the error object back at once, and no request reaches
// the server.
TEST_F(InstanceFetch, AnAccountWithoutABackendSaysSo) {
  auto bare = std::make_shared<test::FakeAccount>(3, false);
  EXPECT_EQ(fetch(bare), ojson({{"error", "Platform backend not available"}}));
  EXPECT_TRUE(server_.requests_to("GET", "/api/v2/instance").empty());
}

}  // namespace
}  // namespace quelto
