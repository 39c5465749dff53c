#pragma once

#include <exception>
#include <memory>
#include <string>

#include "actions/action_support.h"

namespace quelto {

class Account;
class MastodonClient;

// What the server tools need of an account: whether it is a Mastodon one
// (by its `platform_type`; a missing value counts as Mastodon, anything but
// "bluesky" too) and its signed-in Mastodon client.

// What the windows say where a Bluesky account has no such thing.
inline constexpr const char* kNoServerInfoOnBluesky =
    "Server information is only available for Mastodon accounts.";
inline constexpr const char* kNoListsOnBluesky = "Lists are only available for Mastodon accounts.";
inline constexpr const char* kNoFiltersOnBluesky = "Server filters are only available for Mastodon accounts.";
inline constexpr const char* kNoProfileOnBluesky =
    "The profile editor is only available for Mastodon accounts.";

bool is_mastodon(Account& account);

// The account's Mastodon client; null on a Bluesky account or before the
// sign-in.
std::shared_ptr<MastodonClient> mastodon_api(Account& account);

// A failed operation is reported with `report_failure` (actions/action_support.h).

}  // namespace quelto
