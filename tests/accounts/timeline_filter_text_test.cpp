// The local filter's text test ignores letter case in every script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/timeline_filter.h"

namespace quelto {
namespace {

// The author's handle and display name use accented and Greek letters, so matches on the handle
// and the name are also tested beyond plain ASCII.
TEST(TimelineFilterText, CaseIsIgnoredInEveryScript) {
  auto author = std::make_shared<UniversalUser>(UniversalUser{
      .id = "2", .acct = "zoë@bücher.example", .username = "zoë", .display_name = "Ζωή Παπαδοπούλου"});
  struct Case {
    std::string body;
    std::string text;
    bool shown;
  };
  // The rows cover accented Latin, Greek, Cyrillic, and German sharp s against "SS" in both
  // directions, so case folding may change a word's length. Accents are kept, not stripped:
  // "ecole" misses "école", and "zoe" misses "zoë".
  const std::vector<Case> cases = {
      {"Rentrée à l'ÉCOLE demain", "école", true},  {"Rentrée à l'école demain", "ÉCOLE", true},
      {"Rentrée à l'ecole demain", "école", false}, {"ΣΟΦΙΑ και γνώση", "σοφια", true},
      {"Die STRASSE ist gesperrt", "straße", true}, {"Die Straße ist gesperrt", "STRASSE", true},
      {"МОСКВА сегодня", "москва", true},           {"nothing in the body", "ΖΩΉ", true},  // the display name
      {"nothing in the body", "ZOË@BÜCHER", true},                                         // the handle
      {"nothing in the body", "zoe", false},
  };
  // Each case builds a fresh post with the same author; only the body and the search text change.
  for (const auto& c : cases) {
    UniversalStatus post{.id = "1", .account = author, .content = "<p>" + c.body + "</p>", .text = c.body};
    TimelineFilterSettings settings;
    settings.text = c.text;
    EXPECT_EQ(should_show_status(post, settings, "1"), c.shown) << c.body << " / " << c.text;
  }
}

}  // namespace
}  // namespace quelto
