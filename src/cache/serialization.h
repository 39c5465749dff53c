#pragma once

// Records to timeline-cache rows and back. Plain functions without state;
// the cache calls them under its own lock. Writers never nest records: an
// author, a boosted or quoted post and a notification's post are rows of
// their own, named here by id.
//
// Never written: the network object a record keeps (`platform_data`, and
// with it every field a record only answers from it), a post's
// `in_reply_to_account_id` and `quote_approval`, and every mark except
// `notification_id`, `_original_status_id` and `_instance_url` (the last
// so that a post read from another server is still resolved there before
// it is acted on after a restart).

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cache/statement.h"
#include "models/notification.h"
#include "models/status.h"
#include "models/timestamp.h"
#include "models/user.h"

namespace quelto::serialization {

// Look-ups the reader uses to rebuild what a row names by id; each gives
// nothing when there is no such record. An empty function fills nothing.
using UserLookup = std::function<UserPtr(const std::string& user_id)>;
using StatusLookup = std::function<StatusPtr(const std::string& status_id)>;

// Column lists, in table order (without the cache's own `cached_at`).
extern const std::vector<std::string_view> kUserColumns;
extern const std::vector<std::string_view> kStatusColumns;
extern const std::vector<std::string_view> kNotificationColumns;

// ISO 8601: date "T" time, the fraction only when not zero, "+HH:MM" only
// when the time carries a zone. Nothing writes NULL.
SqlValue datetime_to_str(const std::optional<Timestamp>& time);
// That form back; NULL, absent or text that does not parse read as nothing.
std::optional<Timestamp> str_to_datetime(const SqlValue* value);

Row user_to_row(const UniversalUser& user);
UserPtr row_to_user(const Row& row);

nlohmann::json media_to_dict(const UniversalMedia& media);
// Nothing when the object has no id.
std::optional<UniversalMedia> dict_to_media(const nlohmann::json& object);
nlohmann::json mention_to_dict(const UniversalMention& mention);
std::optional<UniversalMention> dict_to_mention(const nlohmann::json& object);

// null, text, numbers and yes/no; lists and maps whose values all are.
bool is_json_serializable(const nlohmann::json& value);

Row status_to_row(const UniversalStatus& status);
StatusPtr row_to_status(const Row& row, const UserLookup& get_user = {}, const StatusLookup& get_status = {});

Row notification_to_row(const UniversalNotification& notification);
NotificationPtr row_to_notification(const Row& row, const UserLookup& get_user = {},
                                    const StatusLookup& get_status = {});

}  // namespace quelto::serialization
