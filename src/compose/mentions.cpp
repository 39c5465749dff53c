/*
 * Finds the @-word under the cursor, collects matching users from the account's cache and, when
 * too few match, from a server search bounded by a timeout, then writes the chosen handle back
 * into the text. Spans and cursors are code point indexes: each step decodes the UTF-8 text to
 * UTF-32 and encodes results back. mention_query_at yields the span that replace_mention later
 * rewrites, so both must work on the same text for the span to still fit.
 */
#include "compose/mentions.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_set>

#include "app/account.h"
#include "base/case_fold.h"
#include "models/html_text.h"
#include "models/user_cache.h"
#include "net/http_client.h"
#include "platforms/base.h"

namespace quelto {

namespace {

bool is_word_break(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  // The byte count is an upper bound on the number of code points.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(next_utf8(text, pos));
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool begins_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

WordSpan word_at_cursor(std::string_view text, std::size_t cursor) {
  const std::u32string chars = to_code_points(text);
  // A cursor past the end is clamped to the end.
  if (cursor > chars.size()) cursor = chars.size();
  std::size_t start = cursor;
  while (start > 0 && !is_word_break(chars[start - 1])) --start;
  std::size_t end = cursor;
  while (end < chars.size() && !is_word_break(chars[end])) ++end;
  return {start, end, to_utf8(std::u32string_view(chars).substr(start, end - start))};
}

MentionQuery mention_query_at(std::string_view text, std::size_t cursor) {
  MentionQuery out;
  out.span = word_at_cursor(text, cursor);
  if (!begins_with(out.span.word, "@")) {
    out.refusal = "Place cursor on a username starting with @ to autocomplete.";
  } else if (out.span.word.size() == 1) {
    out.refusal = "Type a username after @ to autocomplete.";
  } else {
    out.query = out.span.word.substr(1);
  }
  return out;
}

std::vector<UserPtr> matching_users(const std::vector<UserPtr>& users, std::string_view query) {
  // Both sides are case-folded, so "Bo" matches acct "bob" and display name "BOB".
  const std::string folded_query = fold_case(query);
  std::vector<UserPtr> found;
  std::unordered_set<std::string> taken;
  for (const auto& user : users) {
    if (!user) continue;
    const std::string acct = fold_case(user->acct);
    if (!begins_with(acct, folded_query) && !begins_with(fold_case(user->display_name), folded_query))
      continue;
    // Duplicates are dropped by folded acct, so the first of two entries differing only in case
    // wins.
    if (taken.insert(acct).second) found.push_back(user);
  }
  return found;
}

std::vector<UserPtr> mention_candidates(const std::vector<UserPtr>& cached, std::string_view query,
                                        const UserSearch& search) {
  std::vector<UserPtr> found = matching_users(cached, query);
  // Ten or more cached matches skip the server; with no search function, the cache alone answers.
  if (found.size() >= static_cast<std::size_t>(kMentionSearchLimit) || !search) return found;
  std::vector<UserPtr> answered;
  try {
    answered = search(std::string(query), kMentionSearchLimit);
  } catch (...) {
    // The search only adds to what the cache gave.
    return found;
  }
  std::unordered_set<std::string> taken;
  // The set is seeded with the cached accts so the server's copies of them are dropped; null users
  // from the server are skipped.
  for (const auto& user : found) taken.insert(fold_case(user->acct));
  for (const auto& user : answered) {
    if (user && taken.insert(fold_case(user->acct)).second) found.push_back(user);
  }
  return found;
}

std::vector<UserPtr> mention_candidates(Account& account, std::string_view query,
                                        std::chrono::milliseconds timeout) {
  // Without a backend there is neither a cache read nor a search, so the result is empty.
  PlatformAccount* backend = account.backend();
  std::vector<UserPtr> cached;
  if (backend) {
    if (auto cache = account.user_cache()) cached = cache->get_all_users();
  }
  UserSearch search;
  if (backend) {
    search = [backend, timeout](const std::string& q, int limit) {
      // The request is cut off when the time is up; the timer thread is
      // stopped and joined as soon as the search returns.
      std::stop_source give_up;
      // The predicate is always false, so the wait ends only at the timeout or when the jthread's
      // destructor requests stop after the search returns. give_up is declared first and is
      // therefore destroyed after the thread is joined.
      std::jthread timer([&give_up, timeout](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, done, timeout, [] { return false; });
        if (!done.stop_requested()) give_up.request_stop();
      });
      TransferStopScope cut_off(give_up.get_token());
      return backend->search_users(q, limit);
    };
  }
  return mention_candidates(cached, query, search);
}

std::string no_matching_users_text(std::string_view query) {
  return "No matching users found for " + std::string(query);
}

std::string mention_menu_label(const UniversalUser& user) {
  // An empty display name shows the acct twice, as "bob (@bob)".
  const std::string& name = user.display_name.empty() ? user.acct : user.display_name;
  return name + " (@" + user.acct + ")";
}

MentionReplacement replace_mention(std::string_view text, std::size_t start, std::size_t end,
                                   std::string_view acct, bool message_mode) {
  const std::u32string chars = to_code_points(text);
  // Bounds are clamped so a stale span cannot index past the text.
  if (end > chars.size()) end = chars.size();
  if (start > end) start = end;
  std::u32string replacement = to_code_points(message_mode ? std::string(acct) : "@" + std::string(acct));
  // A blank is added at the end of the text or before any non-break character. Replacing 3..6 of
  // "hi @bo x" with "bob" gives "hi @bob x" with the cursor at 7, and no blank is added because
  // one already follows.
  if (end >= chars.size() || !is_word_break(chars[end])) replacement.push_back(U' ');
  std::u32string result = chars.substr(0, start) + replacement + chars.substr(end);
  return {to_utf8(result), start + replacement.size()};
}

}  // namespace quelto
