/*
 * Turns what the user types into new Mastodon and Bluesky accounts, returning every result as text
 * to show and a short phrase to speak. For Mastodon, parse_instance_input yields an address or an
 * invite code, check_instance probes the server (v2 instance record, then v1) and says whether
 * signing up can go on, check_mastodon_form and rules_text serve the form, and
 * create_mastodon_account registers an app, takes a client-credentials token and posts the
 * account. For Bluesky, check_bluesky_form and bluesky_signup_body feed one createAccount request.
 * Requests go through send_unchecked, and callers read the status themselves.
 * insecure_address_refusal gates plain-http addresses before any request.
 */
#include "options/signup.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "accounts/bluesky_credentials.h"
#include "models/html_text.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/http_types.h"

namespace quelto {

using nlohmann::json;

namespace {

// Read-only probes (instance record, rules) use the short limit; the form POSTs that create things
// get the longer one.
constexpr std::chrono::seconds kCheckTimeout{10};
constexpr std::chrono::seconds kCreateTimeout{30};
// The same scope string is sent when registering the app and when asking for its token, so the
// token covers what the app declared.
constexpr const char* kScopes = "read write follow push";

// Text made only of whitespace comes back empty, which is how the form checks treat blank fields.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// Each char is passed as unsigned char, because std::tolower on a negative char value is
// undefined.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Both sides are lowered first, so "Taken" matches "taken"; an empty part always matches.
bool contains_ci(const std::string& text, const std::string& part) {
  return lower(text).find(lower(part)) != std::string::npos;
}

// A malformed body gives nothing instead of throwing, so callers treat it like a missing body.
std::optional<json> parse_json(const std::string& body) {
  try {
    return json::parse(body);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// A template so it serves both json and the ordered_json read in registration_failure_message. A
// missing key, a non-object or a non-string member all give an empty string.
template <class Json>
std::string text_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

// Only a real JSON true counts; the string "true" or the number 1 gives false.
bool flag_member(const json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The status is not checked here; each caller tests it and falls back on its own.
HttpResponse http_get(HttpClient& http, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.timeout = kCheckTimeout;
  return http.send_unchecked(request);
}

// The fields are sent form-encoded with the longer create timeout; headers default to none.
HttpResponse post_form(HttpClient& http, const std::string& url, const QueryParams& fields,
                       const HttpHeaders& headers = {}) {
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = headers;
  request.timeout = kCreateTimeout;
  request.form(fields);
  return http.send_unchecked(request);
}

// The host of an address ("https://host:port/path" -> "host").
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  std::string rest = start == std::string::npos ? url : url.substr(start + 3);
  rest = rest.substr(0, rest.find('/'));
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

}  // namespace

// --- addresses ----------------------------------------------------------------

std::optional<std::string> insecure_address_refusal(const std::string& url) {
  // The scheme test is case-insensitive; https and any other scheme pass untouched.
  if (!lower(url).starts_with("http://")) return std::nullopt;
  const std::string host = lower(host_of(url));
  // Only loopback hosts may use plain http; the host is lowered, so "LOCALHOST" passes too, and
  // IPv6 is compared with brackets because host_of keeps them.
  if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") return std::nullopt;
  return std::string(kInsecureAddress);
}

// --- Mastodon: the server check ----------------------------------------------------

InstanceInput parse_instance_input(const std::string& typed) {
  InstanceInput input;
  std::string text = trim(typed);
  if (text.empty()) {
    input.refusal = "Please enter an instance URL or invite link";
    return input;
  }
  std::string url;
  if (text.find("/invite/") != std::string::npos) {
    static const std::regex kInvite(R"(https?://([^/]+)/invite/([^/\s?]+))");
    std::smatch match;
    if (!std::regex_search(text, match, kInvite)) {
      input.refusal = "Could not parse invite link";
      return input;
    }
    url = "https://" + match[1].str();
    input.invite_code = match[2].str();
  } else {
    // Only a scheme counts: a host such as "http.social" is a host.
    const std::string low = lower(text);
    if (!low.starts_with("http://") && !low.starts_with("https://")) text = "https://" + text;
    url = text;
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  // A refused address leaves url unset and drops any invite code, so the input carries the refusal
  // alone.
  if (auto refusal = insecure_address_refusal(url)) {
    input.refusal = *refusal;
    input.invite_code.reset();
    return input;
  }
  input.url = url;
  return input;
}

// approval_required and reason_required start from the previous check, so a v1 answer or a failed
// check keeps what an earlier v2 check found; only a v2 record overwrites them.
InstanceCheck check_instance(HttpClient& http, const InstanceInput& input, const InstanceCheck& previous) {
  InstanceCheck check;
  check.approval_required = previous.approval_required;
  check.reason_required = previous.reason_required;
  check.invite_code = input.invite_code;
  if (!input.url) return check;
  const std::string& url = *input.url;
  try {
    // The v2 record is tried first; a non-200 status, bad JSON or a non-object falls through to
    // the v1 probe.
    auto v2 = http_get(http, url + "/api/v2/instance");
    std::optional<json> record = v2.status == 200 ? parse_json(v2.body) : std::nullopt;
    if (record && record->is_object()) {
      check.instance_info = *record;
      check.instance_url = url;
      // A record without "registrations" yields an empty object, so every flag reads false and the
      // server shows as closed.
      const json registrations = record->value("registrations", json::object());
      check.registrations_open = flag_member(registrations, "enabled");
      check.approval_required = flag_member(registrations, "approval_required");
      check.reason_required = flag_member(registrations, "reason_required");
      std::string title = text_member(*record, "title");
      // Only a missing "title" key falls back to the address; a title that is present but not a
      // string stays empty.
      if (title.empty() && !record->contains("title")) title = url;
      std::string description = strip_html(text_member(*record, "description"));
      std::replace(description.begin(), description.end(), '\n', ' ');
      // The description is stripped of HTML, put on one line and cut to 200 bytes for the status
      // box.
      if (description.size() > 200) description.resize(200);
      std::vector<std::string> lines = {"Instance: " + title};
      if (!description.empty()) lines.push_back("Description: " + description);
      // An invite code wins even when registrations are closed; then open with approval, then
      // open. Only the closed branch leaves can_continue unset.
      if (check.invite_code) {
        lines.push_back("Invite code: " + *check.invite_code);
        lines.push_back("You can register using this invite code.");
        check.can_continue = true;
        check.spoken = "Invite code found";
      } else if (check.registrations_open && check.approval_required) {
        lines.push_back("Registrations: Open (requires approval)");
        if (check.reason_required) lines.push_back("You must provide a reason for joining.");
        check.can_continue = true;
        check.spoken = "Open, requires approval";
      } else if (check.registrations_open) {
        lines.push_back("Registrations: Open");
        check.can_continue = true;
        check.spoken = "Registrations open";
      } else {
        lines.push_back("Registrations: Closed");
        lines.push_back("This instance is not accepting new registrations.");
        lines.push_back("You may need an invite link to register.");
        check.spoken = "Registrations closed";
      }
      // Lines are joined with "\n" and no trailing newline.
      for (std::size_t i = 0; i < lines.size(); ++i) check.status_text += (i ? "\n" : "") + lines[i];
      return check;
    }
    // The v1 record is read without registration flags, so signing up is let through as open and
    // marked unknown.
    auto v1 = http_get(http, url + "/api/v1/instance");
    std::optional<json> old = v1.status == 200 ? parse_json(v1.body) : std::nullopt;
    if (old && old->is_object()) {
      check.instance_info = *old;
      check.instance_url = url;
      check.registrations_open = true;
      check.can_continue = true;
      check.spoken = "Registration status unknown";
      std::string title = old->contains("title") ? text_member(*old, "title") : url;
      check.status_text =
          "Instance: " + title +
          "\n\nNote: This instance uses an older API. Registration status unknown.\nYou can try "
          "to continue, but registration may fail.";
      return check;
    }
    // Reached when neither record could be read; like the exception paths, it ends with
    // can_continue false below.
    check.status_text = "Could not connect to this instance. Please check the URL.";
    check.spoken = "Could not connect";
  } catch (const NetworkError& e) {
    // A timeout gets its own advice; other network errors show their text.
    if (e.timed_out()) {
      check.status_text = "Connection timed out. Please check the URL and try again.";
      check.spoken = "Connection timed out";
    } else {
      check.status_text = "Error connecting to instance: " + std::string(e.what());
      check.spoken = "Connection error";
    }
  } catch (const std::exception& e) {
    check.status_text = "Error: " + std::string(e.what());
    check.spoken = "Error";
  }
  // Only failure paths reach this; both successful probes returned above.
  check.can_continue = false;
  return check;
}

// --- Mastodon: the form ------------------------------------------------------------

std::optional<FormRefusal> check_mastodon_form(const MastodonSignupForm& form) {
  // Checks run in form order and the first failure names the field to focus. Username and email
  // are trimmed before the test, the password is not, so a password of spaces passes.
  if (trim(form.username).empty()) return FormRefusal{"Please enter a username", SignupField::username};
  if (trim(form.email).empty()) return FormRefusal{"Please enter an email address", SignupField::email};
  if (form.password.empty()) return FormRefusal{"Please enter a password", SignupField::password};
  if (form.password != form.confirm_password)
    return FormRefusal{"Passwords do not match", SignupField::confirm_password};
  if (!form.agreed)
    return FormRefusal{"You must agree to the instance rules and terms of service", SignupField::agreement};
  // The reason is demanded only when the instance check said the server requires it.
  if (form.reason_required && trim(form.reason).empty())
    return FormRefusal{"Please provide a reason for joining", SignupField::reason};
  return std::nullopt;
}

// An invite code note takes precedence over the approval note; only one is shown.
std::string mastodon_form_heading(const MastodonSignupForm& form) {
  std::string text = "Create an account on " + form.instance_url;
  if (form.invite_code)
    text += "\n(Using invite code: " + *form.invite_code + ")";
  else if (form.approval_required)
    text += "\n(This instance requires approval for new accounts)";
  return text;
}

// Rules come from the instance record's "rules" array when it has one, else from
// /api/v1/instance/rules. A rule lacking a string "text" is shown as its JSON; two rules give "1.
// A\n2. B". Any exception becomes a pointer to the server's /about page.
std::string rules_text(HttpClient& http, const std::string& instance_url, const json* instance_info) {
  try {
    json rules = json::array();
    if (instance_info && instance_info->is_object()) {
      auto it = instance_info->find("rules");
      if (it != instance_info->end() && it->is_array()) rules = *it;
    }
    if (rules.empty()) {
      auto answer = http_get(http, instance_url + "/api/v1/instance/rules");
      if (answer.status == 200) {
        auto list = parse_json(answer.body);
        if (list && list->is_array()) rules = *list;
      }
    }
    if (rules.empty())
      return "No specific rules found. Please visit the instance website for terms of service.";
    std::string text;
    int number = 1;
    for (const auto& rule : rules) {
      std::string line = rule.is_object() && rule.contains("text") && rule["text"].is_string()
                             ? rule["text"].get<std::string>()
                             : rule.dump();
      text += (number > 1 ? "\n" : "") + std::to_string(number) + ". " + line;
      ++number;
    }
    return text;
  } catch (const std::exception& e) {
    return "Could not load rules: " + std::string(e.what()) + "\n\nPlease visit " + instance_url +
           "/about for the full terms.";
  }
}

// Builds the text shown for a failed Mastodon request. E.g. {"error":"Validation
// failed","details":{"username":[{"error":"ERR_TAKEN","description":"is taken"}]}} -> "username:
// is taken"; without usable details the "error" text, or the bare status number, is kept.
std::string registration_failure_message(int status, const std::string& body) {
  // Read in the server's order: the detail lines follow its fields.
  std::optional<nlohmann::ordered_json> answer;
  try {
    answer = nlohmann::ordered_json::parse(body);
  } catch (const json::exception&) {
  }
  // A body that is not a JSON object gives "Server returned status N".
  if (!answer || !answer->is_object()) return "Server returned status " + std::to_string(status);
  std::string message = text_member(*answer, "error");
  if (message.empty()) message = std::to_string(status);
  auto details = answer->find("details");
  if (details != answer->end() && details->is_object()) {
    std::vector<std::string> lines;
    for (const auto& [field, entries] : details->items()) {
      // Detail values that are not arrays are skipped; each entry prefers "description", then
      // "error", then its own text or JSON.
      if (!entries.is_array()) continue;
      for (const auto& entry : entries) {
        std::string text = text_member(entry, "description");
        if (text.empty()) text = text_member(entry, "error");
        if (text.empty()) text = entry.is_string() ? entry.get<std::string>() : entry.dump();
        lines.push_back(field + ": " + text);
      }
    }
    if (!lines.empty()) {
      message.clear();
      for (std::size_t i = 0; i < lines.size(); ++i) message += (i ? "\n" : "") + lines[i];
    }
  }
  return message;
}

// Order matters: a message holding both "taken" and "invalid" reads as taken. Word matches are
// case-insensitive, the ERR_ codes are not, and prefixes such as "Could not obtain app token: "
// pass through too. Unmatched text is returned as it came.
std::string mastodon_error_text(const std::string& message) {
  if (message.find("ERR_TAKEN") != std::string::npos || contains_ci(message, "taken"))
    return "This username or email is already taken.";
  if (message.find("ERR_RESERVED") != std::string::npos || contains_ci(message, "reserved"))
    return "This username is reserved and cannot be used.";
  if (message.find("ERR_BLOCKED") != std::string::npos || contains_ci(message, "blocked"))
    return "This email provider is not allowed.";
  if (message.find("ERR_INVALID") != std::string::npos || contains_ci(message, "invalid"))
    return contains_ci(message, "email") ? "Invalid email address format."
                                         : "Invalid input. Please check your entries.";
  if (message.find("ERR_TOO_SHORT") != std::string::npos) return "Password is too short.";
  if (message.find("ERR_TOO_LONG") != std::string::npos) return "One of the fields is too long.";
  return message;
}

namespace {

// Carries the failure text of one signup step; the catch below reads it like any other exception.
struct SignupFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// The three POSTs must run in order: the app yields client_id and client_secret, those buy a
// client-credentials token, and that bearer token authorises the account POST. spoken is set to
// the error phrase first so every early return reports failure.
SignupOutcome create_mastodon_account(HttpClient& http, const MastodonSignupForm& form) {
  SignupOutcome outcome;
  outcome.spoken = "Error creating account";
  // The form's address is checked again before any request is made with it.
  if (auto refusal = insecure_address_refusal(form.instance_url)) {
    outcome.message = "Error creating account:\n\n" + *refusal;
    return outcome;
  }
  const std::string& url = form.instance_url;
  const std::string email = trim(form.email);
  const std::string reason = trim(form.reason);
  try {
    // The application, registered anew for each attempt.
    auto app = post_form(
        http, url + "/api/v1/apps",
        {{"client_name", "Quelto"}, {"scopes", kScopes}, {"redirect_uris", "urn:ietf:wg:oauth:2.0:oob"}});
    auto app_record = parse_json(app.body);
    // The app step accepts only status 200 with a JSON object; a missing client_id or
    // client_secret becomes an empty string.
    if (app.status != 200 || !app_record || !app_record->is_object())
      throw SignupFailure("Could not register the application: " +
                          registration_failure_message(app.status, app.body));
    const std::string client_id = text_member(*app_record, "client_id");
    const std::string client_secret = text_member(*app_record, "client_secret");

    auto token = post_form(http, url + "/oauth/token",
                           {{"client_id", client_id},
                            {"client_secret", client_secret},
                            {"grant_type", "client_credentials"},
                            {"scope", kScopes}});
    auto token_record = parse_json(token.body);
    // The token error prefers "error_description", then "error", and uses the bare status when the
    // body is not a JSON object.
    if (token.status != 200) {
      std::string why;
      if (!token_record || !token_record->is_object())
        why = "Status " + std::to_string(token.status);
      else
        why = !text_member(*token_record, "error_description").empty()
                  ? text_member(*token_record, "error_description")
                  : text_member(*token_record, "error");
      throw SignupFailure("Could not obtain app token: " + why);
    }
    // A 200 answer without an access token still fails the signup.
    const std::string access_token =
        token_record ? text_member(*token_record, "access_token") : std::string();
    if (access_token.empty()) throw SignupFailure("No access token in response");

    // agreement is always "true", because check_mastodon_form refuses the form unless agreed; the
    // username is trimmed, the password sent as typed.
    QueryParams fields = {{"username", trim(form.username)},
                          {"email", email},
                          {"password", form.password},
                          {"agreement", "true"},
                          {"locale", "en"}};
    // invite_code and reason are only sent when present, so servers without them get the plain
    // form.
    if (form.invite_code) fields.push_back({"invite_code", *form.invite_code});
    if (!reason.empty()) fields.push_back({"reason", reason});
    HttpHeaders headers;
    headers.set("Authorization", "Bearer " + access_token);
    auto created = post_form(http, url + "/api/v1/accounts", fields, headers);
    // Both 200 and 201 count as created.
    if (created.status != 200 && created.status != 201)
      throw SignupFailure(registration_failure_message(created.status, created.body));
  } catch (const std::exception& e) {
    // Every failure, network errors included, is rewritten through mastodon_error_text.
    outcome.message = "Error creating account:\n\n" + mastodon_error_text(e.what());
    return outcome;
  }
  outcome.created = true;
  outcome.spoken = "Account created";
  // The success text follows the same precedence as the heading: invite code, then approval, then
  // the plain case.
  if (form.invite_code)
    outcome.message =
        "Account created successfully using invite code!\n\nA confirmation email has been sent to " + email +
        ".\n\nPlease click the link in the email to confirm your account, then use 'Add account' to "
        "sign in.";
  else if (form.approval_required)
    outcome.message =
        "Account creation request submitted!\n\nYour account on " + url +
        " is pending approval.\n\nYou will receive an email when your account is approved. Once "
        "approved, you can add the account using 'Add account'.";
  else
    outcome.message =
        "Account created successfully!\n\nA confirmation email has been sent to " + email +
        ".\n\nPlease click the link in the email to confirm your account, then use 'Add account' to "
        "sign in.";
  return outcome;
}

// --- Bluesky ---------------------------------------------------------------------------

std::optional<FormRefusal> check_bluesky_form(const BlueskySignupForm& form) {
  // Same order and trimming as the Mastodon form, without agreement or reason checks.
  if (trim(form.handle).empty()) return FormRefusal{"Please enter a handle", SignupField::handle};
  if (trim(form.email).empty()) return FormRefusal{"Please enter an email", SignupField::email};
  if (form.password.empty()) return FormRefusal{"Please enter a password", SignupField::password};
  if (form.password != form.confirm_password)
    return FormRefusal{"Passwords do not match", SignupField::confirm_password};
  return std::nullopt;
}

// A handle without a dot gets the domain appended: "alice" with "pds.example" ->
// "alice.pds.example". Blank invite code and birth date are left out of the body.
json bluesky_signup_body(const BlueskySignupForm& form, const std::string& domain) {
  std::string handle = trim(form.handle);
  if (handle.find('.') == std::string::npos) handle += "." + domain;
  json body = {{"handle", handle}, {"email", trim(form.email)}, {"password", form.password}};
  if (auto code = trim(form.invite_code); !code.empty()) body["inviteCode"] = code;
  if (auto date = trim(form.date_of_birth); !date.empty()) body["dateOfBirth"] = date;
  return body;
}

std::string bluesky_signup_service() {
  return std::string(kDefaultBlueskyService);
}

std::string bluesky_handle_domain(const std::string& service) {
  return host_of(service);
}

std::string bluesky_error_text(const std::string& message, const std::string& error) {
  // The table's keys are the service's error names, which a real answer
  // carries in `error` beside a sentence in `message`: both are looked in.
  const std::string seen = message + " " + error;
  auto has = [&](const char* part) { return seen.find(part) != std::string::npos; };
  // Checks run in order and the first hit wins; only the verification test is case-insensitive,
  // the rest match exact service names.
  if (has("InvalidHandle"))
    return "Invalid handle. Handles must be 3-20 characters, containing only letters, numbers, and hyphens.";
  // The service itself answers a taken handle with "Handle already taken: <handle>".
  if (has("HandleNotAvailable") || has("Handle already taken"))
    return "This handle is already taken. Please choose a different one.";
  if (has("InvalidEmail")) return "Invalid email address.";
  if (has("InvalidPassword")) return "Invalid password. Passwords must be at least 8 characters.";
  if (has("InvalidInviteCode")) return "Invalid or expired invite code.";
  if (has("PhoneVerification") || contains_ci(seen, "verification"))
    return std::string(
               "Bluesky requires additional verification for new accounts.\n\nPlease create your account "
               "at ") +
           kBlueskyWebHost + " instead.";
  // Unmatched answers show the message alone, without the error name.
  return message;
}

SignupOutcome create_bluesky_account(HttpClient& http, const std::string& service, const std::string& domain,
                                     const BlueskySignupForm& form) {
  SignupOutcome outcome;
  // A plain-http service is refused before the body is built or sent.
  if (auto refusal = insecure_address_refusal(service)) {
    outcome.spoken = "Account creation failed";
    outcome.message = "Could not create account:\n\n" + *refusal;
    return outcome;
  }
  const json body = bluesky_signup_body(form, domain);
  const std::string closing =
      std::string("\n\nPlease try creating your account at ") + kBlueskyWebHost + " instead.";
  try {
    HttpRequest request;
    request.method = "POST";
    request.url = service + "/xrpc/com.atproto.server.createAccount";
    request.timeout = kCreateTimeout;
    request.json(body.dump());
    auto answer = http.send_unchecked(request);
    auto record = parse_json(answer.body);
    // Only 200 counts as created; the handle from the answer is preferred, else the handle that
    // was sent.
    if (answer.status == 200) {
      std::string handle = record ? text_member(*record, "handle") : std::string();
      if (handle.empty()) handle = body["handle"].get<std::string>();
      outcome.created = true;
      outcome.spoken = "Account created successfully";
      outcome.message = "Account created successfully!\n\nYour handle: " + handle +
                        "\n\nYou may need to verify your email. Then use 'Add account' to sign in.";
      return outcome;
    }
    std::string message;
    std::string error;
    // A body that is not a JSON object leaves error empty; otherwise message falls back to error,
    // then to the status number.
    if (!record || !record->is_object()) {
      message = "Server returned status " + std::to_string(answer.status);
    } else {
      message = text_member(*record, "message");
      error = text_member(*record, "error");
      if (message.empty()) message = error;
      if (message.empty()) message = std::to_string(answer.status);
    }
    outcome.spoken = "Account creation failed";
    outcome.message = "Could not create account:\n\n" + bluesky_error_text(message, error);
  } catch (const NetworkError& e) {
    outcome.spoken = "Connection error";
    outcome.message = "Connection error:\n\n" + std::string(e.what()) + closing;
  } catch (const std::exception& e) {
    outcome.spoken = "Error";
    outcome.message = "Error:\n\n" + std::string(e.what()) + closing;
  }
  return outcome;
}

}  // namespace quelto
