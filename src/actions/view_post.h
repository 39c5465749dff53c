#pragma once

// What the post viewer shows and does: its title, text and details, which
// of its buttons can be pressed and how they read, the fresh copy of the
// post it asks for, and its commands. The window (gui/view_gui.h) only
// shows this and calls it.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/templates.h"
#include "models/status.h"
#include "models/user.h"

namespace quelto {

class Account;

// The buttons of the viewer that can be enabled or not, and how the
// toggles read.
struct PostViewButtons {
  bool view_orig = false;
  bool view_boosters = false;
  bool view_favoriters = false;
  bool view_history = false;
  bool view_quotes = false;
  bool view_image = false;
  bool reply = false;
  bool boost = false;
  bool favourite = false;
  bool profile = false;
  bool message = false;
  bool report = false;
};

struct PostView {
  StatusPtr opened;  // the post the viewer was opened with
  StatusPtr status;  // the post shown: the fresh copy when there is one
  bool scheduled = false;
  std::string title;
  std::string text;
  std::string details;  // lines ended by CR LF, the last without one
  // The users View Profile opens: the author first.
  std::vector<UserPtr> profile_users;
  std::string profile_label;
  std::string message_label;
  // The user's own post: Pin (not for a scheduled post) and Delete.
  bool offer_pin = false;
  bool offer_delete = false;
  PostViewButtons enabled;
};

// A scheduled post: marked so, or in the form the server answers a post
// just scheduled in (`params` and `scheduled_at`).
bool is_scheduled_post(const UniversalStatus& post);

// The title, from the post the viewer was opened with.
std::string post_view_title(const UniversalStatus& opened);

// The details text of a post (not scheduled) and of a scheduled one.
std::string post_details(const UniversalStatus& post, const RenderSettings& settings);
std::string scheduled_post_details(const UniversalStatus& post, const RenderSettings& settings);

// A post's date in the short local form, moved by the zone's offset at
// that date (not today's), so a date across a daylight-saving change reads
// as the clock on the wall read then.
std::string local_post_date(const std::optional<Timestamp>& time, const RenderSettings& settings);

// Everything the viewer shows, for the post it was opened with and the
// fresh copy (null: none came).
PostView make_post_view(Account& account, const StatusPtr& opened, const StatusPtr& fetched);

// The id the fresh copy is asked for by: the boosted post's for a boost,
// without a Bluesky repost entry's ":repost".
std::string refetch_id(const UniversalStatus& opened);

// Asks the account's server for the post again (on the calling thread);
// null for a scheduled post, no answer or any failure (nothing said).
StatusPtr refetch_post(Account& account, const UniversalStatus& opened);

// Asks for the fresh copy on a worker and hands it to `done` on the GUI
// thread (through the UI port); `done` is not called when nothing came.
void refetch_post_async(std::shared_ptr<Account> account, StatusPtr opened,
                        std::function<void(StatusPtr)> done);

// "Un&boost" / "&Boost" and "Un&favourite" / "&Favourite" for the state
// of the post shown.
std::string boost_label(const StatusPtr& status);
std::string favourite_label(const StatusPtr& status);
// "Un&pin Post" / "&Pin Post" for the post acted on.
std::string pin_label(const StatusPtr& status);

// --- the viewer's commands --------------------------------------------------
// Ctrl+K and Ctrl+Shift+K: no question; "Already liked" / "Not liked" and
// nothing sent when there is nothing to do.
bool viewer_like(Account& account, const StatusPtr& status);
bool viewer_unlike(Account& account, const StatusPtr& status);

// The id the lists about a post are asked under (the boosted post's for a
// boost).
std::string list_id_of(const UniversalStatus& status);

// Boosters and favouriters (one page, in the server's order). Mastodon:
// reblogged_by / favourited_by; Bluesky: getRepostedBy / getLikes.
// Nothing after a failure, which goes to the error report.
std::optional<std::vector<UserPtr>> post_boosters(Account& account, const UniversalStatus& status);
std::optional<std::vector<UserPtr>> post_favouriters(Account& account, const UniversalStatus& status);

// The versions of an edited post, oldest first (Mastodon's history). An
// empty history speaks "No edit history available" and gives nothing, as
// does a failure (to the error report) or a Bluesky account.
std::optional<std::vector<nlohmann::json>> post_edit_history(Account& account, const UniversalStatus& status);

// "Quotes of " + the author's name + "'s post": asks the server for the
// quoting posts ("No quotes found" when none, and nothing opens), then adds
// a quotes timeline to the account. It becomes the current timeline when
// the account is the current one; otherwise the user hears where it
// opened. True when it opened. "view quotes".
bool open_quotes_timeline(Account& account, const UniversalStatus& status);

}  // namespace quelto
