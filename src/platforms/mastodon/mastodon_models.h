#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "models/notification.h"
#include "models/status.h"
#include "models/timestamp.h"
#include "models/user.h"

namespace quelto {

// The converters from Mastodon's objects (REST answers and stream events
// alike, as JSON) to the platform-neutral records. Plain functions without
// state, safe on any thread; nothing else builds a record from a Mastodon
// object.
//
// A member that is absent gives the field's default; one present as null
// gives null where the field can be null. Ids are always text. The whole
// input is kept, packed, in `platform_data`. No mark is set here: the readers that
// need one set it.
//
// An object that breaks Mastodon's forms (a post whose `content` is null
// with no other text, or whose `media_attachments` or `mentions` is null)
// raises InvalidResponse; a page skips such a post (see convert_statuses).

// Null (or not an object) gives null.
UserPtr mastodon_user_to_universal(const nlohmann::json& user);
StatusPtr mastodon_status_to_universal(const nlohmann::json& status);
// The same for a value its caller gives up.
StatusPtr mastodon_status_to_universal(nlohmann::json&& status);
NotificationPtr mastodon_notification_to_universal(const nlohmann::json& notification);
UniversalMedia mastodon_media_to_universal(const nlohmann::json& media);
UniversalMention mastodon_mention_to_universal(const nlohmann::json& mention);

namespace mastodon {

// A time as Mastodon writes it ("2026-08-01T13:55:00.000Z", with or without
// fraction and offset); nothing for null, a non-text or an unreadable text.
std::optional<Timestamp> parse_datetime(const nlohmann::json& value);
std::optional<Timestamp> parse_datetime(std::string_view text);

// HTML reduced to one plain line: paragraph and div ends and line breaks
// become blanks, other tags vanish (a link keeps its text), character
// references are decoded, white space runs become one blank, ends trimmed.
std::string strip_html(std::string_view html);

// Decodes HTML5 character references (named, decimal, hexadecimal).
std::string decode_html_entities(std::string_view text);

}  // namespace mastodon
}  // namespace quelto
