#include "models/user.h"

#include "models/records_detail.h"

namespace quelto {

Field UniversalUser::read_field(std::string_view name) const {
  if (name == "id") return FieldValue(id);
  if (name == "acct") return FieldValue(acct);
  if (name == "username") return FieldValue(username);
  if (name == "display_name") return FieldValue(display_name);
  if (name == "note") return FieldValue(note);
  if (name == "avatar") return FieldValue::from(avatar);
  if (name == "header") return FieldValue::from(header);
  if (name == "followers_count") return FieldValue(followers_count);
  if (name == "following_count") return FieldValue(following_count);
  if (name == "statuses_count") return FieldValue(statuses_count);
  if (name == "created_at") return created_at ? FieldValue(*created_at) : FieldValue();
  if (name == "url") return FieldValue::from(url);
  if (name == "bot") return FieldValue(bot);
  if (name == "locked") return FieldValue(locked);
  if (name == "_platform_data") return FieldValue(&_platform_data.json());
  if (name == "_platform") return FieldValue(_platform);
  if (auto extra = extras.read(name)) return extra;
  if (auto member = read_network_member(_platform_data, _platform, name)) return FieldValue(member);
  return std::nullopt;
}

bool UniversalUser::set_field(std::string_view name, nlohmann::json value) {
  using detail::assign;
  if (name == "id") return assign(id, value);
  if (name == "acct") return assign(acct, value);
  if (name == "username") return assign(username, value);
  if (name == "display_name") return assign(display_name, value);
  if (name == "note") return assign(note, value);
  if (name == "avatar") return assign(avatar, value);
  if (name == "header") return assign(header, value);
  if (name == "followers_count") return assign(followers_count, value);
  if (name == "following_count") return assign(following_count, value);
  if (name == "statuses_count") return assign(statuses_count, value);
  if (name == "url") return assign(url, value);
  if (name == "bot") return assign(bot, value);
  if (name == "locked") return assign(locked, value);
  if (name == "_platform") return assign(_platform, value);
  if (name == "created_at") {
    if (value.is_null()) {
      created_at.reset();
      return true;
    }
    if (!value.is_string()) return false;
    auto parsed = parse_timestamp(value.get_ref<const std::string&>());
    if (!parsed) return false;
    created_at = parsed;
    return true;
  }
  if (name == "_platform_data") return false;
  extras.set(name, std::move(value));
  return true;
}

}  // namespace quelto
