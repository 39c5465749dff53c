#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quelto::test {

// The recorded Mastodon interactions of tests/data/mastodon/.
// `name` is a fixture file without ".json" ("test_home_tl"); it is looked
// for in api/ and then entities/. Files are read once and kept.
const nlohmann::json& mastodon_fixture(const std::string& name);

// The `nth` interaction (counting from 0) of `name` whose method and path
// match; throws std::out_of_range when there is none.
const nlohmann::json& fixture_interaction(const std::string& name, const std::string& method,
                                          const std::string& path, int nth = 0);

// Its answer body (parsed JSON, or the raw text of a non-JSON answer).
const nlohmann::json& fixture_body(const std::string& name, const std::string& method,
                                   const std::string& path, int nth = 0);

// Writes account `number`'s store as the recorded sign-in left it: a
// Mastodon account on `instance_url` with the recorded app's id and secret
// and the recorded token (the store moves the secrets to the credential
// store).
void store_signed_in_mastodon(int number, const std::string& instance_url);

}  // namespace quelto::test
