// The keymap hotkeys and the invisible interface on the main window: which
// commands a keymap's action names reach, and what the window-less commands
// ask of the window.

#include <wx/listbox.h>

#include "app/application.h"
#include "base/config.h"
#include "base/paths.h"
#include "gui/main_menus.h"
#include "gui/main_window.h"
#include "keyboard_handler/wx_keyboard_handler.h"

namespace quelto {

namespace {

KeymapFolders keymap_folders() {
  return KeymapFolders{resource_folder(), get_app().confpath};
}

std::string keymap_preference() {
  auto& app = get_app();
  return app.prefs ? app.prefs->get<std::string>("keymap", "default") : std::string("default");
}

const MainMenuItem* menu_item(const std::string& handler_name) {
  for (const auto& menu : main_menus())
    for (const auto& item : menu.items)
      if (!item.handler.empty() && item.handler == handler_name) return &item;
  return nullptr;
}

}  // namespace

bool MainGui::run_command(const std::string& handler_name) {
  const MainMenuItem* item = menu_item(handler_name);
  if (!item || !item->run) return false;
  item->run(*this);
  return true;
}

InvisibleInterface& MainGui::inv() {
  if (!invisible_interface) {
    InvisibleWindow hooks;
    hooks.show_timeline = [this](int row) {
      select_timeline_row(row);
      on_list_change();
    };
    hooks.show_item = [this](int index) {
      select_item_row(index);
      on_list2_change();
    };
    hooks.play_timeline_earcon = [this] { play_earcon(); };
    hooks.run_command = [this](const std::string& name) { return run_command(name); };
    hooks.context_menu = [this] {
      // Showing the window for the menu leaves `window_shown` as it was.
      if (!IsShown()) Show();
      safe_raise_window(this);
      if (auto account = current_account()) {
        select_timeline_row(account->current_row());
        if (auto tl = account->current_timeline()) select_item_row(tl->index_snapshot());
      }
      list2->SetFocus();
      run_command("OnPostContextMenu");
    };
    invisible_interface = std::make_unique<InvisibleInterface>(std::move(hooks));
  }
  return *invisible_interface;
}

CommandSet MainGui::keymap_commands() {
  CommandSet commands;
  // The keymap's bindings are its own: unbinding them never undoes one of
  // the fixed hotkeys that name the same command.
  commands.owner = &keymap_binding;
  for (const auto& menu : main_menus())
    for (const auto& item : menu.items) {
      if (item.handler.empty() || !item.run) continue;
      commands.window.push_back({item.handler, [this, run = item.run] { run(*this); }});
    }
  commands.window.push_back({"ToggleWindow", [this] { toggle_window(); }});
  // Two commands are known by a second name.
  for (const auto& [alias, name] : {std::pair<const char*, const char*>{"OnPost", "OnTweet"},
                                    {"OnPostUrl", "OnTweetUrl"},
                                    {"AddAlias", "OnAddAlias"}})
    if (menu_item(name))
      commands.window.push_back({alias, [this, target = std::string(name)] { run_command(target); }});
  commands.invisible = inv().commands();
  return commands;
}

void MainGui::register_keys() {
  invisible = true;
  keymap_binding.register_keys(*handler, keymap_commands(),
                               keymap_in_force(keymap_folders(), keymap_preference()));
}

void MainGui::unregister_keys() {
  invisible = false;
  const CommandSet commands = keymap_commands();
  if (keymap_binding.registered()) {
    keymap_binding.unregister_keys(*handler, commands, {});
  } else {
    keymap_binding.unregister_keys(*handler, commands,
                                   keymap_in_force(keymap_folders(), keymap_preference()));
  }
}

}  // namespace quelto
