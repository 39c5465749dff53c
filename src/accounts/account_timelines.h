#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/streaming.h"
#include "accounts/timeline.h"

namespace quelto {

class HttpClient;
class AccountSession;
class Account;

// What the timelines of one account object reach of it.
//
// The timelines hold this object, not the account, so that an account can
// be let go while a timeline is still referenced somewhere (a posted call,
// a worker finishing): the account detaches itself at shutdown, after it
// has stopped and waited for every timeline thread, and from then on the
// host answers as an account without timelines would.
class AccountTimelineHost : public TimelineAccount {
 public:
  AccountTimelineHost(AccountSession& owner, std::shared_ptr<PlatformAccount> backend);

  // The account, or null once it was let go. GUI thread (or with every
  // timeline thread stopped).
  AccountSession* owner() const { return owner_; }
  void detach() { owner_ = nullptr; }

  Application& app() override;
  PlatformAccount& backend() override { return *backend_; }
  Config& prefs() override;
  std::string render(const TimelineItem& item, TimelineType type) override;
  void play_sound(const std::string& name) override;
  bool pack_has_sound(const std::string& name) override;
  std::vector<std::shared_ptr<Timeline>> timelines() override;
  bool is_current(const Timeline& tl) override;
  void refresh_items() override;
  void select_item(int index) override;
  void refresh_timelines(bool select_first) override;
  void remove_failed_timeline(const std::shared_ptr<Timeline>& tl) override;
  void on_timeline_initial_load_complete(Timeline& tl) override;
  bool ready() const override;
  void set_ready() override;
  int account_count() override;
  UserPtr lookup_user(const std::string& handle) override;
  std::vector<TimelineItem> fetch_other(TimelineType type, const ojson& data, int limit,
                                        const Options& paging) override;

  // Threads and long loads: a post of another server has its thread read
  // there; the waits between passes are the account's waits.
  StatusContext thread_context(const UniversalStatus& post, const std::string& thread_id) override;
  StatusPtr remote_status(const std::string& instance_url, const std::string& id) override;
  bool pause(std::string_view purpose, std::chrono::milliseconds delay, std::stop_token stop) override;
  std::optional<std::chrono::system_clock::time_point> server_paused_until() override;

  std::shared_ptr<TimelineCache> timeline_cache() override { return cache_; }
  std::shared_ptr<TimelineStreamServices> stream_services() override { return streams_; }
  void set_timeline_cache(std::shared_ptr<TimelineCache> cache) { cache_ = std::move(cache); }

 private:
  AccountSession* owner_;
  std::shared_ptr<PlatformAccount> backend_;
  Application* app_;
  // A handle on the account's store that stays valid after the account.
  Config prefs_;
  std::shared_ptr<TimelineCache> cache_;
  std::shared_ptr<TimelineStreamServices> streams_;
  std::atomic<bool> told_no_bookmarks_{false};
  StreamSleep sleep_;
  // The origin of the account's own server (Mastodon), for its pacing.
  std::string origin_;
};

// The id the server knows a post shown in `tl` by, for deleting it: a
// mention's own post (not its notification), a scheduled post's scheduled
// id, else the post's id.
std::string deletion_id(const Timeline& tl, const UniversalStatus& post);
// Deletes `post`, shown in `tl`, on the server (a scheduled post as a
// scheduled one), then takes every copy of it out of every loaded timeline
// of the account, refreshes the item list and plays "delete". A failure
// goes to the error report as "Delete post". True when it was deleted.
bool delete_post(Account& account, const Timeline& tl, const StatusPtr& post);

// How long the refresh thread waits between two rounds: `update_time`
// minutes; a value below one (or none) is taken as one minute, so the loop
// never spins.
std::chrono::milliseconds refresh_period(const Config* prefs);

// The saved record of a user-made timeline, matched as closing it matches:
// the list it lives in and whether `entry` is the record of `tl`.
const char* saved_list_of(const Timeline& tl);
bool is_record_of(const Timeline& tl, const ojson& entry);

}  // namespace quelto
