#pragma once

// Real Mastodon answers from the shared fixtures, and a small test-only
// conversion of them into records (the backend's own converters are tested
// on their own; these keep the record and rendering tests independent).

#include <nlohmann/json.hpp>
#include <string>

#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"

namespace quelto::test {

// The list of interactions in fixtures/mastodon/<relative>.
nlohmann::json load_mastodon_fixture(const std::string& relative);
// The body of the `nth` interaction of the file whose method and path match
// (path compared as a prefix). Throws when there is none.
nlohmann::json fixture_body(const std::string& relative, const std::string& method, const std::string& path,
                            int nth = 0);

// The recorded interactions of fixtures/mastodon/: `name` is a file
// without ".json" ("test_home_tl"), looked for in api/ and then entities/.
// Files are read once and kept.
const nlohmann::json& mastodon_fixture(const std::string& name);

// The `nth` interaction (counting from 0) of `name` whose method and path
// are exactly these; throws std::out_of_range when there is none.
const nlohmann::json& fixture_interaction(const std::string& name, const std::string& method,
                                          const std::string& path, int nth = 0);

// Its answer body (parsed JSON, or the raw text of a non-JSON answer).
const nlohmann::json& recorded_body(const std::string& name, const std::string& method,
                                    const std::string& path, int nth = 0);

UserPtr user_from_mastodon(const nlohmann::json& account);
// `text` is left empty: the renderers fall back to the content.
StatusPtr status_from_mastodon(const nlohmann::json& status);
NotificationPtr notification_from_mastodon(const nlohmann::json& notification);

}  // namespace quelto::test
