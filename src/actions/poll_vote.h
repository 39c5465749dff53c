#pragma once

// Voting in a post's poll and reading its results: the poll read again
// from the account's server, the window's title and form, the results
// text, the remaining time and the vote itself. Mastodon only.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "models/status.h"

namespace quelto {

class Account;

struct PollState {
  nlohmann::json poll;  // as the server gives it; null without one
  // The poll's id on the account's own server; nothing for a poll of
  // another server that could not be found here (then no vote is sent).
  std::optional<std::string> home_id;
};

// The poll read again: for a post of another server, through the post's
// id on this server; else GET /api/v1/polls/<id>. Any failure keeps the
// poll the post carries, silently.
PollState refresh_poll(Account& account, const UniversalStatus& post);

// "Poll Results (Expired)", "Poll Results (You voted)" or "Vote in Poll".
std::string poll_title(const nlohmann::json& poll);
// The voting form: the poll is neither expired nor voted in.
bool poll_offers_vote(const nlohmann::json& poll);

// "Ending soon", "Less than a minute", "1 day, 1 hour", "2 hours, 1 minute"
// ...; "Unknown" for an end time that cannot be read. The end time's own
// zone offset counts (UTC without one).
std::string format_time_remaining(const nlohmann::json& expires_at,
                                  std::chrono::system_clock::time_point now);

// "Multiple choices allowed" and "Time remaining: ..." joined by " | ".
std::string poll_info_line(const nlohmann::json& poll, std::chrono::system_clock::time_point now);
// The question: the post's text without HTML, at most `limit` characters.
std::string poll_question(const UniversalStatus& post, std::size_t limit);
// The results, lines joined by LF.
std::string poll_results_text(const UniversalStatus& post, const nlohmann::json& poll,
                              std::chrono::system_clock::time_point now);
// The option titles, in order.
std::vector<std::string> poll_option_titles(const nlohmann::json& poll);

// Sends the vote with the chosen positions (0-based, in option order).
// "Please select an option" / "Please select only one option" and nothing
// sent for an impossible choice. On success the sound `like` and "Vote
// submitted"; a failure goes to the error report as "Vote". True when the
// server took it.
bool vote_in_poll(Account& account, const PollState& state, const std::vector<int>& choices);

}  // namespace quelto
