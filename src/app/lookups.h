#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/templates.h"
#include "models/status.h"
#include "models/user.h"
#include "platforms/base.h"

namespace quelto {

// Look-ups of users and posts that commands use, over one account's backend
// and user cache. A null result is this program's "not found" (-1) for
// users and posts; positions are -1 when not found.

// Speaks a text (`speak` of the speech module in the program; a recorder in
// tests).
using SayFunction = std::function<void(const std::string&)>;
SayFunction default_say();

// Finds a post by id among the items of an account's timelines, in their
// order; null when none has it.
using TimelineStatusFinder = std::function<StatusPtr(std::string_view id)>;

// Asks the server for a user by handle (already without "@"): the backend's
// own look-up when it has one, else the first result of a user search.
// Every failure gives null.
UserPtr server_lookup_user(PlatformAccount& account, const std::string& name);

// The user with that handle: the cache first, then the server (and the
// answer is cached). Null when not found or on any failure.
UserPtr lookup_user_name(PlatformAccount& account, std::string_view name);

// The handles a reply starts with: the author, each mentioned user, the
// boosted and the quoted post's authors, each once, never the account's own,
// each with "@", joined by blanks.
std::string get_users_in_status(const PlatformAccount& account, const UniversalStatus& post);

// The users of a post without repeats: the author (unless exclude_orig), the
// boosted and quoted posts' authors, then each mentioned user looked up by
// handle. With exclude_self the account's own user is left out.
std::vector<UserPtr> get_user_objects_in_status(PlatformAccount& account, const UniversalStatus& post,
                                                bool exclude_self = false, bool exclude_orig = false);

// Speaks "<count> users: " and the user template of each handle found,
// fetching a fuller profile for a basic one. No aliases apply.
void speak_user(PlatformAccount& account, const std::vector<std::string>& handles,
                const RenderSettings& settings, const SayFunction& say = default_say());

// The post with that id: in the timelines, else from the server; null on
// any failure.
StatusPtr lookup_status(PlatformAccount& account, const TimelineStatusFinder& in_timelines,
                        const std::string& id);

// Speaks the post a post answers, "Could not find the original post." or
// "Not a reply.".
void speak_reply(PlatformAccount& account, const TimelineStatusFinder& in_timelines,
                 const UniversalStatus& post, const RenderSettings& settings,
                 const SayFunction& say = default_say());

// Position of the first item whose id is `id`, or -1. `Items` holds
// pointers to records (posts, notifications).
template <class Items>
int find_status(const Items& items, std::string_view id) {
  int position = 0;
  for (const auto& item : items) {
    if (item && item->id == id) return position;
    ++position;
  }
  return -1;
}

// Position of the first post that answers `id`, or -1.
template <class Items>
int find_reply(const Items& items, std::string_view id) {
  int position = 0;
  for (const auto& item : items) {
    if (item && item->in_reply_to_id && *item->in_reply_to_id == id) return position;
    ++position;
  }
  return -1;
}

}  // namespace quelto
