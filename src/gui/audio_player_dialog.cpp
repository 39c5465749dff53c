/*
 * Builds and runs the single audio player window. A file-wide pointer, g_dialog, tracks the one
 * open AudioPlayerDialog; show_audio_player reuses or replaces it, and close_audio_player reaches
 * it from any thread through ui().call_after. The constructor lays out the labels and a Close
 * button, sends keys to on_char_hook, and starts a 500 ms timer whose on_tick asks sound::tick for
 * the position or for a close. Every close ends in close_window, which uses closing_ to act only
 * once, clears g_dialog and calls Destroy. install_audio_player_hooks hands the player its close
 * and auto-open calls.
 */
#include "gui/audio_player_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"
#include "gui/accessibility.h"
#include "gui/main_window.h"
#include "gui/theme.h"
#include "gui/wx_text.h"
#include "sound/audio_player_model.h"
#include "sound/media_player.h"

namespace quelto {

namespace {

// The one open dialog, or null. The constructor sets it, and close_window and the destructor clear
// it, so a later show_audio_player builds a fresh window.
AudioPlayerDialog* g_dialog = nullptr;

// The application's preferences store, which can be null; every caller checks it before reading a
// setting.
Config* prefs() {
  return get_app().prefs.get();
}

constexpr const char* kInstructions =
    "Up/Down: Volume | Left/Right: Seek 5s | Space: Play/Pause | E/R/T: Elapsed/Remaining/Total | Escape: "
    "Close";

}  // namespace

AudioPlayerDialog::AudioPlayerDialog(wxWindow* parent, const std::string& engine)
    : wxDialog(parent, wxID_ANY, wx(sound::audio_player_title(engine)), wxDefaultPosition, wxSize(400, 200),
               wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP) {
  g_dialog = this;
  panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  status_label = new wxStaticText(panel, wxID_ANY, "Now Playing");
  position_label = new wxStaticText(panel, wxID_ANY, "0:00 / 0:00");
  // Without a preferences store the volume label starts at full volume, 1.0.
  const double volume = prefs() ? prefs()->get<double>("media_volume", 1.0) : 1.0;
  volume_label = new wxStaticText(panel, wxID_ANY, wx(sound::volume_label(volume)));
  auto* instructions = new wxStaticText(panel, wxID_ANY, kInstructions);
  close_btn = new wxButton(panel, wxID_CANCEL, "&Close");
  set_accessible_name(close_btn, "Close");
  for (wxWindow* control : {static_cast<wxWindow*>(status_label), static_cast<wxWindow*>(position_label),
                            static_cast<wxWindow*>(volume_label), static_cast<wxWindow*>(instructions)})
    box->Add(control, 0, wxALL, 5);
  box->Add(close_btn, 0, wxALL, 5);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(400, 200));
  // Turns off the dialog's own Escape handling so that Escape is handled only in on_char_hook,
  // which closes through close_window(true) like the Close button.
  SetEscapeId(wxID_NONE);

  Bind(wxEVT_CHAR_HOOK, &AudioPlayerDialog::on_char_hook, this);
  close_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_window(true); });
  // The title-bar close also goes through close_window, which calls Destroy instead of the default
  // close handling.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_window(true); });
  timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { on_tick(); });

  apply_theme(this);
  // The ticks drive both the position label and the automatic close when sound::tick reports one.
  timer.Start(500);
  panel->SetFocus();
}

AudioPlayerDialog::~AudioPlayerDialog() {
  // Clearing g_dialog here as well covers a window destroyed without going through close_window.
  timer.Stop();
  if (g_dialog == this) g_dialog = nullptr;
}

void AudioPlayerDialog::close_window(bool by_user) {
  // The Close button, the close event, Escape and the timer can all ask to close. Only the first
  // request acts.
  if (closing_) return;
  closing_ = true;
  timer.Stop();
  if (g_dialog == this) g_dialog = nullptr;
  // Only a user close can stop playback, and only when stop_audio_on_close is set. A close asked
  // for by the player (by_user false) leaves playback as it is.
  if (by_user && prefs() && prefs()->get<bool>("stop_audio_on_close", false)) sound::stop();
  Destroy();
}

void AudioPlayerDialog::on_tick() {
  if (closing_) return;
  const sound::Tick step = sound::tick();
  // At the end of playback the timer closes the window as a user close, so stop_audio_on_close
  // applies.
  if (step.close) {
    close_window(true);
    return;
  }
  position_label->SetLabel(wx(step.position));
}

void AudioPlayerDialog::change_volume(double step) {
  Config* store = prefs();
  if (!store) return;
  const sound::VolumeChange change = sound::change_volume(*store, step);
  volume_label->SetLabel(wx(change.label));
  speak(change.spoken);
}

void AudioPlayerDialog::on_char_hook(wxKeyEvent& event) {
  // Ctrl, Alt or Shift combinations are passed on untouched, so only bare keys act here.
  if (event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  switch (event.GetKeyCode()) {
    case WXK_UP:
      // Asks sound::change_volume for a step of 0.05 up or down; the new label and the spoken text
      // come back from it.
      change_volume(0.05);
      return;
    case WXK_DOWN:
      change_volume(-0.05);
      return;
    case WXK_LEFT:
      sound::seek_by(-5);
      return;
    case WXK_RIGHT:
      sound::seek_by(5);
      return;
    case WXK_SPACE:
      // The label changes only when toggle_pause returns a status text.
      if (auto status = sound::toggle_pause()) status_label->SetLabel(wx(*status));
      return;
    case WXK_ESCAPE:
      close_window(true);
      return;
    // Letter key codes in this key-down event are upper case, and Shift is excluded above, so a
    // bare E press matches here.
    case 'E':
      speak(sound::elapsed_text());
      return;
    case 'R':
      speak(sound::remaining_text());
      return;
    case 'T':
      speak(sound::total_text());
      return;
    default:
      event.Skip();
  }
}

AudioPlayerDialog* show_audio_player(wxWindow* parent, bool silent) {
  // no_audio_playing speaks a notice, and nothing returns quietly; only open goes on to build or
  // raise the window.
  switch (sound::decide_show(silent)) {
    case sound::ShowDecision::no_audio_playing:
      speak("No audio playing");
      return nullptr;
    case sound::ShowDecision::nothing:
      return nullptr;
    case sound::ShowDecision::open:
      break;
  }
  // An existing window is raised and reused. If safe_raise_window fails, the stale pointer is
  // dropped and a new window is made.
  if (g_dialog) {
    if (safe_raise_window(g_dialog)) {
      g_dialog->panel->SetFocus();
      return g_dialog;
    }
    g_dialog = nullptr;
  }
  // The title falls back to the name VLC when with_player hands over no player.
  std::string engine = "VLC";
  sound::with_player([&](sound::MediaPlayer* player) {
    if (player) engine = player->engine();
  });
  auto* dialog = new AudioPlayerDialog(parent, engine);
  dialog->Show();
  dialog->panel->SetFocus();
  return dialog;
}

void close_audio_player() {
  // Deferred to the GUI thread, where g_dialog is read; by_user false keeps playback running.
  ui().call_after([] {
    if (g_dialog) g_dialog->close_window(false);
  });
}

void auto_show_audio_player() {
  Config* store = prefs();
  // The preference is read on the calling thread. The timer is created on the GUI thread and waits
  // 300 ms before showing the window silently.
  if (!store || !store->get<bool>("auto_open_audio_player", false)) return;
  ui().call_after([] {
    auto* later = new wxTimer();
    later->Bind(wxEVT_TIMER, [later](wxTimerEvent&) {
      show_audio_player(window, true);
      // The timer is deleted through CallAfter rather than inside its own handler, which is still
      // running at that point.
      wxTheApp->CallAfter([later] { delete later; });
    });
    later->StartOnce(300);
  });
}

AudioPlayerDialog* open_audio_player() {
  return g_dialog;
}

void install_audio_player_hooks() {
  // The first hook is the player's close request; the second is its auto-open request.
  sound::set_media_window_hooks({[] { close_audio_player(); }, [] { auto_show_audio_player(); }});
}

}  // namespace quelto
