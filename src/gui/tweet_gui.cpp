/*
 * Builds and drives the compose window for a post of the given type; a message gets a separate
 * recipient field. The constructor works out the account's compose facts and the controls its type
 * allows. build then creates the window in numbered steps and registers it with the main window.
 * Each edit recounts the title through chars. Send, or Return, gathers every control into a
 * ComposeForm and hands it to a send function that reports back later. alive_ holds a pointer to
 * this window that the callback checks through a weak_ptr, and sending_ and closing_ block double
 * sends and double closes.
 */
#include "gui/tweet_gui.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>

#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "base/speech.h"
#include "gui/accessibility.h"
#include "gui/main_window.h"
#include "gui/mention_menu.h"
#include "gui/poll_gui.h"
#include "gui/spell_check_gui.h"
#include "gui/theme.h"
#include "gui/wx_text.h"
#include "sound/sound.h"

namespace quelto {

namespace {

// The size of the main text field and of the "Recipient" or "Original
// post" field.
const wxSize kTextBoxSize(800, 600);

// Only a real boolean true counts. A missing key, a string such as "true", or no preferences at
// all read as false.
bool global_flag(const char* key) {
  auto& app = get_app();
  if (!app.prefs) return false;
  auto value = app.prefs->find(key);
  return value && value->is_boolean() && value->get<bool>();
}

// An empty string counts as unset, so language_row receives nullopt.
std::optional<std::string> default_language() {
  auto& app = get_app();
  if (!app.prefs) return std::nullopt;
  auto value = app.prefs->find("default_language");
  if (value && value->is_string() && !value->get<std::string>().empty()) return value->get<std::string>();
  return std::nullopt;
}

// A play_sound hook takes over when one is installed. Otherwise the account's own preferences
// drive sound::play, and an account without preferences plays nothing.
void play_for(Account& account, const std::string& sound) {
  const auto& hooks = get_app().hooks();
  if (hooks.play_sound) {
    hooks.play_sound(&account, sound);
  } else if (Config* prefs = account.preferences()) {
    sound::play(*prefs, sound);
  }
}

// The label is added to the column before the control that follows it, so each label sits above
// its field.
wxStaticText* label(wxWindow* parent, wxBoxSizer* box, const char* text) {
  auto* made = new wxStaticText(parent, wxID_ANY, text);
  box->Add(made, 0, wxLEFT | wxTOP, 10);
  return made;
}

}  // namespace

TweetGui::TweetGui(std::shared_ptr<Account> account, std::string inittext_in, std::string type_in,
                   StatusPtr status_in)
    : type(std::move(type_in)),
      status(std::move(status_in)),
      inittext(std::move(inittext_in)),
      account_(std::move(account)),
      alive_(std::make_shared<TweetGui*>(this)) {
  // facts and controls must be set before build, which reads both to decide the fields, limits and
  // defaults.
  facts = compose_facts_of(*account_);
  controls = compose_controls(
      type, [this](std::string_view feature) { return account_->supports_feature(feature); });
  build();
}

TweetGui::~TweetGui() {
  // Clearing alive_ first makes any send callback that arrives later find its weak_ptr empty and
  // do nothing.
  alive_.reset();
  if (window) window->unregister_dialog(this);
}

void TweetGui::build() {
  // 1. No poll, no attachments, no limit yet.
  poll_settings.reset();
  // max_length is set again in build_text, and the media list starts empty, so no earlier state
  // carries over.
  media_attachments.clear();
  max_length = 0;

  // 2. The window itself, known to the main window while it is open.
  Create(nullptr, wxID_ANY, wx(type), wxDefaultPosition, wxSize(350, 200),
         wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
  // The close box goes through on_close, so unregistering and setting closing_ happen once.
  Bind(wxEVT_CLOSE_WINDOW, &TweetGui::on_close_event, this);
  if (window) window->register_dialog(this);

  panel = new wxPanel(this);
  main_box = new wxBoxSizer(wxVERTICAL);
  build_text();
  build_options();
  build_buttons();

  // 10. The title once, the Return key, the layout.
  chars();
  // The key handler consumes Return only when it sends. Otherwise Skip passes the key on, so a
  // line break is typed.
  text->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    if (!on_key_press(event)) event.Skip();
  });
  panel->SetSizer(main_box);
  panel->Layout();

  // 11. Typing starts at once.
  text->SetFocus();
  // 12.
  apply_theme(this);
}

void TweetGui::build_text() {
  // 3. The text field, recounted on every change.
  text_label = label(panel, main_box, "Te&xt");
  // The wrap preference chooses word wrapping. Without it, long lines scroll horizontally.
  const long wrapping = global_flag("wrap") ? wxTE_WORDWRAP : (wxTE_DONTWRAP | wxHSCROLL);
  text = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, kTextBoxSize, wxTE_MULTILINE | wrapping);
  set_accessible_name(text, "Post text");
  main_box->Add(text, 0, wxALL, 10);
  text->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { chars(); });

  // 4. The initial text (a message's recipient has a field of its own).
  const InitialText first = initial_text(type, inittext, status.get(), facts.footer);
  // first and bare are the same start text with and without the footer. bare goes in now, and
  // first's extra tail is appended at step 7. The cursor therefore lands where bare put it, before
  // the footer.
  const InitialText bare = initial_text(type, inittext, status.get(), "");
  // For a message, inittext is the recipient, so none of bare goes into the text. The footer tail
  // at step 7 is still appended.
  if (type != "message") text->AppendText(wx(bare.text));
  cursor_ = bare.cursor;

  // 5. The limit.
  max_length = max_length_for(type, facts.max_chars);

  // 6. The recipient, or the post answered or quoted.
  if (controls.recipient) {
    text2_label = label(panel, main_box, "Recipient");
    text2 = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_DONTWRAP);
    set_accessible_name(text2, "Recipient");
    main_box->Add(text2, 0, wxALL, 10);
    // The recipient field starts with inittext.
    text2->AppendText(wx(inittext));
  } else if (controls.original_post && status) {
    // The answered or quoted post is shown read-only, only when the mode asks for it and there is
    // a status.
    text2 = new wxTextCtrl(panel, wxID_ANY, wx(original_post_text(*status)), wxDefaultPosition, kTextBoxSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    set_accessible_name(text2, "Original post");
    main_box->Add(text2, 0, wxALL, 10);
  }

  // 7. The footer, once, with the cursor before it.
  if (first.text.size() > bare.text.size()) text->AppendText(wx(first.text.substr(bare.text.size())));
  // cursor_ counts from the start of the text, so it points before the footer appended just above.
  text->SetInsertionPoint(static_cast<long>(cursor_));
}

void TweetGui::build_options() {
  // 8. Visibility, content warning, language, media, schedule.
  if (controls.visibility) {
    visibility_label = label(panel, main_box, "Visibility");
    wxArrayString rows;
    for (const auto& row : visibility_choices()) rows.Add(wx(row.label));
    visibility = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxSize(800, -1), rows);
    // The starting row depends on the mode, the post answered, and the account's default
    // visibility.
    visibility->SetSelection(visibility_row(type, status.get(), facts.default_visibility));
    set_accessible_name(visibility, "Visibility");
    main_box->Add(visibility, 0, wxALL, 10);
  }
  if (controls.content_warning) {
    cw_label = label(panel, main_box, "Content &Warning (optional)");
    cw_text = new wxTextCtrl(panel, wxID_ANY, wx(initial_content_warning(type, status.get())),
                             wxDefaultPosition, wxSize(800, 30), wxTE_DONTWRAP);
    set_accessible_name(cw_text, "Content Warning (optional)");
    main_box->Add(cw_text, 0, wxALL, 10);
  }
  if (controls.language) {
    language_label = label(panel, main_box, "&Language");
    wxArrayString rows;
    for (const auto& row : language_choices()) rows.Add(wx(row.label));
    language = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxSize(800, -1), rows);
    language->SetSelection(language_row(type, status.get(), default_language()));
    set_accessible_name(language, "Language");
    main_box->Add(language, 0, wxALL, 10);
  }
  if (controls.media) {
    media_label = label(panel, main_box, "&Media Attachments");
    media_list = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(800, 100), 0, nullptr, wxLB_SINGLE);
    set_accessible_name(media_list, "Media Attachments");
    main_box->Add(media_list, 0, wxALL, 10);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    add_media_btn = new wxButton(panel, wxID_ANY, "Add &Media");
    remove_media_btn = new wxButton(panel, wxID_ANY, "Remove Media");
    // Nothing is selected yet, so Remove starts disabled until on_media_select enables it.
    remove_media_btn->Enable(false);
    row->Add(add_media_btn, 0, wxALL, 5);
    row->Add(remove_media_btn, 0, wxALL, 5);
    main_box->Add(row, 0, wxALL, 5);
    media_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { on_media_select(); });
    add_media_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_add_media(); });
    remove_media_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_remove_media(); });
  }
  if (controls.schedule) {
    schedule_checkbox = new wxCheckBox(panel, wxID_ANY, "Sc&hedule post");
    main_box->Add(schedule_checkbox, 0, wxALL, 10);
    schedule_panel = new wxPanel(panel);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Never a time already past: an hour from now, the date with it.
    const ScheduleChoice first = default_schedule(std::chrono::system_clock::now());
    row->Add(new wxStaticText(schedule_panel, wxID_ANY, "Date:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // wxDateTime counts months from 0 and ScheduleChoice from 1, so month 3 becomes wxDateTime's
    // index 2.
    schedule_date =
        new wxDatePickerCtrl(schedule_panel, wxID_ANY,
                             wxDateTime(static_cast<wxDateTime::wxDateTime_t>(first.day),
                                        static_cast<wxDateTime::Month>(first.month - 1), first.year),
                             wxDefaultPosition, wxDefaultSize, wxDP_DROPDOWN);
    set_accessible_name(schedule_date, "Schedule date");
    row->Add(schedule_date, 0, wxALL, 5);
    row->Add(new wxStaticText(schedule_panel, wxID_ANY, "Hour:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The spin ranges hold hour to 0–23 and minute (below) to 0–59.
    schedule_hour = new wxSpinCtrl(schedule_panel, wxID_ANY, "", wxDefaultPosition, wxSize(60, -1),
                                   wxSP_ARROW_KEYS, 0, 23, first.hour);
    set_accessible_name(schedule_hour, "Schedule hour");
    row->Add(schedule_hour, 0, wxALL, 5);
    row->Add(new wxStaticText(schedule_panel, wxID_ANY, "Minute:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    schedule_minute = new wxSpinCtrl(schedule_panel, wxID_ANY, "", wxDefaultPosition, wxSize(60, -1),
                                     wxSP_ARROW_KEYS, 0, 59, first.minute);
    set_accessible_name(schedule_minute, "Schedule minute");
    row->Add(schedule_minute, 0, wxALL, 5);
    schedule_panel->SetSizer(row);
    main_box->Add(schedule_panel, 0, wxALL, 5);
    // Hidden until the Schedule box is ticked.
    schedule_panel->Hide();
    schedule_checkbox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { on_schedule_toggle(); });
  }
}

void TweetGui::build_buttons() {
  // 9. User Autocomplete, Poll, Thread mode, Spell Check, Send, Cancel.
  autocomplete = new wxButton(panel, wxID_ANY, "User &Autocomplete");
  set_accessible_name(autocomplete, "User Autocomplete");
  main_box->Add(autocomplete, 0, wxALL, 10);
  autocomplete->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_autocomplete(); });
  // The Poll button, like the Thread box below, exists only when the mode allows it. Later code
  // checks the pointer for null.
  if (controls.poll) {
    poll = new wxButton(panel, wxID_ANY, "Poll");
    main_box->Add(poll, 0, wxALL, 10);
    poll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_poll(); });
  }
  if (controls.thread) {
    thread = new wxCheckBox(panel, wxID_ANY, "&Thread mode");
    main_box->Add(thread, 0, wxALL, 10);
  }
  spell_btn = new wxButton(panel, wxID_ANY, "Spell Chec&k");
  set_accessible_name(spell_btn, "Spell Check");
  main_box->Add(spell_btn, 0, wxALL, 10);
  spell_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_spell_check(); });
  send_btn = new wxButton(panel, wxID_ANY, "&Send");
  main_box->Add(send_btn, 0, wxALL, 10);
  send_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { tweet(); });
  // A wxID_CANCEL button, with its click bound to on_close, so the window is torn down the same
  // way as from the close box.
  close = new wxButton(panel, wxID_CANCEL, "&Cancel");
  main_box->Add(close, 0, wxALL, 10);
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); });
}

// --- the text ---------------------------------------------------------------------------

void TweetGui::chars() {
  if (!text) return;
  // wxString holds one code point per element here (UTF-32).
  const ComposeTitle title = compose_title(type, text->GetValue().length(), max_length);
  // The sound plays on every change that leaves the text over the limit, not only on crossing it.
  if (title.over_limit) maximum();
  SetTitle(wx(title.title));
}

void TweetGui::maximum() {
  play_for(*account_, "max_length");
}

bool TweetGui::on_key_press(wxKeyEvent& event) {
  // Only Return is considered. Every other key falls through to normal typing.
  if (event.GetKeyCode() != WXK_RETURN) return false;
  const ReturnKey action =
      return_key_action(global_flag("ctrl_enter_to_send"), event.ControlDown(), event.HasAnyModifiers());
  // return_key_action weighs the ctrl_enter_to_send preference and the held modifiers. A line
  // break lets the key through unhandled.
  if (action == ReturnKey::line_break) return false;
  tweet();
  return true;
}

// --- media ---------------------------------------------------------------------------------

void TweetGui::on_add_media() {
  // Checked before the file chooser opens, so a full list never shows it. add_media_file checks
  // again for its other callers.
  if (media_attachments.size() >= kMaxAttachments) {
    speak(too_many_attachments_text());
    return;
  }
  wxFileDialog chooser(this, "Select media file", "", "", kMediaFileFilter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (chooser.ShowModal() != wxID_OK) return;
  add_media_file(utf8(chooser.GetPath()));
}

void TweetGui::add_media_file(const std::string& path) {
  if (media_attachments.size() >= kMaxAttachments) {
    speak(too_many_attachments_text());
    return;
  }
  wxDialog ask(this, wxID_ANY, "Alt Text", wxDefaultPosition, wxSize(400, 200));
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(&ask, wxID_ANY, "Enter alt text description (optional):"), 0, wxALL, 5);
  auto* alt = new wxTextCtrl(&ask, wxID_ANY, "", wxDefaultPosition, wxSize(380, 100), wxTE_MULTILINE);
  set_accessible_name(alt, "Alt text");
  box->Add(alt, 0, wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(&ask, wxID_OK, "&OK"), 0, wxALL, 5);
  buttons->Add(new wxButton(&ask, wxID_CANCEL, "&Cancel"), 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  ask.SetSizer(box);
  alt->SetFocus();
  // Cancelling the alt-text prompt drops the file entirely, not just its description.
  if (ask.ShowModal() != wxID_OK) {
    speak("Attachment cancelled");
    return;
  }
  MediaAttachment attachment{path, utf8(alt->GetValue())};
  // media_attachments and media_list grow together, so list row i is attachment i. on_remove_media
  // depends on this.
  media_attachments.push_back(attachment);
  if (media_list) media_list->Append(wx(media_line(attachment)));
  speak("Added " + file_name_of(path));
}

void TweetGui::on_remove_media() {
  if (!media_list) return;
  const int row = media_list->GetSelection();
  // The size check keeps a list row without a matching attachment from indexing past the vector.
  if (row == wxNOT_FOUND || row >= static_cast<int>(media_attachments.size())) return;
  const std::string name = file_name_of(media_attachments[static_cast<std::size_t>(row)].path);
  media_attachments.erase(media_attachments.begin() + row);
  media_list->Delete(static_cast<unsigned>(row));
  speak("Removed " + name);
  // After Delete nothing is selected, so Remove stays disabled until the next selection.
  remove_media_btn->Enable(false);
}

void TweetGui::on_media_select() {
  if (!media_list || !remove_media_btn) return;
  remove_media_btn->Enable(media_list->GetSelection() != wxNOT_FOUND);
}

// --- schedule and poll ----------------------------------------------------------------------------

void TweetGui::on_schedule_toggle() {
  if (!schedule_checkbox || !schedule_panel) return;
  if (schedule_checkbox->GetValue()) {
    // Each time the box is ticked, the fields reset to default_schedule's time from now,
    // discarding any earlier pick.
    const ScheduleChoice later = default_schedule(std::chrono::system_clock::now());
    schedule_date->SetValue(wxDateTime(static_cast<wxDateTime::wxDateTime_t>(later.day),
                                       static_cast<wxDateTime::Month>(later.month - 1), later.year));
    schedule_hour->SetValue(later.hour);
    schedule_minute->SetValue(later.minute);
    schedule_panel->Show();
  } else {
    schedule_panel->Hide();
  }
  // Layout and Fit resize the window to show or drop the schedule row.
  panel->Layout();
  main_box->Fit(panel);
  Fit();
}

void TweetGui::on_autocomplete() {
  // Created on first use and reused after that.
  if (!mention_menu_) mention_menu_ = std::make_unique<MentionMenu>(this);
  const bool message = type == "message";
  // A message completes names into the recipient field; any other mode completes into the post
  // text.
  mention_menu_->complete(*account_, message ? text2 : text, message);
}

void TweetGui::on_spell_check() {
  run_spell_check(this, text);
}

void TweetGui::on_poll() {
  // The feature is checked when the button is clicked, so an account without polls gets only the
  // spoken notice.
  if (!account_->supports_feature("polls")) {
    speak("Polls are not supported on this platform");
    return;
  }
  PollGui dialog(this);
  if (dialog.ShowModal() != wxID_OK) return;
  PollSettings settings;
  settings.expires_in = dialog.get_expires_in();
  settings.multiple = dialog.get_multiple();
  settings.hide_totals = dialog.get_hide_totals();
  // All four option fields are taken as typed, blank ones included.
  settings.options = {utf8(dialog.opt1->GetValue()), utf8(dialog.opt2->GetValue()),
                      utf8(dialog.opt3->GetValue()), utf8(dialog.opt4->GetValue())};
  poll_settings = settings;
  // Poll is disabled once a poll is set. Only a failed send enables it again.
  if (poll) poll->Enable(false);
}

// --- sending --------------------------------------------------------------------------------------

ComposeForm TweetGui::gather_form() const {
  ComposeInputs in;
  in.mode = type;
  in.text = utf8(text->GetValue());
  if (type == "message" && text2) in.recipient = utf8(text2->GetValue());
  // The has_ flags tell gather_form which controls exist for this mode, so a missing control is
  // not read as an empty choice.
  in.has_visibility = visibility != nullptr;
  if (visibility) in.visibility_row = visibility->GetSelection();
  in.has_content_warning = cw_text != nullptr;
  if (cw_text) in.content_warning = utf8(cw_text->GetValue());
  in.has_language = language != nullptr;
  if (language) in.language_row = language->GetSelection();
  in.has_media_list = media_list != nullptr;
  in.media = media_attachments;
  in.has_schedule_box = schedule_checkbox != nullptr;
  if (schedule_checkbox) {
    in.schedule_checked = schedule_checkbox->GetValue();
    const wxDateTime date = schedule_date->GetValue();
    // wxDateTime months start at 0, so 1 is added to match ScheduleChoice's 1–12.
    in.schedule = ScheduleChoice{date.GetYear(), static_cast<int>(date.GetMonth()) + 1, date.GetDay(),
                                 schedule_hour->GetValue(), schedule_minute->GetValue()};
  }
  in.poll = poll_settings;
  in.has_thread = thread != nullptr;
  if (thread) in.thread_checked = thread->GetValue();
  in.status = status;
  return quelto::gather_form(in);
}

void TweetGui::tweet() {
  // A second Return while a send runs does not send twice.
  if (sending_ || closing_) return;
  // sending_ stays set, and Send stays disabled, until on_send_done runs.
  sending_ = true;
  send_btn->Enable(false);
  // The callback holds only a weak_ptr. Once the destructor resets alive_, lock fails and the
  // outcome is dropped.
  std::weak_ptr<TweetGui*> alive = alive_;
  auto done = [alive](SendOutcome outcome) {
    // The window may have been closed while the send ran.
    auto self = alive.lock();
    if (!self || !*self) return;
    (*self)->on_send_done(outcome);
  };
  // send_ is used when it is set, start_send otherwise. The conditional yields a temporary copy,
  // and binding it to the reference keeps it alive to the end of tweet.
  const SendFunction& send = send_ ? send_ : SendFunction(start_send);
  send(*account_, gather_form(), std::move(done));
}

void TweetGui::on_send_done(const SendOutcome& outcome) {
  sending_ = false;
  // A window that is already closing only clears sending_ and ignores the outcome.
  if (closing_) return;
  send_btn->Enable(true);
  switch (outcome.kind) {
    case SendOutcome::Kind::sent:
      // In thread mode the sent post becomes status for the next send, and the text is reset.
      // Otherwise the window closes.
      if (thread && thread->GetValue()) {
        status = outcome.post;
        next_thread();
      } else {
        on_close();
      }
      break;
    case SendOutcome::Kind::failed:
      // A failure enables Poll again. A refusal leaves both Poll and the form as they were.
      if (poll) poll->Enable(true);
      break;
    case SendOutcome::Kind::refused:
      break;
  }
}

void TweetGui::next_thread() {
  const InitialText again = thread_reset_text(inittext, facts.footer);
  // ChangeValue clears the text without a text event. The AppendText that follows raises one, so
  // chars recounts the title.
  text->ChangeValue("");
  text->AppendText(wx(again.text));
  cursor_ = again.cursor;
  text->SetInsertionPoint(static_cast<long>(cursor_));
}

// --- closing ---------------------------------------------------------------------------------------

void TweetGui::on_close() {
  if (closing_) return;
  // closing_ makes the teardown run once, whether it comes from Cancel, the close box or a
  // finished send.
  closing_ = true;
  if (window) window->unregister_dialog(this);
  Destroy();
}

void TweetGui::on_close_event(wxCloseEvent&) {
  on_close();
}

}  // namespace quelto
