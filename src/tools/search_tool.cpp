#include "tools/search_tool.h"

#include "accounts/account_session.h"
#include "accounts/timeline_openers.h"

namespace quelto {

bool search_kind_available(SearchKind kind) {
  return kind == SearchKind::posts;
}

void run_search(AccountSession& account, SearchKind kind, const std::string& text) {
  if (kind == SearchKind::posts) search(account, text);
}

}  // namespace quelto
