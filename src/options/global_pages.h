#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sound/audio_output.h"

namespace quelto {

class Config;

// --- the fixed rows of the global options pages ------------------------------------

// One row of a choice: what it shows and the word stored for it.
struct WordChoice {
  std::string label;
  std::string word;
};
// Content warnings: "hide", "show", "ignore".
const std::vector<WordChoice>& cw_mode_choices();
// Dark mode: "off", "on", "auto".
const std::vector<WordChoice>& dark_mode_choices();
// The AI service: "none", "openai", "gemini".
const std::vector<WordChoice>& ai_service_choices();
const std::vector<std::string>& openai_models();
const std::vector<std::string>& gemini_models();

// The row whose word is `word`; the first row for any other word.
std::size_t choice_row(const std::vector<WordChoice>& rows, const std::string& word);
// The row holding `name`; the first row when it is not listed.
std::size_t list_row(const std::vector<std::string>& rows, const std::string& name);

// The confirmation switches in the order the page shows and stores them:
// (label, preference key).
const std::vector<std::pair<std::string, std::string>>& confirmation_switches();

// --- templates and placeholder menus -------------------------------------------------

enum class PlaceholderKind { status, quote, boost, user, notification, none };

// One template field of the Templates page.
struct TemplateField {
  std::string label;  // also the field's accessible name
  std::string key;    // its preference key
  PlaceholderKind kind;
};
// The seven template fields in page order.
const std::vector<TemplateField>& template_fields();

struct Placeholder {
  std::string text;         // "$text$"
  std::string description;  // "Post text content"
};
// The entries of a kind's menu, in order; none for `none`.
const std::vector<Placeholder>& placeholders(PlaceholderKind kind);
// "<placeholder> - <description>".
std::string placeholder_menu_label(const Placeholder& entry);

// A field's text after writing `placeholder` at the caret `caret` (counted
// in characters), and the caret right after it.
struct Insertion {
  std::string text;
  long caret = 0;
};
Insertion insert_placeholder(const std::string& text, long caret, const std::string& placeholder);
// Characters (not bytes) in UTF-8 text.
long character_count(const std::string& text);

// --- the keymap list ----------------------------------------------------------------

// "default", then the names of the ".keymap" files of `working/keymaps` and
// then of `confpath/keymaps`, each in the folder's own order, names that
// begin with a dot, "default" and names already listed left out.
std::vector<std::string> available_keymaps(const std::filesystem::path& working,
                                           const std::filesystem::path& confpath);

// --- output devices -----------------------------------------------------------------

// The devices the Audio page lists; the single (1, "Default audio device")
// when none could be read.
std::vector<sound::OutputDevice> audio_page_devices(std::vector<sound::OutputDevice> listed);
// The row of the stored device number; the first row when none matches.
std::size_t device_row(const std::vector<sound::OutputDevice>& devices, int stored);

}  // namespace quelto
