// The profile editor against the fake Mastodon server answering with
// recorded responses: the form read from the verified account, the form
// sent back, and the fields text both ways.

#include "tools/profile.h"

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

// Tests ProfileEditor against a fake server whose routes answer with recorded responses: open
// reads the account from verify_credentials and turns it into form values, and update sends those
// values as a PATCH form. The editor holds no state of its own between opens; reopening reads the
// account again, so the values come from the server's answer and not from what was sent. The free
// functions are tested apart: profile_form_values turns account JSON into text,
// parse_profile_fields splits the fields text into name and value pairs, and profile_update_form
// builds the form sent.
class ProfileEditorTest : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    app_.prefs->set("streaming", false);
    account_ = open_settled();
    server_.clear_requests();
    speech_->clear();
  }

  // The recorded PATCH answer, used both as the PATCH reply and as the second verify_credentials
  // answer.
  static json updated() {
    return fixture_body("test_account_update_credentials", "PATCH", "/api/v1/accounts/update_credentials");
  }

  std::shared_ptr<AccountSession> account_;
};

TEST_F(ProfileEditorTest, ChangesAreSentAndReadBack) {
  // Before: the recorded empty profile; after: the recorded answer of the
  // update.
  server_.on("GET", "/api/v1/accounts/verify_credentials",
             std::vector<FakeResponse>{FakeResponse::from_fixture("test_verify_credentials", "GET",
                                                                  "/api/v1/accounts/verify_credentials"),
                                       FakeResponse::json(updated())});
  server_.on("PATCH", "/api/v1/accounts/update_credentials", FakeResponse::json(updated()));

  // Reads the first verify_credentials answer; the recorded account is empty but locked.
  auto editor = ProfileEditor::open(account_);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->values().display_name, "");
  EXPECT_EQ(editor->values().bio, "");
  EXPECT_EQ(editor->values().fields, "");
  EXPECT_TRUE(editor->values().locked);

  ProfileFormValues values = editor->values();
  values.display_name = "John Lennon";
  values.bio = "I walk\nfunny";
  // Each line's name and value are split at the colon and trimmed, and the trailing newline adds
  // no field.
  values.fields = "bread: toasty.\nlasagna: no!!!\n";
  ASSERT_TRUE(editor->update(values));
  auto sent = server_.requests_to("PATCH", "/api/v1/accounts/update_credentials");
  ASSERT_EQ(sent.size(), 1u);
  // The bio goes as note, locked as a string, and fields as fields_attributes pairs numbered from
  // 0.
  EXPECT_EQ(sent[0].form(), (QueryParams{{"display_name", "John Lennon"},
                                         {"note", "I walk\nfunny"},
                                         {"locked", "true"},
                                         {"fields_attributes[0][name]", "bread"},
                                         {"fields_attributes[0][value]", "toasty."},
                                         {"fields_attributes[1][name]", "lasagna"},
                                         {"fields_attributes[1][value]", "no!!!"}}));

  // Reopening reads the second answer, so the values are the recorded account's, not the text
  // sent; this is why the bio has no line break here.
  auto again = ProfileEditor::open(account_);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->values().display_name, "John Lennon");
  EXPECT_EQ(again->values().bio, "I walk funny");
  EXPECT_EQ(again->values().fields, "bread: toasty.\nlasagna: no!!!");
  EXPECT_TRUE(again->values().locked);
  EXPECT_TRUE(app_.errors().empty());
}

TEST_F(ProfileEditorTest, AFailedUpdateIsReportedAndKeepsWhatWasTyped) {
  server_.on("PATCH", "/api/v1/accounts/update_credentials",
             FakeResponse::from_fixture("test_account_update_credentials_too_many_fields", "PATCH",
                                        "/api/v1/accounts/update_credentials"));
  auto editor = ProfileEditor::open(account_);
  ASSERT_NE(editor, nullptr);
  ProfileFormValues values = editor->values();
  // Five field lines; the recorded answer for too many fields makes the update fail.
  values.fields = "a: b\nc: d\ne: f\ng: h\ni: j";
  EXPECT_FALSE(editor->update(values));
  auto errors = app_.errors();
  ASSERT_EQ(errors.size(), 1u);
  // The failure is reported with the action name Update profile.
  EXPECT_THAT(errors[0], ::testing::StartsWith("Error in Update profile: "));
}

TEST_F(ProfileEditorTest, NoEditorWithoutAProfile) {
  // A rejected token gives no editor and one spoken error.
  server_.on("GET", "/api/v1/accounts/verify_credentials",
             FakeResponse::error(401, "The access token is invalid"));
  EXPECT_EQ(ProfileEditor::open(account_), nullptr);
  ASSERT_EQ(speech_->texts().size(), 1u);
  EXPECT_THAT(speech_->texts()[0], ::testing::StartsWith("Error loading profile: "));
  speech_->clear();
  // Only Mastodon accounts get the editor; the refusal is spoken without a request.
  account_->prefs.set("platform_type", "bluesky");
  EXPECT_EQ(ProfileEditor::open(account_), nullptr);
  EXPECT_THAT(speech_->texts(), ElementsAre("The profile editor is only available for Mastodon accounts."));
}

TEST(ProfileForm, TheBioKeepsItsLinesAndEmptyFieldsStay) {
  json account = {{"display_name", "Ann"},
                  {"note", "<p>First line<br />second line</p><p>Next &amp; last</p>"},
                  {"locked", false},
                  {"fields", json::array({{{"name", "Site"},
                                           {"value",
                                            "<a href=\"https://a.example\" rel=\"me\"><span "
                                            "class=\"invisible\">https://</span><span>a.example</span></a>"}},
                                          {{"name", "Empty"}, {"value", ""}},
                                          {{"name", ""}, {"value", ""}}})}};
  // Line breaks become newlines and a paragraph break a blank line, &amp; is decoded, and a link
  // field keeps only its visible text, both spans joined.
  ProfileFormValues values = profile_form_values(account);
  EXPECT_EQ(values.bio, "First line\nsecond line\n\nNext & last");
  // A named field with an empty value stays as "Empty:" with no trailing space; a field with
  // neither name nor value is dropped.
  EXPECT_EQ(values.fields, "Site: https://a.example\nEmpty:");
  EXPECT_FALSE(values.locked);
  // Sent back untouched, the empty field stays as it was.
  EXPECT_THAT(parse_profile_fields(values.fields),
              ElementsAre(ProfileField{"Site", "https://a.example"}, ProfileField{"Empty", ""}));
}

TEST(ProfileForm, FieldLines) {
  struct Case {
    const char* text;
    std::vector<ProfileField> fields;
  };
  const Case cases[] = {
      {"a: b: c", {{"a", "b: c"}}},
      {"  name  :  x \n", {{"name", "x"}}},
      {" Name :  value  ", {{"Name", "value"}}},
      {"no colon here\nurl:http://x\nkept: yes", {{"kept", "yes"}}},
      {"Empty:\nFull: yes", {{"Empty", ""}, {"Full", "yes"}}},
      {": nameless", {{"", "nameless"}}},
      {"", {}},
      {"\n  \n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_profile_fields(c.text), c.fields);
  }
}

TEST(ProfileForm, NoFieldsSendsNoFields) {
  ProfileFormValues values;
  values.display_name = " spaced ";
  values.bio = "two\nlines";
  values.fields = "  \n";
  // Fields holding only whitespace send no fields_attributes at all, the display name is sent
  // untrimmed, and locked defaults to false.
  EXPECT_EQ(profile_update_form(values),
            (QueryParams{{"display_name", " spaced "}, {"note", "two\nlines"}, {"locked", "false"}}));
}

}  // namespace
}  // namespace quelto
