#pragma once

#include <wx/dialog.h>

#include <memory>

class wxButton;
class wxCheckBox;
class wxTextCtrl;

namespace quelto {

class Account;
class ProfileEditor;
struct ProfileFormValues;

// The modeless, parentless profile editor of the signed-in Mastodon user.
class ProfileGui : public wxDialog {
 public:
  explicit ProfileGui(std::unique_ptr<ProfileEditor> editor);
  ~ProfileGui() override;

  ProfileFormValues form_values() const;
  // Sends the form; the window closes when the server took it and stays
  // open, with what was typed, when it did not.
  void on_update();

  wxTextCtrl* display_name = nullptr;
  wxTextCtrl* bio = nullptr;
  wxTextCtrl* fields = nullptr;
  wxCheckBox* locked = nullptr;
  wxButton* update = nullptr;
  wxButton* cancel = nullptr;

 private:
  std::unique_ptr<ProfileEditor> editor_;
};

// Reads the profile and shows the editor; null, after saying why, when no
// editor opens (a Bluesky account, a failed read).
ProfileGui* show_profile_editor(std::shared_ptr<Account> account);

}  // namespace quelto
