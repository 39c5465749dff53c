#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "accounts/network_client.h"
#include "accounts/streaming.h"
#include "base/config.h"
#include "models/user.h"

namespace quelto {

class Application;
class HttpClient;

// The scopes the program asks a Mastodon server for.
inline const std::vector<std::string> kMastodonScopes = {"read", "write", "follow", "push"};

// How the account's endless threads wait: every wait of the refresh
// thread and of the streams' reconnects goes through `sleep`, which
// returns false when the stop came first (tests record the waits and
// return at once). `silence` is how long a stream may say nothing at all,
// heartbeats included, before it counts as a time-out.
struct AccountTiming {
  // `purpose`: "refresh", "stream" (user stream) or "timeline stream".
  StreamSleep sleep;
  std::chrono::milliseconds silence{std::chrono::seconds(300)};
};

// What the sign-in offers that is ours to choose, with the values the
// program uses. Tests change them (the browser above all).
struct SignInSettings {
  // The two example servers of the server prompt.
  std::string example_servers = "mastodon.social, fosstodon.org";
  // The announcements account the first Mastodon sign-in offers to follow.
  std::string announcements_user = "quelto";
  std::string announcements_server = "mastodon.social";
  // Opens the authorisation page; empty: the application's openURL.
  std::function<bool(const std::string& url)> open_browser;
  // The waits of the refresh thread and the streams (not the sign-in's:
  // they travel with the settings to the account).
  AccountTiming timing;
};

// Every key an account's store gets a default for when the account is
// opened, in this order (the Mastodon and Bluesky keys follow when that
// network's sign-in starts).
std::vector<std::pair<std::string, ojson>> account_common_defaults();
std::vector<std::pair<std::string, ojson>> account_mastodon_defaults();
std::vector<std::pair<std::string, ojson>> account_bluesky_defaults();

// What one sign-in needs.
struct SignInContext {
  // Opens the authorisation page when the settings name no browser; may be
  // null.
  Application* app = nullptr;
  // The account's number (for the log).
  int index = 0;
  // The account's store (a handle: what the sign-in writes is the
  // account's).
  Config prefs;
  // Every request of the sign-in and of the signed-in client goes through
  // it.
  std::shared_ptr<HttpClient> http;
  SignInSettings settings;
  // False (a start-up worker): a step that would show a dialog or a prompt
  // cancels the sign-in instead.
  bool may_ask = true;
};

// A finished sign-in: the signed-in client with its network, the user and
// the limits of new posts.
struct SignedIn {
  NetworkClient client;
  // The signed-in user as a record of its own network's kind ...
  UserPtr me;
  // ... and exactly as the server gave it: the verified account on
  // Mastodon (with `source.privacy`), the profile view on Bluesky.
  nlohmann::json me_record;
  // The longest post, and the visibility of new posts.
  int max_chars = 500;
  std::string default_visibility = "public";
};

// The sign-in of one account, each step asking the user (through the UI
// port) only for what the store lacks and writing back what it learns.
// A cancelled step or a failed sign-in (spoken first) raises
// AccountSetupCancelled; every other failure passes out unchanged.
//
// Asks which network to use when `platform_type` is empty, then signs in
// to the chosen one (any stored value but "bluesky" becomes "mastodon").
SignedIn sign_in(const SignInContext& context);
// Server address, application registration, authorisation code, the
// credential check, the follow offer after a first sign-in, and the
// server's post-length limit.
SignedIn sign_in_mastodon(const SignInContext& context);
// Handle and app password (the login dialog when either is missing), the
// login and the own profile.
SignedIn sign_in_bluesky(const SignInContext& context);

}  // namespace quelto
