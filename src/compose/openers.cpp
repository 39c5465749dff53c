/*
 * Builds the ComposeOpening that each opening command needs from the account and the selected
 * post, with a refusal sentence when the command may not proceed. A reply follows a boost to the
 * boosted post, while quote, edit and message act on the item as given.
 */
#include "compose/openers.h"

#include "app/account.h"
#include "app/lookups.h"
#include "models/user.h"
#include "platforms/base.h"

namespace quelto {

ComposeOpening reply_opening(Account& account, const StatusPtr& status) {
  ComposeOpening out{"reply"};
  // A boost is swapped for the post it boosted, so the reply and its handles go to the original.
  out.status = status && status->reblog ? status->reblog : status;
  if (out.status) {
    if (PlatformAccount* backend = account.backend())
      out.inittext = get_users_in_status(*backend, *out.status);
  }
  // The blank is added even without a post or a backend, in which case inittext is a single blank.
  out.inittext += ' ';
  return out;
}

bool quote_forbidden(const UniversalStatus& status) {
  const auto& approval = status.quote_approval;
  if (!approval.is_object()) return false;
  auto it = approval.find("current_user");
  // A missing or non-object approval, or a non-string value, allows quoting.
  if (it == approval.end() || !it->is_string()) return false;
  const auto& value = it->get_ref<const std::string&>();
  return value == "denied" || value == "unknown";
}

ComposeOpening quote_opening(const StatusPtr& status) {
  ComposeOpening out{"quote"};
  out.status = status;
  if (status && quote_forbidden(*status)) out.refusal = kQuoteRefusedText;
  return out;
}

ComposeOpening edit_opening(Account& account, const StatusPtr& status) {
  ComposeOpening out{"edit"};
  out.status = status;
  // A refused opening still carries its mode and status.
  if (!account.supports_feature("editing")) out.refusal = kEditUnsupportedText;
  return out;
}

std::optional<std::string> edit_command_refusal(const Account& account, const StatusPtr& status) {
  if (!account.supports_feature("editing")) return std::string(kEditUnsupportedText);
  const UserPtr me = account.signed_in_user();
  // No post, a boost, no signed-in user, no author, or a different author id all get the same
  // refusal.
  if (!status || status->reblog || !me || !status->account || status->account->id != me->id)
    return std::string(kEditOthersText);
  return std::nullopt;
}

ComposeOpening message_opening(const StatusPtr& status) {
  return message_user_opening(status && status->account ? status->account->acct : std::string());
}

ComposeOpening message_user_opening(const std::string& acct) {
  ComposeOpening out{"message"};
  out.recipient = acct;
  return out;
}

}  // namespace quelto
