/*
 * Checks the three entry points for an instance address against tables of inputs:
 * is_valid_instance_url, is_loopback_url and read_typed_instance_url. Each row carries what it
 * expects, and failures print the input in quotes so that blank inputs show.
 */
#include "app/instance_url.h"

#include <gtest/gtest.h>

namespace quelto {
namespace {

TEST(InstanceUrl, ValidWhenTheHostHasADotOrIsLocalhost) {
  struct Case {
    const char* url;
    bool valid;
  };
  // A host is valid with a dot, as localhost or as a loopback address; the scheme may be left out
  // and its case does not matter, and plain http passes only for loopback hosts.
  const std::vector<Case> cases = {
      {"https://mastodon.social", true},
      {"HTTPS://Mastodon.Social/", true},
      {"mastodon.social", true},
      {"https://localhost", true},
      {"http://localhost:3000", true},
      {"localhost:3000", true},
      {"http://127.0.0.1:3000", true},
      {"http://[::1]:3000", true},
      {"https://[::1]", true},
      {"https://example.social:8443", true},
      {"https://", false},
      {"http://", false},
      {"https://nodot", false},
      {"", false},
      {"   ", false},
      {"intranet", false},
      // The token would cross the network in the clear.
      {"http://example.social/", false},
      {"HTTP://example.social", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.1.example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_instance_url(c.url), c.valid) << "'" << c.url << "'";
}

TEST(InstanceUrl, LoopbackHosts) {
  EXPECT_TRUE(is_loopback_url("http://localhost"));
  EXPECT_TRUE(is_loopback_url("http://LOCALHOST:3000/path"));
  // Any 127 address counts, but each part must be at most 255 and there must be four parts.
  EXPECT_TRUE(is_loopback_url("http://127.8.9.10"));
  EXPECT_TRUE(is_loopback_url("http://[::1]:80"));
  EXPECT_FALSE(is_loopback_url("http://localhost.example.com"));
  EXPECT_FALSE(is_loopback_url("http://127.0.0.256"));
  EXPECT_FALSE(is_loopback_url("http://127.0.0"));
  EXPECT_FALSE(is_loopback_url("http://[::2]"));
  // The host here is evil.example; localhost is only the user part before the @.
  EXPECT_FALSE(is_loopback_url("http://localhost@evil.example"));
}

TEST(InstanceUrl, TypedAnswerGetsHttpsAndKeepsItsSlash) {
  struct Case {
    const char* answer;
    const char* url;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"  mastodon.social/ \n", "https://mastodon.social/", false},
      {"https://fosstodon.org", "https://fosstodon.org", false},
      {"HTTPS://fosstodon.org", "HTTPS://fosstodon.org", false},
      {"Http://localhost:3000", "Http://localhost:3000", false},
      {"http://127.0.0.1:4000", "http://127.0.0.1:4000", false},
      {"http://[::1]:4000", "http://[::1]:4000", false},
      {"http://mastodon.social", "", true},
      {"   ", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    auto typed = read_typed_instance_url(c.answer);
    EXPECT_EQ(typed.url, c.url) << "'" << c.answer << "'";
    EXPECT_EQ(!typed.refusal.empty(), c.refused) << "'" << c.answer << "'";
  }
}

}  // namespace
}  // namespace quelto
