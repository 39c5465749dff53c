/*
 * Supports the poll window. refresh_poll fetches the current poll and the id under which this
 * account's server knows it. The formatting functions build the title, info line and results text
 * from the poll JSON, and vote_in_poll posts the chosen option positions. The JSON helpers answer
 * false, zero, empty or null for missing members and wrong types instead of throwing. vote_in_poll
 * depends on the PollState that refresh_poll returns: an unset or empty home_id stops the vote
 * before any request.
 */
#include "actions/poll_vote.h"

#include <cstdio>
#include <exception>

#include "actions/action_support.h"
#include "app/account.h"
#include "base/speech.h"
#include "models/html_text.h"
#include "models/timestamp.h"
#include "net/url.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

namespace {

using json = nlohmann::json;

// True only for a member holding boolean true; an absent member, a non-boolean value or a
// non-object poll gives false.
bool flag(const json& poll, const char* name) {
  auto it = poll.is_object() ? poll.find(name) : poll.end();
  return it != poll.end() && it->is_boolean() && it->get<bool>();
}

// Non-integer counts, floating ones included, read as 0.
std::int64_t count(const json& record, const char* name) {
  auto it = record.is_object() ? record.find(name) : record.end();
  return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// Ids may arrive as strings or integers; both become text, and anything else becomes empty.
std::string id_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  return {};
}

// Returns a reference to a static null for a missing member or a non-object, so callers can chain
// lookups without checks.
const json& member(const json& record, const char* name) {
  static const json kNull;
  if (!record.is_object()) return kNull;
  auto it = record.find(name);
  return it == record.end() ? kNull : *it;
}

std::string plural(std::int64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

PollState refresh_poll(Account& account, const UniversalStatus& given) {
  const UniversalStatus& post = target_status(given);
  PollState state;
  state.poll = post.poll;
  MastodonAccount* masto = mastodon_backend(account);
  const std::string poll_id = id_text(member(post.poll, "id"));
  // Without a Mastodon backend, or on Bluesky, home_id stays unset, so vote_in_poll later refuses
  // with "Could not resolve post".
  if (!masto || is_bluesky(account)) return state;
  // A post marked with another instance's URL carries a poll id from that server. Such a post is
  // resolved to a local status, and the poll is read from it. home_id is set only when the lookup
  // returns a different id and that status has a poll object.
  if (post.extras.get_text(mark::kInstanceUrl)) {
    try {
      // resolve_remote_status takes a mutable post; working on a copy leaves `given` untouched.
      UniversalStatus copy = post;
      auto found = masto->resolve_remote_status(copy);
      if (found && *found != post.id) {
        json answer = masto->api->get_json("/api/v1/statuses/" + encode_path_segment(*found));
        const json& poll = member(answer, "poll");
        if (poll.is_object()) {
          state.poll = poll;
          state.home_id = id_text(member(poll, "id"));
        }
      }
    } catch (const std::exception&) {
      // The poll the post carries stands, and no vote goes to another
      // server's id.
    }
    return state;
  }
  // For a local post the carried id is the home id, and it stays set even if the fetch below
  // fails.
  state.home_id = poll_id;
  if (poll_id.empty()) return state;
  try {
    json answer = masto->api->get_json("/api/v1/polls/" + encode_path_segment(poll_id));
    if (answer.is_object()) state.poll = std::move(answer);
  } catch (const std::exception&) {
    // The poll the post carries stands.
  }
  return state;
}

std::string poll_title(const json& poll) {
  if (flag(poll, "expired")) return "Poll Results (Expired)";
  if (flag(poll, "voted")) return "Poll Results (You voted)";
  return "Vote in Poll";
}

bool poll_offers_vote(const json& poll) {
  return !flag(poll, "expired") && !flag(poll, "voted");
}

std::string format_time_remaining(const json& expires_at, std::chrono::system_clock::time_point now) {
  if (!expires_at.is_string()) return "Unknown";
  auto end = parse_timestamp(expires_at.get<std::string>());
  if (!end) return "Unknown";
  // For example, 90061 seconds gives "1 day, 1 hour", because minutes show only under a day. 3660
  // gives "1 hour, 1 minute", and 45 gives "Less than a minute". An end time already passed gives
  // "Ending soon".
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(end->utc() - now).count();
  if (left <= 0) return "Ending soon";
  const std::int64_t days = left / 86400;
  const std::int64_t hours = (left % 86400) / 3600;
  const std::int64_t minutes = (left % 3600) / 60;
  std::vector<std::string> parts;
  if (days > 0) parts.push_back(plural(days, "day"));
  if (hours > 0) parts.push_back(plural(hours, "hour"));
  if (minutes > 0 && days == 0) parts.push_back(plural(minutes, "minute"));
  if (parts.empty()) return "Less than a minute";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

std::string poll_info_line(const json& poll, std::chrono::system_clock::time_point now) {
  std::vector<std::string> parts;
  if (flag(poll, "multiple")) parts.push_back("Multiple choices allowed");
  const json& expires = member(poll, "expires_at");
  // A null or absent expires_at adds no time part, so a single-choice poll without an end yields
  // an empty line.
  if (!expires.is_null()) parts.push_back("Time remaining: " + format_time_remaining(expires, now));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " | " : "") + parts[i];
  return out;
}

std::string poll_question(const UniversalStatus& given, std::size_t limit) {
  std::string text = strip_html(target_status(given).content);
  // size() counts bytes, so the quick return applies only when the byte count fits. Longer text is
  // walked one character per next_utf8 step until `limit` characters are taken.
  if (text.size() <= limit) return text;
  // Cut on a character boundary.
  std::size_t at = 0;
  std::size_t chars = 0;
  while (at < text.size() && chars < limit) {
    next_utf8(text, at);
    ++chars;
  }
  return text.substr(0, at);
}

std::vector<std::string> poll_option_titles(const json& poll) {
  std::vector<std::string> titles;
  const json& options = member(poll, "options");
  if (options.is_array())
    for (const auto& option : options) {
      const json& title = member(option, "title");
      titles.push_back(title.is_string() ? title.get<std::string>() : std::string());
    }
  return titles;
}

std::string poll_results_text(const UniversalStatus& post, const json& poll,
                              std::chrono::system_clock::time_point now) {
  std::vector<std::string> lines;
  if (auto question = poll_question(post, 500); !question.empty()) {
    lines.push_back("Question: " + question);
    lines.push_back("");
  }
  // votes_count is the denominator for every percentage; voters_count only extends the total line
  // when it is an integer.
  const std::int64_t total = count(poll, "votes_count");
  std::string total_line = "Total votes: " + std::to_string(total);
  if (const json& voters = member(poll, "voters_count"); voters.is_number_integer())
    total_line += " from " + std::to_string(voters.get<std::int64_t>()) + " voters";
  lines.push_back(total_line);
  if (flag(poll, "expired"))
    lines.push_back("Poll ended");
  else if (const json& expires = member(poll, "expires_at"); !expires.is_null())
    lines.push_back("Time remaining: " + format_time_remaining(expires, now));
  lines.push_back("");
  lines.push_back("Results:");
  std::vector<std::int64_t> own;
  if (const json& votes = member(poll, "own_votes"); votes.is_array())
    for (const auto& v : votes)
      if (v.is_number_integer()) own.push_back(v.get<std::int64_t>());
  const json& options = member(poll, "options");
  if (options.is_array()) {
    std::int64_t position = 0;
    for (const auto& option : options) {
      const json& title = member(option, "title");
      std::string line = "  " + (title.is_string() ? title.get<std::string>() : std::string()) + ": ";
      const std::int64_t votes = count(option, "votes_count");
      // With a zero total every option reads "0% (0 votes)", so no division happens. For example,
      // 3 of 8 votes prints "37.5% (3 votes)".
      if (total > 0) {
        char share[32];
        std::snprintf(share, sizeof share, "%.1f",
                      100.0 * static_cast<double>(votes) / static_cast<double>(total));
        line += std::string(share) + "% (" + std::to_string(votes) + " votes)";
      } else {
        line += "0% (0 votes)";
      }
      // own_votes holds 0-based option positions, compared against this running position.
      if (std::find(own.begin(), own.end(), position) != own.end()) line += " (Your vote)";
      lines.push_back(line);
      ++position;
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

bool vote_in_poll(Account& account, const PollState& state, const std::vector<int>& choices) {
  // The checks run in this order: no choice, several choices on a single-choice poll, then a
  // missing home id. Each speaks and sends nothing.
  if (choices.empty()) {
    speak("Please select an option");
    return false;
  }
  if (choices.size() > 1 && !flag(state.poll, "multiple")) {
    speak("Please select only one option");
    return false;
  }
  if (!state.home_id || state.home_id->empty()) {
    speak("Could not resolve post");
    return false;
  }
  try {
    MastodonAccount* masto = mastodon_backend(account);
    if (!masto || is_bluesky(account)) throw UnsupportedOperation("polls");
    QueryParams form;
    // Each position goes as a repeated "choices[]" field, so {0, 2} sends two fields with the
    // values 0 and 2.
    for (int choice : choices) form.emplace_back("choices[]", std::to_string(choice));
    masto->api->send_form("POST", "/api/v1/polls/" + encode_path_segment(*state.home_id) + "/votes", form);
    play_account_sound(account, "like");
    speak("Vote submitted");
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "Vote");
    return false;
  }
}

}  // namespace quelto
