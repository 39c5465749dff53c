#pragma once

// A small test-only conversion of recorded Mastodon answers into records
// (the backend's own converters are tested on their own; this keeps the
// record and rendering tests independent of them).

#include <nlohmann/json.hpp>
#include <string>

#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"
#include "support/mastodon_fixtures.h"

namespace quelto::test {

UserPtr user_from_mastodon(const nlohmann::json& account);
// `text` is left empty: the renderers fall back to the content.
StatusPtr status_from_mastodon(const nlohmann::json& status);
NotificationPtr notification_from_mastodon(const nlohmann::json& notification);

}  // namespace quelto::test
