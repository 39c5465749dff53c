/*
 * Resolves user names and post ids for an account, through the account's user cache or its server
 * operations, and turns the results into spoken text. Look-up failures are logged at debug level
 * and become null results, so the speaking functions only have to decide what to say when nothing
 * was found.
 */
#include "app/lookups.h"

#include <algorithm>

#include "app/rendering.h"
#include "base/logging.h"
#include "base/speech.h"

namespace quelto {

SayFunction default_say() {
  return [](const std::string& text) { speak(text); };
}

// A direct name look-up is preferred, else the first search hit is used; with neither operation,
// or when either one throws, the answer is null.
UserPtr server_lookup_user(PlatformAccount& account, const std::string& name) {
  try {
    if (account.has_operation("lookup_user_by_name")) return account.lookup_user_by_name(name);
    if (account.has_operation("search_users")) {
      auto found = account.search_users(name, 1);
      return found.empty() ? nullptr : found.front();
    }
  } catch (const std::exception& e) {
    QLOG_DEBUG(get_logger("lookups"), "User look-up failed: {}", e.what());
  }
  return nullptr;
}

UserPtr lookup_user_name(PlatformAccount& account, std::string_view name) {
  while (!name.empty() && name.front() == '@') name.remove_prefix(1);
  auto server = [&account](const std::string& prepared) { return server_lookup_user(account, prepared); };
  // Every leading @ is dropped first ("@@amy" becomes "amy"). Without a cache the name is prepared
  // here; the cache instead gets the raw name along with this server fallback.
  if (!account.user_cache) return server_lookup_user(account, prepare_user_name(name));
  return account.user_cache->lookup_by_name(name, server);
}

std::string get_users_in_status(const PlatformAccount& account, const UniversalStatus& post) {
  UserPtr me = account.me();
  std::string own = me ? me->acct : std::string();
  std::vector<std::string> handles;
  auto add = [&](const std::string& acct) {
    if (acct.empty() || acct == own) return;
    if (std::find(handles.begin(), handles.end(), acct) == handles.end()) handles.push_back(acct);
  };
  if (post.account) add(post.account->acct);
  for (const auto& mention : post.mentions) add(mention.acct);
  if (post.reblog && post.reblog->account) add(post.reblog->account->acct);
  if (post.quote && post.quote->account) add(post.quote->account->acct);
  std::string out;
  for (const auto& handle : handles) {
    if (!out.empty()) out += ' ';
    if (handle.front() != '@') out += '@';
    out += handle;
  }
  return out;
}

std::vector<UserPtr> get_user_objects_in_status(PlatformAccount& account, const UniversalStatus& post,
                                                bool exclude_self, bool exclude_orig) {
  std::vector<UserPtr> users;
  auto add = [&](const UserPtr& user) {
    if (!user) return;
    for (const auto& u : users)
      if (*u == *user) return;
    users.push_back(user);
  };
  if (!exclude_orig) add(post.account);
  if (post.reblog) add(post.reblog->account);
  if (post.quote) add(post.quote->account);
  UserPtr me = account.me();
  for (const auto& mention : post.mentions) {
    // Own mentions are skipped by acct before any look-up. The erase below also drops the author,
    // boosted or quoted account when it is the signed-in user, matched by id.
    if (exclude_self && me && mention.acct == me->acct) continue;
    add(lookup_user_name(account, mention.acct));
  }
  if (exclude_self && me) std::erase_if(users, [&](const UserPtr& u) { return u->id == me->id; });
  return users;
}

namespace {

bool is_basic_profile(const UniversalUser& user) {
  return !user.created_at ||
         (user.followers_count == 0 && user.following_count == 0 && user.statuses_count == 0);
}

}  // namespace

void speak_user(PlatformAccount& account, const std::vector<std::string>& handles,
                const RenderSettings& settings, const SayFunction& say) {
  std::vector<std::string> rendered;
  for (const auto& handle : handles) {
    UserPtr user = lookup_user_name(account, handle);
    if (!user) continue;
    // A profile without a creation date, or with every count at zero, is fetched again by id; if
    // that fetch fails, the profile already found is read as it is.
    if (is_basic_profile(*user)) {
      try {
        if (UserPtr full = account.get_user(user->id)) user = full;
      } catch (const std::exception& e) {
        QLOG_DEBUG(get_logger("lookups"), "Profile fetch failed: {}", e.what());
      }
    }
    std::string line = template_to_string(*user, settings.user_template, settings);
    while (!line.empty() && line.back() == '.') line.pop_back();
    rendered.push_back(std::move(line));
  }
  std::string text = " ";
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    if (i) text += ". ";
    text += rendered[i];
  }
  say(std::to_string(handles.size()) + " users: " + text);
}

StatusPtr lookup_status(PlatformAccount& account, const TimelineStatusFinder& in_timelines,
                        const std::string& id) {
  try {
    // The caller's timelines are searched before the server; an exception from either is logged
    // and yields null.
    if (in_timelines)
      if (StatusPtr found = in_timelines(id)) return found;
    return account.get_status(id);
  } catch (const std::exception& e) {
    QLOG_DEBUG(get_logger("lookups"), "Post look-up failed: {}", e.what());
    return nullptr;
  }
}

void speak_reply(PlatformAccount& account, const TimelineStatusFinder& in_timelines,
                 const UniversalStatus& post, const RenderSettings& settings, const SayFunction& say) {
  if (!post.in_reply_to_id || post.in_reply_to_id->empty()) {
    say("Not a reply.");
    return;
  }
  StatusPtr original = lookup_status(account, in_timelines, *post.in_reply_to_id);
  if (!original) {
    say("Could not find the original post.");
    return;
  }
  say(process_status(*original, settings));
}

}  // namespace quelto
