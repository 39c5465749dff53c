// Find in a timeline and closing one, on a signed-in account against the
// fake server: what is asked, spoken and played, where the cursor goes and
// what the account keeps.
#include "actions/timeline_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "actions/user_database.h"
#include "models/user_cache.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

// Builds a status with the given id whose content and text are both `text`, by one fixed author,
// so a search matches only the text given here.
StatusPtr post(const std::string& id, const std::string& text) {
  auto author = std::make_shared<UniversalUser>(
      UniversalUser{.id = "900", .acct = "someone", .username = "someone", .display_name = "Someone"});
  return std::make_shared<UniversalStatus>(
      UniversalStatus{.id = id, .account = author, .content = text, .text = text});
}

class TimelineCommands : public test::AccountTestBase {
 protected:
  // The app is installed and streaming switched off before open(), so the account opens with those
  // settings. Tests start with the cursor on row 0 of home and with no speech recorded.
  void SetUp() override {
    AccountTestBase::SetUp();
    detail::set_app_for_tests(&app_);
    app_.prefs->set("streaming", false);
    account_ = open();
    ASSERT_TRUE(settled());
    home_ = account_->get_timeline_by_type(TimelineType::home);
    ASSERT_TRUE(home_);
    account_->set_current(home_, 0);
    // Clearing here keeps whatever was spoken while the account opened out of every test's
    // expected speech.
    speech_->clear();
  }
  // Clears the app pointer set in SetUp so that no later test reaches this fixture's app.
  void TearDown() override { detail::set_app_for_tests(nullptr); }

  // Polls through wait_until until no timeline in the account's snapshot is still initial or
  // loading, and returns what wait_until returns, so a timeline that never loads fails the ASSERT
  // at the call site.
  bool settled() {
    return test::wait_until([&] {
      for (const auto& tl : account_->timelines_snapshot())
        if (tl->is_initial() || tl->is_loading()) return false;
      return true;
    });
  }

  // Posts whose texts are `texts`, the cursor on `cursor`.
  void fill(const std::vector<std::string>& texts, int cursor) {
    std::vector<TimelineItem> items;
    // Ids are the 1-based position as text, so row i holds the post with id i+1 and every id
    // differs.
    for (std::size_t i = 0; i < texts.size(); ++i) items.push_back(post(std::to_string(i + 1), texts[i]));
    home_->replace_items(items, cursor);
  }
  // The rendered text of a row, which is what the find commands are expected to speak for a hit.
  std::string line(int row) { return home_->get()[static_cast<std::size_t>(row)]; }

  // Each row that a command asks to show is recorded in order in `shown_`, so a test can check
  // both whether and where it was shown.
  ShowFound show() {
    return [this](int row) { shown_.push_back(row); };
  }

  std::shared_ptr<AccountSession> account_;
  std::shared_ptr<Timeline> home_;
  std::vector<int> shown_;
  // The remembered search text. The commands take it by reference, read it as the last search and
  // overwrite it with the new answer.
  std::string find_text_;
};

TEST_F(TimelineCommands, FindStartsAfterTheCursorForTheSameTextAndAtTheTopForANewOne) {
  const std::vector<std::string> texts = {"a", "a cat", "b", "c", "d", "e", "the CAT again", "f", "g"};
  struct Case {
    std::string last_text;  // before the find
    std::string answer;
    int cursor;
    int found;  // -1: none
  };
  // Traced for "cat" at cursor 6: the answer equals the last text, so rows 7 and 8 are tried, the
  // search wraps, row 0 "a" fails and row 1 "a cat" matches. Row 6 "the CAT again" is skipped
  // because it is the current item. For "  Cat ", the spaces around the answer must be dropped for
  // row 1 to match, because "a cat" holds neither two leading spaces nor a trailing one.
  const Case cases[] = {
      // The same text: from the eighth item on, wrapping to the second.
      {"cat", "cat", 6, 1},
      // A new text starts at the first item although the cursor is lower.
      {"dog", "  Cat ", 7, 1},
      // Only the current item holds it: found again after a full pass.
      {"again", "AGAIN", 6, 6},
      {"", "zebra", 3, -1},
  };
  for (const auto& c : cases) {
    fill(texts, c.cursor);
    find_text_ = c.last_text;
    shown_.clear();
    speech_->clear();
    // Queues the answer that the next prompt will receive.
    ui_->answer_prompts({c.answer});
    find_in_timeline(*account_, find_text_, show());
    const auto prompt = ui_->prompts().back();
    EXPECT_EQ(prompt.caption, "Find in Timeline");
    EXPECT_EQ(prompt.message, "Enter text to find:");
    EXPECT_EQ(prompt.initial, c.last_text);
    if (c.found < 0) {
      EXPECT_EQ(speech_->texts(), std::vector<std::string>{"Not found: zebra"});
      EXPECT_EQ(home_->index_snapshot(), c.cursor);
      EXPECT_TRUE(shown_.empty());
    } else {
      EXPECT_EQ(home_->index_snapshot(), c.found) << c.answer;
      EXPECT_EQ(shown_, std::vector<int>{c.found});
      // A hit is spoken once, as the row's rendered line, without cutting off earlier speech.
      ASSERT_EQ(speech_->said().size(), 1u);
      EXPECT_EQ(speech_->said()[0].text, line(c.found));
      EXPECT_FALSE(speech_->said()[0].interrupt);
    }
  }
  // The answer is kept lower-cased: the next question offers it.
  EXPECT_EQ(find_text_, "zebra");
}

TEST_F(TimelineCommands, FindLowerCasesTheLettersOfEveryScript) {
  fill({"nothing", "Une école", "ΣΟΦΙΑ", "Добро пожаловать", "ÇA VA"}, 0);
  const std::pair<std::string, int> cases[] = {{"ÉCOLE", 1}, {"σοφια", 2}, {"ПОЖАЛОВАТЬ", 3}, {"ça", 4}};
  for (const auto& [answer, row] : cases) {
    // Cleared each round so that every answer counts as a new text and the search starts at the
    // top, whatever the cursor.
    find_text_.clear();
    ui_->answer_prompts({answer});
    find_in_timeline(*account_, find_text_, show());
    EXPECT_EQ(home_->index_snapshot(), row) << answer;
  }
}

// From cursor 2, forward finds row 4. Forward again has nothing below row 4, so the cursor stays
// and "No more items found" is spoken. Going back finds rows 2 and then 0, and a third try at row
// 0 is a miss. No prompt appears, because the text is already set.
TEST_F(TimelineCommands, FindNextAndPreviousGoOneWayWithoutWrapping) {
  fill({"cat 1", "dog", "cat 3", "dog", "cat 5"}, 2);
  find_text_ = "cat";
  find_again(*account_, find_text_, true, show());
  EXPECT_EQ(home_->index_snapshot(), 4);
  find_again(*account_, find_text_, true, show());
  EXPECT_EQ(home_->index_snapshot(), 4);
  find_again(*account_, find_text_, false, show());
  find_again(*account_, find_text_, false, show());
  find_again(*account_, find_text_, false, show());
  EXPECT_EQ(home_->index_snapshot(), 0);
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{line(4), "No more items found", line(2), line(0),
                                                        "No more items found"}));
  EXPECT_EQ(shown_, (std::vector<int>{4, 2, 0}));
  EXPECT_TRUE(ui_->prompts().empty());
}

// An empty timeline is refused with "No posts to search" by both commands, before any prompt. With
// one post and no text, find_again asks first, and a cancelled prompt (nullopt) says nothing. An
// answer of only spaces gives "No search text entered" and leaves the text empty.
TEST_F(TimelineCommands, FindWithoutPostsOrTextOrAnswerSaysSoOrNothing) {
  fill({}, 0);
  find_in_timeline(*account_, find_text_, show());
  find_text_ = "cat";
  find_again(*account_, find_text_, true, show());
  EXPECT_TRUE(ui_->prompts().empty()) << "an empty timeline is not searched";
  fill({"cat"}, 0);
  find_text_.clear();
  ui_->answer_prompts({std::nullopt, std::string("   ")});
  find_again(*account_, find_text_, true, show());  // asks first; cancelled: nothing
  find_in_timeline(*account_, find_text_, show());
  EXPECT_EQ(ui_->prompts().size(), 2u);
  EXPECT_EQ(speech_->texts(),
            (std::vector<std::string>{"No posts to search", "No posts to search", "No search text entered"}));
  EXPECT_TRUE(find_text_.empty());
}

// The answer equals the kept text, so the search starts after row 9000, runs to the end, wraps and
// stops at row 17. "haystack" is new, so the search starts from the top, finds nothing and the
// cursor stays on 17.
TEST_F(TimelineCommands, FindOverTenThousandPostsWrapsAndSaysWhatItDidNotFind) {
  std::vector<std::string> texts(10000, "an ordinary post");
  texts[17] = "the needle";
  fill(texts, 9000);
  find_text_ = "needle";
  ui_->answer_prompts({std::string("needle"), std::string("haystack")});
  find_in_timeline(*account_, find_text_, show());
  EXPECT_EQ(home_->index_snapshot(), 17);
  find_in_timeline(*account_, find_text_, show());
  EXPECT_EQ(speech_->texts().back(), "Not found: haystack");
  EXPECT_EQ(home_->index_snapshot(), 17);
}

TEST_F(TimelineCommands, ClosingASearchTimelineAsksThenForgetsItAndGoesToTheFirst) {
  search(*account_, "cats");
  ASSERT_TRUE(settled());
  auto visible = account_->visible_timelines();
  auto found =
      std::find_if(visible.begin(), visible.end(), [](const auto& tl) { return tl->name == "cats Search"; });
  ASSERT_NE(found, visible.end());
  auto cats = *found;
  const int row = static_cast<int>(found - visible.begin());
  // Opening a search saves its query in the account's "search_timelines" list.
  ASSERT_EQ(account_->prefs.find("search_timelines").value_or(ojson()), ojson::array({"cats"}));

  // Not removable: nothing asked, nothing done.
  account_->set_current(home_, 0);
  EXPECT_FALSE(close_current_timeline(*account_));
  // Asked, and any answer but Yes keeps it.
  account_->set_current(cats, row);
  // Any answer other than Yes keeps the timeline, and the command reports false.
  ui_->answer_questions({kAnswerNo});
  EXPECT_FALSE(close_current_timeline(*account_));
  ASSERT_EQ(ui_->questions().size(), 1u);
  EXPECT_EQ(ui_->questions()[0].title, "Warning");
  EXPECT_EQ(ui_->questions()[0].text, "Are you sure you wish to close cats Search?");

  ui_->answer_questions({kAnswerYes});
  // Counting the sounds first shows that closing plays exactly one sound, "close".
  const auto played_before = sounds().size();
  EXPECT_TRUE(close_current_timeline(*account_));
  const auto now_visible = account_->visible_timelines();
  EXPECT_EQ(std::find(now_visible.begin(), now_visible.end(), cats), now_visible.end());
  EXPECT_EQ(account_->prefs.find("search_timelines").value_or(ojson()), ojson::array());
  EXPECT_EQ(sounds().back(), "close");
  EXPECT_EQ(sounds().size(), played_before + 1);
  // After closing, the cursor goes to row 0 rather than staying on the closed timeline's row.
  EXPECT_EQ(account_->current_row(), 0);

  // With `ask_dismiss` off nothing is asked.
  search(*account_, "dogs");
  ASSERT_TRUE(settled());
  visible = account_->visible_timelines();
  // The new "dogs" search is taken to be the last visible timeline, so it is made current by its
  // index.
  account_->set_current(visible.back(), static_cast<int>(visible.size()) - 1);
  app_.prefs->set("ask_dismiss", false);
  EXPECT_TRUE(close_current_timeline(*account_));
  // The count is still the two questions from the cats close, so nothing was asked this time.
  EXPECT_EQ(ui_->questions().size(), 2u);
}

// Closing forgets every saved copy of a record with fields, so that the
// timeline does not come back at the next start, and only one copy of a
// plain text entry.
TEST_F(TimelineCommands, ClosingForgetsEveryCopyOfARecordAndOneCopyOfAText) {
  // With confirmation off, each close below runs without a queued answer.
  app_.prefs->set("ask_dismiss", false);
  const ojson favourites = {{"type", "favourites"}, {"id", "favourites"}, {"name", "Favourites"}};
  const ojson bookmarks = {{"type", "bookmarks"}, {"id", "bookmarks"}, {"name", "Bookmarks"}};
  struct Case {
    std::function<void()> open;
    std::string list;
    std::string name;
    ojson saved;  // the list as it stands when the timeline closes
    ojson left;
  };
  // Traced: the saved custom list holds favourites twice around bookmarks, and both favourites
  // records go, leaving bookmarks. The search list holds "cats" twice around "dogs", and only the
  // first "cats" goes, leaving dogs then cats.
  const Case cases[] = {
      {[&] {
         ASSERT_TRUE(add_custom_timeline(*account_, TimelineType::favourites, "favourites", "Favourites"));
       },
       "custom_timelines", "Favourites", ojson::array({favourites, bookmarks, favourites}),
       ojson::array({bookmarks})},
      {[&] { search(*account_, "cats"); }, "search_timelines", "cats Search",
       ojson::array({"cats", "dogs", "cats"}), ojson::array({"dogs", "cats"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    ASSERT_TRUE(settled());
    auto visible = account_->visible_timelines();
    auto found =
        std::find_if(visible.begin(), visible.end(), [&](const auto& tl) { return tl->name == c.name; });
    ASSERT_NE(found, visible.end());
    auto tl = *found;
    // The list is overwritten after the timeline opens, so closing edits exactly `c.saved` and not
    // whatever opening wrote.
    account_->prefs.set(c.list, c.saved);
    account_->set_current(tl, static_cast<int>(found - visible.begin()));
    EXPECT_TRUE(close_current_timeline(*account_));
    const auto now_visible = account_->visible_timelines();
    EXPECT_EQ(std::find(now_visible.begin(), now_visible.end(), tl), now_visible.end());
    EXPECT_EQ(account_->prefs.find(c.list).value_or(ojson()), c.left);
  }
}

// The listing puts the users added last first, and its title counts every user in the cache, not
// only the ones added here.
TEST_F(TimelineCommands, TheUserDatabaseListsTheKnownUsersNewestFirst) {
  auto cache = account_->user_cache();
  ASSERT_TRUE(cache);
  const auto before = cache->get_all_users();
  // Each handle serves as id, acct and username, so the two users differ in all three.
  for (const char* handle : {"first@example.social", "second@example.social"}) {
    auto user =
        std::make_shared<UniversalUser>(UniversalUser{.id = handle, .acct = handle, .username = handle});
    cache->add_user(user);
  }
  const auto listing = user_database_listing(*account_);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->users.size(), before.size() + 2);
  EXPECT_EQ(listing->users[0]->acct, "second@example.social");
  EXPECT_EQ(listing->users[1]->acct, "first@example.social");
  EXPECT_EQ(listing->title, "User Database containing " + std::to_string(before.size() + 2) + " users.");
}

}  // namespace
}  // namespace quelto
