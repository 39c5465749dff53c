#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelto {

class Account;
class AccountSession;
class Config;

// --- sound packs ------------------------------------------------------------

inline constexpr const char* kNoSoundPacksRow = "(No soundpacks found - see debug info)";

// One folder the packs are read from: "Config", "Relative" or "Bundled",
// and its path (none for "Bundled" when the program has no resource folder).
struct SoundFolder {
  std::string label;
  std::optional<std::filesystem::path> path;
};
// The configuration folder's, the working folder's (absolute) and the
// resource folder's "sounds", in that order.
std::vector<SoundFolder> sound_pack_folders();

struct PackListing {
  // The rows of the list: the pack names, or the one placeholder row.
  std::vector<std::string> rows;
  // The row of the stored pack, and the pack OK stores without a choice.
  std::optional<std::size_t> selected;
  std::string chosen = "default";
  // Lines for standard error when no pack was found (else empty).
  std::vector<std::string> warnings;
};
// The packs of `folders`: sub-folders not starting with "_" or ".", each
// once, in code-point order; `stored` is the account's `soundpack`.
PackListing list_packs(const std::vector<SoundFolder>& folders, const std::string& stored);

// --- timeline order ---------------------------------------------------------

struct TimelineKey {
  std::string key;
  std::string name;
};
// The built-in timelines of a network ("bluesky", anything else Mastodon)
// in default order.
std::vector<TimelineKey> builtin_timelines(const std::string& platform_type);

// The Timelines page's order being edited.
class TimelineOrder {
 public:
  TimelineOrder(const std::string& platform_type, const std::vector<std::string>& stored);
  const std::vector<std::string>& order() const { return order_; }
  std::vector<std::string> names() const;
  // The row selected afterwards; nothing moves at an end or without a row.
  std::optional<std::size_t> move_up(std::optional<std::size_t> row);
  std::optional<std::size_t> move_down(std::optional<std::size_t> row);
  void reset();

 private:
  std::vector<TimelineKey> table_;
  std::vector<std::string> order_;
};

// --- aliases ----------------------------------------------------------------

struct AliasRow {
  std::string user_id;
  std::string handle;  // or "ID: " and the id
  std::string alias;
  std::string text() const { return alias + " (" + handle + ")"; }
};
// The account's aliases in stored order, each with the handle of the user
// as the loaded timelines know it (each timeline read under its lock).
std::vector<AliasRow> alias_rows(Account& account);
// The handle of `user_id` in the account's loaded timelines, if any.
std::optional<std::string> find_user_handle(Account& account, const std::string& user_id);
// Edit: a trimmed, non-empty text becomes the alias (stored at once); true
// when something changed.
bool edit_alias(Account& account, const std::string& user_id, const std::string& entered);
// Remove: true when the entry was there.
bool remove_alias(Account& account, const std::string& user_id);
// The row selected after row `removed` of `count` rows went.
std::optional<std::size_t> alias_row_after_removal(std::size_t removed, std::size_t count_before);
// Every timeline drops its lines and every item its rendered line.
void drop_display_caches(Account& account);

// --- the General page and OK ------------------------------------------------

struct AccountOptionsValues {
  std::string soundpack;
  int pan = 0;       // -50 .. 50
  int volume = 100;  // 0 .. 100
  std::string footer;
  std::vector<std::string> timeline_order;
  // Nothing on Bluesky (the box is not there).
  std::optional<bool> mentions_in_notifications;
};
// What the page starts with, from the account's store.
AccountOptionsValues stored_account_options(Account& account);
// Whether the account is a Mastodon one (an absent `platform_type` counts).
bool is_mastodon_account(Account& account);
// The post-length limit of the account (500 without one).
int account_max_chars(Account& account);
// OK: stores each value in order, then (only when the mentions box changed)
// stores it and resets the first notifications timeline, which loads again
// on a worker; then saves the store once more.
void apply_account_options(Account& account, const AccountOptionsValues& values);
// "Account Options for @<acct>" ("Unknown" without one).
std::string account_options_title(Account& account);

}  // namespace quelto
