/*
 * Holds the logic of the Mastodon filter dialog: fixed tables of contexts, actions and expiries
 * whose row order matches the form's controls, the conversion of a filter record into form values
 * and of form values back into a request body, and ServerFilters, which keeps the loaded list and
 * performs load, save and delete through the account's Mastodon client. Table row indexes tie the
 * form to the request, so filter_form_values and filter_request read the same tables. Every
 * outcome is spoken, and failures also go to report_failure under the action's name.
 */
#include "tools/filters.h"

#include <algorithm>
#include <exception>

#include "app/account.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/speech.h"
#include "models/html_text.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_client.h"
#include "tools/server_account.h"

namespace quelto {

using json = nlohmann::json;

namespace {

// A filter with a missing or empty filter_action is treated as "warn".
std::string action_of(const json& filter) {
  std::string action = json_string(filter, "filter_action");
  return action.empty() ? "warn" : action;
}

// Returns a static empty array when keywords is absent or not an array, so callers can iterate the
// reference without checking.
const json& keywords_of(const json& filter) {
  static const json kNone = json::array();
  auto it = filter.find("keywords");
  return it != filter.end() && it->is_array() ? *it : kNone;
}

std::string trimmed(std::string_view text) {
  return std::string(trim_unicode(text));
}

}  // namespace

const std::vector<FilterChoice>& filter_contexts() {
  static const std::vector<FilterChoice> kContexts = {
      {"Home timeline", "home"},      {"Notifications", "notifications"},
      {"Public timelines", "public"}, {"Conversations", "thread"},
      {"Profiles", "account"},
  };
  return kContexts;
}

const std::vector<FilterChoice>& filter_actions() {
  static const std::vector<FilterChoice> kActions = {
      {"Hide completely", "hide"},
      {"Show with warning", "warn"},
  };
  return kActions;
}

const std::vector<FilterExpiry>& filter_expiries() {
  static const std::vector<FilterExpiry> kExpiries = {
      {"Never", 0},        {"30 minutes", 1800}, {"1 hour", 3600},   {"6 hours", 21600},
      {"12 hours", 43200}, {"1 day", 86400},     {"1 week", 604800},
  };
  return kExpiries;
}

std::string filter_row_text(const json& filter) {
  std::string row = json_string(filter, "title") + ": ";
  const json& keywords = keywords_of(filter);
  std::size_t shown = 0;
  // Only the first three keywords are listed; with five keywords the row reads "Title: a, b, c (+2
  // more) [warn]".
  for (const auto& keyword : keywords) {
    if (shown == 3) break;
    if (shown != 0) row += ", ";
    row += json_string(keyword, "keyword");
    ++shown;
  }
  if (keywords.size() > 3) row += " (+" + std::to_string(keywords.size() - 3) + " more)";
  return row + " [" + action_of(filter) + "]";
}

FilterFormValues filter_form_values(const json* filter) {
  FilterFormValues values;
  if (!filter) return values;
  values.title = json_string(*filter, "title");
  const json& keywords = keywords_of(*filter);
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i != 0) values.keywords += '\n';
    values.keywords += json_string(keywords[i], "keyword");
  }
  // Whole word is one setting in the form, taken from the first keyword, and stays true when the
  // filter has no keywords.
  if (!keywords.empty()) values.whole_word = json_bool(keywords[0], "whole_word", true);
  std::vector<std::string> contexts;
  if (auto it = filter->find("context"); it != filter->end() && it->is_array())
    for (const auto& c : *it)
      if (c.is_string()) contexts.push_back(c.get<std::string>());
  // Each context checkbox is set by whether its value appears in the filter's context array; the
  // default vector already holds five entries, one per table row.
  const auto& table = filter_contexts();
  for (std::size_t i = 0; i < table.size(); ++i)
    values.contexts[i] = std::find(contexts.begin(), contexts.end(), table[i].value) != contexts.end();
  // An action not in the table leaves action_row at 0, and the expiry row is never set.
  const std::string action = action_of(*filter);
  const auto& actions = filter_actions();
  for (std::size_t i = 0; i < actions.size(); ++i)
    if (action == actions[i].value) values.action_row = static_cast<int>(i);
  return values;
}

FilterRequest filter_request(const FilterFormValues& values, const json* filter) {
  FilterRequest request;
  const std::string title = trimmed(values.title);
  if (title.empty()) {
    request.refusal = "Title is required";
    return request;
  }
  std::vector<std::string> keywords;
  // The whole field is trimmed, then split at newlines; the loop runs while start is not past the
  // end, so the text after the last newline is read too. For "a\n\nb" the segments are "a", "" and
  // "b", and the empty one is dropped.
  const std::string field = trimmed(values.keywords);
  std::size_t start = 0;
  while (start <= field.size()) {
    std::size_t end = field.find('\n', start);
    if (end == std::string::npos) end = field.size();
    std::string keyword = trimmed(std::string_view(field).substr(start, end - start));
    if (!keyword.empty()) keywords.push_back(std::move(keyword));
    start = end + 1;
  }
  if (keywords.empty()) {
    request.refusal = "At least one keyword is required";
    return request;
  }
  json contexts = json::array();
  const auto& table = filter_contexts();
  // A contexts vector shorter than the table leaves the missing rows unchecked.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (i < values.contexts.size() && values.contexts[i]) contexts.push_back(table[i].value);
  if (contexts.empty()) {
    request.refusal = "At least one context is required";
    return request;
  }
  const auto& actions = filter_actions();
  // An out-of-range action row falls back to row 0, "hide", and an out-of-range expiry row to 0
  // seconds.
  const std::size_t action_row =
      values.action_row >= 0 && static_cast<std::size_t>(values.action_row) < actions.size()
          ? static_cast<std::size_t>(values.action_row)
          : 0;
  const auto& expiries = filter_expiries();
  const int seconds = values.expiry_row >= 0 && static_cast<std::size_t>(values.expiry_row) < expiries.size()
                          ? expiries[static_cast<std::size_t>(values.expiry_row)].seconds
                          : 0;

  // On an edit every existing keyword is sent by id with _destroy before the new ones are added,
  // so the filter ends with exactly the field's keywords.
  json attributes = json::array();
  if (filter)
    for (const auto& old : keywords_of(*filter))
      attributes.push_back({{"id", json_id_text(old.value("id", json()))}, {"_destroy", true}});
  for (const auto& keyword : keywords)
    attributes.push_back({{"keyword", keyword}, {"whole_word", values.whole_word}});

  request.body = {{"title", title}, {"context", contexts}, {"filter_action", actions[action_row].value}};
  // An expiry of 0 leaves expires_in out of the body entirely.
  if (seconds != 0) request.body["expires_in"] = seconds;
  request.body["keywords_attributes"] = std::move(attributes);
  return request;
}

ServerFilters::ServerFilters(std::shared_ptr<Account> account) : account_(std::move(account)) {
  // api_ stays null for a missing account or one mastodon_api gives no client for, and the other
  // methods check it before any call.
  if (account_) api_ = mastodon_api(*account_);
}

std::vector<std::string> ServerFilters::rows() const {
  std::vector<std::string> rows;
  for (const auto& filter : filters_) rows.push_back(filter_row_text(filter));
  return rows;
}

void ServerFilters::load() {
  // Cleared first, so a failure or a missing client leaves an empty list.
  filters_.clear();
  if (!api_) return;
  try {
    json answer = api_->filters_v2();
    if (answer.is_array())
      for (auto& filter : answer)
        if (filter.is_object()) filters_.push_back(std::move(filter));
  } catch (const std::exception& e) {
    speak(std::string("Error loading filters: ") + e.what());
    report_failure(*account_, e, "Load Filters");
    return;
  }
  if (filters_.empty())
    speak("No filters");
  else
    speak("Loaded " + std::to_string(filters_.size()) + " filters");
}

bool ServerFilters::save(const FilterFormValues& values, const json* filter) {
  if (!api_) return false;
  FilterRequest request = filter_request(values, filter);
  if (request.refusal) {
    speak(*request.refusal);
    return false;
  }
  try {
    if (filter) {
      // An edit updates the filter by its own id; without a filter a new one is created.
      api_->filter_v2_update(json_id_text(filter->value("id", json())), request.body);
      speak("Filter updated");
    } else {
      api_->filter_v2_create(request.body);
      speak("Filter created");
    }
    return true;
  } catch (const std::exception& e) {
    speak(std::string("Error saving filter: ") + e.what());
    report_failure(*account_, e, "Save Filter");
    return false;
  }
}

bool ServerFilters::remove(int row) {
  if (!api_ || row < 0 || static_cast<std::size_t>(row) >= filters_.size()) {
    speak("No filter selected");
    return false;
  }
  // A copy, because the vector is reloaded after the delete.
  const json filter = filters_[static_cast<std::size_t>(row)];
  const std::string question =
      "Are you sure you want to delete the filter '" + json_string(filter, "title") + "'?";
  // Any answer but Yes cancels without speaking.
  if (ui().question("Confirm Delete", question) != kAnswerYes) return false;
  try {
    api_->filter_v2_delete(json_id_text(filter.value("id", json())));
  } catch (const std::exception& e) {
    speak(std::string("Error deleting filter: ") + e.what());
    report_failure(*account_, e, "Delete Filter");
    return false;
  }
  speak("Filter deleted");
  // The list is fetched again rather than erased locally, which also speaks the new count.
  load();
  return true;
}

}  // namespace quelto
