#pragma once

// What the edit history window shows of a post's versions (Mastodon's
// history of a post, oldest first): its rows, newest first, and the text
// and details of each version.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/templates.h"

namespace quelto {

// One row per version, newest first: "Current version - " and the date,
// "Version " n " - " and the date, the oldest "Original - " and the date
// ("Unknown" without a time).
std::vector<std::string> edit_history_rows(const std::vector<nlohmann::json>& versions,
                                           const RenderSettings& settings);

// The version shown at row `row` (0 the newest); null outside the list.
const nlohmann::json* version_at_row(const std::vector<nlohmann::json>& versions, int row);

// The version's text as an edit starts from, with its mentions.
std::string version_content(const nlohmann::json& version);
// "Content Warning: ...", "Marked as sensitive", "Media attachments: N",
// "Has poll", joined by LF; "No additional details" without any.
std::string version_details(const nlohmann::json& version);

}  // namespace quelto
