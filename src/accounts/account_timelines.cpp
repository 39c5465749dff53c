/*
 * Adapts an AccountSession to the TimelineAccount interface that its timelines call, and holds
 * free helpers for deleting a post, the refresh period and matching saved timeline records. The
 * host keeps its own backend pointer, Config handle and stream services, so timelines can still
 * reach them after the owner detaches; calls that need the account check owner_ first and then do
 * nothing or answer empty. UI updates go through only while the owner is the current account.
 * fetch_other picks Mastodon or Bluesky calls by the backend's concrete type and falls back to the
 * base class for anything else. saved_list_of and is_record_of pair a timeline with the prefs list
 * and the entry that records it.
 */
#include "accounts/account_timelines.h"

#include <algorithm>

#include "accounts/account_session.h"
#include "accounts/streaming.h"
#include "app/application.h"
#include "app/lookups.h"
#include "app/rendering.h"
#include "app/templates.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"
#include "net/rate_limit.h"
#include "net/url.h"
#include "platforms/bluesky/account.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_client.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {

namespace {

// Moves each pointer into a TimelineItem, so Ptr must convert to one of the item's alternatives.
template <class Ptr>
std::vector<TimelineItem> as_items(std::vector<Ptr> list) {
  return {std::make_move_iterator(list.begin()), std::make_move_iterator(list.end())};
}

// Empty when value is not an object, lacks the member, or the member is not a string.
std::string text_of(const ojson& value, const char* member) {
  if (!value.is_object()) return {};
  auto it = value.find(member);
  return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Strings come back as they are, null as empty, and anything else as its JSON text, so a numeric
// id 42 becomes "42".
std::string data_text(const ojson& data) {
  if (data.is_string()) return data.get<std::string>();
  if (data.is_null()) return {};
  return data.dump();
}

}  // namespace

// app_ falls back to the global application when the session has none. Bluesky accounts return
// early, leaving origin_ empty and streams_ null, so stream_services() answers null for them.
AccountTimelineHost::AccountTimelineHost(AccountSession& owner, std::shared_ptr<PlatformAccount> backend)
    : owner_(&owner),
      backend_(std::move(backend)),
      app_(owner.app ? owner.app : &get_app()),
      prefs_(owner.prefs),
      sleep_(owner.timing().sleep) {
  if (owner.network() == Network::bluesky) return;
  // origin_ is the key for the pacing lookup in server_paused_until.
  origin_ = url_origin(owner.prefs.get<std::string>("instance_url", ""));
  streams_ = std::make_shared<TimelineStreamServices>();
  streams_->http = owner.http;
  // A handle on the account's store that stays valid on its own.
  Config prefs = owner.prefs;
  // The lambdas capture prefs by value, not the owner, and look the value up on each call rather
  // than once here.
  streams_->instance_url = [prefs] { return prefs.get<std::string>("instance_url", ""); };
  streams_->access_token = [prefs] { return prefs.get<std::string>("access_token", ""); };
  streams_->sleep = owner.timing().sleep;
  streams_->silence = owner.timing().silence;
}

Application& AccountTimelineHost::app() {
  return *app_;
}

Config& AccountTimelineHost::prefs() {
  return prefs_;
}

std::string AccountTimelineHost::render(const TimelineItem& item, TimelineType type) {
  // Render settings come from the application's prefs, or defaults without them; aliases come from
  // this account's "aliases" entry.
  RenderSettings settings = app_->prefs ? RenderSettings::from(*app_->prefs) : RenderSettings{};
  Aliases aliases;
  if (auto stored = prefs_.find("aliases")) aliases = aliases_from(*stored);
  if (auto post = item_status(item)) {
    // A post carrying a scheduled id, or any post in a scheduled timeline, renders as scheduled;
    // null notification or conversation pointers, and any other item kind, render as empty text.
    if (post->extras.get_text(mark::kScheduledId) || type == TimelineType::scheduled)
      return process_scheduled_status(*post, settings);
    return process_status(*post, settings, false, {}, &aliases);
  }
  if (const auto* n = std::get_if<NotificationPtr>(&item); n && *n)
    return process_notification(**n, settings, &aliases);
  if (const auto* c = std::get_if<ConversationPtr>(&item); c && *c)
    return process_conversation((*c)->data, settings, &aliases);
  return {};
}

void AccountTimelineHost::play_sound(const std::string& name) {
  // The hook is given the session pointer, so no sound plays once the host is detached.
  if (!owner_ || !app_->hooks().play_sound) return;
  app_->hooks().play_sound(owner_, name);
}

bool AccountTimelineHost::pack_has_sound(const std::string& name) {
  if (!owner_ || !app_->hooks().has_sound) return false;
  return app_->hooks().has_sound(owner_, name);
}

std::vector<std::shared_ptr<Timeline>> AccountTimelineHost::timelines() {
  return owner_ ? owner_->timelines_snapshot() : std::vector<std::shared_ptr<Timeline>>{};
}

bool AccountTimelineHost::is_current(const Timeline& tl) {
  // Only the shown timeline of the current account counts; it is compared by address under the
  // account's lock.
  if (!owner_ || !owner_->is_current_account()) return false;
  std::lock_guard lock(owner_->timelines_mutex);
  return owner_->shown_timeline.get() == &tl;
}

void AccountTimelineHost::refresh_items() {
  // Refreshes are dropped while another account is shown or after detach.
  if (owner_ && owner_->is_current_account()) ui().refresh_items();
}

void AccountTimelineHost::select_item(int index) {
  if (owner_ && owner_->is_current_account()) ui().select_item(index);
}

void AccountTimelineHost::refresh_timelines(bool select_first) {
  if (owner_ && owner_->is_current_account()) ui().refresh_timelines(select_first);
}

void AccountTimelineHost::remove_failed_timeline(const std::shared_ptr<Timeline>& tl) {
  std::weak_ptr<AccountTimelineHost> self =
      std::static_pointer_cast<AccountTimelineHost>(owner_ ? owner_->timeline_host() : nullptr);
  // Runs later on the UI thread holding only a weak host pointer, so if the host is gone or
  // detached by then the task does nothing.
  ui().call_after([self, tl] {
    auto host = self.lock();
    auto* account = host ? host->owner() : nullptr;
    if (!account) return;
    bool was_current = false;
    {
      std::lock_guard lock(account->timelines_mutex);
      was_current = account->shown_timeline == tl;
    }
    // Custom timelines keep their record: they are few and made by hand.
    account->remove_timeline(tl, std::string(saved_list_of(*tl)) != "custom_timelines");
    // When the removed timeline was shown, the first visible remaining timeline is shown at row 0,
    // or none when none remain; list_timelines runs before the lock is taken.
    if (was_current && account->is_current_account()) {
      auto visible = account->list_timelines(false);
      std::lock_guard lock(account->timelines_mutex);
      account->shown_row = 0;
      account->shown_timeline = visible.empty() ? nullptr : visible.front();
    }
    // The first timeline is selected only when the removed one was the shown one.
    if (account->is_current_account()) ui().refresh_timelines(was_current);
  });
}

void AccountTimelineHost::on_timeline_initial_load_complete(Timeline& tl) {
  if (owner_) owner_->on_timeline_initial_load_complete(tl);
}

bool AccountTimelineHost::ready() const {
  // A detached host counts as ready.
  return !owner_ || owner_->ready;
}

void AccountTimelineHost::set_ready() {
  if (owner_) owner_->ready = true;
}

int AccountTimelineHost::account_count() {
  return static_cast<int>(app_->accounts_snapshot().size());
}

UserPtr AccountTimelineHost::lookup_user(const std::string& handle) {
  // Any exception becomes a null user, the same answer as an unknown handle.
  try {
    return lookup_user_name(*backend_, handle);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::vector<TimelineItem> AccountTimelineHost::fetch_other(TimelineType type, const ojson& data, int limit,
                                                           const Options& paging) {
  if (auto* masto = dynamic_cast<MastodonAccount*>(backend_.get())) {
    if (type == TimelineType::local) return as_items(masto->get_local_timeline(limit, paging));
    if (type == TimelineType::federated) return as_items(masto->get_public_timeline(limit, paging));
    if (type == TimelineType::favourites) return as_items(masto->get_favourites(limit, paging));
    if (type == TimelineType::bookmarks) return as_items(masto->get_bookmarks(limit, paging));
    // Pinned and scheduled posts are read with paging only, without a limit.
    if (type == TimelineType::pinned) return as_items(masto->get_pinned_statuses(paging));
    if (type == TimelineType::scheduled) return as_items(masto->get_scheduled_statuses(paging));
    if (type == TimelineType::instance)
      return as_items(masto->get_instance_timeline(data_text(data), limit, paging));
    if (type == TimelineType::remote_user) {
      // data is an object with url, username and an optional filter; the filter goes into a copy
      // of paging, which starts as an empty object when paging is not one.
      Options options = paging.is_object() ? paging : Options::object();
      if (auto filter = text_of(data, "filter"); !filter.empty()) options["filter"] = filter;
      return as_items(
          masto->get_remote_user_timeline(text_of(data, "url"), text_of(data, "username"), limit, options));
    }
    if (type == TimelineType::quotes && masto->api) {
      // One page of the posts quoting the post; paging does not apply.
      auto answer =
          masto->api->get_json("/api/v1/statuses/" + encode_path_segment(data_text(data)) + "/quotes");
      std::vector<TimelineItem> items;
      if (answer.is_array())
        for (const auto& entry : answer)
          if (auto post = mastodon_status_to_universal(entry)) items.emplace_back(std::move(post));
      return items;
    }
  } else if (auto* sky = dynamic_cast<bluesky::BlueskyAccount*>(backend_.get())) {
    if (type == TimelineType::feed) return as_items(sky->get_feed_timeline(data_text(data), limit, paging));
    if (type == TimelineType::favourites) return as_items(sky->get_favourites(limit, paging));
    if (type == TimelineType::bookmarks) {
      // The network keeps no bookmarks: the timeline stays empty, and the
      // user hears so once instead of an error at every refresh.
      if (!told_no_bookmarks_.exchange(true)) speak("Bookmarks are not supported on Bluesky");
      return {};
    }
  }
  return TimelineAccount::fetch_other(type, data, limit, paging);
}

StatusContext AccountTimelineHost::thread_context(const UniversalStatus& post, const std::string& thread_id) {
  auto* masto = dynamic_cast<MastodonAccount*>(backend_.get());
  const auto instance = post.extras.get_text(mark::kInstanceUrl);
  // Non-Mastodon backends and posts without an instance mark use the base lookup.
  if (!masto || !instance || instance->empty()) return TimelineAccount::thread_context(post, thread_id);
  // The id is the other server's: this server is asked only under the id
  // it knows the post by, and the post's own server otherwise.
  if (auto resolved = post.extras.get_text(mark::kResolvedId); resolved && !resolved->empty()) {
    StatusContext here = TimelineAccount::thread_context(post, *resolved);
    // An answer with neither ancestors nor descendants counts as a miss, and the post's own server
    // is asked with the original id.
    if (!here.ancestors.empty() || !here.descendants.empty()) return here;
  }
  return masto->get_remote_status_context(*instance, thread_id);
}

StatusPtr AccountTimelineHost::remote_status(const std::string& instance_url, const std::string& id) {
  auto* masto = dynamic_cast<MastodonAccount*>(backend_.get());
  return masto ? masto->get_remote_status(instance_url, id) : nullptr;
}

bool AccountTimelineHost::pause(std::string_view purpose, std::chrono::milliseconds delay,
                                std::stop_token stop) {
  // The account's sleep replaces the base wait when set, and its result is returned unchanged.
  if (sleep_) return sleep_(purpose, delay, stop);
  return TimelineAccount::pause(purpose, delay, stop);
}

std::optional<std::chrono::system_clock::time_point> AccountTimelineHost::server_paused_until() {
  // Empty for Bluesky accounts and for an instance_url with no origin, so no pause is reported for
  // them.
  if (origin_.empty()) return std::nullopt;
  return RequestPacing::instance().paused_until(origin_);
}

std::string deletion_id(const Timeline& tl, const UniversalStatus& post) {
  // A scheduled post without a scheduled id gives "", which delete_post treats as nothing to
  // delete.
  if (tl.type == TimelineType::scheduled) return post.extras.get_text(mark::kScheduledId).value_or("");
  // A mention uses its original status id only when that id is non-empty.
  if (tl.type == TimelineType::mentions)
    if (auto original = post.extras.get_text(mark::kOriginalStatusId); original && !original->empty())
      return *original;
  return post.id;
}

bool delete_post(Account& account, const Timeline& tl, const StatusPtr& post) {
  if (!post || !account.backend()) return false;
  const std::string id = deletion_id(tl, *post);
  if (id.empty()) return false;
  try {
    // Scheduled posts go straight to the Mastodon client's DELETE; a non-session account or a
    // non-Mastodon client throws UnsupportedOperation, which is reported below like any other
    // failure.
    if (tl.type == TimelineType::scheduled) {
      auto* session = dynamic_cast<AccountSession*>(&account);
      if (!session || !session->client.is_mastodon()) throw UnsupportedOperation("scheduled posts");
      session->client.mastodon()->send_form("DELETE",
                                            "/api/v1/scheduled_statuses/" + encode_path_segment(id));
    } else if (!account.delete_post(id)) {
      // A false answer from the account stops here without reporting anything or touching the
      // timelines.
      return false;
    }
  } catch (const std::exception& e) {
    tl.app.handle_error(e, "Delete post");
    return false;
  }
  // Removal uses the deletion id, so a scheduled post leaves by its scheduled id and a mention by
  // its original post's id.
  for (const auto& each : account.account_timelines())
    if (each) each->remove_post(id);
  tl.account->refresh_items();
  // The sound is the account's: played through the application's hook.
  if (const auto& hooks = tl.app.hooks(); hooks.play_sound)
    hooks.play_sound(&account, "delete");
  else
    tl.account->play_sound("delete");
  return true;
}

std::chrono::milliseconds refresh_period(const Config* prefs) {
  // For example, update_time 0 or -5 gives 1 minute, and a missing value gives the default of 2.
  const int minutes = prefs ? prefs->get<int>("update_time", 2) : 2;
  return std::chrono::minutes(std::max(1, minutes));
}

// --- saved records -----------------------------------------------------------------

const char* saved_list_of(const Timeline& tl) {
  // The user timeline named "Sent" has no saved record.
  if (tl.type == TimelineType::user) return tl.name == "Sent" ? "" : "user_timelines";
  if (tl.type == TimelineType::list) return "list_timelines";
  if (tl.type == TimelineType::search) return "search_timelines";
  if (tl.type == TimelineType::instance) return "instance_timelines";
  if (tl.type == TimelineType::remote_user) return "remote_user_timelines";
  if (tl.type == TimelineType::feed || tl.type == TimelineType::local || tl.type == TimelineType::federated ||
      tl.type == TimelineType::favourites || tl.type == TimelineType::bookmarks)
    return "custom_timelines";
  // Other types, such as notifications, mentions, pinned, scheduled and quotes, have no list, and
  // is_record_of answers false for them.
  return "";
}

bool is_record_of(const Timeline& tl, const ojson& entry) {
  const std::string list = saved_list_of(tl);
  if (list == "user_timelines") {
    // Object data matches on username and filter; string data matches an entry that is the same
    // string.
    if (tl.data.is_object())
      return entry.is_object() && text_of(entry, "username") == text_of(tl.data, "username") &&
             text_of(entry, "filter") == text_of(tl.data, "filter");
    return entry.is_string() && entry.get<std::string>() == data_text(tl.data);
  }
  if (list == "list_timelines")
    return entry.is_object() && entry.contains("id") && data_text(entry["id"]) == data_text(tl.data);
  if (list == "search_timelines") return entry.is_string() && entry.get<std::string>() == data_text(tl.data);
  if (list == "instance_timelines") return text_of(entry, "url") == data_text(tl.data);
  if (list == "remote_user_timelines")
    return text_of(entry, "url") == text_of(tl.data, "url") &&
           text_of(entry, "username") == text_of(tl.data, "username") &&
           text_of(entry, "filter") == text_of(tl.data, "filter");
  if (list == "custom_timelines")
    return text_of(entry, "type") == timeline_type_name(tl.type) && entry.contains("id") &&
           data_text(entry["id"]) == data_text(tl.data);
  return false;
}

}  // namespace quelto
