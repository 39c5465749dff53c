/*
 * Carries out the window-less hotkey commands over the current account's cursor, which is a row
 * into its visible timelines plus each timeline's selected item. Timeline moves change the
 * account's row and then call focus_tl, which commits the row, posts the window's row change when
 * synced, and speaks the name and position. Item moves select on the timeline and then go through
 * focus_tl_item and speak_item. Other commands are forwarded by handler name to the window's
 * run_command, and commands() lists them all by name for keymaps.
 */
#include "keyboard_handler/invisible.h"

#include <algorithm>

#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "app/account.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"
#include "models/status.h"
#include "models/user.h"
#include "sound/media_links.h"
#include "sound/sound.h"

namespace quelto {

namespace {

// Step of the jump commands: from index 5, next_item_jump asks for 25, which gets the boundary
// sound when the timeline holds 25 items or fewer.
constexpr int kJump = 20;

// Gives `fallback` when the app has no preferences object yet.
bool flag(const std::string& key, bool fallback) {
  auto& app = get_app();
  if (!app.prefs) return fallback;
  return app.prefs->get<bool>(key, fallback);
}

// Copies the shared pointer under accounts_mutex, so the account stays alive for the whole command
// even if the current account is switched meanwhile.
std::shared_ptr<Account> current_account() {
  auto& app = get_app();
  std::lock_guard lock(app.accounts_mutex);
  return app.current_account;
}

// A mark absent from the post's extras counts as false.
bool flag_of(const UniversalStatus& post, std::string_view name) {
  if (auto value = post.extras.get_bool(name)) return *value;
  return false;
}

}  // namespace

// The play_sound hook wins and gets the raw pointer, which may be null. Without the hook, a null
// account or one without preferences plays nothing.
void InvisibleInterface::play(const std::shared_ptr<Account>& account, const std::string& sound) {
  const auto& hooks = get_app().hooks();
  if (hooks.play_sound) {
    hooks.play_sound(account.get(), sound);
  } else if (account) {
    if (Config* prefs = account->preferences()) sound::play(*prefs, sound);
  }
}

std::string InvisibleInterface::account_text(Account& account) {
  return account.display_name();
}

// The order is pinned, poll, media, then mention. earcon_audio gates the first three and
// earcon_mention the last. The marks are read from target_status(*post), not from the item itself.
std::vector<std::string> InvisibleInterface::item_earcons(Account& account, Timeline& tl) {
  std::vector<std::string> sounds;
  const auto item = tl.current_item();
  const StatusPtr post = item ? post_of_item(*item) : nullptr;
  if (!post) return sounds;
  const UniversalStatus& target = target_status(*post);
  if (flag("earcon_audio", true)) {
    if (target.pinned || flag_of(target, mark::kPinned)) sounds.emplace_back("pinned");
    if (!target.poll.is_null()) sounds.emplace_back("poll");
    if (auto media = sound::media_earcon(target)) sounds.push_back(*media);
  }
  const UserPtr me = account.signed_in_user();
  // Skipped on the mentions timeline and when nobody is signed in; the break keeps it to one
  // mention earcon however often the user is named.
  if (flag("earcon_mention", true) && tl.type != TimelineType::mentions && me) {
    for (const auto& mention : target.mentions)
      if (mention.id == me->id) {
        sounds.emplace_back("mention");
        break;
      }
  }
  return sounds;
}

// --- timelines ---------------------------------------------------------------------

void InvisibleInterface::focus_tl(bool sync) {
  auto account = current_account();
  if (!account) return;
  auto visible = account->visible_timelines();
  const int row = account->current_row();
  // The stored row can fall outside a list that has shrunk, so it is checked before indexing. A
  // bad row only sounds the boundary and leaves the current timeline unchanged.
  if (visible.empty() || row < 0 || row >= static_cast<int>(visible.size())) {
    play(account, "boundary");
    return;
  }
  auto tl = visible[static_cast<std::size_t>(row)];
  account->set_current(tl, row);
  // sync forces the window update, and otherwise invisible_sync (on by default) decides. The show
  // function is copied into the posted task, so it runs after this command.
  const bool shown = sync || flag("invisible_sync", true);
  if (shown && window_.show_timeline) ui().call_after([show = window_.show_timeline, row] { show(row); });
  std::string text = tl->name + ". ";
  // The position is one-based: index 0 of 12 items reads "Name. 1 of 12".
  if (flag("position", true)) {
    const auto view = tl->view();
    if (view.items.empty())
      text += "Empty";
    else
      text += std::to_string(view.index + 1) + " of " + std::to_string(view.items.size());
  }
  if (tl->read) text += ", Autoread";
  if (tl->mute) text += ", muted";
  speak(text, true);
  // The window's timeline change plays this earcon itself, so it is posted on its own only when
  // the window was not told.
  if (!shown && window_.play_timeline_earcon) ui().call_after(window_.play_timeline_earcon);
}

void InvisibleInterface::prev_tl(bool sync) {
  auto account = current_account();
  if (!account) return;
  const int count = static_cast<int>(account->visible_timelines().size());
  if (count == 0) {
    play(account, "boundary");
    return;
  }
  // Clamping first lets a stale row step from the last timeline: with 3 timelines, row 7 clamps to
  // 2 and moves to 1. Row 0 wraps to count - 1.
  const int row = std::clamp(account->current_row(), 0, count - 1);
  account->set_current_row(row == 0 ? count - 1 : row - 1);
  focus_tl(sync);
}

void InvisibleInterface::next_tl(bool sync) {
  auto account = current_account();
  if (!account) return;
  const int count = static_cast<int>(account->visible_timelines().size());
  if (count == 0) {
    play(account, "boundary");
    return;
  }
  const int row = std::clamp(account->current_row(), 0, count - 1);
  // Wraps the last row to 0: with 3 timelines, row 2 goes to 0.
  account->set_current_row(row + 1 >= count ? 0 : row + 1);
  focus_tl(sync);
}

void InvisibleInterface::goto_tl(int number, bool sync) {
  auto account = current_account();
  if (!account) return;
  // number is a zero-based row, checked before focus_tl indexes with it.
  if (number < 0 || number >= static_cast<int>(account->visible_timelines().size())) {
    play(account, "boundary");
    return;
  }
  account->set_current_row(number);
  focus_tl(sync);
}

// --- items -------------------------------------------------------------------------

void InvisibleInterface::speak_item() {
  auto account = current_account();
  auto tl = account ? account->current_timeline() : nullptr;
  if (!tl) return;
  const auto item = tl->current_item();
  if (!item) return;
  speak(tl->account->render(*item, tl->type), true);
}

void InvisibleInterface::focus_tl_item() {
  auto account = current_account();
  auto tl = account ? account->current_timeline() : nullptr;
  if (!tl) return;
  // In sync mode the window's item change plays the earcons, so they are played here only when the
  // window is not told. Either way the item is spoken.
  if (flag("invisible_sync", true)) {
    if (window_.show_item)
      ui().call_after([show = window_.show_item, index = tl->index_snapshot()] { show(index); });
  } else {
    for (const auto& sound : item_earcons(*account, *tl)) play(account, sound);
  }
  speak_item();
}

void InvisibleInterface::move_by(int step) {
  auto account = current_account();
  if (!account) return;
  auto tl = account->current_timeline();
  // Without a visible timeline there is nothing to move through.
  if (!tl || account->visible_timelines().empty()) {
    play(account, "boundary");
    return;
  }
  // The index is read once. A target outside [0, count) is refused: from index 0, a step of -1
  // gives -1 and plays the boundary.
  const int count = static_cast<int>(tl->size());
  const int index = tl->index_snapshot();
  const int target = index + step;
  if (count == 0 || target < 0 || target >= count) {
    play(account, "boundary");
    // With repeat on, reaching an edge re-reads the item that is still selected; an empty timeline
    // has nothing to read.
    if (flag("repeat", false) && count > 0) speak_item();
    return;
  }
  tl->select(target);
  focus_tl_item();
}

void InvisibleInterface::move_to(bool last) {
  auto account = current_account();
  if (!account) return;
  auto tl = account->current_timeline();
  const int count = tl ? static_cast<int>(tl->size()) : 0;
  // An empty timeline (or none) has no first or last item to land on.
  if (!tl || count == 0 || account->visible_timelines().empty()) {
    play(account, "boundary");
    return;
  }
  // For 8 items, bottom_item selects 7 and top_item selects 0.
  tl->select(last ? count - 1 : 0);
  focus_tl_item();
}

void InvisibleInterface::prev_item() {
  move_by(-1);
}
void InvisibleInterface::next_item() {
  move_by(1);
}
void InvisibleInterface::prev_item_jump() {
  move_by(-kJump);
}
void InvisibleInterface::next_item_jump() {
  move_by(kJump);
}
void InvisibleInterface::top_item() {
  move_to(false);
}
void InvisibleInterface::bottom_item() {
  move_to(true);
}

// Without run_command the command is dropped, and its false return for an unknown handler is
// ignored.
void InvisibleInterface::forward(const std::string& handler) {
  if (window_.run_command) window_.run_command(handler);
}

void InvisibleInterface::forward_then_speak(const std::string& handler) {
  forward(handler);
  // Speaks after the forwarded command returns, reading whatever item is current at that point.
  speak_item();
}

void InvisibleInterface::previous_from_user() {
  forward_then_speak("OnPreviousFromUser");
}
void InvisibleInterface::next_from_user() {
  forward_then_speak("OnNextFromUser");
}
void InvisibleInterface::previous_in_thread() {
  forward_then_speak("OnPreviousInThread");
}
void InvisibleInterface::next_in_thread() {
  forward_then_speak("OnNextInThread");
}
void InvisibleInterface::prev_account() {
  forward("OnPrevAccount");
}
void InvisibleInterface::next_account() {
  forward("OnNextAccount");
}
void InvisibleInterface::close() {
  forward("OnClose");
}

void InvisibleInterface::refresh() {
  auto account = current_account();
  auto tl = account ? account->current_timeline() : nullptr;
  if (!tl) return;
  tl->load_async(false, true);
}

void InvisibleInterface::speak_account() {
  auto account = current_account();
  if (account) speak(account_text(*account), false);
}

void InvisibleInterface::context_menu() {
  if (!window_.context_menu) return;
  // The function is copied into the posted task, so the menu opens after this command returns, and
  // any exception it throws is swallowed there.
  ui().call_after([open = window_.context_menu] {
    try {
      open();
    } catch (...) {
      // Opening the menu from a hotkey is best effort: nothing to report.
    }
  });
}

std::vector<NamedCommand> InvisibleInterface::commands() {
  std::vector<NamedCommand> list = {
      {"focus_tl", [this] { focus_tl(); }},
      {"focus_tl_item", [this] { focus_tl_item(); }},
      {"speak_item", [this] { speak_item(); }},
      {"prev_tl", [this] { prev_tl(); }},
      {"next_tl", [this] { next_tl(); }},
      {"prev_account", [this] { prev_account(); }},
      {"next_account", [this] { next_account(); }},
      {"prev_item", [this] { prev_item(); }},
      {"prev_item_jump", [this] { prev_item_jump(); }},
      {"top_item", [this] { top_item(); }},
      {"next_item", [this] { next_item(); }},
      {"next_item_jump", [this] { next_item_jump(); }},
      {"bottom_item", [this] { bottom_item(); }},
      {"previous_from_user", [this] { previous_from_user(); }},
      {"next_from_user", [this] { next_from_user(); }},
      {"previous_in_thread", [this] { previous_in_thread(); }},
      {"next_in_thread", [this] { next_in_thread(); }},
      {"refresh", [this] { refresh(); }},
      {"speak_account", [this] { speak_account(); }},
      {"close", [this] { close(); }},
  };
  // Each name forwards the window handler with "On" in front, so "LikeToggle" runs "OnLikeToggle".
  // The handler string is built once and captured by value.
  for (const char* name : {"StopAudio", "CustomTimelines", "FilterTimeline", "AccountOptions", "FollowToggle",
                           "MuteToggle", "BlockToggle", "LikeToggle", "BoostToggle", "BookmarkToggle",
                           "NextAccount", "PrevAccount", "UpdateProfile"})
    list.push_back({name, [this, handler = std::string("On") + name] { forward(handler); }});
  // The exception to the rule above: it forwards its bare name.
  list.push_back({"PinToggle", [this] { forward("PinToggle"); }});
  list.push_back({"ContextMenu", [this] { context_menu(); }});
  return list;
}

}  // namespace quelto
