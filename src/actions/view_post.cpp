/*
 * Builds everything the post viewer shows and runs its commands. make_post_view is the centre: it
 * takes the post the viewer opened with and, when one came, a fresh copy from refetch_post or
 * refetch_post_async. It fills the title from the opened post, and the text, details, profile
 * users and button states from the shown one. Scheduled posts take a shorter path through
 * scheduled_text and scheduled_post_details. The list commands (boosters, favouriters, history,
 * quotes) pick the Mastodon or Bluesky backend at call time and send every failure to
 * report_failure instead of throwing.
 */
#include "actions/view_post.h"

#include <ctime>
#include <exception>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/account_timelines.h"
#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "actions/action_support.h"
#include "actions/post_actions.h"
#include "app/account.h"
#include "app/application.h"
#include "app/lookups.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"
#include "models/html_text.h"
#include "models/user_cache.h"
#include "net/url.h"
#include "platforms/base.h"
#include "platforms/bluesky/account.h"
#include "platforms/bluesky/models.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {

namespace {

// Every details line ends with this; post_details leaves it off its last line.
constexpr const char* kLineEnd = "\r\n";

// Falls back to the handle, so an account with an empty display name still gets a name in titles
// and labels.
std::string name_of(const UniversalUser& user) {
  return user.display_name.empty() ? user.acct : user.display_name;
}

// A field counts only when it exists and does not hold a null, so a JSON null reads like an absent
// member.
bool present(const Field& field) {
  return field && !field->is_null();
}

// Zero for a missing field or one that does not read as an integer, so counts never fail.
std::int64_t count_of(const UniversalStatus& post, std::string_view name) {
  Field field = post.read_field(name);
  if (!field) return 0;
  return field->integer().value_or(0);
}

// A member of a value that may be a JSON object or a record.
std::string text_member(const Field& value, std::string_view name) {
  if (!present(value)) return {};
  Field member = value->read(name);
  // Empty both when the member is missing and when it does not read as text.
  if (!member) return {};
  auto text = member->text();
  return text ? std::string(*text) : std::string();
}

// Labels a media type for the details: empty gives "Media", "gifv" in any case gives "GIFV", and
// anything else is lower-cased with its first letter raised, so "IMAGE" becomes "Image". Only
// ASCII letters change.
std::string media_type_label(const std::string& type) {
  if (type.empty()) return "Media";
  std::string lower;
  for (char c : type) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "gifv") return "GIFV";
  lower[0] = static_cast<char>(lower[0] >= 'a' && lower[0] <= 'z' ? lower[0] - 'a' + 'A' : lower[0]);
  return lower;
}

std::optional<Timestamp> time_of(const Field& field) {
  if (!present(field)) return std::nullopt;
  return field->time();
}

// Case-insensitive test for "image"; the length check skips the copy for any other type.
bool is_image(const std::string& type) {
  if (type.size() != 5) return false;
  std::string lower;
  for (char c : type) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "image";
}

// The mentioned users the cache already knows, without asking the server.
std::vector<UserPtr> cached_users_of(Account& account, const UniversalStatus& post) {
  // Order is the boosted post's author, the quoted post's author, then each mention the cache
  // knows by handle; equal users are kept once and null lookups are dropped.
  std::vector<UserPtr> users;
  auto add = [&](const UserPtr& user) {
    if (!user) return;
    for (const auto& u : users)
      if (*u == *user) return;
    users.push_back(user);
  };
  if (post.reblog) add(post.reblog->account);
  if (post.quote) add(post.quote->account);
  if (auto cache = account.user_cache())
    for (const auto& mention : post.mentions) add(cache->lookup_by_name(mention.acct));
  return users;
}

// The users of View Profile: the author, then the others of the post,
// never the signed-in user.
std::vector<UserPtr> profile_users_of(Account& account, const UniversalStatus& post, bool look_up) {
  std::vector<UserPtr> users;
  if (post.account) users.push_back(post.account);
  std::vector<UserPtr> others;
  // The server is asked only when look_up is set and a backend exists; a throw from that look-up
  // falls back to the cache, so the list is always built.
  if (look_up && account.backend()) {
    try {
      others = get_user_objects_in_status(*account.backend(), post, true, true);
    } catch (const std::exception&) {
      others = cached_users_of(account, post);
    }
  } else {
    others = cached_users_of(account, post);
  }
  // Other users matching the signed-in user by id are skipped, as are repeats of anyone already
  // listed, the author included.
  const UserPtr me = account.signed_in_user();
  for (const auto& user : others) {
    if (!user || (me && user->id == me->id)) continue;
    bool seen = false;
    for (const auto& u : users) seen = seen || *u == *user;
    if (!seen) users.push_back(user);
  }
  return users;
}

// Prefers the text held in params, then the HTML content turned into editable text, then the plain
// text.
std::string scheduled_text(const UniversalStatus& post) {
  Field params = post.read_field("params");
  if (present(params)) return text_member(params, "text");
  if (!post.content.empty()) return html_to_text_for_edit(post.content);
  return post.text;
}

// False when there is no signed-in user or the post has no author.
bool is_own(Account& account, const UniversalStatus& target) {
  const UserPtr me = account.signed_in_user();
  return me && target.account && target.account->id == me->id;
}

}  // namespace

bool is_scheduled_post(const UniversalStatus& post) {
  // Either the mark set on the post or both fields the server gives a just-scheduled post.
  if (post.extras.get_bool(mark::kScheduled).value_or(false)) return true;
  return present(post.read_field("params")) && present(post.read_field("scheduled_at"));
}

std::string post_view_title(const UniversalStatus& opened) {
  // For example, a boost by Ann of Bob's post gives "Boost by Ann of Bob's post", and a plain post
  // by Ann with handle ann gives "View Post from Ann (@ann)".
  if (is_scheduled_post(opened)) return "View Scheduled Post";
  const std::string who = opened.account ? name_of(*opened.account) : std::string("Unknown");
  if (opened.reblog) {
    if (opened.reblog->account)
      return "Boost by " + who + " of " + name_of(*opened.reblog->account) + "'s post";
    return "Boost by " + who;
  }
  const std::string acct = opened.account ? opened.account->acct : std::string();
  return "View Post from " + who + " (@" + acct + ")";
}

std::string local_post_date(const std::optional<Timestamp>& time, const RenderSettings& settings) {
  if (!time) return {};
  // A clock in the settings is used as given, without the per-date offset worked out below.
  if (settings.clock) return parse_date(time, settings);
  LocalClock clock = LocalClock::now();
  // Whole seconds straight from the reading: the system clock's nanoseconds
  // cannot hold a date after 2262 (a post scheduled far ahead, say).
  const auto at = static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(time->utc()).time_since_epoch().count());
  std::tm local{};
  // The offset is the one in force at the post's own instant; if localtime_r fails, the offset of
  // the current local clock stays.
  if (localtime_r(&at, &local)) clock.utc_offset = std::chrono::seconds{local.tm_gmtoff};
  return parse_date(time, settings.use24_hour_time, clock);
}

std::string post_details(const UniversalStatus& post, const RenderSettings& settings) {
  std::string out;
  auto line = [&](const std::string& text) { out += text + kLineEnd; };
  for (const auto& media : post.media_attachments) {
    const std::string type = media_type_label(media.type);
    std::string description = media.description.value_or("");
    if (description.empty())
      line("(" + type + ") with no description");
    else
      line("(" + type + ") description: " + description);
  }
  if (post.spoiler_text && !post.spoiler_text->empty()) line("Content Warning: " + *post.spoiler_text);
  // Only an array counts; each entry must be an object whose filter holds a non-empty string
  // title, and the titles are joined with commas, as in "Filtered by: Work, Spoilers".
  if (Field filtered = post.read_field("filtered");
      present(filtered) && filtered->json() && filtered->json()->is_array()) {
    std::string titles;
    for (const auto& result : *filtered->json()) {
      const auto* filter = result.is_object() && result.contains("filter") ? &result["filter"] : nullptr;
      if (!filter || !filter->is_object() || !filter->contains("title") || !(*filter)["title"].is_string())
        continue;
      const std::string title = (*filter)["title"].get<std::string>();
      if (title.empty()) continue;
      titles += (titles.empty() ? "" : ", ") + title;
    }
    if (!titles.empty()) line("Filtered by: " + titles);
  }
  line("Visibility: " +
       (post.visibility && !post.visibility->empty() ? *post.visibility : std::string("public")));
  // A default clock marks a post with no creation time read, which shows as "Unknown".
  const bool dated = post.created_at.clock != Timestamp::Clock{};
  line("Posted: " + (dated ? local_post_date(post.created_at, settings) : std::string("Unknown")));
  std::string source = text_member(post.read_field("application"), "name");
  line("From: " + (source.empty() ? std::string("Unknown") : source));
  line("Favourited " + std::to_string(post.favourites_count) + " times");
  // boosts_count wins when non-zero; otherwise the raw reblogs_count field is used, which gives
  // zero when absent.
  const std::int64_t boosts = post.boosts_count ? post.boosts_count : count_of(post, "reblogs_count");
  line("Boosted " + std::to_string(boosts) + " times");
  // The last line takes no line end.
  out += "Quoted " + std::to_string(count_of(post, "quotes_count")) + " times.";
  return out;
}

std::string scheduled_post_details(const UniversalStatus& post, const RenderSettings& settings) {
  std::string out;
  auto line = [&](const std::string& text) { out += text + kLineEnd; };
  // The time is looked for in the extras, then in a field under the same mark name, then in the
  // server's scheduled_at field; with none found the line is left out.
  std::optional<Timestamp> when = post.extras.get_time(mark::kScheduledAt);
  if (!when) when = time_of(post.read_field(mark::kScheduledAt));
  if (!when) when = time_of(post.read_field("scheduled_at"));
  if (when) line("Scheduled for: " + local_post_date(when, settings));
  Field params = post.read_field("params");
  std::string spoiler;
  std::string visibility;
  // A scheduled post in the server's form keeps its warning and visibility inside params;
  // otherwise the post's own fields are read.
  if (present(params)) {
    spoiler = text_member(params, "spoiler_text");
    visibility = text_member(params, "visibility");
  } else {
    spoiler = post.spoiler_text.value_or("");
    visibility = post.visibility.value_or("");
  }
  if (!spoiler.empty()) line("Content Warning: " + spoiler);
  line("Visibility: " + (visibility.empty() ? std::string("public") : visibility));
  if (!post.media_attachments.empty()) line("Attachments: " + std::to_string(post.media_attachments.size()));
  return out;
}

std::string refetch_id(const UniversalStatus& opened) {
  std::string id = opened.reblog ? opened.reblog->id : opened.id;
  // Every ":repost" is removed, wherever it occurs: "abc:repost" becomes "abc".
  static constexpr std::string_view kRepost = ":repost";
  for (auto at = id.find(kRepost); at != std::string::npos; at = id.find(kRepost))
    id.erase(at, kRepost.size());
  return id;
}

StatusPtr refetch_post(Account& account, const UniversalStatus& opened) {
  PlatformAccount* backend = account.backend();
  // A scheduled post has no copy to fetch, and an empty id asks nothing.
  if (!backend || is_scheduled_post(opened)) return nullptr;
  const std::string id = refetch_id(opened);
  if (id.empty()) return nullptr;
  try {
    return backend->get_status(id);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void refetch_post_async(std::shared_ptr<Account> account, StatusPtr opened,
                        std::function<void(StatusPtr)> done) {
  // Nothing starts without an account or post, or for a scheduled post.
  if (!account || !opened || is_scheduled_post(*opened)) return;
  // The detached thread holds its own shared pointers, so the account and post stay alive until it
  // ends, whatever the caller does with its copies.
  std::thread([account = std::move(account), opened = std::move(opened), done = std::move(done)]() mutable {
    StatusPtr fresh = refetch_post(*account, *opened);
    if (!fresh) return;
    // Only a copy that came is handed over, and only on the GUI thread.
    ui().call_after([fresh = std::move(fresh), done = std::move(done)]() {
      if (done) done(fresh);
    });
  }).detach();
}

PostView make_post_view(Account& account, const StatusPtr& opened, const StatusPtr& fetched) {
  PostView view;
  view.opened = opened;
  // The shown post is the fresh copy when there is one; the title and the scheduled check always
  // use the opened one.
  view.status = fetched ? fetched : opened;
  // With no opened post the view stays empty apart from a fetched status.
  if (!opened) return view;
  const UniversalStatus& shown = *view.status;
  RenderSettings settings;
  // Without preferences the settings stay at their defaults.
  if (Application& app = app_of(account); app.prefs) settings = RenderSettings::from(*app.prefs);
  view.scheduled = is_scheduled_post(*opened);
  view.title = post_view_title(*opened);
  // Pin and Delete go by the author of the boosted post for a boost, not by the booster.
  const UniversalStatus& target = target_status(shown);
  if (view.scheduled) {
    view.text = scheduled_text(shown);
    view.details = scheduled_post_details(shown, settings);
    view.profile_label = "View &Profile";
    view.message_label = "&Message";
    // A scheduled post as the scheduled timeline holds it has no author;
    // it can still be deleted (as one) from here.
    view.offer_delete = true;
    return view;
  }
  view.text = html_to_text_for_edit(shown.content, &shown.mentions);
  view.details = post_details(shown, settings);
  // The server is asked for the mentioned users only when a fresh copy came; otherwise only the
  // cache is used.
  view.profile_users = profile_users_of(account, shown, fetched != nullptr);
  const std::string author = shown.account ? name_of(*shown.account) : std::string("Unknown");
  view.profile_label = "View &Profile of " + author;
  // Three users on a post by Ann give "View &Profile of Ann and 2 more".
  if (view.profile_users.size() > 1)
    view.profile_label += " and " + std::to_string(view.profile_users.size() - 1) + " more";
  view.message_label = "&Message " + author;
  view.offer_pin = view.offer_delete = is_own(account, target);

  const bool mastodon = !is_bluesky(account);
  PostViewButtons& on = view.enabled;
  on.view_orig = shown.reblog || shown.quote;
  // Boosters go by the raw reblogs_count field, not by boosts_count.
  on.view_boosters = count_of(shown, "reblogs_count") != 0;
  on.view_favoriters = shown.favourites_count != 0;
  // Edit history and quotes are offered only on Mastodon.
  on.view_history = mastodon && present(shown.read_field("edited_at"));
  on.view_quotes = mastodon && count_of(shown, "quotes_count") != 0;
  // One attachment whose type is image is enough to enable View Image.
  for (const auto& media : shown.media_attachments) on.view_image = on.view_image || is_image(media.type);
  // These six are always on for a post that is not scheduled.
  on.reply = on.boost = on.favourite = on.profile = on.message = on.report = true;
  return view;
}

std::string boost_label(const StatusPtr& status) {
  return post_state_of(status).reblogged ? "Un&boost" : "&Boost";
}

std::string favourite_label(const StatusPtr& status) {
  return post_state_of(status).favourited ? "Un&favourite" : "&Favourite";
}

std::string pin_label(const StatusPtr& status) {
  // The pin state is read from the post acted on, by its mark or by its own pinned flag.
  StatusPtr target = post_to_act_on(status);
  const bool pinned = target && (target->extras.get_bool(mark::kPinned).value_or(false) || target->pinned);
  return pinned ? "Un&pin Post" : "&Pin Post";
}

bool viewer_like(Account& account, const StatusPtr& status) {
  if (!status) return false;
  // The local state is checked first, so nothing is sent when the post already has the wanted
  // state.
  if (post_state_of(status).favourited) {
    speak("Already liked");
    return false;
  }
  return set_post_liked(account, status, true);
}

bool viewer_unlike(Account& account, const StatusPtr& status) {
  if (!status) return false;
  if (!post_state_of(status).favourited) {
    speak("Not liked");
    return false;
  }
  return set_post_liked(account, status, false);
}

std::string list_id_of(const UniversalStatus& status) {
  return target_status(status).id;
}

namespace {

// Mastodon is tried before Bluesky; an account with neither throws, and every throw is reported
// and yields nothing.
std::optional<std::vector<UserPtr>> users_about_post(Account& account, const UniversalStatus& status,
                                                     const char* mastodon_list, const char* bluesky_call,
                                                     const char* bluesky_member, bool inside_actor) {
  try {
    std::vector<UserPtr> users;
    if (auto* masto = mastodon_backend(account)) {
      auto answer = masto->api->get_json("/api/v1/statuses/" + encode_path_segment(list_id_of(status)) + "/" +
                                         mastodon_list);
      if (answer.is_array())
        for (const auto& user : answer)
          if (UserPtr u = mastodon_user_to_universal(user)) users.push_back(u);
      return users;
    }
    if (auto* sky = bluesky_backend(account)) {
      // One page of up to 100 entries is asked for under the post's uri.
      auto answer = sky->client().query(bluesky_call, {{"uri", list_id_of(status)}, {"limit", "100"}});
      if (answer.contains(bluesky_member) && answer[bluesky_member].is_array())
        for (const auto& entry : answer[bluesky_member]) {
          // With inside_actor each entry holds its profile under actor, and an entry without actor
          // is skipped; otherwise the entry is the profile itself.
          const nlohmann::json* profile =
              inside_actor ? (entry.contains("actor") ? &entry["actor"] : nullptr) : &entry;
          if (UserPtr u = profile ? bluesky::bluesky_profile_to_universal(profile) : nullptr)
            users.push_back(u);
        }
      return users;
    }
    throw UnsupportedOperation("lists of users about a post");
  } catch (const std::exception& e) {
    report_failure(account, e, "Unknown");
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::vector<nlohmann::json>> post_edit_history(Account& account,
                                                             const UniversalStatus& status) {
  try {
    MastodonAccount* masto = mastodon_backend(account);
    // Bluesky accounts throw here and are reported like any other failure.
    if (!masto || is_bluesky(account)) throw UnsupportedOperation("edit histories");
    auto answer =
        masto->api->get_json("/api/v1/statuses/" + encode_path_segment(list_id_of(status)) + "/history");
    std::vector<nlohmann::json> versions;
    if (answer.is_array())
      for (auto& version : answer)
        if (version.is_object()) versions.push_back(std::move(version));
    if (versions.empty()) {
      speak("No edit history available");
      return std::nullopt;
    }
    return versions;
  } catch (const std::exception& e) {
    report_failure(account, e, "Unknown");
    return std::nullopt;
  }
}

bool open_quotes_timeline(Account& account, const UniversalStatus& status) {
  try {
    // Adding a timeline needs a session, so any other account is refused the same way as Bluesky.
    auto* session = dynamic_cast<AccountSession*>(&account);
    MastodonAccount* masto = mastodon_backend(account);
    if (!session || !masto || is_bluesky(account)) throw UnsupportedOperation("quotes");
    const std::string id = list_id_of(status);
    auto answer = masto->api->get_json("/api/v1/statuses/" + encode_path_segment(id) + "/quotes");
    // A non-array or empty answer opens nothing.
    if (!answer.is_array() || answer.empty()) {
      speak("No quotes found");
      return false;
    }
    const UniversalStatus& shown = target_status(status);
    const std::string name =
        "Quotes of " + (shown.account ? name_of(*shown.account) : std::string("Unknown")) + "'s post";
    auto tl = Timeline::create(session->timeline_host(), name, TimelineType::quotes, ojson(id), nullptr,
                               nullptr, false);
    session->add_timeline(tl);
    // The row is the new timeline's place among the visible ones; a hidden timeline leaves it at
    // -1, so only the spoken message follows.
    auto visible = session->list_timelines(false);
    int row = -1;
    for (std::size_t i = 0; i < visible.size(); ++i)
      if (visible[i] == tl) row = static_cast<int>(i);
    if (session->is_current_account() && row >= 0) {
      session->set_current(tl, row);
      ui().focus_timeline_row(row);
    } else {
      speak(name + " opened in " + session->display_name());
    }
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "view quotes");
    return false;
  }
}

std::optional<std::vector<UserPtr>> post_boosters(Account& account, const UniversalStatus& status) {
  // Repost list entries are profiles themselves, so inside_actor is false.
  return users_about_post(account, status, "reblogged_by", "app.bsky.feed.getRepostedBy", "repostedBy",
                          false);
}

std::optional<std::vector<UserPtr>> post_favouriters(Account& account, const UniversalStatus& status) {
  // Like entries wrap the profile in actor, so inside_actor is true.
  return users_about_post(account, status, "favourited_by", "app.bsky.feed.getLikes", "likes", true);
}

}  // namespace quelto
