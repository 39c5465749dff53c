#include "accounts/exit_sequence.h"

#include <iostream>
#include <mutex>
#include <string>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "base/config.h"
#include "base/speech.h"
#include "cache/timeline_cache.h"

namespace quelto {

namespace {

std::vector<std::shared_ptr<Timeline>> timelines_of(AccountSession& account) {
  std::lock_guard lock(account.timelines_mutex);
  return account.timelines;
}

bool sync_positions_on(const Application& app) {
  if (!app.prefs) return false;
  auto value = app.prefs->find("sync_timeline_position");
  return value && value->is_boolean() && value->get<bool>();
}

// Stores the id of the item under the cursor of a notifications or
// mentions timeline, which the next start returns to.
void store_position(AccountSession& account, Timeline& tl) {
  auto current = tl.current_item();
  if (!current) return;
  const std::string id = item_key(*current);
  account.prefs.set(tl.type == TimelineType::notifications ? "last_notifications_id" : "last_mentions_id",
                    id);
}

void clean_up_cache(AccountSession& account) {
  const auto list = timelines_of(account);
  std::shared_ptr<TimelineCache> cache;
  for (const auto& tl : list)
    if (tl && tl->account && (cache = tl->account->timeline_cache())) break;
  if (!cache || !cache->is_available()) return;
  std::vector<CachedTimelineKey> keep;
  for (const auto& tl : list)
    if (tl)
      if (auto key = tl->get_cache_key()) keep.push_back(*key);
  cache->cleanup_orphaned_data(keep);
}

}  // namespace

ExitSequence::ExitSequence(Application& app) : app_(app) {}

void ExitSequence::save_accounts() {
  speak("Exiting.");
  app_.stop_update_thread();
  accounts_.clear();
  for (const auto& account : app_.accounts_snapshot())
    if (auto session = std::dynamic_pointer_cast<AccountSession>(account)) accounts_.push_back(session);

  // Every worker of every timeline stops and is waited for first, so no
  // fetch merges into a timeline while it is saved, and none is left
  // running against a cache that is about to close. The timelines' own
  // stop, not the accounts' shutdown: the read positions below still go
  // out through each account's client.
  for (const auto& account : accounts_)
    for (const auto& tl : timelines_of(*account))
      if (tl) tl->stop();
  for (const auto& account : accounts_)
    for (const auto& tl : timelines_of(*account))
      if (tl) tl->wait_idle();

  if (sync_positions_on(app_)) {
    for (const auto& account : accounts_) {
      for (const auto& tl : timelines_of(*account)) {
        if (!tl) continue;
        try {
          tl->sync_position_to_server();
        } catch (const std::exception& e) {
          std::cout << "Error syncing " << tl->name << " position to server: " << e.what() << std::endl;
        }
      }
    }
  }

  for (const auto& account : accounts_) {
    for (const auto& tl : timelines_of(*account)) {
      if (!tl || (tl->type != TimelineType::notifications && tl->type != TimelineType::mentions)) continue;
      try {
        store_position(*account, *tl);
      } catch (const std::exception& e) {
        std::cout << "Error saving " << tl->name << " position to prefs: " << e.what() << std::endl;
      }
    }
    try {
      account->prefs.save();
    } catch (const std::exception& e) {
      std::cout << "Error saving account prefs: " << e.what() << std::endl;
    }
  }

  for (const auto& account : accounts_) {
    for (const auto& tl : timelines_of(*account)) {
      if (!tl) continue;
      try {
        tl->cache_timeline();
      } catch (const std::exception& e) {
        std::cout << "Error caching " << tl->name << ": " << e.what() << std::endl;
      }
    }
  }

  for (const auto& account : accounts_) {
    try {
      clean_up_cache(*account);
    } catch (const std::exception& e) {
      std::cout << "Error cleaning up cache: " << e.what() << std::endl;
    }
  }
}

void ExitSequence::close_accounts() {
  for (const auto& account : accounts_) {
    try {
      account->cleanup();
    } catch (...) {
      // Nothing is left to tell: the account is closing with the program.
    }
  }
}

}  // namespace quelto
