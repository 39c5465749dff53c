/*
 * Publishes UniversalUser's declared fields as one constant name-to-member table, built at compile
 * time and returned by reference from fields().
 */
#include "models/user.h"

#include "models/field_table.h"

namespace quelto {

namespace {

// The order here is the order of UniversalUser's members; every member but `extras` is listed, so
// `extras` is not reachable as a declared field.
constexpr auto kUserFields = QUELTO_FIELD_ENTRIES(
    UniversalUser, id, acct, username, display_name, note, avatar, header, followers_count, following_count,
    statuses_count, created_at, url, bot, locked, platform_data, platform);
constexpr FieldTable<UniversalUser> kUserTable{kUserFields};

}  // namespace

const FieldTable<UniversalUser>& UniversalUser::fields() {
  return kUserTable;
}

}  // namespace quelto
