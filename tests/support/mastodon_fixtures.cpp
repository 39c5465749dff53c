/*
 * Loads recorded Mastodon fixture files, looks up single recorded interactions and their bodies,
 * and replays the recorded sign-in into an account's stored preferences. mastodon_fixture caches
 * each parsed file by name behind a static mutex. The lookups return references into that cache.
 */
#include "support/mastodon_fixtures.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "base/config.h"

namespace quelto::test {

// The returned reference stays valid after later loads because std::map never moves its elements.
// The lock is held while parsing, so two first loads of one name parse it only once. A malformed
// file throws from the JSON parser and is not cached.
const nlohmann::json& mastodon_fixture(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, nlohmann::json> loaded;
  std::lock_guard lock(mutex);
  auto it = loaded.find(name);
  if (it != loaded.end()) return it->second;
  std::filesystem::path root = std::filesystem::path(QUELTO_FIXTURES_DIR) / "mastodon";
  for (const char* folder : {"api", "entities"}) {
    std::filesystem::path file = root / folder / (name + ".json");
    std::ifstream in(file);
    if (!in) continue;
    return loaded.emplace(name, nlohmann::json::parse(in)).first->second;
  }
  throw std::out_of_range("No Mastodon fixture named " + name);
}

const nlohmann::json& fixture_interaction(const std::string& name, const std::string& method,
                                          const std::string& path, int nth) {
  int seen = 0;
  for (const auto& interaction : mastodon_fixture(name)) {
    if (interaction.value("method", "") == method && interaction.value("path", "") == path) {
      // Only matching interactions are counted, so nth 1 returns the second POST to that path,
      // whatever other interactions lie between.
      if (seen++ == nth) return interaction;
    }
  }
  throw std::out_of_range("Fixture " + name + " has no interaction " + std::to_string(nth) + " for " +
                          method + " " + path);
}

const nlohmann::json& fixture_body(const std::string& name, const std::string& method,
                                   const std::string& path, int nth) {
  return fixture_interaction(name, method, path, nth).at("body");
}

void store_signed_in_mastodon(int number, const std::string& instance_url) {
  // Every value comes from the one recorded fixture, which must hold both the app registration and
  // the token exchange as POST interactions with these members.
  auto recorded = [](const char* path, const char* member) {
    return fixture_body("test_app_account_create", "POST", path).at(member).get<std::string>();
  };
  Config prefs("Quelto/account" + std::to_string(number), true);
  prefs.set("platform_type", "mastodon");
  prefs.set("instance_url", instance_url);
  prefs.set("client_id", recorded("/api/v1/apps", "client_id"));
  prefs.set("client_secret", recorded("/api/v1/apps", "client_secret"));
  prefs.set("access_token", recorded("/oauth/token", "access_token"));
}

}  // namespace quelto::test
