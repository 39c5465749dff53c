/*
 * Builds and files a report on a user or a post. open_report gathers everything the dialog shows
 * into a ReportDraft once: the categories for the network and, on Mastodon, the server's rules and
 * the reported author's posts from the thread. The dialog hands back a ReportChoice whose rows
 * index the draft's categories, rules and posts, so the draft must stay unchanged between opening
 * and submitting. submit_report turns the pair into a Mastodon form POST or a call to the Bluesky
 * backend, then plays and speaks only on success. The reads in open_report let RequestCancelled
 * through and swallow any other failure, so the dialog still opens with less in it.
 */
#include "actions/report.h"

#include <cstddef>
#include <exception>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "app/account.h"
#include "app/application.h"
#include "app/error_report.h"
#include "app/templates.h"
#include "base/config.h"
#include "base/speech.h"
#include "models/html_text.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/base.h"
#include "platforms/bluesky/account.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_client.h"

namespace quelto {

namespace {

using json = nlohmann::json;

// Post rows longer than this many code points are cut: a 100-character post shows its first 80
// characters and "...".
constexpr std::size_t kPostRowChars = 80;

// Every sound and error here goes through this application: the session's own when the account is
// an AccountSession that has one, else the global one.
Application& app_of(Account& account) {
  if (auto* session = dynamic_cast<AccountSession*>(&account); session && session->app) return *session->app;
  return get_app();
}

// Without a play_sound hook nothing is played and nothing is said about it.
void play(Account& account, const std::string& sound) {
  Application& app = app_of(account);
  if (app.hooks().play_sound) app.hooks().play_sound(&account, sound);
}

// The network the report goes to: the account's `platform_type`, Mastodon
// when it is missing; only "bluesky" is not Mastodon.
bool is_mastodon(Account& account) {
  // The stored preference wins: when the account has preferences the backend is never asked. With
  // neither preferences nor a backend the account counts as Mastodon.
  if (Config* prefs = account.preferences())
    return prefs->get<std::string>("platform_type", "mastodon") != "bluesky";
  if (PlatformAccount* backend = account.backend()) return backend->capabilities().platform_name != "bluesky";
  return true;
}

// Null when the backend is not a MastodonAccount or has no client; open_report then reads no
// rules, and submit_report turns it into a failure.
MastodonClient* mastodon_client(Account& account) {
  auto* mastodon = dynamic_cast<MastodonAccount*>(account.backend());
  return mastodon && mastodon->api ? mastodon->api.get() : nullptr;
}

// The post's own id on the server: a mentions entry's `id` is its
// notification's, and the post's is kept beside it.
std::string own_id(const UniversalStatus& post) {
  // An empty original id falls back to `id`, so such an entry is compared and sent by its own id.
  if (auto original = post.extras.get_text(mark::kOriginalStatusId); original && !original->empty())
    return std::string(*original);
  return post.id;
}

// The first `count` characters (code points) of a UTF-8 text, and whether
// anything was cut.
std::string utf8_head(const std::string& text, std::size_t count, bool& cut) {
  // Only lead bytes are counted; continuation bytes (10xxxxxx) are skipped, so a multi-byte
  // character counts once and the cut never splits one. For "héllo" with count 2 the lead bytes
  // sit at 0, 1 and 3; at byte 3 two characters have been counted, so it returns "hé" with `cut`
  // true. A text of exactly `count` characters comes back whole with `cut` false.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // inside a character
    if (chars == count) {
      cut = true;
      return text.substr(0, i);
    }
    ++chars;
  }
  cut = false;
  return text;
}

// A missing or non-array "rules" member gives no rules, and entries that are not objects are
// skipped, so the row order follows only the usable entries.
std::vector<ServerRule> rules_of(const json& instance) {
  std::vector<ServerRule> rules;
  const json* list = json_member(instance, "rules");
  if (!list || !list->is_array()) return rules;
  for (const json& rule : *list) {
    if (!rule.is_object()) continue;
    rules.push_back(ServerRule{json_id_text(rule.value("id", json())), json_string(rule, "text")});
  }
  return rules;
}

// The server's rules, from its instance information (the v1 form when the
// v2 one cannot be read). Any failure gives none.
std::vector<ServerRule> fetch_server_rules(MastodonClient& api) {
  // A failed v2 read falls through to the v1 read, and a failed v1 read gives no rules.
  // Cancellation is rethrown from both so that the caller's cancel still stops open_report.
  try {
    return rules_of(api.instance_v2());
  } catch (const RequestCancelled&) {
    throw;
  } catch (const std::exception&) {
  }
  try {
    return rules_of(api.instance_v1());
  } catch (const RequestCancelled&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// The order matters: ReportChoice::category_row indexes this list and is mapped back to a key when
// the report is sent. Legal Issue goes in at position 2, so on Mastodon row 3 is "other", while on
// Bluesky row 2 is.
std::vector<ReportCategory> report_categories(bool mastodon) {
  std::vector<ReportCategory> rows = {
      {"spam", "Spam", "Unwanted commercial content, misleading links, or repetitive posts"},
      {"violation", "Rule Violation", "Violates server or platform rules"},
      {"other", "Other", "Other reason not listed above"},
  };
  if (mastodon)
    rows.insert(rows.begin() + 2,
                ReportCategory{"legal", "Legal Issue", "Content that may be illegal in your jurisdiction"});
  return rows;
}

std::string report_category_row(const ReportCategory& category) {
  return category.label + " - " + category.description;
}

std::string report_post_row(const UniversalStatus& post, const RenderSettings& settings) {
  // HTML is stripped before cutting, so markup never uses up any of the 80 characters.
  std::string text = strip_html(post.content.empty() ? post.text : post.content);
  bool cut = false;
  std::string row = utf8_head(text, kPostRowChars, cut);
  if (cut) row += "...";
  // A timestamp holding the default clock value counts as having no time, and so does a date that
  // formats to empty; neither gets the suffix.
  if (post.created_at.clock != Timestamp::Clock{}) {
    std::string when = parse_date(post.created_at, settings);
    if (!when.empty()) row += " (" + when + ")";
  }
  return row;
}

// One row per post in the same order, so row i of the dialog is posts[i] and is ticked through
// posts_ticked[i].
std::vector<std::string> ReportDraft::post_rows() const {
  std::vector<std::string> rows;
  for (const auto& p : posts) rows.push_back(report_post_row(*p, render));
  return rows;
}

std::vector<std::string> ReportDraft::category_rows() const {
  std::vector<std::string> rows;
  for (const auto& c : categories) rows.push_back(report_category_row(c));
  return rows;
}

// A negative or out-of-range row, or an empty rules list, answers false.
bool ReportDraft::shows_rules(int category_row) const {
  if (rules.empty() || category_row < 0 || static_cast<std::size_t>(category_row) >= categories.size())
    return false;
  return categories[static_cast<std::size_t>(category_row)].key == "violation";
}

// Duplicates are found by own_id, so a mentions entry and the same post read from the thread count
// as one. posts and posts_ticked are pushed together and stay the same length.
bool ReportDraft::add_post(const StatusPtr& candidate, bool ticked) {
  if (!candidate) return false;
  const std::string id = own_id(*candidate);
  for (const auto& p : posts)
    if (own_id(*p) == id) return false;
  posts.push_back(candidate);
  posts_ticked.push_back(ticked);
  return true;
}

UserPtr reported_user_of(const UniversalStatus& post) {
  return post.account;
}

// The texts and categories are set for both networks. Bluesky returns before the reads, with no
// rules, no post list and no forward box, so its report carries only the id of draft.post.
ReportDraft open_report(Account& account, const UserPtr& user, const StatusPtr& post) {
  ReportDraft draft;
  draft.user = user;
  draft.post = post;
  draft.mastodon = is_mastodon(account);
  draft.categories = report_categories(draft.mastodon);
  // Without global preferences the post rows keep the default render settings.
  if (Application& app = app_of(account); app.prefs) draft.render = RenderSettings::from(*app.prefs);
  // Without a user the acct is empty and the title reads "Report @" or "Report Post by @".
  const std::string acct = user ? user->acct : std::string();
  draft.title = post ? "Report Post by @" + acct : "Report @" + acct;
  draft.notice = post ? "This will report the post(s) and author to the moderation team."
                      : "This will report the user to the moderation team.";
  if (!draft.mastodon) return draft;

  MastodonClient* api = mastodon_client(account);
  if (api) draft.rules = fetch_server_rules(*api);
  // The reported post goes first and starts ticked. The thread is read around its target post (the
  // boosted post for a boost), and only posts whose author has the reported user's id are added,
  // unticked. add_post drops the reported post when the thread contains it again.
  if (post) {
    draft.has_post_list = true;
    draft.add_post(post, true);
    try {
      if (PlatformAccount* backend = account.backend()) {
        const std::string thread_id = own_id(target_status(*post));
        StatusContext context = backend->get_status_context(thread_id);
        auto add_own = [&](const std::vector<StatusPtr>& list) {
          for (const auto& p : list)
            if (p && p->account && user && p->account->id == user->id) draft.add_post(p, false);
        };
        add_own(context.ancestors);
        add_own(context.descendants);
      }
    } catch (const RequestCancelled&) {
      throw;
    } catch (const std::exception&) {
      // The report works with the post alone.
    }
  }
  // The forward box exists only when the acct holds an '@', which makes its user one of another
  // server, and it names the text after the last '@'. For a local acct the label stays empty, and
  // the form then always sends forward=false.
  if (auto at = acct.rfind('@'); at != std::string::npos)
    draft.forward_label = "&Forward report to " + acct.substr(at + 1);
  return draft;
}

// With a post list, a row is sent only when its tick exists and is set, so ticks missing from a
// shorter choice count as unticked. Without a list the raw id of draft.post is used; with neither,
// the list is empty.
std::vector<std::string> report_post_ids(const ReportDraft& draft, const ReportChoice& choice) {
  std::vector<std::string> ids;
  if (draft.has_post_list) {
    for (std::size_t i = 0; i < draft.posts.size(); ++i)
      if (i < choice.posts_ticked.size() && choice.posts_ticked[i]) ids.push_back(own_id(*draft.posts[i]));
  } else if (draft.post) {
    ids.push_back(draft.post->id);
  }
  return ids;
}

// A category row out of range falls back to "other", the same rule submit_report applies on
// Bluesky. Rule ids go only with "violation", and a ticked rule with an empty id is skipped.
QueryParams mastodon_report_form(const ReportDraft& draft, const ReportChoice& choice) {
  const std::string key =
      choice.category_row >= 0 && static_cast<std::size_t>(choice.category_row) < draft.categories.size()
          ? draft.categories[static_cast<std::size_t>(choice.category_row)].key
          : "other";
  QueryParams form{{"account_id", draft.user ? draft.user->id : std::string()},
                   {"comment", choice.comment},
                   {"forward", choice.forward && !draft.forward_label.empty() ? "true" : "false"},
                   {"category", key}};
  for (const auto& id : report_post_ids(draft, choice)) form.emplace_back("status_ids[]", id);
  if (key == "violation") {
    for (std::size_t i = 0; i < draft.rules.size(); ++i)
      if (i < choice.rules_ticked.size() && choice.rules_ticked[i] && !draft.rules[i].id.empty())
        form.emplace_back("rule_ids[]", draft.rules[i].id);
  }
  return form;
}

// Zero or one post gives the plain sentence; three posts give "Report submitted with 3 posts".
std::string report_sent_sentence(std::size_t post_count) {
  if (post_count > 1) return "Report submitted with " + std::to_string(post_count) + " posts";
  return "Report submitted";
}

bool submit_report(Account& account, const ReportDraft& draft, const ReportChoice& raw_choice) {
  // Without a user nothing is sent and nothing is said.
  if (!draft.user) return false;
  // The trimming works on a copy, and a comment of only white space becomes empty.
  ReportChoice choice = raw_choice;
  // Leading and trailing white space is not part of the comment.
  const auto first = choice.comment.find_first_not_of(" \t\r\n\f\v");
  const auto last = choice.comment.find_last_not_of(" \t\r\n\f\v");
  choice.comment =
      first == std::string::npos ? std::string() : choice.comment.substr(first, last - first + 1);
  // The ids are taken once, from the trimmed choice, and serve both as the payload and as the
  // count that is spoken.
  const std::vector<std::string> ids = report_post_ids(draft, choice);

  if (!draft.mastodon) {
    // A backend that is not a BlueskyAccount fails silently. Bluesky receives at most the first
    // id, even when several are present.
    auto* bluesky = dynamic_cast<bluesky::BlueskyAccount*>(account.backend());
    if (!bluesky) return false;
    const std::string key =
        choice.category_row >= 0 && static_cast<std::size_t>(choice.category_row) < draft.categories.size()
            ? draft.categories[static_cast<std::size_t>(choice.category_row)].key
            : "other";
    std::optional<std::string> post_id;
    if (!ids.empty()) post_id = ids.front();
    // The backend reports its own failure.
    if (!bluesky->report(draft.user->id, post_id, key, choice.comment)) return false;
  } else {
    try {
      MastodonClient* api = mastodon_client(account);
      // A missing client becomes an exception so that it reaches the error report as "Submit
      // report", like a server failure.
      if (!api) throw std::runtime_error("This account is not signed in to a Mastodon server");
      api->send_form("POST", "/api/v1/reports", mastodon_report_form(draft, choice));
    } catch (const std::exception& e) {
      app_of(account).handle_error(e, "Submit report");
      return false;
    }
  }
  // Reached only after the send returned without failing.
  play(account, "send");
  speak(report_sent_sentence(ids.size()));
  return true;
}

}  // namespace quelto
