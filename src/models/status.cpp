#include "models/status.h"

#include "models/records_detail.h"

namespace quelto {

Field UniversalMedia::read_field(std::string_view name) const {
  if (name == "id") return FieldValue(id);
  if (name == "type") return FieldValue(type);
  if (name == "url") return FieldValue(url);
  if (name == "preview_url") return FieldValue::from(preview_url);
  if (name == "description") return FieldValue::from(description);
  if (name == "_platform_data") return FieldValue(&_platform_data.json());
  return std::nullopt;
}

Field UniversalMention::read_field(std::string_view name) const {
  if (name == "id") return FieldValue(id);
  if (name == "acct") return FieldValue(acct);
  if (name == "username") return FieldValue(username);
  if (name == "url") return FieldValue::from(url);
  if (name == "_platform_data") return FieldValue(&_platform_data.json());
  return std::nullopt;
}

Field UniversalStatus::read_field(std::string_view name) const {
  // The common names first: templates and the renderer ask these per post.
  if (name == "text") return FieldValue(text);
  if (name == "content") return FieldValue(content);
  if (name == "account") return FieldValue(account.get());
  if (name == "created_at") return FieldValue(created_at);
  if (name == "reblog") return FieldValue(reblog.get());
  if (name == "quote") return FieldValue(quote.get());
  if (name == "id") return FieldValue(id);
  if (name == "favourites_count") return FieldValue(favourites_count);
  if (name == "boosts_count") return FieldValue(boosts_count);
  if (name == "replies_count") return FieldValue(replies_count);
  if (name == "in_reply_to_id") return FieldValue::from(in_reply_to_id);
  if (name == "in_reply_to_account_id") return FieldValue::from(in_reply_to_account_id);
  if (name == "media_attachments") return FieldValue(&media_attachments);
  if (name == "mentions") return FieldValue(&mentions);
  if (name == "url") return FieldValue::from(url);
  if (name == "visibility") return FieldValue::from(visibility);
  if (name == "spoiler_text") return FieldValue::from(spoiler_text);
  if (name == "card") return FieldValue(&card);
  if (name == "poll") return FieldValue(&poll);
  if (name == "pinned") return FieldValue(pinned);
  if (name == "quote_approval") return FieldValue(&quote_approval);
  if (name == "_platform_data") return FieldValue(&_platform_data.json());
  if (name == "_platform") return FieldValue(_platform);
  if (name == "_notification_id") return FieldValue::from(_notification_id);
  if (auto extra = extras.read(name)) return extra;
  if (auto member = read_network_member(_platform_data, _platform, name)) return FieldValue(member);
  return std::nullopt;
}

bool UniversalStatus::set_field(std::string_view name, nlohmann::json value) {
  using detail::assign;
  if (name == "id") return assign(id, value);
  if (name == "content") return assign(content, value);
  if (name == "text") return assign(text, value);
  if (name == "favourites_count") return assign(favourites_count, value);
  if (name == "boosts_count") return assign(boosts_count, value);
  if (name == "replies_count") return assign(replies_count, value);
  if (name == "in_reply_to_id") return assign(in_reply_to_id, value);
  if (name == "in_reply_to_account_id") return assign(in_reply_to_account_id, value);
  if (name == "url") return assign(url, value);
  if (name == "visibility") return assign(visibility, value);
  if (name == "spoiler_text") return assign(spoiler_text, value);
  if (name == "pinned") return assign(pinned, value);
  if (name == "_platform") return assign(_platform, value);
  if (name == "_notification_id") return assign(_notification_id, value);
  if (name == "card") {
    card = std::move(value);
    return true;
  }
  if (name == "poll") {
    poll = std::move(value);
    return true;
  }
  if (name == "quote_approval") {
    quote_approval = std::move(value);
    return true;
  }
  if (name == "created_at") {
    if (!value.is_string()) return false;
    auto parsed = parse_timestamp(value.get_ref<const std::string&>());
    if (!parsed) return false;
    created_at = *parsed;
    return true;
  }
  if (name == "account" || name == "reblog" || name == "quote" || name == "media_attachments" ||
      name == "mentions" || name == "_platform_data")
    return false;
  extras.set(name, std::move(value));
  return true;
}

namespace {

bool same_post(const StatusPtr& a, const StatusPtr& b) {
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}

}  // namespace

bool UniversalStatus::operator==(const UniversalStatus& o) const {
  return id == o.id && same_user(account, o.account) && content == o.content && text == o.text &&
         created_at == o.created_at && favourites_count == o.favourites_count &&
         boosts_count == o.boosts_count && replies_count == o.replies_count &&
         in_reply_to_id == o.in_reply_to_id && in_reply_to_account_id == o.in_reply_to_account_id &&
         same_post(reblog, o.reblog) && same_post(quote, o.quote) &&
         media_attachments == o.media_attachments && mentions == o.mentions && url == o.url &&
         visibility == o.visibility && spoiler_text == o.spoiler_text && card == o.card && poll == o.poll &&
         pinned == o.pinned && quote_approval == o.quote_approval && _platform_data == o._platform_data &&
         _platform == o._platform && _notification_id == o._notification_id;
}

}  // namespace quelto
