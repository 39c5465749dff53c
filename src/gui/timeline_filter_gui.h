#pragma once

#include <wx/dialog.h>

#include <memory>

#include "accounts/timeline_filter.h"

class wxCheckBox;
class wxTextCtrl;
class wxButton;

namespace quelto {

class Account;
class Timeline;

// The modal window that edits the local filter of one timeline: ten kinds
// of post and a text. Apply and Clear Filter act on the timeline (see
// tools/timeline_filter_edit.h) and end the window; the main window then
// shows the timeline's new items.
class TimelineFilterDialog : public wxDialog {
 public:
  TimelineFilterDialog(wxWindow* parent, std::shared_ptr<Timeline> timeline);

  // The settings the controls show now.
  TimelineFilterSettings settings() const;

  wxCheckBox* original = nullptr;
  wxCheckBox* replies = nullptr;
  wxCheckBox* replies_to_me = nullptr;
  wxCheckBox* threads = nullptr;
  wxCheckBox* boosts = nullptr;
  wxCheckBox* quotes = nullptr;
  wxCheckBox* media = nullptr;
  wxCheckBox* no_media = nullptr;
  wxCheckBox* my_posts = nullptr;
  wxCheckBox* my_replies = nullptr;
  wxTextCtrl* text = nullptr;
  wxButton* apply_btn = nullptr;
  wxButton* clear_btn = nullptr;
  wxButton* cancel_btn = nullptr;

 private:
  void on_apply();
  void on_clear();
  std::shared_ptr<Timeline> timeline_;
};

// The "Client Filters" command: the filter window over the account's
// current timeline, shown modally; nothing without a current timeline.
void show_filter_dialog(const std::shared_ptr<Account>& account);

}  // namespace quelto
