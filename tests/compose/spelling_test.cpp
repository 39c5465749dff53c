/*
 * Tests the spelling module: which words of a text are picked for checking, lookups and
 * suggestions from an installed English dictionary, how locale variables become dictionary tags,
 * whole-word replacement, and the session that walks through the misspelled words one at a time.
 * Some tests open the real en_US dictionary through a fixture that fails in SetUp when it cannot
 * be opened. The session tests use a stub dictionary that rejects every word and returns twelve
 * numbered suggestions, so counts and order are known in advance.
 */
#include "compose/spelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace quelto {
namespace {

using Words = std::vector<std::string>;

// The Debian English dictionary the set-up installs.
class RealDictionaryTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops the test before its body runs, so every test in this fixture can
  // dereference dictionary_ without a null check.
  void SetUp() override {
    dictionary_ = open_spell_dictionary({"en_US"});
    ASSERT_TRUE(dictionary_) << "hunspell-en-us is not installed";
  }
  std::unique_ptr<SpellDictionary> dictionary_;
};

// Each case pairs a text with the exact words, in order, that words_to_check hands on. An
// apostrophe inside a word stays ("don't") while a leading or trailing one is dropped ("dogs'",
// "'tis"). Words with non-ASCII letters, digits or underscores, links, handles and tags give
// nothing, and tabs and newlines separate words like spaces do.
TEST(SpellingWords, TheWordsThatAreLookedAt) {
  const std::vector<std::pair<std::string, Words>> cases = {
      {"don't stop", {"don't", "stop"}},
      {"the dogs' bowls", {"the", "dogs", "bowls"}},
      {"'tis so", {"tis", "so"}},
      {"café 2nd snake_case naïve", {}},
      {"see https://tehh.example/teh?x=1 and www.tehh.example too", {"see", "and", "too"}},
      {"http://a.b/c", {}},
      {"hi @tehh and #tehh, ok", {"hi", "and", "ok"}},
      {"#café @zoë_x tail", {"tail"}},  // handles and tags of any script
      // Only the user and the server's first label go; the rest is read.
      {"@bob@mastodon.social", {"social"}},
      {"Ünïcode wörds and Ελληνικά", {"and"}},
      {"one\ntwo\tthree", {"one", "two", "three"}},
  };
  // The text is streamed with each failure so the failing case can be told apart from the others.
  for (const auto& [text, words] : cases) EXPECT_EQ(words_to_check(text), words) << text;
}

// Checks the dictionary directly, then through a session, whose list is capped at kMaxSuggestions
// and must still contain "the".
TEST_F(RealDictionaryTest, TehIsRejectedAndTheIsSuggested) {
  EXPECT_FALSE(dictionary_->check("teh"));
  EXPECT_TRUE(dictionary_->check("the"));
  const Words suggestions = dictionary_->suggest("teh");
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "the"), suggestions.end());

  SpellCheckSession session(*dictionary_, {"teh"}, "teh");
  const Words shown = session.suggestions();
  EXPECT_LE(shown.size(), kMaxSuggestions);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "the"), shown.end());
}

// spoken is the sentence announced when the check starts, or nullopt when there are words to step
// through. misspelled keeps each word once, in order of first appearance and with its first
// spelling, so "Teh", "teh" and "TEH" give only "Teh". Text that is only whitespace, including a
// no-break space, counts as no text at all.
TEST_F(RealDictionaryTest, WhatTheCheckFindsAndSays) {
  struct Case {
    std::string text;
    std::optional<std::string> spoken;
    Words misspelled;
  };
  const std::vector<Case> cases = {
      {"", kNoTextToCheck, {}},
      {" \n\t\u00a0 ", kNoTextToCheck, {}},
      {"https://tehh.example/qqzx www.qqzx.example @qqzx #qqzxq", kNoSpellingErrors, {}},
      {"café 2nd snake_case", kNoSpellingErrors, {}},
      {"Teh cat saw teh dog and TEH bird", std::nullopt, {"Teh"}},
      {"teh qqzx teh xzzq", std::nullopt, {"teh", "qqzx", "xzzq"}},
      {"I saw a q here", kNoSpellingErrors, {}},  // one letter is let be
  };
  for (const auto& c : cases) {
    const SpellCheckStart start = start_spell_check(c.text, dictionary_.get());
    EXPECT_EQ(start.spoken, c.spoken) << c.text;
    EXPECT_EQ(start.misspelled, c.misspelled) << c.text;
  }
}

// Unknown tags and an empty tag list both give null, and starting a check with a null dictionary
// returns the install sentence with no words.
TEST(SpellingDictionary, NoDictionaryGivesTheSentenceNotACrash) {
  EXPECT_EQ(open_spell_dictionary({"xx_YY", "zz"}), nullptr);
  EXPECT_EQ(open_spell_dictionary({}), nullptr);
  const SpellCheckStart start = start_spell_check("teh", nullptr);
  EXPECT_EQ(start.spoken, "Spell check not available. Install enchant library.");
  EXPECT_TRUE(start.misspelled.empty());
}

// dictionary_tags reads variables through the injected getenv, so the process environment is never
// touched. LC_ALL wins over LANG, an empty LC_ALL falls through to LC_MESSAGES, and the encoding
// and "@euro" modifier are cut off. C, POSIX and an unset locale add no tag of their own, and
// en_US is not repeated when it is the locale. en_US, then en, always close the list.
TEST(SpellingDictionary, TagsComeFromTheLocaleThenEnglish) {
  struct Case {
    std::map<std::string, std::string> env;
    Words tags;
  };
  const std::vector<Case> cases = {
      {{{"LANG", "en_GB.UTF-8"}}, {"en_GB", "en_US", "en"}},
      {{{"LC_ALL", "de_AT.UTF-8@euro"}, {"LANG", "fr_FR.UTF-8"}}, {"de_AT", "en_US", "en"}},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "pt_BR"}, {"LANG", "fr_FR"}}, {"pt_BR", "en_US", "en"}},
      {{{"LANG", "en_US.UTF-8"}}, {"en_US", "en"}},
      {{{"LANG", "C.UTF-8"}}, {"en_US", "en"}},
      {{{"LANG", "POSIX"}}, {"en_US", "en"}},
      {{}, {"en_US", "en"}},
  };
  for (const auto& c : cases) {
    // A variable missing from the case's map gives null, as std::getenv does for an unset
    // variable.
    auto getenv = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(dictionary_tags(getenv), c.tags);
  }
  // A locale without a dictionary falls back to English.
  EXPECT_NE(open_spell_dictionary({"xx_YY", "en_US", "en"}), nullptr);
}

// Each case gives the text after replacing only the first whole-word match and after replacing
// every match. "tehran", "steh" and "teh_x" are not whole words. The word matches in any letter
// case, but the replacement goes in exactly as typed, so "\\1", "$0" and "$&" are not expanded.
// The Kelvin sign does not fold to "K", and "dont" is not a match for "don't".
TEST(SpellingReplace, WholeWordsOnly) {
  struct Case {
    std::string text, word, replacement;
    std::string first, every;
  };
  const std::vector<Case> cases = {
      {"teh cat, teh dog, teh end", "teh", "the", "the cat, teh dog, teh end", "the cat, the dog, the end"},
      {"tehran teh steh teh_x", "teh", "the", "tehran the steh teh_x", "tehran the steh teh_x"},
      // The list showed "Teh" for every letter case of it; all of them go,
      // and the replacement stays as typed.
      {"Teh cat and teh dog and TEH bird", "Teh", "the", "the cat and teh dog and TEH bird",
       "the cat and the dog and the bird"},
      {"teh teh", "teh", "a\\1$0$&\\", "a\\1$0$&\\ teh", "a\\1$0$&\\ a\\1$0$&\\"},
      // Links, handles and tags were never checked and are left as they are.
      {"see https://teh.example/teh @teh #teh www.teh.example teh", "teh", "the",
       "see https://teh.example/teh @teh #teh www.teh.example the",
       "see https://teh.example/teh @teh #teh www.teh.example the"},
      {"don't dont", "don't", "do not", "do not dont", "do not dont"},
      {"kat \u212Aat", "kat", "cat", "cat \u212Aat", "cat \u212Aat"},  // the Kelvin sign is no "K"
      {"café teh", "teh", "thé", "café thé", "café thé"},
      {"nothing here", "teh", "the", "nothing here", "nothing here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_first_word(c.text, c.word, c.replacement), c.first) << c.text;
    EXPECT_EQ(replace_every_word(c.text, c.word, c.replacement), c.every) << c.text;
  }
}

// A dictionary that knows what it is told, for the dialog's steps.
class ListDictionary : public SpellDictionary {
 public:
  // When set, suggest throws, to show that a session turns a failing lookup into an empty list.
  bool fail_suggestions = false;
  bool check(const std::string&) override { return false; }
  std::vector<std::string> suggest(const std::string& word) override {
    if (fail_suggestions) throw std::runtime_error("no suggestions");
    Words out;
    // Twelve suggestions, more than the ten the session shows, so the cap can be seen.
    for (int i = 0; i < 12; ++i) out.push_back(word + std::to_string(i));
    return out;
  }
};

// The announcement counts the current word among those remaining. Trace: replace_all turns all
// three "teh" into "the". The empty replacement leaves "qqzx" as it is. "x\\$1" then replaces
// "xzzq" literally, which gives "the qqzx the x\\$1 the".
TEST(SpellingSession, StepsThroughTheWordsCountingDown) {
  ListDictionary dictionary;
  SpellCheckSession session(dictionary, {"teh", "qqzx", "xzzq"}, "teh qqzx teh xzzq teh");
  EXPECT_EQ(session.announcement(), "teh, 3 remaining");
  EXPECT_EQ(session.suggestions().size(), 10u) << "the first ten";
  EXPECT_EQ(session.suggestions().front(), "teh0");
  session.replace_all("the");
  EXPECT_EQ(session.announcement(), "qqzx, 2 remaining");
  session.replace("");  // an empty replacement moves on unchanged
  EXPECT_EQ(session.announcement(), "xzzq, 1 remaining");
  session.replace("x\\$1");
  EXPECT_TRUE(session.finished());
  EXPECT_EQ(session.remaining(), 0u);
  EXPECT_EQ(session.text(), "the qqzx the x\\$1 the");

  // The same stub, now throwing. A new session must still be built and must give no suggestions.
  dictionary.fail_suggestions = true;
  SpellCheckSession failing(dictionary, {"teh"}, "teh");
  EXPECT_TRUE(failing.suggestions().empty());
}

// replace changes only the first of the three "teh" and moves on to "qqzx". ignore_all then drops
// "qqzx" from the list, leaving {"teh", "xzzq"}, and the text is unchanged by ignoring.
TEST(SpellingSession, ReplaceTakesTheFirstOccurrenceAndIgnoreAllMovesOnAsIgnore) {
  ListDictionary dictionary;
  SpellCheckSession session(dictionary, {"teh", "qqzx", "xzzq"}, "teh teh teh qqzx xzzq");
  session.replace("the");
  EXPECT_EQ(session.text(), "the teh teh qqzx xzzq");
  session.ignore_all();
  EXPECT_EQ(session.current_word(), "xzzq");
  EXPECT_EQ(session.announcement(), "xzzq, 1 remaining");
  EXPECT_EQ(session.misspelled(), (Words{"teh", "xzzq"}));
  session.ignore();
  EXPECT_TRUE(session.finished());
  EXPECT_EQ(session.text(), "the teh teh qqzx xzzq");
}

}  // namespace
}  // namespace quelto
