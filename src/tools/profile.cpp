/*
 * Converts between the server's verified account JSON and the editable profile form, and from the
 * form to the update request. ProfileEditor::open reads the credentials through the account's
 * Mastodon client and fills the form; update sends the form built by profile_update_form. The
 * fields text round-trips: profile_form_values writes "name: value" lines, and
 * parse_profile_fields splits them back into pairs.
 */
#include "tools/profile.h"

#include <exception>

#include "app/account.h"
#include "app/application.h"
#include "base/speech.h"
#include "models/html_text.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_client.h"
#include "tools/server_account.h"

namespace quelto {

using json = nlohmann::json;

namespace {

std::string trimmed(std::string_view text) {
  return std::string(trim_unicode(text));
}

}  // namespace

ProfileFormValues profile_form_values(const json& account) {
  ProfileFormValues values;
  values.display_name = json_string(account, "display_name");
  values.bio = html_to_text_for_edit(json_string(account, "note"));
  std::string lines;
  // A missing or non-array `fields` member leaves the fields text empty.
  if (auto it = account.find("fields"); it != account.end() && it->is_array()) {
    for (const auto& field : *it) {
      const std::string name = json_string(field, "name");
      const std::string value = strip_html(json_string(field, "value"));
      // Skipping fields whose name and value are both empty keeps blank lines out of the text.
      if (name.empty() && value.empty()) continue;
      if (!lines.empty()) lines += '\n';
      // The value's markup is stripped first. Name "Site" with value "x" gives "Site: x"; with an
      // empty value it gives "Site:", which parse_profile_fields reads back as a field with no
      // value.
      lines += value.empty() ? name + ":" : name + ": " + value;
    }
  }
  values.fields = trimmed(lines);
  values.locked = json_bool(account, "locked");
  return values;
}

std::vector<ProfileField> parse_profile_fields(const std::string& text) {
  std::vector<ProfileField> fields;
  // Trimming first drops blank lines at either end; a last line without a '\n' ends at the text's
  // end.
  const std::string all = trimmed(text);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string_view line(all.data() + start, end - start);
    start = end + 1;
    // Only the first ": " splits, so "a: b: c" gives ("a", "b: c").
    if (std::size_t split = line.find(": "); split != std::string_view::npos) {
      fields.emplace_back(trimmed(line.substr(0, split)), trimmed(line.substr(split + 2)));
      continue;
    }
    // With no ": ", "Site:" gives ("Site", ""), while "Site" or "a:b" is dropped.
    std::string_view bare = trim_unicode(line);
    if (!bare.empty() && bare.back() == ':')
      fields.emplace_back(trimmed(bare.substr(0, bare.size() - 1)), "");
  }
  return fields;
}

QueryParams profile_update_form(const ProfileFormValues& values) {
  QueryParams form = {
      {"display_name", values.display_name},
      {"note", values.bio},
      {"locked", values.locked ? "true" : "false"},
  };
  // Fields are numbered from 0 in line order; an empty fields text adds no field entries.
  const auto fields = parse_profile_fields(values.fields);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // For i = 1 this gives "fields_attributes[1][name]" and "fields_attributes[1][value]".
    const std::string at = "fields_attributes[" + std::to_string(i) + "]";
    form.emplace_back(at + "[name]", fields[i].first);
    form.emplace_back(at + "[value]", fields[i].second);
  }
  return form;
}

ProfileEditor::ProfileEditor(std::shared_ptr<Account> account, std::shared_ptr<MastodonClient> api,
                             ProfileFormValues values)
    : account_(std::move(account)), api_(std::move(api)), values_(std::move(values)) {}

std::unique_ptr<ProfileEditor> ProfileEditor::open(std::shared_ptr<Account> account) {
  // A null account gives null without speaking anything.
  if (!account) return nullptr;
  auto api = mastodon_api(*account);
  if (!api) {
    speak(kNoProfileOnBluesky);
    return nullptr;
  }
  try {
    // An exception from the read or the parse is spoken, and no editor is built.
    ProfileFormValues values = profile_form_values(api->verify_credentials());
    // std::make_unique cannot reach the private constructor, so the static member calls new
    // itself.
    return std::unique_ptr<ProfileEditor>(
        new ProfileEditor(std::move(account), std::move(api), std::move(values)));
  } catch (const std::exception& e) {
    speak(std::string("Error loading profile: ") + e.what());
    return nullptr;
  }
}

bool ProfileEditor::update(const ProfileFormValues& values) {
  try {
    api_->update_credentials(profile_update_form(values));
    // values_ changes only after the request returns without throwing, so values() holds the last
    // form the server accepted.
    values_ = values;
    return true;
  } catch (const std::exception& e) {
    report_failure(*account_, e, "Update profile");
    return false;
  }
}

}  // namespace quelto
