#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxPanel;
class wxStaticText;

namespace quelto {

// The small window that controls the media item now playing: volume, seek,
// pause and the times, all from the keyboard. At most one is open; it stays
// on top and closes itself when the playback ends. What it decides lives in
// sound/audio_player_model.h.
class AudioPlayerDialog : public wxDialog {
 public:
  AudioPlayerDialog(wxWindow* parent, const std::string& engine);
  ~AudioPlayerDialog() override;

  // Closes the window. `by_user` (Escape, "&Close", the close box, or the
  // timer at the end) stops the playback first when `stop_audio_on_close`
  // is on; a close asked by the player (stop) leaves the player alone.
  void close_window(bool by_user);

  // The timer's step, run every 500 ms (tests call it directly).
  void on_tick();

  wxPanel* panel = nullptr;
  wxStaticText* status_label = nullptr;
  wxStaticText* position_label = nullptr;
  wxStaticText* volume_label = nullptr;
  wxButton* close_btn = nullptr;
  wxTimer timer;

 private:
  void on_char_hook(wxKeyEvent& event);
  void change_volume(double step);
  bool closing_ = false;
};

// Opens the window for the current player, or brings the open one forward;
// "No audio playing" when nothing plays (unless `silent`). Gives the window
// or null. GUI thread.
AudioPlayerDialog* show_audio_player(wxWindow* parent = nullptr, bool silent = false);

// Asks the GUI thread to close the open window, if any, without touching
// the player. Any thread.
void close_audio_player();

// When `auto_open_audio_player` is on, opens the window (silently) 0.3
// seconds from now. Any thread.
void auto_show_audio_player();

// The open window, or null.
AudioPlayerDialog* open_audio_player();

// Hands the player the two calls above (its window work). Called once the
// main window exists.
void install_audio_player_hooks();

}  // namespace quelto
