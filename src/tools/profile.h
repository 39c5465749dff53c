#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "net/http_types.h"

namespace quelto {

class Account;
class MastodonClient;

// The profile editor without a window: the signed-in Mastodon user's
// display name, bio, profile fields and locked flag, read from the server
// and sent back. Every call runs on the caller's thread (the GUI thread).

struct ProfileFormValues {
  std::string display_name;
  // The bio as it is edited: line breaks and paragraphs kept as lines.
  std::string bio;
  // One field a line: "name: value".
  std::string fields;
  bool locked = false;
};

// The form filled from the server's verified account. A field whose value
// is empty is shown as "name:" so that it goes back as it was.
ProfileFormValues profile_form_values(const nlohmann::json& account);

using ProfileField = std::pair<std::string, std::string>;
// The fields of the fields text, in line order: each line split at its
// first ": ", name and value trimmed; a line ending in ":" is a field with
// no value; other lines are dropped.
std::vector<ProfileField> parse_profile_fields(const std::string& text);

// The form of PATCH update_credentials: `display_name`, `note` and
// `locked` as given, and `fields_attributes[<n>][name]` and `[value]` for
// each field when there is at least one (else the server keeps the fields
// it has).
QueryParams profile_update_form(const ProfileFormValues& values);

class ProfileEditor {
 public:
  // Reads the profile. Null, after saying why, on a Bluesky account or
  // when the read fails.
  static std::unique_ptr<ProfileEditor> open(std::shared_ptr<Account> account);

  const ProfileFormValues& values() const { return values_; }
  // Sends the form. A failure goes to the error report ("Update profile")
  // and gives false: the window stays open with what was typed.
  bool update(const ProfileFormValues& values);

 private:
  ProfileEditor(std::shared_ptr<Account> account, std::shared_ptr<MastodonClient> api,
                ProfileFormValues values);

  std::shared_ptr<Account> account_;
  std::shared_ptr<MastodonClient> api_;
  ProfileFormValues values_;
};

}  // namespace quelto
