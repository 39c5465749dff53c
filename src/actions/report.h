#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/templates.h"
#include "models/status.h"
#include "models/user.h"
#include "net/http_types.h"

namespace quelto {

class Account;

// One category a report can be filed under.
struct ReportCategory {
  std::string key;  // "spam", "violation", "legal", "other"
  std::string label;
  std::string description;
};

// The categories shown, in order: Spam, Rule Violation, (Mastodon only)
// Legal Issue, Other.
std::vector<ReportCategory> report_categories(bool mastodon);
// A row of the category choice: the label, " - " and the description.
std::string report_category_row(const ReportCategory& category);

// One rule of the server, as it lists them.
struct ServerRule {
  std::string id;  // may be empty (a rule without an id is never sent)
  std::string text;
};

// The text of a row of the post list: the post's text without HTML (its
// plain text when the content is empty), cut to 80 characters and "..."
// when longer, then " (" + the local time + ")" when it has one.
std::string report_post_row(const UniversalStatus& post, const RenderSettings& settings);

// Everything the report dialog shows, read once when it opens: the
// category rows, the server's rules and the thread's posts (Mastodon), the
// forward box and the texts. Built by open_report(); the dialog only shows
// it and hands back the user's choice.
struct ReportDraft {
  UserPtr user;    // the reported user
  StatusPtr post;  // the reported post; null for a report on the user
  bool mastodon = true;
  std::string title;  // "Report Post by @acct" or "Report @acct"
  std::vector<ReportCategory> categories;
  // Mastodon only: the rules (empty when the server lists none or the read
  // failed), the posts of the post list (the reported post first, then the
  // author's posts of its thread, each once) and which start ticked.
  std::vector<ServerRule> rules;
  bool has_post_list = false;
  std::vector<StatusPtr> posts;
  std::vector<bool> posts_ticked;
  // "&Forward report to <server>" for a user of another server; empty
  // without a forward box.
  std::string forward_label;
  std::string notice;  // "This will report the post(s) and author ..." / "... the user ..."
  // How the post rows show their times (the global preferences).
  RenderSettings render{};

  std::vector<std::string> post_rows() const;
  std::vector<std::string> category_rows() const;
  // Whether the rules list is shown for the category in that row: only
  // for a rule violation, and only when the server gave rules.
  bool shows_rules(int category_row) const;
  // Adds a post to the post list unless it is there already (compared by
  // id); false when it was there.
  bool add_post(const StatusPtr& post, bool ticked);
};

// The user's answers in the dialog.
struct ReportChoice {
  int category_row = 0;
  std::vector<bool> rules_ticked{};  // by row of draft.rules
  std::vector<bool> posts_ticked{};  // by row of draft.posts
  std::string comment{};
  bool forward = false;  // false without a forward box
};

// Reads what the dialog shows. The network is the account's
// `platform_type` ("mastodon" when missing; anything but "bluesky" counts
// as Mastodon). On Mastodon it asks for the server's rules and the post's
// thread; either read may fail, silently.
ReportDraft open_report(Account& account, const UserPtr& user, const StatusPtr& post);

// The user a post report is about: the post's own author (the booster for a
// boost entry); null when the post has none.
UserPtr reported_user_of(const UniversalStatus& post);

// The form of POST /api/v1/reports for the choice: account_id, comment,
// forward, category, then status_ids[] and rule_ids[] only when there are
// any (rule ids only for a rule violation).
QueryParams mastodon_report_form(const ReportDraft& draft, const ReportChoice& choice);

// The post ids a report carries: the ticked rows of the post list; without
// a post list, the reported post's id (Bluesky).
std::vector<std::string> report_post_ids(const ReportDraft& draft, const ReportChoice& choice);

// The spoken sentence after a report went out with that many posts.
std::string report_sent_sentence(std::size_t post_count);

// Files the report. Mastodon: POST /api/v1/reports; a failure goes to the
// error report as "Submit report". Bluesky: through the backend, which
// reports its own failure. On success plays `send` and speaks "Report
// submitted" (with the number of posts when more than one) and answers
// true; on failure says nothing more and answers false (the dialog stays
// open with everything as entered). Blocks until the server answers.
bool submit_report(Account& account, const ReportDraft& draft, const ReportChoice& choice);

}  // namespace quelto
