/*
 * Supplies the fixed rows, menus and lists that the global options pages are built from, plus the
 * lookups that map a stored word, name or device number back to a row. Each table is a
 * function-local static built on first call, so the returned references stay valid for the rest of
 * the run. Placeholder insertion counts the caret in UTF-8 characters and converts it to a byte
 * offset before inserting. The keymap and device lists come from folders and from a device list
 * handed in, with fallbacks so neither list is ever empty.
 */
#include "options/global_pages.h"

#include <algorithm>
#include <system_error>

namespace quelto {

// Row order is the page's row order; choice_row maps a stored word back to its index, and an
// unknown word lands on "hide", the first row.
const std::vector<WordChoice>& cw_mode_choices() {
  static const std::vector<WordChoice> kRows = {
      {"Hide post text (show CW only)", "hide"},
      {"Show CW followed by post text", "show"},
      {"Ignore CW (show post text only)", "ignore"},
  };
  return kRows;
}

const std::vector<WordChoice>& dark_mode_choices() {
  static const std::vector<WordChoice> kRows = {
      {"Off", "off"}, {"On", "on"}, {"Auto (follow system)", "auto"}};
  return kRows;
}

// The first row, "none", is where choice_row lands for an unknown stored service.
const std::vector<WordChoice>& ai_service_choices() {
  static const std::vector<WordChoice> kRows = {
      {"None (disabled)", "none"}, {"OpenAI", "openai"}, {"Google Gemini", "gemini"}};
  return kRows;
}

// The first model is the one list_row falls back to for a stored name that is not listed.
const std::vector<std::string>& openai_models() {
  static const std::vector<std::string> kModels = {"gpt-4o-mini", "gpt-4o", "gpt-4.1", "gpt-4.1-mini",
                                                   "gpt-4.1-nano"};
  return kModels;
}

const std::vector<std::string>& gemini_models() {
  static const std::vector<std::string> kModels = {"gemini-2.0-flash",       "gemini-2.5-flash",
                                                   "gemini-2.5-flash-lite",  "gemini-2.5-pro",
                                                   "gemini-3-flash-preview", "gemini-3-pro-preview"};
  return kModels;
}

// Scans for the first row with an equal word and returns 0 both for an unknown word and for an
// empty list, so a caller must not index an empty list with the result.
std::size_t choice_row(const std::vector<WordChoice>& rows, const std::string& word) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].word == word) return i;
  return 0;
}

// Same fallback as choice_row but over plain names: std::find yields end() for a missing name,
// which becomes row 0.
std::size_t list_row(const std::vector<std::string>& rows, const std::string& name) {
  auto it = std::find(rows.begin(), rows.end(), name);
  return it == rows.end() ? 0 : static_cast<std::size_t>(it - rows.begin());
}

// Each pair is (label shown, preference key); per the header this order is both the display order
// and the storage order.
const std::vector<std::pair<std::string, std::string>>& confirmation_switches() {
  static const std::vector<std::pair<std::string, std::string>> kSwitches = {
      {"Boosting", "confirm_boost"},
      {"Unboosting", "confirm_unboost"},
      {"Favoriting", "confirm_favorite"},
      {"Unfavoriting", "confirm_unfavorite"},
      {"Following", "confirm_follow"},
      {"Unfollowing", "confirm_unfollow"},
      {"Blocking", "confirm_block"},
      {"Unblocking", "confirm_unblock"},
      {"Muting", "confirm_mute"},
      {"Unmuting", "confirm_unmute"},
      {"Deleting posts", "confirm_delete"},
      {"Bookmarking", "confirm_bookmark"},
      {"Unbookmarking", "confirm_unbookmark"},
  };
  return kSwitches;
}

// Each field names the placeholder kind whose menu it offers; the post, copy and direct message
// templates share the status menu.
const std::vector<TemplateField>& template_fields() {
  static const std::vector<TemplateField> kFields = {
      {"Post template", "postTemplate", PlaceholderKind::status},
      {"Quote template", "quoteTemplate", PlaceholderKind::quote},
      {"Boost template", "boostTemplate", PlaceholderKind::boost},
      {"Copy template", "copyTemplate", PlaceholderKind::status},
      {"Direct Message template", "messageTemplate", PlaceholderKind::status},
      {"User template", "userTemplate", PlaceholderKind::user},
      {"Notification template", "notificationTemplate", PlaceholderKind::notification},
  };
  return kFields;
}

// Entries such as "$account.display_name$" recur across menus, with descriptions reworded for that
// account's role (author, booster, quoter, triggering user).
const std::vector<Placeholder>& placeholders(PlaceholderKind kind) {
  static const std::vector<Placeholder> kStatus = {
      {"$text$", "Post text content"},
      {"$created_at$", "Creation date/time"},
      {"$account.display_name$", "Author display name"},
      {"$account.acct$", "Author account handle"},
      {"$account.username$", "Author username"},
      {"$account.url$", "Author profile URL"},
      {"$favourites_count$", "Number of favorites"},
      {"$boosts_count$", "Number of boosts"},
      {"$replies_count$", "Number of replies"},
      {"$visibility$", "Post visibility"},
      {"$spoiler_text$", "Content warning text"},
      {"$url$", "Post URL"},
      {"$language$", "Post language code"},
      {"$application.name$", "Posting application name"},
      {"$application.website$", "Posting application website"},
      {"$in_reply_to_id$", "Replied post ID"},
      {"$in_reply_to_account_id$", "Replied account ID"},
  };
  static const std::vector<Placeholder> kBoost = {
      {"$text$", "Post text content"},
      {"$created_at$", "Creation date/time"},
      {"$account.display_name$", "Booster display name"},
      {"$account.acct$", "Booster account handle"},
      {"$reblog.account.display_name$", "Original author display name"},
      {"$reblog.account.acct$", "Original author account handle"},
      {"$reblog.text$", "Original post text"},
      {"$reblog.created_at$", "Original post date/time"},
      {"$favourites_count$", "Number of favorites"},
      {"$boosts_count$", "Number of boosts"},
      {"$replies_count$", "Number of replies"},
      {"$url$", "Post URL"},
      {"$language$", "Post language code"},
      {"$application.name$", "Posting application name"},
      {"$application.website$", "Posting application website"},
      {"$reblog.url$", "Original post URL"},
      {"$reblog.language$", "Original post language code"},
      {"$reblog.application.name$", "Original posting application name"},
      {"$reblog.application.website$", "Original posting application website"},
  };
  static const std::vector<Placeholder> kQuote = {
      {"$text$", "Post text content"},
      {"$created_at$", "Creation date/time"},
      {"$account.display_name$", "Quoter display name"},
      {"$account.acct$", "Quoter account handle"},
      {"$account.username$", "Quoter username"},
      {"$url$", "Post URL"},
      {"$language$", "Post language code"},
      {"$application.name$", "Posting application name"},
      {"$application.website$", "Posting application website"},
      {"$quote.account.display_name$", "Quoted author display name"},
      {"$quote.account.acct$", "Quoted author account handle"},
      {"$quote.text$", "Quoted post text"},
      {"$quote.created_at$", "Quoted post date/time"},
      {"$quote.url$", "Quoted post URL"},
      {"$quote.language$", "Quoted post language code"},
      {"$quote.application.name$", "Quoted posting application name"},
      {"$quote.application.website$", "Quoted posting application website"},
  };
  static const std::vector<Placeholder> kUser = {
      {"$display_name$", "User display name"},
      {"$acct$", "User account handle"},
      {"$username$", "Username"},
      {"$note$", "User bio/description"},
      {"$followers_count$", "Number of followers"},
      {"$following_count$", "Number following"},
      {"$statuses_count$", "Number of posts"},
      {"$url$", "Profile URL"},
      {"$id$", "User ID"},
      {"$avatar$", "Avatar URL"},
      {"$header$", "Header/Banner URL"},
      {"$bot$", "Is bot account"},
      {"$locked$", "Is locked/private account"},
      {"$created_at$", "Account creation date"},
  };
  static const std::vector<Placeholder> kNotification = {
      {"$type$", "Notification type"},
      {"$created_at$", "Notification date/time"},
      {"$account.display_name$", "Triggering user display name"},
      {"$account.acct$", "Triggering user account handle"},
      {"$account.username$", "Triggering user username"},
      {"$account.url$", "Triggering user profile URL"},
      {"$status.text$", "Related post text (if any)"},
      {"$status.created_at$", "Related post date/time (if any)"},
      {"$status.url$", "Related post URL (if any)"},
      {"$status.language$", "Related post language code (if any)"},
      {"$status.application.name$", "Related posting application name"},
      {"$status.application.website$", "Related posting application website"},
  };
  // Returned for `none` and for any value outside the enum's named cases, since both fall out of
  // the switch.
  static const std::vector<Placeholder> kNone;
  switch (kind) {
    case PlaceholderKind::status:
      return kStatus;
    case PlaceholderKind::quote:
      return kQuote;
    case PlaceholderKind::boost:
      return kBoost;
    case PlaceholderKind::user:
      return kUser;
    case PlaceholderKind::notification:
      return kNotification;
    case PlaceholderKind::none:
      break;
  }
  return kNone;
}

// For example, "$url$" and "Post URL" give "$url$ - Post URL".
std::string placeholder_menu_label(const Placeholder& entry) {
  return entry.text + " - " + entry.description;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "héllo" (six bytes)
// counts 5, and an empty string counts 0.
long character_count(const std::string& text) {
  long count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

namespace {

// The byte offset of character `chars` in UTF-8 text (its end when beyond).
std::size_t byte_offset(const std::string& text, long chars) {
  // Zero or negative counts map to the start of the text.
  if (chars <= 0) return 0;
  long seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each lead byte starts a character, and the lead byte numbered `chars` is returned. In
    // "héllo", character 2 ("l") is at byte 3 because "é" takes bytes 1 and 2.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == chars) return i;
      ++seen;
    }
  }
  // A count at or past the last character maps to the end, where an insertion at the end of the
  // text belongs.
  return text.size();
}

}  // namespace

Insertion insert_placeholder(const std::string& text, long caret, const std::string& placeholder) {
  const long length = character_count(text);
  // Clamping keeps an out-of-range caret inside the text: with text "ab" and caret 5, the caret
  // becomes 2 and the placeholder is appended.
  caret = std::clamp(caret, 0L, length);
  Insertion out;
  out.text = text;
  // The offset is taken from the original text, not from out.text, so it is the byte position
  // before anything was inserted.
  out.text.insert(byte_offset(text, caret), placeholder);
  // The new caret sits just after the placeholder, counted in characters: caret 2 plus "$text$" (6
  // characters) gives 8.
  out.caret = caret + character_count(placeholder);
  return out;
}

namespace {

void add_keymaps_of(const std::filesystem::path& folder, std::vector<std::string>& names) {
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing; such a folder adds
  // nothing.
  if (!std::filesystem::is_directory(folder, ec)) return;
  std::filesystem::directory_iterator it(folder, ec), end;
  // Iteration stops at the first error and keeps the names gathered so far.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    constexpr std::string_view kEnding = ".keymap";
    // Skips hidden names and a bare ".keymap", which would leave an empty name, because the file
    // name must be longer than the ending.
    if (file.empty() || file.front() == '.' || file.size() <= kEnding.size() || !file.ends_with(kEnding))
      continue;
    std::string name = file.substr(0, file.size() - kEnding.size());
    // "default" is already the first entry. A name found earlier, in the working folder, keeps its
    // place, so a duplicate in the config folder is dropped.
    if (name == "default" || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
}

}  // namespace

std::vector<std::string> available_keymaps(const std::filesystem::path& working,
                                           const std::filesystem::path& confpath) {
  // Seeding "default" first keeps the list non-empty and makes it the row list_row falls back to.
  std::vector<std::string> names = {"default"};
  add_keymaps_of(working / "keymaps", names);
  // An empty confpath is skipped, since joining it with "keymaps" would name a relative folder of
  // the current directory.
  if (!confpath.empty()) add_keymaps_of(confpath / "keymaps", names);
  return names;
}

std::vector<sound::OutputDevice> audio_page_devices(std::vector<sound::OutputDevice> listed) {
  // The fallback entry numbered 1 keeps the page's choice from being empty when no device could be
  // read.
  if (listed.empty()) return {{1, "Default audio device"}};
  return listed;
}

// Matches the stored number against each device's number (the pair's first member), not its
// position; an unmatched number selects row 0.
std::size_t device_row(const std::vector<sound::OutputDevice>& devices, int stored) {
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (devices[i].first == stored) return i;
  return 0;
}

}  // namespace quelto
