/*
 * Supplies the shared defaults behind the network account interface: an all-false capability
 * record, empty list operations, and optional operations that throw UnsupportedOperation.
 * supports_feature maps a feature name through feature_flag onto whatever capability record the
 * backend returns, so a backend changes its feature answers by overriding capabilities alone.
 * has_operation answers true only for a fixed set of interface names. A backend that implements
 * one of the optional operations widens that set by overriding both the operation and
 * has_operation.
 */
#include "platforms/base.h"

#include <array>

namespace quelto {

// Only stores the owner and the index. me_ stays null and max_chars_ keeps its initializer of 500
// until a backend constructor changes them, and user_cache stays empty until a backend makes one.
PlatformAccount::PlatformAccount(Application* owner, int account_index) : app(owner), index(account_index) {}

PlatformAccount::~PlatformAccount() = default;

// Compares the name against each known spelling in turn, and aliases share a flag: "cw" and
// "content_warning" both read supports_content_warning. No name reaches platform_name.
std::optional<bool> feature_flag(const PlatformCapabilities& caps, std::string_view feature) {
  if (feature == "visibility") return caps.supports_visibility;
  if (feature == "content_warning" || feature == "cw") return caps.supports_content_warning;
  if (feature == "quote" || feature == "quote_posts") return caps.supports_quote_posts;
  if (feature == "polls") return caps.supports_polls;
  if (feature == "lists") return caps.supports_lists;
  if (feature == "direct_messages" || feature == "dm") return caps.supports_direct_messages;
  if (feature == "media_attachments") return caps.supports_media_attachments;
  if (feature == "scheduling") return caps.supports_scheduling;
  if (feature == "editing") return caps.supports_editing;
  // An unknown name gives nullopt rather than false, so a caller can tell an unknown feature from
  // one the network lacks.
  return std::nullopt;
}

// Unknown names and unsupported features both end as false here. For example, "polls" on a backend
// whose capabilities leave supports_polls false gives false, and so does "pools".
bool PlatformAccount::supports_feature(std::string_view feature) const {
  return feature_flag(capabilities(), feature).value_or(false);
}

// The static lives for the whole program, so the returned reference never dangles. Every field
// holds its default, so the base claims no feature.
const PlatformCapabilities& PlatformAccount::capabilities() const {
  static const PlatformCapabilities kNone{};
  return kNone;
}

// The list operations return empty results and false writes rather than throwing, so callers may
// invoke them on any backend without asking has_operation first.
std::vector<nlohmann::json> PlatformAccount::get_lists() {
  return {};
}
std::vector<UserPtr> PlatformAccount::get_list_members(const std::string&) {
  return {};
}
bool PlatformAccount::add_to_list(const std::string&, const std::string&) {
  return false;
}
bool PlatformAccount::remove_from_list(const std::string&, const std::string&) {
  return false;
}

// The array size must equal the number of names listed. The names are the required operations, the
// four list operations, close, me and max_chars. Optional operation names are absent, so the base
// answers false for them.
bool PlatformAccount::has_operation(std::string_view name) const {
  static constexpr std::array<std::string_view, 33> kInterfaceOps = {"get_home_timeline",
                                                                     "get_mentions",
                                                                     "get_notifications",
                                                                     "get_conversations",
                                                                     "get_favourites",
                                                                     "get_user_statuses",
                                                                     "get_list_timeline",
                                                                     "search_statuses",
                                                                     "get_status",
                                                                     "get_status_context",
                                                                     "post",
                                                                     "boost",
                                                                     "unboost",
                                                                     "favourite",
                                                                     "unfavourite",
                                                                     "delete_status",
                                                                     "get_user",
                                                                     "search_users",
                                                                     "follow",
                                                                     "unfollow",
                                                                     "block",
                                                                     "unblock",
                                                                     "mute",
                                                                     "unmute",
                                                                     "get_followers",
                                                                     "get_following",
                                                                     "get_lists",
                                                                     "get_list_members",
                                                                     "add_to_list",
                                                                     "remove_from_list",
                                                                     "close",
                                                                     "me",
                                                                     "max_chars"};
  // Linear scan over the fixed array with an exact, case-sensitive match: "Post" does not match
  // "post".
  for (auto op : kInterfaceOps)
    if (op == name) return true;
  return false;
}

// Each optional operation throws instead of returning a neutral value, so a caller that skipped
// has_operation gets an UnsupportedOperation whose message names the operation.
StatusPtr PlatformAccount::quote(const UniversalStatus&, const std::string&,
                                 const std::optional<std::string>&, const Options&) {
  throw UnsupportedOperation("quote");
}
bool PlatformAccount::pin_status(const std::string&) {
  throw UnsupportedOperation("pin_status");
}
bool PlatformAccount::unpin_status(const std::string&) {
  throw UnsupportedOperation("unpin_status");
}
UserPtr PlatformAccount::lookup_user_by_name(const std::string&) {
  throw UnsupportedOperation("lookup_user_by_name");
}
std::optional<std::string> PlatformAccount::get_timeline_marker(const std::string&) {
  throw UnsupportedOperation("get_timeline_marker");
}
bool PlatformAccount::set_timeline_marker(const std::string&, const std::string&) {
  throw UnsupportedOperation("set_timeline_marker");
}
StatusPtr PlatformAccount::edit(const std::string&, const std::string&, const std::optional<std::string>&,
                                const std::optional<std::string>&,
                                const std::optional<std::vector<std::string>>&,
                                const std::optional<std::string>&, const Options&) {
  throw UnsupportedOperation("edit");
}
bool PlatformAccount::mute_conversation(const std::string&) {
  throw UnsupportedOperation("mute_conversation");
}
bool PlatformAccount::unmute_conversation(const std::string&) {
  throw UnsupportedOperation("unmute_conversation");
}
bool PlatformAccount::accept_follow_request(const std::string&) {
  throw UnsupportedOperation("accept_follow_request");
}
bool PlatformAccount::reject_follow_request(const std::string&) {
  throw UnsupportedOperation("reject_follow_request");
}

}  // namespace quelto
