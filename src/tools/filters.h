#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quelto {

class Account;
class MastodonClient;

// The server-side filters (version 2 of Mastodon's filters) without a
// window: the form's tables, the rows of the list, the checks of the form
// and what each button sends. Every call runs on the caller's thread (the
// GUI thread) and waits for the server.

struct FilterChoice {
  const char* label;
  const char* value;
};
// Where a filter applies, in the form's order.
const std::vector<FilterChoice>& filter_contexts();
// What it does, in the form's order.
const std::vector<FilterChoice>& filter_actions();
struct FilterExpiry {
  const char* label;
  int seconds;  // 0: never, sent as no expiry at all
};
const std::vector<FilterExpiry>& filter_expiries();

// "Title: one, two, three (+2 more) [hide]".
std::string filter_row_text(const nlohmann::json& filter);

// What the form holds, control by control.
struct FilterFormValues {
  std::string title;
  std::string keywords;  // one per line
  bool whole_word = true;
  std::vector<bool> contexts = std::vector<bool>(5, true);  // by filter_contexts() row
  int action_row = 0;
  int expiry_row = 0;
};
// The form for a new filter (null) or filled from a filter's record. The
// expiry is never loaded: the form starts at "Never".
FilterFormValues filter_form_values(const nlohmann::json* filter);

// The checks of Save, then the body of the request. `refusal` is what is
// spoken when the form may not be sent (nothing is sent then).
struct FilterRequest {
  std::optional<std::string> refusal;
  nlohmann::json body;
};
// For an edited filter (`filter` given) every keyword it had is destroyed
// and the field's keywords are added anew.
FilterRequest filter_request(const FilterFormValues& values, const nlohmann::json* filter);

class ServerFilters {
 public:
  explicit ServerFilters(std::shared_ptr<Account> account);

  // False on a Bluesky account: the dialog then shows only a notice.
  bool available() const { return api_ != nullptr; }
  const std::vector<nlohmann::json>& filters() const { return filters_; }
  std::vector<std::string> rows() const;

  // Fetches the filters and says how many there are. A failure is spoken
  // and reported, and leaves the list empty.
  void load();
  // Save of the form: checks it, sends one request and says so. True when
  // the server took it (the form then ends with OK); false after a refusal
  // or a failure, both spoken, with the form left as it is.
  bool save(const FilterFormValues& values, const nlohmann::json* filter);
  // Asks "Are you sure ...", Yes being the default; on Yes deletes the
  // filter of `row` and loads the list again. True when it was deleted.
  bool remove(int row);

 private:
  std::shared_ptr<Account> account_;
  std::shared_ptr<MastodonClient> api_;
  std::vector<nlohmann::json> filters_;
};

}  // namespace quelto
