/*
 * Tests mention autocompletion in the compose window, from the cursor to the inserted handle.
 * word_at_cursor finds the blank-delimited word around a character position. mention_query_at
 * either refuses it or strips one "@" to give the query. matching_users filters cached users by a
 * case-insensitive prefix of acct or display name. mention_candidates asks the server only when
 * the cache yields few matches, and keeps the cached ones when that search fails or times out.
 * replace_mention writes the chosen handle back and places the cursor, and the last tests run the
 * search through a Mastodon account against the fake server.
 */
#include "compose/mentions.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/account.h"
#include "base/version.h"
#include "net/errors.h"
#include "platforms/mastodon/mastodon_account.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using nlohmann::json;

// Derives each id from the acct, so users with different accts never share an id; the display name
// defaults to empty.
UserPtr user(const std::string& acct, const std::string& display_name = "") {
  return std::make_shared<UniversalUser>(
      UniversalUser{.id = "id-" + acct, .acct = acct, .display_name = display_name});
}

// Reduces results to their accts, so order and duplicates can be compared as plain strings.
std::vector<std::string> accts(const std::vector<UserPtr>& users) {
  std::vector<std::string> out;
  for (const auto& u : users) out.push_back(u->acct);
  return out;
}

TEST(MentionWord, TheWordAroundTheCursor) {
  struct Case {
    std::string text;
    std::size_t cursor;
    std::size_t start, end;
    std::string word;
  };
  // Positions count characters: in "café @zoé x" the é is one position though it takes two bytes,
  // so the word spans 5 to 9 and cursor 9 sits at its end. A cursor at either edge of a word still
  // selects it, and between two blanks the span is empty at the cursor.
  const std::vector<Case> cases = {
      {"hi @bo there", 6, 3, 6, "@bo"},       // just after the word
      {"hi @bo there", 3, 3, 6, "@bo"},       // just before it
      {"hi @bo there", 4, 3, 6, "@bo"},       // inside it
      {"hi  there", 3, 3, 3, ""},             // between two blanks
      {"@bo", 3, 0, 3, "@bo"},                // at the end of the text
      {"a\n@bo\tx", 3, 2, 5, "@bo"},          // line feed and tab break words
      {"a\r\n@bo", 5, 3, 6, "@bo"},           // carriage return too
      {"café @zoé x", 9, 5, 9, "@zoé"},       // positions count characters, not bytes
      {"a\u00a0@bo", 4, 0, 5, "a\u00a0@bo"},  // only the four break a word
      {"", 0, 0, 0, ""},
      {"@bo", 99, 0, 3, "@bo"},  // a cursor past the end stands at the end
  };
  for (const auto& c : cases) {
    const WordSpan span = word_at_cursor(c.text, c.cursor);
    EXPECT_EQ(span.start, c.start) << c.text << " at " << c.cursor;
    EXPECT_EQ(span.end, c.end) << c.text << " at " << c.cursor;
    EXPECT_EQ(span.word, c.word) << c.text << " at " << c.cursor;
  }
}

// A word not beginning with "@" is refused, so "x@bob" is refused though it holds one. A lone "@"
// gets its own refusal, and otherwise exactly one leading "@" is removed with case kept: "@@bo"
// queries "@bo".
TEST(MentionWord, RefusalsAndTheQuery) {
  struct Case {
    std::string text;
    std::size_t cursor;
    std::optional<std::string> refusal;
    std::string query;
  };
  // An empty optional stands for no refusal.
  const std::optional<std::string> none;
  const std::string no_at = "Place cursor on a username starting with @ to autocomplete.";
  const std::string lone_at = "Type a username after @ to autocomplete.";
  const std::vector<Case> cases = {
      {"hello bob", 9, no_at, ""},
      {"hello ", 6, no_at, ""},
      {"", 0, no_at, ""},
      {"x@bob", 5, no_at, ""},
      {"hi @", 4, lone_at, ""},
      {"hi @ there", 4, lone_at, ""},
      {"hi @Bo", 6, none, "Bo"},
      {"@@bo", 2, none, "@bo"},
      {"@bob@mastodon.social", 3, none, "bob@mastodon.social"},
  };
  for (const auto& c : cases) {
    const MentionQuery q = mention_query_at(c.text, c.cursor);
    EXPECT_EQ(q.refusal, c.refusal) << c.text;
    EXPECT_EQ(q.query, c.query) << c.text;
  }
}

TEST(MentionCandidates, PrefixOfAcctOrDisplayNameInAnyCase) {
  const std::vector<UserPtr> cache = {
      user("bobby"),           user("jimbo"),     user("alice", "Bob Smith"),
      user("BOB@example.org"), user("carol", ""), user("Bobby", "dup in other case"),
      user("zoé", "Éloïse")};
  EXPECT_EQ(accts(matching_users(cache, "Bo")),
            (std::vector<std::string>{"bobby", "alice", "BOB@example.org"}));
  // Case folding reaches beyond ASCII: "élo" matches the display name "Éloïse".
  EXPECT_EQ(accts(matching_users(cache, "élo")), (std::vector<std::string>{"zoé"}));
  EXPECT_EQ(accts(matching_users(cache, "ZO")), (std::vector<std::string>{"zoé"}));
  EXPECT_TRUE(matching_users(cache, "mbo").empty()) << "no match inside the acct";
}

struct SearchLog {
  int calls = 0;
  std::string query;
  int limit = 0;
};

// Builds a UserSearch that records each call's query and limit and returns the fixed answer; log
// is captured by reference, so it must outlive the search.
UserSearch answering(SearchLog& log, std::vector<UserPtr> answer) {
  return [&log, answer](const std::string& q, int limit) {
    ++log.calls;
    log.query = q;
    log.limit = limit;
    return answer;
  };
}

// With twenty cached matches the search is never called, so its "bonus" user cannot appear.
TEST(MentionCandidates, TwentyCachedMatchesNeedNoServer) {
  std::vector<UserPtr> cache;
  for (int i = 0; i < 20; ++i) cache.push_back(user("bo" + std::to_string(i)));
  SearchLog log;
  const auto found = mention_candidates(cache, "bo", answering(log, {user("bonus")}));
  EXPECT_EQ(log.calls, 0);
  ASSERT_EQ(found.size(), 20u);
  EXPECT_EQ(found.front()->acct, "bo0") << "newest first, as the cache holds them";
}

// Three of the four cached users match "bo", and the search is asked once with limit 10. Its "BOB"
// and "bonnie" are dropped as case-insensitive duplicates of cached users, leaving 3 + 8 = 11 with
// the cached ones first.
TEST(MentionCandidates, AFewCachedMatchesAreToppedUpByTheSearch) {
  const std::vector<UserPtr> cache = {user("bob"), user("bonnie"), user("boris"), user("dave")};
  std::vector<UserPtr> answer;
  for (const char* acct : {"BOB", "bonnie", "bo1", "bo2", "bo3", "bo4", "bo5", "bo6", "bo7", "bo8"}) {
    answer.push_back(user(acct));
  }
  SearchLog log;
  const auto found = mention_candidates(cache, "bo", answering(log, answer));
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.query, "bo");
  EXPECT_EQ(log.limit, 10);
  EXPECT_EQ(accts(found), (std::vector<std::string>{"bob", "bonnie", "boris", "bo1", "bo2", "bo3", "bo4",
                                                    "bo5", "bo6", "bo7", "bo8"}));
  // Here the bound is the 3 cached matches plus the search limit of 10.
  EXPECT_LE(found.size(), 13u);
}

// A search that throws HttpError is absorbed: the cached matches come back, and an empty cache
// gives an empty list, not an error.
TEST(MentionCandidates, AFailingSearchLeavesTheCachedMatches) {
  const std::vector<UserPtr> cache = {user("bob")};
  auto failing = [](const std::string&, int) -> std::vector<UserPtr> { throw HttpError(500, "boom", {}); };
  EXPECT_EQ(accts(mention_candidates(cache, "bo", failing)), (std::vector<std::string>{"bob"}));
  EXPECT_TRUE(mention_candidates({}, "bo", failing).empty());
  EXPECT_EQ(no_matching_users_text("bo"), "No matching users found for bo");
}

// The label is the display name, or the acct when that is empty, then the handle with "@" in
// parentheses.
TEST(MentionMenu, LabelsAndReplacement) {
  EXPECT_EQ(mention_menu_label(*user("bob@example.org", "Bob Smith")), "Bob Smith (@bob@example.org)");
  EXPECT_EQ(mention_menu_label(*user("bob", "")), "bob (@bob)");

  struct Case {
    std::string text;
    std::size_t start, end;
    bool message_mode;
    std::string result;
    std::size_t cursor;
  };
  // A blank is appended only at the end of the text, not before whitespace, and the cursor lands
  // after the handle or the added blank. "hi @bo" gives 3 + 16 + 1 = 20; before " there" it is 3 +
  // 16 = 19.
  const std::vector<Case> cases = {
      {"hi @bo", 3, 6, false, "hi @bob@example.org ", 20},             // at the end: a blank added
      {"hi @bo there", 3, 6, false, "hi @bob@example.org there", 19},  // before a blank: none
      {"@bo\nnext", 0, 3, false, "@bob@example.org\nnext", 16},        // before a line break: none
      {"@bo", 0, 3, true, "bob@example.org ", 16},                     // the Recipient field: no "@"
      {"@bo x", 0, 3, true, "bob@example.org x", 15},
      {"é @bo", 2, 5, false, "é @bob@example.org ", 19},  // positions in characters
  };
  for (const auto& c : cases) {
    const auto r = replace_mention(c.text, c.start, c.end, "bob@example.org", c.message_mode);
    EXPECT_EQ(r.text, c.result) << c.text;
    EXPECT_EQ(r.cursor, c.cursor) << c.text;
  }
}

// What a compose window holds of a Mastodon account: its backend and cache.
class BackendAccount : public Account {
 public:
  explicit BackendAccount(PlatformAccount* backend) : backend_(backend) {}
  int number() const override { return 0; }
  PlatformAccount* backend() const override { return backend_; }
  // The backend's own cache, so users added through backend_ are the ones the mention search sees.
  std::shared_ptr<UserCache> user_cache() const override { return backend_->user_cache; }

 private:
  // Not owned; the fixture declares backend_ before account_, so the account is destroyed first.
  PlatformAccount* backend_;
};

// Builds a MastodonAccount on a MastodonClient aimed at the fake server, with the recorded
// signed-in user and a folder under the temporary home. Members are initialised in declaration
// order, so home_, server_ and http_ exist before the constructor body uses them.
class MentionSearchTest : public ::testing::Test {
 protected:
  MentionSearchTest() {
    auto me = test::fixture_body("test_verify_credentials", "GET", "/api/v1/accounts/verify_credentials");
    auto api = std::make_shared<MastodonClient>(http_, server_.base_url(), "secret-token");
    backend_ = std::make_unique<MastodonAccount>(nullptr, 0, api, me, home_.config_folder() / "account0");
    account_ = std::make_unique<BackendAccount>(backend_.get());
  }

  test::TempHome home_;
  test::FakeMastodonServer server_;
  std::shared_ptr<HttpClient> http_ = std::make_shared<HttpClient>(user_agent());
  std::unique_ptr<MastodonAccount> backend_;
  std::unique_ptr<BackendAccount> account_;
};

TEST_F(MentionSearchTest, TheServerTopsUpTheCacheOnce) {
  // The recorded search for "admin" answers admin and admin2.
  server_.on("GET", "/api/v1/accounts/search",
             test::FakeResponse::from_fixture("test_account_search", "GET", "/api/v1/accounts/search"));
  // adminbot, added last, leads the result. The server's "admin" is dropped as a case-insensitive
  // duplicate of the cached "Admin", so only admin2 is added.
  backend_->user_cache->add_user(user("Admin", "The admin"));
  backend_->user_cache->add_user(user("adminbot"));
  const auto found = mention_candidates(*account_, "adm");
  EXPECT_EQ(accts(found), (std::vector<std::string>{"adminbot", "Admin", "admin2"}));
  // Exactly one search, carrying the typed query and the limit 10 as parameters.
  const auto sent = server_.requests_to("GET", "/api/v1/accounts/search");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].param("q"), "adm");
  EXPECT_EQ(sent[0].param("limit"), "10");
}

// The server never answers, so only the 300 ms passed in ends the wait, and the cached match is
// still returned.
TEST_F(MentionSearchTest, ASilentServerIsGivenUpAfterTheTimeOut) {
  server_.on_silent("GET", "/api/v1/accounts/search");
  backend_->user_cache->add_user(user("bob"));
  const auto began = std::chrono::steady_clock::now();
  const auto found = mention_candidates(*account_, "bo", std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - began;
  // The held request is let go only after the duration is taken, so it cannot shorten the measured
  // call.
  server_.release_silent();
  EXPECT_EQ(accts(found), (std::vector<std::string>{"bob"}));
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(5)) << "cut off, not the transfer's own 30 s";
}

// An account that overrides only number() yields no candidates and does not throw.
TEST(MentionSearch, AnAccountWithoutBackendOffersNothing) {
  struct NoBackend : Account {
    int number() const override { return 0; }
  } account;
  EXPECT_TRUE(mention_candidates(account, "bo").empty());
}

}  // namespace
}  // namespace quelto
