// The server-side filters against the fake Mastodon server answering with
// recorded responses: the JSON each button sends, the checks that keep a
// bad form from being sent, and the rows read back.

#include "tools/filters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs ServerFilters against a fake server whose routes answer, in registration order, with
// recorded or hand-built JSON, then checks the requests it saw, the texts spoken and the errors
// the app reported. SetUp opens a settled account and then clears requests and speech, so each
// check sees only what the test itself caused. The free functions are tested too:
// filter_form_values turns a record, or nullptr for a new filter, into form values; filter_request
// builds the body or a refusal; filter_row_text gives a row. Save, load and remove are separate
// calls, so a test decides when the list is read again.
class ServerFiltersTest : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    // Set before open_settled so the account is opened with streaming already off.
    app_.prefs->set("streaming", false);
    account_ = open_settled();
    // Opening the account makes requests of its own; clearing them keeps requests_to counts and
    // the empty requests() check in the bad-form test about the filters alone.
    server_.clear_requests();
    speech_->clear();
  }

  // The recorded POST answer body, reused here as a list entry and as a PUT answer.
  static json created() { return fixture_body("test_v2_filters_keywords", "POST", "/api/v2/filters"); }

  std::shared_ptr<AccountSession> account_;
};

TEST_F(ServerFiltersTest, AddTwoKeywordsEditToOneAndDelete) {
  // What the server holds after the edit: the old keywords gone, one new.
  json edited = fixture_body("test_v2_filters_keywords", "PUT", "/api/v2/filters/1");
  // The fixture's answer is overridden so the edited record has this title, action and a single
  // keyword with a new id, 3.
  edited["title"] = "Test Filter";
  edited["filter_action"] = "warn";
  edited["keywords"] = json::array({{{"id", "3"}, {"keyword", "spam"}, {"whole_word", true}}});
  // Four answers for four reads: the loads before and after the create, the load after the edit,
  // and the reread after the delete. Save must not read the list itself, or load would get the
  // edited record one step early and the rows check after the create would fail.
  server_.on("GET", "/api/v2/filters",
             std::vector<FakeResponse>{
                 FakeResponse::json(json::array()), FakeResponse::json(json::array({created()})),
                 FakeResponse::json(json::array({edited})), FakeResponse::json(json::array())});
  server_.on("POST", "/api/v2/filters",
             FakeResponse::from_fixture("test_v2_filters_keywords", "POST", "/api/v2/filters"));
  server_.on("PUT", "/api/v2/filters/1", FakeResponse::json(edited));
  server_.on("DELETE", "/api/v2/filters/1",
             FakeResponse::from_fixture("test_v2_filters_keywords", "DELETE", "/api/v2/filters/1"));

  ServerFilters filters(account_);
  ASSERT_TRUE(filters.available());
  filters.load();
  EXPECT_THAT(filters.rows(), IsEmpty());

  // A new filter's defaults; the fields set below override them.
  FilterFormValues form = filter_form_values(nullptr);
  // The title is trimmed and keyword lines are trimmed with blank ones dropped, so this gives
  // "Test Filter" and the two keywords spam and eggs.
  form.title = "  Test Filter ";
  form.keywords = "spam\n\n  eggs  \n";
  // Five context flags; by the posted body, the first and third are home and public.
  form.contexts = {true, false, true, false, false};
  // Row 1 is warn; by the last test, row 0 is hide.
  form.action_row = 1;
  ASSERT_TRUE(filters.save(form, nullptr));
  auto posted = server_.requests_to("POST", "/api/v2/filters");
  ASSERT_EQ(posted.size(), 1u);
  // Every keyword takes the form's whole_word, and with expiry row 0 no expires_in key is sent.
  EXPECT_EQ(posted[0].json_body(), json::parse(R"({"title": "Test Filter", "context": ["home", "public"],
      "filter_action": "warn", "keywords_attributes": [{"keyword": "spam", "whole_word": true},
      {"keyword": "eggs", "whole_word": true}]})"));
  filters.load();
  EXPECT_THAT(filters.rows(), ElementsAre("Test Filter: spam, eggs [warn]"));

  // Edit: the form starts from the record, one keyword is kept and an
  // expiry chosen.
  form = filter_form_values(&filters.filters()[0]);
  EXPECT_EQ(form.title, "Test Filter");
  EXPECT_EQ(form.keywords, "spam\neggs");
  EXPECT_EQ(form.contexts, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(form.action_row, 1);
  EXPECT_EQ(form.expiry_row, 0);
  form.keywords = "spam";
  // Expiry row 2 is sent as expires_in 3600.
  form.expiry_row = 2;
  json record = filters.filters()[0];
  // Passing a record makes this an update: a PUT to that record's id.
  ASSERT_TRUE(filters.save(form, &record));
  auto put = server_.requests_to("PUT", "/api/v2/filters/1");
  ASSERT_EQ(put.size(), 1u);
  // Old keywords are not matched by text: each id is sent with _destroy and every kept line is
  // added again without an id, so spam loses id 1 and comes back as a new keyword.
  EXPECT_EQ(put[0].json_body(), json::parse(R"({"title": "Test Filter", "context": ["home", "public"],
      "filter_action": "warn", "expires_in": 3600, "keywords_attributes": [{"id": "1", "_destroy": true},
      {"id": "2", "_destroy": true}, {"keyword": "spam", "whole_word": true}]})"));
  filters.load();
  EXPECT_THAT(filters.rows(), ElementsAre("Test Filter: spam [warn]"));

  // Delete asks first, Yes being the default.
  ui_->answer_questions({kAnswerYes});
  EXPECT_TRUE(filters.remove(0));
  ASSERT_EQ(ui_->questions().size(), 1u);
  EXPECT_EQ(ui_->questions()[0].title, "Confirm Delete");
  EXPECT_EQ(ui_->questions()[0].text, "Are you sure you want to delete the filter 'Test Filter'?");
  EXPECT_EQ(server_.requests_to("DELETE", "/api/v2/filters/1").size(), 1u);
  EXPECT_THAT(filters.rows(), IsEmpty());

  // The last "No filters" comes from the reread that remove does after deleting.
  EXPECT_THAT(speech_->texts(),
              ElementsAre("No filters", "Filter created", "Loaded 1 filters", "Filter updated",
                          "Loaded 1 filters", "Filter deleted", "No filters"));
}

// A No cancels the delete with no request; an index past the one row speaks a message and fails as
// well.
TEST_F(ServerFiltersTest, NoAtTheQuestionSendsNothing) {
  server_.on("GET", "/api/v2/filters",
             FakeResponse::from_fixture("test_entity_filterv2", "GET", "/api/v2/filters"));
  ServerFilters filters(account_);
  filters.load();
  ASSERT_EQ(filters.rows().size(), 1u);
  ui_->answer_questions({kAnswerNo});
  EXPECT_FALSE(filters.remove(0));
  EXPECT_TRUE(server_.requests_to("DELETE", "/api/v2/filters/202").empty());
  speech_->clear();
  EXPECT_FALSE(filters.remove(1));
  EXPECT_THAT(speech_->texts(), ElementsAre("No filter selected"));
}

// Each case differs from a valid form in one field only, so the refusal spoken is the one for that
// field.
TEST_F(ServerFiltersTest, ABadFormIsRefusedBeforeAnythingIsSent) {
  ServerFilters filters(account_);
  struct Case {
    const char* name;
    FilterFormValues form;
    const char* spoken;
  };
  FilterFormValues good;
  good.title = "t";
  good.keywords = "k";
  FilterFormValues no_title = good;
  no_title.title = "   ";
  FilterFormValues blank_keywords = good;
  // Only whitespace across several lines counts as no keyword at all.
  blank_keywords.keywords = "  \n \n\t\n";
  FilterFormValues no_context = good;
  no_context.contexts = std::vector<bool>(5, false);
  const Case cases[] = {
      {"blank title", no_title, "Title is required"},
      {"blank keyword lines", blank_keywords, "At least one keyword is required"},
      {"no context", no_context, "At least one context is required"},
  };
  // Speech is cleared per case so ElementsAre sees that case's single message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    speech_->clear();
    EXPECT_FALSE(filters.save(c.form, nullptr));
    EXPECT_THAT(speech_->texts(), ElementsAre(c.spoken));
  }
  // The checks run before any request, so nothing reached the server.
  EXPECT_TRUE(server_.requests().empty());
}

// A failed load empties the rows and is both spoken and reported; a failed save is reported with
// the server's message.
TEST_F(ServerFiltersTest, FailuresAreSpokenAndReported) {
  server_.on("GET", "/api/v2/filters", FakeResponse::error(500, "Broken"));
  server_.on("POST", "/api/v2/filters", FakeResponse::error(422, "Validation failed"));
  ServerFilters filters(account_);
  filters.load();
  EXPECT_THAT(filters.rows(), IsEmpty());
  // Default-constructed contexts pass the context check: the save reaches the server, as the Save
  // Filter error shows.
  FilterFormValues form;
  form.title = "t";
  form.keywords = "k";
  EXPECT_FALSE(filters.save(form, nullptr));
  auto said = speech_->texts();
  ASSERT_GE(said.size(), 2u);
  EXPECT_THAT(said.front(), ::testing::StartsWith("Error loading filters: "));
  auto errors = app_.errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_THAT(errors[0], ::testing::StartsWith("Error in Load Filters: "));
  EXPECT_THAT(errors[1], ::testing::StartsWith("Error in Save Filter: "));
  EXPECT_THAT(errors[1], HasSubstr("Validation failed"));
}

// The id is percent-encoded as one path segment, so its slashes cannot lead to another path;
// raw_target is the target as sent, before any decoding.
TEST_F(ServerFiltersTest, FilterIdsAreOneEncodedSegment) {
  server_.on("PUT", "/api/v2/filters/*", FakeResponse::json(created()));
  json record = {{"id", "1/../2"}, {"title", "x"}, {"context", {"home"}}, {"keywords", json::array()}};
  FilterFormValues form = filter_form_values(&record);
  form.keywords = "k";
  ServerFilters filters(account_);
  ASSERT_TRUE(filters.save(form, &record));
  EXPECT_EQ(server_.last_request().raw_target, "/api/v2/filters/1%2F..%2F2");
}

TEST_F(ServerFiltersTest, ABlueskyAccountHasNone) {
  // Filters are offered for Mastodon accounts only; changing the platform pref is enough to turn
  // them off.
  account_->prefs.set("platform_type", "bluesky");
  ServerFilters filters(account_);
  EXPECT_FALSE(filters.available());
}

TEST(FilterTexts, RowsAndTheFormOfARecord) {
  json four = {
      {"title", "Many"},
      {"filter_action", "hide"},
      {"keywords",
       json::array({{{"keyword", "a"}}, {{"keyword", "b"}}, {{"keyword", "c"}}, {{"keyword", "d"}}})}};
  // A row lists at most three keywords, then counts the rest: four keywords give a, b, c and "(+1
  // more)".
  EXPECT_EQ(filter_row_text(four), "Many: a, b, c (+1 more) [hide]");
  // No keywords leave an empty list between the colon and the action, and a missing action shows
  // as warn.
  EXPECT_EQ(filter_row_text(json{{"title", "None"}}), "None:  [warn]");

  json odd = {{"title", "Odd"},
              {"filter_action", "blur"},
              {"context", {"thread", "account"}},
              {"keywords", json::array({{{"keyword", "x"}, {"whole_word", false}}})}};
  FilterFormValues form = filter_form_values(&odd);
  // An action that is not one of the rows falls to row 0, and is sent back as hide below.
  EXPECT_EQ(form.action_row, 0);
  // whole_word is read from the record's keyword, here false.
  EXPECT_FALSE(form.whole_word);
  // thread and account are the fourth and fifth flags.
  EXPECT_EQ(form.contexts, (std::vector<bool>{false, false, false, true, true}));
  json missing = {{"title", "M"}};
  // A missing action gives row 1, warn, unlike an unknown one; with no keywords whole_word
  // defaults to true.
  EXPECT_EQ(filter_form_values(&missing).action_row, 1);
  EXPECT_TRUE(filter_form_values(&missing).whole_word);

  // "Never" sends no expiry at all.
  form.keywords = "x";
  // Passing nullptr builds the body for a new filter; refusal is set only when the form fails the
  // checks.
  FilterRequest request = filter_request(form, nullptr);
  ASSERT_FALSE(request.refusal);
  EXPECT_FALSE(request.body.contains("expires_in"));
  EXPECT_EQ(request.body["filter_action"], "hide");
}

}  // namespace
}  // namespace quelto
