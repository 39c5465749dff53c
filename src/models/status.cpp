/*
 * Builds the constant field tables for attachments, mentions and posts, which by-name reads and
 * writes look names up in, and compares posts by value.
 */
#include "models/status.h"

#include "models/field_table.h"

namespace quelto {

namespace {

constexpr auto kMediaFields =
    QUELTO_FIELD_ENTRIES(UniversalMedia, id, type, url, preview_url, description, platform_data);
constexpr auto kMentionFields =
    QUELTO_FIELD_ENTRIES(UniversalMention, id, acct, username, url, platform_data);
// The common names first: templates and the renderer ask these per post.
constexpr auto kStatusFields = QUELTO_FIELD_ENTRIES(
    UniversalStatus, text, content, account, created_at, reblog, quote, id, favourites_count, boosts_count,
    replies_count, in_reply_to_id, in_reply_to_account_id, media_attachments, mentions, url, visibility,
    spoiler_text, card, poll, pinned, quote_approval, platform_data, platform, notification_id);

// Each table is a constant built at compile time from its entry list.
constexpr FieldTable<UniversalMedia> kMediaTable{kMediaFields};
constexpr FieldTable<UniversalMention> kMentionTable{kMentionFields};
constexpr FieldTable<UniversalStatus> kStatusTable{kStatusFields};

}  // namespace

const FieldTable<UniversalMedia>& UniversalMedia::fields() {
  return kMediaTable;
}

const FieldTable<UniversalMention>& UniversalMention::fields() {
  return kMentionTable;
}

const FieldTable<UniversalStatus>& UniversalStatus::fields() {
  return kStatusTable;
}

namespace {

// Absent posts equal only each other; sharing one record skips the deep compare, which otherwise
// recurses through boosted and quoted posts.
bool same_post(const StatusPtr& a, const StatusPtr& b) {
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}

}  // namespace

// Compares every declared field, with authors compared through same_user and nested posts through
// same_post. Extras, the viewer flags and marks, take no part, so two posts that differ only in a
// flag compare equal.
bool UniversalStatus::operator==(const UniversalStatus& o) const {
  return id == o.id && same_user(account, o.account) && content == o.content && text == o.text &&
         created_at == o.created_at && favourites_count == o.favourites_count &&
         boosts_count == o.boosts_count && replies_count == o.replies_count &&
         in_reply_to_id == o.in_reply_to_id && in_reply_to_account_id == o.in_reply_to_account_id &&
         same_post(reblog, o.reblog) && same_post(quote, o.quote) &&
         media_attachments == o.media_attachments && mentions == o.mentions && url == o.url &&
         visibility == o.visibility && spoiler_text == o.spoiler_text && card == o.card && poll == o.poll &&
         pinned == o.pinned && quote_approval == o.quote_approval && platform_data == o.platform_data &&
         platform == o.platform && notification_id == o.notification_id;
}

}  // namespace quelto
