#pragma once

#include <wx/dialog.h>

#include <memory>
#include <vector>

#include "actions/poll_vote.h"

class wxButton;
class wxControl;
class wxTextCtrl;

namespace quelto {

class Account;

// The modal window over a post's poll: a voting form while the poll is
// open and the user has not voted, else its results as text.
class PollVoteGui : public wxDialog {
 public:
  PollVoteGui(wxWindow* parent, std::shared_ptr<Account> account, StatusPtr status, PollState state);

  // The Vote button: sends the ticked options; the dialog ends with OK
  // once the server took the vote and stays open otherwise.
  void on_vote();
  // The positions of the options ticked, in option order.
  std::vector<int> chosen() const;

  // One per option, in order: check boxes (multiple choice) or radio buttons.
  std::vector<wxControl*> option_controls;
  wxTextCtrl* results = nullptr;  // the results form only
  wxButton* vote = nullptr;       // the voting form only
  wxButton* close = nullptr;

 private:
  std::shared_ptr<Account> account_;
  StatusPtr status_;
  PollState state_;
};

// Reads the poll again and runs the window modally over `parent`.
void show_poll_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const StatusPtr& status);

}  // namespace quelto
