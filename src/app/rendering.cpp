/*
 * Turns posts, notifications and conversations into the one-line texts the program speaks, and
 * collects the addresses a post links to. process_status and process_notification first build a
 * body from the stripped HTML, a content warning or filter titles, media, the link card and the
 * poll. They then trim quote references and long runs of leading mentions. Finally they wrap the
 * record and that body in StatusWrapper or NotificationWrapper, so template_to_string fills the
 * user's template from it. Boosts and quotes are rendered by recursion into render_status with
 * only_text, bounded by a nesting count. Small JSON readers give defaults, so a malformed server
 * member yields an empty value instead of an exception.
 */
#include "app/rendering.h"

#include <algorithm>
#include <cmath>

#include "base/regex.h"
#include "models/html_text.h"
#include "net/json.h"

namespace quelto {

// Templates reach the wrapper first. Only "text" and "_status" are answered here, and every other
// name falls through to the post's own fields.
Field StatusWrapper::read_field(std::string_view name) const {
  if (name == "text") return FieldValue(std::string_view(text));
  if (name == "_status") return FieldValue(status);
  return status->read_field(name);
}

// Here "type" answers with the spoken label, so a template's $type$ reads "followed you", not the
// raw kind "follow".
Field NotificationWrapper::read_field(std::string_view name) const {
  if (name == "text") return FieldValue(std::string_view(text));
  if (name == "type") return FieldValue(std::string_view(type));
  if (name == "_notification") return FieldValue(notification);
  return notification->read_field(name);
}

// Linear search over the table. For example "reblog" gives "boosted your post", while a kind
// missing from the table, such as "emoji_reaction", is returned unchanged.
std::string notification_label(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"follow", "followed you"},
      {"favourite", "favourited your post"},
      {"reblog", "boosted your post"},
      {"mention", "mentioned you"},
      {"poll", "poll ended"},
      {"update", "edited a post"},
      {"status", "posted"},
      {"follow_request", "requested to follow you"},
      {"admin.sign_up", "signed up"},
      {"admin.report", "new report"},
      {"quote", "quoted your post"},
  };
  if (type.empty()) return "unknown";
  for (const auto& [kind, label] : kLabels)
    if (kind == type) return std::string(label);
  return std::string(type);
}

namespace {

// Members of a server's JSON map read with a default, never throwing.
bool json_bool(const nlohmann::json& object, const char* key, bool fallback = false) {
  // A member that is present but not boolean, such as the string "true", also gives the fallback.
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// A count of any JSON number type, clamped into 64 bits.
std::int64_t json_int(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  return it != object.end() ? json_count(*it, 0) : 0;
}

std::string_view json_str(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  // The view points into the JSON object, so it is only valid while that object lives and is not
  // changed.
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view();
}

const nlohmann::json& json_list(const nlohmann::json& object, const char* key) {
  // The empty array is static, so the reference it returns stays valid and callers can loop over
  // it without copying or checking.
  static const nlohmann::json kEmpty = nlohmann::json::array();
  if (!object.is_object()) return kEmpty;
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : kEmpty;
}

// Whole per cents, half to even, as the share is computed in floating point.
// A server's odd counts (more votes on an option than in all) give a share
// beyond any integer: it is clamped, never cast out of range.
std::int64_t per_cent(std::int64_t votes, std::int64_t total) {
  // Examples: 1 of 3 votes is 33.33 and gives 33; 2 of 3 is 66.67 and gives 67; 1 of 8 is 12.5 and
  // gives 12 under the default rounding. Both callers only reach this with a nonzero total.
  double share = double(votes) / double(total) * 100.0;
  return clamp_to_int64(std::nearbyint(share));
}

// A string title is used as is, and a non-string title is dumped as JSON, so 5 gives "5". With a
// null or missing title the whole option is dumped. A bare string option is its own title.
std::string option_title(const nlohmann::json& option) {
  if (option.is_object()) {
    auto it = option.find("title");
    if (it != option.end() && it->is_string()) return it->get<std::string>();
    if (it != option.end() && !it->is_null()) return it->dump();
  }
  if (option.is_string()) return option.get<std::string>();
  return option.dump();
}

// own_votes holds the indices of the options this account chose; entries that are not integers are
// ignored.
bool in_own_votes(const nlohmann::json& own_votes, std::size_t index) {
  for (const auto& v : own_votes)
    if (v.is_number_integer() && v.get<std::int64_t>() == std::int64_t(index)) return true;
  return false;
}

// Shares appear only once the poll has ended or the account has voted, and "Poll ended" wins over
// "(voted)". Example: options A with 3 votes and B with 1, total 4, own_votes [0] gives " (Poll
// (voted): A: 75% (your vote), B: 25%)".
std::string poll_clause_for_post(const nlohmann::json& poll) {
  bool expired = json_bool(poll, "expired");
  bool voted = json_bool(poll, "voted");
  const auto& options = json_list(poll, "options");
  const auto& own_votes = json_list(poll, "own_votes");
  std::int64_t total = json_int(poll, "votes_count");
  std::string out = " (";
  out += expired ? "Poll ended" : voted ? "Poll (voted)" : "Poll";
  out += ": ";
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i) out += ", ";
    out += option_title(options[i]);
    if (expired || voted) {
      std::int64_t votes = json_int(options[i], "votes_count");
      // A zero total or zero votes prints 0% without dividing.
      if (total == 0 || votes == 0) {
        out += ": 0%";
      } else {
        out += ": " + std::to_string(per_cent(votes, total)) + "%";
      }
      if (in_own_votes(own_votes, i)) out += " (your vote)";
    }
  }
  out += ")";
  return out;
}

// Unlike the post form, this shows shares only when the poll has ended and the total is positive,
// and it has no "(voted)" label or vote marks.
std::string poll_clause_for_notification(const nlohmann::json& poll) {
  bool expired = json_bool(poll, "expired");
  const auto& options = json_list(poll, "options");
  std::int64_t total = json_int(poll, "votes_count");
  std::string out = " (";
  out += expired ? "Poll ended" : "Poll";
  out += ": ";
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i) out += ", ";
    out += option_title(options[i]);
    if (expired && total > 0)
      out += ": " + std::to_string(per_cent(json_int(options[i], "votes_count"), total)) + "%";
  }
  out += ")";
  return out;
}

// Blank means nothing is left after Unicode white space is trimmed.
bool is_blank(std::string_view text) {
  return trim_unicode(text).empty();
}

// Title and description are joined by " - ", and the address is used only when both are empty. For
// example, title "News" with no description gives "News". All three empty gives an empty string,
// which the caller treats as no card.
std::string card_text(const nlohmann::json& card) {
  std::string_view title = json_str(card, "title");
  std::string_view description = json_str(card, "description");
  std::string_view url = json_str(card, "url");
  if (title.empty() && description.empty() && url.empty()) return {};
  if (title.empty() && description.empty()) return std::string(url);
  std::string out(title);
  if (!title.empty() && !description.empty()) out += " - ";
  out += description;
  return out;
}

// The titles of the server's filters that matched the post.
std::vector<std::string> filter_titles(const UniversalStatus& status) {
  // "filtered" is read as a JSON array of results. Each result's filter title is collected, and
  // results that are not objects, have no filter or have an empty title are skipped.
  std::vector<std::string> titles;
  Field filtered = status.read_field("filtered");
  if (!filtered) return titles;
  const nlohmann::json* results = filtered->json();
  if (!results || !results->is_array()) return titles;
  for (const auto& result : *results) {
    if (!result.is_object()) continue;
    auto filter = result.find("filter");
    if (filter == result.end()) continue;
    std::string_view title = json_str(*filter, "title");
    if (!title.empty()) titles.emplace_back(title);
  }
  return titles;
}

std::string join(const std::vector<std::string>& parts, std::string_view with) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += with;
    out += parts[i];
  }
  return out;
}

// Three passes. First, a leading "RE:" or "QT:" followed by an address is removed, in any case.
// Next, the quoted post's own address is cut from the end of the body. Last, a trailing address
// shaped like server/@user/digits is removed.
void clean_quote_references(std::string& body, const UniversalStatus& quoted) {
  static const Regex kLeadingReference("^(RE|QT|re|qt):\\s*https?://\\S+\\s*", Regex::ignore_case);
  static const Regex kTrailingPostAddress("\\s*https?://[^\\s]+/@[^\\s]+/\\d+\\s*$");
  body = std::string(trim_unicode(kLeadingReference.replace_all(body, "")));
  if (quoted.url && !quoted.url->empty()) {
    std::string_view trimmed = trim_unicode_right(body);
    // When the body does not end with the quoted address, it is still trimmed on the right.
    if (trimmed.size() >= quoted.url->size() && trimmed.ends_with(*quoted.url))
      body = std::string(trim_unicode_right(trimmed.substr(0, trimmed.size() - quoted.url->size())));
    else
      body = std::string(trimmed);
  }
  body = std::string(trim_unicode(kTrailingPostAddress.replace_all(body, "")));
}

// Runs only for a positive limit and a body that starts with '@'. The leading run of handles, each
// with an optional domain, collapses when it has more handles than the limit. Example: limit 2
// with "@a @b @c hi" gives "@a and 2 more hi"; "@a @b hi" stays as it is.
void collapse_mentions(std::string& body, int limit) {
  if (limit <= 0 || body.empty() || body.front() != '@') return;
  static const Regex kRun("^((?:@[\\w.-]+(?:@[\\w.-]+)?(?:\\s+|$))+)");
  static const Regex kHandle("@[\\w.-]+(?:@[\\w.-]+)?");
  auto m = kRun.search(body);
  if (!m) return;
  std::string_view mentions = m->str(1);
  auto handles = kHandle.find_all(mentions);
  if (handles.size() <= std::size_t(limit)) return;
  // end(1) is the offset just past the run within body, so rest is whatever follows the mentions.
  std::string rest(trim_unicode_left(std::string_view(body).substr(m->end(1))));
  std::string out(handles.front().str());
  out += " and " + std::to_string(handles.size() - 1) + " more";
  if (!rest.empty()) out += " " + rest;
  body = std::move(out);
}

// An alias for the user's id wins; after that comes the display name, and acct only when the
// display name is empty.
std::string name_of(const UniversalUser& user, const Aliases* aliases) {
  if (aliases) {
    auto it = aliases->find(user.id);
    if (it != aliases->end()) return it->second;
  }
  return user.display_name.empty() ? user.acct : user.display_name;
}

bool is_scheduled(const UniversalStatus& status) {
  if (status.extras.get_bool(mark::kScheduled).value_or(false)) return true;
  // Without the extras mark, a record counts as scheduled when both "params" and "scheduled_at"
  // members are present.
  return status.read_field("params") && status.read_field("scheduled_at");
}

// The spaced forms are removed before the bare one, so the adjoining blank goes too. For example,
// "$display_name$: $text$ $created_at$" becomes "$display_name$: $text$".
void remove_date_placeholder(std::string& templ) {
  for (std::string_view piece : {std::string_view(" $created_at$"), std::string_view("$created_at$ "),
                                 std::string_view("$created_at$")}) {
    std::size_t pos;
    while ((pos = templ.find(piece)) != std::string::npos) templ.erase(pos, piece.size());
  }
}

}  // namespace

std::string process_scheduled_status(const UniversalStatus& status, const RenderSettings& settings) {
  // The time marked in the extras comes first; the "scheduled_at" member is the fallback.
  std::optional<Timestamp> when = status.extras.get_time(mark::kScheduledAt);
  if (!when) {
    if (Field member = status.read_field("scheduled_at")) when = member->time();
  }
  std::string time_text = when ? parse_date(when, settings) : "unknown time";

  std::string text, visibility = "public", warning;
  Field params = status.read_field("params");
  // Present params take priority over the post's fields. Each key falls back when it is missing,
  // null or not text, and visibility falls back to "public".
  if (params && !params->is_null()) {
    auto read_text = [&](const char* key, std::string fallback) {
      Field f = params->read(key);
      if (!f || f->is_null()) return fallback;
      auto t = f->text();
      return t ? std::string(*t) : fallback;
    };
    text = read_text("text", "");
    visibility = read_text("visibility", "public");
    warning = read_text("spoiler_text", "");
  } else {
    // Without params, stripped content is used, or the plain text when content is empty.
    text = !status.content.empty() ? strip_html(status.content) : status.text;
    visibility = status.visibility.value_or("public");
    warning = status.spoiler_text.value_or("");
  }

  std::string line = "Scheduled for " + time_text;
  // Public and empty visibility are not spoken, and one attachment reads "(1 attachment)" with no
  // plural.
  if (!visibility.empty() && visibility != "public") line += " (" + visibility + ")";
  if (!warning.empty()) line += " CW: " + warning + ".";
  line += ": " + text;
  if (std::size_t count = status.media_attachments.size()) {
    line += " (" + std::to_string(count) + " attachment" + (count > 1 ? "s" : "") + ")";
  }
  return line;
}

namespace {

// `nesting` counts the posts this one is rendered inside: below
// kMaxPostNesting a boost or quote is rendered as absent, whoever built
// the record.
std::string render_status(const UniversalStatus& status, const RenderSettings& settings, bool only_text,
                          std::string_view templ, const Aliases* aliases, int nesting) {
  // Scheduled records skip templates and return this line even when only_text is asked for.
  if (is_scheduled(status)) return process_scheduled_status(status, settings);

  // The top call passes 0 and each boost or quote adds one. Once nesting reaches kMaxPostNesting,
  // the pointers below are null and the post is rendered alone.
  const bool deeper = nesting < kMaxPostNesting;
  const UniversalStatus* reblog = deeper ? status.reblog.get() : nullptr;
  const UniversalStatus* quote = deeper ? status.quote.get() : nullptr;
  std::string body = strip_html(status.content);
  if (reblog) {
    // The boosted post's own rendering already applied its warning,
    // filters, media, card and poll.
    body = render_status(*reblog, settings, true, {}, aliases, nesting + 1);
    // A boost entry uses the boost template unless the caller passed one.
    if (templ.empty()) templ = settings.boost_template;
  } else {
    const std::string& warning = status.spoiler_text ? *status.spoiler_text : std::string();
    // "hide" replaces the body with the warning and "show" puts it in front. Any other mode leaves
    // the body unchanged, and the warning is then not spoken.
    if (!warning.empty()) {
      if (settings.cw_mode == "hide")
        body = "CW: " + warning;
      else if (settings.cw_mode == "show")
        body = "CW: " + warning + ". " + body;
    }
    auto titles = filter_titles(status);
    // This runs after the warning step, so under "hide" the filter line replaces the warning too.
    // Under "show" the result reads "Filtered: A, B. CW: w. body".
    if (!titles.empty()) {
      std::string filtered = "Filtered: " + join(titles, ", ");
      if (settings.cw_mode == "hide")
        body = filtered;
      else if (settings.cw_mode == "show")
        body = filtered + ". " + body;
    }
    // Media, card and poll are appended after the warning step, so under "hide" they still follow
    // the warning or filter text.
    if (settings.include_media_descriptions && !status.media_attachments.empty())
      body += media_clause(status.media_attachments);
    if (settings.include_link_preview && !status.card.is_null()) {
      std::string card = card_text(status.card);
      if (!card.empty()) {
        // When the body is blank, as with a post holding only a link, the card stands alone with
        // no leading blank.
        if (is_blank(body))
          body = "(Link) " + card;
        else
          body += " (Link) " + card;
      }
    }
    if (!status.poll.is_null()) body += poll_clause_for_post(status.poll);
  }

  // Quote references are cleaned for boost entries too, using the entry's own quote.
  if (quote) clean_quote_references(body, *quote);
  collapse_mentions(body, settings.max_usernames_display);
  // Nested renderings stop here and return the bare body for the outer post to place.
  if (only_text) return body;

  StatusWrapper wrapper(status, std::move(body));
  if (!quote) return template_to_string(FieldValue(&wrapper), templ, settings, aliases);

  // The quote is rendered as text one level deeper, then through quote_template with its own
  // wrapper.
  std::string quoted_body = render_status(*quote, settings, true, {}, aliases, nesting + 1);
  StatusWrapper quoted(*quote, std::move(quoted_body));
  std::string quote_line =
      template_to_string(FieldValue(&quoted), settings.quote_template, settings, aliases);
  // The date moves to the end, after the quote.
  std::string main_template(templ.empty() ? std::string_view(settings.post_template) : templ);
  remove_date_placeholder(main_template);
  std::string line = template_to_string(FieldValue(&wrapper), main_template, settings, aliases);
  line += " ";
  line += quote_line;
  line += " ";
  line += parse_date(status.created_at, settings);
  return line;
}

}  // namespace

std::string process_status(const UniversalStatus& status, const RenderSettings& settings, bool only_text,
                           std::string_view templ, const Aliases* aliases) {
  // Public entry point: nesting starts at 0.
  return render_status(status, settings, only_text, templ, aliases, 0);
}

std::string process_notification(const UniversalNotification& notification, const RenderSettings& settings,
                                 const Aliases* aliases) {
  std::string label = notification_label(notification.type);
  std::string body;
  const UniversalStatus* status = notification.status.get();
  // The post's plain text is preferred over stripped content, and without a post the body stays
  // empty. Mentions are collapsed before the quote text is appended, so the quote's own mentions
  // stay as they are.
  if (status) body = !status->text.empty() ? status->text : strip_html(status->content);
  collapse_mentions(body, settings.max_usernames_display);
  if (status && status->quote) {
    const UniversalStatus& quoted = *status->quote;
    clean_quote_references(body, quoted);
    std::string quoted_text = !quoted.text.empty() ? quoted.text : strip_html(quoted.content);
    // Gives "Quoting Name (@acct): text", where the name comes from an alias or the display name.
    if (quoted.account)
      body += " Quoting " + name_of(*quoted.account, aliases) + " (@" + quoted.account->acct +
              "): " + quoted_text;
    else
      body += " Quoting: " + quoted_text;
  }
  if (status && !status->poll.is_null()) body += poll_clause_for_notification(status->poll);
  NotificationWrapper wrapper(notification, std::move(label), std::move(body));
  return template_to_string(FieldValue(&wrapper), settings.notification_template, settings, aliases);
}

std::string process_conversation(const nlohmann::json& conversation, const RenderSettings& settings,
                                 const Aliases* aliases) {
  // Only the first three accounts are named, each by an alias on its id (string or integer id as
  // text), else display name, else acct. If demojify leaves a name blank, acct is used. Five
  // accounts give "A, B, C and 2 others".
  const auto& accounts = json_list(conversation, "accounts");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < accounts.size() && i < 3; ++i) {
    const auto& user = accounts[i];
    std::string id;
    if (user.is_object() && user.contains("id")) {
      const auto& raw = user["id"];
      id = raw.is_string()           ? raw.get<std::string>()
           : raw.is_number_integer() ? std::to_string(raw.get<long long>())
                                     : "";
    }
    std::string acct(json_str(user, "acct"));
    if (aliases) {
      auto it = aliases->find(id);
      if (it != aliases->end()) {
        names.push_back(it->second);
        continue;
      }
    }
    std::string name(json_str(user, "display_name"));
    if (name.empty()) name = acct;
    if (settings.demojify) {
      name = demojify(name);
      if (trim_unicode(name).empty()) name = acct;
    }
    names.push_back(std::move(name));
  }
  std::string participants = names.empty() ? "Unknown" : join(names, ", ");
  if (accounts.size() > 3) participants += " and " + std::to_string(accounts.size() - 3) + " others";

  auto last = conversation.is_object() ? conversation.find("last_status") : conversation.end();
  // With a last_status object the line is "participants: content date"; otherwise it is
  // "Conversation with participants".
  if (conversation.is_object() && last != conversation.end() && last->is_object()) {
    std::optional<Timestamp> when = parse_timestamp(json_str(*last, "created_at"));
    return participants + ": " + strip_html(json_str(*last, "content")) + " " + parse_date(when, settings);
  }
  return "Conversation with " + participants;
}

namespace {

// Empty addresses are skipped, and the linear duplicate check keeps first-seen order.
void add_unique(std::vector<std::string>& list, std::string url) {
  if (url.empty()) return;
  if (std::find(list.begin(), list.end(), url) == list.end()) list.push_back(std::move(url));
}

}  // namespace

std::vector<std::string> find_urls_in_text(std::string_view text) {
  // Ends at any white space: a line break or tab ends an address as a blank does.
  static const Regex kUrlPattern("(?:\\w+://|www\\.)[^\\s,.?!#%=+]\\S*");
  // The trim set is taken off both ends of each match, so a match ending in ")." loses both
  // characters.
  static constexpr std::string_view kTrimChars = "'\\.,[](){}:;\"";
  std::vector<std::string> out;
  if (text.find("://") == std::string_view::npos && text.find("www.") == std::string_view::npos) return out;
  for (const auto& m : kUrlPattern.find_all(text)) {
    std::string_view url = m.str();
    std::size_t start = url.find_first_not_of(kTrimChars);
    if (start == std::string_view::npos) continue;
    std::size_t end = url.find_last_not_of(kTrimChars);
    // The match starts with letters from the pattern, so end is at least start here.
    out.emplace_back(url.substr(start, end - start + 1));
  }
  return out;
}

std::vector<std::string> find_urls_in_status(const UniversalStatus& status) {
  const UniversalStatus& post = target_status(status);
  std::vector<std::string> urls;
  if (!post.card.is_null()) add_unique(urls, std::string(json_str(post.card, "url")));
  // The order is card address, link facets, content links, then plain-text links. The plain text
  // is scanned only when there are no facets.
  auto facets = post.extras.get_text_list(mark::kFacetLinks);
  if (facets)
    for (auto& link : *facets) add_unique(urls, std::move(link));
  for (auto& url : find_urls_in_text(strip_html(post.content))) add_unique(urls, std::move(url));
  if (!facets)
    for (auto& url : find_urls_in_text(post.text)) add_unique(urls, std::move(url));
  // Attachments are checked against the links above, not against each other.
  std::size_t links = urls.size();
  for (const auto& media : post.media_attachments) {
    if (media.url.empty()) continue;
    if (std::find(urls.begin(), urls.begin() + std::ptrdiff_t(links), media.url) ==
        urls.begin() + std::ptrdiff_t(links))
      urls.push_back(media.url);
  }
  // The quoted post's attachments are checked against the whole list, attachments included.
  if (post.quote)
    for (const auto& media : post.quote->media_attachments) add_unique(urls, media.url);
  return urls;
}

}  // namespace quelto
