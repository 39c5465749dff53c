#pragma once

#include <wx/dialog.h>

#include <optional>
#include <string>

#include "accounts/bluesky_credentials.h"

class wxRadioButton;
class wxTextCtrl;

namespace quelto {

// The choice of network for an account that has none yet.
class PlatformSelectDialog : public wxDialog {
 public:
  explicit PlatformSelectDialog(wxWindow* parent);
  // "bluesky" when Bluesky is selected, else "mastodon".
  std::string get_platform() const;

  wxRadioButton* mastodon_radio = nullptr;
  wxRadioButton* bluesky_radio = nullptr;
};

// Handle, app password and service of a Bluesky account.
class BlueskyAuthDialog : public wxDialog {
 public:
  explicit BlueskyAuthDialog(wxWindow* parent);
  // The three fields as typed (handle and service trimmed, a blank service
  // replaced by the standard one).
  BlueskyCredentials get_credentials() const;

  wxTextCtrl* handle_input = nullptr;
  wxTextCtrl* password_input = nullptr;
  wxTextCtrl* service_input = nullptr;
};

// Shows the network choice modally: "mastodon" or "bluesky"; nothing when
// cancelled or closed.
std::optional<std::string> select_platform(wxWindow* parent = nullptr);

// Shows the Bluesky sign-in modally: the credentials after "Login" when
// both handle and password are given; nothing otherwise.
std::optional<BlueskyCredentials> get_bluesky_credentials(wxWindow* parent = nullptr);

}  // namespace quelto
