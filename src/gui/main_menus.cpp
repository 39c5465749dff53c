#include "gui/main_menus.h"

#include <wx/defs.h>

#include "gui/main_window.h"

namespace quelto {

namespace {

MainMenuItem item(std::string label, std::string accelerator, std::string help, std::string handler,
                  void (MainGui::*method)(), int standard_id = 0) {
  return MainMenuItem{std::move(label),
                      std::move(accelerator),
                      std::move(help),
                      std::move(handler),
                      [method](MainGui& gui) { (gui.*method)(); },
                      standard_id};
}

MainMenuItem go_to(int number) {
  const std::string n = std::to_string(number);
  const std::string key = std::to_string(number % 10);
  const std::string handler = "OnGotoTimeline" + key;
  return MainMenuItem{"Go to timeline " + n,
                      "Ctrl+" + key,
                      "",
                      handler,
                      [number](MainGui& gui) { gui.goto_timeline(number - 1); },
                      0};
}

// Writing: the compose window's commands, at the head of the Actions menu.
std::vector<MainMenuItem> compose_items() {
  return {
      item("New post", "Ctrl+N", "post", "OnTweet", &MainGui::on_tweet),
      item("Reply", "Ctrl+R", "reply", "OnReply", &MainGui::on_reply),
      item("Edit", "Ctrl+E", "edit", "OnEdit", &MainGui::on_edit),
      item("Quote", "Ctrl+Q", "quote", "OnQuote", &MainGui::on_quote),
      item("Send message", "Ctrl+D", "message", "OnMessage", &MainGui::on_message),
  };
}

MainMenuItem separator() {
  return MainMenuItem{};
}

// --- threads, long loads and the thread and author moves ----------------------------
// Each entry goes into its menu at a place of its own: after the item of
// `after` (empty: at the menu's top; not found: at its end).
struct PlacedItem {
  std::string menu;
  std::string after;
  MainMenuItem item;
};

std::vector<PlacedItem> thread_items() {
  return {
      {"A&ctions", "OnSpeakReply",
       item("Load conversation/related posts", "Ctrl+G", "conversation", "OnConversation",
            &MainGui::on_conversation)},
      {"Time&line", "onRefresh", item("Load older posts", "Alt+PgUp", "prev", "onPrev", &MainGui::on_prev)},
      {"Time&line", "onPrev",
       item("Load posts here", "Alt+PgDn", "loadhere", "onLoadHere", &MainGui::on_load_here)},
      {"Navigation", "",
       item("Previous post in thread", "Ctrl+Up", "prevpost", "OnPreviousInThread",
            &MainGui::on_previous_in_thread)},
      {"Navigation", "OnPreviousInThread",
       item("Next post in thread", "Ctrl+Down", "nextpost", "OnNextInThread", &MainGui::on_next_in_thread)},
      {"Navigation", "OnNextInThread",
       item("Previous post from user", "Ctrl+Left", "prevuser", "OnPreviousFromUser",
            &MainGui::on_previous_from_user)},
      {"Navigation", "OnPreviousFromUser",
       item("Next post from user", "Ctrl+Right", "nextuser", "OnNextFromUser", &MainGui::on_next_from_user)},
  };
}

// --- accounts: the Accounts dialog and the account options ---------------------------
std::vector<PlacedItem> account_items() {
  return {
      {"&Application", "", item("Accounts", "Ctrl+A", "accounts", "OnAccounts", &MainGui::on_accounts)},
      {"&Application", "OnOptions",
       item("Account options", "Ctrl+Shift+,", "account_options", "OnAccountOptions", &MainGui::on_account_options)},
  };
}

void place(std::vector<MainMenu>& menus, std::vector<PlacedItem> placed) {
  for (auto& entry : placed)
    for (auto& menu : menus) {
      if (menu.title != entry.menu) continue;
      auto at = menu.items.end();
      if (entry.after.empty()) {
        at = menu.items.begin();
      } else {
        for (auto it = menu.items.begin(); it != menu.items.end(); ++it)
          if (it->handler == entry.after) at = it + 1;
      }
      menu.items.insert(at, std::move(entry.item));
      break;
    }
}

std::vector<MainMenu> build() {
  std::vector<MainMenu> menus = {
      {"&Application",
       {
           item("Hide Window", "Ctrl+Shift+W", "hide_window", "OnHideWindow", &MainGui::on_hide_window),
           item("Exit", "Alt+X", "exit", "OnClose", &MainGui::on_close, wxID_EXIT),
       }},
      {"A&ctions",
       {
           item("Delete Post", "Delete", "post", "OnDelete", &MainGui::on_delete),
           item("Copy post to clipboard", "Ctrl+C", "copy", "onCopy", &MainGui::on_copy),
           item("Speak user", "Ctrl+;", "speak", "OnSpeakUser", &MainGui::on_speak_user),
           item("Speak reference post of this reply", "Ctrl+Shift+;", "speak2", "OnSpeakReply",
                &MainGui::on_speak_reply),
       }},
      {"U&sers", {}},
      {"Time&line",
       {
           item("Refresh timeline", "F5", "refresh", "onRefresh", &MainGui::on_refresh),
           item("Hide Timeline", "Ctrl+H", "hide", "OnHide", &MainGui::on_hide),
           item("Toggle autoread", "Ctrl+Shift+E", "autoread", "OnRead", &MainGui::on_read),
           item("Toggle mute", "Ctrl+M", "mute", "OnMute", &MainGui::on_mute),
       }},
      {"A&udio", {}},
      {"Navigation",
       {
           item("Next timeline", "Alt+Right", "nexttl", "OnNextTimeline", &MainGui::on_next_timeline),
           item("Previous timeline", "Alt+Left", "prevtl", "OnPrevTimeline", &MainGui::on_prev_timeline),
           item("Next account", "Ctrl+Shift+Right", "nextacc", "OnNextAccount", &MainGui::on_next_account),
           item("Previous account", "Ctrl+Shift+Left", "prevacc", "OnPrevAccount", &MainGui::on_prev_account),
           separator(),
       }},
      {"&Help",
       {
           item("Readme", "F1", "readme", "OnReadme", &MainGui::on_readme),
           item("Check for updates", "", "cfu", "OnCfu", &MainGui::on_cfu),
           item("Stats for nerds", "", "stats", "OnStats", &MainGui::on_stats),
           item("View API errors", "", "errors", "OnErrors", &MainGui::on_errors),
           item("Refresh user database", "", "cleanusers", "OnCleanUserDb", &MainGui::on_clean_user_db),
       }},
  };
  place(menus, thread_items());
  place(menus, account_items());
  for (auto& menu : menus) {
    if (menu.title != "A&ctions") continue;
    auto writing = compose_items();
    menu.items.insert(menu.items.begin(), writing.begin(), writing.end());
  }
  for (auto& menu : menus) {
    if (menu.title != "Navigation") continue;
    for (int n = 1; n <= 10; ++n) menu.items.push_back(go_to(n));
  }
  std::vector<MainMenu> shown;
  for (auto& menu : menus)
    if (!menu.items.empty()) shown.push_back(std::move(menu));
  return shown;
}

}  // namespace

const std::vector<MainMenu>& main_menus() {
  static const std::vector<MainMenu> kMenus = build();
  return kMenus;
}

}  // namespace quelto
