#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"
#include "models/user_cache.h"

namespace quelto {

class Application;

// What a network can do. Constants of each backend kind, the same for every
// account of that network.
struct PlatformCapabilities {
  std::string_view platform_name;
  bool supports_visibility = false;
  bool supports_content_warning = false;
  bool supports_quote_posts = false;
  bool supports_polls = false;
  bool supports_lists = false;
  bool supports_direct_messages = false;
  bool supports_media_attachments = false;
  bool supports_scheduling = false;
  bool supports_editing = false;
};

// Further named options passed unchanged to a backend (paging: `since_id`,
// `max_id`, Bluesky's `cursor`; posting: media, poll, schedule, language
// ...). A JSON object, or null for none.
using Options = nlohmann::json;

// A post's thread: the posts above and below it (both empty when the read
// fails).
struct StatusContext {
  std::vector<StatusPtr> ancestors;
  std::vector<StatusPtr> descendants;
};

// Calling an optional operation the backend does not offer. Ask
// `has_operation` first.
class UnsupportedOperation : public std::logic_error {
 public:
  explicit UnsupportedOperation(const std::string& operation)
      : std::logic_error("This network does not offer " + operation) {}
};

// One signed-in account on one network. Everything above the network layer
// talks to a network through this interface, and every result crosses it as
// the platform-neutral records.
//
// A backend holds no lock and starts no thread: its operations run on the
// caller's thread, which may be the GUI thread, a timeline loader, the
// refresh thread or a start-up worker.
class PlatformAccount {
 public:
  // Stores both; no user cache and no signed-in user yet; 500 characters.
  PlatformAccount(Application* app, int index);
  virtual ~PlatformAccount();
  PlatformAccount(const PlatformAccount&) = delete;
  PlatformAccount& operator=(const PlatformAccount&) = delete;

  // The signed-in user; null until the backend's constructor sets it.
  virtual UserPtr me() const { return me_; }
  // The longest post the network accepts, in characters.
  virtual int max_chars() const { return max_chars_; }
  // Whether the network offers a feature. Known names: "visibility",
  // "content_warning" (or "cw"), "quote" (or "quote_posts"), "polls",
  // "lists", "direct_messages" (or "dm"), "media_attachments",
  // "scheduling", "editing"; any other name gives false.
  virtual bool supports_feature(std::string_view feature) const;
  // The backend kind's constants (all false here).
  virtual const PlatformCapabilities& capabilities() const;

  // --- every backend provides these --------------------------------------
  // Lists are newest first.
  virtual std::vector<StatusPtr> get_home_timeline(int limit = 40, const Options& paging = {}) = 0;
  // Posts that mention the user, taken from the notifications.
  virtual std::vector<StatusPtr> get_mentions(int limit = 40, const Options& paging = {}) = 0;
  virtual std::vector<NotificationPtr> get_notifications(int limit = 40, const Options& paging = {}) = 0;
  // The network's own conversation objects (empty on Bluesky).
  virtual std::vector<nlohmann::json> get_conversations(int limit = 40, const Options& paging = {}) = 0;
  virtual std::vector<StatusPtr> get_favourites(int limit = 40, const Options& paging = {}) = 0;
  virtual std::vector<StatusPtr> get_user_statuses(const std::string& user_id, int limit = 40,
                                                   const Options& paging = {}) = 0;
  virtual std::vector<StatusPtr> get_list_timeline(const std::string& list_id, int limit = 40,
                                                   const Options& paging = {}) = 0;
  virtual std::vector<StatusPtr> search_statuses(const std::string& query, int limit = 40,
                                                 const Options& paging = {}) = 0;
  // Null when the post cannot be read.
  virtual StatusPtr get_status(const std::string& status_id) = 0;
  virtual StatusContext get_status_context(const std::string& status_id) = 0;
  virtual StatusPtr post(const std::string& text, const std::optional<std::string>& reply_to_id = {},
                         const std::optional<std::string>& visibility = {},
                         const std::optional<std::string>& spoiler_text = {},
                         const Options& options = {}) = 0;
  virtual bool boost(const std::string& status_id) = 0;
  virtual bool unboost(const std::string& status_id) = 0;
  virtual bool favourite(const std::string& status_id) = 0;
  virtual bool unfavourite(const std::string& status_id) = 0;
  virtual bool delete_status(const std::string& status_id) = 0;
  // Null when the user cannot be read.
  virtual UserPtr get_user(const std::string& user_id) = 0;
  virtual std::vector<UserPtr> search_users(const std::string& query, int limit = 10) = 0;
  virtual bool follow(const std::string& user_id) = 0;
  virtual bool unfollow(const std::string& user_id) = 0;
  virtual bool block(const std::string& user_id) = 0;
  virtual bool unblock(const std::string& user_id) = 0;
  virtual bool mute(const std::string& user_id) = 0;
  virtual bool unmute(const std::string& user_id) = 0;
  virtual std::vector<UserPtr> get_followers(const std::string& user_id, int limit = 80,
                                             int max_pages = 1) = 0;
  virtual std::vector<UserPtr> get_following(const std::string& user_id, int limit = 80,
                                             int max_pages = 1) = 0;

  // --- lists: a network without them keeps these defaults -----------------
  // The network's list objects.
  virtual std::vector<nlohmann::json> get_lists();
  virtual std::vector<UserPtr> get_list_members(const std::string& list_id);
  virtual bool add_to_list(const std::string& list_id, const std::string& user_id);
  virtual bool remove_from_list(const std::string& list_id, const std::string& user_id);

  // --- optional operations: ask has_operation(name) before calling --------
  // True for every operation above and for those of the optional ones below
  // that the backend offers ("quote", "pin_status", "unpin_status",
  // "lookup_user_by_name", "get_timeline_marker", "set_timeline_marker",
  // "edit", "mute_conversation", "unmute_conversation",
  // "accept_follow_request", "reject_follow_request").
  // A backend that offers one overrides it and this.
  virtual bool has_operation(std::string_view name) const;

  virtual StatusPtr quote(const UniversalStatus& status, const std::string& text,
                          const std::optional<std::string>& visibility = {}, const Options& options = {});
  virtual bool pin_status(const std::string& status_id);
  virtual bool unpin_status(const std::string& status_id);
  // A user by handle, or null.
  virtual UserPtr lookup_user_by_name(const std::string& name);
  // The server's last read id of a timeline ("home"), or nothing.
  virtual std::optional<std::string> get_timeline_marker(const std::string& timeline = "home");
  virtual bool set_timeline_marker(const std::string& timeline, const std::string& last_read_id);
  // A new text (and content warning, media) for one of the user's posts.
  virtual StatusPtr edit(const std::string& status_id, const std::string& text,
                         const std::optional<std::string>& visibility = {},
                         const std::optional<std::string>& spoiler_text = {},
                         const std::optional<std::vector<std::string>>& media_ids = {},
                         const std::optional<std::string>& language = {}, const Options& options = {});
  // No more notifications from a post's thread, and back.
  virtual bool mute_conversation(const std::string& status_id);
  virtual bool unmute_conversation(const std::string& status_id);
  // Answers to a request to follow the user.
  virtual bool accept_follow_request(const std::string& user_id);
  virtual bool reject_follow_request(const std::string& user_id);

  // Releases the account's resources at exit.
  virtual void close() {}

  Application* app;
  int index;
  // Made by every backend's constructor.
  std::shared_ptr<UserCache> user_cache;

 protected:
  UserPtr me_;
  int max_chars_ = 500;
};

// The flag that a feature name asks about, or nothing for an unknown name.
std::optional<bool> feature_flag(const PlatformCapabilities& caps, std::string_view feature);

}  // namespace quelto
