#pragma once

#include <memory>
#include <vector>

namespace quelto {

class AccountSession;
class Application;

// What the program's exit does with the open accounts, in the order it
// must happen. The main window runs it from its exit command; nothing here
// needs a window. No step asks anything: a failure is written to the
// standard output and the sequence goes on with the next timeline or
// account.
class ExitSequence {
 public:
  // The accounts are the application's at this moment.
  explicit ExitSequence(Application& app);

  // Everything up to the accounts' closing, in order: "Exiting." is said;
  // the update check is stopped; every worker of every timeline is stopped
  // and then waited for (so nothing merges into a timeline while it is
  // saved); with `sync_timeline_position` on every timeline pushes its
  // read position; the cursor's item of the notifications and mentions
  // timelines is stored in `last_notifications_id` / `last_mentions_id`
  // and each account's preferences are saved; every timeline writes its
  // items to the timeline cache; and each account's cache drops the
  // timelines it no longer has.
  void save_accounts();

  // The clean-up of each account save_accounts took (its threads stopped,
  // its backend and cache closed); failures are ignored, the account
  // closes with the program.
  void close_accounts();

 private:
  Application& app_;
  std::vector<std::shared_ptr<AccountSession>> accounts_;
};

}  // namespace quelto
