/*
 * Turns a notification record into the viewer's title, details, post text and button choices. The
 * type word maps to a label through a fixed table, or is title-cased when unknown. A few types add
 * an explanatory sentence after the details. Sender and time come from the record. An attached
 * post contributes its editable text, prefixed first by its content warning and then by the titles
 * of the filters that matched it, so the filter line ends up on top.
 */
#include "actions/notification_view.h"

#include <map>

#include "actions/view_post.h"
#include "models/html_text.h"

namespace quelto {

namespace {

// The map uses a transparent comparator (std::less<>), so find() can compare keys without
// converting the argument first.
const std::map<std::string, std::string, std::less<>>& type_labels() {
  static const std::map<std::string, std::string, std::less<>> kLabels = {
      {"follow", "Follow"},
      {"follow_request", "Follow Request"},
      {"favourite", "Favourited your post"},
      {"reblog", "Boosted your post"},
      {"mention", "Mentioned you"},
      {"poll", "Poll ended"},
      {"status", "Posted"},
      {"update", "Edited a post"},
      {"admin.sign_up", "New user signed up"},
      {"admin.report", "New report"},
      {"like", "Liked your post"},
      {"repost", "Reposted your post"},
      {"reply", "Replied to your post"},
      {"quote", "Quoted your post"},
  };
  return kLabels;
}

// Returns an empty string for types without a sentence, and make_notification_view then adds
// nothing.
std::string sentence_for(const std::string& type) {
  if (type == "follow") return "This user is now following you.";
  if (type == "follow_request") return "This user has requested to follow you.";
  if (type == "favourite" || type == "like") return "They liked your post.";
  if (type == "reblog" || type == "repost") return "They boosted/reposted your post.";
  if (type == "mention") return "You were mentioned in a post.";
  if (type == "poll") return "A poll you voted in or created has ended.";
  return {};
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string notification_type_label(const std::string& type) {
  if (type.empty()) return "Unknown";
  if (auto it = type_labels().find(type); it != type_labels().end()) return it->second;
  // The fallback title-cases the word. '_' becomes a space, the first letter of each run of
  // letters is upper-cased and the rest lower-cased, and any non-letter ends a run. For example,
  // "admin_new_thing" gives "Admin New Thing" and "poll.END" gives "Poll.End".
  std::string out;
  bool in_word = false;
  for (char c : type) {
    if (c == '_') c = ' ';
    if (is_letter(c)) {
      out += static_cast<char>(in_word ? (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c)
                                       : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
      in_word = true;
    } else {
      out += c;
      in_word = false;
    }
  }
  return out;
}

NotificationView make_notification_view(const UniversalNotification& n, const RenderSettings& settings) {
  NotificationView view;
  // An empty type is treated as "unknown", which the fallback turns into the label "Unknown".
  const std::string type = n.type.empty() ? std::string("unknown") : n.type;
  const std::string label = notification_type_label(type);
  view.title = "Notification: " + label;
  std::string from = "Unknown";
  if (n.account) {
    // The display name falls back to acct, and a non-empty acct is then appended, giving "Name
    // (@name)". With no account the sender reads "Unknown".
    from = n.account->display_name.empty() ? n.account->acct : n.account->display_name;
    if (!n.account->acct.empty()) from += " (@" + n.account->acct + ")";
  }
  // A default-constructed clock value counts as having no date, so the time reads "Unknown".
  const bool dated = n.created_at.clock != Timestamp::Clock{};
  view.details = "Type: " + label + "\r\nFrom: " + from +
                 "\r\nTime: " + (dated ? local_post_date(n.created_at, settings) : std::string("Unknown"));
  if (auto sentence = sentence_for(type); !sentence.empty()) view.details += "\r\n\r\n" + sentence;
  view.offer_profile = n.account != nullptr;
  // Only a follow request offers the accept and reject answers.
  view.offer_follow_answers = type == "follow_request";
  if (n.status) {
    const UniversalStatus& post = *n.status;
    view.has_post = true;
    std::string text = html_to_text_for_edit(post.content, &post.mentions);
    if (post.spoiler_text && !post.spoiler_text->empty())
      text = "[CW: " + *post.spoiler_text + "]\r\n\r\n" + text;
    std::string titles;
    // Only array entries holding an object "filter" with a non-empty string "title" count. Their
    // titles are joined by ", ", for example "[Filtered: Spoilers, Politics]".
    if (Field filtered = post.read_field("filtered");
        filtered && filtered->json() && filtered->json()->is_array())
      for (const auto& result : *filtered->json()) {
        if (!result.is_object() || !result.contains("filter") || !result["filter"].is_object()) continue;
        const auto& filter = result["filter"];
        if (!filter.contains("title") || !filter["title"].is_string()) continue;
        const std::string title = filter["title"].get<std::string>();
        if (!title.empty()) titles += (titles.empty() ? "" : ", ") + title;
      }
    if (!titles.empty()) text = "[Filtered: " + titles + "]\r\n\r\n" + text;
    view.post_text = text;
  }
  return view;
}

}  // namespace quelto
