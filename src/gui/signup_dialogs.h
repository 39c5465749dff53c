#pragma once

#include <wx/dialog.h>

#include <memory>
#include <optional>
#include <string>

#include "options/signup.h"

class wxButton;
class wxCheckBox;
class wxTextCtrl;

namespace quelto {

class HttpClient;

// Runs the whole sign-up flow, each dialog modal over `parent`: the network
// choice, then the Mastodon server check and form, or the Bluesky form.
// Nothing is stored: the user signs in afterwards with Add account.
// `bluesky_service`: where a Bluesky account is made (the default service
// when empty).
void show_signup_dialog(wxWindow* parent, const std::string& bluesky_service = {});

class PlatformSignupDialog : public wxDialog {
 public:
  explicit PlatformSignupDialog(wxWindow* parent);
  std::optional<std::string> result;
};

class MastodonInstanceDialog : public wxDialog {
 public:
  MastodonInstanceDialog(wxWindow* parent, std::shared_ptr<HttpClient> http);
  void on_check();
  void on_continue();

  wxTextCtrl* url_field = nullptr;
  wxTextCtrl* status = nullptr;
  wxButton* check_button = nullptr;
  wxButton* continue_button = nullptr;
  InstanceCheck last;

 private:
  std::shared_ptr<HttpClient> http_;
};

class MastodonSignupDialog : public wxDialog {
 public:
  MastodonSignupDialog(wxWindow* parent, std::shared_ptr<HttpClient> http, const InstanceCheck& check);
  void on_create();

  wxTextCtrl* username = nullptr;
  wxTextCtrl* email = nullptr;
  wxTextCtrl* password = nullptr;
  wxTextCtrl* confirm_password = nullptr;
  wxTextCtrl* reason = nullptr;
  wxTextCtrl* rules = nullptr;
  wxCheckBox* agree = nullptr;
  bool created_successfully = false;

 private:
  std::shared_ptr<HttpClient> http_;
  MastodonSignupForm form_;
  std::optional<nlohmann::json> info_;
};

class BlueskySignupDialog : public wxDialog {
 public:
  // `service`: where the account is made (the default service unless a
  // test says otherwise).
  BlueskySignupDialog(wxWindow* parent, std::shared_ptr<HttpClient> http, std::string service = {});
  void on_create();
  void on_open_browser();

  wxTextCtrl* handle = nullptr;
  wxTextCtrl* email = nullptr;
  wxTextCtrl* password = nullptr;
  wxTextCtrl* confirm_password = nullptr;
  wxTextCtrl* invite_code = nullptr;
  wxTextCtrl* date_of_birth = nullptr;

 private:
  std::shared_ptr<HttpClient> http_;
  std::string service_;
  std::string domain_;
};

}  // namespace quelto
