// The main window's commands on posts and users: the toggles, the post's
// own address, follow requests, hashtags and the user lists. Every decision
// (which call, what is said and played, what changes in which timeline) is
// in actions/; here the current account and post are found and the
// windows the actions ask for are opened.

#include "actions/hashtag_actions.h"
#include "actions/post_actions.h"
#include "actions/user_actions.h"
#include "actions/user_lists.h"
#include "app/account.h"
#include "app/application.h"
#include "gui/main_window.h"
#include "gui/mute_dialog.h"
#include "gui/user_view_gui.h"

namespace quelto {

namespace {

// The timed mute dialog over the main window, for the account given.
TimedMuteOpener timed_mute(MainGui& gui, const AccountPtr& account) {
  // The window is captured by reference and the account by value, so the opener is only usable
  // while the main window lives; each call opens the mute dialog over it for that account and the
  // user passed in.
  return [&gui, account](const UserPtr& user) { show_mute_dialog(&gui, account, user); };
}

// An empty listing opens nothing; a present one opens the user view for the same account, with the
// listing's users and title.
void show_listing(const AccountPtr& account, const std::optional<UserListing>& listing) {
  if (listing) show_user_view_gui(account, listing->users, listing->title);
}

}  // namespace

// Each post toggle has the same shape: with no current account or no current post it does nothing
// and says nothing; otherwise the account and the post go to the action.
void MainGui::on_like_toggle() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post) like_toggle(*account, post);
}

void MainGui::on_boost_toggle() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post) boost_toggle(*account, post);
}

void MainGui::on_bookmark_toggle() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post) bookmark_toggle(*account, post);
}

void MainGui::on_pin_toggle() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post) pin_toggle(*account, post);
}

void MainGui::on_mute_conversation_toggle() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post) mute_conversation_toggle(*account, post);
}

// The address comes from the account and the post; an empty one opens nothing.
void MainGui::on_tweet_url() {
  auto account = current_account();
  StatusPtr post = get_current_status();
  if (!account || !post) return;
  const std::string address = post_address(*account, post);
  if (!address.empty()) get_app().open_url(address);
}

// Only the account is passed, so which user the command acts on is left to the action.
void MainGui::on_follow_toggle() {
  if (auto account = current_account()) follow_command(*account);
}

void MainGui::on_block_toggle() {
  if (auto account = current_account()) block_command(*account);
}

// Only mute gets the timed mute opener, built anew for the current account on each call.
void MainGui::on_mute_toggle() {
  if (auto account = current_account()) mute_command(*account, timed_mute(*this, account));
}

void MainGui::on_hide_boosts_toggle() {
  if (auto account = current_account()) hide_boosts_toggle(*account);
}

// Accept and reject share one action; the flag chooses the answer.
void MainGui::on_accept_follow_request() {
  if (auto account = current_account()) answer_follow_request(*account, true);
}

void MainGui::on_reject_follow_request() {
  if (auto account = current_account()) answer_follow_request(*account, false);
}

// The hashtag commands need a current post as well as an account; without either they do nothing.
void MainGui::on_follow_hashtag() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post) follow_hashtag_command(*account, post);
}

void MainGui::on_unfollow_hashtag() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post) unfollow_hashtag_command(*account, post);
}

// Every list command computes its listing from the current account and hands it to show_listing,
// which skips an empty result.
void MainGui::on_followers() {
  if (auto account = current_account()) show_listing(account, followers_listing(*account));
}

void MainGui::on_following() {
  if (auto account = current_account()) show_listing(account, following_listing(*account));
}

void MainGui::on_blocked_users() {
  if (auto account = current_account()) show_listing(account, blocked_users_listing(*account));
}

void MainGui::on_muted_users() {
  if (auto account = current_account()) show_listing(account, muted_users_listing(*account));
}

void MainGui::on_mutual_following() {
  if (auto account = current_account()) show_listing(account, mutual_following_listing(*account));
}

void MainGui::on_not_following() {
  if (auto account = current_account()) show_listing(account, not_following_listing(*account));
}

void MainGui::on_not_following_me() {
  if (auto account = current_account()) show_listing(account, not_following_me_listing(*account));
}

void MainGui::on_havent_posted() {
  if (auto account = current_account()) show_listing(account, havent_posted_listing(*account));
}

}  // namespace quelto
