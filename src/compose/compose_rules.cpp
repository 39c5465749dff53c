/*
 * Turns a compose mode ("post", "reply", "quote", "edit" or "message"), the account's facts and an
 * optional post into the window's controls, first values and title, and at Send into a
 * ComposeForm. The code keeps no state beyond the two static tables. visibility_row and
 * language_row return row numbers into these tables, and gather_form maps those rows back to
 * values, so a row picked at opening means the same value at Send. Most functions branch only on
 * the mode string and on null or empty inputs, each with a fixed fallback.
 */
#include "compose/compose_rules.h"

#include <ctime>

#include "accounts/account_session.h"
#include "app/account.h"
#include "base/config.h"
#include "models/html_text.h"

namespace quelto {

namespace {

// Only a reply or an edit starts from the post's own content warning, visibility and language; a
// quote or a new post does not.
bool replies_or_edits(std::string_view mode) {
  return mode == "reply" || mode == "edit";
}

}  // namespace

const std::vector<LanguageChoice>& language_choices() {
  // Row order matters: language_row returns indexes into this table and gather_form reads them
  // back. Row 0 has no code, so it is both Auto-detect and the fallback for any unmatched
  // language.
  static const std::vector<LanguageChoice> kChoices = {
      {"Auto-detect", std::nullopt},
      {"English", "en"},
      {"Spanish", "es"},
      {"French", "fr"},
      {"German", "de"},
      {"Italian", "it"},
      {"Portuguese", "pt"},
      {"Japanese", "ja"},
      {"Chinese", "zh"},
      {"Korean", "ko"},
      {"Russian", "ru"},
      {"Arabic", "ar"},
      {"Hindi", "hi"},
      {"Dutch", "nl"},
      {"Polish", "pl"},
      {"Turkish", "tr"},
      {"Swedish", "sv"},
      {"Danish", "da"},
      {"Norwegian", "no"},
      {"Finnish", "fi"},
      {"Greek", "el"},
      {"Czech", "cs"},
      {"Hungarian", "hu"},
      {"Romanian", "ro"},
      {"Thai", "th"},
      {"Vietnamese", "vi"},
      {"Indonesian", "id"},
      {"Malay", "ms"},
      {"Hebrew", "he"},
      {"Ukrainian", "uk"},
      {"Catalan", "ca"},
  };
  return kChoices;
}

const std::vector<VisibilityChoice>& visibility_choices() {
  // visibility_row falls back to row 0 and gather_form falls back to "public", so the two
  // fallbacks agree only while "public" stays the first row.
  static const std::vector<VisibilityChoice> kChoices = {
      {"Public", "public"},
      {"Unlisted", "unlisted"},
      {"Followers Only", "private"},
      {"Direct Message", "direct"},
  };
  return kChoices;
}

ComposeAccountFacts compose_facts_of(Account& account) {
  ComposeAccountFacts facts;
  // Only a session supplies a character limit and a default visibility; any other Account, a limit
  // of 0 or less, or an empty default keeps the struct's 500 and "public".
  if (auto* session = dynamic_cast<AccountSession*>(&account)) {
    if (session->max_chars > 0) facts.max_chars = session->max_chars;
    if (!session->default_visibility.empty()) facts.default_visibility = session->default_visibility;
  }
  if (Config* prefs = account.preferences()) {
    auto footer = prefs->find("footer");
    // A footer that is missing or not a string stays empty, which text_with_footer treats as no
    // footer.
    if (footer && footer->is_string()) facts.footer = footer->get<std::string>();
  }
  return facts;
}

ComposeControls compose_controls(std::string_view mode, const FeatureCheck& supports) {
  // With no FeatureCheck given, every feature counts as supported.
  auto has = [&](std::string_view feature) { return !supports || supports(feature); };
  const bool message = mode == "message";
  ComposeControls c;
  c.recipient = message;
  c.original_post = mode == "reply" || mode == "quote";
  c.visibility = !message && has("visibility");
  c.content_warning = !message && has("content_warning");
  c.language = !message;
  c.media = !message && has("media_attachments");
  c.schedule = !message && has("scheduling");
  // Polls go with new posts, quotes and edits but not with replies or messages; only a new post or
  // a reply can become a thread.
  c.poll = (mode == "post" || mode == "quote" || mode == "edit") && has("polls");
  c.thread = mode == "post" || mode == "reply";
  return c;
}

int max_length_for(std::string_view mode, int account_max_chars) {
  // A message's limit ignores the account; for other modes an account limit of 0 or less falls
  // back to 500.
  if (mode == "message") return 10000;
  return account_max_chars > 0 ? account_max_chars : 500;
}

ComposeTitle compose_title(std::string_view mode, std::size_t length, int limit) {
  ComposeTitle out;
  // Integer division cuts toward zero: 251 of 500 gives 25100 / 500 = 50. A length of 0 or a limit
  // of 0 leaves percent at 0 and never divides by zero.
  if (length > 0 && limit > 0)
    out.percent = static_cast<int>((length * 100) / static_cast<std::size_t>(limit));
  // A limit of 0 is never exceeded, and a text exactly at the limit is not over.
  out.over_limit = limit > 0 && length > static_cast<std::size_t>(limit);
  out.title.reserve(mode.size() + 48);
  out.title.append(mode);
  out.title += " - ";
  out.title += std::to_string(length);
  out.title += " of ";
  out.title += std::to_string(limit);
  out.title += " characters (";
  out.title += std::to_string(out.percent);
  out.title += " Percent)";
  return out;
}

std::string edit_text_of(const UniversalStatus& post) {
  return html_to_text_for_edit(post.content, &post.mentions);
}

InitialText text_with_footer(const std::string& initial, const std::string& footer) {
  // The cursor is the initial text's code point count, so it stays before the blank and footer
  // added below. For example, "hi" with footer "#tag" gives "hi #tag" with the cursor at 2.
  InitialText out{initial, code_point_count(initial)};
  if (footer.empty()) return out;
  // An edit of a post that was sent with the footer already carries it.
  const std::string_view kept = trim_unicode_right(initial);
  // Only trailing whitespace is ignored in the comparison, and the untrimmed text is what gets
  // returned. "hi #tag  " with footer "#tag" comes back unchanged, with the cursor at 9.
  if (kept.size() >= footer.size() && kept.substr(kept.size() - footer.size()) == footer) return out;
  // The blank is added even to an empty initial text, so "" with footer "#tag" becomes " #tag"
  // with the cursor at 0.
  out.text += ' ';
  out.text += footer;
  return out;
}

InitialText initial_text(std::string_view mode, const std::string& inittext, const UniversalStatus* post,
                         const std::string& footer) {
  // A message ignores both inittext and any post.
  if (mode == "message") return text_with_footer(std::string(), footer);
  // An edit with no post falls through to inittext, like any other mode.
  if (mode == "edit" && post) return text_with_footer(edit_text_of(*post), footer);
  return text_with_footer(inittext, footer);
}

std::string original_post_text(const UniversalStatus& post) {
  std::string author;
  // A post with no account yields ": " followed by the body.
  if (post.account)
    author = post.account->display_name.empty() ? post.account->acct : post.account->display_name;
  // The plain text wins when present; the markup is stripped only when the text is empty.
  const std::string body = post.text.empty() ? strip_html(post.content) : post.text;
  return author + ": " + body;
}

std::string initial_content_warning(std::string_view mode, const UniversalStatus* post) {
  // A missing post, another mode or an absent spoiler gives an empty warning.
  if (!post || !replies_or_edits(mode) || !post->spoiler_text) return {};
  return *post->spoiler_text;
}

int visibility_row(std::string_view mode, const UniversalStatus* post, std::string_view account_default) {
  // An empty account default counts as "public". In a reply or an edit, the post's visibility
  // overrides it, and a value in no row selects row 0.
  std::string wanted = account_default.empty() ? std::string("public") : std::string(account_default);
  if (post && replies_or_edits(mode) && post->visibility) wanted = *post->visibility;
  const auto& rows = visibility_choices();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].value == wanted) return static_cast<int>(i);
  return 0;
}

std::optional<std::string> post_language(const UniversalStatus& post) {
  // A missing field, a non-text field or empty text all give no language.
  Field value = post.read_field("language");
  if (!value) return std::nullopt;
  if (auto text = value->text()) {
    if (!text->empty()) return std::string(*text);
  }
  return std::nullopt;
}

int language_row(std::string_view mode, const UniversalStatus* post,
                 const std::optional<std::string>& default_language) {
  std::optional<std::string> wanted;
  // The post's language takes precedence, and the preference fills in only when the post has none.
  // With neither, row 0 is selected.
  if (post && replies_or_edits(mode)) wanted = post_language(*post);
  if (!wanted) wanted = default_language;
  if (!wanted) return 0;
  const auto& rows = language_choices();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].code && *rows[i].code == *wanted) return static_cast<int>(i);
  return 0;
}

ReturnKey return_key_action(bool ctrl_enter_to_send, bool control_down, bool any_modifier) {
  // With Ctrl+Enter-to-send on, only Control sends, and plain Return or any other modifier inserts
  // a line break. With it off, plain Return sends and any modifier inserts a line break.
  if (ctrl_enter_to_send) return control_down ? ReturnKey::send : ReturnKey::line_break;
  return any_modifier ? ReturnKey::line_break : ReturnKey::send;
}

std::string file_name_of(std::string_view path) {
  // Only '/' counts as a separator, and a path ending in '/' gives an empty name.
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string media_line(const MediaAttachment& attachment) {
  std::string line = file_name_of(attachment.path);
  if (attachment.description.empty()) return line;
  // The first 30 characters, never a part of one.
  std::size_t pos = 0;
  std::size_t taken = 0;
  const std::string_view alt = attachment.description;
  // pos advances by whole UTF-8 sequences; a description of 30 or fewer characters is taken whole.
  while (pos < alt.size() && taken < 30) {
    next_utf8(alt, pos);
    ++taken;
  }
  line += " - ";
  line.append(alt.substr(0, pos));
  // The ellipsis is appended even when the whole description fitted.
  line += "...";
  return line;
}

std::string too_many_attachments_text() {
  return "Maximum of " + std::to_string(kMaxAttachments) + " attachments allowed";
}

ScheduleChoice default_schedule(std::chrono::system_clock::time_point now) {
  // The hour is added before converting, so 23:40 becomes 00:40 of the next day. tm_year counts
  // from 1900 and tm_mon from 0, hence the adjustments below, and seconds are dropped.
  const std::time_t later = std::chrono::system_clock::to_time_t(now + std::chrono::hours(1));
  std::tm local{};
  localtime_r(&later, &local);
  return ScheduleChoice{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

ComposeForm gather_form(const ComposeInputs& in) {
  ComposeForm form;
  form.mode = in.mode;
  form.text = in.text;
  form.status = in.status;
  // A message form carries only mode, text, status and recipient; every other control is ignored
  // even when its flag is set.
  if (in.mode == "message") {
    form.recipient = in.recipient;
    return form;
  }
  if (in.has_visibility) {
    const auto& rows = visibility_choices();
    // A row out of range falls back to "public" rather than failing.
    const bool inside = in.visibility_row >= 0 && in.visibility_row < static_cast<int>(rows.size());
    form.visibility =
        inside ? rows[static_cast<std::size_t>(in.visibility_row)].value : std::string("public");
  }
  if (in.has_content_warning) {
    // A warning made only of whitespace sends no spoiler text.
    const std::string_view trimmed = trim_unicode(in.content_warning);
    if (!trimmed.empty()) form.spoiler_text = std::string(trimmed);
  }
  if (in.has_language) {
    const auto& rows = language_choices();
    // An out-of-range row leaves language unset, and row 0 assigns an empty optional, so both mean
    // auto-detect.
    if (in.language_row >= 0 && in.language_row < static_cast<int>(rows.size()))
      form.language = rows[static_cast<std::size_t>(in.language_row)].code;
  }
  form.has_media_list = in.has_media_list;
  if (in.has_media_list) form.media = in.media;
  form.has_schedule_box = in.has_schedule_box;
  // The schedule is kept only when the box exists and is checked, so has_schedule_box can be true
  // while schedule stays empty.
  if (in.has_schedule_box && in.schedule_checked) form.schedule = in.schedule;
  form.poll = in.poll;
  // Thread mode needs both the control and its check.
  form.thread_mode = in.has_thread && in.thread_checked;
  return form;
}

}  // namespace quelto
