#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quelto {

class HttpClient;

// --- addresses ----------------------------------------------------------------

// A sign-up sends a password: it goes over https only. An "http://" address
// is refused with this sentence, except for the loopback host (tests).
inline constexpr const char* kInsecureAddress =
    "This address uses http://, which would send your password unencrypted. Please use an https:// "
    "address.";
// Nothing when `url` may carry a password, else the sentence above.
std::optional<std::string> insecure_address_refusal(const std::string& url);

// --- Mastodon: the server check -------------------------------------------------

// What the server check makes of the typed text: the server address and the
// invite code, or the sentence spoken when it cannot be used.
struct InstanceInput {
  std::optional<std::string> url;
  std::optional<std::string> invite_code;
  std::optional<std::string> refusal;
};
InstanceInput parse_instance_input(const std::string& typed);

struct InstanceCheck {
  std::optional<std::string> instance_url;
  bool registrations_open = false;
  bool approval_required = false;
  bool reason_required = false;
  std::optional<nlohmann::json> instance_info;
  std::optional<std::string> invite_code;
  // What the status field shows, what is spoken, and whether Continue is on.
  std::string status_text;
  std::string spoken;
  bool can_continue = false;
};
// Reads the server's record (version 2, then version 1). `previous` keeps
// the approval and reason flags a version-1 answer does not change.
InstanceCheck check_instance(HttpClient& http, const InstanceInput& input,
                             const InstanceCheck& previous = {});

// --- Mastodon: the form ------------------------------------------------------------

enum class SignupField { username, email, password, confirm_password, agreement, reason, handle };

struct FormRefusal {
  std::string spoken;
  SignupField focus;
};

struct MastodonSignupForm {
  std::string instance_url;
  std::optional<std::string> invite_code;
  bool approval_required = false;
  bool reason_required = false;
  std::string username;
  std::string email;
  std::string password;
  std::string confirm_password;
  std::string reason;
  bool agreed = false;
};
// The first failed check, in the form's order (after trimming).
std::optional<FormRefusal> check_mastodon_form(const MastodonSignupForm& form);
// The information line at the top of the form.
std::string mastodon_form_heading(const MastodonSignupForm& form);
// The rules field's text: the record's rules, else the server's.
std::string rules_text(HttpClient& http, const std::string& instance_url,
                       const nlohmann::json* instance_info);

// The outcome of a creation: on success the message box text, else the
// shown error text (already mapped).
struct SignupOutcome {
  bool created = false;
  // The message box's text, and what is spoken before it.
  std::string message;
  std::string spoken;
};
// Registers the application, obtains its token and creates the account.
SignupOutcome create_mastodon_account(HttpClient& http, const MastodonSignupForm& form);
// The shown text for a registration failure message.
std::string mastodon_error_text(const std::string& message);
// The message of a refused registration answer.
std::string registration_failure_message(int status, const std::string& body);

// --- Bluesky ---------------------------------------------------------------------------

struct BlueskySignupForm {
  std::string handle;
  std::string email;
  std::string password;
  std::string confirm_password;
  std::string invite_code;
  std::string date_of_birth;
};
std::optional<FormRefusal> check_bluesky_form(const BlueskySignupForm& form);
// The createAccount body; a handle without a dot gets "." and `domain`.
nlohmann::json bluesky_signup_body(const BlueskySignupForm& form, const std::string& domain);
// The default service's address and its handle domain, and the web app.
std::string bluesky_signup_service();
std::string bluesky_handle_domain(const std::string& service);
inline constexpr const char* kBlueskyWebHost = "bsky.app";
// Creates the account on `service`; `domain` completes a bare handle.
SignupOutcome create_bluesky_account(HttpClient& http, const std::string& service, const std::string& domain,
                                     const BlueskySignupForm& form);
// The shown text for a refusal: `message` (the answer's sentence, else its
// error name) mapped by the error names found in it or in `error`.
std::string bluesky_error_text(const std::string& message, const std::string& error = {});

}  // namespace quelto
