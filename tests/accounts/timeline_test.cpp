/*
 * Tests Timeline, an account's list of posts or notifications. First merge_items is tested on its
 * own, then whole timelines are driven through a scripted backend and a fake account.
 * ScriptedBackend hands out queued pages and logs each fetch's operation, target, limit and paging
 * options, so tests can check both what was shown and what was asked. FakeAccount records sounds,
 * list refills, removals and first loads, and the fixture's recording scopes capture speech and
 * alerts. Each test queues pages, calls load or load_async, then reads snapshots; a second fixture
 * adds an on-disk TimelineCache for start-from-cache and save tests.
 */
#include "accounts/timeline.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <future>

#include "app/account.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "net/errors.h"
#include "support/fake_platform.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

UserPtr user(const std::string& id, const std::string& acct) {
  return std::make_shared<UniversalUser>(
      UniversalUser{.id = id, .acct = acct, .username = acct, .display_name = acct});
}

// The author defaults to id "2", so a post is never the signed-in user's (id "1") unless asked.
// content and text are both "p" plus the id.
StatusPtr post(const std::string& id, const std::string& author = "2") {
  return std::make_shared<UniversalStatus>(UniversalStatus{
      .id = id, .account = user(author, "u" + author), .content = "p" + id, .text = "p" + id});
}

// Posts with the given ids, newest first as the server sends them.
std::vector<StatusPtr> posts(std::initializer_list<int> ids) {
  std::vector<StatusPtr> out;
  for (int id : ids) out.push_back(post(std::to_string(id)));
  return out;
}

// A backend whose timeline reads give scripted pages and record their
// paging arguments.
class ScriptedBackend : public test::FakePlatform {
 public:
  // The three names passed on are exactly the three non-timeline methods this class overrides.
  explicit ScriptedBackend(PlatformCapabilities caps)
      : FakePlatform(caps, {"lookup_user_by_name", "get_timeline_marker", "set_timeline_marker"}) {}

  // One logged fetch. paging holds the options sent, such as since_id or max_id, which tests read
  // back.
  struct Call {
    std::string op;
    std::string target;
    int limit;
    Options paging;
  };
  // Guards the queues, the log and marker, because load_async fetches on a worker while the test
  // thread queues pages and reads fetches.
  std::mutex mutex;
  std::deque<std::vector<StatusPtr>> pages;
  std::deque<std::vector<NotificationPtr>> notification_pages;
  std::vector<Call> fetches;
  std::function<void()> before_fetch;  // runs inside every fetch
  std::optional<int> fail_status;      // the next fetch fails with this HTTP status
  std::optional<std::string> marker;

  // before_fetch runs before the lock, so a hook can block on a promise without holding the mutex.
  // Every call is logged, even one that fails. A failure is used once and then cleared. An empty
  // queue gives an empty page, which is how tests say "nothing on the server".
  std::vector<StatusPtr> next(const std::string& op, const std::string& target, int limit,
                              const Options& paging) {
    if (before_fetch) before_fetch();
    std::lock_guard lock(mutex);
    fetches.push_back({op, target, limit, paging});
    if (fail_status) {
      int status = *fail_status;
      fail_status.reset();
      throw HttpError(status, "{\"error\":\"nope\"}", {});
    }
    if (pages.empty()) return {};
    auto page = pages.front();
    pages.pop_front();
    return page;
  }
  std::vector<StatusPtr> get_home_timeline(int limit, const Options& p) override {
    return next("home", "", limit, p);
  }
  std::vector<StatusPtr> get_mentions(int limit, const Options& p) override {
    return next("mentions", "", limit, p);
  }
  // Goes through next so it is logged and can fail, but next's status page is thrown away, and any
  // queued status page is used up with it. Notifications come from their own queue.
  std::vector<NotificationPtr> get_notifications(int limit, const Options& p) override {
    next("notifications", "", limit, p);
    std::lock_guard lock(mutex);
    if (notification_pages.empty()) return {};
    auto page = notification_pages.front();
    notification_pages.pop_front();
    return page;
  }
  std::vector<StatusPtr> get_user_statuses(const std::string& id, int limit, const Options& p) override {
    return next("user", id, limit, p);
  }
  std::vector<StatusPtr> get_list_timeline(const std::string& id, int limit, const Options& p) override {
    return next("list", id, limit, p);
  }
  std::vector<StatusPtr> search_statuses(const std::string& q, int limit, const Options& p) override {
    return next("search", q, limit, p);
  }
  // Reads the user_by_name map without the mutex; tests fill the map before any fetch starts.
  UserPtr lookup_user_by_name(const std::string& name) override {
    auto it = user_by_name.find(name);
    return it == user_by_name.end() ? nullptr : it->second;
  }
  std::optional<std::string> get_timeline_marker(const std::string&) override {
    std::lock_guard lock(mutex);
    return marker;
  }
  // Always reports success, so a send is judged only by whether the timeline chose to send.
  bool set_timeline_marker(const std::string&, const std::string& id) override {
    std::lock_guard lock(mutex);
    marker = id;
    return true;
  }
};

// --- the merge step alone -------------------------------------------------------

struct MergeCase {
  const char* name;
  // back marks an older page, pushed a streamed item, first the first load, and reversed a display
  // order with the oldest item first.
  std::vector<std::string> before;  // shown ids, in display order
  int index;
  std::vector<std::string> incoming;  // ids as they arrive, newest first
  bool back, pushed, first, reversed;
  std::vector<std::string> after;
  int index_after;
  // new_items lists incoming ids not seen before, in arrival order; shown lists those the filter
  // lets through, in display order.
  std::vector<std::string> new_items;
  std::vector<std::string> shown;
};

// Each id serves as id, content and text. No account is set, so item_key alone names the item.
std::vector<TimelineItem> items_of(const std::vector<std::string>& ids) {
  std::vector<TimelineItem> items;
  for (const auto& id : ids) {
    auto p = std::make_shared<UniversalStatus>(UniversalStatus{.id = id, .content = id, .text = id});
    // "b…" posts are boosts, "h…" posts a server filter hides.
    if (id.starts_with("b")) p->reblog = std::make_shared<UniversalStatus>(UniversalStatus{.id = "x" + id});
    if (id.starts_with("h"))
      p->platform_data =
          nlohmann::json{{"filtered", nlohmann::json::array({{{"filter", {{"filter_action", "hide"}}}}})}};
    items.emplace_back(std::move(p));
  }
  return items;
}

// item_key gives the status id for these items, which lets the expectations compare plain ids.
std::vector<std::string> keys_of(const std::vector<TimelineItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item_key(item));
  return out;
}

// Worked rows: "refresh" starts with 3,2,1 and the cursor on "2" (index 1). Incoming 5,4,3 adds
// only 5 and 4 at the top, so the index moves to 3 and still points at "2". In reversed order the
// same new items are appended as 4,5 and the index stays. An older page is appended in normal
// order and prepended in reversed order, where index 1 on "3" becomes 3. A known pushed id adds
// nothing.
TEST(TimelineMerge, NewItemsGoToTheirEndAndTheCursorStaysOnItsItem) {
  // One case per row: the table reads as a table.
  // clang-format off
  const MergeCase cases[] = {
      {"first load", {}, 0, {"3", "2", "1"}, false, false, true, false, {"3", "2", "1"}, 0, {"3", "2", "1"}, {"3", "2", "1"}},
      {"first load reversed", {}, 0, {"3", "2", "1"}, false, false, true, true, {"1", "2", "3"}, 2, {"3", "2", "1"}, {"1", "2", "3"}},
      {"refresh", {"3", "2", "1"}, 1, {"5", "4", "3"}, false, false, false, false, {"5", "4", "3", "2", "1"}, 3, {"5", "4"}, {"5", "4"}},
      {"refresh reversed", {"1", "2", "3"}, 1, {"5", "4"}, false, false, false, true, {"1", "2", "3", "4", "5"}, 1, {"5", "4"}, {"4", "5"}},
      {"older page", {"3", "2"}, 1, {"2", "1", "0"}, true, false, false, false, {"3", "2", "1", "0"}, 1, {"1", "0"}, {"1", "0"}},
      {"older page reversed", {"2", "3"}, 1, {"1", "0"}, true, false, false, true, {"0", "1", "2", "3"}, 3, {"1", "0"}, {"0", "1"}},
      {"pushed", {"3", "2"}, 1, {"4"}, false, true, false, false, {"4", "3", "2"}, 2, {"4"}, {"4"}},
      {"pushed reversed", {"2", "3"}, 0, {"4"}, false, true, false, true, {"2", "3", "4"}, 0, {"4"}, {"4"}},
      {"pushed twice", {"3", "2"}, 0, {"3"}, false, true, false, false, {"3", "2"}, 0, {}, {}},
      {"local filter hides boosts", {"3"}, 0, {"5", "b4"}, false, false, false, false, {"5", "3"}, 1, {"5", "b4"}, {"5"}},
      {"server filter hides", {"3"}, 0, {"h5", "4"}, false, false, false, false, {"4", "3"}, 1, {"h5", "4"}, {"4"}},
      {"nothing new on a first load", {}, 0, {}, false, false, true, true, {}, 0, {}, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<TimelineItem> items = items_of(c.before);
    // Starts as a copy of the visible items; the merge adds items the local filter hides here as
    // well, so clearing the filter can show them.
    std::optional<std::vector<TimelineItem>> unfiltered = items;
    // The seen set. Every incoming id must end up in it, hidden ones included, so a later page
    // cannot add them again.
    std::unordered_set<std::string> keys(c.before.begin(), c.before.end());
    int index = c.index;
    MergeRequest request;
    request.back = c.back;
    request.pushed = c.pushed;
    request.first = c.first;
    request.reversed = c.reversed;
    // The local filter used in this table hides boosts, which is why "b4" is new but not shown.
    request.shows = [](const TimelineItem& item) { return !item_status(item)->reblog; };
    // merge_items changes the items, the unfiltered list, the seen keys and the index in place. It
    // returns the new items and the shown ones.
    auto outcome = merge_items({items, unfiltered, keys, index}, items_of(c.incoming), request);
    EXPECT_EQ(keys_of(items), c.after) << c.name;
    EXPECT_EQ(index, c.index_after) << c.name;
    EXPECT_EQ(keys_of(outcome.new_items), c.new_items) << c.name;
    EXPECT_EQ(keys_of(outcome.shown), c.shown) << c.name;
    for (const auto& id : c.incoming) EXPECT_TRUE(keys.count(id)) << c.name << ": " << id << " is remembered";
    // The filtered-out list keeps what the local filter hides, never what the server hides.
    const auto kept = keys_of(*unfiltered);
    for (const auto& id : c.new_items)
      EXPECT_EQ(std::count(kept.begin(), kept.end(), id), id.starts_with("h") ? 0 : 1)
          << c.name << ": " << id;
  }
}

// Implements the account side of a timeline. render returns "text " plus the key and counts its
// calls, so the display-cache test can tell rendered strings from cached ones. The other hooks
// only record what they are asked.
class FakeAccount : public TimelineAccount {
 public:
  FakeAccount(Application& app, ScriptedBackend& backend, Config& prefs)
      : app_(app), backend_(backend), prefs_(prefs) {}
  Application& app() override { return app_; }
  PlatformAccount& backend() override { return backend_; }
  Config& prefs() override { return prefs_; }
  std::string render(const TimelineItem& item, TimelineType) override {
    ++renders;
    return "text " + item_key(item);
  }
  // play_sound can run on a load worker while the test reads sounds, so both take the mutex.
  void play_sound(const std::string& name) override {
    std::lock_guard lock(mutex);
    sounds.push_back(name);
  }
  bool pack_has_sound(const std::string& name) override { return pack_sounds.count(name) > 0; }
  std::vector<std::shared_ptr<Timeline>> timelines() override {
    std::lock_guard lock(mutex);
    return list;
  }
  bool is_current(const Timeline& tl) override { return current == &tl; }
  // Counts refills and then runs the test's hook, which can read the timeline at the moment the
  // window would rebuild its list.
  void refresh_items() override {
    ++item_refills;
    if (on_refresh_items) on_refresh_items();
  }
  void refresh_timelines(bool select_first) override { timeline_refills.push_back(select_first); }
  void remove_failed_timeline(const std::shared_ptr<Timeline>& tl) override { removed.push_back(tl.get()); }
  void on_timeline_initial_load_complete(Timeline&) override { ++first_loads; }
  // read_items uses this count: with more than one account, spoken text gets the account's handle
  // as a prefix.
  int account_count() override { return accounts; }
  std::shared_ptr<TimelineCache> timeline_cache() override { return cache; }

  std::mutex mutex;
  std::vector<std::string> sounds;
  std::set<std::string> pack_sounds;
  std::vector<std::shared_ptr<Timeline>> list;
  const Timeline* current = nullptr;
  std::atomic<int> renders{0};
  std::atomic<int> item_refills{0};
  std::function<void()> on_refresh_items;  // runs inside every refill, as the window's does
  std::vector<bool> timeline_refills;
  std::vector<const Timeline*> removed;
  std::atomic<int> first_loads{0};
  int accounts = 1;
  std::shared_ptr<TimelineCache> cache;

 private:
  Application& app_;
  ScriptedBackend& backend_;
  Config& prefs_;
};

class TimelineTest : public ::testing::Test {
 protected:
  // The backend is made with list and direct-message support and signed-in user id "1". confpath
  // points into the temp home before any Config is created, so every preferences file lands in the
  // scratch folder.
  TimelineTest() {
    PlatformCapabilities caps{.platform_name = "mastodon"};
    caps.supports_lists = true;
    caps.supports_direct_messages = true;
    backend_ = std::make_unique<ScriptedBackend>(caps);
    backend_->set_me(user("1", "me@example.org"));
    app_.confpath = home_.config_folder().string();
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    account_prefs_ = std::make_unique<Config>("Quelto/account0", true);
    account_ = std::make_shared<FakeAccount>(app_, *backend_, *account_prefs_);
  }

  // The account owns its timelines and each timeline its account: the
  // account breaks that cycle when it closes, as this does.
  ~TimelineTest() override {
    // Workers are waited for first, so none is still running against a timeline when the list that
    // keeps it alive is cleared.
    for (const auto& tl : account_->timelines()) tl->wait_idle();
    std::lock_guard lock(account_->mutex);
    account_->list.clear();
  }

  // Adds the timeline to the account's list, so timelines() and the destructor both see it.
  std::shared_ptr<Timeline> make(const std::string& name, TimelineType type, ojson data = nullptr) {
    auto tl = Timeline::make(account_, name, type, std::move(data), nullptr, nullptr, true);
    account_->list.push_back(tl);
    return tl;
  }

  std::vector<std::string> ids(const Timeline& tl) {
    std::vector<std::string> out;
    for (const auto& item : tl.items_snapshot()) out.push_back(item_key(item));
    return out;
  }

  // update_kwargs holds the paging options for the next refresh; "(none)" marks a missing
  // since_id.
  std::string since_id(const Timeline& tl) {
    auto it = tl.update_kwargs.find("since_id");
    return it == tl.update_kwargs.end() ? std::string("(none)") : it->get<std::string>();
  }

  // Declared first, so it is destroyed last: the scratch folder outlives the Configs and timelines
  // that write into it.
  test::TempHome home_;
  test::ScopedRecordingUi recording_ui_;
  test::ScopedRecordingSpeech speech_;
  Application app_;
  std::unique_ptr<ScriptedBackend> backend_;
  std::unique_ptr<Config> account_prefs_;
  std::shared_ptr<FakeAccount> account_;
};

// Worked numbers: the first load shows 10..7 and since_id becomes "10". The cursor is put on "8"
// at index 2. The refresh brings 15..11, where 14 and 12 are boosts, so only 15, 13 and 11 are
// shown. The cursor moves by 3 to index 5, still on "8". The unfiltered list holds 4 + 5 = 9
// items.
TEST_F(TimelineTest, RefreshInNormalOrderKeepsTheCursorAndCountsFilteredItems) {
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({10, 9, 8, 7}));
  tl->load();
  EXPECT_FALSE(tl->is_initial());
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"10", "9", "8", "7"}));
  EXPECT_EQ(since_id(*tl), "10");
  tl->select(2, false);  // on "8"

  // A local filter that hides boosts; two of the five new items are boosts.
  TimelineFilterSettings no_boosts;
  no_boosts.boosts = false;
  tl->apply_filter(no_boosts);
  auto page = posts({15, 14, 13, 12, 11});
  page[1]->reblog = post("x1");
  page[3]->reblog = post("x2");
  backend_->pages.push_back(page);
  tl->read = true;
  speech_->clear();
  // The second argument makes the refresh announce its result. With read on, the texts of the
  // shown items are spoken first, then the count of new and shown items.
  tl->load(false, true);

  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"15", "13", "11", "10", "9", "8", "7"}));
  EXPECT_EQ(tl->unfiltered_snapshot()->size(), 9u);
  EXPECT_EQ(tl->index_snapshot(), 5);
  EXPECT_EQ(item_key(tl->items_snapshot()[5]), "8") << "the cursor stays on its item";
  EXPECT_EQ(backend_->fetches.back().paging.value("since_id", ""), "10");
  EXPECT_EQ(since_id(*tl), "15");
  EXPECT_EQ(speech_->texts(),
            (std::vector<std::string>{"text 15, text 13, text 11", "5 new items, 3 shown"}));
  // The received counter includes the hidden boosts: 4 from the first load plus 5 from the
  // refresh.
  EXPECT_EQ(app_.prefs->get<int>("statuses_received", 0), 9);
}

// Reversed order: the first load shows 8,9,10 with the cursor on the newest item. A refresh
// appends 11,12 and leaves the cursor at index 1. An older page asks for max_id "8", the oldest
// item shown, and prepends 6,7, so the cursor moves from 1 to 3 and stays on "9".
TEST_F(TimelineTest, ReversedOrderAppendsRefreshesAndPrependsOlderPages) {
  app_.prefs->set("reversed", true);
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({10, 9, 8}));
  tl->load();
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"8", "9", "10"}));
  EXPECT_EQ(tl->index_snapshot(), 2) << "the first load starts on the newest item";
  tl->select(1, false);

  backend_->pages.push_back(posts({12, 11}));
  tl->load();
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"8", "9", "10", "11", "12"}));
  EXPECT_EQ(tl->index_snapshot(), 1);

  backend_->pages.push_back(posts({7, 6}));
  tl->load(true);
  EXPECT_EQ(backend_->fetches.back().paging.value("max_id", ""), "8");
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"6", "7", "8", "9", "10", "11", "12"}));
  EXPECT_EQ(tl->index_snapshot(), 3);
  EXPECT_EQ(item_key(tl->items_snapshot()[3]), "9");
}

// In normal order the oldest item is last, so max_id is "9". The repeated "9" is dropped as
// already seen, and 8,7 are appended below the cursor.
TEST_F(TimelineTest, OlderPageInNormalOrderAppendsAndLeavesTheCursor) {
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({10, 9}));
  tl->load();
  tl->select(1, false);
  backend_->pages.push_back(posts({9, 8, 7}));  // the server repeats the boundary post
  tl->load(true);
  EXPECT_EQ(backend_->fetches.back().paging.value("max_id", ""), "9");
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"10", "9", "8", "7"}));
  EXPECT_EQ(tl->index_snapshot(), 1);
  EXPECT_EQ(since_id(*tl), "10") << "an older page never moves since_id";
}

// since_id skips pinned posts, whether pinned is marked by the field or by the kPinned extra: 50
// and 40 are pinned, so it is "30". When every post is pinned it falls back to the first one, "5".
// The result is the same in both orders.
TEST_F(TimelineTest, SinceIdSkipsPinnedPostsInBothOrders) {
  for (bool reversed : {false, true}) {
    app_.prefs->set("reversed", reversed);
    auto tl = make("bob", TimelineType::user, "bob");
    auto page = posts({50, 40, 30, 20});
    page[0]->pinned = true;
    page[1]->extras.set(mark::kPinned, true);
    backend_->pages.push_back(page);
    tl->load();
    EXPECT_EQ(since_id(*tl), "30") << "reversed " << reversed;

    auto all_pinned = make("carol", TimelineType::user, "carol");
    auto pinned_page = posts({5, 4});
    for (auto& p : pinned_page) p->pinned = true;
    backend_->pages.push_back(pinned_page);
    all_pinned->load();
    EXPECT_EQ(since_id(*all_pinned), "5");
  }
}

// The count of received posts grows with every merge; the preferences
// file is written by the store's own saves, not by each merge.
TEST_F(TimelineTest, ReceivedPostsAreCountedWithoutRewritingThePreferencesFile) {
  // Reads the file directly: -1 means the key is missing and -2 means the file is not a JSON
  // object. So 0 after the first save shows the key was written.
  auto saved_count = [&] {
    std::ifstream in(app_.prefs->config_file());
    auto data = nlohmann::json::parse(in, nullptr, false);
    return data.is_object() ? data.value("statuses_received", -1LL) : -2LL;
  };
  app_.prefs->save();
  ASSERT_EQ(saved_count(), 0);
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({3, 2, 1}));
  tl->load();
  // A pushed post also counts: 3 loaded plus 1 pushed makes 4.
  tl->load(false, false, {post("4")});
  EXPECT_EQ(app_.prefs->get<long long>("statuses_received", 0), 4);
  EXPECT_EQ(saved_count(), 0) << "no merge writes the file";
  app_.prefs->save();
  EXPECT_EQ(saved_count(), 4);
}

// A refresh that brings only ids already seen speaks "Nothing new." and leaves the items, the
// cursor and since_id as they were.
TEST_F(TimelineTest, NothingNewIsSpokenAndChangesNothing) {
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({3, 2, 1}));
  tl->load();
  tl->select(1, false);
  backend_->pages.push_back(posts({3, 2}));
  speech_->clear();
  tl->load(false, true);
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Nothing new."}));
  EXPECT_EQ(ids(*tl).size(), 3u);
  EXPECT_EQ(tl->index_snapshot(), 1);
  EXPECT_EQ(since_id(*tl), "3");
}

TEST_F(TimelineTest, PushedPostDuringTheFirstLoadIsKeptOnceAndDoesNotEndIt) {
  auto tl = make("Home", TimelineType::home);
  // The third argument pushes items as if from a stream. They are shown, but they do not end the
  // first load or report it to the account.
  tl->load(false, false, {post("20")});
  EXPECT_TRUE(tl->is_initial()) << "pushed items never end the first load";
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"20"}));
  EXPECT_EQ(account_->first_loads, 0);
  backend_->pages.push_back(posts({20, 19, 18}));
  // The real first page repeats "20". It is kept once, and this load ends the first load.
  tl->load();
  EXPECT_FALSE(tl->is_initial());
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"20", "19", "18"}));
  EXPECT_EQ(account_->first_loads, 1);
}

// The window refills its list from the items and selects the row at the
// cursor; a pushed post must leave that row on the user's post.
TEST_F(TimelineTest, PushedPostsKeepTheHighlightedRowOnTheUsersPostInBothOrders) {
  // In normal order "8" is at index 2. Pushing 11 moves it to 3, and pushing 13,12 moves it to 5.
  // In reversed order "8" is at index 1, the pushes are appended, and the index stays. The hook
  // records the item under the cursor at each refill, so a refill that ran before the cursor moved
  // would record a different post.
  for (bool reversed : {false, true}) {
    app_.prefs->set("reversed", reversed);
    auto tl = make("Home " + std::to_string(reversed), TimelineType::home);
    backend_->pages.push_back(posts({10, 9, 8, 7}));
    tl->load();
    account_->current = tl.get();
    tl->select(reversed ? 1 : 2, false);  // on "8" in either order
    std::vector<std::string> highlighted;
    account_->on_refresh_items = [&] {
      auto items = tl->items_snapshot();
      const int at = tl->index_snapshot();
      highlighted.push_back(at >= 0 && at < static_cast<int>(items.size()) ? item_key(items[at]) : "(none)");
    };
    tl->load(false, false, {post("11")});
    tl->load(false, false, {post("13"), post("12")});
    account_->on_refresh_items = nullptr;
    EXPECT_EQ(highlighted, (std::vector<std::string>{"8", "8"})) << "reversed " << reversed;
    EXPECT_EQ(item_key(tl->items_snapshot()[tl->index_snapshot()]), "8") << "reversed " << reversed;
    account_->current = nullptr;
  }
}

// Even an empty first page ends the first load and tells the account. With no item there is no
// since_id.
TEST_F(TimelineTest, EmptyFirstPageStillEndsTheFirstLoad) {
  auto tl = make("Home", TimelineType::home);
  tl->load();
  EXPECT_FALSE(tl->is_initial());
  EXPECT_EQ(account_->first_loads, 1);
  EXPECT_EQ(since_id(*tl), "(none)");
}

// The first fetch blocks inside before_fetch until released. Meanwhile a synchronous load returns
// false at once instead of waiting or queueing, so only one fetch is ever logged.
TEST_F(TimelineTest, TwoFetchesOfOneTimelineNeverOverlap) {
  auto tl = make("Home", TimelineType::home);
  std::promise<void> entered, release;
  auto release_future = release.get_future().share();
  bool first_call = true;
  backend_->before_fetch = [&] {
    if (!first_call) return;
    first_call = false;
    entered.set_value();
    release_future.wait();
  };
  backend_->pages.push_back(posts({1}));
  tl->load_async();
  entered.get_future().wait();
  EXPECT_EQ(tl->load(), std::optional<bool>(false)) << "refused at once while a fetch runs";
  release.set_value();
  tl->wait_idle();
  EXPECT_EQ(backend_->fetches.size(), 1u);
  EXPECT_FALSE(tl->is_loading());
}

// count is 3 and fetch_pages is 3. The first page is full, so a second fetch follows with max_id
// "7", the last id. That page holds only 2 items, so fetching stops and the third page stays
// queued.
TEST_F(TimelineTest, MultiPageFetchFollowsTheLastIdAndStopsAtAShortPage) {
  app_.prefs->set("fetch_pages", 3);
  app_.prefs->set("count", 3);
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({9, 8, 7}));
  backend_->pages.push_back(posts({6, 5}));
  backend_->pages.push_back(posts({4, 3, 2}));
  tl->load();
  ASSERT_EQ(backend_->fetches.size(), 2u);
  EXPECT_EQ(backend_->fetches[1].paging.value("max_id", ""), "7");
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"9", "8", "7", "6", "5"}));

  // single_api_on_startup: one call for the first load whatever fetch_pages says.
  app_.prefs->set("single_api_on_startup", true);
  // With single_api_on_startup, this first load uses only the leftover full page 4,3,2, and makes
  // one call where fetch_pages would allow more.
  auto other = make("Mentions", TimelineType::mentions);
  backend_->pages.push_back(posts({1, 2, 3}));
  other->load();
  EXPECT_EQ(backend_->fetches.size(), 3u);
}

// The user of a user timeline is found by its first fetch on a worker
// while the GUI thread reads it for the arrival sound (and the stream for
// its routing); the thread sanitizer run checks the two never race.
TEST_F(TimelineTest, TheLookedUpUserIsReadSafelyWhileAWorkerFindsIt) {
  // The sound pack has a sound named after the user's handle, so once the user is known, play
  // picks that sound.
  backend_->user_by_name["alice"] = user("5", "alice@example.org");
  account_->pack_sounds.insert("alice@example.org");
  auto tl = make("alice", TimelineType::user, "alice");
  backend_->pages.push_back(posts({3, 2}));
  std::atomic<bool> fetched{false};
  backend_->before_fetch = [&] { fetched = true; };
  tl->load_async();
  while (!fetched) tl->play({});
  tl->wait_idle();
  backend_->before_fetch = nullptr;
  tl->play({});
  ASSERT_NE(tl->user_snapshot(), nullptr);
  EXPECT_EQ(tl->user_snapshot()->id, "5");
  std::lock_guard lock(account_->mutex);
  EXPECT_EQ(account_->sounds.back(), "alice@example.org");
}

// The home marker is read by a worker's refresh while the GUI thread sends
// the user's position; the synced id they share is kept under the lock.
TEST_F(TimelineTest, TheSyncedMarkerIsSharedSafelyByARefreshAndASend) {
  // The refresher reads the server marker 200 times while this thread marks moves and sends the
  // position. Afterwards the cursor is put on "9" (index 1), and one send must succeed with that
  // id.
  app_.prefs->set("sync_timeline_position", true);
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({10, 9, 8}));
  tl->load();
  std::atomic<bool> done{false};
  std::thread refresher([&] {
    for (int i = 0; i < 200; ++i) tl->sync_position_from_server();
    done = true;
  });
  while (!done) {
    tl->mark_position_moved();
    tl->sync_position_to_server();
  }
  refresher.join();
  tl->select(1, false);
  tl->mark_position_moved();
  EXPECT_TRUE(tl->sync_position_to_server());
  EXPECT_EQ(backend_->marker, "9");
}

// A 503 leaves the search timeline in place but still ends its first load. A 404 closes it, while
// the built-in home timeline is kept even on 404. Each of the three failures adds one application
// error, and the first names the account's handle and the timeline.
TEST_F(TimelineTest, FailedFetchClosesAClosableTimelineOnlyWhenItsSourceIsGone) {
  auto search = make("cats", TimelineType::search, "cats");
  auto home = make("Home", TimelineType::home);
  backend_->fail_status = 503;
  search->load();
  EXPECT_TRUE(account_->removed.empty()) << "a server error leaves the timeline";
  EXPECT_FALSE(search->is_initial()) << "a failed first fetch ends the first load";
  backend_->fail_status = 404;
  home->load();
  EXPECT_TRUE(account_->removed.empty()) << "built-in timelines stay";
  backend_->fail_status = 404;
  search->load();
  EXPECT_EQ(account_->removed, (std::vector<const Timeline*>{search.get()}));
  auto errors = app_.errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("me@example.org's cats"), std::string::npos) << errors[0];
}

// The second search fetch sends no paging options at all. It still merges to 3 items because "2"
// is already seen. For a user timeline whose data is an object, the handle is looked up, the fetch
// targets the found id, and the object's filter goes into the paging options. An unknown name is
// sent as given.
TEST_F(TimelineTest, SearchSendsNoSinceIdAndUserTimelineLooksTheUserUp) {
  auto search = make("cats", TimelineType::search, "cats");
  backend_->pages.push_back(posts({2, 1}));
  search->load();
  backend_->pages.push_back(posts({3, 2}));
  search->load();
  EXPECT_EQ(backend_->fetches.back().paging, Options::object());
  EXPECT_EQ(backend_->fetches.back().target, "cats");
  EXPECT_EQ(ids(*search).size(), 3u);

  backend_->user_by_name["bob@example.org"] = user("77", "bob@example.org");
  auto bob = make("bob", TimelineType::user, ojson{{"username", "bob@example.org"}, {"filter", "media"}});
  bob->load();
  EXPECT_EQ(backend_->fetches.back().target, "77") << "the id, not the handle";
  EXPECT_EQ(backend_->fetches.back().paging.value("filter", ""), "media");
  auto nobody = make("nobody", TimelineType::user, "nobody");
  nobody->load();
  EXPECT_EQ(backend_->fetches.back().target, "nobody");
}

TEST_F(TimelineTest, HiddenTimelineFetchesNothingAndDropsPushedItems) {
  PlatformCapabilities no_lists{.platform_name = "bluesky"};
  // The backend is swapped for one with no list support, and the account rebuilt around it, so the
  // list timeline below starts hidden.
  backend_ = std::make_unique<ScriptedBackend>(no_lists);
  backend_->set_me(user("1", "me"));
  account_ = std::make_shared<FakeAccount>(app_, *backend_, *account_prefs_);
  auto list = make("Friends", TimelineType::list, "5");
  EXPECT_TRUE(list->hide);
  // A hidden timeline refuses to load but still ends its first load, so the account's count of
  // finished first loads is reached. Pushed items are dropped and nothing is fetched.
  EXPECT_EQ(list->load(), std::optional<bool>(false));
  EXPECT_FALSE(list->is_initial());
  EXPECT_EQ(account_->first_loads, 1);
  EXPECT_EQ(list->load(false, false, {post("1")}), std::optional<bool>(false));
  EXPECT_TRUE(ids(*list).empty());
  EXPECT_TRUE(backend_->fetches.empty());
}

// Per-timeline records are found by account id and timeline name, so the record for "other" does
// not reach this account's Sent. Home and Sent cannot be removed and play no open sound, while a
// user timeline can be removed and plays "open".
TEST_F(TimelineTest, ConstructionAppliesFlagsPageSizeAndRemovability) {
  app_.get_timeline_settings("1", "Home").mute = true;
  app_.get_timeline_settings("other", "Sent").read = true;
  auto home = Timeline::make(account_, "Home", TimelineType::home, nullptr, nullptr, nullptr, false);
  EXPECT_TRUE(home->mute);
  EXPECT_FALSE(home->removable);
  EXPECT_EQ(home->update_kwargs, (ojson{{"limit", 40}}));
  auto sent = Timeline::make(account_, "Sent", TimelineType::user, "me@example.org", nullptr, nullptr, false);
  EXPECT_FALSE(sent->read) << "another account's record does not apply";
  EXPECT_FALSE(sent->removable);
  EXPECT_TRUE(account_->sounds.empty()) << "Sent plays no open sound";
  auto bob = Timeline::make(account_, "bob", TimelineType::user, "bob", nullptr, nullptr, false);
  EXPECT_TRUE(bob->removable);
  EXPECT_EQ(account_->sounds, (std::vector<std::string>{"open"}));

  app_.prefs->set("count", 20);
  account_prefs_->set("platform_type", "bluesky");
  // With the account's platform_type set to bluesky, a new Home gets a limit of 100 even though
  // count is 20. The Home made earlier keeps 40.
  EXPECT_EQ(Timeline::make(account_, "Home", TimelineType::home)->update_kwargs["limit"], 100);
  EXPECT_EQ(home->update_kwargs["limit"], 40) << "existing timelines keep their page size";
}

// A filter saved under the search key applies the moment the timeline is made. Only the post whose
// text contains "keep" is shown, and both posts stay in the unfiltered list.
TEST_F(TimelineTest, SavedFilterStartsANewTimelineFiltered) {
  TimelineFilterSettings settings;
  settings.text = "keep";
  save_filter_settings(*account_prefs_, "search", "cats", settings);
  auto tl = make("cats", TimelineType::search, "cats");
  ASSERT_TRUE(tl->is_filtered());
  auto keep = post("2");
  keep->text = "please keep me";
  backend_->pages.push_back({keep, post("1")});
  tl->load();
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"2"}));
  EXPECT_EQ(tl->unfiltered_snapshot()->size(), 2u);
}

// get caches the rendered strings. Two renders on the first call, none on the second. A refresh
// renders only the one new item, making 3 in all, while prepare renders every item it is given
// again, making 6.
TEST_F(TimelineTest, DisplayStringsAreCachedUntilTheListChanges) {
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({2, 1}));
  tl->load();
  EXPECT_EQ(tl->get(), (std::vector<std::string>{"text 2", "text 1"}));
  EXPECT_EQ(account_->renders, 2);
  EXPECT_EQ(tl->get(), (std::vector<std::string>{"text 2", "text 1"}));
  EXPECT_EQ(account_->renders, 2) << "a second get renders nothing";
  backend_->pages.push_back(posts({3}));
  tl->load();
  EXPECT_EQ(tl->get().front(), "text 3");
  EXPECT_EQ(account_->renders, 3) << "only the new item is rendered";
  EXPECT_EQ(tl->prepare(tl->items_snapshot()).size(), 3u);
  EXPECT_EQ(account_->renders, 6) << "prepare renders afresh";
}

// Two items are read as their texts joined by ", ", while five become a count with the timeline's
// name. With two accounts the handle is put first. Speech never interrupts.
TEST_F(TimelineTest, ReadItemsSpeaksTextsOrACountWithTheAccountPrefix) {
  auto tl = make("Home", TimelineType::home);
  struct Case {
    int accounts;
    int items;
    const char* spoken;
  };
  const Case cases[] = {
      {1, 1, "text 1"},
      {1, 2, "text 1, text 2"},
      {1, 5, "5 new in Home"},
      {2, 2, "me@example.org: text 1, text 2"},
      {2, 5, "me@example.org: 5 new in Home"},
  };
  for (const auto& c : cases) {
    account_->accounts = c.accounts;
    std::vector<TimelineItem> items;
    for (int i = 1; i <= c.items; ++i) items.emplace_back(post(std::to_string(i)));
    speech_->clear();
    tl->read_items(items);
    ASSERT_EQ(speech_->said().size(), 1u);
    EXPECT_EQ(speech_->said()[0].text, c.spoken);
    EXPECT_FALSE(speech_->said()[0].interrupt);
  }
}

// Expected sounds in order: home plays its timeline name, an unknown user "user", a known user
// with a pack sound that handle, search and list their type names, and mentions its name. A direct
// post plays "messages". In notifications, a mention plays "notification" while the mentions
// timeline is visible. Once mentions is hidden, a direct mention plays "messages" and a public one
// "mentions". A favourite alone plays "notification".
TEST_F(TimelineTest, EachTypePlaysItsArrivalSound) {
  auto home = make("Home", TimelineType::home);
  auto bob = make("bob", TimelineType::user, "bob");
  auto known = make("alice", TimelineType::user, "alice");
  known->user = user("5", "alice@example.org");
  account_->pack_sounds.insert("alice@example.org");
  auto search = make("cats", TimelineType::search, "cats");
  auto list = make("Friends", TimelineType::list, "3");
  auto mentions = make("Mentions", TimelineType::mentions);
  auto notifications = make("Notifications", TimelineType::notifications);

  auto direct = post("d");
  direct->visibility = "direct";
  auto mention = std::make_shared<UniversalNotification>(
      UniversalNotification{.id = "n1", .type = "mention", .account = user("2", "b"), .status = direct});
  auto fav = std::make_shared<UniversalNotification>(UniversalNotification{.id = "n2", .type = "favourite"});

  home->play({post("1")});
  bob->play({post("1")});
  known->play({post("1")});
  search->play({post("1")});
  list->play({post("1")});
  mentions->play({post("1")});
  mentions->play({direct});
  notifications->play({mention, fav});  // mentions visible
  mentions->hide = true;
  notifications->play({mention, fav});
  direct->visibility = "public";
  notifications->play({mention});
  notifications->play({fav});
  EXPECT_EQ(account_->sounds,
            (std::vector<std::string>{"Home", "user", "alice@example.org", "search", "list", "Mentions",
                                      "messages", "notification", "messages", "mentions", "notification"}));
}

// Muting stops the arrival sound: after the second load there is still only one sound.
TEST_F(TimelineTest, ArrivalsPlayUnlessMuted) {
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({1}));
  tl->load();
  EXPECT_EQ(account_->sounds, (std::vector<std::string>{"Home"}));
  tl->mute = true;
  backend_->pages.push_back(posts({2}));
  tl->load();
  EXPECT_EQ(account_->sounds.size(), 1u);
}

// Each toggle speaks its new state. The last state is saved to disk, so a fresh Application
// reading the same confpath finds it, and a newly made Home starts muted.
TEST_F(TimelineTest, TogglesSpeakAndAreKept) {
  auto tl = make("Home", TimelineType::home);
  tl->toggle_read();
  tl->toggle_read();
  tl->toggle_mute();
  tl->toggle_mute();
  tl->toggle_mute();
  EXPECT_EQ(speech_->texts(),
            (std::vector<std::string>{"Autoread on", "Autoread off", "Muted", "Unmuted", "Muted"}));
  Application reread;
  reread.confpath = app_.confpath;
  reread.load_timeline_settings();
  EXPECT_EQ(reread.find_timeline_settings("1", "Home"), (TimelineSettings{"1", "Home", true, false, false}));
  EXPECT_TRUE(Timeline::make(account_, "Home", TimelineType::home)->mute);
}

// A removable user timeline refuses to hide and shows an alert. Sent can be hidden, the hide is
// saved in its record, and because it is current the account's timelines are refilled once with
// select_first true. Unhiding clears the saved hide.
TEST_F(TimelineTest, HidingIsRefusedForClosableTimelinesAndShowsTheFirstWhenCurrent) {
  auto bob = make("bob", TimelineType::user, "bob");
  bob->hide_tl();
  EXPECT_FALSE(bob->hide);
  ASSERT_EQ(recording_ui_->alerts().size(), 1u);
  EXPECT_EQ(recording_ui_->alerts()[0].message, "You can't hide this timeline. Try closing it instead.");
  EXPECT_EQ(recording_ui_->alerts()[0].caption, "Error");

  auto sent = make("Sent", TimelineType::user, "me@example.org");
  account_->current = sent.get();
  sent->hide_tl();
  EXPECT_TRUE(sent->hide);
  EXPECT_TRUE(app_.find_timeline_settings("1", "Sent")->hide);
  EXPECT_EQ(account_->timeline_refills, (std::vector<bool>{true}));
  sent->unhide_tl();
  EXPECT_FALSE(app_.find_timeline_settings("1", "Sent")->hide);
}

// Reversing ten items moves the cursor from 0 ("10") to 9. With the cursor then on "4" at index 3,
// a second reverse puts it at index 6, still on "4".
TEST_F(TimelineTest, ReverseKeepsTheCurrentItem) {
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  tl->load();
  EXPECT_EQ(tl->index_snapshot(), 0);
  reverse({tl});
  EXPECT_EQ(tl->index_snapshot(), 9);
  EXPECT_EQ(item_key(tl->items_snapshot()[9]), "10");
  tl->select(3, false);  // on "4"
  reverse({tl});
  EXPECT_EQ(item_key(tl->items_snapshot()[tl->index_snapshot()]), "4");
}

// The server marker "8" moves the cursor to index 2 after the first load. A send is refused until
// the user has moved. After moving to "10" it sends once, and the same id is not sent again. A
// marker for an item not loaded is remembered, and the cursor stays.
TEST_F(TimelineTest, HomeMarkerMovesTheCursorUntilTheUserMoves) {
  app_.prefs->set("sync_timeline_position", true);
  backend_->marker = "8";
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({10, 9, 8}));
  tl->load();
  EXPECT_EQ(tl->index_snapshot(), 2);
  EXPECT_FALSE(tl->sync_position_to_server()) << "the user has not moved";
  tl->select(0, false);
  tl->mark_position_moved();
  EXPECT_TRUE(tl->sync_position_to_server());
  EXPECT_EQ(backend_->marker, "10");
  tl->mark_position_moved();
  EXPECT_FALSE(tl->sync_position_to_server()) << "the same id is not sent twice";

  backend_->marker = "77";  // not loaded: remembered, cursor stays
  EXPECT_FALSE(tl->sync_position_from_server());
  EXPECT_EQ(tl->last_synced_id(), "77");
}

// The saved last_notifications_id "n2" puts the first-load cursor on index 1, not on the newest
// item.
TEST_F(TimelineTest, NotificationsStartOnTheSavedPosition) {
  account_prefs_->set("last_notifications_id", "n2");
  auto tl = make("Notifications", TimelineType::notifications);
  std::vector<NotificationPtr> page;
  for (const char* id : {"n3", "n2", "n1"})
    page.push_back(
        std::make_shared<UniversalNotification>(UniversalNotification{.id = id, .type = "follow"}));
  backend_->notification_pages.push_back(page);
  tl->load();
  EXPECT_EQ(tl->index_snapshot(), 1);
}

// reset drops the list and refetches on a worker without since_id, so the same two posts come back
// and the first load ends again.
TEST_F(TimelineTest, ResetRefetchesFromScratch) {
  auto tl = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({2, 1}));
  tl->load();
  backend_->pages.push_back(posts({2, 1}));
  tl->reset();
  tl->wait_idle();
  EXPECT_EQ(backend_->fetches.back().paging, Options::object()) << "no since_id after a reset";
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"2", "1"}));
  EXPECT_FALSE(tl->is_initial());
}

// create returns at once; wait_idle waits for the first load it started on a worker.
TEST_F(TimelineTest, CreateStartsTheFirstLoadOnAWorker) {
  backend_->pages.push_back(posts({1}));
  auto tl = Timeline::create(account_, "Home", TimelineType::home);
  tl->wait_idle();
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"1"}));
  EXPECT_FALSE(tl->is_initial());
}

// --- the timeline cache ---------------------------------------------------------

class TimelineCacheTest : public TimelineTest {
 protected:
  // The account folder must exist before the cache is opened in it; "1" is the signed-in user's
  // id.
  TimelineCacheTest() {
    std::filesystem::create_directories(home_.config_folder() / "account0");
    account_->cache = std::make_shared<TimelineCache>(home_.config_folder() / "account0", "1");
  }
  // Workers finish and the cache closes before the base destructor clears the list and the temp
  // home is removed.
  ~TimelineCacheTest() override {
    for (const auto& tl : account_->timelines()) tl->wait_idle();
    account_->cache->close();
  }

  std::vector<std::string> cached_ids(const std::string& type, const std::string& name) {
    std::vector<std::string> out;
    auto cached = account_->cache->load_timeline(type, name, nullptr, CacheItemKind::status);
    for (const auto& p : cached.statuses) out.push_back(p->id);
    return out;
  }
};

// The first Home loads five posts and puts the cursor on "8", and cache_timeline saves them. A new
// Home made with create shows those five at once, cursor at index 2, and reports its first load,
// all before its fetch is released. The refresh asks since "10" and adds 12 and 11 on top, so the
// cursor moves to index 4 and stays on "8". The saved position is used up.
TEST_F(TimelineCacheTest, StartFromTheCacheShowsTheSavedItemsOnTheirPositionThenRefreshes) {
  auto first = make("Home", TimelineType::home);
  backend_->pages.push_back(posts({10, 9, 8, 7, 6}));
  first->load();
  first->wait_idle();       // the save after the first load
  first->select(2, false);  // on "8"
  first->cache_timeline();
  ASSERT_TRUE(account_->cache->is_available());

  // A new run: the timeline shows what was saved before any request.
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> shown_before_fetch{false};
  std::shared_ptr<Timeline> tl;
  // The fetch waits for the release, which comes after `tl` is set.
  backend_->before_fetch = [&] {
    released.wait();
    shown_before_fetch = tl && tl->items_snapshot().size() == 5 && !tl->is_initial();
  };
  backend_->pages.push_back(posts({12, 11}));
  const int loads_before = account_->first_loads;
  tl = Timeline::create(account_, "Home", TimelineType::home);
  {
    std::lock_guard lock(account_->mutex);
    account_->list = {tl};
  }
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"10", "9", "8", "7", "6"}));
  EXPECT_EQ(tl->index_snapshot(), 2);
  EXPECT_FALSE(tl->is_initial());
  EXPECT_EQ(account_->first_loads, loads_before + 1) << "the countdown hears of the cache start";
  release.set_value();
  tl->wait_idle();

  EXPECT_TRUE(shown_before_fetch);
  EXPECT_EQ(backend_->fetches.back().paging.value("since_id", ""), "10") << "the refresh asks only for newer";
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"12", "11", "10", "9", "8", "7", "6"}));
  EXPECT_EQ(item_key(tl->items_snapshot()[tl->index_snapshot()]), "8") << "the cursor stays on its item";
  EXPECT_FALSE(tl->pending_position().has_value());
  backend_->before_fetch = nullptr;
}

TEST_F(TimelineCacheTest, SaveKeepsTheNewestItemsAndTheCursorInBothOrders) {
  // With a limit of 3, only the three newest of the five posts are saved, kept in display order.
  // The cursor's item "4" is saved as the position, and "5" as since_id.
  app_.prefs->set("timeline_cache_limit", 3);
  for (bool rev : {false, true}) {
    SCOPED_TRACE(rev ? "reversed" : "normal");
    app_.prefs->set("reversed", rev);
    // Different names per order keep the two saved records apart; both timelines are of type home.
    const std::string name = rev ? "Sent" : "Home";
    auto tl = make(name, TimelineType::home);
    backend_->pages.push_back(posts({5, 4, 3, 2, 1}));
    tl->load();
    tl->wait_idle();
    tl->select(rev ? 3 : 1, false);  // on "4" either way
    tl->cache_timeline();
    auto cached = account_->cache->load_timeline("home", name, nullptr, CacheItemKind::status);
    std::vector<std::string> saved;
    for (const auto& p : cached.statuses) saved.push_back(p->id);
    EXPECT_EQ(saved,
              rev ? (std::vector<std::string>{"3", "4", "5"}) : (std::vector<std::string>{"5", "4", "3"}));
    ASSERT_TRUE(cached.metadata);
    EXPECT_EQ(cached.metadata->last_position_id, "4");
    EXPECT_EQ(cached.metadata->since_id, "5");
  }
}

// The saved notifications include a mention. When mentions_in_notifications is off, loading from
// the cache leaves the mention out, and when it is on, all three come back.
TEST_F(TimelineCacheTest, CachedMentionsStayOutOfNotificationsUnlessTheyBelongThere) {
  std::vector<NotificationPtr> saved;
  for (auto [id, type] : {std::pair{"n3", "mention"}, {"n2", "follow"}, {"n1", "favourite"}})
    saved.push_back(std::make_shared<UniversalNotification>(
        UniversalNotification{.id = id, .type = type, .account = user("9", "u9")}));
  account_->cache->save_timeline("notifications", "Notifications", nullptr, saved);
  for (bool mentions : {false, true}) {
    account_prefs_->set("mentions_in_notifications", mentions);
    auto tl = make("Notifications", TimelineType::notifications);
    ASSERT_TRUE(tl->load_from_cache());
    EXPECT_EQ(ids(*tl), mentions ? (std::vector<std::string>{"n3", "n2", "n1"})
                                 : (std::vector<std::string>{"n2", "n1"}));
  }
}

// Conversations are never cached but still have a cache key. Home uses the cache only while
// caching is enabled in the preferences and the cache is open. With the cache closed, create falls
// back to one fetch.
TEST_F(TimelineCacheTest, UncachedTypesAndAClosedCacheStartWithAFetch) {
  auto conversations = make("Direct Messages", TimelineType::conversations);
  EXPECT_FALSE(conversations->should_use_cache());
  EXPECT_FALSE(conversations->get_cache_key() == std::nullopt) << "the key is there for the clean-up";
  auto home_tl = make("Home", TimelineType::home);
  EXPECT_TRUE(home_tl->should_use_cache());
  app_.prefs->set("timeline_cache_enabled", false);
  EXPECT_FALSE(home_tl->should_use_cache());
  app_.prefs->set("timeline_cache_enabled", true);
  account_->cache->close();
  EXPECT_FALSE(home_tl->should_use_cache());
  backend_->pages.push_back(posts({1}));
  auto tl = Timeline::create(account_, "Home", TimelineType::home);
  tl->wait_idle();
  EXPECT_EQ(ids(*tl), (std::vector<std::string>{"1"}));
  EXPECT_EQ(backend_->fetches.size(), 1u);
}

// Both timelines save after their loads. Clearing Home removes only its record, and the search
// record keeps its two posts.
TEST_F(TimelineCacheTest, ClearCacheForgetsOnlyThisTimeline) {
  auto home_tl = make("Home", TimelineType::home);
  auto search = make("cats", TimelineType::search, "cats");
  backend_->pages.push_back(posts({2, 1}));
  home_tl->load();
  backend_->pages.push_back(posts({4, 3}));
  search->load();
  home_tl->wait_idle();
  search->wait_idle();
  ASSERT_EQ(cached_ids("home", "Home"), (std::vector<std::string>{"2", "1"}));
  home_tl->clear_cache();
  EXPECT_TRUE(cached_ids("home", "Home").empty());
  auto kept = account_->cache->load_timeline("search", "cats", "cats", CacheItemKind::status);
  EXPECT_EQ(kept.statuses.size(), 2u);
}

// --- deletes and edits --------------------------------------------------------------

TEST_F(TimelineTest, RemovingAnItemKeepsTheCursorWhereTheUserExpectsIt) {
  struct Case {
    const char* what;
    int cursor;
    const char* deleted;
    int expected_index;
    const char* expected_item;
  };
  // Items are "3", "2", "1" (newest first).
  const Case cases[] = {
      {"the last one, under the cursor", 2, "1", 1, "2"},
      {"the first one, under the cursor", 0, "3", 0, "2"},
      {"one above the cursor", 2, "3", 1, "1"},
      {"one below the cursor", 0, "2", 0, "3"},
  };
  // Each case gets its own name, so timelines from earlier cases are not mixed in. The rows show
  // that the cursor keeps its item when another is removed, and moves to a neighbour when its own
  // item goes. The removed id is also forgotten as seen, so it could come back later.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tl = make(std::string("Home ") + c.what, TimelineType::home);
    backend_->pages.push_back(posts({3, 2, 1}));
    tl->load();
    tl->select(c.cursor, false);
    EXPECT_TRUE(tl->remove_item(c.deleted));
    EXPECT_EQ(tl->index_snapshot(), c.expected_index);
    EXPECT_EQ(item_key(tl->items_snapshot()[tl->index_snapshot()]), c.expected_item);
    EXPECT_FALSE(tl->has_seen(c.deleted));
    EXPECT_FALSE(tl->remove_item(c.deleted)) << "only what is there is removed";
  }
}

// The boost is hidden by the filter but still removable. An id never loaded is not. An edit
// replaces the post in place without moving the cursor.
TEST_F(TimelineTest, DeletesAndEditsReachTheItemsAFilterHides) {
  auto tl = make("Home", TimelineType::home);
  TimelineFilterSettings no_boosts;
  no_boosts.boosts = false;
  tl->apply_filter(no_boosts);
  // Long ids, as a stream gives them: compared as text, digit for digit.
  auto page = std::vector<StatusPtr>{post("113245678901234567"), post("113245678901234566"),
                                     post("113245678901234565")};
  page[1]->reblog = post("x");
  backend_->pages.push_back(page);
  tl->load();
  ASSERT_EQ(ids(*tl), (std::vector<std::string>{"113245678901234567", "113245678901234565"}));

  EXPECT_TRUE(tl->remove_item("113245678901234566")) << "a hidden boost is still the timeline's";
  EXPECT_FALSE(tl->remove_item("113245678901234560"));
  auto edited = post("113245678901234565");
  edited->text = "edited";
  EXPECT_TRUE(tl->replace_item(edited));
  EXPECT_EQ(item_status(tl->items_snapshot()[1])->text, "edited");
  EXPECT_EQ(tl->index_snapshot(), 0) << "an edit never moves the cursor";

  // Clearing the filter shows the whole list: the deleted post stays gone
  // and the edited one is the new version.
  std::vector<std::string> all;
  const auto unfiltered = tl->unfiltered_snapshot();
  ASSERT_TRUE(unfiltered);
  for (const auto& item : *unfiltered) all.push_back(item_key(item));
  EXPECT_EQ(all, (std::vector<std::string>{"113245678901234567", "113245678901234565"}));
  EXPECT_EQ(item_status(tl->unfiltered_snapshot()->back())->text, "edited");
  EXPECT_EQ(tl->get().back(), "text 113245678901234565") << "the display list is rebuilt";
}

// An open account of the application with the given timelines.
class ListedAccount : public Account {
 public:
  explicit ListedAccount(std::vector<std::shared_ptr<Timeline>> list) : list_(std::move(list)) {}
  int number() const override { return 0; }
  std::vector<std::shared_ptr<Timeline>> account_timelines() const override { return list_; }

 private:
  std::vector<std::shared_ptr<Timeline>> list_;
};

// Reversing the application reverses each listed account's timelines. Sent's cursor moves from 0
// to 1 and stays on "6". The current timeline's list is refilled once. The accounts are cleared so
// that none still holds the timelines during teardown.
TEST_F(TimelineTest, ReversingTheApplicationReversesEveryAccountAndShowsTheCurrentOneAgain) {
  auto home_tl = make("Home", TimelineType::home);
  auto sent = make("Sent", TimelineType::user, "me@example.org");
  backend_->pages.push_back(posts({3, 2, 1}));
  home_tl->load();
  backend_->pages.push_back(posts({6, 5}));
  sent->load();
  account_->current = sent.get();
  {
    std::lock_guard lock(app_.accounts_mutex);
    app_.accounts = {std::make_shared<ListedAccount>(std::vector{home_tl, sent})};
  }
  const int refills = account_->item_refills;
  reverse(app_);
  EXPECT_EQ(ids(*home_tl), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ids(*sent), (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(sent->index_snapshot(), 1);
  EXPECT_EQ(account_->item_refills, refills + 1);
  std::lock_guard lock(app_.accounts_mutex);
  app_.accounts.clear();
}

}  // namespace
}  // namespace quelto
