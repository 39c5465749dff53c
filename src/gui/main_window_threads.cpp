// The main window's commands for threads, long loads and the thread and
// author moves. What they do is decided outside the window (the timeline's
// commands and accounts/thread_navigation.h); here they find the current
// timeline and show the outcome.

#include "accounts/thread_navigation.h"
#include "accounts/timeline.h"
#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/main_window.h"

namespace quelto {

namespace {

bool reversed_order() {
  auto& app = get_app();
  return app.prefs && app.prefs->get<bool>("reversed", false);
}

}  // namespace

void MainGui::on_conversation() {
  auto account = current_account();
  StatusPtr post = get_current_status();
  if (!account || !post) return;
  account->open_conversation(post);
}

void MainGui::on_prev() {
  auto tl = current_timeline();
  if (!tl) {
    if (auto account = current_account()) play(account, "boundary");
    return;
  }
  tl->older_command();
}

void MainGui::on_load_here() {
  auto tl = current_timeline();
  if (!tl) {
    if (auto account = current_account()) play(account, "boundary");
    return;
  }
  tl->load_here_command();
}

namespace {

// A hit only moves the selection: no earcon, nothing spoken, and the
// position is not taken for the user's own move.
void thread_move(MainGui& gui, ThreadMove command, const std::function<void(const AccountPtr&)>& boundary) {
  auto account = MainGui::current_account();
  if (!account) return;
  auto tl = MainGui::current_timeline();
  const auto row = tl ? run_thread_move(*tl, command, reversed_order()) : std::nullopt;
  if (!row) {
    boundary(account);
    return;
  }
  gui.select_item_row(*row);
}

}  // namespace

void MainGui::on_next_in_thread() {
  thread_move(*this, ThreadMove::next_in_thread, [this](const AccountPtr& a) { play(a, "boundary"); });
}

void MainGui::on_previous_in_thread() {
  thread_move(*this, ThreadMove::previous_in_thread, [this](const AccountPtr& a) { play(a, "boundary"); });
}

void MainGui::on_next_from_user() {
  thread_move(*this, ThreadMove::next_from_user, [this](const AccountPtr& a) { play(a, "boundary"); });
}

void MainGui::on_previous_from_user() {
  thread_move(*this, ThreadMove::previous_from_user, [this](const AccountPtr& a) { play(a, "boundary"); });
}

}  // namespace quelto
