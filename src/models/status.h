#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/field.h"
#include "models/field_table.h"
#include "models/network_object.h"
#include "models/timestamp.h"
#include "models/user.h"

namespace quelto {

// An attachment. No fallback to the network object on a read by name.
struct UniversalMedia {
  std::string id{};
  std::string type{};  // "image", "video", "gifv", "audio" or "unknown"
  std::string url{};
  std::optional<std::string> preview_url{};
  std::optional<std::string> description{};  // the alt text
  NetworkObject platform_data{};

  // The declared fields by name.
  static const FieldTable<UniversalMedia>& fields();
  Field read_field(std::string_view name) const { return read_declared_field(*this, name); }
  bool operator==(const UniversalMedia&) const = default;
};

// A mentioned user. No fallback to the network object on a read by name.
struct UniversalMention {
  std::string id{};  // a DID on Bluesky
  std::string acct{};
  std::string username{};
  std::optional<std::string> url{};
  NetworkObject platform_data{};

  // The declared fields by name.
  static const FieldTable<UniversalMention>& fields();
  Field read_field(std::string_view name) const { return read_declared_field(*this, name); }
  bool operator==(const UniversalMention&) const = default;
};

struct UniversalStatus;
using StatusPtr = std::shared_ptr<UniversalStatus>;

// A post. Built with designated initialisers in field order; `id`,
// `account`, `content`, `text` and `created_at` are always given. A record
// handed to several timelines is one shared record (`StatusPtr`).
struct UniversalStatus {
  // Mastodon id; Bluesky AT URI (":repost" appended for a repost entry);
  // the notification's id for a Mastodon mentions entry; empty for a
  // scheduled post.
  std::string id{};
  UserPtr account{};      // for a boost entry the booster; null for a scheduled post
  std::string content{};  // HTML on Mastodon, plain text on Bluesky
  std::string text{};     // plain text
  Timestamp created_at{};
  std::int64_t favourites_count = 0;
  std::int64_t boosts_count = 0;
  std::int64_t replies_count = 0;
  std::optional<std::string> in_reply_to_id{};
  std::optional<std::string> in_reply_to_account_id{};
  StatusPtr reblog{};  // set: this is a boost entry
  StatusPtr quote{};
  std::vector<UniversalMedia> media_attachments{};
  std::vector<UniversalMention> mentions{};
  std::optional<std::string> url{};
  std::optional<std::string> visibility{};  // null on Bluesky
  std::optional<std::string> spoiler_text{};
  nlohmann::json card{};  // null for none; members title, description, url (and image)
  nlohmann::json poll{};  // null for none; expired, voted, votes_count, own_votes, options
  bool pinned = false;
  nlohmann::json quote_approval{};  // passed through unread
  NetworkObject platform_data{};
  std::string platform{};  // "mastodon" or "bluesky"
  std::optional<std::string> notification_id{};

  // Viewer flags (`favourited`, `reblogged`, `bookmarked`, `muted` once a
  // part set them) and marks (`_original_status_id`, `_pinned`, ...; see
  // the names in `mark`).
  Extras extras{};

  // The declared fields by name, the one list both reads and writes by
  // name use.
  static const FieldTable<UniversalStatus>& fields();
  // Declared field, else a set flag or mark, else (names not beginning
  // with "_") the network object's member (camelCase on Bluesky); absent
  // otherwise. Never throws.
  Field read_field(std::string_view name) const { return read_record_field(*this, name); }
  // Sets `pinned` and the other declared fields of simple type by name;
  // any other name becomes a flag or mark that later reads find first.
  // False when the name is a declared field of another kind (a nested
  // record) or the value is of the wrong kind for the field.
  bool set_field(std::string_view name, nlohmann::json value) {
    return write_record_field(*this, name, std::move(value));
  }

  // Every declared field equal, in order (nested posts compared by value,
  // authors as users).
  bool operator==(const UniversalStatus& other) const;
};

// The post to act on: the boosted post for a boost entry, else the post.
inline const UniversalStatus& target_status(const UniversalStatus& status) {
  return status.reblog ? *status.reblog : status;
}

}  // namespace quelto
