/*
 * The global Options dialog, as a tabbed notebook of nine pages built from one GlobalPageValues
 * snapshot, shown_, taken once at construction from the preferences or an empty Config. Each
 * build_* method creates one page's controls and stores their pointers in that page's member
 * struct. read_pages starts from shown_ and overwrites every value that has a control, so values
 * with no control, such as the device and keymap lists, carry through unchanged. on_ok hands that
 * result to plan_commit and, unless it is refused, to run_commit with callbacks for the side
 * effects. The yt-dlp and VLC downloads run on detached threads.
 */
#include "gui/global_options_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "accounts/timeline.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/speech.h"
#include "base/version.h"
#include "compose/compose_rules.h"
#include "gui/accessibility.h"
#include "gui/main_window.h"
#include "gui/theme.h"
#include "gui/wx_text.h"
#include "net/http_client.h"
#include "options/global_cache.h"
#include "options/media_tools.h"
#include "sound/sound.h"

namespace quelto {

namespace {

// Makes a checkbox with its initial state and a 10-pixel border on every side, and gives it the
// visible label as its accessible name. The page is the parent, so the page owns it.
wxCheckBox* add_check(wxWindow* page, wxBoxSizer* box, const std::string& label, bool value) {
  auto* check = new wxCheckBox(page, wxID_ANY, wx(label));
  check->SetValue(value);
  box->Add(check, 0, wxALL, 10);
  set_accessible_name(check, label);
  return check;
}

// The label gets left and top borders only, so the control added after it sits close beneath it.
void add_label(wxWindow* page, wxBoxSizer* box, const std::string& label) {
  box->Add(new wxStaticText(page, wxID_ANY, wx(label)), 0, wxLEFT | wxTOP, 10);
}

// The selected row is clamped: an index past the end falls back to row 0, so with 3 rows a request
// for row 5 selects row 0. An empty list leaves no selection. The accessible name is name, not
// label, so screen readers hear it without the trailing colon.
wxChoice* add_choice(wxWindow* page, wxBoxSizer* box, const std::string& label, const std::string& name,
                     const std::vector<std::string>& rows, std::size_t selected) {
  add_label(page, box, label);
  wxArrayString items;
  for (const auto& row : rows) items.Add(wx(row));
  auto* choice = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, items);
  if (!rows.empty()) choice->SetSelection(static_cast<int>(selected < rows.size() ? selected : 0));
  box->Add(choice, 0, wxALL, 10);
  set_accessible_name(choice, name);
  return choice;
}

// Labels keep the order of rows, so row i of the choice maps back to rows[i] in word_at.
std::vector<std::string> labels_of(const std::vector<WordChoice>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.label);
  return out;
}

// Maps the selection back to the stored word. No selection (-1) or an out-of-range row gives the
// first row's word, so rows must not be empty.
std::string word_at(const std::vector<WordChoice>& rows, const wxChoice* choice) {
  const int row = choice->GetSelection();
  return row >= 0 && static_cast<std::size_t>(row) < rows.size() ? rows[static_cast<std::size_t>(row)].word
                                                                 : rows.front().word;
}

// Same mapping as word_at for plain string lists, with the same fallback to the first entry and
// the same need for a non-empty list.
std::string name_at(const std::vector<std::string>& rows, const wxChoice* choice) {
  const int row = choice->GetSelection();
  return row >= 0 && static_cast<std::size_t>(row) < rows.size() ? rows[static_cast<std::size_t>(row)]
                                                                 : rows.front();
}

// A single-line text field, or a masked one when style is wxTE_PASSWORD, stretched to the page
// width and named after its label.
wxTextCtrl* add_field(wxWindow* page, wxBoxSizer* box, const std::string& label, const std::string& value,
                      long style = 0) {
  add_label(page, box, label);
  auto* field = new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
  field->AppendText(wx(value));
  box->Add(field, 0, wxEXPAND | wxALL, 10);
  set_accessible_name(field, label);
  return field;
}

// Each page gets its vertical box sizer at creation, and box_of relies on that.
wxPanel* new_page(wxNotebook* notebook, const std::string& title) {
  auto* page = new wxPanel(notebook);
  page->SetSizer(new wxBoxSizer(wxVERTICAL));
  notebook->AddPage(page, wx(title));
  return page;
}

// The static cast is valid only for pages made by new_page.
wxBoxSizer* box_of(wxPanel* page) {
  return static_cast<wxBoxSizer*>(page->GetSizer());
}

}  // namespace

// build_templates pushes one field per template_fields() entry in the same order, so the index of
// the matching key is the index of its control. Returns null when the key is unknown or fewer
// fields were built.
wxTextCtrl* GlobalOptionsGui::TemplatesPage::field(const std::string& key) const {
  const auto& all = template_fields();
  for (std::size_t i = 0; i < all.size() && i < fields.size(); ++i)
    if (all[i].key == key) return fields[i];
  return nullptr;
}

// With no parent the dialog is top-level. The 350 by 200 size is replaced when main_box->Fit sizes
// the dialog to its contents.
GlobalOptionsGui::GlobalOptionsGui()
    : wxDialog(nullptr, wxID_ANY, "Options", wxDefaultPosition, wxSize(350, 200),
               wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL) {
  Application& app = get_app();
  // Keymaps come from the program's data and the configuration folder.
  const auto working = resource_folder();
  // Every build_* reads shown_, so it must be filled before any page is built.
  if (app.prefs) {
    shown_ =
        page_values_from(*app.prefs, sound::get_output_devices(), available_keymaps(working, app.confpath));
  } else {
    // With no preferences, an empty Config supplies the defaults so the pages can still be built.
    // on_ok stores nothing in that case.
    Config empty("Quelto", false, false);
    shown_ = page_values_from(empty, sound::get_output_devices(), available_keymaps(working, app.confpath));
  }

  // Closing the window goes to on_close, which destroys the dialog rather than hiding it.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close(); });
  panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
  main_box = new wxBoxSizer(wxVERTICAL);
  notebook = new wxNotebook(panel, wxID_ANY);
  set_accessible_name(notebook, "Options tabs");
  // The build order fixes the order of the tabs.
  build_general();
  build_timelines();
  build_audio();
  build_youtube();
  build_templates();
  build_invisible();
  build_advanced();
  build_confirmation();
  build_ai();
  main_box->Add(notebook, 1, wxEXPAND | wxALL, 10);
  // As the default button, OK takes Enter pressed in a single-line field.
  ok = new wxButton(panel, wxID_OK, "&OK");
  ok->SetDefault();
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_ok(); });
  main_box->Add(ok, 0, wxALL, 10);
  close = new wxButton(panel, wxID_CANCEL, "&Cancel");
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); });
  main_box->Add(close, 0, wxALL, 10);
  set_accessible_name(ok, "OK");
  set_accessible_name(close, "Cancel");
  panel->SetSizer(main_box);
  main_box->Fit(this);
  panel->Layout();
  apply_theme(this);
  // Focus starts on the first checkbox of the General page.
  general.demojify_post->SetFocus();
}

void GlobalOptionsGui::build_general() {
  auto* page = new_page(notebook, "General");
  general.panel = page;
  auto* box = box_of(page);
  general.demojify_post =
      add_check(page, box, "Remove emojis and other unicode characters from post text", shown_.demojify_post);
  general.wrap = add_check(page, box, "Word wrap in text fields", shown_.wrap);
  general.auto_open_single_url = add_check(
      page, box, "When getting URLs from a post, automatically open the first URL if it is the only one",
      shown_.auto_open_single_url);
  general.ctrl_enter_to_send =
      add_check(page, box, "Use Ctrl+Enter to send posts (instead of Enter)", shown_.ctrl_enter_to_send);
  // choice_row turns the stored word into a row of cw_mode_choices().
  general.cw_mode = add_choice(page, box, "Content warnings:", "Content warnings",
                               labels_of(cw_mode_choices()), choice_row(cw_mode_choices(), shown_.cw_mode));
  // The language row stays 0 when there is no default language or no code matches it.
  std::vector<std::string> languages;
  std::size_t language = 0;
  for (std::size_t i = 0; i < language_choices().size(); ++i) {
    languages.push_back(language_choices()[i].label);
    if (shown_.default_language && language_choices()[i].code == shown_.default_language) language = i;
  }
  general.default_language =
      add_choice(page, box, "Default language for posts:", "Default language for posts", languages, language);
}

void GlobalOptionsGui::build_timelines() {
  auto* page = new_page(notebook, "Timelines");
  timelines_tab.panel = page;
  auto* box = box_of(page);
  timelines_tab.ask_dismiss = add_check(page, box, "Ask before dismissing timelines", shown_.ask_dismiss);
  timelines_tab.reversed = add_check(page, box, "Reverse timelines (newest on bottom)", shown_.reversed);
  timelines_tab.sync_timeline_position = add_check(
      page, box, "Sync home timeline position with Mastodon (Mastodon only)", shown_.sync_timeline_position);
  timelines_tab.timeline_cache_enabled =
      add_check(page, box, "Enable timeline caching for faster startup", shown_.timeline_cache_enabled);
  add_label(page, box, "Maximum items to cache per timeline (100-10000):");
  // The spin range of 100 to 10000 matches the limits given in its label.
  timelines_tab.timeline_cache_limit =
      new wxSpinCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 100,
                     10000, shown_.timeline_cache_limit);
  box->Add(timelines_tab.timeline_cache_limit, 0, wxALL, 10);
  set_accessible_name(timelines_tab.timeline_cache_limit, "Maximum items to cache per timeline");
  // The label depends on the current caches, so on_clear_cache recomputes it after clearing.
  const std::string label = cache_button_label(get_app());
  timelines_tab.clear_cache_btn = new wxButton(page, wxID_ANY, wx(label));
  timelines_tab.clear_cache_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_clear_cache(); });
  box->Add(timelines_tab.clear_cache_btn, 0, wxALL, 10);
  set_accessible_name(timelines_tab.clear_cache_btn, label);
}

void GlobalOptionsGui::build_audio() {
  auto* page = new_page(notebook, "Audio");
  audio_tab.panel = page;
  auto* box = box_of(page);
  audio_tab.earcon_audio =
      add_check(page, box, "Play a sound when a post contains media", shown_.earcon_audio);
  audio_tab.earcon_top = add_check(
      page, box, "Play a sound when you navigate to a timeline that may have new items", shown_.earcon_top);
  audio_tab.earcon_mention =
      add_check(page, box, "Play a sound when a post mentions you", shown_.earcon_mention);
  audio_tab.errors = add_check(page, box, "Play sound and speak message for errors", shown_.errors);
  audio_tab.auto_open_audio_player = add_check(
      page, box, "Automatically open audio player when media starts playing", shown_.auto_open_audio_player);
  audio_tab.stop_audio_on_close =
      add_check(page, box, "Stop audio playback when audio player closes", shown_.stop_audio_on_close);
  std::vector<std::string> names;
  // Each device is a pair whose second member is its display name, so row i is shown_.devices[i].
  for (const auto& device : shown_.devices) names.push_back(device.second);
  // audio_device_row is an int. A negative row, cast to size_t, becomes huge, and add_choice then
  // falls back to row 0.
  audio_tab.audio_device = add_choice(page, box, "Audio output device:", "Audio output device", names,
                                      static_cast<std::size_t>(shown_.audio_device_row));
}

// Only an existing file can be chosen. Cancelling leaves the field as it was.
void GlobalOptionsGui::browse(wxTextCtrl* field, const std::string& title, const std::string& filter) {
  wxFileDialog dialog(this, wx(title), wxEmptyString, wxEmptyString, wx(filter),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() == wxID_OK) field->SetValue(dialog.GetPath());
}

void GlobalOptionsGui::build_youtube() {
  auto* page = new_page(notebook, "YouTube");
  youtube_tab.panel = page;
  auto* box = box_of(page);
  // Captures page and box by reference and writes the new controls through the reference
  // parameters. It returns the row sizer so the caller can append more buttons to it.
  auto path_row = [&](const std::string& label, const std::string& name, const std::string& value,
                      wxTextCtrl*& field, wxButton*& browse_button) {
    add_label(page, box, label);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    field = new wxTextCtrl(page, wxID_ANY, wx(value));
    set_accessible_name(field, name);
    row->Add(field, 1, wxEXPAND | wxRIGHT, 5);
    browse_button = new wxButton(page, wxID_ANY, "Browse...");
    set_accessible_name(browse_button, "Browse for " + name);
    row->Add(browse_button, 0, 0, 0);
    box->Add(row, 0, wxEXPAND | wxALL, 10);
    return row;
  };
  auto* ytdlp_row =
      path_row("yt-dlp path (for YouTube/Twitter audio, leave blank to use bundled):", "yt-dlp path",
               shown_.ytdlp_path, youtube_tab.ytdlp_path, youtube_tab.ytdlp_browse);
  // The browse button is followed by the download button.
  if (wxSizerItem* browse_item = ytdlp_row->GetItem(static_cast<size_t>(1))) {
    // Item 0 of the row is the text field and item 1 is the browse button. The 5-pixel right
    // border keeps the download button from touching it.
    browse_item->SetFlag(wxRIGHT);
    browse_item->SetBorder(5);
  }
  youtube_tab.ytdlp_download = new wxButton(page, wxID_ANY, "Download/Update");
  set_accessible_name(youtube_tab.ytdlp_download, "Download/Update yt-dlp");
  // The download button joins the yt-dlp row after its browse button.
  ytdlp_row->Add(youtube_tab.ytdlp_download, 0, 0, 0);
  youtube_tab.ytdlp_download->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_ytdlp_download(); });
  path_row("yt-dlp cookies file (for age-restricted/private videos):", "yt-dlp cookies file",
           shown_.ytdlp_cookies, youtube_tab.ytdlp_cookies, youtube_tab.cookies_browse);
  path_row("Deno path (for some yt-dlp extractors, optional):", "Deno path", shown_.deno_path,
           youtube_tab.deno_path, youtube_tab.deno_browse);
  auto* vlc_row = new wxBoxSizer(wxHORIZONTAL);
  vlc_row->Add(new wxStaticText(page, wxID_ANY, "VLC media player (for YouTube playback):"), 0,
               wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  youtube_tab.vlc_download = new wxButton(page, wxID_ANY, "Download VLC");
  set_accessible_name(youtube_tab.vlc_download, "Download VLC");
  vlc_row->Add(youtube_tab.vlc_download, 0, 0, 0);
  box->Add(vlc_row, 0, wxALL, 10);
  youtube_tab.vlc_download->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_vlc_download(); });
  // The browse handlers are bound once all rows exist. Each one reads its field pointer from the
  // page struct when clicked.
  youtube_tab.ytdlp_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    browse(youtube_tab.ytdlp_path, "Select yt-dlp executable",
           "Executable files (*.exe)|*.exe|All files (*.*)|*.*");
  });
  youtube_tab.cookies_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    browse(youtube_tab.ytdlp_cookies, "Select cookies file", "Text files (*.txt)|*.txt|All files (*.*)|*.*");
  });
  youtube_tab.deno_browse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    browse(youtube_tab.deno_path, "Select Deno executable",
           "Executable files (*.exe)|*.exe|All files (*.*)|*.*");
  });
}

namespace {

// The downloads speak from their worker and post their boxes to the GUI
// thread; they never touch the dialog, which may be gone by then.
ToolReporter tool_reporter() {
  // Neither callback captures the dialog. error_box copies text and title into the posted call, so
  // the strings outlive the worker.
  ToolReporter report;
  report.speak = [](const std::string& text) { speak(text); };
  report.error_box = [](const std::string& text, const std::string& title) {
    ui().call_after([text, title] { ui().alert(text, title); });
  };
  return report;
}

}  // namespace

// The target path and service base are worked out on the GUI thread from the field's current text,
// which may not be saved yet. Without preferences, the default release service is used.
void GlobalOptionsGui::on_ytdlp_download() {
  Application& app = get_app();
  const std::filesystem::path target = ytdlp_target(utf8(youtube_tab.ytdlp_path->GetValue()), app.confpath);
  const std::string base = app.prefs ? release_service_base(*app.prefs) : std::string(kDefaultReleaseService);
  // Both values are captured by copy and the thread is detached, so the download keeps running
  // after the dialog closes. The outcome reaches the user only through tool_reporter.
  std::thread([target, base] {
    HttpClient client(user_agent());
    download_or_update_ytdlp(client, base, target, process_update_runner(), tool_reporter());
  }).detach();
}

void GlobalOptionsGui::on_vlc_download() {
  // VLC goes into a "vlc" folder beside the executable, whatever the YouTube fields say.
  const std::filesystem::path vlc_folder = executable_folder() / "vlc";
  std::thread([vlc_folder] { download_vlc(vlc_folder, system_library_dirs(), tool_reporter()); }).detach();
}

// Templates are built in parallel lists: fields[i] and placeholder_buttons[i] belong to
// template_fields()[i], and both field() and read_pages depend on that order. A key missing from
// shown_.templates shows an empty field.
void GlobalOptionsGui::build_templates() {
  auto* page = new_page(notebook, "Templates");
  templates.panel = page;
  auto* box = box_of(page);
  templates.demojify =
      add_check(page, box, "Remove emojis and other unicode characters from display names", shown_.demojify);
  templates.use24_hour_time =
      add_check(page, box, "Use 24-hour time for post timestamps", shown_.use24_hour_time);
  for (const auto& entry : template_fields()) {
    auto it = shown_.templates.find(entry.key);
    auto* field =
        add_field(page, box, entry.label, it == shown_.templates.end() ? std::string() : it->second);
    auto* button = new wxButton(page, wxID_ANY, "Insert Placeholder...");
    set_accessible_name(button, "Insert Placeholder into " + entry.label);
    // The kind is copied so the handler holds no reference into the loop's entry.
    const PlaceholderKind kind = entry.kind;
    // The raw field pointer stays valid because the same page owns the button and the field.
    button->Bind(wxEVT_BUTTON, [this, field, kind](wxCommandEvent&) { show_placeholder_menu(field, kind); });
    box->Add(button, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    templates.fields.push_back(field);
    templates.placeholder_buttons.push_back(button);
  }
  templates.include_media_descriptions = add_check(page, box, "Include image/media descriptions in post text",
                                                   shown_.include_media_descriptions);
  templates.include_link_preview =
      add_check(page, box, "Include link preview card text in post text", shown_.include_link_preview);
  add_label(page, box, "Collapse usernames when more than (0 = disabled)");
  // Allowed range is 0 to 20, and 0 turns collapsing off, as its label says.
  templates.max_usernames_display =
      new wxSpinCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 20,
                     shown_.max_usernames_display);
  box->Add(templates.max_usernames_display, 0, wxEXPAND | wxALL, 10);
  set_accessible_name(templates.max_usernames_display, "Collapse usernames threshold");
}

// Every item gets its own generated id, and each handler is bound to that id, so a click inserts
// only that entry's text. The caller owns the returned menu.
wxMenu* GlobalOptionsGui::make_placeholder_menu(wxTextCtrl* field, PlaceholderKind kind) {
  auto* menu = new wxMenu;
  for (const auto& entry : placeholders(kind)) {
    wxMenuItem* item = menu->Append(wxID_ANY, wx(placeholder_menu_label(entry)));
    const std::string text = entry.text;
    menu->Bind(
        wxEVT_MENU, [field, text](wxCommandEvent&) { insert_placeholder(field, text); }, item->GetId());
  }
  return menu;
}

void GlobalOptionsGui::show_placeholder_menu(wxTextCtrl* field, PlaceholderKind kind) {
  // PopupMenu returns only after the menu is dismissed, so the unique_ptr can delete the menu when
  // this method returns.
  std::unique_ptr<wxMenu> menu(make_placeholder_menu(field, kind));
  templates.panel->PopupMenu(menu.get());
}

// Records the caret before writing, then puts the caret just past the inserted text. The offset
// counts characters, not UTF-8 bytes, so a 6-character placeholder written at position 10 leaves
// the caret at 16.
void GlobalOptionsGui::insert_placeholder(wxTextCtrl* field, const std::string& placeholder) {
  const long at = field->GetInsertionPoint();
  field->WriteText(wx(placeholder));
  // Focused first: GTK puts the caret of an entry that takes the focus at
  // its end.
  field->SetFocus();
  field->SetInsertionPoint(at + character_count(placeholder));
}

void GlobalOptionsGui::build_invisible() {
  auto* page = new_page(notebook, "Invisible Interface");
  invisible_tab.panel = page;
  auto* box = box_of(page);
  invisible_tab.invisible = add_check(page, box, "Enable invisible interface", shown_.invisible);
  invisible_tab.invisible_sync = add_check(
      page, box, "Sync invisible interface with UI (uncheck for reduced lag in invisible interface)",
      shown_.invisible_sync);
  invisible_tab.repeat = add_check(page, box, "Repeat items at edges of invisible interface", shown_.repeat);
  invisible_tab.position =
      add_check(page, box,
                "Speak position information when navigating between timelines of invisible "
                "interface and switching timelines",
                shown_.position);
  // list_row turns the stored keymap name into its row in shown_.keymaps.
  invisible_tab.keymap_choice =
      add_choice(page, box, "Keymap:", "Keymap", shown_.keymaps, list_row(shown_.keymaps, shown_.keymap));
}

void GlobalOptionsGui::build_advanced() {
  auto* page = new_page(notebook, "Advanced");
  advanced.panel = page;
  auto* box = box_of(page);
  // These four values stay as free text here. plan_commit judges them, and on refusal on_ok
  // focuses the first one that is not a whole number.
  advanced.update_time = add_field(page, box, "Update time, in minutes", shown_.update_time);
  advanced.user_limit =
      add_field(page, box, "Max API calls when fetching users in user viewer", shown_.user_limit);
  advanced.count = add_field(page, box, "Number of posts to fetch per call (Maximum is 40)", shown_.count);
  advanced.fetch_pages =
      add_field(page, box, "Number of API calls to make when loading timelines (1-10)", shown_.fetch_pages);
  advanced.single_api_on_startup =
      add_check(page, box, "Use only one API call on initial timeline loads (faster startup)",
                shown_.single_api_on_startup);
  advanced.streaming =
      add_check(page, box, "Enable streaming for home and notifications (Requires restart to disable)",
                shown_.streaming);
  advanced.load_all_previous = add_check(page, box, "Load all previous posts until timeline is fully loaded",
                                         shown_.load_all_previous);
  advanced.check_for_updates = add_check(page, box, "Check for updates on startup", shown_.check_for_updates);
  advanced.dark_mode = add_choice(page, box, "Dark mode:", "Dark mode", labels_of(dark_mode_choices()),
                                  choice_row(dark_mode_choices(), shown_.dark_mode));
  advanced.debug_logging =
      add_check(page, box, "Enable debug logging (writes detailed logs to quelto.log)", shown_.debug_logging);
}

void GlobalOptionsGui::build_confirmation() {
  auto* page = new_page(notebook, "Confirmation");
  confirmation.panel = page;
  auto* box = box_of(page);
  box->Add(new wxStaticText(page, wxID_ANY,
                            "Show confirmation dialogs for the following actions (menu/hotkeys only):"),
           0, wxALL, 10);
  // One checkbox per label and key pair, in the order read_pages walks. A key absent from
  // shown_.confirmations starts unchecked.
  for (const auto& [label, key] : confirmation_switches()) {
    auto it = shown_.confirmations.find(key);
    confirmation.switches.push_back(
        add_check(page, box, label, it != shown_.confirmations.end() && it->second));
  }
}

void GlobalOptionsGui::build_ai() {
  auto* page = new_page(notebook, "AI");
  ai_tab.panel = page;
  auto* box = box_of(page);
  ai_tab.ai_service =
      add_choice(page, box, "AI Service for image descriptions:", "AI Service",
                 labels_of(ai_service_choices()), choice_row(ai_service_choices(), shown_.ai_service));
  // The password style masks the stored key on screen.
  ai_tab.openai_api_key = add_field(page, box, "OpenAI API Key:", shown_.openai_api_key, wxTE_PASSWORD);
  set_accessible_name(ai_tab.openai_api_key, "OpenAI API Key");
  ai_tab.openai_model = add_choice(page, box, "OpenAI Model:", "OpenAI Model", openai_models(),
                                   list_row(openai_models(), shown_.openai_model));
  ai_tab.gemini_api_key =
      add_field(page, box, "Google Gemini API Key:", shown_.gemini_api_key, wxTE_PASSWORD);
  set_accessible_name(ai_tab.gemini_api_key, "Gemini API Key");
  ai_tab.gemini_model = add_choice(page, box, "Gemini Model:", "Gemini Model", gemini_models(),
                                   list_row(gemini_models(), shown_.gemini_model));
  add_label(page, box, "Image description prompt:");
  // Wrapping follows the saved preference, defaulting to on without preferences, not the wrap
  // checkbox on the General page. A change there affects this field only after the dialog is
  // reopened.
  const bool word_wrap = !get_app().prefs || get_app().prefs->get<bool>("word_wrap", true);
  ai_tab.ai_image_prompt =
      new wxTextCtrl(page, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(-1, 80),
                     wxTE_MULTILINE | (word_wrap ? wxTE_WORDWRAP : (wxTE_DONTWRAP | wxHSCROLL)));
  ai_tab.ai_image_prompt->AppendText(wx(shown_.ai_image_prompt));
  box->Add(ai_tab.ai_image_prompt, 0, wxEXPAND | wxALL, 10);
  set_accessible_name(ai_tab.ai_image_prompt, "Image description prompt");
}

// Copying shown_ first keeps every value that has no control on the pages.
GlobalPageValues GlobalOptionsGui::read_pages() const {
  GlobalPageValues v = shown_;
  v.demojify_post = general.demojify_post->GetValue();
  v.wrap = general.wrap->GetValue();
  v.auto_open_single_url = general.auto_open_single_url->GetValue();
  v.ctrl_enter_to_send = general.ctrl_enter_to_send->GetValue();
  v.cw_mode = word_at(cw_mode_choices(), general.cw_mode);
  const int language = general.default_language->GetSelection();
  // No selection or an out-of-range row yields no default language.
  v.default_language = language >= 0 && static_cast<std::size_t>(language) < language_choices().size()
                           ? language_choices()[static_cast<std::size_t>(language)].code
                           : std::nullopt;

  v.ask_dismiss = timelines_tab.ask_dismiss->GetValue();
  v.reversed = timelines_tab.reversed->GetValue();
  v.sync_timeline_position = timelines_tab.sync_timeline_position->GetValue();
  v.timeline_cache_enabled = timelines_tab.timeline_cache_enabled->GetValue();
  v.timeline_cache_limit = timelines_tab.timeline_cache_limit->GetValue();

  v.earcon_audio = audio_tab.earcon_audio->GetValue();
  v.earcon_top = audio_tab.earcon_top->GetValue();
  v.earcon_mention = audio_tab.earcon_mention->GetValue();
  v.errors = audio_tab.errors->GetValue();
  v.auto_open_audio_player = audio_tab.auto_open_audio_player->GetValue();
  v.stop_audio_on_close = audio_tab.stop_audio_on_close->GetValue();
  // The raw selection is stored, so it is -1 when the choice has no row selected.
  v.audio_device_row = audio_tab.audio_device->GetSelection();

  v.ytdlp_path = utf8(youtube_tab.ytdlp_path->GetValue());
  v.ytdlp_cookies = utf8(youtube_tab.ytdlp_cookies->GetValue());
  v.deno_path = utf8(youtube_tab.deno_path->GetValue());

  v.demojify = templates.demojify->GetValue();
  v.use24_hour_time = templates.use24_hour_time->GetValue();
  // Bounded by both lists, so a shorter control list leaves the remaining templates as shown_ had
  // them.
  for (std::size_t i = 0; i < template_fields().size() && i < templates.fields.size(); ++i)
    v.templates[template_fields()[i].key] = utf8(templates.fields[i]->GetValue());
  v.include_media_descriptions = templates.include_media_descriptions->GetValue();
  v.include_link_preview = templates.include_link_preview->GetValue();
  v.max_usernames_display = templates.max_usernames_display->GetValue();

  v.invisible = invisible_tab.invisible->GetValue();
  v.invisible_sync = invisible_tab.invisible_sync->GetValue();
  v.repeat = invisible_tab.repeat->GetValue();
  v.position = invisible_tab.position->GetValue();
  // Falls back to the first keymap, so shown_.keymaps must not be empty.
  v.keymap = name_at(shown_.keymaps, invisible_tab.keymap_choice);

  v.update_time = utf8(advanced.update_time->GetValue());
  v.user_limit = utf8(advanced.user_limit->GetValue());
  v.count = utf8(advanced.count->GetValue());
  v.fetch_pages = utf8(advanced.fetch_pages->GetValue());
  v.single_api_on_startup = advanced.single_api_on_startup->GetValue();
  v.streaming = advanced.streaming->GetValue();
  v.load_all_previous = advanced.load_all_previous->GetValue();
  v.check_for_updates = advanced.check_for_updates->GetValue();
  v.dark_mode = word_at(dark_mode_choices(), advanced.dark_mode);
  v.debug_logging = advanced.debug_logging->GetValue();

  for (std::size_t i = 0; i < confirmation_switches().size() && i < confirmation.switches.size(); ++i)
    v.confirmations[confirmation_switches()[i].second] = confirmation.switches[i]->GetValue();

  v.ai_service = word_at(ai_service_choices(), ai_tab.ai_service);
  v.openai_api_key = utf8(ai_tab.openai_api_key->GetValue());
  v.openai_model = name_at(openai_models(), ai_tab.openai_model);
  v.gemini_api_key = utf8(ai_tab.gemini_api_key->GetValue());
  v.gemini_model = name_at(gemini_models(), ai_tab.gemini_model);
  v.ai_image_prompt = utf8(ai_tab.ai_image_prompt->GetValue());
  return v;
}

void GlobalOptionsGui::on_ok() {
  Application& app = get_app();
  // Without preferences the click does nothing and the dialog stays open.
  if (!app.prefs) return;
  CommitContext context;
  // window is read here and in the effects below only after a null check, because the main window
  // may not exist.
  context.interface_on = window && window->invisible;
  const CommitPlan plan = plan_commit(read_pages(), *app.prefs, context);
  if (plan.refused) {
    // Nothing is stored; the dialog stays open on the wrong field.
    notebook->SetSelection(static_cast<size_t>(std::max(0, notebook->FindPage(advanced.panel))));
    ui().alert(plan.refused->message, "Error");
    // Focus goes to the first Advanced field that does not parse as a whole number. If all of them
    // parse, focus stays where it was.
    for (wxTextCtrl* field :
         {advanced.update_time, advanced.user_limit, advanced.count, advanced.fetch_pages})
      if (!parse_whole_number(utf8(field->GetValue()))) {
        field->SetFocus();
        break;
      }
    return;
  }
  // run_commit decides which of these callbacks run. They close over app and this, so they are
  // valid only while this call is running.
  CommitEffects effects;
  effects.register_keys = [] {
    if (window) window->register_keys();
  };
  effects.unregister_keys = [] {
    if (window) window->unregister_keys();
  };
  effects.set_debug_logging = [](bool on) { set_debug_mode(on); };
  effects.reopen_audio = [](int device) { sound::init_audio_output(device); };
  // On a top-level window Destroy defers deletion to idle time, so the rest of on_ok can still run
  // after this callback.
  effects.close_dialog = [this] { Destroy(); };
  effects.reverse_timelines = [&app] { reverse(app); };
  // Dropping the cached lines alone would leave the old text on screen, so the main list is
  // refreshed afterwards.
  effects.drop_rendered_lines = [&app] {
    drop_rendered_lines(app);
    if (window) window->refresh_list();
  };
  run_commit(plan, *app.prefs, effects);
}

void GlobalOptionsGui::on_close() {
  // Nothing is read from the pages, so edits since opening are dropped. Downloads already started
  // keep running.
  Destroy();
}

void GlobalOptionsGui::on_clear_cache() {
  // Files are deleted only when the checkbox, including an unsaved change to it, has caching
  // turned off.
  const bool delete_files = !timelines_tab.timeline_cache_enabled->GetValue();
  // Any answer other than yes leaves the caches untouched.
  if (ui().question(kClearCachesTitle, clear_caches_question(delete_files)) != kAnswerYes) return;
  const ClearCachesOutcome outcome = clear_timeline_caches(get_app(), delete_files);
  speak(outcome.spoken);
  // The button label and its accessible name are refreshed together, since both show the cache
  // state that was just cleared.
  const std::string label = cache_button_label(get_app());
  timelines_tab.clear_cache_btn->SetLabel(wx(label));
  set_accessible_name(timelines_tab.clear_cache_btn, label);
  if (window) window->refresh_list();
}

}  // namespace quelto
