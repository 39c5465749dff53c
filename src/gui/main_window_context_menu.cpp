// The main window's chooser commands and the item context menu. Which
// entries fit an item, under which labels, is decided outside the window
// (actions/context_menu.h); an entry runs the menu bar's own item of that
// command, found by its handler name, so no command exists twice.

#include <wx/listbox.h>
#include <wx/menu.h>

#include "actions/choose.h"
#include "actions/context_menu.h"
#include "actions/user_actions.h"
#include "app/account.h"
#include "gui/main_menus.h"
#include "gui/main_window.h"

namespace quelto {

namespace {

const MainMenuItem* bar_item(const std::string& handler) {
  for (const auto& menu : main_menus())
    for (const auto& item : menu.items)
      if (!item.label.empty() && item.handler == handler) return &item;
  return nullptr;
}

// The entries whose commands are on the bar, without a separator at
// either end or two in a row.
std::vector<ContextMenuEntry> on_the_bar(const std::vector<ContextMenuEntry>& entries) {
  std::vector<ContextMenuEntry> kept;
  for (const auto& entry : entries) {
    if (entry.label.empty()) {
      if (!kept.empty() && !kept.back().label.empty()) kept.push_back(entry);
      continue;
    }
    if (bar_item(entry.command)) kept.push_back(entry);
  }
  if (!kept.empty() && kept.back().label.empty()) kept.pop_back();
  return kept;
}

}  // namespace

void MainGui::on_url() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post) url_chooser(*account, post);
}

void MainGui::on_user_timeline() {
  if (auto account = current_account())
    open_chooser(*account, user_timeline_request(users_of_current_item(*account)));
}

void MainGui::on_add_alias() {
  if (auto account = current_account())
    open_chooser(*account, add_alias_request(users_of_current_item(*account)));
}

void MainGui::on_add_to_list() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post)
    open_user_chooser(*account, post, ChooseKind::list);
}

void MainGui::on_remove_from_list() {
  auto account = current_account();
  if (StatusPtr post = get_current_status(); account && post)
    open_user_chooser(*account, post, ChooseKind::list_remove);
}

std::vector<ContextMenuEntry> MainGui::post_context_menu_entries() {
  auto account = current_account();
  if (!account) return {};
  auto facts = context_menu_facts(*account);
  if (!facts) return {};
  return on_the_bar(context_menu_entries(*facts));
}

void MainGui::on_post_context_menu() {
  if (!list2 || list2->GetSelection() == wxNOT_FOUND) return;
  const auto entries = post_context_menu_entries();
  if (entries.empty()) return;
  wxMenu menu;
  std::vector<std::pair<int, std::string>> commands;
  for (const auto& entry : entries) {
    if (entry.label.empty()) {
      menu.AppendSeparator();
      continue;
    }
    const int id = wxWindow::NewControlId();
    menu.Append(id, wxString::FromUTF8(entry.label));
    commands.emplace_back(id, entry.command);
  }
  std::string chosen;
  menu.Bind(wxEVT_MENU, [&](wxCommandEvent& event) {
    for (const auto& [id, command] : commands)
      if (id == event.GetId()) chosen = command;
  });
  PopupMenu(&menu);
  // The command runs on the item the menu was built for, which is still
  // under the cursor: nothing moves it while the menu is open.
  if (!chosen.empty())
    if (const MainMenuItem* item = bar_item(chosen); item && item->run) item->run(*this);
}

void MainGui::setup_context_menu() {
  // GTK sends the list's context-menu event for the Menu key and
  // Shift+F10 as well as for the pointer's button.
  list2->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { on_post_context_menu(); });
  const int id = wxWindow::NewControlId();
  menu_keys_.add("Alt+M", id);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { on_post_context_menu(); }, id);
}

}  // namespace quelto
