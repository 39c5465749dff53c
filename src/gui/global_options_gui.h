#pragma once

#include <wx/dialog.h>

#include <string>
#include <vector>

#include "options/global_commit.h"
#include "options/global_pages.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxMenu;
class wxNotebook;
class wxPanel;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

namespace quelto {

// The global Options dialog: the program-wide preferences on notebook
// pages. The pages show the stored values; OK stores them in the commit's
// order (options/global_commit.h) and closes; Cancel and the close box
// store nothing. The cache button and the download buttons act at once.
class GlobalOptionsGui : public wxDialog {
 public:
  GlobalOptionsGui();

  struct GeneralPage {
    wxPanel* panel = nullptr;
    wxCheckBox* demojify_post = nullptr;
    wxCheckBox* wrap = nullptr;
    wxCheckBox* auto_open_single_url = nullptr;
    wxCheckBox* ctrl_enter_to_send = nullptr;
    wxChoice* cw_mode = nullptr;
    wxChoice* default_language = nullptr;
  };
  struct TimelinesPage {
    wxPanel* panel = nullptr;
    wxCheckBox* ask_dismiss = nullptr;
    wxCheckBox* reversed = nullptr;
    wxCheckBox* sync_timeline_position = nullptr;
    wxCheckBox* timeline_cache_enabled = nullptr;
    wxSpinCtrl* timeline_cache_limit = nullptr;
    wxButton* clear_cache_btn = nullptr;
  };
  struct AudioPage {
    wxPanel* panel = nullptr;
    wxCheckBox* earcon_audio = nullptr;
    wxCheckBox* earcon_top = nullptr;
    wxCheckBox* earcon_mention = nullptr;
    wxCheckBox* errors = nullptr;
    wxCheckBox* auto_open_audio_player = nullptr;
    wxCheckBox* stop_audio_on_close = nullptr;
    wxChoice* audio_device = nullptr;
  };
  struct YoutubePage {
    wxPanel* panel = nullptr;
    wxTextCtrl* ytdlp_path = nullptr;
    wxButton* ytdlp_browse = nullptr;
    wxButton* ytdlp_download = nullptr;
    wxTextCtrl* ytdlp_cookies = nullptr;
    wxButton* cookies_browse = nullptr;
    wxTextCtrl* deno_path = nullptr;
    wxButton* deno_browse = nullptr;
    wxButton* vlc_download = nullptr;
  };
  struct TemplatesPage {
    wxPanel* panel = nullptr;
    wxCheckBox* demojify = nullptr;
    wxCheckBox* use24_hour_time = nullptr;
    // In the order of template_fields().
    std::vector<wxTextCtrl*> fields;
    std::vector<wxButton*> placeholder_buttons;
    wxCheckBox* include_media_descriptions = nullptr;
    wxCheckBox* include_link_preview = nullptr;
    wxSpinCtrl* max_usernames_display = nullptr;
    wxTextCtrl* field(const std::string& key) const;
  };
  struct InvisiblePage {
    wxPanel* panel = nullptr;
    wxCheckBox* invisible = nullptr;
    wxCheckBox* invisible_sync = nullptr;
    wxCheckBox* repeat = nullptr;
    wxCheckBox* position = nullptr;
    wxChoice* keymap_choice = nullptr;
  };
  struct AdvancedPage {
    wxPanel* panel = nullptr;
    wxTextCtrl* update_time = nullptr;
    wxTextCtrl* user_limit = nullptr;
    wxTextCtrl* count = nullptr;
    wxTextCtrl* fetch_pages = nullptr;
    wxCheckBox* single_api_on_startup = nullptr;
    wxCheckBox* streaming = nullptr;
    wxCheckBox* load_all_previous = nullptr;
    wxCheckBox* check_for_updates = nullptr;
    wxChoice* dark_mode = nullptr;
    wxCheckBox* debug_logging = nullptr;
  };
  struct ConfirmationPage {
    wxPanel* panel = nullptr;
    // In the order of confirmation_switches().
    std::vector<wxCheckBox*> switches;
  };
  struct AiPage {
    wxPanel* panel = nullptr;
    wxChoice* ai_service = nullptr;
    wxTextCtrl* openai_api_key = nullptr;
    wxChoice* openai_model = nullptr;
    wxTextCtrl* gemini_api_key = nullptr;
    wxChoice* gemini_model = nullptr;
    wxTextCtrl* ai_image_prompt = nullptr;
  };

  wxPanel* panel = nullptr;
  wxBoxSizer* main_box = nullptr;
  wxNotebook* notebook = nullptr;
  GeneralPage general;
  TimelinesPage timelines_tab;
  AudioPage audio_tab;
  YoutubePage youtube_tab;
  TemplatesPage templates;
  InvisiblePage invisible_tab;
  AdvancedPage advanced;
  ConfirmationPage confirmation;
  AiPage ai_tab;
  wxButton* ok = nullptr;
  wxButton* close = nullptr;

  // What the pages hold now.
  GlobalPageValues read_pages() const;

  void on_ok();
  void on_close();
  // The Timelines page's cache button.
  void on_clear_cache();
  // The YouTube page's download buttons: each starts a worker at once.
  void on_ytdlp_download();
  void on_vlc_download();
  // The menu of a template field's placeholders: each entry writes its
  // placeholder into `field` at the caret. The caller owns the menu.
  wxMenu* make_placeholder_menu(wxTextCtrl* field, PlaceholderKind kind);
  void show_placeholder_menu(wxTextCtrl* field, PlaceholderKind kind);
  static void insert_placeholder(wxTextCtrl* field, const std::string& placeholder);

 private:
  void build_general();
  void build_timelines();
  void build_audio();
  void build_youtube();
  void build_templates();
  void build_invisible();
  void build_advanced();
  void build_confirmation();
  void build_ai();
  void browse(wxTextCtrl* field, const std::string& title, const std::string& filter);

  // The values the pages were built with (their lists of rows among them).
  GlobalPageValues shown_;
};

}  // namespace quelto
