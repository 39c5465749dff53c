#pragma once
// The recorded Mastodon answers as benchmark input (QUELTO_FIXTURES_DIR is
// set for every benchmark).

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace bench {

// A page of 40 distinct recorded Home, public and list posts (repeated when
// there are fewer), as the server's JSON text.
inline std::string home_page_text() {
  using nlohmann::json;
  std::vector<json> posts;
  std::set<std::string> seen;
  for (const char* name :
       {"test_home_tl", "test_public_tl", "test_list_timeline", "test_fetch_next_previous"}) {
    std::ifstream in(std::string(QUELTO_FIXTURES_DIR) + "/mastodon/api/" + name + ".json");
    for (const auto& interaction : json::parse(in)) {
      if (interaction["method"] != "GET" || !interaction["body"].is_array()) continue;
      for (const auto& post : interaction["body"]) {
        if (post.is_object() && seen.insert(post.value("id", "")).second) posts.push_back(post);
      }
    }
  }
  json page = json::array();
  for (size_t i = 0; page.size() < 40; ++i) page.push_back(posts[i % posts.size()]);
  return page.dump();
}

// Every post object anywhere in the recorded answers, with the named
// members (nested posts) set to null.
inline std::vector<nlohmann::json> recorded_posts(std::initializer_list<const char*> cleared) {
  using nlohmann::json;
  namespace fs = std::filesystem;
  std::vector<json> posts;
  std::function<void(const json&)> visit = [&](const json& value) {
    if (value.is_object()) {
      if (value.contains("content") && value.contains("account") && value.contains("visibility") &&
          value["account"].is_object()) {
        json post = value;
        for (const char* member : cleared) post[member] = nullptr;
        posts.push_back(std::move(post));
      }
      for (const auto& [key, member] : value.items()) visit(member);
    } else if (value.is_array()) {
      for (const auto& element : value) visit(element);
    }
  };
  for (const auto& entry : fs::directory_iterator(fs::path(QUELTO_FIXTURES_DIR) / "mastodon" / "api")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    json file = json::parse(in, nullptr, false);
    if (!file.is_discarded()) visit(file);
  }
  return posts;
}

}  // namespace bench
