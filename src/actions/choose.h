#pragma once

// The chooser: a small modeless dialog in which the user picks one entry of
// a list (user names, URLs or hashtags) or types one, and presses OK; its
// kind names what then happens with the chosen text. Everything but the
// dialog itself lives here: the kinds, what each caller offers, the OK rule
// and the action of each kind. The window (gui/choose_gui.h) shows a
// request and hands OK back to `run_choice`.
//
// GUI thread; the actions wait for the server there.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/user_actions.h"
#include "models/status.h"
#include "models/user.h"

namespace quelto {

class Account;

// What OK does with the chosen text.
enum class ChooseKind {
  none,  // nothing (an unknown kind)
  block,
  block_toggle,
  follow,
  follow_toggle,
  follow_hashtag,
  list,
  list_remove,
  mute,
  mute_toggle,
  profile,
  report_user,
  unblock,
  unfollow,
  unfollow_hashtag,
  unmute,
  url,
  user_timeline,
  profile_direct,
  user_timeline_direct,
  alias,
};

// The kind's stored name ("block", "followHashtag", "listr", ...), and the
// kind of a name (`none` for any other name, the empty one included).
std::string_view kind_name(ChooseKind kind);
ChooseKind kind_from_name(std::string_view name);

// One chooser: what it shows and what OK does.
struct ChooseRequest {
  std::string title;
  std::string prompt;
  std::vector<std::string> entries;  // in order; the first one is selected
  ChooseKind kind = ChooseKind::none;
  // One record for each entry, or none at all: a listed name chosen needs no
  // look-up then.
  std::vector<UserPtr> user_records;
};

// The windows an action opens, which the dialog provides. An opener left
// empty leaves its kind without effect.
struct ChooseWindows {
  // The user viewer for one user, with its title.
  std::function<void(const UserPtr& user, const std::string& title)> show_user;
  // The lists dialog for the user: add mode, else remove mode.
  std::function<void(const UserPtr& user, bool add)> show_lists;
  // The timed mute dialog (Mastodon).
  TimedMuteOpener open_timed_mute;
  // The report dialog for the user, without a parent.
  std::function<void(const UserPtr& user)> report_user;
  // Opens an address; the application's `open_url` when empty.
  std::function<bool(const std::string& url)> open_url;
};

// --- opening -------------------------------------------------------------------

// Shows a request for an account; installed by the windows. Without one
// (headless) nothing opens.
using ChooserHost = std::function<void(Account& account, ChooseRequest request)>;
void set_chooser_host(ChooserHost host);
// Opens the chooser and returns at once; the action runs later, on OK.
void open_chooser(Account& account, ChooseRequest request);

// --- OK ----------------------------------------------------------------------------

// The field's text with every leading and trailing "@" removed.
std::string chosen_text(std::string_view field);
// The row of the typed text among the entries, when it is one of them.
std::optional<std::size_t> selected_row(const ChooseRequest& request, std::string_view field);
// Runs the kind's action for what the field holds and the row selected.
void run_choice(Account& account, const ChooseRequest& request, std::string_view field,
                std::optional<std::size_t> row, const ChooseWindows& windows);

// --- what the callers offer --------------------------------------------------------

// The handles of users, in order.
std::vector<std::string> handles_of(const std::vector<UserPtr>& users);

// The main window's user commands over the users of the current item: the
// user timeline, the profile and the alias choosers (records given, opened
// even without users, so a name can be typed), and the toggles, which
// choose only among several users (no records).
ChooseRequest user_timeline_request(const std::vector<UserPtr>& users);
ChooseRequest user_profile_request(const std::vector<UserPtr>& users);
ChooseRequest add_alias_request(const std::vector<UserPtr>& users);
ChooseRequest report_user_request(const std::vector<UserPtr>& users);
ChooseRequest toggle_request(ChooseKind toggle, const std::vector<UserPtr>& users);

// The openers over a post: the handles of every user of the post (the
// signed-in user among them when it is one), no records.
// `kind` is one of list, list_remove, user_timeline, profile, follow,
// unfollow, block, unblock, mute or unmute, each with its own title and
// prompt; any other kind opens nothing and gives false.
bool open_user_chooser(Account& account, const StatusPtr& status, ChooseKind kind);

// The post's links (the boosted post's for a boost): "No URLs in this post"
// without any; one opened at once while `autoOpenSingleURL` is on; else the
// "Open URL" chooser. Only web addresses are ever opened.
void url_chooser(Account& account, const StatusPtr& status, const ChooseWindows& windows = {});

// The post's hashtags, each shown with "#": "No hashtags found in this
// post" without any; else the follow ("follow") or unfollow chooser.
void hashtag_chooser(Account& account, const StatusPtr& status, std::string_view action);

// --- the questions -------------------------------------------------------------------

// The filter choices of a user timeline on the account's network, with the
// filter each gives (nothing for the first).
struct TimelineFilterChoice {
  std::string label;
  std::optional<std::string> filter;
};
std::vector<TimelineFilterChoice> timeline_filter_choices(bool bluesky);
// Asks which posts to load for the user and opens the user timeline; false
// when cancelled or nothing opened.
bool ask_and_open_user_timeline(Account& account, const std::string& username);
// Asks for the user's alias (prefilled with the present one, else the
// display name) and stores or removes it; false when cancelled or nothing
// changed.
bool ask_alias(Account& account, const UniversalUser& user, const std::string& chosen);

}  // namespace quelto
