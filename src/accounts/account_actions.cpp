// What the account object does on the server for the windows: posting,
// actions on posts and users, and the user lists. Each operation is the
// backend's of the same name, with the few rules of the account's own:
// a failed post is spoken, handles are resolved before acting on a user,
// and the relationship lists are built from the followers and following.

#include <algorithm>
#include <cctype>
#include <ctime>
#include <stdexcept>
#include <unordered_set>

#include "accounts/account_session.h"
#include "app/application.h"
#include "app/error_report.h"
#include "app/lookups.h"
#include "base/config.h"
#include "base/speech.h"
#include "platforms/base.h"

namespace quelto {

namespace {

// Users are read 80 at a time, the most a Mastodon server gives at once.
constexpr int kUsersPerPage = 80;

PlatformAccount& signed_in(const std::shared_ptr<PlatformAccount>& backend) {
  if (!backend) throw std::logic_error("The account is not signed in");
  return *backend;
}

// An id as the backends take it: a Mastodon account id is all digits, a
// Bluesky user id is a DID. Anything else names a user by handle.
bool is_user_id(std::string_view text) {
  if (text.starts_with("did:")) return true;
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The id to act on, or nothing (and "User not found" said) when `user` is a
// handle nobody has.
std::optional<std::string> user_id_of(PlatformAccount& backend, const std::string& user) {
  if (is_user_id(user)) return user;
  std::string_view name = user;
  if (name.starts_with('@')) name.remove_prefix(1);
  UserPtr found = lookup_user_name(backend, name);
  if (!found) {
    speak("User not found");
    return std::nullopt;
  }
  return found->id;
}

std::unordered_set<std::string> ids_of(const std::vector<UserPtr>& users) {
  std::unordered_set<std::string> ids;
  for (const auto& user : users)
    if (user) ids.insert(user->id);
  return ids;
}

// The users of `users` whose id is (or, with `among` false, is not) in `ids`,
// in their order.
std::vector<UserPtr> filtered(const std::vector<UserPtr>& users, const std::unordered_set<std::string>& ids,
                              bool among) {
  std::vector<UserPtr> out;
  for (const auto& user : users)
    if (user && ids.contains(user->id) == among) out.push_back(user);
  return out;
}

// The year of a user's last post, from the server's own record; nothing
// when it does not say.
std::optional<int> year_of_last_post(const UniversalUser& user) {
  Field field = user.read_field("last_status_at");
  if (!field || field->is_null()) return std::nullopt;
  const std::string text = field->to_text();
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits != 4) return std::nullopt;
  return std::stoi(text.substr(0, 4));
}

int this_year() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace

// --- posts ---

StatusPtr AccountSession::post(const std::string& text, const std::optional<std::string>& reply_to_id,
                               const std::optional<std::string>& visibility,
                               const std::optional<std::string>& spoiler_text, const Options& options) {
  try {
    return signed_in(platform).post(text, reply_to_id, visibility, spoiler_text, options);
  } catch (const std::exception& e) {
    speak(failure_message(Failure::of(e)), false);
    return nullptr;
  }
}

StatusPtr AccountSession::quote(const UniversalStatus& status, const std::string& text,
                                const std::optional<std::string>& visibility,
                                const std::optional<std::string>& language) {
  Options options = Options::object();
  if (language) options["language"] = *language;
  return signed_in(platform).quote(status, text, visibility, options);
}

StatusPtr AccountSession::edit(const std::string& status_id, const std::string& text,
                               const std::optional<std::string>& visibility,
                               const std::optional<std::string>& spoiler_text,
                               const std::optional<std::vector<std::string>>& media_ids,
                               const std::optional<std::string>& language, const Options& options) {
  return signed_in(platform).edit(status_id, text, visibility, spoiler_text, media_ids, language, options);
}

bool AccountSession::boost(const std::string& status_id) {
  return signed_in(platform).boost(status_id);
}
bool AccountSession::unboost(const std::string& status_id) {
  return signed_in(platform).unboost(status_id);
}
bool AccountSession::favourite(const std::string& status_id) {
  return signed_in(platform).favourite(status_id);
}
bool AccountSession::unfavourite(const std::string& status_id) {
  return signed_in(platform).unfavourite(status_id);
}
bool AccountSession::mute_conversation(const std::string& status_id) {
  return signed_in(platform).mute_conversation(status_id);
}
bool AccountSession::unmute_conversation(const std::string& status_id) {
  return signed_in(platform).unmute_conversation(status_id);
}

// --- users ---

std::optional<bool> AccountSession::follow(const std::string& user) {
  PlatformAccount& backend = signed_in(platform);
  auto id = user_id_of(backend, user);
  if (!id) return std::nullopt;
  return backend.follow(*id);
}
std::optional<bool> AccountSession::unfollow(const std::string& user) {
  PlatformAccount& backend = signed_in(platform);
  auto id = user_id_of(backend, user);
  if (!id) return std::nullopt;
  return backend.unfollow(*id);
}
std::optional<bool> AccountSession::block(const std::string& user) {
  PlatformAccount& backend = signed_in(platform);
  auto id = user_id_of(backend, user);
  if (!id) return std::nullopt;
  return backend.block(*id);
}
std::optional<bool> AccountSession::unblock(const std::string& user) {
  PlatformAccount& backend = signed_in(platform);
  auto id = user_id_of(backend, user);
  if (!id) return std::nullopt;
  return backend.unblock(*id);
}
std::optional<bool> AccountSession::mute(const std::string& user) {
  PlatformAccount& backend = signed_in(platform);
  auto id = user_id_of(backend, user);
  if (!id) return std::nullopt;
  return backend.mute(*id);
}
std::optional<bool> AccountSession::unmute(const std::string& user) {
  PlatformAccount& backend = signed_in(platform);
  auto id = user_id_of(backend, user);
  if (!id) return std::nullopt;
  return backend.unmute(*id);
}

bool AccountSession::accept_follow_request(const std::string& user_id) {
  return signed_in(platform).accept_follow_request(user_id);
}
bool AccountSession::reject_follow_request(const std::string& user_id) {
  return signed_in(platform).reject_follow_request(user_id);
}

std::vector<UserPtr> AccountSession::followers(const std::string& user_id) {
  const int pages = app && app->prefs ? app->prefs->get<int>("user_limit", 4) : 4;
  return signed_in(platform).get_followers(user_id, kUsersPerPage, pages);
}

std::vector<UserPtr> AccountSession::following(const std::string& user_id) {
  const int pages = app && app->prefs ? app->prefs->get<int>("user_limit", 4) : 4;
  return signed_in(platform).get_following(user_id, kUsersPerPage, pages);
}

std::vector<UserPtr> AccountSession::mutual_following() {
  if (!me) return {};
  auto fans = followers(me->id);
  return filtered(following(me->id), ids_of(fans), true);
}

std::vector<UserPtr> AccountSession::not_following() {
  if (!me) return {};
  auto fans = followers(me->id);
  return filtered(fans, ids_of(following(me->id)), false);
}

std::vector<UserPtr> AccountSession::not_following_me() {
  if (!me) return {};
  auto fans = followers(me->id);
  return filtered(following(me->id), ids_of(fans), false);
}

std::vector<UserPtr> AccountSession::havent_posted(std::optional<int> current_year) {
  if (!me) return {};
  const int latest = current_year.value_or(this_year()) - 2;
  std::vector<UserPtr> out;
  for (const auto& user : following(me->id)) {
    if (!user) continue;
    auto year = year_of_last_post(*user);
    if (year && *year <= latest) out.push_back(user);
  }
  return out;
}

UserPtr AccountSession::get_user(const std::string& user_id) {
  return signed_in(platform).get_user(user_id);
}

std::vector<UserPtr> AccountSession::search_users(const std::string& query, int limit) {
  return signed_in(platform).search_users(query, limit);
}

// --- reads and questions ---

std::vector<StatusPtr> AccountSession::get_mentions(int limit, const Options& paging) {
  return signed_in(platform).get_mentions(limit, paging);
}

bool AccountSession::supports_feature(std::string_view feature) const {
  return platform && platform->supports_feature(feature);
}

}  // namespace quelto
