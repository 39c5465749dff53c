#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "accounts/timeline_filter.h"
#include "accounts/timeline_type.h"
#include "base/config.h"
#include "cache/timeline_cache.h"
#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"
#include "platforms/base.h"

namespace quelto {

class Application;
class Timeline;
struct StreamEvent;
struct TimelineStreamServices;

// A direct-message conversation as the server sends it, with room for the
// marks a timeline puts on its items.
struct ConversationRecord {
  std::string id;
  nlohmann::json data;
  Extras extras;
};
using ConversationPtr = std::shared_ptr<ConversationRecord>;

// One item of a timeline. Items are shared between the timelines of an
// account (a streamed post may sit in Home and in a list at once).
using TimelineItem = std::variant<StatusPtr, NotificationPtr, ConversationPtr>;

// The key duplicates are found by: a scheduled post's `_scheduled_id`,
// else the item's id.
std::string item_key(const TimelineItem& item);
// Whether a server filter lets the item show (a post whose filter says
// "hide" does not).
bool passes_server_filter(const TimelineItem& item);
// The post of a post item, else null.
StatusPtr item_status(const TimelineItem& item);
// An item's rendered one-line text, when it has one. Items are shared
// between timelines, so the mark is read and written under one lock.
std::optional<std::string> display_cache_of(const TimelineItem& item);
void set_display_cache(const TimelineItem& item, const std::string& text);
void clear_display_cache(const TimelineItem& item);

// What a timeline needs of the account that owns it. The account object
// implements it; tests give a small one.
class TimelineAccount {
 public:
  virtual ~TimelineAccount() = default;
  virtual Application& app() = 0;
  virtual PlatformAccount& backend() = 0;
  // The account's preferences (`saved_filters`, `platform_type`,
  // `last_notifications_id`, ...).
  virtual Config& prefs() = 0;
  // The one-line text of an item of a timeline of `type` (the user's
  // templates for posts, notifications and conversations).
  virtual std::string render(const TimelineItem& item, TimelineType type) = 0;
  // Plays a sound of the account's pack.
  virtual void play_sound(const std::string& name) = 0;
  // Whether the account's own pack (not the default one) has the sound.
  virtual bool pack_has_sound(const std::string& name) = 0;
  // The account's timelines in list order.
  virtual std::vector<std::shared_ptr<Timeline>> timelines() = 0;
  virtual bool is_current(const Timeline& tl) = 0;
  // The main window refills its item list (posted to the GUI thread).
  virtual void refresh_items() = 0;
  // The main window selects row `index` of its item list.
  virtual void select_item(int index) { (void)index; }
  // The main window refills its timeline list; with `select_first`, the
  // first visible timeline becomes current.
  virtual void refresh_timelines(bool select_first) { (void)select_first; }
  // A closable timeline whose source is gone: taken out of the account and
  // its saved record dropped (on the GUI thread).
  virtual void remove_failed_timeline(const std::shared_ptr<Timeline>& tl) { (void)tl; }
  // The first-load countdown of the account's sign-in.
  virtual void on_timeline_initial_load_complete(Timeline& tl) { (void)tl; }
  virtual bool ready() const { return true; }
  virtual void set_ready() {}
  // How many accounts the application has open (the read-out prefix).
  virtual int account_count() = 0;
  // A user by handle, or null.
  virtual UserPtr lookup_user(const std::string& handle);
  // The fetches that only some backends offer (feed, local, federated,
  // bookmarks, instance, remote_user, pinned, scheduled, quotes): raises
  // UnsupportedOperation unless the account provides it.
  virtual std::vector<TimelineItem> fetch_other(TimelineType type, const ojson& data, int limit,
                                                const Options& paging);
  // The account's timeline cache, or null when it has none.
  virtual std::shared_ptr<TimelineCache> timeline_cache() { return nullptr; }

  // --- the timelines' own live streams ---------------------------------------
  // What they connect with; null: this account's timelines do not stream.
  virtual std::shared_ptr<TimelineStreamServices> stream_services() { return nullptr; }

  // --- threads of posts and long loads ------------------------------------------
  // The posts above and below a post in its thread, `thread_id` being the
  // post's own id (a mention's post, not its notification). Both lists are
  // empty when the thread cannot be read.
  virtual StatusContext thread_context(const UniversalStatus& post, const std::string& thread_id);
  // A post of the account's server: from the loaded timelines, else read
  // from the server; null when it cannot be found.
  virtual StatusPtr find_status(const std::string& id);
  // A post read from another Mastodon server (marked as coming from
  // there); null when it cannot be read or the account has no such reader.
  virtual StatusPtr remote_status(const std::string& instance_url, const std::string& id);
  // Waits between two passes of a long load; false when `stop` came first.
  virtual bool pause(std::string_view purpose, std::chrono::milliseconds delay, std::stop_token stop);
  // Until when the account's server asked not to be asked again, if it did.
  virtual std::optional<std::chrono::system_clock::time_point> server_paused_until() { return std::nullopt; }
};

// The fetch bound to a timeline: takes `limit`, `since_id`, `max_id` and
// gives the items newest first; raises on failure.
using TimelineFetch = std::function<std::vector<TimelineItem>(const ojson& kwargs)>;

// --- the merge -----------------------------------------------------------------
// What a merge changes of a timeline: its shown items, its filtered-out
// list (kept while a local filter is applied), the keys of every item it
// has seen and its cursor.
struct MergeState {
  std::vector<TimelineItem>& items;
  std::optional<std::vector<TimelineItem>>& unfiltered;
  std::unordered_set<std::string>& keys;
  int& index;
};

// How the items arrive.
struct MergeRequest {
  bool back = false;      // an older page
  bool pushed = false;    // pushed by a stream, not fetched
  bool first = false;     // the first load
  bool reversed = false;  // oldest first on screen
  // Whether the local filter shows an item; unset: every item shows.
  std::function<bool(const TimelineItem&)> shows;
};

struct MergeOutcome {
  std::vector<TimelineItem> new_items;  // the items not seen before, in page order
  std::vector<TimelineItem> shown;      // those of them now shown, in display order
};

// Adds the items not seen before to the state: a refresh and a pushed item
// at the newest end, an older page and the first load at the oldest end;
// items a server filter hides are only remembered, items the local filter
// hides go to the filtered-out list alone. The cursor stays on its item
// (the first load puts it on the newest one). Touches nothing else.
MergeOutcome merge_items(MergeState state, const std::vector<TimelineItem>& incoming,
                         const MergeRequest& request);

// One ordered list of items of one account.
class Timeline : public std::enable_shared_from_this<Timeline> {
 public:
  // Builds the timeline and starts its first load on a worker thread (a
  // thread timeline is built at once, on the calling thread).
  static std::shared_ptr<Timeline> create(std::shared_ptr<TimelineAccount> account, std::string name,
                                          TimelineType type, ojson data = nullptr, UserPtr user = nullptr,
                                          StatusPtr status = nullptr, bool silent = false);
  // Builds it without starting anything (the caller loads it).
  static std::shared_ptr<Timeline> make(std::shared_ptr<TimelineAccount> account, std::string name,
                                        TimelineType type, ojson data = nullptr, UserPtr user = nullptr,
                                        StatusPtr status = nullptr, bool silent = false);
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // --- loading ------------------------------------------------------------
  // The one way items arrive: a refresh, an older page (`back`) or pushed
  // `items`. False when refused (hidden, or a fetch already running).
  std::optional<bool> load(bool back = false, bool speech = false, std::vector<TimelineItem> items = {});
  // Back to the first-load state, then a new first load on a worker.
  void reset();
  // Starts `load()` on a worker holding this timeline.
  void load_async(bool back = false, bool speech = false);

  // --- filling a gap and loading the history ----------------------------------
  // What one pass of load here brought.
  struct LoadHereResult {
    int count = 0;                // new items
    bool found_existing = false;  // the known items were reached (the gap is closed)
  };
  // Loads the items older than the current one into the place right below
  // it (right above it when the order is reversed), up to the items the
  // timeline already holds. Refused ({0, false}) when hidden, while another
  // fetch runs, and on a timeline whose server pages by cursor, where an id
  // to page below would be ignored.
  LoadHereResult load_here(bool speech = true);
  // Repeats load here until the gap is closed, then repeats older pages
  // until the server has nothing older; both speak their progress, pace
  // themselves to the server's rate limits and end at stop_loading_all().
  void load_all_here();
  void load_all_previous();
  // The running loop ends before its next pass (and leaves a wait at once).
  void stop_loading_all();
  bool loading_all_active() const { return loading_all_active_; }
  // Whether load here can page this timeline (see load_here).
  bool pages_by_id() const;
  // The commands of the main window: a running load-all loop is stopped;
  // otherwise the load (the loop, with the `load_all_previous` preference)
  // starts on a worker.
  void older_command();
  void load_here_command();

  // --- deletes and edits (the user stream, the delete command) ---------------
  // Takes the first item whose own id is `id` out of the timeline (the
  // filtered-out list too), with the cursor kept on the item it was on, or
  // on the new last one when that item was the last. True when found.
  bool remove_item(const std::string& id);
  // Takes every copy of the post `id` out of the timeline (the filtered-out
  // list too): a post item whose id, original post id or scheduled id it
  // is. The cursor stays on the same item, or the nearest one. True when
  // any was found.
  bool remove_post(const std::string& id);
  // Puts an edited post in the place of the first item with its id (the
  // filtered-out list too). True when found.
  bool replace_item(const StatusPtr& updated);

  // --- the timeline cache ------------------------------------------------------
  // (type, name, data key) when the account has a timeline cache.
  std::optional<CachedTimelineKey> get_cache_key() const;
  void clear_cache();
  // Fills the timeline from the cache; false when there was nothing to use.
  bool load_from_cache();
  // The newest items to the cache (on the caller's thread).
  void cache_timeline();
  // `_cache_timeline` on a worker holding this timeline.
  void cache_async();

  // --- display strings, speech and sounds -----------------------------------
  // The one-line texts of the shown items, in display order; only items
  // without a text are rendered. `get_shared` hands out the timeline's own
  // list without copying it (a list with many thousand rows).
  std::vector<std::string> get();
  std::shared_ptr<const std::vector<std::string>> get_shared();
  void invalidate_display_cache();
  std::vector<std::string> prepare(const std::vector<TimelineItem>& items);
  void read_items(const std::vector<TimelineItem>& items);
  void play(const std::vector<TimelineItem>& items = {});
  void toggle_read();
  void toggle_mute();
  void hide_tl();
  void unhide_tl();

  // --- positions ------------------------------------------------------------
  void mark_position_moved() { position_moved_ = true; }
  bool sync_position_from_server();
  bool sync_position_to_server();
  bool sync_local_position();

  // --- threads ----------------------------------------------------------------
  // Asks every worker of the timeline to stop (closing the timeline).
  void stop();
  // Waits until no worker of the timeline runs.
  void wait_idle();

  // --- what the timeline holds (each read or change under its lock) ----------
  // The shown items in display order and the cursor, taken together.
  struct View {
    std::vector<TimelineItem> items;
    int index = 0;
  };
  View view() const;
  // The one-line texts of the shown items (only items without a text are
  // rendered) and the cursor, kept inside them, taken together: what the
  // item list shows.
  struct Screen {
    std::shared_ptr<const std::vector<std::string>> lines;
    int index = 0;
  };
  Screen screen();
  std::vector<TimelineItem> items_snapshot() const;
  int index_snapshot() const;
  std::size_t size() const;
  // The item under the cursor, if there is one.
  std::optional<TimelineItem> current_item() const;
  // Puts the cursor on `row`: false (and nothing changes) when there is no
  // such row. `by_user`: the user moved it, so the position is saved.
  bool select(int row, bool by_user = true);
  // Asks `find` for a row over the shown items and the cursor, taken under
  // the lock, and puts the cursor there as the program's move (the user's
  // position is not marked as moved). The row, or nothing.
  std::optional<int> move_cursor(
      const std::function<std::optional<int>(const std::vector<TimelineItem>& items, int index)>& find);
  // Puts `items` in place of the shown ones and the cursor on `index` (a
  // list restored as a whole); the keys seen are those of `items`.
  void replace_items(std::vector<TimelineItem> items, int index = 0);
  // The first post item whose post has the id `id`, else null.
  StatusPtr find_post(std::string_view id) const;
  // Calls `visit` on every shown item; when any call returns true (it
  // changed the item's record), the display texts are made again.
  void update_items(const std::function<bool(const TimelineItem&)>& visit);
  // The local filter. Applying one keeps every item aside and shows those
  // it lets through, the cursor staying on its item when that one shows.
  std::optional<TimelineFilterSettings> filter_settings() const;
  void apply_filter(const TimelineFilterSettings& settings);
  // The filter window's steps. The copy of every item is made from the
  // shown ones when missing; otherwise shown items with an id it lacks are
  // added at its end, so nothing shown is lost by a later apply.
  void sync_unfiltered();
  // Shows every item again and forgets the filter and the copy; the cursor
  // stays on the post it was on (row 0 when it has none).
  void clear_filter();
  bool is_filtered() const;
  // Every item, hidden ones too, while a local filter is applied.
  std::optional<std::vector<TimelineItem>> unfiltered_snapshot() const;
  // The ids of the members of a list timeline.
  std::vector<std::string> members_snapshot() const;
  void set_members(std::vector<std::string> ids);
  // Whether an item with this key was merged and is still the timeline's.
  bool has_seen(const std::string& key) const;
  // The id of the cached cursor while it waits to be found after a start
  // from the cache.
  std::optional<std::string> pending_position() const;
  // The id last sent to or read from the server's marker.
  std::optional<std::string> last_synced_id() const;
  // Turns the items (and the filtered-out ones) round, the cursor staying
  // on its item.
  void reverse_order();
  bool is_loading() const { return loading_; }
  bool is_initial() const { return initial; }
  // The user of a user timeline; found on a worker, so read it this way.
  UserPtr user_snapshot() const;

  // --- fields -----------------------------------------------------------------
  std::shared_ptr<TimelineAccount> account;
  Application& app;
  std::string name;
  TimelineType type;
  ojson data;
  UserPtr user;
  StatusPtr status;
  bool removable = false;
  std::atomic<bool> initial{true};
  std::atomic<bool> mute{false};
  std::atomic<bool> read{false};
  std::atomic<bool> hide{false};
  ojson update_kwargs;
  ojson prev_kwargs;
  TimelineFetch func;
  std::string remote_url;
  std::string remote_username;
  std::optional<std::string> remote_filter;

  // The data part of the cache key, and what the cache holds for this type.
  nlohmann::json get_timeline_data_key() const;
  CacheItemKind get_item_type() const;

  // The username of a user timeline and its filter word, if any.
  std::string username;
  std::optional<std::string> user_filter;

  // --- used by the merge; public for the account object -------------------------
  // Whether the local filter (when one is applied) lets the item show.
  bool passes_local_filter(const TimelineItem& item) const;
  std::vector<TimelineItem> fetch_multiple_pages(const ojson& arguments, int pages);
  bool should_use_cache() const;
  std::string error_name() const;
  bool reversed() const;

  // --- the timeline's own live stream (Mastodon list, local, federated and
  // hashtag search timelines) ------------------------------------------------------
  // Whether this timeline keeps a stream of its own.
  bool supports_streaming() const;
  // The address it streams from, or nothing when it cannot stream.
  std::optional<std::string> stream_endpoint() const;
  // Starts the stream once the `streaming` preference is on; nothing while
  // one runs or an earlier thread has not ended yet.
  void start_stream();
  // Asks the stream to end; its thread leaves within a second.
  void stop_stream();
  // Waits for the stream's thread to end (after stop_stream).
  void join_stream();
  bool stream_running() const { return stream_alive_; }
  std::atomic<bool> stream_started{false};
  std::mutex stream_lock;

  struct Key {};
  Timeline(Key, std::shared_ptr<TimelineAccount> account, std::string name, TimelineType type, ojson data,
           UserPtr user, StatusPtr status, bool silent);

 private:
  // The timeline's state; everything below up to the workers is read and
  // changed under `lock_`, which is never held across a request, a file
  // write, speech or a sound.
  mutable std::mutex lock_;
  std::vector<TimelineItem> items_;
  int index_ = 0;
  std::unordered_set<std::string> item_keys_;
  std::vector<std::string> members_;
  std::optional<std::string> last_synced_id_;
  std::optional<std::string> cached_position_id_;
  std::optional<TimelineFilterSettings> filter_settings_;
  std::optional<std::vector<TimelineItem>> unfiltered_items_;
  bool is_filtered_ = false;
  std::shared_ptr<const std::vector<std::string>> display_lines_;
  std::atomic<bool> loading_{false};
  std::atomic<bool> stop_loading_all_{false};
  std::atomic<bool> loading_all_active_{false};
  std::atomic<bool> position_moved_{false};

  // --- a load-here run: from its first pass to its end (under `lock_`) -------
  struct LoadHereRun {
    std::string anchor_id;
    int anchor_index = 0;
    int inserted = 0;
    std::optional<int> oldest_index;
    std::string paging_point;
  };
  std::optional<LoadHereRun> load_here_run_;
  // What the last older-page load brought: the page as the server sent
  // it, and how many of its items were new.
  struct PageOutcome {
    std::size_t fetched = 0;
    std::size_t fresh = 0;
    std::string last_id;
  };
  PageOutcome last_page_;
  // Wakes the wait between the passes of a load-all loop.
  std::stop_source loop_stop_;
  std::mutex loop_mutex_;

  // The thread of a thread timeline, built anew.
  std::optional<bool> load_thread(bool speech);
  std::vector<TimelineItem> build_thread(int& source_position);
  std::vector<TimelineItem> reply_chain(const StatusPtr& post);
  // One pass of load here; `in_loop`: failures are raised for the loop.
  LoadHereResult do_load_here(bool speech, bool in_loop);
  void move_to_oldest_loaded();
  // Runs one pass of a loop, waiting out the server's rate limit (said
  // once per loop) and trying again; raises any other failure.
  template <class Pass>
  auto paced_pass(Pass&& pass, bool& told_wait);

  // The texts of the shown items, rendering those without one; the caller
  // holds the lock.
  std::shared_ptr<const std::vector<std::string>> lines_locked();

  // `in_loop` (a load-all loop): a failed fetch is passed to the caller
  // instead of reported, and the loop saves the cache once at its end.
  std::optional<bool> do_load(bool back, bool speech, std::vector<TimelineItem> items, bool in_loop = false);
  // The local filter's answer for an item, `my_id` being the signed-in
  // user's id; the caller holds the lock.
  bool shows_locked(const TimelineItem& item, const std::string& my_id) const;
  // Whether the home marker is kept in step with the server.
  bool marker_sync_on() const;
  void end_initial_load();
  void apply_ready_rule();
  void on_fetch_failed(const std::exception& error);
  void bind_fetch();
  void start_worker(std::function<void(std::stop_token)> work);
  void refresh_after_cache();

  std::stop_source stop_;
  std::mutex workers_mutex_;
  std::condition_variable workers_done_;
  int workers_ = 0;
  bool user_looked_up_ = false;

  // --- the stream's thread ------------------------------------------------------
  void run_stream(std::stop_token stop);
  void handle_stream_event(const StreamEvent& event);
  std::atomic<bool> stream_alive_{false};
  // Declared last, so that it is joined before anything it uses goes.
  std::jthread stream_thread_;
};

// Reverses every given timeline in place (the `reversed` preference
// changed), keeping each one's current item.
void reverse(const std::vector<std::shared_ptr<Timeline>>& timelines);
// The same for every timeline of every account of the application; the
// current timeline's list is then shown again.
void reverse(Application& app);

// Builds a timeline (not silently) and hands it back for the account to
// append to its list.
std::shared_ptr<Timeline> add(std::shared_ptr<TimelineAccount> account, std::string name, TimelineType type,
                              ojson data = nullptr, UserPtr user = nullptr);

}  // namespace quelto
