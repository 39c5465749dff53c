// The lists manager against the fake Mastodon server answering with
// recorded responses: what each button sends (method, path, form) and what
// the rows show when the lists are read back.

#include "tools/lists.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accounts/timeline.h"
#include "support/account_test_base.h"
#include "support/fake_accounts.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::RecordedRequest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives ListsManager against a fake server whose routes answer with recorded responses, checking
// the method, path and form each action sends, what is spoken, and the rows read back.
// ListsManager::open fetches the lists and yields nullptr when that fetch fails or the account is
// not Mastodon. Opened without a user it manages lists, and load opens a list as a timeline;
// opened with a user and a flag it adds that user to, or removes them from, the chosen list. The
// free helpers give row texts, form titles and the mapping between reply-policy rows and strings.
constexpr const char* kMemberId = "117020565693913441";

// The request's body decoded as form pairs, for comparison with QueryParams.
QueryParams form_of(const RecordedRequest& request) {
  return request.form();
}

class ListsManagerTest : public test::AccountTestBase {
 protected:
  // Same order as the other fixtures: the pref first, then the account, then clearing what opening
  // it did.
  void SetUp() override {
    AccountTestBase::SetUp();
    app_.prefs->set("streaming", false);
    account_ = open_settled();
    server_.clear_requests();
    speech_->clear();
  }

  // Only id and acct are set; they are what the add and remove modes use.
  static UserPtr member() {
    auto user = std::make_shared<UniversalUser>();
    user->id = kMemberId;
    user->acct = "admin";
    return user;
  }

  // The recorded lists answer of `fixture`.
  static FakeResponse lists_answer(const std::string& fixture, int nth = 0) {
    return FakeResponse::from_fixture(fixture, "GET", "/api/v1/lists", nth);
  }

  // A linear search of the account's timelines by name, giving nullptr when none matches.
  std::shared_ptr<Timeline> timeline_named(const std::string& name) {
    for (const auto& tl : account_->timelines_snapshot())
      if (tl->name == name) return tl;
    return nullptr;
  }

  std::shared_ptr<AccountSession> account_;
};

TEST_F(ListsManagerTest, CreateAddOpenRenameRemoveAndDelete) {
  // The lists as the server gives them, read by each open and refetch:
  // none, then the new list as it was made (twice), then the renamed one.
  const auto made =
      FakeResponse::json(json::array({test::fixture_body("test_list_update", "POST", "/api/v1/lists")}));
  // The list id is 2 throughout, so the member routes below are registered on list 2 though their
  // recorded answers came from list 3.
  server_.on("GET", "/api/v1/lists",
             std::vector<FakeResponse>{FakeResponse::json(json::array()), made, made,
                                       lists_answer("test_list_update")});
  server_.on("POST", "/api/v1/lists",
             FakeResponse::from_fixture("test_list_update", "POST", "/api/v1/lists"));
  server_.on("PUT", "/api/v1/lists/2",
             FakeResponse::from_fixture("test_list_update", "PUT", "/api/v1/lists/2"));
  server_.on("POST", "/api/v1/lists/2/accounts",
             FakeResponse::from_fixture("test_list_add_remove_account", "POST", "/api/v1/lists/3/accounts"));
  server_.on(
      "DELETE", "/api/v1/lists/2/accounts",
      FakeResponse::from_fixture("test_list_add_remove_account", "DELETE", "/api/v1/lists/3/accounts"));
  server_.on("DELETE", "/api/v1/lists/2",
             FakeResponse::from_fixture("test_list_update", "DELETE", "/api/v1/lists/2"));

  // Opened without a user, the manager is in manage mode and its first button loads a list.
  auto manager = ListsManager::open(account_);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->mode(), ListsManager::Mode::manage);
  EXPECT_EQ(manager->first_button_label(), "&Load list");
  EXPECT_THAT(manager->rows(), IsEmpty());

  // New list: the name as typed, the policy of row 1 and the flag.
  ASSERT_TRUE(manager->save_list(nullptr, "ham burglars", 1, false));
  auto created = server_.requests_to("POST", "/api/v1/lists");
  ASSERT_EQ(created.size(), 1u);
  // Policy row 1 is sent as "list", and the flag as the string "false".
  EXPECT_EQ(form_of(created[0]),
            (QueryParams{{"title", "ham burglars"}, {"replies_policy", "list"}, {"exclusive", "false"}}));
  EXPECT_THAT(manager->rows(), ElementsAre("ham burglars"));

  // Adding a user, from the add mode.
  auto adding = ListsManager::open(account_, member(), true);
  ASSERT_NE(adding, nullptr);
  EXPECT_EQ(adding->first_button_label(), "&Add");
  EXPECT_TRUE(adding->load(0));
  auto added = server_.requests_to("POST", "/api/v1/lists/2/accounts");
  ASSERT_EQ(added.size(), 1u);
  // The member goes as a single account_ids[] pair.
  EXPECT_EQ(form_of(added[0]), (QueryParams{{"account_ids[]", kMemberId}}));

  // Opening it as a timeline.
  EXPECT_TRUE(manager->load(0));
  auto tl = timeline_named("ham burglars List");
  ASSERT_NE(tl, nullptr);
  EXPECT_EQ(tl->type, TimelineType::list);
  EXPECT_EQ(tl->data, ojson("2"));

  // Renaming it; the rows are read back from the server.
  json editing = manager->lists()[0];
  // Policy row 2 is sent as "followed", and the flag as "true".
  ASSERT_TRUE(manager->save_list(&editing, "fry kids", 2, true));
  auto updated = server_.requests_to("PUT", "/api/v1/lists/2");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(form_of(updated[0]),
            (QueryParams{{"title", "fry kids"}, {"replies_policy", "followed"}, {"exclusive", "true"}}));
  EXPECT_THAT(manager->rows(), ElementsAre("fry kids"));

  // Taking the user off again, from the remove mode.
  auto removing = ListsManager::open(account_, member(), false);
  ASSERT_NE(removing, nullptr);
  EXPECT_EQ(removing->first_button_label(), "&Remove");
  EXPECT_TRUE(removing->load(0));
  auto taken = server_.requests_to("DELETE", "/api/v1/lists/2/accounts");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(form_of(taken[0]), (QueryParams{{"account_ids[]", kMemberId}}));

  // Deleting it, without a question.
  EXPECT_TRUE(manager->remove(0));
  EXPECT_EQ(server_.requests_to("DELETE", "/api/v1/lists/2").size(), 1u);
  EXPECT_THAT(manager->rows(), IsEmpty());
  EXPECT_TRUE(ui_->questions().empty());

  // Opening the timeline and the delete add nothing to what is spoken.
  EXPECT_THAT(speech_->texts(),
              ElementsAre("List created", "Added to ham burglars", "List updated", "Removed from fry kids"));
}

// A refused add makes load return false, which keeps the dialog open, and speaks "Failed: " with
// the server's message.
TEST_F(ListsManagerTest, ARefusedMemberChangeIsSpokenAndKeepsTheDialogOpen) {
  server_.on("GET", "/api/v1/lists", lists_answer("test_list_update"));
  server_.on("POST", "/api/v1/lists/2/accounts", FakeResponse::error(422, "Account has already been taken"));
  auto adding = ListsManager::open(account_, member(), true);
  ASSERT_NE(adding, nullptr);
  EXPECT_FALSE(adding->load(0));
  ASSERT_EQ(speech_->texts().size(), 1u);
  EXPECT_THAT(speech_->texts()[0], ::testing::StartsWith("Failed: "));
  EXPECT_THAT(speech_->texts()[0], ::testing::HasSubstr("Account has already been taken"));
}

TEST_F(ListsManagerTest, AFailedSaveAndAFailedDeleteChangeNothing) {
  server_.on("GET", "/api/v1/lists", lists_answer("test_list_update"));
  server_.on("POST", "/api/v1/lists", FakeResponse::error(422, "Title can't be blank"));
  server_.on("DELETE", "/api/v1/lists/2", FakeResponse::error(500, "Broken"));
  auto manager = ListsManager::open(account_);
  ASSERT_NE(manager, nullptr);
  EXPECT_FALSE(manager->save_list(nullptr, "", 1, false));
  // The name goes as typed, empty too: the server says what is wrong.
  EXPECT_EQ(form_of(server_.requests_to("POST", "/api/v1/lists").at(0)),
            (QueryParams{{"title", ""}, {"replies_policy", "list"}, {"exclusive", "false"}}));
  // After a failed delete the row stays, and the failure is spoken apart from the save's.
  EXPECT_FALSE(manager->remove(0));
  EXPECT_THAT(manager->rows(), ElementsAre("fry kids"));
  auto said = speech_->texts();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_THAT(said[0], ::testing::HasSubstr("Title can't be blank"));
  EXPECT_THAT(said[1], ::testing::StartsWith("Error deleting list: "));
}

// The id has a slash, a question mark and an equals sign; each is percent-encoded, so the edit,
// the member add and the delete all stay on one path segment.
TEST_F(ListsManagerTest, ListIdsAreOneEncodedSegment) {
  server_.on("GET", "/api/v1/lists",
             FakeResponse::json(json::array({{{"id", "7/../../admin?x=1"}, {"title", "odd"}}})));
  server_.on("PUT", "/api/v1/lists/*", FakeResponse::json({{"id", "7"}, {"title", "odd"}}));
  server_.on("DELETE", "/api/v1/lists/*", FakeResponse::json(json::object()));
  server_.on("POST", "/api/v1/lists/*", FakeResponse::json(json::object()));
  auto manager = ListsManager::open(account_);
  ASSERT_NE(manager, nullptr);
  json editing = manager->lists()[0];
  ASSERT_TRUE(manager->save_list(&editing, "odd", 1, false));
  auto adding = ListsManager::open(account_, member(), true);
  ASSERT_TRUE(adding->load(0));
  ASSERT_TRUE(manager->remove(0));
  std::vector<std::string> targets;
  for (const auto& request : server_.requests())
    if (request.method != "GET") targets.push_back(request.raw_target);
  EXPECT_THAT(targets, ElementsAre("/api/v1/lists/7%2F..%2F..%2Fadmin%3Fx%3D1",
                                   "/api/v1/lists/7%2F..%2F..%2Fadmin%3Fx%3D1/accounts",
                                   "/api/v1/lists/7%2F..%2F..%2Fadmin%3Fx%3D1"));
}

// The second load of the same list is refused by the timeline opener with one alert, yet load
// still returns true so the dialog closes.
TEST_F(ListsManagerTest, AnAlreadyOpenListIsRefusedByTheOpenerAndTheDialogCloses) {
  server_.on("GET", "/api/v1/lists", lists_answer("test_list_update"));
  auto manager = ListsManager::open(account_);
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(manager->load(0));
  EXPECT_TRUE(manager->load(0));
  ASSERT_EQ(ui_->alerts().size(), 1u);
  EXPECT_EQ(ui_->alerts()[0].message, "You already have a timeline for this list open!");
}

// A failed fetch gives no manager and one spoken error; a non-Mastodon account is refused without
// a request.
TEST_F(ListsManagerTest, NoDialogWithoutLists) {
  server_.on("GET", "/api/v1/lists", FakeResponse::error(500, "Broken"));
  EXPECT_EQ(ListsManager::open(account_), nullptr);
  ASSERT_EQ(speech_->texts().size(), 1u);
  EXPECT_THAT(speech_->texts()[0], ::testing::StartsWith("Error loading lists: "));

  speech_->clear();
  account_->prefs.set("platform_type", "bluesky");
  EXPECT_EQ(ListsManager::open(account_), nullptr);
  EXPECT_THAT(speech_->texts(), ElementsAre("Lists are only available for Mastodon accounts."));
}

TEST(ListTexts, RowsNamesAndPolicies) {
  // The title wins over the name, an empty title falls back to the name, and neither gives
  // "Unknown".
  EXPECT_EQ(list_row_text(json{{"title", "a"}, {"name", "b"}}), "a");
  EXPECT_EQ(list_row_text(json{{"title", ""}, {"name", "b"}}), "b");
  EXPECT_EQ(list_row_text(json::object()), "Unknown");
  EXPECT_EQ(list_name(json::object()), "List");
  EXPECT_EQ(list_form_title(nullptr), "New list");
  const json list = {{"title", "fry kids"}};
  EXPECT_EQ(list_form_title(&list), "Edit list fry kids");
  // Rows are none 0, list 1, followed 2; a missing or unknown policy falls to row 1, and an index
  // out of range maps to "list".
  EXPECT_EQ(replies_policy_row(json::object()), 1);
  EXPECT_EQ(replies_policy_row(json{{"replies_policy", "odd"}}), 1);
  EXPECT_EQ(replies_policy_row(json{{"replies_policy", "none"}}), 0);
  EXPECT_EQ(replies_policy_row(json{{"replies_policy", "followed"}}), 2);
  EXPECT_EQ(replies_policy_at(-1), "list");
  EXPECT_EQ(replies_policy_at(0), "none");
  EXPECT_EQ(replies_policy_at(7), "list");
}

TEST_F(ListsManagerTest, ViewMembersReadsTheListsAccountsOrSaysWhyNot) {
  const json list = test::fixture_body("test_list_add_remove_account", "POST", "/api/v1/lists");
  server_.on("GET", "/api/v1/lists", FakeResponse::json(json::array({list})));
  // The recorded answers: the member, then none; then the server fails.
  server_.on(
      "GET", "/api/v1/lists/3/accounts",
      std::vector<FakeResponse>{
          FakeResponse::from_fixture("test_list_add_remove_account", "GET", "/api/v1/lists/3/accounts", 0),
          FakeResponse::from_fixture("test_list_add_remove_account", "GET", "/api/v1/lists/3/accounts", 1),
          FakeResponse::error(500, "Broken")});
  auto manager = ListsManager::open(account_);
  ASSERT_NE(manager, nullptr);
  speech_->clear();

  // Members come from one request, the first recorded answer, and nothing is spoken on success.
  auto members = manager->members(0);
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 1u);
  EXPECT_EQ(members->front()->acct, "admin");
  const auto asked = server_.requests_to("GET", "/api/v1/lists/3/accounts");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].raw_target, "/api/v1/lists/3/accounts") << "one request, without paging";
  EXPECT_THAT(speech_->texts(), IsEmpty());

  // The second answer has no members and the third fails; each gives nothing and speaks why.
  EXPECT_FALSE(manager->members(0));
  EXPECT_FALSE(manager->members(0));
  // Indices outside the one row speak "No list selected" and send nothing, so the request count
  // stays at three.
  EXPECT_FALSE(manager->members(-1));
  EXPECT_FALSE(manager->members(1));
  const auto said = speech_->texts();
  ASSERT_EQ(said.size(), 4u);
  EXPECT_EQ(said[0], "This list has no members");
  EXPECT_THAT(said[1], ::testing::StartsWith("Error getting list members: "));
  EXPECT_EQ(said[2], "No list selected");
  EXPECT_EQ(said[3], "No list selected");
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/lists/3/accounts").size(), 3u);
}

}  // namespace
}  // namespace quelto
