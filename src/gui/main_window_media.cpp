// The main window's media commands: play and stop the current post's
// media, the audio player window, and the interface-sound volume. What
// they do is decided outside the window (actions/play_external.h,
// sound/media_player.h, sound/sound.h).

#include <gtk/gtk.h>

#include <cmath>

#include "actions/play_external.h"
#include "app/account.h"
#include "base/config.h"
#include "base/speech.h"
#include "gui/audio_player_dialog.h"
#include "gui/image_viewer.h"
#include "gui/main_window.h"
#include "keyboard_handler/wx_keyboard_handler.h"
#include "sound/media_player.h"
#include "sound/sound.h"

namespace quelto {

void MainGui::setup_media(bool fixed_hotkeys) {
  install_audio_player_hooks();
  if (fixed_hotkeys) {
    handler->register_key("control+win+shift+a",
                          bind_command(this, "MainGui.OnAudioPlayer", &MainGui::on_audio_player));
  }
}

void MainGui::on_list_return(wxCommandEvent& event) {
  // The list reports Return as a double click; the key press it came from
  // is still the toolkit's current event. A real double click is a button
  // event and goes on untouched.
  int id = 0;
  if (GdkEvent* current = gtk_get_current_event()) {
    if (current->type == GDK_KEY_PRESS)
      id = menu_keys_.command_for_key(current->key.keyval, current->key.state);
    gdk_event_free(current);
  }
  if (id == 0) {
    event.Skip();
    return;
  }
  wxCommandEvent command(wxEVT_MENU, id);
  command.SetEventObject(this);
  ProcessWindowEvent(command);
}

void MainGui::on_play_external() {
  if (StatusPtr post = get_current_status()) start_play_external(post);
}

void MainGui::on_stop_audio() {
  sound::stop();
  speak("Stopped");
}

void MainGui::on_audio_player() {
  show_audio_player(this);
}

void MainGui::on_view_image() {
  StatusPtr post = get_current_status();
  if (!post) {
    speak("No post selected");
    return;
  }
  show_image_viewer(*post);
}

namespace {

void step_sound_volume(const AccountPtr& account, bool up,
                       const std::function<void(const std::string&)>& play) {
  if (!account) return;
  Config* prefs = account->preferences();
  if (!prefs) return;
  auto next = sound::stepped_pack_volume(prefs->get<double>("soundpack_volume", 1.0), up);
  if (!next) return;
  prefs->set("soundpack_volume", *next);
  play("volume_changed");
}

}  // namespace

void MainGui::on_volup() {
  auto account = current_account();
  step_sound_volume(account, true, [&](const std::string& name) { play(account, name); });
}

void MainGui::on_voldown() {
  auto account = current_account();
  step_sound_volume(account, false, [&](const std::string& name) { play(account, name); });
}

}  // namespace quelto
