/*
 * Gives notifications their by-name field table and value equality.
 */
#include "models/notification.h"

#include "models/field_table.h"

namespace quelto {

namespace {

// Every declared field except extras is listed, so by-name reads and writes reach each of them.
constexpr auto kNotificationFields = QUELTO_FIELD_ENTRIES(UniversalNotification, id, type, account,
                                                          created_at, status, platform_data, platform);
constexpr FieldTable<UniversalNotification> kNotificationTable{kNotificationFields};

}  // namespace

const FieldTable<UniversalNotification>& UniversalNotification::fields() {
  return kNotificationTable;
}

bool UniversalNotification::operator==(const UniversalNotification& o) const {
  // Two absent posts are equal and one absent is not; the same pointer short-circuits before a
  // field-by-field compare.
  bool same_status =
      (!status || !o.status) ? (!status && !o.status) : (status == o.status || *status == *o.status);
  return id == o.id && type == o.type && same_user(account, o.account) && created_at == o.created_at &&
         same_status && platform_data == o.platform_data && platform == o.platform;
}

}  // namespace quelto
