#include "accounts/post_state.h"

#include <mutex>
#include <optional>
#include <string_view>

#include "models/notification.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {

namespace {

// The flag as a local action left it, when one did.
std::optional<bool> local_flag(const UniversalStatus& post, std::string_view name) {
  return post.extras.get_bool(name);
}

// What the server said when the post was read: Mastodon gives the flags
// by these names; Bluesky's post view names the user's like and repost
// records (a like or repost exists when its address is given) and the
// bookmark under `viewer`.
bool server_flag(const UniversalStatus& post, std::string_view name) {
  const auto own = post.platform_data.member(name);
  if (own && own->is_boolean()) return own->get<bool>();
  if (post.platform != "bluesky") return false;
  auto viewer = post.platform_data.member("viewer");
  // A feed entry holds the post view under `post`.
  if (!viewer) viewer = post.platform_data.child("post").member("viewer");
  if (!viewer || !viewer->is_object()) return false;
  auto read = [&](const char* key) -> const nlohmann::json* {
    auto it = viewer->find(key);
    return it == viewer->end() ? nullptr : &*it;
  };
  if (name == "favourited" || name == "reblogged") {
    const nlohmann::json* record = read(name == "favourited" ? "like" : "repost");
    return record && record->is_string() && !record->get<std::string>().empty();
  }
  if (name == "bookmarked") {
    const nlohmann::json* flag = read("bookmarked");
    return flag && flag->is_boolean() && flag->get<bool>();
  }
  return false;
}

// One flag of the state: the local marks of the post and of the boost
// around it decide once there is one; the server's word counts before.
bool flag_state(const UniversalStatus& target, const UniversalStatus& outer, std::string_view name) {
  const auto on_target = local_flag(target, name);
  const auto on_outer = local_flag(outer, name);
  if (on_target || on_outer) return on_target.value_or(false) || on_outer.value_or(false);
  return server_flag(target, name) || server_flag(outer, name);
}

std::string original_id_or_own(const UniversalStatus& post) {
  if (auto mark = post.extras.get_text(mark::kOriginalStatusId)) return *mark;
  return post.id;
}

void set_flags(UniversalStatus& post, const std::vector<std::pair<std::string, bool>>& values) {
  for (const auto& [name, value] : values) post.set_field(name, value);
}

}  // namespace

PostState post_state_of(const StatusPtr& status) {
  PostState state;
  if (!status) return state;
  const UniversalStatus& target = target_status(*status);
  state.status = status->reblog ? status->reblog : status;
  state.favourited = flag_state(target, *status, "favourited");
  state.reblogged = flag_state(target, *status, "reblogged");
  state.bookmarked = flag_state(target, *status, "bookmarked");
  return state;
}

void sync_post_state(const std::vector<std::shared_ptr<Timeline>>& timelines, const std::string& status_id,
                     const std::vector<std::pair<std::string, bool>>& values) {
  for (const auto& tl : timelines) {
    if (!tl) continue;
    const bool notifications = tl->type == TimelineType::notifications;
    tl->update_items([&](const TimelineItem& item) {
      bool matched = false;
      if (StatusPtr post = item_status(item)) {
        if (post->id == status_id) {
          set_flags(*post, values);
          matched = true;
        } else if (post->reblog) {
          if (post->reblog->id == status_id || original_id_or_own(*post->reblog) == status_id) {
            set_flags(*post->reblog, values);
            matched = true;
          }
        } else if (auto mark = post->extras.get_text(mark::kOriginalStatusId); mark && *mark == status_id) {
          set_flags(*post, values);
          matched = true;
        }
      }
      if (notifications) {
        if (auto notification = std::get_if<NotificationPtr>(&item); notification && *notification) {
          if (StatusPtr about = (*notification)->status) {
            if (about->id == status_id || original_id_or_own(*about) == status_id) {
              set_flags(*about, values);
              matched = true;
            }
          }
        }
      }
      if (matched) clear_display_cache(item);
      return matched;
    });
  }
}

StatusPtr post_of_item(const TimelineItem& item) {
  if (auto conversation = std::get_if<ConversationPtr>(&item)) {
    if (!*conversation || !(*conversation)->data.is_object()) return nullptr;
    const auto& data = (*conversation)->data;
    auto last = data.find("last_status");
    if (last == data.end() || !last->is_object()) return nullptr;
    try {
      return mastodon_status_to_universal(*last);
    } catch (...) {
      return nullptr;
    }
  }
  if (auto notification = std::get_if<NotificationPtr>(&item)) {
    return *notification ? (*notification)->status : nullptr;
  }
  return item_status(item);
}

}  // namespace quelto
