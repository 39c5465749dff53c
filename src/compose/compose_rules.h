#pragma once

// What the compose window decides, without a display: which controls a mode
// and a network get, what they start with, the title while typing, and the
// form handed to a send once the user presses Send.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/compose_form.h"
#include "compose/send.h"
#include "models/status.h"

namespace quelto {

class Account;

// --- the tables ----------------------------------------------------------------

// One post language: what the Language choice shows, and the ISO 639-1 code
// sent (none for "Auto-detect", the first row).
struct LanguageChoice {
  std::string label;
  std::optional<std::string> code;
};
// "Auto-detect" and 30 languages, in the order the choice shows them.
const std::vector<LanguageChoice>& language_choices();

// One row of the Visibility choice: its label and the value the server gets.
struct VisibilityChoice {
  std::string label;
  std::string value;
};
// "Public", "Unlisted", "Followers Only", "Direct Message".
const std::vector<VisibilityChoice>& visibility_choices();

// --- the account as the window sees it ----------------------------------------

// What the window needs of its account besides the feature checks.
struct ComposeAccountFacts {
  int max_chars = 500;
  std::string default_visibility = "public";
  std::string footer{};
};
ComposeAccountFacts compose_facts_of(Account& account);

// --- which controls exist --------------------------------------------------------

// The controls a mode and a network give the window (the text field, the
// buttons Spell Check, Send and Cancel and User Autocomplete always exist).
struct ComposeControls {
  bool recipient = false;      // "Recipient" (message)
  bool original_post = false;  // "Original post" (reply, quote)
  bool visibility = false;
  bool content_warning = false;
  bool language = false;
  bool media = false;
  bool schedule = false;
  bool poll = false;
  bool thread = false;
};
using FeatureCheck = std::function<bool(std::string_view feature)>;
ComposeControls compose_controls(std::string_view mode, const FeatureCheck& supports);

// --- the text ------------------------------------------------------------------------

// The limit the title shows: 10000 for a message, else the account's.
int max_length_for(std::string_view mode, int account_max_chars);

// The window title for a text of `length` code points.
struct ComposeTitle {
  std::string title;        // "reply - 12 of 500 characters (2 Percent)"
  int percent = 0;          // cut toward zero; 0 for an empty text or no limit
  bool over_limit = false;  // the limit is above 0 and the text exceeds it
};
ComposeTitle compose_title(std::string_view mode, std::size_t length, int limit);
inline ComposeTitle compose_title_for_text(std::string_view mode, const std::string& text, int limit) {
  return compose_title(mode, code_point_count(text), limit);
}

// The text an edit starts from: the post's markup made editable, mentions as
// full handles.
std::string edit_text_of(const UniversalStatus& post);

// The main text field's first value and where the cursor stands in it (in
// code points): the initial text, then a blank and the footer unless the
// text already ends with the footer; the cursor before the footer.
struct InitialText {
  std::string text;
  std::size_t cursor = 0;
};
InitialText text_with_footer(const std::string& initial, const std::string& footer);
// The first value for a mode: a message starts empty (its recipient has its
// own field) with the footer; an edit starts from the post's text.
InitialText initial_text(std::string_view mode, const std::string& inittext, const UniversalStatus* post,
                         const std::string& footer);

// The "Original post" field: the author's display name (the acct when it is
// empty), ": " and the post's plain text (its markup stripped when it has
// none).
std::string original_post_text(const UniversalStatus& post);

// The content warning a reply or an edit starts with; empty otherwise.
std::string initial_content_warning(std::string_view mode, const UniversalStatus* post);

// The Visibility row to select: the post's own visibility in a reply or an
// edit, else the account's default; a value outside the four rows is row 0.
int visibility_row(std::string_view mode, const UniversalStatus* post, std::string_view account_default);

// The post's language as the network reports it, if any.
std::optional<std::string> post_language(const UniversalStatus& post);
// The Language row to select: a reply or an edit starts from the post's
// language, else (no language there, or another mode) from the preference;
// the first row with that code, else row 0.
int language_row(std::string_view mode, const UniversalStatus* post,
                 const std::optional<std::string>& default_language);

// --- keys ----------------------------------------------------------------------------------

// What the main Return key does in the text field.
enum class ReturnKey { send, line_break };
ReturnKey return_key_action(bool ctrl_enter_to_send, bool control_down, bool any_modifier);

// --- media -----------------------------------------------------------------------------------

// The file's name without its folder.
std::string file_name_of(std::string_view path);
// The media list's line: "a.png - cat..." (the first 30 characters of the
// alt text), or the name alone without alt text.
std::string media_line(const MediaAttachment& attachment);
inline constexpr const char* kMediaFileFilter =
    "Image files (*.jpg;*.jpeg;*.png;*.gif;*.webp)|*.jpg;*.jpeg;*.png;*.gif;*.webp|"
    "Video files (*.mp4;*.webm;*.mov)|*.mp4;*.webm;*.mov|"
    "Audio files (*.mp3;*.ogg;*.wav;*.flac)|*.mp3;*.ogg;*.wav;*.flac|"
    "All files (*.*)|*.*";
std::string too_many_attachments_text();  // "Maximum of 4 attachments allowed"

// --- schedule ----------------------------------------------------------------------------------

// The schedule row's first values: the local date and time one hour after
// `now` (minutes cut), the date moving on with it past midnight.
ScheduleChoice default_schedule(std::chrono::system_clock::time_point now);

// --- the form ----------------------------------------------------------------------------------

// What the window's controls hold at Send, as plain values. A control the
// window lacks has its `has_` flag false.
struct ComposeInputs {
  std::string mode = "post";
  std::string text{};
  std::string recipient{};
  bool has_visibility = false;
  int visibility_row = 0;
  bool has_content_warning = false;
  std::string content_warning{};
  bool has_language = false;
  int language_row = 0;
  bool has_media_list = false;
  std::vector<MediaAttachment> media{};
  bool has_schedule_box = false;
  bool schedule_checked = false;
  ScheduleChoice schedule{};
  std::optional<PollSettings> poll{};
  bool has_thread = false;
  bool thread_checked = false;
  StatusPtr status{};
};
ComposeForm gather_form(const ComposeInputs& inputs);

// The text field after a post of a thread was sent (the initial text and
// the footer again, the cursor after the initial text).
inline InitialText thread_reset_text(const std::string& inittext, const std::string& footer) {
  return text_with_footer(inittext, footer);
}

}  // namespace quelto
