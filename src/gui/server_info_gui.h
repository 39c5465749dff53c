#pragma once

#include <wx/dialog.h>

#include <memory>
#include <optional>
#include <string>

#include "base/config.h"

class wxButton;
class wxTextCtrl;

namespace quelto {

class Account;

// The modeless, parentless window that shows what a Mastodon server says
// about itself. Each fetch runs on a worker of its own; its result is shown
// when it arrives and dropped when the window has closed meanwhile.
class InstanceViewerDialog : public wxDialog {
 public:
  InstanceViewerDialog(std::shared_ptr<Account> account, std::optional<std::string> instance_url);
  ~InstanceViewerDialog() override;

  // Starts a fetch ("Loading instance information..." meanwhile).
  void load_info();
  // Shows a description (or its error) and speaks the outcome.
  void display_info(const ojson& info);

  wxTextCtrl* text = nullptr;
  wxButton* refresh = nullptr;
  wxButton* close = nullptr;

 private:
  void on_close_window(wxCloseEvent& event);

  std::shared_ptr<Account> account_;
  std::optional<std::string> instance_url_;
  // Lives as long as the window: a fetch's result finds it gone after.
  std::shared_ptr<InstanceViewerDialog*> alive_;
};

// Opens the window for the account's own server (no address) or another
// one, shown; it destroys itself when closed.
InstanceViewerDialog* view_instance(std::shared_ptr<Account> account,
                                    std::optional<std::string> instance_url = std::nullopt);

}  // namespace quelto
