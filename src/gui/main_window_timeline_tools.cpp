// The main window's timeline tools: custom timelines, the client filter,
// search, hidden timelines, explore and followed hashtags. Each opens its
// window for the current account; the windows decide nothing themselves
// (src/tools/).

#include "gui/explore_gui.h"
#include "gui/hashtags_gui.h"
#include "gui/main_window.h"
#include "gui/search_gui.h"
#include "gui/timeline_custom_gui.h"
#include "gui/timeline_filter_gui.h"
#include "gui/timeline_hidden_gui.h"

namespace quelto {

void MainGui::on_custom_timelines() {
  show_custom_timelines(current_account());
}

void MainGui::on_filter_timeline() {
  show_filter_dialog(current_account());
}

void MainGui::on_search() {
  show_search(current_account(), SearchKind::posts);
}

void MainGui::on_user_search() {
  show_search(current_account(), SearchKind::users);
}

void MainGui::on_manage_hide() {
  show_hidden_timelines(current_account());
}

void MainGui::on_explore() {
  show_explore(current_account());
}

void MainGui::on_followed_hashtags() {
  show_followed_hashtags(current_account());
}

}  // namespace quelto
