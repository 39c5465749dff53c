/*
 * Opens the compose window for each command. Each public function checks its inputs, builds a
 * ComposeOpening through compose/openers and passes it to open. open speaks the refusal if there
 * is one, or else creates and shows a TweetGui.
 */
#include "gui/compose_openers.h"

#include "app/account.h"
#include "base/speech.h"
#include "compose/openers.h"
#include "gui/tweet_gui.h"

namespace quelto {

namespace {

TweetGui* open(const std::shared_ptr<Account>& account, const ComposeOpening& opening) {
  if (!account) return nullptr;
  if (opening.refusal) {
    speak(*opening.refusal);
    return nullptr;
  }
  // For a message the first field is the recipient; every other mode starts with the initial text.
  const std::string& first = opening.mode == "message" ? opening.recipient : opening.inittext;
  auto* gui = new TweetGui(account, first, opening.mode, opening.status);
  gui->Show();
  return gui;
}

}  // namespace

TweetGui* new_post(const std::shared_ptr<Account>& account) {
  // A new post needs no opening builder; the opening is made directly from the one value "post".
  return open(account, ComposeOpening{"post"});
}

TweetGui* reply(const std::shared_ptr<Account>& account, const StatusPtr& status) {
  if (!account || !status) return nullptr;
  return open(account, reply_opening(*account, status));
}

TweetGui* quote(const std::shared_ptr<Account>& account, const StatusPtr& status) {
  // Building this opening needs no account, but open still returns null without one.
  if (!status) return nullptr;
  return open(account, quote_opening(status));
}

TweetGui* edit(const std::shared_ptr<Account>& account, const StatusPtr& status) {
  if (!account || !status) return nullptr;
  return open(account, edit_opening(*account, status));
}

TweetGui* message(const std::shared_ptr<Account>& account, const StatusPtr& status) {
  if (!status) return nullptr;
  return open(account, message_opening(status));
}

TweetGui* message_user(const std::shared_ptr<Account>& account, const std::string& user) {
  return open(account, message_user_opening(user));
}

}  // namespace quelto
