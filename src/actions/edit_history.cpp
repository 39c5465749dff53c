/*
 * Renders the edit history window's content from a post's versions, stored oldest first. Rows and
 * the row lookup both walk that list in reverse, so row 0 is always the last element, the current
 * version, and the two functions must keep the same mapping. The text and details of a selected
 * version are derived from its JSON record alone.
 */
#include "actions/edit_history.h"

#include "actions/view_post.h"
#include "models/html_text.h"
#include "models/timestamp.h"

namespace quelto {

namespace {

using json = nlohmann::json;

// A missing member or one that is not a string gives the empty string.
std::string text_member(const json& record, const char* name) {
  auto it = record.find(name);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<std::string> edit_history_rows(const std::vector<json>& versions,
                                           const RenderSettings& settings) {
  std::vector<std::string> rows;
  const std::size_t n = versions.size();
  // With n = 3: i = 0 shows versions[2] as "Current version", i = 1 shows versions[1] as "Version
  // 2", i = 2 shows versions[0] as "Original". With one version the i == 0 test wins, so it is
  // labelled "Current version" and never "Original".
  for (std::size_t i = 0; i < n; ++i) {
    const json& version = versions[n - 1 - i];
    auto when = parse_timestamp(text_member(version, "created_at"));
    const std::string date = when ? local_post_date(when, settings) : std::string("Unknown");
    if (i == 0)
      rows.push_back("Current version - " + date);
    else if (i == n - 1)
      rows.push_back("Original - " + date);
    else
      rows.push_back("Version " + std::to_string(n - i) + " - " + date);
  }
  return rows;
}

// Row 0 maps to the last element, matching the order `edit_history_rows` uses.
const json* version_at_row(const std::vector<json>& versions, int row) {
  if (row < 0 || row >= static_cast<int>(versions.size())) return nullptr;
  return &versions[versions.size() - 1 - static_cast<std::size_t>(row)];
}

// Only object entries become mentions, with missing members left empty; they go to the HTML
// conversion together with the content.
std::string version_content(const json& version) {
  std::vector<UniversalMention> mentions;
  if (auto it = version.find("mentions"); it != version.end() && it->is_array())
    for (const auto& m : *it)
      if (m.is_object())
        mentions.push_back(UniversalMention{.id = text_member(m, "id"),
                                            .acct = text_member(m, "acct"),
                                            .username = text_member(m, "username"),
                                            .url = text_member(m, "url")});
  return html_to_text_for_edit(text_member(version, "content"), &mentions);
}

// Lines follow a fixed order; an empty media list adds no line, while any non-null poll value adds
// "Has poll".
std::string version_details(const json& version) {
  std::vector<std::string> lines;
  if (auto cw = text_member(version, "spoiler_text"); !cw.empty()) lines.push_back("Content Warning: " + cw);
  if (auto it = version.find("sensitive"); it != version.end() && it->is_boolean() && it->get<bool>())
    lines.push_back("Marked as sensitive");
  if (auto it = version.find("media_attachments"); it != version.end() && it->is_array() && !it->empty())
    lines.push_back("Media attachments: " + std::to_string(it->size()));
  if (auto it = version.find("poll"); it != version.end() && !it->is_null()) lines.push_back("Has poll");
  if (lines.empty()) return "No additional details";
  std::string out;
  // Joined with LF between lines and no trailing newline.
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

}  // namespace quelto
