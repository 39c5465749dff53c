/*
 * Tests the per-account timeline cache end to end: each test builds a cache on a fresh temporary
 * home, saves fixture posts, users and notifications, then reads them back through the cache or
 * through a second raw database connection. Reopening the cache with open() stands in for a
 * program restart, so a round trip across two instances shows what the file itself kept. Log lines
 * from the cache are captured, so tests can check both the results and the exact warnings or
 * errors raised. Failure cases damage the file, drop tables, add refusing triggers, cap the page
 * count or lock the folder, and then check that the cache degrades to empty results.
 */
#include "cache/timeline_cache.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "cache_test_support.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

// A second connection to the file, as a person inspecting it would open it.
class Inspector {
 public:
  // Opens with create, so an Inspector on a file that does not exist yet makes an empty database,
  // which lets a test lay out an older schema before the cache first opens it.
  explicit Inspector(const fs::path& file) {
    sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  ~Inspector() { sqlite3_close_v2(db_); }
  // The first column of every row.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    // If preparing failed, stmt stays null and the loop is skipped, so a bad query gives an empty
    // vector after the expectation has been recorded.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      auto* text = sqlite3_column_text(stmt, 0);
      // SQL NULL comes back as the text "NULL", so tests can tell it apart from an empty string.
      out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(stmt);
    return out;
  }
  // An empty string when the query yields no rows; otherwise the first column of the first row.
  std::string one(const std::string& sql) {
    auto rows = column(sql);
    return rows.empty() ? std::string() : rows[0];
  }
  void exec(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  // Runs `sql` with one text bound to its parameter.
  void exec(const std::string& sql, const std::string& value) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    // SQLITE_TRANSIENT has SQLite copy the bytes at bind time, so the bound text does not need to
    // outlive this call.
    sqlite3_bind_text(stmt, 1, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Each test gets its own temporary home, and the cache file lives in an account folder under it,
// so tests never share a database.
class TimelineCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder_); }
  // Every call builds a new cache object on the same folder and account id, so two calls in a row
  // act like two program runs.
  std::unique_ptr<TimelineCache> open() {
    return std::make_unique<TimelineCache>(folder_, "117020565966271181");
  }
  fs::path file() const { return folder_ / "timeline_cache.db"; }
  // Only lines at warn level or above, which lets a test check that a run said nothing worth
  // noticing.
  std::vector<test::LogLine> errors() {
    std::vector<test::LogLine> out;
    for (auto& line : log_->lines())
      if (line.level >= spdlog::level::warn) out.push_back(line);
    return out;
  }

  // home_ is declared before folder_ because folder_'s initializer reads home_, and members are
  // built in declaration order.
  test::TempHome home_;
  fs::path folder_ = home_.config_folder() / "account0";
  test::CacheLogCapture log_;
};

TEST_F(TimelineCacheTest, OpensInWriteAheadModeWithItsTables) {
  auto cache = open();
  ASSERT_TRUE(cache->is_available());
  EXPECT_EQ(cache->db_path(), file());
  EXPECT_EQ(cache->account_id(), "117020565966271181");
  Inspector db(file());
  EXPECT_EQ(db.one("PRAGMA journal_mode"), "wal");
  EXPECT_THAT(db.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              testing::IsSupersetOf({"notifications", "schema_version", "statuses", "timeline_items",
                                     "timeline_metadata", "users"}));
  EXPECT_THAT(db.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
              testing::UnorderedElementsAre("idx_timeline_items_lookup", "idx_timeline_items_position",
                                            "idx_statuses_account"));
  EXPECT_THAT(db.column("SELECT name FROM pragma_table_info('timeline_metadata')"),
              testing::IsSupersetOf({"last_position_id", "gaps_json", "last_index", "item_count"}));
  EXPECT_THAT(
      db.column("SELECT name FROM pragma_table_info('statuses')"),
      testing::IsSupersetOf({"_notification_id", "_original_status_id", "_instance_url", "cached_at"}));
  EXPECT_EQ(db.column("SELECT version FROM schema_version"), std::vector<std::string>{"1"});
  // Foreign keys stay off, so items can be stored before the rows they point to.
  EXPECT_EQ(db.one("PRAGMA foreign_keys"), "0") << "rows may be written in any order";

  // The first connection is closed before the second open, so the second run has to bring the
  // schema up to date without help from it.
  cache.reset();
  auto again = open();  // the column additions find their columns and say nothing
  EXPECT_TRUE(again->is_available());
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// The old table layout has no gaps_json or last_position_id, so opening the cache must add them.
// The old row then reads back with its last_index and with defaults for the added columns.
TEST_F(TimelineCacheTest, OlderDatabaseGainsTheAddedColumns) {
  {
    Inspector db(file());
    db.exec(
        "CREATE TABLE timeline_metadata (timeline_type TEXT NOT NULL, timeline_name TEXT NOT NULL, "
        "timeline_data TEXT, last_index INTEGER DEFAULT 0, since_id TEXT, oldest_id TEXT, item_count INTEGER "
        "DEFAULT 0, last_updated TEXT, PRIMARY KEY (timeline_type, timeline_name, timeline_data))");
    db.exec(
        "INSERT INTO timeline_metadata (timeline_type, timeline_name, timeline_data, last_index) "
        "VALUES ('home', 'Home', '', 4)");
  }
  auto cache = open();
  ASSERT_TRUE(cache->is_available());
  auto loaded = cache->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  ASSERT_TRUE(loaded.metadata);
  EXPECT_EQ(loaded.metadata->last_index, 4);
  EXPECT_FALSE(loaded.metadata->last_position_id);
  EXPECT_EQ(loaded.metadata->gaps, json::array());
}

TEST_F(TimelineCacheTest, BoostOfAQuoteRoundTripsFieldForFieldAcrossARestart) {
  auto boost = test::boost_of_quote();
  ASSERT_TRUE(boost->reblog && boost->reblog->quote) << "fixture: a boost of a post that quotes another";
  // The temporary cache is destroyed at the end of this statement, so the load below reads what
  // reached the file.
  open()->save_timeline("home", "Home", nullptr, {boost});

  auto loaded = open()->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  ASSERT_EQ(loaded.statuses.size(), 1u);
  // cached_form gives the form a post takes after passing through the cache, and describe renders
  // every field as text, so this compares the two field for field.
  EXPECT_EQ(test::describe(loaded.statuses[0].get()), test::describe(test::cached_form(boost).get()));
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// get_status reads a post together with two levels of nested boosts or quotes. Saving one post, on
// the other hand, writes every post it reaches and each of their authors.
TEST_F(TimelineCacheTest, SingleSaveFollowsNestedPostsAndReadsTwoLevelsDown) {
  auto cache = open();
  // A chain of four, each boosting or quoting the next.
  auto posts = test::home_posts();
  ASSERT_GE(posts.size(), 4u);
  posts[0]->reblog = posts[1];
  posts[1]->quote = posts[2];
  posts[2]->reblog = posts[3];
  cache->save_status(posts[0]);

  auto first = cache->get_status(posts[0]->id);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->reblog);
  ASSERT_TRUE(first->reblog->quote);
  EXPECT_EQ(first->reblog->quote->id, posts[2]->id);
  EXPECT_FALSE(first->reblog->quote->reblog) << "the fourth is not read";
  EXPECT_TRUE(cache->get_status(posts[3]->id)) << "but it was written";
  EXPECT_FALSE(cache->get_status(posts[0]->id, 3)) << "nothing below depth 2";
  EXPECT_EQ(cache->get_user(posts[3]->account->id)->acct, posts[3]->account->acct);
  EXPECT_FALSE(cache->get_status("no such post"));
  EXPECT_FALSE(cache->get_user("no such user"));
}

TEST_F(TimelineCacheTest, MentionWithItsMarksAndPlainPostRoundTrip) {
  auto mention = test::mention_entry();
  // A post taken from inside a quote fixture serves as an ordinary post that carries no
  // notification marks.
  auto plain = test::status_from_mastodon(test::quote_post_json()["quote"]["quoted_status"]);
  open()->save_timeline("mentions", "Mentions", nullptr, {mention, plain});
  auto loaded = open()->load_timeline("mentions", "Mentions", nullptr, CacheItemKind::status);
  ASSERT_EQ(loaded.statuses.size(), 2u);
  EXPECT_EQ(test::describe(loaded.statuses[0].get()), test::describe(test::cached_form(mention).get()));
  // A mention keeps the notification's id as its notification_id, and the id of the post it came
  // from as a text mark.
  EXPECT_EQ(loaded.statuses[0]->notification_id, mention->id);
  EXPECT_EQ(loaded.statuses[0]->extras.get_text(mark::kOriginalStatusId), "117020577157693549");
  EXPECT_FALSE(loaded.statuses[1]->notification_id);
  EXPECT_FALSE(loaded.statuses[1]->extras.contains(mark::kOriginalStatusId));
}

TEST_F(TimelineCacheTest, NotificationRoundTripsFieldForField) {
  auto notification = test::notification_from_mastodon(test::mention_notification_json());
  // A follow notification has no post, so it must also round-trip with a null status.
  auto follow = test::notification_from_mastodon(json{{"id", "99"},
                                                      {"type", "follow"},
                                                      {"created_at", "2026-08-01T13:00:00.000Z"},
                                                      {"account", test::boost_json()["account"]},
                                                      {"status", nullptr}});
  open()->save_timeline("notifications", "Notifications", nullptr, {notification, follow});
  // Loading as notifications fills only the notifications list, so the statuses list stays empty.
  auto loaded = open()->load_timeline("notifications", "Notifications", nullptr, CacheItemKind::notification);
  ASSERT_EQ(loaded.notifications.size(), 2u);
  EXPECT_TRUE(loaded.statuses.empty());
  EXPECT_EQ(test::describe(loaded.notifications[0].get()),
            test::describe(test::cached_form(notification).get()));
  EXPECT_EQ(test::describe(loaded.notifications[1].get()), test::describe(test::cached_form(follow).get()));
}

// The same saved timeline is checked in both list orders. The stored order must come back as
// given, while since_id and oldest_id always name the newest and oldest post, whatever the order.
TEST_F(TimelineCacheTest, PositionAndMetadataSavedAndRestored) {
  auto posts = test::home_posts();
  struct Case {
    bool oldest_first;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.oldest_first ? "oldest first" : "newest first");
    std::vector<StatusPtr> items = posts;  // the fixture runs newest first
    if (c.oldest_first) std::reverse(items.begin(), items.end());
    // A single gap that lies between the fourth and fifth item, stored as JSON and expected back
    // unchanged.
    json gaps = json::array({{{"max_id", items[3]->id}, {"since_id", items[4]->id}}});
    {
      auto cache = open();
      cache->save_timeline("home", "Home", nullptr, items,
                           {.limit = 1000,
                            .gaps = gaps,
                            .last_index = 5,
                            .last_position_id = items[5]->id,
                            .oldest_first = c.oldest_first});
    }
    auto loaded = open()->load_timeline("home", "Home", nullptr, CacheItemKind::status);
    ASSERT_EQ(loaded.statuses.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(loaded.statuses[i]->id, items[i]->id) << i;
    ASSERT_TRUE(loaded.metadata);
    EXPECT_EQ(loaded.metadata->last_index, 5);
    EXPECT_EQ(loaded.metadata->last_position_id, items[5]->id);
    // posts is newest first in both cases, so when the items are oldest first, since_id is still
    // posts.front() and not items.front().
    EXPECT_EQ(loaded.metadata->since_id, posts.front()->id) << "the newest";
    EXPECT_EQ(loaded.metadata->oldest_id, posts.back()->id);
    EXPECT_EQ(loaded.metadata->item_count, std::int64_t(items.size()));
    EXPECT_EQ(loaded.metadata->gaps, gaps);
    EXPECT_TRUE(loaded.metadata->last_updated);
  }
}

// A limit keeps the newest posts, whichever end of the list they are on.
TEST_F(TimelineCacheTest, LimitKeepsTheNewestItemsInEitherOrder) {
  auto posts = test::home_posts();  // newest first
  auto cache = open();
  // With the newest first and a limit of 3, the first three posts are kept, so oldest_id becomes
  // posts[2].
  cache->save_timeline("home", "Home", nullptr, posts, {.limit = 3});
  auto loaded = cache->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  ASSERT_EQ(loaded.statuses.size(), 3u);
  EXPECT_EQ(loaded.statuses[0]->id, posts[0]->id);
  EXPECT_EQ(loaded.metadata->oldest_id, posts[2]->id);

  std::vector<StatusPtr> oldest_first(posts.rbegin(), posts.rend());
  // Reversed, the newest end is the tail, so positions 0..2 hold posts[2], posts[1] and posts[0],
  // and since_id is still posts[0].
  cache->save_timeline("local", "Local", nullptr, oldest_first, {.limit = 3, .oldest_first = true});
  loaded = cache->load_timeline("local", "Local", nullptr, CacheItemKind::status);
  ASSERT_EQ(loaded.statuses.size(), 3u);
  EXPECT_EQ(loaded.statuses[2]->id, posts[0]->id) << "the newest end is kept";
  EXPECT_EQ(loaded.statuses[0]->id, posts[2]->id);
  EXPECT_EQ(loaded.metadata->since_id, posts[0]->id);
  EXPECT_EQ(loaded.metadata->item_count, 3);
}

TEST_F(TimelineCacheTest, EmptySaveKeepsWhatWasCachedAndDuplicatesLeaveOneRow) {
  auto posts = test::home_posts();
  auto cache = open();
  // The null entry is skipped and posts[0] appears twice. Its later place, index 3, wins, so the
  // rows are posts[1] at 2 and posts[0] at 3.
  cache->save_timeline("home", "Home", nullptr, {posts[0], nullptr, posts[1], posts[0]}, {.last_index = 1});
  // Saving an empty list leaves the timeline that was cached before it untouched.
  cache->save_timeline("home", "Home", nullptr, std::vector<StatusPtr>{});
  auto loaded = cache->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  ASSERT_EQ(loaded.statuses.size(), 2u);
  EXPECT_EQ(loaded.statuses[0]->id, posts[1]->id) << "the later place of a duplicate wins";
  EXPECT_EQ(loaded.statuses[1]->id, posts[0]->id);
  // item_count is the length of the list that was passed in, here 4, counting the null and the
  // duplicate.
  EXPECT_EQ(loaded.metadata->item_count, 4);
  EXPECT_EQ(loaded.metadata->last_index, 1);
  Inspector db(file());
  // Positions keep the input indices and are not renumbered, so 0 and 1 are missing.
  EXPECT_EQ(db.column("SELECT position FROM timeline_items ORDER BY position"),
            (std::vector<std::string>{"2", "3"}));
}

TEST_F(TimelineCacheTest, TimelineKeys) {
  struct Case {
    json data;
    std::string key;
  };
  const Case cases[] = {
      {nullptr, ""},
      {"mastodonpy_test", "mastodonpy_test"},
      {json{{"id", "1"}, {"acct", "a"}}, R"({"acct": "a", "id": "1"})"},
      {json{{"q", "caf\xc3\xa9 \xf0\x9f\x98\x80"}, {"n", 3}}, R"({"n": 3, "q": "caf\u00e9 \ud83d\ude00"})"},
      {json{{"z", json{{"b", true}, {"a", nullptr}}}, {"l", json::array({1, "x"})}},
       R"({"l": [1, "x"], "z": {"a": null, "b": true}})"},
      {42, "42"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimelineCache::get_timeline_key("user", "x", c.data), c.key) << c.data;

  // Two user timelines whose data hold the same entries share one key; the
  // same data under another name is another cached timeline.
  nlohmann::ordered_json first = {{"id", "117020565966271181"}, {"acct", "mastodonpy_test"}};
  // The same entries in another insertion order; because keys are sorted, both give one key.
  nlohmann::ordered_json second = {{"acct", "mastodonpy_test"}, {"id", "117020565966271181"}};
  auto posts = test::home_posts();
  auto cache = open();
  cache->save_timeline("user", "mastodonpy_test", first, {posts[0]});
  EXPECT_EQ(cache->load_timeline("user", "mastodonpy_test", second, CacheItemKind::status).statuses.size(),
            1u);
  // The name is part of the key, so the same data under another name finds nothing.
  EXPECT_TRUE(cache->load_timeline("user", "John", second, CacheItemKind::status).statuses.empty());
  EXPECT_EQ(TimelineCache::make_key("user", "mastodonpy_test", second),
            (CachedTimelineKey{"user", "mastodonpy_test",
                               R"({"acct": "mastodonpy_test", "id": "117020565966271181"})"}));
}

TEST_F(TimelineCacheTest, MissingMetadataRowGivesItemsAndNoMetadata) {
  auto posts = test::home_posts();
  open()->save_timeline("home", "Home", nullptr, posts);
  // Only the metadata row is removed. The items are still found, and metadata comes back empty
  // rather than failing the load.
  Inspector(file()).exec("DELETE FROM timeline_metadata");
  auto loaded = open()->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  EXPECT_EQ(loaded.statuses.size(), posts.size());
  EXPECT_FALSE(loaded.metadata);
}

TEST_F(TimelineCacheTest, ItemThatCanNoLongerBeReadIsLeftOut) {
  auto posts = test::home_posts();
  open()->save_timeline("home", "Home", nullptr, {posts[0], posts[1], posts[2]});
  // The id is bound as a parameter. Removing the record leaves a timeline item that points at
  // nothing.
  Inspector(file()).exec("DELETE FROM statuses WHERE id = ?", posts[1]->id);
  auto loaded = open()->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  // The broken item is skipped and the rest keep their order, so posts[2] moves up to index 1.
  ASSERT_EQ(loaded.statuses.size(), 2u);
  EXPECT_EQ(loaded.statuses[1]->id, posts[2]->id);
  // Asked as notifications, the same items are not notifications.
  EXPECT_TRUE(
      open()->load_timeline("home", "Home", nullptr, CacheItemKind::notification).notifications.empty());
}

// Cleanup gets the keys of the timelines still open. It deletes every other timeline, then every
// post or notification that no kept timeline still reaches.
TEST_F(TimelineCacheTest, CleanupDropsClosedTimelinesAndWhatOnlyTheyNeeded) {
  auto posts = test::home_posts();
  auto boost = test::boost_of_quote();
  auto notification = test::notification_from_mastodon(test::mention_notification_json());
  auto cache = open();
  cache->save_timeline("home", "Home", nullptr, {boost, posts[0]});
  cache->save_timeline("notifications", "Notifications", nullptr, {notification});
  json user_data = {{"id", "117020565966271181"}};
  // The user timeline holds posts[1], which appears nowhere else, and the boosted post, which
  // home's boost also reaches.
  cache->save_timeline("user", "mastodonpy_test", user_data, {posts[1], boost->reblog});
  auto before = cache->get_cache_stats();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->timelines, 3);

  cache->cleanup_orphaned_data({TimelineCache::make_key("home", "Home", nullptr),
                                TimelineCache::make_key("notifications", "Notifications", nullptr)});
  EXPECT_EQ(log_->matching("Cache cleanup: removed 1 orphaned timeline(s)").size(), 1u);
  // The two log lines give separate counts: one for timelines and one for posts and notifications.
  EXPECT_EQ(log_->matching("Cache cleanup: removed 1 orphaned statuses, 0 orphaned notifications").size(), 1u)
      << "only posts[1]: the boosted post stays for the boost";
  EXPECT_FALSE(cache->get_status(posts[1]->id));
  EXPECT_TRUE(
      cache->load_timeline("user", "mastodonpy_test", user_data, CacheItemKind::status).statuses.empty());

  cache.reset();
  // Reading after a reopen shows that cleanup removed no nested post, author or notification post
  // still needed by the kept timelines.
  cache = open();  // after the exit, the kept timelines read back whole
  auto home = cache->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  ASSERT_EQ(home.statuses.size(), 2u);
  EXPECT_EQ(test::describe(home.statuses[0].get()), test::describe(test::cached_form(boost).get()));
  auto notifications =
      cache->load_timeline("notifications", "Notifications", nullptr, CacheItemKind::notification);
  ASSERT_EQ(notifications.notifications.size(), 1u);
  ASSERT_TRUE(notifications.notifications[0]->status);
  EXPECT_EQ(notifications.notifications[0]->status->id, notification->status->id);
  auto after = cache->get_cache_stats();
  EXPECT_EQ(after->timelines, 2);
  EXPECT_EQ(after->users, before->users) << "users are never purged";
  EXPECT_EQ(after->notifications, 1);

  std::size_t lines = log_->lines().size();
  cache->cleanup_orphaned_data({TimelineCache::make_key("home", "Home", nullptr),
                                TimelineCache::make_key("notifications", "Notifications", nullptr)});
  // A second cleanup with the same keys finds nothing, so it writes no log line.
  EXPECT_EQ(log_->lines().size(), lines) << "nothing orphaned: nothing done or said";
}

// Names and data full of quotes and SQL text must be stored as plain values. Afterwards, every
// table still exists and the name is found as it was given.
TEST_F(TimelineCacheTest, HostileTimelineNameRoundTripsAndDropsNothing) {
  const std::string name = "He said \"hi\"; it's '; DROP TABLE statuses; --";
  const json data = {{"query", "'); DROP TABLE users; --"}, {"id", "1; DELETE FROM timeline_items"}};
  auto posts = test::home_posts();
  auto cache = open();
  cache->save_timeline("home", "Home", nullptr, {posts[0]});
  cache->save_timeline("search", name, data, {posts[1], posts[2]});
  auto loaded = cache->load_timeline("search", name, data, CacheItemKind::status);
  ASSERT_EQ(loaded.statuses.size(), 2u);
  EXPECT_EQ(loaded.statuses[0]->id, posts[1]->id);

  Inspector db(file());
  EXPECT_THAT(
      db.column("SELECT name FROM sqlite_master WHERE type = 'table'"),
      testing::IsSupersetOf({"users", "statuses", "timeline_items", "timeline_metadata", "notifications"}));
  EXPECT_THAT(db.column("SELECT timeline_name FROM timeline_metadata"), testing::Contains(name));

  // Cleanup keeps the search timeline because its key is built from the same name and data.
  cache->cleanup_orphaned_data(
      {TimelineCache::make_key("home", "Home", nullptr), TimelineCache::make_key("search", name, data)});
  // clear_timeline removes only the timeline under this key; home keeps its single post.
  cache->clear_timeline("search", name, data);
  EXPECT_TRUE(cache->load_timeline("search", name, data, CacheItemKind::status).statuses.empty());
  EXPECT_EQ(cache->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.size(), 1u);
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// A file that is not a database is renamed to a .damaged file next to it, and a fresh cache is
// made. This is logged once as a warning that names the moved file.
TEST_F(TimelineCacheTest, GarbageFileIsMovedAsideOnceAndTheCacheWorks) {
  const std::string garbage(8192, 'Q');
  test::write_file(file(), garbage);
  // A leftover journal beside the garbage file must not be read back into the new database.
  test::write_file(fs::path(file()) += "-wal", "stale journal");
  auto cache = open();
  ASSERT_TRUE(cache->is_available());
  EXPECT_EQ(test::read_file(folder_ / "timeline_cache.db.damaged"), garbage);
  EXPECT_FALSE(fs::exists(fs::path(file()) += "-wal") &&
               test::read_file(fs::path(file()) += "-wal") == "stale journal");
  auto lines = errors();
  ASSERT_EQ(lines.size(), 1u) << "said once";
  EXPECT_EQ(lines[0].logger, "quelto.cache");
  EXPECT_THAT(lines[0].text, HasSubstr("timeline_cache.db.damaged"));

  auto posts = test::home_posts();
  cache->save_timeline("home", "Home", nullptr, posts);
  EXPECT_EQ(cache->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.size(),
            posts.size());
  // The second open finds a working database, so it moves nothing and logs nothing more.
  cache.reset();
  EXPECT_EQ(open()->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.size(),
            posts.size());
  EXPECT_EQ(errors().size(), 1u);
}

TEST_F(TimelineCacheTest, ClearAllLeavesAnEmptyWorkingDatabase) {
  auto cache = open();
  auto posts = test::home_posts();
  // Forty lists of copies with suffixed ids give distinct rows, so the file grows large enough for
  // the later shrink to show.
  for (int i = 0; i < 40; ++i) {
    std::vector<StatusPtr> copies;
    for (const auto& p : posts) {
      auto copy = std::make_shared<UniversalStatus>(*p);
      copy->id += "-" + std::to_string(i);
      copies.push_back(copy);
    }
    cache->save_timeline("list", "List " + std::to_string(i), nullptr, copies);
  }
  // The size is read after close, so the journal has already been folded back into the main file.
  cache->close();
  auto full_size = fs::file_size(file());
  cache = open();
  // clear_all empties every table but keeps the schema and version, and the file must come out
  // smaller than it was when full.
  cache->clear_all();
  auto stats = cache->get_cache_stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->users + stats->statuses + stats->notifications + stats->timelines, 0);
  cache->close();
  EXPECT_LT(fs::file_size(file()), full_size) << "compacted";
  EXPECT_EQ(Inspector(file()).column("SELECT version FROM schema_version"), std::vector<std::string>{"1"});

  // After clearing, the database still takes new saves normally.
  cache = open();
  cache->save_timeline("home", "Home", nullptr, posts);
  EXPECT_EQ(cache->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.size(),
            posts.size());
}

TEST_F(TimelineCacheTest, StatsCountRowsAndSize) {
  auto cache = open();
  auto posts = test::home_posts();
  cache->save_timeline("home", "Home", nullptr, posts);
  cache->save_timeline("notifications", "Notifications", nullptr,
                       {test::notification_from_mastodon(test::mention_notification_json())});
  auto stats = cache->get_cache_stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->timelines, 2);
  EXPECT_EQ(stats->notifications, 1);
  // The fixture can repeat authors, so expected counts use sets of distinct ids; the mention
  // notification adds its own post and author.
  std::set<std::string> ids, users;
  for (const auto& p : posts) {
    ids.insert(p->id);
    users.insert(p->account->id);
  }
  ids.insert(test::mention_notification_json()["status"]["id"].get<std::string>());
  users.insert(test::mention_notification_json()["account"]["id"].get<std::string>());
  EXPECT_EQ(stats->statuses, std::int64_t(ids.size()));
  EXPECT_EQ(stats->users, std::int64_t(users.size()));
  ASSERT_TRUE(stats->db_size_mb);
  // Size in megabytes rounded to two places. For example, 1572864 bytes gives 1.5 and 150
  // hundredths, so 1.5.
  double expected = std::round(double(fs::file_size(file())) / 1048576.0 * 100.0) / 100.0;
  EXPECT_DOUBLE_EQ(*stats->db_size_mb, expected);
}

TEST_F(TimelineCacheTest, ClosedCacheDoesNothingAndCheckpointed) {
  auto cache = open();
  auto posts = test::home_posts();
  cache->save_timeline("home", "Home", nullptr, posts);
  // close folds the write-ahead journal back into the file and marks the cache unavailable.
  cache->close();
  EXPECT_FALSE(cache->is_available());
  fs::path wal = fs::path(file()) += "-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0) << "the journal went back into the file";

  // On a closed cache every call does nothing: writes are dropped, reads return empty, stats
  // return nothing, and none of it is logged.
  cache->save_timeline("home", "Home", nullptr, {posts[0]});
  cache->save_status(posts[0]);
  cache->clear_all();
  cache->cleanup_orphaned_data({});
  EXPECT_TRUE(cache->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.empty());
  EXPECT_FALSE(cache->get_status(posts[0]->id));
  EXPECT_FALSE(cache->get_cache_stats());
  // Closing a second time is allowed and silent.
  cache->close();
  EXPECT_THAT(log_->lines(), testing::IsEmpty());
  EXPECT_EQ(open()->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.size(),
            posts.size())
      << "nothing changed after the close";
}

TEST_F(TimelineCacheTest, FailureIsLoggedWithItsOperationAndGivesTheEmptyResult) {
  auto cache = open();
  auto posts = test::home_posts();
  cache->save_timeline("home", "Home", nullptr, posts);
  // Dropping a table through another connection makes the cache's own statements fail with
  // SQLite's message.
  Inspector(file()).exec("DROP TABLE users");
  EXPECT_FALSE(cache->get_user(posts[0]->account->id));
  // Each failure is logged once at error level, tagged with the name of the operation that failed.
  auto lines = log_->matching("Cache get_user error: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].logger, "quelto.cache");
  EXPECT_EQ(lines[0].level, spdlog::level::err);
  EXPECT_THAT(lines[0].text, HasSubstr("no such table: users"));

  // Loading fails too, and gives an empty list and no metadata, not a partial result.
  auto loaded = cache->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  EXPECT_TRUE(loaded.statuses.empty());
  EXPECT_FALSE(loaded.metadata) << "an empty list and an empty map";
  EXPECT_EQ(log_->matching("Cache load_timeline error: ").size(), 1u);
  cache->save_timeline("home", "Home", nullptr, {posts[0]});
  EXPECT_EQ(log_->matching("Cache save_timeline error: ").size(), 1u);
  // A single failed statement leaves the connection open and usable.
  EXPECT_TRUE(cache->is_available()) << "a failed statement does not end the cache";
  Inspector db(file());
  // The save that failed had already begun replacing home's items, and rolling back restored all
  // of them.
  EXPECT_EQ(db.one("SELECT COUNT(*) FROM timeline_items"), std::to_string(posts.size()))
      << "the failed save was rolled back";
}

// A write refused half-way (by a trigger on the file, after earlier rows of
// the same write went in) leaves every row as it was before that write, and
// the connection ready for the next one.
TEST_F(TimelineCacheTest, FailureMidWriteLeavesTheOldRows) {
  // Five posts are needed: four make the old timeline and the fifth goes into the refused save.
  auto posts = test::home_posts();
  ASSERT_GE(posts.size(), 5u);
  auto cache = open();
  std::vector<StatusPtr> old_items(posts.begin(), posts.begin() + 4);
  cache->save_timeline("home", "Home", nullptr, old_items, {.last_index = 2});
  const std::string old_content = posts[0]->content;

  // A batch whose last post is refused: the changed first post stays old.
  auto changed = std::make_shared<UniversalStatus>(*posts[0]);
  changed->content = "<p>changed</p>";
  auto refused = std::make_shared<UniversalStatus>(*posts[1]);
  refused->id = "refused";
  Inspector(file()).exec(
      "CREATE TRIGGER refuse_post BEFORE INSERT ON statuses WHEN NEW.id = 'refused' "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  // The trigger allows the first row and refuses the second, so the whole batch must roll back,
  // including the update to the first post.
  cache->save_statuses_batch({changed, refused});
  auto lines = log_->matching("Cache save_statuses_batch error: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0].text, HasSubstr("refused by the test"));
  ASSERT_TRUE(cache->get_status(posts[0]->id));
  EXPECT_EQ(cache->get_status(posts[0]->id)->content, old_content);
  EXPECT_FALSE(cache->get_status("refused"));

  // A timeline save refused at its last row, the metadata: the item list it
  // had already replaced comes back; the records, committed first, stay.
  Inspector(file()).exec(
      "CREATE TRIGGER refuse_metadata BEFORE INSERT ON timeline_metadata "
      "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  // Records are committed before the item list and metadata. The refused metadata insert therefore
  // undoes only the item replacement, and posts[4]'s record stays.
  cache->save_timeline("home", "Home", nullptr, {posts[4]}, {.last_index = 0});
  EXPECT_EQ(log_->matching("Cache save_timeline error: ").size(), 1u);
  auto loaded = cache->load_timeline("home", "Home", nullptr, CacheItemKind::status);
  std::vector<std::string> ids;
  for (const auto& post : loaded.statuses) ids.push_back(post->id);
  EXPECT_THAT(ids, testing::ElementsAre(posts[0]->id, posts[1]->id, posts[2]->id, posts[3]->id));
  ASSERT_TRUE(loaded.metadata);
  EXPECT_EQ(loaded.metadata->last_index, 2);
  EXPECT_EQ(loaded.metadata->item_count, 4);
  EXPECT_TRUE(cache->get_status(posts[4]->id));

  // Nothing was left open: the next write commits, as another reader sees.
  EXPECT_TRUE(cache->is_available());
  // With the trigger gone, this save must commit. A separate connection sees one item, while
  // posts[0]'s content still matches the old text because the changed copy never landed.
  Inspector(file()).exec("DROP TRIGGER refuse_metadata");
  cache->save_timeline("home", "Home", nullptr, {posts[4]});
  EXPECT_EQ(Inspector(file()).one("SELECT COUNT(*) FROM timeline_items"), "1");
  EXPECT_EQ(Inspector(file()).one("SELECT content FROM statuses WHERE id = '" + posts[0]->id + "'"),
            old_content);
}

TEST_F(TimelineCacheTest, FullDiskLeavesTheProgramRunningWithoutACache) {
  auto posts = test::home_posts();
  auto cache = open();
  cache->save_timeline("home", "Home", nullptr, {posts[0]});
  // The page limit is set to the current page count, so any write that grows the file fails with
  // SQLite's full-database error.
  cache->set_max_page_count_for_tests(std::stoll(Inspector(file()).one("PRAGMA page_count")));
  std::vector<StatusPtr> many;
  for (int i = 0; i < 300; ++i) {
    // Copies cycle through the fixture, with suffixed ids, so 300 new rows have to be written.
    auto copy = std::make_shared<UniversalStatus>(*posts[i % posts.size()]);
    copy->id += "-" + std::to_string(i);
    many.push_back(copy);
  }
  cache->save_timeline("local", "Local", nullptr, many);
  EXPECT_THAT(log_->matching("Cache save_timeline error: "), testing::SizeIs(1));
  EXPECT_THAT(log_->matching("full"), testing::SizeIs(testing::Ge(1u)));
  // A full database ends the cache for this run; later calls are skipped without a fresh attempt
  // or log line.
  EXPECT_FALSE(cache->is_available());
  cache->save_timeline("local", "Local", nullptr, many);
  // Even the home timeline reads back empty now, because the cache has stopped; its row is still
  // in the file.
  EXPECT_TRUE(cache->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.empty());
  EXPECT_THAT(log_->matching("Cache save_timeline error: "), testing::SizeIs(1)) << "tried once";
  cache.reset();
  EXPECT_EQ(open()->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.size(), 1u)
      << "what was saved before stays readable";
}

// Makes a folder unwritable even for root (tests may run as root, who
// ignores permission bits): permissions first, the immutable flag second.
class UnwritableFolder {
 public:
  // Write permission is removed first. If the probe still succeeds, as it does for root, the
  // immutable flag is set as well.
  explicit UnwritableFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    if (writable()) set_immutable(true);
  }
  // The flag is cleared before permissions are restored, because an immutable directory refuses
  // permission changes.
  ~UnwritableFolder() {
    if (immutable_) set_immutable(false);
    fs::permissions(folder_, fs::perms::owner_all);
  }
  // Tries to create and then remove a probe file, and reports whether creating it worked.
  bool writable() const {
    fs::path probe = folder_ / "probe";
    std::ofstream out(probe);
    bool ok = bool(out);
    out.close();
    std::error_code ec;
    fs::remove(probe, ec);
    return ok;
  }

 private:
  // Reads the directory's inode flags and writes them back with the immutable bit changed.
  // immutable_ changes only when the write succeeds, so the destructor undoes only what was done.
  void set_immutable(bool on) {
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) immutable_ = on;
    }
    ::close(fd);
  }
  fs::path folder_;
  bool immutable_ = false;
};

TEST_F(TimelineCacheTest, ReadOnlyFolderLeavesTheProgramRunningWithoutACache) {
  UnwritableFolder guard(folder_);
  // If neither step worked in this environment, the test cannot run.
  if (guard.writable()) GTEST_SKIP() << "cannot make a folder unwritable here";
  auto cache = open();
  // A database that cannot be created leaves the cache unavailable, with one init error logged.
  EXPECT_FALSE(cache->is_available());
  auto lines = log_->matching("Timeline cache init error: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::err);
  auto posts = test::home_posts();
  cache->save_timeline("home", "Home", nullptr, posts);
  EXPECT_TRUE(cache->load_timeline("home", "Home", nullptr, CacheItemKind::status).statuses.empty());
  // An open failure caused by permissions must not be treated as a damaged file and moved aside.
  EXPECT_FALSE(fs::exists(folder_ / "timeline_cache.db.damaged")) << "an unwritable folder is not damage";
  EXPECT_EQ(log_->lines().size(), 1u);
}

// Four threads share one cache object. Each one saves and reloads its own list twenty times, and
// every load must see the full list that was just saved.
TEST_F(TimelineCacheTest, OneConnectionServesManyThreads) {
  auto cache = open();
  auto posts = test::home_posts();
  std::vector<std::thread> threads;
  std::atomic<int> short_reads{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::string name = "List " + std::to_string(t);
      for (int round = 0; round < 20; ++round) {
        cache->save_timeline("list", name, nullptr, posts);
        auto loaded = cache->load_timeline("list", name, nullptr, CacheItemKind::status);
        if (loaded.statuses.size() != posts.size()) ++short_reads;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(short_reads.load(), 0);
  EXPECT_EQ(cache->get_cache_stats()->timelines, 4);
  EXPECT_THAT(errors(), testing::IsEmpty());
}

TEST_F(TimelineCacheTest, OtherServerMarkSurvivesARestart) {
  auto boost = test::boost_of_quote();
  const std::string server = "https://other.example";
  // The other-server mark is set on the boost, the boosted post and their authors, and on the
  // quoted post's author.
  boost->extras.set(mark::kInstanceUrl, server);
  boost->reblog->extras.set(mark::kInstanceUrl, server);
  boost->account->extras.set(mark::kInstanceUrl, server);
  boost->reblog->account->extras.set(mark::kInstanceUrl, server);
  boost->reblog->quote->account->extras.set(mark::kInstanceUrl, server);  // one user, one row
  json data = {{"url", server}};
  open()->save_timeline("instance", "other.example", data, {boost});
  auto loaded = open()->load_timeline("instance", "other.example", data, CacheItemKind::status);
  ASSERT_EQ(loaded.statuses.size(), 1u);
  const auto& post = loaded.statuses[0];
  EXPECT_EQ(post->extras.get_text(mark::kInstanceUrl), server);
  EXPECT_EQ(post->reblog->extras.get_text(mark::kInstanceUrl), server);
  EXPECT_EQ(post->account->extras.get_text(mark::kInstanceUrl), server);
  EXPECT_EQ(post->reblog->account->extras.get_text(mark::kInstanceUrl), server);
  // The quoted post itself was never marked, so it must come back with no mark, not one copied
  // from its neighbors.
  EXPECT_FALSE(post->reblog->quote->extras.contains(mark::kInstanceUrl)) << "unset stays unset";
}

}  // namespace
}  // namespace quelto
