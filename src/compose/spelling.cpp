#include "compose/spelling.h"

#include <enchant.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unordered_set>

#include "base/regex.h"
#include "models/html_text.h"

namespace quelto {

namespace {

// What the check never looks at, taken out in this order: links, "www."
// names, @handles, #tags.
const std::vector<Regex>& skipped_patterns() {
  // Built once, on the first call, as a function-local static.
  static const std::vector<Regex> kPatterns = [] {
    std::vector<Regex> made;
    made.emplace_back(R"(https?://\S+)");
    made.emplace_back(R"(www\.\S+)");
    made.emplace_back(R"(@\w+)");
    made.emplace_back(R"(#\w+)");
    return made;
  }();
  return kPatterns;
}

const Regex& word_pattern() {
  // Only ASCII letters and apostrophes form a checked word, so digits and non-ASCII letters split
  // or end words.
  static const Regex kPattern(R"(\b[a-zA-Z']+\b)");
  return kPattern;
}

// The text with the skipped parts taken out, and for each byte left the
// place it came from.
struct CleanedText {
  std::string text;
  // origin[i] is the index in the original text of text[i]; both always have the same length.
  std::vector<std::size_t> origin;
};

CleanedText clean(std::string_view text) {
  // Starts as the identity map: byte i came from place i.
  CleanedText current{std::string(text), std::vector<std::size_t>(text.size())};
  std::iota(current.origin.begin(), current.origin.end(), std::size_t{0});
  // Each pattern runs on what the previous one left, and origin carries the original places
  // through. For "hi @bob ok", "@bob" at 3..7 is removed, leaving "hi  ok" with origin
  // 0,1,2,7,8,9.
  for (const Regex& pattern : skipped_patterns()) {
    CleanedText next;
    std::size_t pos = 0;
    auto keep = [&](std::size_t from, std::size_t to) {
      next.text.append(current.text, from, to - from);
      next.origin.insert(next.origin.end(), current.origin.begin() + static_cast<std::ptrdiff_t>(from),
                         current.origin.begin() + static_cast<std::ptrdiff_t>(to));
    };
    for (const auto& match : pattern.find_all(current.text)) {
      keep(pos, match.start());
      pos = match.end();
    }
    keep(pos, current.text.size());
    current = std::move(next);
  }
  return current;
}

// For each byte of `text`, whether the check skipped it.
std::vector<bool> skipped_bytes(std::string_view text) {
  // Every byte starts as skipped, and each byte that survived cleaning is then cleared.
  std::vector<bool> skipped(text.size(), true);
  for (std::size_t at : clean(text).origin) skipped[at] = false;
  return skipped;
}

// True if any byte in the half-open range [start, end) was removed by cleaning.
bool touches_skipped(const std::vector<bool>& skipped, std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i) {
    if (skipped[i]) return true;
  }
  return false;
}

// Folds ASCII letters only; bytes of multi-byte UTF-8 characters pass through unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string whole_word_pattern(std::string_view word) {
  return "\\b" + Regex::escape(word) + "\\b";
}

// The locale's language and region: "en_GB.UTF-8" -> "en_GB".
std::string tag_of_locale(std::string_view locale) {
  // Cuts at the first '.' or '@': "de_DE@euro" gives "de_DE", and a locale with neither is kept
  // whole. "C" and "POSIX" name no language and give an empty tag.
  const std::string_view tag = locale.substr(0, locale.find_first_of(".@"));
  if (tag == "C" || tag == "POSIX") return {};
  return std::string(tag);
}

class EnchantDictionary : public SpellDictionary {
 public:
  // Owns both handles; the destructor frees the dictionary before the broker that made it.
  EnchantDictionary(EnchantBroker* broker, EnchantDict* dict) : broker_(broker), dict_(dict) {}
  ~EnchantDictionary() override {
    enchant_broker_free_dict(broker_, dict_);
    enchant_broker_free(broker_);
  }
  EnchantDictionary(const EnchantDictionary&) = delete;
  EnchantDictionary& operator=(const EnchantDictionary&) = delete;

  bool check(const std::string& word) override {
    // Negative is Enchant's own failure: the word is let be rather than
    // reported as wrong.
    return enchant_dict_check(dict_, word.c_str(), static_cast<ssize_t>(word.size())) <= 0;
  }

  std::vector<std::string> suggest(const std::string& word) override {
    std::size_t count = 0;
    // Enchant returns `count` strings, which are copied out and then freed through the same
    // dictionary.
    char** found = enchant_dict_suggest(dict_, word.c_str(), static_cast<ssize_t>(word.size()), &count);
    std::vector<std::string> out;
    if (!found) return out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (found[i]) out.emplace_back(found[i]);
    }
    enchant_dict_free_string_list(dict_, found);
    return out;
  }

 private:
  EnchantBroker* broker_;
  EnchantDict* dict_;
};

}  // namespace

std::vector<std::string> dictionary_tags(const std::function<const char*(const char*)>& getenv) {
  std::vector<std::string> tags;
  // Only the first variable that is set and non-empty is read. If its tag is empty, as with
  // LC_MESSAGES="C", LANG is not consulted and only the fallbacks remain.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (!value || !*value) continue;
    std::string tag = tag_of_locale(value);
    if (!tag.empty()) tags.push_back(std::move(tag));
    break;
  }
  // Fallbacks are added only when missing, so an "en_US" locale gives {"en_US", "en"} with no
  // duplicate.
  for (const char* fallback : {"en_US", "en"}) {
    if (std::find(tags.begin(), tags.end(), fallback) == tags.end()) tags.emplace_back(fallback);
  }
  return tags;
}

std::vector<std::string> dictionary_tags() {
  return dictionary_tags([](const char* name) { return std::getenv(name); });
}

std::unique_ptr<SpellDictionary> open_spell_dictionary(const std::vector<std::string>& tags) {
  EnchantBroker* broker = enchant_broker_init();
  if (!broker) return nullptr;
  for (const std::string& tag : tags) {
    // Tags Enchant reports as absent are skipped before any request is made.
    if (tag.empty() || enchant_broker_dict_exists(broker, tag.c_str()) != 1) continue;
    if (EnchantDict* dict = enchant_broker_request_dict(broker, tag.c_str())) {
      return std::make_unique<EnchantDictionary>(broker, dict);
    }
  }
  // No tag gave a dictionary; start_spell_check turns the null result into kSpellCheckUnavailable.
  enchant_broker_free(broker);
  return nullptr;
}

std::unique_ptr<SpellDictionary> open_spell_dictionary() {
  return open_spell_dictionary(dictionary_tags());
}

std::vector<std::string> words_to_check(std::string_view text) {
  const CleanedText cleaned = clean(text);
  std::vector<std::string> words;
  for (const auto& match : word_pattern().find_all(cleaned.text)) words.emplace_back(match.str());
  return words;
}

std::vector<std::string> misspelled_words(std::string_view text, SpellDictionary& dictionary) {
  std::vector<std::string> rejected;
  std::unordered_set<std::string> seen;
  for (std::string& word : words_to_check(text)) {
    // Deduplication by ASCII lowercase runs before the length test, so "Teh" and "teh" are checked
    // and reported once, as first written. Single letters are marked seen but never checked.
    if (!seen.insert(ascii_lower(word)).second) continue;
    if (word.size() < 2) continue;
    if (!dictionary.check(word)) rejected.push_back(std::move(word));
  }
  return rejected;
}

SpellCheckStart start_spell_check(std::string_view text, SpellDictionary* dictionary) {
  SpellCheckStart out;
  if (!dictionary) {
    out.spoken = kSpellCheckUnavailable;
    return out;
  }
  // Empty or whitespace-only text is reported without consulting the dictionary.
  if (trim_unicode(text).empty()) {
    out.spoken = kNoTextToCheck;
    return out;
  }
  out.misspelled = misspelled_words(text, *dictionary);
  if (out.misspelled.empty()) out.spoken = kNoSpellingErrors;
  return out;
}

std::string replace_first_word(std::string_view text, std::string_view word, std::string_view replacement) {
  if (word.empty()) return std::string(text);
  // Case-sensitive whole-word match. For the word "bob" in "@bob bob", the first match at 1..4
  // lies inside the removed handle, so only the second "bob" is replaced.
  const Regex pattern(whole_word_pattern(word));
  const std::vector<bool> skipped = skipped_bytes(text);
  for (const auto& match : pattern.find_all(text)) {
    if (touches_skipped(skipped, match.start(), match.end())) continue;
    std::string out(text.substr(0, match.start()));
    out.append(replacement);
    out.append(text.substr(match.end()));
    return out;
  }
  return std::string(text);
}

std::string replace_every_word(std::string_view text, std::string_view word, std::string_view replacement) {
  if (word.empty()) return std::string(text);
  // Caseless, so "Teh", "teh" and "TEH" are all replaced.
  const Regex pattern(whole_word_pattern(word), Regex::ignore_case);
  const std::vector<bool> skipped = skipped_bytes(text);
  const std::string wanted = ascii_lower(word);
  // Caseless matching knows more of Unicode than the listed word's ASCII
  // letter cases (the Kelvin sign matches "k"); only those cases count.
  return pattern.replace_all(text, [&](const Regex::Match& match) {
    // A match that differs beyond ASCII case, or that lies in a skipped part, is put back
    // unchanged.
    if (ascii_lower(match.str()) != wanted || touches_skipped(skipped, match.start(), match.end())) {
      return std::string(match.str());
    }
    return std::string(replacement);
  });
}

SpellCheckSession::SpellCheckSession(SpellDictionary& dictionary, std::vector<std::string> misspelled,
                                     std::string text)
    : dictionary_(dictionary), misspelled_(std::move(misspelled)), text_(std::move(text)) {}

const std::string& SpellCheckSession::current_word() const {
  // Finished sessions yield this empty string, which makes announcement() start with ", ".
  static const std::string kNone;
  return finished() ? kNone : misspelled_[index_];
}

std::string SpellCheckSession::announcement() const {
  return current_word() + ", " + std::to_string(remaining()) + " remaining";
}

std::vector<std::string> SpellCheckSession::suggestions() const {
  if (finished()) return {};
  // A failing or throwing suggest gives no suggestions rather than ending the session; the list is
  // capped at kMaxSuggestions.
  try {
    std::vector<std::string> found = dictionary_.suggest(current_word());
    if (found.size() > kMaxSuggestions) found.resize(kMaxSuggestions);
    return found;
  } catch (...) {
    return {};
  }
}

void SpellCheckSession::replace(std::string_view replacement) {
  if (finished()) return;
  // An empty replacement leaves the text alone but still moves on, just as ignore() does.
  if (!replacement.empty()) text_ = replace_first_word(text_, current_word(), replacement);
  ++index_;
}

void SpellCheckSession::replace_all(std::string_view replacement) {
  if (finished()) return;
  if (!replacement.empty()) text_ = replace_every_word(text_, current_word(), replacement);
  ++index_;
}

void SpellCheckSession::ignore() {
  if (!finished()) ++index_;
}

void SpellCheckSession::ignore_all() {
  if (finished()) return;
  const std::string shown = ascii_lower(current_word());
  // The current word and its case variants are erased rather than stepped past, so the next word
  // slides into index_, which is left as it is.
  std::erase_if(misspelled_, [&](const std::string& word) { return ascii_lower(word) == shown; });
}

}  // namespace quelto
