#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto {

// The compose window's spell check without a display: which dictionary,
// which words are looked at, and the working copy the dialog corrects.

// A dictionary the words are checked against.
class SpellDictionary {
 public:
  virtual ~SpellDictionary() = default;
  virtual bool check(const std::string& word) = 0;
  // The dictionary's suggestions, best first. May throw.
  virtual std::vector<std::string> suggest(const std::string& word) = 0;
};

// The language tags tried, in order: the user's locale as language and
// region ("en_GB", from LC_ALL, LC_MESSAGES or LANG, whichever is set
// first, without its encoding or modifier), then "en_US" and "en".
// `getenv` reads one variable (null when unset).
std::vector<std::string> dictionary_tags(const std::function<const char*(const char*)>& getenv);
std::vector<std::string> dictionary_tags();

// Opens, through Enchant, the first of `tags` that has a dictionary; null
// when none has one or Enchant fails.
std::unique_ptr<SpellDictionary> open_spell_dictionary(const std::vector<std::string>& tags);
std::unique_ptr<SpellDictionary> open_spell_dictionary();

inline constexpr const char* kSpellCheckUnavailable = "Spell check not available. Install enchant library.";
inline constexpr const char* kNoTextToCheck = "No text to check";
inline constexpr const char* kNoSpellingErrors = "No spelling errors found";
inline constexpr const char* kSpellCheckComplete = "Spell check complete";
inline constexpr std::size_t kMaxSuggestions = 10;

// The words of `text` that are looked at, in order: links, "www." names,
// @handles and #tags taken out first, then each run of ASCII letters and
// apostrophes that neither begins nor ends next to another letter of any
// script, a digit or an underscore (apostrophes at its ends left out).
std::vector<std::string> words_to_check(std::string_view text);

// The words `dictionary` rejects, each once whatever its letter case, in
// the form of its first occurrence; words of one character are let be.
std::vector<std::string> misspelled_words(std::string_view text, SpellDictionary& dictionary);

// What pressing Spell Check leads to: a sentence to speak, or the words to
// step through.
struct SpellCheckStart {
  std::optional<std::string> spoken{};
  std::vector<std::string> misspelled{};
};
SpellCheckStart start_spell_check(std::string_view text, SpellDictionary* dictionary);

// The text with the first whole-word occurrence of `word` (matched with
// case) replaced by `replacement` exactly as typed. Occurrences inside
// links, handles and tags, which the check never looked at, are left alone.
std::string replace_first_word(std::string_view text, std::string_view word, std::string_view replacement);
// Every whole-word occurrence of `word` in any letter case (the one listed
// word stood for all of them), outside links, handles and tags.
std::string replace_every_word(std::string_view text, std::string_view word, std::string_view replacement);

// One run of the spell-check dialog: the rejected words, the position of
// the one shown and the working copy of the text. Done hands `text()` back.
class SpellCheckSession {
 public:
  SpellCheckSession(SpellDictionary& dictionary, std::vector<std::string> misspelled, std::string text);

  bool finished() const { return index_ >= misspelled_.size(); }
  // The word shown; empty once finished.
  const std::string& current_word() const;
  // Words left, the shown one included.
  std::size_t remaining() const { return finished() ? 0 : misspelled_.size() - index_; }
  // "teh, 3 remaining"
  std::string announcement() const;
  // The first kMaxSuggestions suggestions for the shown word; none when the
  // look-up fails.
  std::vector<std::string> suggestions() const;

  // Each moves to the next word; an empty replacement changes nothing.
  void replace(std::string_view replacement);
  void replace_all(std::string_view replacement);
  void ignore();
  // Takes every listed word equal to the shown one (letter case aside) out
  // of the list; the word now at the same place is shown.
  void ignore_all();

  const std::string& text() const { return text_; }
  const std::vector<std::string>& misspelled() const { return misspelled_; }

 private:
  SpellDictionary& dictionary_;
  std::vector<std::string> misspelled_;
  std::string text_;
  std::size_t index_ = 0;
};

}  // namespace quelto
