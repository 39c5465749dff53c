#pragma once

#include <wx/dialog.h>

#include <memory>

#include "actions/report.h"
#include "models/status.h"
#include "models/user.h"

class wxButton;
class wxCheckBox;
class wxCheckListBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;
class wxWindow;
class wxCloseEvent;

namespace quelto {

class Account;

// The report dialog: reports `user`, or `post` with its author, to the
// moderators of the account's server. Modal; built, run and destroyed here.
// `post` may be null for a report on the user alone; with a post and no
// user the post's author is reported. `parent` may be null.
void show_report_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const StatusPtr& post,
                        const UserPtr& user);

// The dialog over a report read by open_report: the category, on Mastodon
// the rules (shown for a rule violation when the server has rules), the
// posts to include and the forward box, the comment, Submit Report and
// Cancel. A report the server took ends it with OK; a failed one leaves it
// open as entered.
class ReportDialog : public wxDialog {
 public:
  ReportDialog(wxWindow* parent, std::shared_ptr<Account> account, ReportDraft draft);

  const ReportDraft& draft() const { return draft_; }
  // What the controls hold now.
  ReportChoice choice() const;

  wxChoice* category = nullptr;
  wxStaticText* rules_label = nullptr;
  wxCheckListBox* rules = nullptr;  // Mastodon only
  wxCheckListBox* posts = nullptr;  // a Mastodon post report only
  wxTextCtrl* comment = nullptr;
  wxCheckBox* forward = nullptr;  // a user of another Mastodon server only
  wxButton* submit_button = nullptr;
  wxButton* cancel_button = nullptr;

  void on_category_change();
  void on_submit();

 private:
  void on_close(wxCloseEvent& event);

  std::shared_ptr<Account> account_;
  ReportDraft draft_;
  wxWindow* panel_ = nullptr;
};

}  // namespace quelto
