// The invisible interface on a real signed-in account against the fake
// server: what is spoken and played, where the cursor goes, and what is
// asked of the window, with no window at all.
#include "keyboard_handler/invisible.h"

#include <gtest/gtest.h>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "support/account_test_base.h"
#include "support/fake_accounts.h"

namespace quelto {
namespace {

// A mention carrying this id is what the earcon test expects to be played as "mention".
constexpr const char* kMe = "117020617404561855";  // the signed-in user (AccountTestBase)

// Each post gets id n and the text "post n", all by the same author, so the items differ only by
// number.
StatusPtr post(int n) {
  auto author = std::make_shared<UniversalUser>(
      UniversalUser{.id = "900", .acct = "someone", .username = "someone", .display_name = "Someone"});
  const std::string id = std::to_string(n);
  return std::make_shared<UniversalStatus>(
      UniversalStatus{.id = id, .account = author, .content = "post " + id, .text = "post " + id});
}

// Each test starts on a settled account with Home current, holding posts 1 to 6 with the cursor on
// index 2, and with the speech and sounds of the setup set aside.
class Invisible : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    detail::set_app_for_tests(&app_);
    app_.prefs->set("streaming", false);
    account_ = open();
    // fill() below replaces Home's items, so the wait for every timeline to leave its initial and
    // loading states comes first.
    ASSERT_TRUE(test::wait_until([&] {
      for (const auto& tl : account_->timelines_snapshot())
        if (tl->is_initial() || tl->is_loading()) return false;
      return true;
    }));
    home_ = account_->get_timeline_by_type(TimelineType::home);
    ASSERT_TRUE(home_);
    account_->set_current(home_, 0);
    {
      std::lock_guard lock(app_.accounts_mutex);
      // The same mutex guards clearing it in TearDown.
      app_.current_account = account_;
    }
    // The cursor on index 2 of 6 is what focus_tl reads out as "3 of 6", the index plus one.
    fill(6, 2);
    speech_->clear();
    // sounds() drops this many from the front, so each test sees only the sounds its own commands
    // played.
    sounds_at_start_ = AccountTestBase::sounds().size();
  }
  void TearDown() override {
    {
      std::lock_guard lock(app_.accounts_mutex);
      app_.current_account = nullptr;
    }
    detail::set_app_for_tests(nullptr);
  }

  // A count of 0 leaves Home empty; `cursor` becomes its index_snapshot().
  void fill(int count, int cursor) {
    std::vector<TimelineItem> items;
    for (int i = 1; i <= count; ++i) items.push_back(post(i));
    home_->replace_items(items, cursor);
  }

  // The window: records what it is asked to do, as "timeline 2", "item 3",
  // "earcon" or a command's name.
  InvisibleWindow window() {
    // The callbacks only append to asked_, and run_command always answers true.
    InvisibleWindow w;
    w.show_timeline = [this](int row) { asked_.push_back("timeline " + std::to_string(row)); };
    w.show_item = [this](int index) { asked_.push_back("item " + std::to_string(index)); };
    w.play_timeline_earcon = [this] { asked_.push_back("earcon"); };
    w.run_command = [this](const std::string& name) {
      asked_.push_back(name);
      return true;
    };
    w.context_menu = [this] { asked_.push_back("context menu"); };
    return w;
  }

  std::vector<std::string> sounds() {
    auto all = AccountTestBase::sounds();
    // min keeps the start in range if the full list is shorter than the count taken in SetUp.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(sounds_at_start_, all.size())), all.end()};
  }
  // The text Home gives for an item, which is what a move onto it is expected to speak.
  std::string line(int index) { return home_->get()[static_cast<std::size_t>(index)]; }

  std::shared_ptr<AccountSession> account_;
  std::shared_ptr<Timeline> home_;
  std::vector<std::string> asked_;
  // Built from window() during member setup; asked_ is declared above it, so the vector exists
  // before any callback can write to it.
  InvisibleInterface inv_{window()};
  std::size_t sounds_at_start_ = 0;
};

TEST_F(Invisible, TheTimelineAnnouncementFollowsThePreferencesAndFlags) {
  struct Case {
    bool position;
    bool read;
    bool mute;
    int items;
    std::string spoken;
  };
  // Example: position, read and mute all on with the cursor on 2 of 6 gives "Home. 3 of 6,
  // Autoread, muted"; with position off, neither the place nor "Empty" is said, which leaves
  // "Home. " with the flags after it.
  const Case cases[] = {
      {true, false, false, 6, "Home. 3 of 6"},     {true, true, true, 6, "Home. 3 of 6, Autoread, muted"},
      {true, false, false, 0, "Home. Empty"},      {false, false, false, 6, "Home. "},
      {false, true, false, 6, "Home. , Autoread"}, {false, false, true, 0, "Home. , muted"},
  };
  for (const auto& c : cases) {
    speech_->clear();
    app_.prefs->set("position", c.position);
    home_->read = c.read;
    home_->mute = c.mute;
    fill(c.items, 2);
    inv_.focus_tl();
    ASSERT_EQ(speech_->said().size(), 1u);
    EXPECT_EQ(speech_->said()[0].text, c.spoken);
    // Each announcement interrupts whatever was being said.
    EXPECT_TRUE(speech_->said()[0].interrupt);
  }
}

TEST_F(Invisible, TimelineMovesWrapAndShowInTheWindowOnlyWhenSynchronised) {
  const auto visible = account_->visible_timelines();
  const int count = static_cast<int>(visible.size());
  ASSERT_GE(count, 2);
  inv_.prev_tl();  // from the first to the last
  EXPECT_EQ(account_->current_row(), count - 1);
  EXPECT_EQ(account_->current_timeline(), visible.back());
  inv_.next_tl();  // and back round to the first
  EXPECT_EQ(account_->current_row(), 0);
  EXPECT_EQ(speech_->texts().back().rfind("Home. ", 0), 0u);
  // The interface only queues window updates; they arrive on ui_->pump(), in the order the moves
  // were made.
  EXPECT_TRUE(asked_.empty()) << "window updates run after the command";
  ui_->pump();
  EXPECT_EQ(asked_, (std::vector<std::string>{"timeline " + std::to_string(count - 1), "timeline 0"}));

  asked_.clear();
  // With synchronisation off, the two goto_tl calls between them ask the window for the timeline
  // earcon and then to show timeline 1.
  app_.prefs->set("invisible_sync", false);
  inv_.goto_tl(1);
  inv_.goto_tl(1, true);
  ui_->pump();
  EXPECT_EQ(asked_, (std::vector<std::string>{"earcon", "timeline 1"}));
  // Both rows are out of range: each plays "boundary" and leaves the current row at 1.
  inv_.goto_tl(count);
  inv_.goto_tl(-1);
  EXPECT_EQ(sounds(), (std::vector<std::string>{"boundary", "boundary"}));
  EXPECT_EQ(account_->current_row(), 1);
}

TEST_F(Invisible, ItemMovesStopAtTheEndsWithoutMovingPartWay) {
  struct Case {
    int items;
    int from;
    void (InvisibleInterface::*move)();
    int to;  // the same as `from` for a refused move
  };
  using I = InvisibleInterface;
  // The table shows jumps of 20 that refuse instead of stopping at an end: from 20 of 30,
  // prev_item_jump lands on 0, from 15 it is refused; from 9, next_item_jump lands on 29, the last
  // index, and from 10 it is refused.
  const Case cases[] = {
      {6, 2, &I::next_item, 3},        {6, 5, &I::next_item, 5},         {6, 0, &I::prev_item, 0},
      {6, 3, &I::prev_item, 2},        {30, 15, &I::prev_item_jump, 15}, {30, 20, &I::prev_item_jump, 0},
      {30, 9, &I::next_item_jump, 29}, {30, 10, &I::next_item_jump, 10}, {6, 3, &I::top_item, 0},
      {6, 3, &I::bottom_item, 5},      {6, 5, &I::bottom_item, 5},
  };
  for (const auto& c : cases) {
    fill(c.items, c.from);
    speech_->clear();
    const auto played_before = sounds().size();
    (inv_.*c.move)();
    EXPECT_EQ(home_->index_snapshot(), c.to) << c.items << " items from " << c.from;
    const auto played = sounds();
    // bottom_item on the last item is not treated as refused: it speaks that item again, while the
    // other moves play the boundary and say nothing.
    const bool refused = c.to == c.from && c.move != &I::bottom_item;
    if (refused) {
      EXPECT_EQ(
          std::vector<std::string>(played.begin() + static_cast<std::ptrdiff_t>(played_before), played.end()),
          std::vector<std::string>{"boundary"});
      EXPECT_TRUE(speech_->texts().empty());
    } else {
      EXPECT_EQ(speech_->texts(), std::vector<std::string>{line(c.to)});
    }
  }
  // Repeated at the end: the same item again; with `repeat` on, a refused
  // move says the item again after the sound.
  fill(6, 5);
  speech_->clear();
  // bottom_item on the last item says line(5); next_item is then refused, but with `repeat` on it
  // says line(5) again.
  inv_.bottom_item();
  app_.prefs->set("repeat", true);
  inv_.next_item();
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{line(5), line(5)}));
  ui_->pump();
  // The cursor's item is also shown in the window once the queue runs.
  EXPECT_EQ(asked_.back(), "item 5");
}

TEST_F(Invisible, WithNothingToMoveThroughEveryMovePlaysTheBoundary) {
  // An empty timeline: no first or last item either.
  fill(0, 0);
  for (auto move : {&InvisibleInterface::top_item, &InvisibleInterface::bottom_item,
                    &InvisibleInterface::next_item, &InvisibleInterface::prev_item_jump})
    (inv_.*move)();
  // Every move plays the boundary, top and bottom included, since an empty timeline has no first
  // or last item.
  EXPECT_EQ(sounds(), std::vector<std::string>(4, "boundary"));
  EXPECT_TRUE(speech_->texts().empty());

  // An account without a visible timeline.
  for (const auto& tl : account_->timelines_snapshot()) tl->hide_tl();
  ASSERT_TRUE(account_->visible_timelines().empty());
  const auto before = sounds().size();
  speech_->clear();
  for (auto move : {&InvisibleInterface::next_item, &InvisibleInterface::top_item,
                    &InvisibleInterface::bottom_item, &InvisibleInterface::prev_item})
    (inv_.*move)();
  inv_.focus_tl();
  inv_.next_tl();
  // The four moves, focus_tl and next_tl give six sounds in all, with nothing spoken and, after
  // the pump, nothing asked of the window.
  EXPECT_EQ(sounds().size() - before, 6u);
  EXPECT_TRUE(speech_->texts().empty());
  ui_->pump();
  EXPECT_TRUE(asked_.empty());
}

TEST_F(Invisible, WithoutTheWindowTheItemEarconsPlayBeforeTheItem) {
  app_.prefs->set("invisible_sync", false);
  auto special = post(7);
  special->pinned = true;
  special->poll = nlohmann::json{{"options", nlohmann::json::array()}};
  special->media_attachments.push_back(
      UniversalMedia{.id = "m", .type = "image", .url = "https://files.example/a.png"});
  special->mentions.push_back(UniversalMention{.id = kMe, .acct = "me"});
  home_->replace_items({post(1), special}, 0);
  inv_.next_item();
  // The earcons for pinned, poll, image and mention play in this order, before the post's line is
  // spoken.
  EXPECT_EQ(sounds(), (std::vector<std::string>{"pinned", "poll", "image", "mention"}));
  EXPECT_EQ(speech_->texts(), std::vector<std::string>{line(1)});

  app_.prefs->set("earcon_audio", false);
  app_.prefs->set("earcon_mention", false);
  inv_.prev_item();
  inv_.next_item();
  // With these two preferences off, moving away and back adds no sound, so the count stays at 4;
  // with synchronisation off, the window is asked for nothing.
  EXPECT_EQ(sounds().size(), 4u);
  ui_->pump();
  EXPECT_TRUE(asked_.empty());
}

TEST_F(Invisible, CommandsByNameAndTheirForwardsToTheWindow) {
  std::vector<std::string> names;
  for (const auto& command : inv_.commands()) names.push_back(command.name);
  // The whole list is compared, so adding, removing or reordering a command changes this
  // expectation.
  EXPECT_EQ(names, (std::vector<std::string>{"focus_tl",       "focus_tl_item",
                                             "speak_item",     "prev_tl",
                                             "next_tl",        "prev_account",
                                             "next_account",   "prev_item",
                                             "prev_item_jump", "top_item",
                                             "next_item",      "next_item_jump",
                                             "bottom_item",    "previous_from_user",
                                             "next_from_user", "previous_in_thread",
                                             "next_in_thread", "refresh",
                                             "speak_account",  "close",
                                             "StopAudio",      "CustomTimelines",
                                             "FilterTimeline", "AccountOptions",
                                             "FollowToggle",   "MuteToggle",
                                             "BlockToggle",    "LikeToggle",
                                             "BoostToggle",    "BookmarkToggle",
                                             "NextAccount",    "PrevAccount",
                                             "UpdateProfile",  "PinToggle",
                                             "ContextMenu"}));
  // The five run in list order; the window receives names that can differ from the command's own,
  // e.g. "LikeToggle" is forwarded as "OnLikeToggle", while ContextMenu goes to context_menu
  // instead of run_command.
  for (const auto& command : inv_.commands())
    if (command.name == "LikeToggle" || command.name == "PinToggle" || command.name == "close" ||
        command.name == "next_in_thread" || command.name == "ContextMenu")
      command.run();
  // next_in_thread speaks the item the window's move left the cursor on.
  EXPECT_EQ(speech_->texts(), std::vector<std::string>{line(2)});
  ui_->pump();
  EXPECT_EQ(asked_, (std::vector<std::string>{"OnNextInThread", "OnClose", "OnLikeToggle", "PinToggle",
                                              "context menu"}));

  speech_->clear();
  inv_.speak_account();
  ASSERT_EQ(speech_->said().size(), 1u);
  EXPECT_EQ(speech_->said()[0].text, account_->display_name());
  // The spoken name includes the fake server's host, and it does not interrupt speech.
  EXPECT_NE(speech_->said()[0].text.find(" on 127.0.0.1"), std::string::npos) << speech_->said()[0].text;
  EXPECT_FALSE(speech_->said()[0].interrupt);
}

}  // namespace
}  // namespace quelto
