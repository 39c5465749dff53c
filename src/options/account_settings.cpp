/*
 * Backs the per-account options dialog: it gathers sound packs from up to three folders, edits the
 * order of a network's built-in timelines, reads and edits per-user aliases, and loads and stores
 * the General page's values. Everything reads or writes the account's preference store from
 * `preferences()`; when that store is null, readers return empty values and writers return false
 * or do nothing. Alias changes end by dropping every timeline's rendered lines so that the new
 * names show. `apply_account_options` writes every value, resets the notifications timeline only
 * when the mentions box changed, and saves last.
 */
#include "options/account_settings.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "accounts/timeline.h"
#include "accounts/timeline_type.h"
#include "app/account.h"
#include "base/config.h"
#include "base/paths.h"
#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"
#include "platforms/base.h"

namespace quelto {
namespace fs = std::filesystem;

namespace {

// Text that is all whitespace gives an empty string; "  bob \n" gives "bob".
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// Both a missing store and a missing key count as "mastodon".
std::string platform_of(Account& account) {
  Config* prefs = account.preferences();
  return prefs ? prefs->get("platform_type", "mastodon") : std::string("mastodon");
}

}  // namespace

// --- sound packs ------------------------------------------------------------

std::vector<SoundFolder> sound_pack_folders() {
  std::vector<SoundFolder> folders;
  folders.push_back({"Config", get_config_folder() / "sounds"});
  std::error_code ec;
  // When the absolute path cannot be formed, the plain relative "sounds" is used instead.
  fs::path relative = fs::absolute(fs::path("sounds"), ec);
  folders.push_back({"Relative", ec ? fs::path("sounds") : relative});
  fs::path resources = resource_folder();
  // An empty resource folder gives no path, which `list_packs` reports as "N/A (not frozen)".
  folders.push_back({"Bundled", resources.empty() ? std::nullopt : std::optional(resources / "sounds")});
  return folders;
}

PackListing list_packs(const std::vector<SoundFolder>& folders, const std::string& stored) {
  PackListing listing;
  std::set<std::string> names;  // std::string orders by code units: upper case first
  std::vector<std::string> records;
  // A record is kept for every folder, but the records reach `warnings` only when no pack was
  // found at all.
  for (const auto& folder : folders) {
    if (!folder.path) {
      records.push_back(folder.label + ": N/A (not frozen)");
      continue;
    }
    std::error_code ec;
    const bool exists = fs::is_directory(*folder.path, ec);
    records.push_back(folder.label + ": " + folder.path->string() +
                      " (exists=" + (exists ? "True" : "False") + ")");
    if (!exists) continue;
    fs::directory_iterator it(*folder.path, ec);
    // A read error stops this folder's walk; the packs found so far are kept and the error is
    // recorded.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code kind;
      // An entry whose kind cannot be read counts as not a directory and is skipped.
      if (!it->is_directory(kind)) continue;
      std::string name = it->path().filename().string();
      if (name.empty() || name.front() == '_' || name.front() == '.') continue;
      // The set collapses a pack found in several folders into one row.
      names.insert(std::move(name));
    }
    if (ec) records.push_back("  Error: " + ec.message());
  }
  listing.rows.assign(names.begin(), names.end());
  // Names are unique, so at most one row matches; without a match `selected` stays empty and
  // `chosen` stays "default".
  for (std::size_t i = 0; i < listing.rows.size(); ++i)
    if (listing.rows[i] == stored) {
      listing.selected = i;
      listing.chosen = stored;
    }
  // With no packs, the only row is the placeholder and nothing is selected.
  if (listing.rows.empty()) {
    listing.rows.push_back(kNoSoundPacksRow);
    listing.warnings.push_back("No soundpacks found. Paths checked:");
    records.push_back("Found packs: []");
    for (const auto& record : records) listing.warnings.push_back("  " + record);
  }
  return listing;
}

// --- timeline order ---------------------------------------------------------

std::vector<TimelineKey> builtin_timelines(const std::string& platform_type) {
  std::vector<TimelineKey> table = {{"home", "Home"},
                                    {"notifications", "Notifications"},
                                    {"mentions", "Mentions"},
                                    {"conversations", "Conversations"},
                                    {"sent", "Sent"}};
  // On Bluesky four timelines remain; every other value keeps all five.
  if (platform_type == "bluesky")
    std::erase_if(table, [](const auto& row) { return row.key == "conversations"; });
  return table;
}

// Stored keys come first in stored order, skipping unknown keys and repeats, and missing built-ins
// follow in default order. On Mastodon, stored {"sent","bogus","home","sent"} gives sent, home,
// notifications, mentions, conversations.
TimelineOrder::TimelineOrder(const std::string& platform_type, const std::vector<std::string>& stored)
    : table_(builtin_timelines(platform_type)) {
  auto offered = [&](const std::string& key) {
    return std::any_of(table_.begin(), table_.end(), [&](const auto& row) { return row.key == key; });
  };
  for (const auto& key : stored)
    if (offered(key) && std::find(order_.begin(), order_.end(), key) == order_.end()) order_.push_back(key);
  for (const auto& row : table_)
    if (std::find(order_.begin(), order_.end(), row.key) == order_.end()) order_.push_back(row.key);
}

// Keys are unique in the table, so each key gives exactly one name.
std::vector<std::string> TimelineOrder::names() const {
  std::vector<std::string> names;
  for (const auto& key : order_)
    for (const auto& row : table_)
      if (row.key == key) names.push_back(row.name);
  return names;
}

std::optional<std::size_t> TimelineOrder::move_up(std::optional<std::size_t> row) {
  // Row 0, a row past the end and no row all come back unchanged; row 2 swaps with row 1 and
  // returns 1.
  if (!row || *row == 0 || *row >= order_.size()) return row;
  std::swap(order_[*row], order_[*row - 1]);
  return *row - 1;
}

std::optional<std::size_t> TimelineOrder::move_down(std::optional<std::size_t> row) {
  // The last row, any row past it and no row come back unchanged.
  if (!row || *row + 1 >= order_.size()) return row;
  std::swap(order_[*row], order_[*row + 1]);
  return *row + 1;
}

// Restores the default order and drops the stored one.
void TimelineOrder::reset() {
  order_.clear();
  for (const auto& row : table_) order_.push_back(row.key);
}

// --- aliases ----------------------------------------------------------------

std::optional<std::string> find_user_handle(Account& account, const std::string& user_id) {
  // Any exception while walking the timelines ends the search with no handle.
  try {
    for (const auto& tl : account.account_timelines()) {
      if (!tl) continue;
      // Taken under the timeline's lock: its loaders may be inserting.
      for (const auto& item : tl->items_snapshot()) {
        UserPtr user;
        // Only non-null posts and notifications carry a user; any other item is passed over.
        if (const auto* post = std::get_if<StatusPtr>(&item); post && *post)
          user = (*post)->account;
        else if (const auto* n = std::get_if<NotificationPtr>(&item); n && *n)
          user = (*n)->account;
        // The first match wins, in timeline order and then item order.
        if (user && user->id == user_id) return user->acct;
      }
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::vector<AliasRow> alias_rows(Account& account) {
  std::vector<AliasRow> rows;
  Config* prefs = account.preferences();
  if (!prefs) return rows;
  try {
    auto stored = prefs->find("aliases");
    // A missing or non-object "aliases" entry gives no rows.
    if (!stored || !stored->is_object()) return rows;
    for (const auto& [id, alias] : stored->items()) {
      AliasRow row;
      row.user_id = id;
      // An alias that is not a string is shown as its JSON text.
      row.alias = alias.is_string() ? alias.get<std::string>() : alias.dump();
      row.handle = find_user_handle(account, id).value_or("ID: " + id);
      rows.push_back(std::move(row));
    }
  } catch (const std::exception&) {
  }
  return rows;
}

bool edit_alias(Account& account, const std::string& user_id, const std::string& entered) {
  Config* prefs = account.preferences();
  const std::string alias = trim(entered);
  // Blank or whitespace-only text stores nothing and returns false.
  if (!prefs || alias.empty()) return false;
  prefs->view_or_create("aliases").set(user_id, alias);
  drop_display_caches(account);
  return true;
}

bool remove_alias(Account& account, const std::string& user_id) {
  Config* prefs = account.preferences();
  if (!prefs) return false;
  auto stored = prefs->find("aliases");
  // A missing entry returns false before the store is touched.
  if (!stored || !stored->is_object() || !stored->contains(user_id)) return false;
  prefs->view_or_create("aliases").erase(user_id);
  drop_display_caches(account);
  return true;
}

std::optional<std::size_t> alias_row_after_removal(std::size_t removed, std::size_t count_before) {
  // Removing 3 of 4 rows selects min(3, 2) = 2, the new last row; removing 0 of 4 keeps row 0;
  // with one row, nothing remains to select.
  if (count_before <= 1) return std::nullopt;
  return std::min(removed, count_before - 2);
}

void drop_display_caches(Account& account) {
  for (const auto& tl : account.account_timelines()) {
    if (!tl) continue;
    tl->invalidate_display_cache();
    // Each item also loses its own rendered line, so every line is rendered again from the
    // aliases.
    for (const auto& item : tl->items_snapshot()) clear_display_cache(item);
  }
}

// --- the General page and OK ------------------------------------------------

bool is_mastodon_account(Account& account) {
  // A missing store or key counts as Mastodon too.
  return platform_of(account) != "bluesky";
}

int account_max_chars(Account& account) {
  // Without a backend the limit is 500.
  if (auto* backend = account.backend()) return backend->max_chars();
  return 500;
}

AccountOptionsValues stored_account_options(Account& account) {
  AccountOptionsValues values;
  Config* prefs = account.preferences();
  if (!prefs) return values;
  values.soundpack = prefs->get("soundpack", "default");
  // Pan is stored as a fraction times 50 and volume as a fraction times 100, truncated toward
  // zero: 0.5 gives 25 and 0.8 gives 80.
  values.pan = static_cast<int>(prefs->get<double>("soundpan", 0.0) * 50);
  values.volume = static_cast<int>(prefs->get<double>("soundpack_volume", 1.0) * 100);
  values.footer = prefs->get("footer", "");
  auto order = prefs->find("timeline_order");
  // A value that is not an array, or entries that are not strings, are ignored.
  if (order && order->is_array())
    for (const auto& key : *order)
      if (key.is_string()) values.timeline_order.push_back(key.get<std::string>());
  // Stays empty on Bluesky, which has no such box.
  if (is_mastodon_account(account))
    values.mentions_in_notifications = prefs->get<bool>("mentions_in_notifications", false);
  return values;
}

void apply_account_options(Account& account, const AccountOptionsValues& values) {
  Config* prefs = account.preferences();
  if (!prefs) return;
  prefs->set("soundpack", values.soundpack);
  // The inverse of the reading scale: pan 25 is stored as 0.5 and volume 80 as 0.8.
  prefs->set("soundpan", values.pan / 50.0);
  prefs->set("soundpack_volume", values.volume / 100.0);
  prefs->set("footer", values.footer);
  ojson order = ojson::array();
  for (const auto& key : values.timeline_order) order.push_back(key);
  prefs->set("timeline_order", order);
  // Nothing happens when the box is absent (Bluesky) or matches the stored flag.
  if (values.mentions_in_notifications &&
      *values.mentions_in_notifications != prefs->get<bool>("mentions_in_notifications", false)) {
    prefs->set("mentions_in_notifications", *values.mentions_in_notifications);
    for (const auto& tl : account.account_timelines()) {
      if (!tl || tl->type != TimelineType::notifications) continue;
      // Emptied under its lock, then loaded again on a worker, so the
      // reload shows the items again instead of taking them for duplicates.
      tl->reset();
      // Only the first notifications timeline is reset.
      break;
    }
  }
  // One save covers every value set above.
  prefs->save();
}

std::string account_options_title(Account& account) {
  auto me = account.signed_in_user();
  // Both a missing user and an empty acct give "Unknown".
  const std::string acct = me && !me->acct.empty() ? me->acct : std::string("Unknown");
  return "Account Options for @" + acct;
}

}  // namespace quelto
