/*
 * Keeps one timeline of an account: its items, its cursor, its local filter, its cache and the
 * fetching for its type. Timeline::create builds the timeline, which binds `func` to the backend
 * call for its type. It then starts the first load: a thread is built at once, cached items are
 * shown and then refreshed, and anything else is loaded on a worker. do_load fetches outside
 * `lock_`, merges through merge_items under it (deduplicating by item_key, filtering and shifting
 * the cursor), and only after releasing the lock speaks, plays sounds and syncs positions.
 * Detached workers each hold a shared_ptr and a token from `stop_`. Display texts are cached per
 * item under one global mutex and per timeline in display_lines_, which every change to the items
 * resets.
 */
#include "accounts/timeline.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <thread>

#include "app/account.h"
#include "app/application.h"
#include "app/error_report.h"
#include "base/speech.h"
#include "net/http_client.h"

namespace quelto {

namespace {

// One mutex guards the kDisplayCache mark of every item in every timeline, because the mark lives
// in the item's extras rather than in a timeline.
std::mutex& display_cache_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A null pointer in any alternative gives nullptr, and each caller skips such an item.
Extras* extras_of(const TimelineItem& item) {
  return std::visit([](const auto& ptr) -> Extras* { return ptr ? &ptr->extras : nullptr; }, item);
}

// A null item gives an empty id; focused_id treats that as no id, and merges key such an item by
// the empty string.
std::string item_id(const TimelineItem& item) {
  return std::visit([](const auto& ptr) -> std::string { return ptr ? ptr->id : std::string(); }, item);
}

bool is_one_of(TimelineType type, std::initializer_list<TimelineType> types) {
  for (TimelineType t : types)
    if (type == t) return true;
  return false;
}

// Gives nothing when data is not an object, when the member is missing or when it is not a string.
std::optional<std::string> text_option(const ojson& data, const char* member) {
  if (!data.is_object()) return std::nullopt;
  auto it = data.find(member);
  if (it == data.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Paging options as a backend takes them (everything but `limit`).
Options paging_of(const ojson& kwargs) {
  // Only since_id and max_id are passed on, and a null value is left out:
  // {"limit":40,"max_id":null} gives {}.
  Options paging = Options::object();
  for (const char* key : {"since_id", "max_id"}) {
    auto it = kwargs.find(key);
    if (it != kwargs.end() && !it->is_null()) paging[key] = *it;
  }
  return paging;
}

int limit_of(const ojson& kwargs) {
  auto it = kwargs.find("limit");
  // Falls back to 40 when "limit" is missing or is not an integer, for example when it is the text
  // "40".
  return it != kwargs.end() && it->is_number_integer() ? it->get<int>() : 40;
}

template <class Ptr>
std::vector<TimelineItem> as_items(std::vector<Ptr> list) {
  // Moves each pointer into a TimelineItem. The list is taken by value, so nothing is moved out of
  // the caller's vector.
  return {std::make_move_iterator(list.begin()), std::make_move_iterator(list.end())};
}

bool is_pinned(const TimelineItem& item) {
  auto post = item_status(item);
  if (!post) return false;
  // A post is pinned by its own field or by the kPinned mark; a non-status item never is.
  return post->pinned || post->extras.get_bool(mark::kPinned).value_or(false);
}

std::string scheduled_time(const TimelineItem& item) {
  auto post = item_status(item);
  if (!post) return {};
  // The kScheduledAt mark wins over the scheduled_at field. A post with neither gives "", so it
  // sorts before every timed post in do_load's stable sort.
  if (auto at = post->extras.get_text(mark::kScheduledAt)) return *at;
  if (auto field = post->read_field("scheduled_at"))
    if (auto text = field->text()) return std::string(*text);
  return {};
}

// Whether a failure says the timeline's source is gone for good (a
// deleted list, user or post), not a passing trouble.
bool says_gone(const std::exception& error) {
  Failure failure = Failure::of(error);
  // 404 and 410 always count as gone. Otherwise only a failure without a status counts, and only
  // when its lowercased text contains "not found": a 500 whose text says "Not Found" does not.
  if (failure.status && (*failure.status == 404 || *failure.status == 410)) return true;
  std::string text = failure.text;
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return !failure.status && text.find("not found") != std::string::npos;
}

}  // namespace

// --- items -------------------------------------------------------------------

std::string item_key(const TimelineItem& item) {
  // A scheduled post is keyed by its scheduled id, so merges and removals deduplicate it by that
  // id rather than by its post id.
  if (auto post = item_status(item))
    if (auto scheduled = post->extras.get_text(mark::kScheduledId)) return *scheduled;
  return item_id(item);
}

// A post is rejected only when one of its "filtered" results carries a filter whose filter_action
// is "hide". Entries that are not objects are skipped, and any other action such as "warn" lets
// the post through. Non-status items always pass.
bool passes_server_filter(const TimelineItem& item) {
  auto post = item_status(item);
  if (!post) return true;
  const auto filtered = post->platform_data.member("filtered");
  if (!filtered || !filtered->is_array()) return true;
  for (const auto& result : *filtered) {
    if (!result.is_object()) continue;
    auto filter = result.find("filter");
    if (filter == result.end() || !filter->is_object()) continue;
    auto action = filter->find("filter_action");
    if (action != filter->end() && action->is_string() && action->get<std::string>() == "hide") return false;
  }
  return true;
}

StatusPtr item_status(const TimelineItem& item) {
  if (const auto* post = std::get_if<StatusPtr>(&item)) return *post;
  return nullptr;
}

std::optional<std::string> display_cache_of(const TimelineItem& item) {
  std::lock_guard lock(display_cache_mutex());
  auto* extras = extras_of(item);
  return extras ? extras->get_text(mark::kDisplayCache) : std::nullopt;
}

void set_display_cache(const TimelineItem& item, const std::string& text) {
  std::lock_guard lock(display_cache_mutex());
  if (auto* extras = extras_of(item)) extras->set(mark::kDisplayCache, text);
}

void clear_display_cache(const TimelineItem& item) {
  std::lock_guard lock(display_cache_mutex());
  if (auto* extras = extras_of(item)) extras->erase(mark::kDisplayCache);
}

// Uses the backend's look-up by name when it has one, and otherwise the first hit of a one-result
// user search. Any exception gives nullptr, so the user fetch then falls back to the handle.
UserPtr TimelineAccount::lookup_user(const std::string& handle) {
  try {
    auto& backend = this->backend();
    if (backend.has_operation("lookup_user_by_name")) return backend.lookup_user_by_name(handle);
    auto found = backend.search_users(handle, 1);
    return found.empty() ? nullptr : found.front();
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::vector<TimelineItem> TimelineAccount::fetch_other(TimelineType type, const ojson&, int, const Options&) {
  // This is the default for types that have no fetch of their own. The exception reaches do_load,
  // which reports it through on_fetch_failed.
  throw UnsupportedOperation("the " + std::string(timeline_type_name(type)) + " timeline");
}

// --- the merge ------------------------------------------------------------------

MergeOutcome merge_items(MergeState state, const std::vector<TimelineItem>& incoming,
                         const MergeRequest& request) {
  MergeOutcome out;
  const bool rev = request.reversed;
  // A first load or an older page, when not pushed, is added at the old end in the order it
  // arrives; newer items are added at the new end.
  const bool at_old_end = !request.pushed && (request.back || request.first);
  // One item at the front or the end; true when it is shown.
  auto add = [&](const TimelineItem& item, bool to_front) {
    if (!passes_server_filter(item)) return false;
    if (state.unfiltered) {
      auto& list = *state.unfiltered;
      list.insert(to_front ? list.begin() : list.end(), item);
    }
    if (request.shows && !request.shows(item)) return false;
    state.items.insert(to_front ? state.items.begin() : state.items.end(), item);
    return true;
  };
  for (const auto& item : incoming) {
    // A key already known is skipped, whether it was merged earlier or repeated within this batch.
    // new_items keeps every new item, even those that are filtered out.
    if (!state.keys.insert(item_key(item)).second) continue;
    out.new_items.push_back(item);
    // The batch arrives newest first. When reversed, each older item goes to the front, so the
    // oldest ends on top; otherwise it is appended. `shown` is built in display order.
    if (at_old_end && add(item, rev)) out.shown.insert(rev ? out.shown.begin() : out.shown.end(), item);
  }
  if (out.new_items.empty()) return out;
  // Newer items are added from the oldest up: [C,B,A] with the newest on top inserts A, then B,
  // then C at the front, giving C,B,A above the old items.
  if (!at_old_end)
    // Oldest first, so the newest ends at the newest end.
    for (auto it = out.new_items.rbegin(); it != out.new_items.rend(); ++it)
      if (add(*it, !rev)) out.shown.insert(rev ? out.shown.end() : out.shown.begin(), *it);
  const int count = static_cast<int>(out.shown.size());
  // A first load puts the cursor on the newest item: row 0, or the last row when reversed. Items
  // added above the cursor shift it by the count shown, which keeps it on the same item: index 3
  // with 2 new rows on top becomes 5.
  if (request.first)
    state.index = rev ? std::max(0, static_cast<int>(state.items.size()) - 1) : 0;
  else if ((!request.back && !rev) || (request.back && rev))
    state.index += count;
  return out;
}

// --- construction ---------------------------------------------------------------

std::shared_ptr<Timeline> Timeline::make(std::shared_ptr<TimelineAccount> account, std::string name,
                                         TimelineType type, ojson data, UserPtr user, StatusPtr status,
                                         bool silent) {
  // make only builds the timeline and passes the Key tag that the constructor requires; create
  // also starts the loads.
  return std::make_shared<Timeline>(Key{}, std::move(account), std::move(name), std::move(type),
                                    std::move(data), std::move(user), std::move(status), silent);
}

std::shared_ptr<Timeline> Timeline::create(std::shared_ptr<TimelineAccount> account, std::string name,
                                           TimelineType type, ojson data, UserPtr user, StatusPtr status,
                                           bool silent) {
  auto tl = make(std::move(account), std::move(name), std::move(type), std::move(data), std::move(user),
                 std::move(status), silent);
  // List members are fetched on a worker. A failure leaves members_ as it was, and the list id is
  // the string data or else its JSON text.
  if (tl->type == TimelineType::list && tl->account->backend().supports_feature("lists")) {
    tl->start_worker([tl](std::stop_token stop) {
      try {
        auto users = tl->account->backend().get_list_members(
            tl->data.is_string() ? tl->data.get<std::string>() : tl->data.dump());
        // When a stop arrives during the request, the result is dropped instead of being written
        // into a closing timeline.
        if (stop.stop_requested()) return;
        std::vector<std::string> ids;
        for (const auto& u : users)
          if (u) ids.push_back(u->id);
        std::lock_guard lock(tl->lock_);
        tl->members_ = std::move(ids);
      } catch (const std::exception&) {
        // Posts of the list still arrive by its fetches.
      }
    });
  }
  // A timeline that has cached items shows them at once and refreshes
  // behind them; any other starts with a first load.
  if (tl->type == TimelineType::conversation)
    // A thread is built at once, so that the window that opens it shows it
    // (and says where the post is) as it selects the new timeline.
    tl->load();
  else if (tl->should_use_cache() && tl->load_from_cache())
    tl->start_worker([tl](std::stop_token) { tl->refresh_after_cache(); });
  else
    tl->load_async();
  return tl;
}

Timeline::Timeline(Key, std::shared_ptr<TimelineAccount> owner, std::string timeline_name,
                   TimelineType timeline_type, ojson timeline_data, UserPtr timeline_user,
                   StatusPtr timeline_status, bool silent)
    : account(std::move(owner)),
      app(account->app()),
      name(std::move(timeline_name)),
      type(timeline_type),
      data(std::move(timeline_data)),
      user(std::move(timeline_user)),
      status(std::move(timeline_status)) {
  auto& backend = account->backend();
  auto me = backend.me();
  const std::string my_id = me ? me->id : std::string();

  // Mute, autoread and hidden are restored per account id and timeline name.
  if (auto saved = app.find_timeline_settings(my_id, name)) {
    mute = saved->mute;
    read = saved->read;
    hide = saved->hide;
  }

  // The built-in "Sent" user timeline neither plays the open sound nor becomes removable here.
  const bool sent = type == TimelineType::user && name == "Sent";
  if ((type == TimelineType::user && !sent) ||
      is_one_of(type, {TimelineType::conversation, TimelineType::search, TimelineType::list})) {
    if (!silent) account->play_sound("open");
    removable = true;
  }

  // The page size is 100 on a bluesky account, and otherwise the app's "count" preference (40 by
  // default). Both kwargs start with only the limit.
  int page = account->prefs().get<std::string>("platform_type", "mastodon") == "bluesky"
                 ? 100
                 : (app.prefs ? app.prefs->get<int>("count", 40) : 40);
  update_kwargs = ojson{{"limit", page}};
  prev_kwargs = ojson{{"limit", page}};

  // Every type except the four built-in ones and Sent becomes removable, so the earlier assignment
  // matters only for its sound.
  if (!is_one_of(type, {TimelineType::home, TimelineType::notifications, TimelineType::mentions,
                        TimelineType::conversations}) &&
      !sent)
    removable = true;
  if (is_one_of(type, {TimelineType::instance, TimelineType::remote_user}) && !silent)
    account->play_sound("open");
  // A type whose feature the backend lacks is hidden, so load returns at once without fetching.
  if ((type == TimelineType::conversations && !backend.supports_feature("direct_messages")) ||
      (type == TimelineType::list && !backend.supports_feature("lists")))
    hide = true;

  if (type == TimelineType::user) {
    // A user timeline's data is either an object with username and optional filter, or a bare
    // handle string.
    if (data.is_object()) {
      username = text_option(data, "username").value_or("");
      user_filter = text_option(data, "filter");
    } else if (data.is_string()) {
      username = data.get<std::string>();
    }
  }
  if (type == TimelineType::remote_user) {
    remote_url = text_option(data, "url").value_or("");
    remote_username = text_option(data, "username").value_or("");
    remote_filter = text_option(data, "filter");
  }
  bind_fetch();

  // A saved filter makes the timeline start filtered, with an empty unfiltered list that the
  // merges fill.
  if (auto saved = get_saved_filter(account->prefs(), timeline_type_name(type), data)) {
    filter_settings_ = *saved;
    unfiltered_items_.emplace();
    is_filtered_ = true;
  }
}

Timeline::~Timeline() {
  // Signals every token taken from stop_, which includes the tokens handed to workers.
  stop_.request_stop();
}

// Sets `func` to the fetch for this type. Each lambda takes the kwargs (limit and paging) and
// returns items newest first. The lambdas run on workers, and some of them capture `this` or the
// backend by reference.
void Timeline::bind_fetch() {
  auto* owner = account.get();
  auto& backend = owner->backend();
  const TimelineType t = type;
  if (t == TimelineType::home) {
    func = [&backend](const ojson& kw) {
      return as_items(backend.get_home_timeline(limit_of(kw), paging_of(kw)));
    };
  } else if (t == TimelineType::notifications) {
    func = [&backend](const ojson& kw) {
      return as_items(backend.get_notifications(limit_of(kw), paging_of(kw)));
    };
  } else if (t == TimelineType::mentions) {
    func = [&backend](const ojson& kw) {
      return as_items(backend.get_mentions(limit_of(kw), paging_of(kw)));
    };
  } else if (t == TimelineType::conversations) {
    func = [&backend](const ojson& kw) {
      std::vector<TimelineItem> items;
      // A conversation gets an id only when its "id" is a string; the whole JSON is kept as its
      // data.
      if (!backend.supports_feature("direct_messages")) return items;
      for (auto& conversation : backend.get_conversations(limit_of(kw), paging_of(kw))) {
        auto record = std::make_shared<ConversationRecord>();
        if (conversation.contains("id") && conversation["id"].is_string())
          record->id = conversation["id"].get<std::string>();
        record->data = std::move(conversation);
        items.emplace_back(std::move(record));
      }
      return items;
    };
  } else if (t == TimelineType::user) {
    func = [this, &backend](const ojson& kw) {
      // A user not known yet is looked up by handle before the first fetch,
      // since the server wants an id; only when that fails goes the handle.
      bool look_up = false;
      UserPtr who;
      {
        std::lock_guard lock(lock_);
        // user_looked_up_ is set under the lock before the request, so two fetches never both look
        // up. A failed look-up is not retried, and later fetches use the handle.
        look_up = !user && !user_looked_up_ && !username.empty();
        if (look_up) user_looked_up_ = true;
        who = user;
      }
      if (look_up) {
        // The look-up is a request: made outside the lock.
        UserPtr found = account->lookup_user(username);
        std::lock_guard lock(lock_);
        // A user set meanwhile by another thread is kept rather than overwritten.
        if (!user) user = found;
        who = user;
      }
      Options paging = paging_of(kw);
      if (user_filter) paging["filter"] = *user_filter;
      return as_items(backend.get_user_statuses(who ? who->id : username, limit_of(kw), paging));
    };
  } else if (t == TimelineType::list) {
    func = [this, &backend](const ojson& kw) {
      if (!backend.supports_feature("lists")) return std::vector<TimelineItem>{};
      std::string id = data.is_string() ? data.get<std::string>() : data.dump();
      return as_items(backend.get_list_timeline(id, limit_of(kw), paging_of(kw)));
    };
  } else if (t == TimelineType::search) {
    func = [this, &backend](const ojson& kw) {
      // Search pages only by max_id; since_id is dropped, so a refresh runs the whole query again.
      Options paging = Options::object();
      if (auto it = kw.find("max_id"); it != kw.end() && !it->is_null()) paging["max_id"] = *it;
      std::string query = data.is_string() ? data.get<std::string>() : std::string();
      return as_items(backend.search_statuses(query, limit_of(kw), paging));
    };
  } else {
    func = [this, owner](const ojson& kw) {
      Options paging = paging_of(kw);
      ojson argument = data;
      // A remote user is fetched with an object of url, username and optional filter, built from
      // the fields parsed in the constructor, instead of the raw data.
      if (type == TimelineType::remote_user) {
        argument = ojson{{"url", remote_url}, {"username", remote_username}};
        if (remote_filter) argument["filter"] = *remote_filter;
      }
      return owner->fetch_other(type, argument, limit_of(kw), paging);
    };
  }
}

// --- threads -------------------------------------------------------------------------

void Timeline::start_worker(std::function<void(std::stop_token)> work) {
  {
    // The count is raised before the thread starts, so a wait_idle called just after start_worker
    // already waits for this work.
    std::lock_guard lock(workers_mutex_);
    ++workers_;
  }
  // The worker owns a reference to the timeline (and so to its account):
  // closing the timeline asks it to stop and never frees what it uses.
  std::thread([self = shared_from_this(), work = std::move(work), token = stop_.get_token()]() {
    // Closing the timeline also cuts off the request the work waits for.
    TransferStopScope cancel_with_timeline(token);
    try {
      // A stop that was already asked for skips the work altogether. Exceptions are printed and
      // swallowed, and the count still falls afterwards.
      if (!token.stop_requested()) work(token);
    } catch (const std::exception& e) {
      std::cout << "Timeline worker error in " << self->name << ": " << e.what() << std::endl;
    }
    std::lock_guard lock(self->workers_mutex_);
    --self->workers_;
    self->workers_done_.notify_all();
  }).detach();
}

void Timeline::stop() {
  // The token goes first so that running workers see the stop before loading-all and the stream
  // are ended.
  stop_.request_stop();
  stop_loading_all();
  stop_stream();
}

void Timeline::wait_idle() {
  // Blocks until every worker started through start_worker has finished. Called from a worker, it
  // would wait on its own count and never return.
  std::unique_lock lock(workers_mutex_);
  workers_done_.wait(lock, [this] { return workers_ == 0; });
}

void Timeline::load_async(bool back, bool speech) {
  start_worker([this, back, speech](std::stop_token) { load(back, speech); });
}

// --- loading -------------------------------------------------------------------------

bool Timeline::reversed() const {
  // Reversed means the oldest item is on top; it is read anew on every call, so each load uses the
  // preference as it stands now.
  return app.prefs && app.prefs->get<bool>("reversed", false);
}

std::string Timeline::error_name() const {
  auto me = account->backend().me();
  return (me ? me->acct : std::string()) + "'s " + name;
}

bool Timeline::should_use_cache() const {
  // The cache is used when the preference is on (true by default), the account has an available
  // cache and the type is one of those listed; threads, conversations and scheduled never are.
  if (app.prefs && !app.prefs->get<bool>("timeline_cache_enabled", true)) return false;
  auto cache = account->timeline_cache();
  if (!cache || !cache->is_available()) return false;
  return is_one_of(type,
                   {TimelineType::feed, TimelineType::home, TimelineType::list, TimelineType::user,
                    TimelineType::local, TimelineType::pinned, TimelineType::search, TimelineType::instance,
                    TimelineType::mentions, TimelineType::bookmarks, TimelineType::federated,
                    TimelineType::favourites, TimelineType::remote_user, TimelineType::notifications});
}

nlohmann::json Timeline::get_timeline_data_key() const {
  // Only types whose content depends on `data` are keyed by it; the others get null and are keyed
  // by type and name alone. Dumping and parsing converts the ojson into nlohmann::json.
  if (!is_one_of(type, {TimelineType::user, TimelineType::list, TimelineType::search, TimelineType::feed,
                        TimelineType::instance, TimelineType::remote_user}))
    return nullptr;
  return nlohmann::json::parse(data.dump());
}

CacheItemKind Timeline::get_item_type() const {
  return type == TimelineType::notifications ? CacheItemKind::notification : CacheItemKind::status;
}

std::optional<CachedTimelineKey> Timeline::get_cache_key() const {
  if (!account->timeline_cache()) return std::nullopt;
  return TimelineCache::make_key(std::string(timeline_type_name(type)), name, get_timeline_data_key());
}

void Timeline::clear_cache() {
  auto cache = account->timeline_cache();
  if (cache && cache->is_available())
    cache->clear_timeline(std::string(timeline_type_name(type)), name, get_timeline_data_key());
}

// Returns false when the cache is missing or empty, or on any error, so create falls back to a
// fresh load.
bool Timeline::load_from_cache() {
  try {
    auto cache = account->timeline_cache();
    if (!cache) return false;
    const CacheItemKind kind = get_item_type();
    CachedTimeline cached =
        cache->load_timeline(std::string(timeline_type_name(type)), name, get_timeline_data_key(), kind);
    std::vector<TimelineItem> items;
    if (kind == CacheItemKind::notification) {
      // Mentions are dropped from cached notifications unless the account shows them there.
      const bool mentions = account->prefs().get<bool>("mentions_in_notifications", false);
      for (auto& n : cached.notifications)
        if (n && (mentions || n->type != "mention")) items.emplace_back(std::move(n));
    } else {
      for (auto& post : cached.statuses)
        if (post) items.emplace_back(std::move(post));
    }
    if (items.empty()) return false;
    {
      std::lock_guard lock(lock_);
      for (const auto& item : items) {
        // Cached items pass the same server filter as merged ones, and their keys are recorded so
        // the refresh that follows skips them.
        if (!passes_server_filter(item)) continue;
        item_keys_.insert(item_key(item));
        if (unfiltered_items_) {
          unfiltered_items_->push_back(item);
          if (passes_local_filter(item)) items_.push_back(item);
        } else {
          items_.push_back(item);
        }
      }
      std::int64_t last_index = -1;
      if (cached.metadata) {
        // since_id is restored so that the refresh asks only for newer items. Favourites,
        // bookmarks and scheduled are left out because they always fetch from the top.
        if (cached.metadata->since_id &&
            !is_one_of(type, {TimelineType::favourites, TimelineType::bookmarks, TimelineType::scheduled}))
          update_kwargs["since_id"] = *cached.metadata->since_id;
        cached_position_id_ = cached.metadata->last_position_id;
        last_index = cached.metadata->last_index;
      }
      const auto count = static_cast<std::int64_t>(items_.size());
      // The saved index is used when it is in range; otherwise the cursor goes to the top, or to
      // the bottom when reversed. A saved 50 with 30 items gives 0, or 29 when reversed.
      if (last_index >= 0 && last_index < count)
        index_ = static_cast<int>(last_index);
      else
        index_ = count == 0 || !reversed() ? 0 : static_cast<int>(count - 1);
      display_lines_.reset();
    }
    // This ends the first load, so the refresh after it is not a first load: its new items are
    // added and shift the cursor instead of resetting it.
    end_initial_load();
    apply_ready_rule();
    if (account->is_current(*this)) account->refresh_items();
    return true;
  } catch (const std::exception& error) {
    std::cout << "Cache load error for " << name << ": " << error.what() << std::endl;
    return false;
  }
}

// The refresh runs first. After it, notifications and mentions take their position from the
// account's saved ids, and the others from the cached position id, which is tried once and then
// cleared.
void Timeline::refresh_after_cache() {
  load();
  bool restored = false;
  int at = 0;
  if (is_one_of(type, {TimelineType::notifications, TimelineType::mentions})) {
    restored = sync_local_position();
  } else {
    std::lock_guard lock(lock_);
    if (cached_position_id_) {
      const std::string wanted = *cached_position_id_;
      auto it = std::find_if(items_.begin(), items_.end(),
                             [&](const TimelineItem& item) { return item_id(item) == wanted; });
      if (it != items_.end()) {
        index_ = static_cast<int>(it - items_.begin());
        restored = true;
      } else {
        std::cout << "Position restore: ID " << wanted << " not found in " << name << " (" << items_.size()
                  << " items)" << std::endl;
      }
      cached_position_id_.reset();
    }
  }
  at = index_snapshot();
  // The row is selected in the window only when a position was restored and this timeline is the
  // one shown.
  if (restored && account->is_current(*this)) account->select_item(at);
}

void Timeline::cache_timeline() {
  try {
    if (!should_use_cache()) return;
    auto cache = account->timeline_cache();
    if (!cache) return;
    const bool rev = reversed();
    // A negative limit preference is clamped to 0.
    const int limit = app.prefs ? std::max(0, app.prefs->get<int>("timeline_cache_limit", 1000)) : 1000;
    std::vector<TimelineItem> items;
    TimelineSaveOptions options;
    {
      std::lock_guard lock(lock_);
      // The unfiltered list is saved while filtering, so items the filter hides survive a restart.
      const auto& source = unfiltered_items_ && !unfiltered_items_->empty() ? *unfiltered_items_ : items_;
      if (source.empty()) return;
      const auto n = std::min(source.size(), static_cast<std::size_t>(limit));
      // Keeps the newest n items, which are at the end when reversed and at the start otherwise:
      // 1500 items with a limit of 1000 saves the last 1000 when reversed.
      if (rev)
        items.assign(source.end() - static_cast<std::ptrdiff_t>(n), source.end());
      else
        items.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n));
      // The index and position id refer to items_ as shown, even when the saved list is the
      // unfiltered one.
      options.last_index = index_;
      if (index_ >= 0 && index_ < static_cast<int>(items_.size()))
        options.last_position_id = item_id(items_[index_]);
    }
    options.limit = static_cast<std::size_t>(limit);
    options.oldest_first = rev;
    const auto data_key = get_timeline_data_key();
    if (get_item_type() == CacheItemKind::notification) {
      std::vector<NotificationPtr> list;
      for (const auto& item : items)
        if (auto n = std::get_if<NotificationPtr>(&item); n && *n) list.push_back(*n);
      cache->save_timeline(std::string(timeline_type_name(type)), name, data_key, list, options);
    } else {
      std::vector<StatusPtr> list;
      for (const auto& item : items)
        if (auto post = item_status(item)) list.push_back(std::move(post));
      cache->save_timeline(std::string(timeline_type_name(type)), name, data_key, list, options);
    }
  } catch (const std::exception& error) {
    std::cout << "Cache save error for " << name << ": " << error.what() << std::endl;
  }
}

void Timeline::cache_async() {
  start_worker([this](std::stop_token) { cache_timeline(); });
}

// --- deletes and edits ------------------------------------------------------------

bool Timeline::remove_item(const std::string& id) {
  // Removes the first item with this id. A removal above the cursor moves it up one; removing the
  // last row while on it moves to the new last row: 5 items, index 4, removing row 4 gives index
  // 3.
  std::lock_guard lock(lock_);
  auto has_id = [&](const TimelineItem& item) { return item_id(item) == id; };
  std::optional<std::string> key;
  auto it = std::find_if(items_.begin(), items_.end(), has_id);
  if (it != items_.end()) {
    const int at = static_cast<int>(it - items_.begin());
    const int count = static_cast<int>(items_.size());
    if (at < index_)
      index_ = std::max(0, index_ - 1);
    else if (at == index_ && index_ == count - 1)
      index_ = std::max(0, count - 2);
    key = item_key(*it);
    items_.erase(it);
  }
  // The filtered-out list too: clearing the filter must not bring it back.
  if (unfiltered_items_) {
    auto u = std::find_if(unfiltered_items_->begin(), unfiltered_items_->end(), has_id);
    if (u != unfiltered_items_->end()) {
      // The key is taken from the unfiltered copy when the item was not shown.
      if (!key) key = item_key(*u);
      unfiltered_items_->erase(u);
    }
  }
  if (!key) return false;
  // Forgetting the key lets the same item be merged again later.
  item_keys_.erase(*key);
  display_lines_.reset();
  return true;
}

bool Timeline::remove_post(const std::string& id) {
  if (id.empty()) return false;
  // A post is matched by its id, its original status id or its scheduled id, and every matching
  // row is removed, not only the first.
  auto names_post = [&](const TimelineItem& item) {
    auto post = item_status(item);
    if (!post) return false;
    return post->id == id || post->extras.get_text(mark::kOriginalStatusId) == id ||
           post->extras.get_text(mark::kScheduledId) == id;
  };
  std::lock_guard lock(lock_);
  bool found = false;
  const int before = index_;
  int removed_before = 0;
  std::vector<TimelineItem> kept;
  kept.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (names_post(items_[i])) {
      if (static_cast<int>(i) < before) ++removed_before;
      item_keys_.erase(item_key(items_[i]));
      found = true;
      continue;
    }
    kept.push_back(items_[i]);
  }
  if (found) {
    items_ = std::move(kept);
    const int count = static_cast<int>(items_.size());
    // The cursor moves up by the rows removed above it and is clamped: before 5 with 2 removed
    // above gives 3.
    index_ = count == 0 ? 0 : std::clamp(before - removed_before, 0, count - 1);
  }
  // The filtered-out list too: clearing the filter must not bring it back.
  if (unfiltered_items_) {
    auto gone = std::remove_if(unfiltered_items_->begin(), unfiltered_items_->end(), [&](const auto& item) {
      if (!names_post(item)) return false;
      item_keys_.erase(item_key(item));
      return true;
    });
    // Removing only filtered-out copies still counts as found.
    if (gone != unfiltered_items_->end()) found = true;
    unfiltered_items_->erase(gone, unfiltered_items_->end());
  }
  if (found) display_lines_.reset();
  return found;
}

bool Timeline::replace_item(const StatusPtr& updated) {
  if (!updated) return false;
  std::lock_guard lock(lock_);
  bool found = false;
  // Swaps in the first status with the same id in each list; item_keys_ is left as it is.
  auto swap_in = [&](std::vector<TimelineItem>& list) {
    auto it = std::find_if(list.begin(), list.end(), [&](const TimelineItem& item) {
      return std::holds_alternative<StatusPtr>(item) && item_id(item) == updated->id;
    });
    if (it == list.end()) return;
    *it = updated;
    found = true;
  };
  swap_in(items_);
  if (unfiltered_items_) swap_in(*unfiltered_items_);
  if (found) display_lines_.reset();
  return found;
}

UserPtr Timeline::user_snapshot() const {
  std::lock_guard lock(lock_);
  return user;
}

// No filter means every item passes. This takes the account's own id without the lock and then
// runs the same test as shows_locked.
bool Timeline::passes_local_filter(const TimelineItem& item) const {
  if (!filter_settings_) return true;
  auto me = account->backend().me();
  return shows_locked(item, me ? me->id : std::string());
}

bool Timeline::shows_locked(const TimelineItem& item, const std::string& my_id) const {
  if (!filter_settings_) return true;
  // Conversations and null pointers are always shown; posts and notifications go through
  // should_show_status with the account's own id.
  return std::visit(
      [&](const auto& ptr) {
        using T = std::decay_t<decltype(*ptr)>;
        if constexpr (std::is_same_v<T, ConversationRecord>)
          return true;
        else
          return !ptr || should_show_status(*ptr, filter_settings_, my_id);
      },
      item);
}

// Only the first page's failure reaches the caller; a later failure keeps the pages already
// fetched. Paging stops on an empty page, a short page or an empty last id. With size 40 and 3
// pages, pages of 40, 40 and 12 give 92 items.
std::vector<TimelineItem> Timeline::fetch_multiple_pages(const ojson& arguments, int pages) {
  ojson args = arguments;
  const int size = limit_of(args);
  std::vector<TimelineItem> all;
  for (int page = 0; page < pages; ++page) {
    std::vector<TimelineItem> got;
    if (page == 0) {
      got = func(args);
    } else {
      try {
        got = func(args);
      } catch (const std::exception&) {
        break;  // keep what the earlier pages brought
      }
    }
    if (got.empty()) break;
    std::string last = item_id(got.back());
    all.insert(all.end(), got.begin(), got.end());
    if (static_cast<int>(got.size()) < size || last.empty()) break;
    args["max_id"] = last;
  }
  return all;
}

std::optional<bool> Timeline::load(bool back, bool speech, std::vector<TimelineItem> items) {
  if (hide) {
    // A hidden timeline never fetches. It still ends its first load so that the account's
    // countdown is not held up.
    if (initial) end_initial_load();
    return false;
  }
  // Pushed items bypass the loading_ flag, so they are merged even while a fetch runs.
  if (!items.empty()) return do_load(back, speech, std::move(items));
  // Only one fetch runs at a time: a second call returns false at once. Release clears the flag on
  // every exit, exceptions included.
  if (loading_.exchange(true)) return false;
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{loading_};
  return do_load(back, speech, {});
}

// Every way a first load ends comes through here (a fetch, a cache start,
// a failure, a hidden timeline): the account's countdown hears of it once.
void Timeline::end_initial_load() {
  // initial is cleared before the account hears of the end, and the stream starts after it.
  initial = false;
  account->on_timeline_initial_load_complete(*this);
  start_stream();
}

void Timeline::apply_ready_rule() {
  // The account becomes ready when the last timeline in its list has loaded; earlier timelines
  // finishing do nothing, and once the account is ready this returns at once.
  if (account->ready()) return;
  auto list = account->timelines();
  if (!list.empty() && list.back().get() == this) {
    account->set_ready();
    account->play_sound("ready");
  }
}

void Timeline::on_fetch_failed(const std::exception& error) {
  // The failure is always reported, and a first load is ended so that the account's countdown
  // moves on.
  app.handle_error(error, error_name());
  if (initial) end_initial_load();
  // Only a definite answer that the source is gone closes the timeline; a
  // time-out, a rate limit or a server error leaves it for the next refresh.
  if (removable && says_gone(error)) {
    stop();
    account->remove_failed_timeline(shared_from_this());
  }
}

std::optional<bool> Timeline::do_load(bool back, bool speech, std::vector<TimelineItem> pushed,
                                      bool in_loop) {
  // A thread has no older pages: it is built whole, and again on a refresh.
  if (type == TimelineType::conversation) {
    // A thread has no older pages and takes no pushes.
    if (back || !pushed.empty()) return false;
    return load_thread(speech);
  }
  const bool pushing = !pushed.empty();
  const bool rev = reversed();
  const bool first = initial && !pushing;
  std::vector<TimelineItem> page;

  if (!pushing) {
    if (back) {
      std::lock_guard lock(lock_);
      const auto& source = unfiltered_items_ && !unfiltered_items_->empty() ? *unfiltered_items_ : items_;
      // Paging back with nothing loaded throws rather than fetching from the top.
      if (source.empty()) throw std::runtime_error("There is no older item to page from in " + name);
      // max_id is the oldest item held: the front when reversed, the back otherwise.
      prev_kwargs["max_id"] = item_id(rev ? source.front() : source.back());
    }
    // The "fetch_pages" preference is read with a floor of 1.
    int pages = app.prefs ? std::max(1, app.prefs->get<int>("fetch_pages", 1)) : 1;
    if (is_one_of(type, {TimelineType::favourites, TimelineType::bookmarks, TimelineType::scheduled})) {
      update_kwargs.erase("since_id");
      prev_kwargs.erase("since_id");
    }
    const bool single = app.prefs && app.prefs->get<bool>("single_api_on_startup", false);
    try {
      const ojson& args = back ? prev_kwargs : update_kwargs;
      // With single_api_on_startup, a first load makes one request with update_kwargs even when
      // several pages are configured.
      if ((first && single) || pages == 1)
        page = func(first && single ? update_kwargs : args);
      else
        page = fetch_multiple_pages(args, pages);
    } catch (const std::exception& error) {
      // Inside a loop, the caller handles the failure itself; this path alone rethrows it.
      if (in_loop) throw;
      on_fetch_failed(error);
      return std::nullopt;
    }
    if (type == TimelineType::scheduled)
      std::stable_sort(page.begin(), page.end(), [](const TimelineItem& a, const TimelineItem& b) {
        return scheduled_time(a) < scheduled_time(b);
      });
  }
  const std::vector<TimelineItem>& incoming = pushing ? pushed : page;

  // The authors go to the account's user cache, which guards itself.
  if (auto& users = account->backend().user_cache)
    for (const auto& item : incoming) {
      if (auto n = std::get_if<NotificationPtr>(&item); n && *n)
        users->add_users_from_notification(**n);
      else if (auto s = item_status(item))
        users->add_users_from_status(*s);
    }

  // The merge: under the lock, and nothing but the merge.
  auto me = account->backend().me();
  const std::string my_id = me ? me->id : std::string();
  MergeOutcome merged;
  bool filtered = false;
  {
    std::lock_guard lock(lock_);
    filtered = filter_settings_.has_value();
    MergeRequest request;
    request.back = back;
    request.pushed = pushing;
    request.first = first;
    request.reversed = rev;
    if (filter_settings_)
      request.shows = [this, &my_id](const TimelineItem& item) { return shows_locked(item, my_id); };
    merged = merge_items({items_, unfiltered_items_, item_keys_, index_}, incoming, request);
    if (back && !pushing)
      last_page_ = PageOutcome{page.size(), merged.new_items.size(),
                               page.empty() ? std::string() : item_id(page.back())};
    if (!merged.shown.empty()) display_lines_.reset();
    // since_id moves to the newest non-pinned item of a refresh, since pinned posts can head a
    // page out of date order. When every item is pinned, the first item is used.
    if (!pushing && !back && !merged.new_items.empty() &&
        !is_one_of(type, {TimelineType::favourites, TimelineType::bookmarks, TimelineType::scheduled}) &&
        !page.empty()) {
      auto newest = std::find_if(page.begin(), page.end(), [](const auto& i) { return !is_pinned(i); });
      update_kwargs["since_id"] = item_id(newest != page.end() ? *newest : page.front());
    }
  }

  // What the merge brings about, with the lock released: speech, sounds,
  // the list, the counters and the marker.
  const auto& new_items = merged.new_items;
  const auto& shown = merged.shown;
  if (new_items.empty()) {
    if (speech) speak("Nothing new.");
  } else {
    // Autoread speaks only the items that are shown, not those filtered out.
    if (read && !shown.empty()) read_items(shown);
    // The list is shown again only once the cursor has moved with its item,
    // so the highlighted row and the cursor never name different posts.
    if (account->is_current(*this)) account->refresh_items();
    const int count = static_cast<int>(shown.size());
    // A sound plays only when something new is shown and the timeline is neither muted nor hidden.
    if (!mute && !hide && count > 0) play(shown);
    if (app.prefs) {
      // Counted in the store without writing its file: every merge would
      // otherwise rewrite it; the store's next save carries the count.
      const auto received = static_cast<long long>(new_items.size());
      app.prefs->edit("statuses_received", [received](ojson& value) {
        value = (value.is_number_integer() ? value.get<long long>() : 0) + received;
      });
    }
    if (speech) {
      std::string text = std::to_string(new_items.size()) + " new item" + (new_items.size() == 1 ? "" : "s");
      if (filtered) text += ", " + std::to_string(count) + " shown";
      speak(text);
    }
  }

  bool moved = false;
  // On a first load the server marker is tried first. For notifications and mentions, the
  // account's saved id is tried after it and wins when found. The cache is then written and the
  // first load ended.
  if (first) {
    initial = false;
    if (!position_moved_) moved = sync_position_from_server();
    if (is_one_of(type, {TimelineType::notifications, TimelineType::mentions}))
      moved = sync_local_position() || moved;
    if (moved && account->is_current(*this)) account->select_item(index_snapshot());
    cache_async();
    end_initial_load();
  } else if (pushing) {
    // A pushed item arrives on the GUI thread: the marker is asked for on
    // a worker, never here.
    if (!position_moved_ && marker_sync_on())
      start_worker([this](std::stop_token) {
        if (!position_moved_ && sync_position_from_server() && account->is_current(*this))
          account->select_item(index_snapshot());
      });
  } else {
    if (!position_moved_) moved = sync_position_from_server();
    if (moved && account->is_current(*this)) account->select_item(index_snapshot());
    // An older page is cached at once, except inside a loop.
    if (back && !in_loop) cache_async();
  }
  apply_ready_rule();
  // Every path through a fetch returns nothing; false comes only from loads that were skipped.
  return std::nullopt;
}

void Timeline::reset() {
  {
    std::lock_guard lock(lock_);
    items_.clear();
    if (unfiltered_items_) unfiltered_items_->clear();
    item_keys_.clear();
    update_kwargs.erase("since_id");
    prev_kwargs.erase("max_id");
    index_ = 0;
    initial = true;
    display_lines_.reset();
  }
  load_async();
}

std::vector<TimelineItem> Timeline::items_snapshot() const {
  std::lock_guard lock(lock_);
  return items_;
}

int Timeline::index_snapshot() const {
  std::lock_guard lock(lock_);
  return index_;
}

Timeline::View Timeline::view() const {
  // Items and index are copied under one lock, so they always agree.
  std::lock_guard lock(lock_);
  return View{items_, index_};
}

std::size_t Timeline::size() const {
  std::lock_guard lock(lock_);
  return items_.size();
}

std::optional<TimelineItem> Timeline::current_item() const {
  std::lock_guard lock(lock_);
  if (index_ < 0 || index_ >= static_cast<int>(items_.size())) return std::nullopt;
  return items_[static_cast<std::size_t>(index_)];
}

bool Timeline::select(int row, bool by_user) {
  std::lock_guard lock(lock_);
  if (row < 0 || row >= static_cast<int>(items_.size())) return false;
  index_ = row;
  // A move by the user sets position_moved_. This lets sync_position_to_server send the position
  // and keeps the server marker from overriding it.
  if (by_user) position_moved_ = true;
  return true;
}

std::optional<int> Timeline::move_cursor(
    const std::function<std::optional<int>(const std::vector<TimelineItem>& items, int index)>& find) {
  std::lock_guard lock(lock_);
  auto row = find(items_, index_);
  // The row found is checked against the list again, so a finder's bad row leaves the cursor where
  // it was.
  if (!row || *row < 0 || *row >= static_cast<int>(items_.size())) return std::nullopt;
  index_ = *row;
  return row;
}

void Timeline::replace_items(std::vector<TimelineItem> items, int index) {
  std::lock_guard lock(lock_);
  // Keys are rebuilt from the new items only. The unfiltered list is left untouched, and `index`
  // is stored unchecked.
  items_ = std::move(items);
  item_keys_.clear();
  for (const auto& item : items_) item_keys_.insert(item_key(item));
  index_ = index;
  display_lines_.reset();
}

StatusPtr Timeline::find_post(std::string_view id) const {
  std::lock_guard lock(lock_);
  for (const auto& item : items_)
    if (StatusPtr post = item_status(item); post && post->id == id) return post;
  return nullptr;
}

// visit may change what the items point to and returns true when it did, which makes the texts be
// rendered again.
void Timeline::update_items(const std::function<bool(const TimelineItem&)>& visit) {
  std::lock_guard lock(lock_);
  bool changed = false;
  for (const auto& item : items_)
    if (visit(item)) changed = true;
  if (changed) display_lines_.reset();
}

std::optional<TimelineFilterSettings> Timeline::filter_settings() const {
  std::lock_guard lock(lock_);
  return filter_settings_;
}

namespace {

// The id of the item under the cursor, when it has one.
std::optional<std::string> focused_id(const std::vector<TimelineItem>& items, int index) {
  // Gives nothing when the index is out of range or the item has no id.
  if (index < 0 || index >= static_cast<int>(items.size())) return std::nullopt;
  std::string id = item_id(items[static_cast<std::size_t>(index)]);
  if (id.empty()) return std::nullopt;
  return id;
}

// The row of the first item with that id; row 0 when there is none.
int row_of(const std::vector<TimelineItem>& items, const std::optional<std::string>& id) {
  if (!id) return 0;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (item_id(items[i]) == *id) return static_cast<int>(i);
  return 0;
}

}  // namespace

void Timeline::apply_filter(const TimelineFilterSettings& settings) {
  auto me = account->backend().me();
  const std::string my_id = me ? me->id : std::string();
  std::lock_guard lock(lock_);
  // Filters from the full list when one exists, and otherwise from the items shown. The cursor
  // stays on the same item id, or goes to row 0 when that item is hidden.
  std::vector<TimelineItem> all = unfiltered_items_ ? *unfiltered_items_ : items_;
  const auto current = focused_id(items_, index_);
  filter_settings_ = settings;
  std::vector<TimelineItem> shown;
  shown.reserve(all.size());
  for (const auto& item : all)
    if (shows_locked(item, my_id)) shown.push_back(item);
  items_ = std::move(shown);
  unfiltered_items_ = std::move(all);
  is_filtered_ = true;
  index_ = row_of(items_, current);
  display_lines_.reset();
}

void Timeline::sync_unfiltered() {
  // Creates the unfiltered list from the items shown when none exists. Otherwise it adds shown
  // items missing from it by id, skipping items without an id.
  std::lock_guard lock(lock_);
  if (!unfiltered_items_) {
    unfiltered_items_ = items_;
    return;
  }
  std::unordered_set<std::string> known;
  known.reserve(unfiltered_items_->size());
  for (const auto& item : *unfiltered_items_) known.insert(item_id(item));
  for (const auto& item : items_) {
    std::string id = item_id(item);
    if (id.empty() || !known.insert(id).second) continue;
    unfiltered_items_->push_back(item);
  }
}

void Timeline::clear_filter() {
  std::lock_guard lock(lock_);
  // Restores the full list when there is one; otherwise items_ stays. The cursor follows the
  // focused item's id.
  const auto current = focused_id(items_, index_);
  if (unfiltered_items_) {
    items_ = std::move(*unfiltered_items_);
    unfiltered_items_.reset();
  }
  filter_settings_.reset();
  is_filtered_ = false;
  index_ = row_of(items_, current);
  display_lines_.reset();
}

bool Timeline::is_filtered() const {
  std::lock_guard lock(lock_);
  return is_filtered_;
}

std::optional<std::vector<TimelineItem>> Timeline::unfiltered_snapshot() const {
  std::lock_guard lock(lock_);
  return unfiltered_items_;
}

std::vector<std::string> Timeline::members_snapshot() const {
  std::lock_guard lock(lock_);
  return members_;
}

void Timeline::set_members(std::vector<std::string> ids) {
  std::lock_guard lock(lock_);
  members_ = std::move(ids);
}

bool Timeline::has_seen(const std::string& key) const {
  std::lock_guard lock(lock_);
  return item_keys_.count(key) > 0;
}

std::optional<std::string> Timeline::pending_position() const {
  std::lock_guard lock(lock_);
  return cached_position_id_;
}

std::optional<std::string> Timeline::last_synced_id() const {
  std::lock_guard lock(lock_);
  return last_synced_id_;
}

// --- display strings, speech and sounds ------------------------------------------------

void Timeline::invalidate_display_cache() {
  std::lock_guard lock(lock_);
  display_lines_.reset();
}

std::vector<std::string> Timeline::get() {
  // Copies the shared lines, so the caller's vector outlives later changes.
  return *get_shared();
}

std::shared_ptr<const std::vector<std::string>> Timeline::get_shared() {
  std::lock_guard lock(lock_);
  return lines_locked();
}

Timeline::Screen Timeline::screen() {
  std::lock_guard lock(lock_);
  Screen shown;
  shown.lines = lines_locked();
  const int count = static_cast<int>(shown.lines->size());
  // The stored index is clamped to the lines, so a cursor left past the end after removals is
  // pulled back.
  index_ = count == 0 ? 0 : std::clamp(index_, 0, count - 1);
  shown.index = index_;
  return shown;
}

std::shared_ptr<const std::vector<std::string>> Timeline::lines_locked() {
  // Lines are reused whenever their count matches the items, so any change that keeps the count
  // must reset display_lines_ itself, as every mutator here does.
  if (display_lines_ && display_lines_->size() == items_.size()) return display_lines_;
  auto texts = std::make_shared<std::vector<std::string>>(items_.size());
  std::vector<std::size_t> missing;
  {
    // One pass under the marks' lock takes every text already made.
    std::lock_guard marks(display_cache_mutex());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const auto* extras = extras_of(items_[i]);
      const auto* value = extras ? extras->find(mark::kDisplayCache) : nullptr;
      const auto* json = value ? std::get_if<nlohmann::json>(value) : nullptr;
      if (json && json->is_string())
        (*texts)[i] = json->get_ref<const std::string&>();
      else
        missing.push_back(i);
    }
  }
  // Rendering is the slow part, and only new items need it.
  for (std::size_t i : missing) {
    // set_display_cache takes the marks' mutex on its own, so rendering runs outside it.
    std::string text = account->render(items_[i], type);
    set_display_cache(items_[i], text);
    (*texts)[i] = std::move(text);
  }
  display_lines_ = std::move(texts);
  return display_lines_;
}

std::vector<std::string> Timeline::prepare(const std::vector<TimelineItem>& items) {
  // Renders every item anew under lock_, without reading the cache, and stores the texts as the
  // items' marks.
  std::lock_guard lock(lock_);
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const auto& item : items) {
    std::string text = account->render(item, type);
    set_display_cache(item, text);
    texts.push_back(std::move(text));
  }
  return texts;
}

void Timeline::read_items(const std::vector<TimelineItem>& items) {
  std::string prefix;
  // With more than one account, speech names the account first.
  if (account->account_count() > 1) {
    auto me = account->backend().me();
    prefix = (me ? me->acct : std::string()) + ": ";
  }
  // Four or more items are spoken as a count, for example "7 new in Home"; fewer are spoken in
  // full, joined by commas.
  if (items.size() >= 4) {
    speak(prefix + std::to_string(items.size()) + " new in " + name);
    return;
  }
  std::string joined;
  for (const auto& text : prepare(items)) {
    if (!joined.empty()) joined += ", ";
    joined += text;
  }
  speak(prefix + joined);
}

void Timeline::play(const std::vector<TimelineItem>& items) {
  auto is_direct = [](const StatusPtr& post) { return post && post->visibility == "direct"; };
  // The sound is the timeline's name unless the type chooses another. A user timeline plays the
  // user's own sound when the pack has one, and "user" otherwise.
  std::string sound = name;
  if (type == TimelineType::user) {
    auto who = user_snapshot();
    sound = who && account->pack_has_sound(who->acct) ? who->acct : "user";
  } else if (type == TimelineType::search) {
    sound = "search";
  } else if (type == TimelineType::list) {
    sound = "list";
  } else if (type == TimelineType::notifications) {
    sound = "notification";
    bool mentions_hidden = false;
    for (const auto& tl : account->timelines())
      if (tl && tl->type == TimelineType::mentions && tl->hide) mentions_hidden = true;
    // Only while the mentions timeline is hidden does a mention in a notification batch play
    // "mentions"; a direct one plays "messages".
    if (!items.empty() && mentions_hidden) {
      bool mention = false, direct = false;
      for (const auto& item : items)
        if (auto n = std::get_if<NotificationPtr>(&item); n && *n && (*n)->type == "mention") {
          mention = true;
          if (is_direct((*n)->status)) direct = true;
        }
      if (direct)
        sound = "messages";
      else if (mention)
        sound = "mentions";
    }
  } else if (type == TimelineType::mentions) {
    bool direct =
        std::any_of(items.begin(), items.end(), [&](const auto& i) { return is_direct(item_status(i)); });
    if (direct) sound = "messages";
  }
  account->play_sound(sound);
}

void Timeline::toggle_read() {
  // The flipped value is spoken and then saved for this account id and timeline name.
  read = !read;
  speak(read ? "Autoread on" : "Autoread off");
  auto me = account->backend().me();
  bool value = read;
  app.update_timeline_settings(me ? me->id : std::string(), name,
                               [value](TimelineSettings& s) { s.read = value; });
}

void Timeline::toggle_mute() {
  mute = !mute;
  speak(mute ? "Muted" : "Unmuted");
  auto me = account->backend().me();
  bool value = mute;
  app.update_timeline_settings(me ? me->id : std::string(), name,
                               [value](TimelineSettings& s) { s.mute = value; });
}

void Timeline::hide_tl() {
  const bool sent = type == TimelineType::user && name == "Sent";
  // Opened timelines cannot be hidden and get an alert instead; Sent and the built-in timelines
  // can.
  if ((type == TimelineType::user && !sent) ||
      is_one_of(type,
                {TimelineType::list, TimelineType::search, TimelineType::conversation, TimelineType::instance,
                 TimelineType::remote_user, TimelineType::favourites, TimelineType::bookmarks})) {
    app.alert("You can't hide this timeline. Try closing it instead.", "Error");
    return;
  }
  hide = true;
  auto me = account->backend().me();
  app.update_timeline_settings(me ? me->id : std::string(), name, [](TimelineSettings& s) { s.hide = true; });
  if (account->is_current(*this)) account->refresh_timelines(true);
}

void Timeline::unhide_tl() {
  hide = false;
  auto me = account->backend().me();
  app.update_timeline_settings(me ? me->id : std::string(), name,
                               [](TimelineSettings& s) { s.hide = false; });
  account->refresh_timelines(false);
}

// --- positions ----------------------------------------------------------------------------

bool Timeline::marker_sync_on() const {
  // Markers are used only for the home timeline of a mastodon account, with the preference on and
  // the backend offering the operation.
  if (type != TimelineType::home || !app.prefs || !app.prefs->get<bool>("sync_timeline_position", false))
    return false;
  if (account->prefs().get<std::string>("platform_type", "mastodon") != "mastodon") return false;
  return account->backend().has_operation("get_timeline_marker");
}

bool Timeline::sync_position_from_server() {
  try {
    if (!marker_sync_on()) return false;
    // The request is made before the lock is taken.
    auto marker = account->backend().get_timeline_marker("home");
    if (!marker) return false;
    std::lock_guard lock(lock_);
    last_synced_id_ = *marker;
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (item_id(items_[i]) == *marker) {
        index_ = static_cast<int>(i);
        position_moved_ = false;
        return true;
      }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

// Sends the cursor's item only after a move by the user, and only when it differs from the last
// synced id: going back to the synced item makes no request.
bool Timeline::sync_position_to_server() {
  try {
    if (type != TimelineType::home || !app.prefs || !app.prefs->get<bool>("sync_timeline_position", false))
      return false;
    if (account->prefs().get<std::string>("platform_type", "mastodon") != "mastodon") return false;
    auto& backend = account->backend();
    if (!backend.has_operation("get_timeline_marker") || !position_moved_) return false;
    std::string id;
    {
      // A worker's refresh writes the synced id too.
      std::lock_guard lock(lock_);
      if (index_ < 0 || index_ >= static_cast<int>(items_.size())) return false;
      id = item_id(items_[index_]);
      if (last_synced_id_ == id) return false;
    }
    if (!backend.set_timeline_marker("home", id)) return false;
    {
      std::lock_guard lock(lock_);
      last_synced_id_ = id;
    }
    // position_moved_ is cleared only after the server accepted the marker, so a failed send is
    // tried again on the next call.
    position_moved_ = false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool Timeline::sync_local_position() {
  try {
    const char* key = type == TimelineType::notifications ? "last_notifications_id"
                      : type == TimelineType::mentions    ? "last_mentions_id"
                                                          : nullptr;
    if (!key) return false;
    auto saved = account->prefs().find(key);
    if (!saved || saved->is_null()) return false;
    // A non-string saved id is compared by its JSON text, so 123 matches the id "123".
    std::string id = saved->is_string() ? saved->get<std::string>() : saved->dump();
    std::lock_guard lock(lock_);
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (item_id(items_[i]) == id) {
        index_ = static_cast<int>(i);
        return true;
      }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

// --- module functions ----------------------------------------------------------------------

void Timeline::reverse_order() {
  std::lock_guard lock(lock_);
  std::reverse(items_.begin(), items_.end());
  if (unfiltered_items_) std::reverse(unfiltered_items_->begin(), unfiltered_items_->end());
  const int count = static_cast<int>(items_.size());
  // The cursor is mirrored so it stays on the same item: 10 items with index 2 gives 7.
  if (count > 0) index_ = std::clamp(count - 1 - index_, 0, count - 1);
  display_lines_.reset();
}

void reverse(const std::vector<std::shared_ptr<Timeline>>& timelines) {
  for (const auto& tl : timelines)
    if (tl) tl->reverse_order();
}

void reverse(Application& app) {
  // Reverses every timeline of each account, then has the shown one of each account list its items
  // again.
  for (const auto& open : app.accounts_snapshot()) {
    if (!open) continue;
    auto list = open->account_timelines();
    reverse(list);
    for (const auto& tl : list)
      if (tl && tl->account->is_current(*tl)) {
        tl->account->refresh_items();
        break;
      }
  }
}

std::shared_ptr<Timeline> add(std::shared_ptr<TimelineAccount> account, std::string name, TimelineType type,
                              ojson data, UserPtr user) {
  // Builds the timeline through create with no status and not silent, so the open sound plays for
  // the types that have one.
  return Timeline::create(std::move(account), std::move(name), std::move(type), std::move(data),
                          std::move(user));
}

}  // namespace quelto
