/*
 * Checks fold_case, which turns texts that differ only in case into the same folded text in every
 * script it is given, including sharp s, decomposed accents and the Kelvin sign. It also checks
 * that it lowers only what has case. Digits, punctuation, CJK text, emoji and the bytes of text
 * that is not UTF-8 pass through unchanged, and accents still tell words apart.
 */
#include "base/case_fold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelto {
namespace {

TEST(CaseFold, TextsThatDifferOnlyInCaseFoldAlikeInEveryScript) {
  struct Case {
    const char* what;
    std::string a;
    std::string b;
  };
  const std::vector<Case> cases = {
      {"ASCII", "Mastodon", "mASTODON"},
      {"French accents", "ÉCOLE", "école"},
      {"Greek, with the final sigma", "ΣΟΦΙΑ ΚΑΙ ΛΟΓΟΣ", "σοφια και λογος"},
      {"German sharp s", "STRASSE", "straße"},
      {"Cyrillic", "МОСКВА", "москва"},
      {"Armenian", "ՀԱՅԱՍՏԱՆ", "հայաստան"},
      {"a decomposed accent against a composed one",
       "E\xCC\x81"
       "cole",
       "\xC3\xA9"
       "cole"},
      {"the Kelvin sign", "\xE2\x84\xAA", "k"},
  };
  // Each pair is compared only after folding both sides, so any failure is labelled with the
  // case's description.
  for (const auto& c : cases) EXPECT_EQ(fold_case(c.a), fold_case(c.b)) << c.what;
}

TEST(CaseFold, FoldedTextKeepsWhatHasNoCase) {
  struct Case {
    std::string text;
    std::string folded;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"@Ann@Example.Social", "@ann@example.social"},
      {"ÉCOLE", "école"},
      {"Straße", "strasse"},
      {"日本語 テキスト 123 🐘", "日本語 テキスト 123 🐘"},
      // Not UTF-8: the ASCII letters are lowered, the other bytes kept.
      {"Caf\xE9 NOIR", "caf\xE9 noir"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_case(c.text), c.folded) << c.text;
  // Folding is about case alone: accents are not stripped, so these two words must stay different.
  EXPECT_NE(fold_case("école"), fold_case("ecole")) << "accents still count";
}

}  // namespace
}  // namespace quelto
