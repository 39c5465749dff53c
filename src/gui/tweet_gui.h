#pragma once

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/compose_form.h"
#include "compose/compose_rules.h"
#include "compose/send.h"
#include "models/status.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxDatePickerCtrl;
class wxKeyEvent;
class wxListBox;
class wxPanel;
class wxSpinCtrl;
class wxStaticText;
class wxTextCtrl;

namespace quelto {

class Account;
class MentionMenu;

// The window in which the user writes: a new post ("post"), a reply, a
// quote, an edit of an own post, or a direct message ("message"). Modeless;
// several may be open, each bound to one account for its whole life. Which
// controls exist depends on the mode and on what the account's network
// offers (compose_controls). The opener shows it; the constructor does not.
class TweetGui : public wxDialog {
 public:
  TweetGui(std::shared_ptr<Account> account, std::string inittext = {}, std::string type = "post",
           StatusPtr status = {});
  ~TweetGui() override;

  // --- what other parts of the window work with --------------------------------
  wxTextCtrl* text_ctrl() const { return text; }
  Account& account() const { return *account_; }
  const std::shared_ptr<Account>& account_ptr() const { return account_; }
  // The panel and the vertical box the controls are laid out in.
  wxPanel* panel = nullptr;
  wxBoxSizer* main_box = nullptr;

  // --- fields ----------------------------------------------------------------------
  std::string type;
  StatusPtr status;
  std::string inittext;
  int max_length = 0;
  std::vector<MediaAttachment> media_attachments;
  std::optional<PollSettings> poll_settings;
  ComposeAccountFacts facts;
  ComposeControls controls;

  // --- controls (null when the mode or the network leaves one out) -------------------
  wxStaticText* text_label = nullptr;
  wxTextCtrl* text = nullptr;
  wxStaticText* text2_label = nullptr;
  wxTextCtrl* text2 = nullptr;  // "Recipient" or "Original post"
  wxStaticText* visibility_label = nullptr;
  wxChoice* visibility = nullptr;
  wxStaticText* cw_label = nullptr;
  wxTextCtrl* cw_text = nullptr;
  wxStaticText* language_label = nullptr;
  wxChoice* language = nullptr;
  wxStaticText* media_label = nullptr;
  wxListBox* media_list = nullptr;
  wxButton* add_media_btn = nullptr;
  wxButton* remove_media_btn = nullptr;
  wxCheckBox* schedule_checkbox = nullptr;
  wxPanel* schedule_panel = nullptr;
  wxDatePickerCtrl* schedule_date = nullptr;
  wxSpinCtrl* schedule_hour = nullptr;
  wxSpinCtrl* schedule_minute = nullptr;
  wxButton* autocomplete = nullptr;
  wxButton* poll = nullptr;
  wxCheckBox* thread = nullptr;
  wxButton* spell_btn = nullptr;
  wxButton* send_btn = nullptr;
  wxButton* close = nullptr;

  // --- behaviour -----------------------------------------------------------------------
  // Recounts the text and retitles the window (every change of the text).
  void chars();
  // The over-limit sound.
  void maximum();
  // The text field's Return handling: true when the key was taken to send.
  bool on_key_press(wxKeyEvent& event);
  // Add Media: the file dialog, then add_media_file.
  void on_add_media();
  // Asks for the file's alt text ("Alt Text") and adds it to the list.
  void add_media_file(const std::string& path);
  void on_remove_media();
  void on_media_select();
  void on_schedule_toggle();
  // The Poll button: the poll dialog, and its settings kept when confirmed.
  void on_poll();
  // User Autocomplete: completes the "@" word under the cursor of the text
  // (of the Recipient field in message mode).
  void on_autocomplete();
  // Spell Check: steps through the text's misspelled words.
  void on_spell_check();
  // Send (the button and Return).
  void tweet();
  // After a post of a thread: the text starts again.
  void next_thread();
  // The window's controls as the form a send works from.
  ComposeForm gather_form() const;
  // What Send runs: start_send unless replaced (tests put their own, to
  // see what Send hands on and to end a send as they choose).
  using SendFunction = std::function<void(Account&, ComposeForm, std::function<void(SendOutcome)>)>;
  void set_send_function(SendFunction send) { send_ = std::move(send); }
  // Whether a send is under way (Send is disabled meanwhile).
  bool sending() const { return sending_; }
  // The close box, Cancel and Escape: nothing is asked, the text is dropped.
  void on_close();

 private:
  void build();
  void build_text();
  void build_options();
  void build_buttons();
  void on_close_event(wxCloseEvent& event);
  // How a send ended, on the GUI thread, while the window is still open.
  void on_send_done(const SendOutcome& outcome);

  std::shared_ptr<Account> account_;
  std::unique_ptr<MentionMenu> mention_menu_;
  SendFunction send_;
  std::size_t cursor_ = 0;
  bool sending_ = false;
  bool closing_ = false;
  // Dropped with the window: a send that ends later finds it expired.
  std::shared_ptr<TweetGui*> alive_;
};

}  // namespace quelto
