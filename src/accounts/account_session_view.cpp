// What the windows read and change of an account session.
#include <mutex>

#include "accounts/account_display.h"
#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "platforms/mastodon/mastodon_client.h"

namespace quelto {

// Gives the handle, or "Unknown" when it is empty; for a Mastodon account with a base URL, " on "
// and the server host are added.
std::string account_display_name(const std::string& handle, const std::string& platform_type,
                                 const std::string& base_url) {
  const std::string name = handle.empty() ? "Unknown" : handle;
  if (platform_type != "mastodon" || base_url.empty()) return name;
  std::string server;
  const auto scheme = base_url.find("://");
  if (scheme != std::string::npos) {
    // With a scheme, the server is the text after "://" up to the first '/', '?' or '#'.
    const std::string rest = base_url.substr(scheme + 3);
    server = rest.substr(0, rest.find_first_of("/?#"));
  } else {
    // Without a scheme, the whole value minus leading and trailing slashes is the server; a value
    // of only slashes leaves it empty, and the bare name is returned.
    server = base_url;
    while (!server.empty() && server.front() == '/') server.erase(server.begin());
    while (!server.empty() && server.back() == '/') server.pop_back();
  }
  if (server.empty()) return name;
  return name + " on " + server;
}

std::vector<std::shared_ptr<Timeline>> AccountSession::visible_timelines() const {
  std::lock_guard lock(timelines_mutex);
  // The list is copied under the lock so callers iterate without holding it; null and hidden
  // timelines are left out.
  std::vector<std::shared_ptr<Timeline>> out;
  for (const auto& tl : timelines)
    if (tl && !tl->hide) out.push_back(tl);
  return out;
}

std::shared_ptr<Timeline> AccountSession::current_timeline() const {
  std::lock_guard lock(timelines_mutex);
  return shown_timeline;
}

int AccountSession::current_row() const {
  std::lock_guard lock(timelines_mutex);
  return shown_row;
}

void AccountSession::set_current_row(int row) {
  std::lock_guard lock(timelines_mutex);
  shown_row = row;
}

void AccountSession::set_current(std::shared_ptr<Timeline> tl, int row) {
  std::lock_guard lock(timelines_mutex);
  // Timeline and row change under one lock, so neither is ever seen half set.
  shown_timeline = std::move(tl);
  shown_row = row;
}

bool AccountSession::delete_post(const std::string& status_id) {
  // False without a platform, otherwise the platform's answer.
  return platform && platform->delete_status(status_id);
}

std::string AccountSession::display_name() const {
  const std::string handle = me ? me->acct : std::string();
  // Only a Mastodon client supplies a base URL; other clients pass an empty one, which leaves the
  // bare handle.
  return account_display_name(handle, platform_type(),
                              client.is_mastodon() ? client.mastodon()->base_url() : std::string());
}

void AccountSession::open_conversation(const std::shared_ptr<UniversalStatus>& post) {
  load_conversation(*this, post);
}

}  // namespace quelto
