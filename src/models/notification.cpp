#include "models/notification.h"

#include "models/records_detail.h"

namespace quelto {

Field UniversalNotification::read_field(std::string_view name) const {
  if (name == "id") return FieldValue(id);
  if (name == "type") return FieldValue(type);
  if (name == "account") return FieldValue(account.get());
  if (name == "created_at") return FieldValue(created_at);
  if (name == "status") return FieldValue(status.get());
  if (name == "_platform_data") return FieldValue(&_platform_data.json());
  if (name == "_platform") return FieldValue(_platform);
  if (auto extra = extras.read(name)) return extra;
  if (auto member = read_network_member(_platform_data, _platform, name)) return FieldValue(member);
  return std::nullopt;
}

bool UniversalNotification::set_field(std::string_view name, nlohmann::json value) {
  using detail::assign;
  if (name == "id") return assign(id, value);
  if (name == "type") return assign(type, value);
  if (name == "_platform") return assign(_platform, value);
  if (name == "created_at") {
    if (!value.is_string()) return false;
    auto parsed = parse_timestamp(value.get_ref<const std::string&>());
    if (!parsed) return false;
    created_at = *parsed;
    return true;
  }
  if (name == "account" || name == "status" || name == "_platform_data") return false;
  extras.set(name, std::move(value));
  return true;
}

bool UniversalNotification::operator==(const UniversalNotification& o) const {
  bool same_status =
      (!status || !o.status) ? (!status && !o.status) : (status == o.status || *status == *o.status);
  return id == o.id && type == o.type && same_user(account, o.account) && created_at == o.created_at &&
         same_status && _platform_data == o._platform_data && _platform == o._platform;
}

}  // namespace quelto
