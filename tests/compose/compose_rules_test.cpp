// What the compose window decides without a display: its controls per mode
// and network, the title while typing, what each field starts with, the
// footer, the schedule default and the form handed to a send.
#include "compose/compose_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "models/network_object.h"

namespace quelto {
namespace {

// Builds a Mastodon status with id "1". The given JSON becomes its platform_data, and the language
// rule reads its "language" key from there.
StatusPtr post_with(std::optional<std::string> visibility,
                    nlohmann::json network = nlohmann::json::object()) {
  auto post = std::make_shared<UniversalStatus>();
  post->id = "1";
  post->visibility = std::move(visibility);
  post->platform = "mastodon";
  post->platform_data = NetworkObject(std::move(network));
  return post;
}

// Mastodon's check grants every feature. Bluesky's check grants only the quote features, so on
// Bluesky most controls are off and only recipient, original post, language and thread vary by
// mode. The thread flag is off for quote and edit on either network.
TEST(ComposeControlsTest, EachModeAndNetworkGetsItsControls) {
  const FeatureCheck mastodon = [](std::string_view) { return true; };
  const FeatureCheck bluesky = [](std::string_view f) { return f == "quote" || f == "quote_posts"; };
  struct Case {
    const char* mode;
    bool on_mastodon;
    ComposeControls expected;
  };
  const Case cases[] = {
      {"post", true, {false, false, true, true, true, true, true, true, true}},
      {"reply", true, {false, true, true, true, true, true, true, false, true}},
      {"quote", true, {false, true, true, true, true, true, true, true, false}},
      {"edit", true, {false, false, true, true, true, true, true, true, false}},
      {"message", true, {true, false, false, false, false, false, false, false, false}},
      {"post", false, {false, false, false, false, true, false, false, false, true}},
      {"reply", false, {false, true, false, false, true, false, false, false, true}},
      {"quote", false, {false, true, false, false, true, false, false, false, false}},
      {"message", false, {true, false, false, false, false, false, false, false, false}},
  };
  // SCOPED_TRACE names the mode and network, so a failing flag can be traced to its row.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.on_mastodon ? " on Mastodon" : " on Bluesky"));
    const ComposeControls got = compose_controls(c.mode, c.on_mastodon ? mastodon : bluesky);
    EXPECT_EQ(got.recipient, c.expected.recipient);
    EXPECT_EQ(got.original_post, c.expected.original_post);
    EXPECT_EQ(got.visibility, c.expected.visibility);
    EXPECT_EQ(got.content_warning, c.expected.content_warning);
    EXPECT_EQ(got.language, c.expected.language);
    EXPECT_EQ(got.media, c.expected.media);
    EXPECT_EQ(got.schedule, c.expected.schedule);
    EXPECT_EQ(got.poll, c.expected.poll);
    EXPECT_EQ(got.thread, c.expected.thread);
  }
}

// Length is counted in code points and the percentage is truncated, not rounded. For example, 12
// of 500 is 2.4 and shows 2. The percentage is capped at 100 even at 501, and over_limit holds
// only when the count exceeds the limit, so exactly 500 is not over. A limit of 0 gives 0 percent.
TEST(ComposeTitleTest, CountsCodePointsAndCutsThePercentage) {
  struct Case {
    const char* mode;
    std::string text;
    int limit;
    const char* title;
    bool over;
  };
  const Case cases[] = {
      {"reply", std::string(12, 'a'), 500, "reply - 12 of 500 characters (2 Percent)", false},
      {"post", std::string(250, 'a'), 500, "post - 250 of 500 characters (50 Percent)", false},
      {"post", "a", 500, "post - 1 of 500 characters (0 Percent)", false},
      {"post", std::string(500, 'a'), 500, "post - 500 of 500 characters (100 Percent)", false},
      {"post", std::string(501, 'a'), 500, "post - 501 of 500 characters (100 Percent)", true},
      {"post", "", 500, "post - 0 of 500 characters (0 Percent)", false},
      {"post", "abc", 0, "post - 3 of 0 characters (0 Percent)", false},
      // Three code points of two, three and four bytes, and a line break.
      {"message", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n", 10000,
       "message - 4 of 10000 characters (0 Percent)", false},
      // Bluesky's limit counted in characters, not bytes: 300 "é" are 600 bytes.
      {"post",
       [] {
         std::string s;
         for (int i = 0; i < 300; ++i) s += "\xC3\xA9";
         return s;
       }(),
       300, "post - 300 of 300 characters (100 Percent)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const ComposeTitle got = compose_title_for_text(c.mode, c.text, c.limit);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.over_limit, c.over);
  }
}

// Messages always allow 10000 characters. Other modes use the account's limit, and a limit of 0
// falls back to 500.
TEST(ComposeTitleTest, LimitIsTenThousandForMessagesElseTheAccounts) {
  EXPECT_EQ(max_length_for("message", 500), 10000);
  EXPECT_EQ(max_length_for("post", 300), 300);
  EXPECT_EQ(max_length_for("reply", 0), 500);
}

// The footer is appended after a single space, and the cursor stays at the end of the initial
// text, counted in code points. For "héllo" the cursor is 5, though the text is 6 bytes. A text
// that already ends with the footer, even with a trailing newline, is left as it is, and the
// cursor goes to its end: 16 and 17.
TEST(ComposeInitialTextTest, FooterIsAppendedOnceWithTheCursorBeforeIt) {
  struct Case {
    std::string initial;
    std::string footer;
    std::string text;
    std::size_t cursor;
  };
  const Case cases[] = {
      {"@a@b.c ", "", "@a@b.c ", 7},
      {"@a@b.c ", "#bot", "@a@b.c  #bot", 7},
      {"", "sent from Quelto", " sent from Quelto", 0},
      {"h\xC3\xA9llo", "ft", "h\xC3\xA9llo ft", 5},
      // Already ends with the footer (an edit of a post sent with it).
      {"Hello world #bot", "#bot", "Hello world #bot", 16},
      {"Hello world #bot\n", "#bot", "Hello world #bot\n", 17},
      // The footer inside the text, not at its end, is added.
      {"#bot first", "#bot", "#bot first #bot", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.initial + " | " + c.footer);
    const InitialText got = text_with_footer(c.initial, c.footer);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.cursor, c.cursor);
  }
}

TEST(ComposeInitialTextTest, EachModeStartsFromItsOwnText) {
  // The post's HTML has two paragraphs and a mention link whose URL matches bob's mention, so the
  // edit text can turn the link into the full handle.
  auto post = post_with("public");
  post->content = "<p>Hi <a href=\"https://m.example/@bob\">@bob</a></p><p>second #bot</p>";
  UniversalMention bob;
  bob.acct = "bob@m.example";
  bob.url = "https://m.example/@bob";
  post->mentions.push_back(bob);

  EXPECT_EQ(initial_text("post", "", nullptr, "").text, "");
  // The reply starts from the given mention text, "@x ", then the space and the footer, which
  // gives two spaces in a row.
  EXPECT_EQ(initial_text("reply", "@x ", post.get(), "#bot").text, "@x  #bot");
  // A message starts empty (the recipient has its own field), footer still added.
  const InitialText message = initial_text("message", "carol", nullptr, "#bot");
  // The recipient passed as "carol" does not enter the text, and the cursor stays at 0, before the
  // footer.
  EXPECT_EQ(message.text, " #bot");
  EXPECT_EQ(message.cursor, 0u);
  // An edit opens with the post's text, mentions as full handles; the
  // footer it already ends with is not added again.
  const InitialText edit = initial_text("edit", "", post.get(), "#bot");
  EXPECT_EQ(edit.text, "Hi @bob@m.example\n\nsecond #bot");
  // "-- me" is not at the end of the edited text, so it is appended after a space.
  EXPECT_EQ(initial_text("edit", "", post.get(), "-- me").text, "Hi @bob@m.example\n\nsecond #bot -- me");
  // The thread reset puts back the initial text and the footer.
  EXPECT_EQ(thread_reset_text("@x ", "#bot").text, "@x  #bot");
  // Cursor 3 is the length of "@x ", so it sits before the footer.
  EXPECT_EQ(thread_reset_text("@x ", "#bot").cursor, 3u);
}

TEST(ComposeInitialTextTest, OriginalPostShowsTheAuthorAndPlainText) {
  auto post = post_with("public");
  post->account = std::make_shared<UniversalUser>();
  post->account->acct = "alice@m.example";
  post->content = "<p>Hello &amp; welcome</p>";
  // The text has its HTML removed and its entities decoded. The acct stands in because there is no
  // display name.
  EXPECT_EQ(original_post_text(*post), "alice@m.example: Hello & welcome");
  post->account->display_name = "Alice";
  post->text = "plain";
  // Once set, the display name and the plain text both take priority over acct and content.
  EXPECT_EQ(original_post_text(*post), "Alice: plain");
}

TEST(ComposeInitialTextTest, ContentWarningComesFromARepliedOrEditedPost) {
  auto post = post_with("public");
  post->spoiler_text = "spoilers";
  // Only reply and edit carry the post's warning forward. A quote or a new post starts with none.
  EXPECT_EQ(initial_content_warning("reply", post.get()), "spoilers");
  EXPECT_EQ(initial_content_warning("edit", post.get()), "spoilers");
  EXPECT_EQ(initial_content_warning("quote", post.get()), "");
  EXPECT_EQ(initial_content_warning("post", nullptr), "");
}

// Rows index the four visibility choices, with row 2 being "private". A known post visibility
// picks its row. An unknown visibility such as "limited" gives row 0 rather than the account
// default. With no post visibility, the account default is used, and an empty or unknown default
// gives 0.
TEST(ComposeChoiceTest, VisibilityRule) {
  struct Case {
    const char* mode;
    std::optional<std::string> post_visibility;
    bool has_post;
    const char* account_default;
    int row;
  };
  const Case cases[] = {
      {"reply", "direct", true, "public", 3},
      {"reply", "limited", true, "unlisted", 0},  // outside the four: Public, not the default
      {"edit", "private", true, "public", 2},
      {"reply", std::nullopt, true, "unlisted", 1},
      {"quote", "direct", true, "private", 2},
      {"post", std::nullopt, false, "unlisted", 1},
      {"post", std::nullopt, false, "", 0},
      {"post", std::nullopt, false, "weird", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.post_visibility.value_or("-"));
    auto post = post_with(c.post_visibility);
    EXPECT_EQ(visibility_row(c.mode, c.has_post ? post.get() : nullptr, c.account_default), c.row);
  }
}

// Reply and edit take the post's language when the table has it. If the post has no language, the
// preference is used, as with "fr" at row 3. A language missing from the table gives 0 and ignores
// the preference. Quotes and new posts ignore the post and use the preference alone, so "de" on a
// quote with no preference gives 0.
TEST(ComposeChoiceTest, LanguageRule) {
  struct Case {
    const char* mode;
    nlohmann::json network;
    std::optional<std::string> preference;
    int row;
  };
  const Case cases[] = {
      {"reply", {{"language", "de"}}, "fr", 4},
      {"reply", {{"language", nullptr}}, "fr", 3},
      {"reply", nlohmann::json::object(), "fr", 3},
      // A language outside the table: Auto-detect, without the preference.
      {"reply", {{"language", "eo"}}, "fr", 0},
      {"edit", {{"language", "uk"}}, std::nullopt, 29},
      {"quote", {{"language", "de"}}, "ca", 30},
      {"quote", {{"language", "de"}}, std::nullopt, 0},
      {"post", nlohmann::json::object(), "en", 1},
      {"post", nlohmann::json::object(), "xx", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.network.dump());
    auto post = post_with("public", c.network);
    EXPECT_EQ(language_row(c.mode, c.mode == std::string("post") ? nullptr : post.get(), c.preference),
              c.row);
  }
}

TEST(ComposeChoiceTest, TablesHoldTheirRows) {
  // The language table has 31 rows, with Auto-detect first and no code for it. Other rows are
  // looked up by index in the language rule.
  ASSERT_EQ(language_choices().size(), 31u);
  EXPECT_EQ(language_choices()[0].label, "Auto-detect");
  EXPECT_FALSE(language_choices()[0].code);
  EXPECT_EQ(language_choices()[18].label, "Norwegian");
  EXPECT_EQ(language_choices()[18].code, "no");
  ASSERT_EQ(visibility_choices().size(), 4u);
  EXPECT_EQ(visibility_choices()[2].label, "Followers Only");
  EXPECT_EQ(visibility_choices()[2].value, "private");
}

// Without the Ctrl+Enter setting, plain Return sends and any modifier breaks the line. With the
// setting on, only Return with Control sends, and everything else breaks the line.
TEST(ComposeKeysTest, ReturnSendsOrBreaksTheLine) {
  struct Case {
    bool ctrl_enter;
    bool control;
    bool any_modifier;
    ReturnKey action;
  };
  const Case cases[] = {
      {false, false, false, ReturnKey::send},     {false, false, true, ReturnKey::line_break},
      {false, true, true, ReturnKey::line_break}, {true, false, false, ReturnKey::line_break},
      {true, false, true, ReturnKey::line_break}, {true, true, true, ReturnKey::send},
  };
  for (const auto& c : cases)
    EXPECT_EQ(return_key_action(c.ctrl_enter, c.control, c.any_modifier), c.action)
        << c.ctrl_enter << c.control << c.any_modifier;
}

TEST(ComposeMediaTest, ListLinesAndNames) {
  // When a description is present it is cut to 30 code points and is always followed by "...",
  // even when it is short.
  EXPECT_EQ(media_line({"/home/u/a.png", "cat"}), "a.png - cat...");
  EXPECT_EQ(media_line({"/home/u/a.png", ""}), "a.png");
  EXPECT_EQ(media_line({"b.jpg", std::string(40, 'x')}), "b.jpg - " + std::string(30, 'x') + "...");
  // Thirty characters, not thirty bytes.
  std::string accents;
  for (int i = 0; i < 31; ++i) accents += "\xC3\xA9";
  // Thirty "é" are 60 bytes, so the cut keeps substr(0, 60) of the 62-byte string.
  EXPECT_EQ(media_line({"c.gif", accents}), "c.gif - " + accents.substr(0, 60) + "...");
  EXPECT_EQ(file_name_of("/tmp/x/y.mp4"), "y.mp4");
  EXPECT_EQ(too_many_attachments_text(), "Maximum of 4 attachments allowed");
}

// The schedule default in a given zone, for a local wall time.
class ScheduleDefaultTest : public ::testing::Test {
 protected:
  // TZ is saved here and restored in TearDown, because local() changes the process time zone.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static std::chrono::system_clock::time_point local(const char* zone, int y, int mo, int d, int h, int mi) {
    // tzset makes mktime use the new zone. tm_isdst of -1 lets mktime decide whether daylight time
    // applies for that wall time.
    setenv("TZ", zone, 1);
    tzset();
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
  }
  std::optional<std::string> saved_;
};

// The default is the local wall time one hour ahead. The date rolls over across days, months,
// years and a leap day. In Berlin, the hour after 01:30 on the spring change is 03:30, because
// 02:00 to 03:00 does not exist.
TEST_F(ScheduleDefaultTest, OneHourAheadWithTheDateMovingOn) {
  struct Case {
    const char* zone;
    int y, mo, d, h, mi;
    ScheduleChoice expected;
  };
  const Case cases[] = {
      {"UTC", 2026, 12, 16, 10, 15, {2026, 12, 16, 11, 15}},
      {"UTC", 2026, 12, 16, 23, 30, {2026, 12, 17, 0, 30}},
      {"UTC", 2026, 12, 31, 23, 59, {2027, 1, 1, 0, 59}},
      {"UTC", 2028, 2, 28, 23, 5, {2028, 2, 29, 0, 5}},
      {"UTC", 2027, 2, 28, 23, 5, {2027, 3, 1, 0, 5}},
      // Across the spring change the wall clock jumps: 01:30 + 1 h is 03:30.
      {"Europe/Berlin", 2027, 3, 28, 1, 30, {2027, 3, 28, 3, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.d) + " " + std::to_string(c.h));
    const ScheduleChoice got = default_schedule(local(c.zone, c.y, c.mo, c.d, c.h, c.mi));
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.month, c.expected.month);
    EXPECT_EQ(got.day, c.expected.day);
    EXPECT_EQ(got.hour, c.expected.hour);
    EXPECT_EQ(got.minute, c.expected.minute);
  }
}

// gather_form turns control state into a send form. Visibility row 3 becomes "direct" and language
// row 4 becomes "de". The content warning is trimmed of spaces and the newline. Poll options keep
// their blank entries in place, so option 2 is still "c".
TEST(ComposeFormTest, GatherTakesWhatTheControlsHold) {
  auto post = post_with("public");
  ComposeInputs in;
  in.mode = "reply";
  in.text = "@a hello";
  in.status = post;
  in.has_visibility = true;
  in.visibility_row = 3;
  in.has_content_warning = true;
  in.content_warning = "  cw  \n";
  in.has_language = true;
  in.language_row = 4;
  in.has_media_list = true;
  in.media = {{"/x/a.png", "cat"}};
  in.has_schedule_box = true;
  in.schedule_checked = true;
  in.schedule = {2027, 1, 2, 3, 4};
  in.has_thread = true;
  in.thread_checked = true;
  PollSettings poll;
  poll.expires_in = 300;
  poll.options = {"a", "", "c", ""};
  in.poll = poll;

  ComposeForm form = gather_form(in);
  EXPECT_EQ(form.mode, "reply");
  EXPECT_EQ(form.text, "@a hello");
  EXPECT_EQ(form.visibility, "direct");
  EXPECT_EQ(form.spoiler_text, "cw");
  EXPECT_EQ(form.language, "de");
  EXPECT_TRUE(form.has_media_list);
  ASSERT_EQ(form.media.size(), 1u);
  EXPECT_EQ(form.media[0].description, "cat");
  EXPECT_TRUE(form.has_schedule_box);
  ASSERT_TRUE(form.schedule);
  EXPECT_EQ(form.schedule->minute, 4);
  ASSERT_TRUE(form.poll);
  EXPECT_EQ(form.poll->options[2], "c");
  EXPECT_TRUE(form.thread_mode);
  EXPECT_EQ(form.status, post);

  // Empty values: a blank warning, Auto-detect, the box unchecked, a row
  // outside the choice.
  in.content_warning = " \t ";
  in.language_row = 0;
  in.schedule_checked = false;
  in.visibility_row = 7;
  in.thread_checked = false;
  form = gather_form(in);
  EXPECT_FALSE(form.spoiler_text);
  EXPECT_FALSE(form.language);
  EXPECT_FALSE(form.schedule);
  EXPECT_TRUE(form.has_schedule_box);
  EXPECT_EQ(form.visibility, "public");
  EXPECT_FALSE(form.thread_mode);

  // Controls the window lacks leave their fields empty.
  ComposeInputs bare;
  bare.text = "hi";
  bare.has_language = true;
  form = gather_form(bare);
  EXPECT_FALSE(form.visibility);
  EXPECT_FALSE(form.has_media_list);
  EXPECT_FALSE(form.has_schedule_box);
  EXPECT_FALSE(form.thread_mode);
}

// A message sends only the recipient and text. A language chosen in the language control is
// dropped, and no visibility is set.
TEST(ComposeFormTest, MessageCarriesTheRecipientAlone) {
  ComposeInputs in;
  in.mode = "message";
  in.text = "hi there";
  in.recipient = "carol@m.example";
  in.has_language = true;
  in.language_row = 1;
  const ComposeForm form = gather_form(in);
  EXPECT_EQ(form.mode, "message");
  EXPECT_EQ(form.recipient, "carol@m.example");
  EXPECT_FALSE(form.language);
  EXPECT_FALSE(form.visibility);
}

}  // namespace
}  // namespace quelto
