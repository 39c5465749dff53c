/*
 * Extracts the hashtags of a post and follows or unfollows a hashtag on Mastodon, speaking the
 * outcome. Both follow functions share one helper that refuses Bluesky before any request and
 * reports server failures. The two commands only hand the post to act on to the hashtag chooser
 * with "follow" or "unfollow"; nothing is followed until the chooser acts.
 */
#include "actions/hashtag_actions.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "actions/action_support.h"
#include "actions/choose.h"
#include "actions/post_actions.h"
#include "app/account.h"
#include "app/ui_port.h"
#include "base/regex.h"
#include "base/speech.h"
#include "models/html_text.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

namespace {

// Removes every leading "#": "##tag" gives "tag", and a string of only hashes gives the empty
// string.
std::string without_hashes(const std::string& hashtag) {
  const auto start = hashtag.find_first_not_of('#');
  return start == std::string::npos ? std::string() : hashtag.substr(start);
}

// A missing Mastodon backend is thrown as an unsupported operation, so it is reported through
// `report_failure` like a server exception; a false result from the server is only spoken as a
// failure, with no sound.
bool hashtag_action(Account& account, const std::string& hashtag, bool follow) {
  if (is_bluesky(account)) {
    speak("Hashtag following is only available on Mastodon");
    return false;
  }
  const std::string name = without_hashes(hashtag);
  try {
    MastodonAccount* masto = mastodon_backend(account);
    if (!masto) throw UnsupportedOperation("hashtag following");
    const bool ok = follow ? masto->follow_hashtag(name) : masto->unfollow_hashtag(name);
    if (!ok) {
      speak((follow ? "Failed to follow #" : "Failed to unfollow #") + name);
      return false;
    }
    play_account_sound(account, follow ? "follow" : "unfollow");
    speak((follow ? "Following #" : "Unfollowed #") + name);
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, (follow ? "Follow hashtag #" : "Unfollow hashtag #") + name);
    return false;
  }
}

}  // namespace

// The boosted post is read for a boost. Names keep their first-seen order, with empty names and
// duplicates dropped; the text is scanned only when the post's tag records give no name at all.
std::vector<std::string> get_hashtags_from_status(const UniversalStatus& status) {
  const UniversalStatus& post = status.reblog ? *status.reblog : status;
  std::vector<std::string> names;
  auto add = [&](std::string name) {
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return;
    names.push_back(std::move(name));
  };
  if (Field tags = post.read_field("tags"))
    if (const nlohmann::json* list = tags->json(); list && list->is_array())
      for (const auto& tag : *list)
        if (tag.is_object())
          if (auto it = tag.find("name"); it != tag.end() && it->is_string()) add(it->get<std::string>());
  if (!names.empty()) return names;
  static const Regex kHashtag("#(\\w+)");
  const std::string text = strip_html(post.content.empty() ? post.text : post.content);
  // `at` always moves forward by at least one, so the scan ends. "#a #b #a" gives ["a", "b"];
  // since `\w+` stops at other characters, "#tag-two" gives "tag".
  for (std::size_t at = 0; auto match = kHashtag.search(text, at);) {
    add(std::string(match->str(1)));
    at = std::max(match->end(), at + 1);
  }
  return names;
}

bool follow_hashtag(Account& account, const std::string& hashtag) {
  return hashtag_action(account, hashtag, true);
}

bool unfollow_hashtag(Account& account, const std::string& hashtag) {
  return hashtag_action(account, hashtag, false);
}

// Asks no question of its own; the chooser shows the hashtags or says there are none.
void follow_hashtag_command(Account& account, const StatusPtr& current) {
  hashtag_chooser(account, post_to_act_on(current), "follow");
}

void unfollow_hashtag_command(Account& account, const StatusPtr& current) {
  hashtag_chooser(account, post_to_act_on(current), "unfollow");
}

}  // namespace quelto
