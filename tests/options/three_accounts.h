#pragma once

// Three signed-in Mastodon accounts in folders 0, 1 and 2 against the fake
// server, each with its own token and its own timeline cache, for the
// removal tests (here with the in-memory credential store, and in the
// window tests with the session's real keyring).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/account_session.h"
#include "app/application.h"
#include "base/config.h"
#include "cache/timeline_cache.h"
#include "models/user.h"
#include "support/account_test_base.h"

namespace quelto::test {

class ThreeAccounts : public AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    app_.confpath = home_.config_folder().string();
    app_.prefs->set("accounts", 3);
    auto hooks = app_.hooks();
    hooks.accounts = make_account_factory(settings_);
    app_.set_hooks(hooks);
    detail::set_app_for_tests(&app_);
  }
  void TearDown() override {
    {
      std::lock_guard lock(app_.accounts_mutex);
      app_.accounts.clear();
      app_.current_account.reset();
    }
    opened_.clear();
    detail::set_app_for_tests(nullptr);
  }

  static std::string token_of(int n) { return "token-of-account-" + std::to_string(n); }
  static std::string owner_of(int n) { return "cached-user-of-account-" + std::to_string(n); }
  std::filesystem::path folder(int n) const {
    return home_.config_folder() / ("account" + std::to_string(n));
  }

  // Opens accounts 0, 1 and 2; each keeps a user of its own in its cache.
  void open_three() {
    for (int n = 0; n < 3; ++n) {
      Config prefs(Application::account_store_name(n), true);
      prefs.set("platform_type", "mastodon");
      prefs.set("instance_url", server_.base_url());
      prefs.set("client_id", "id-" + std::to_string(n));
      prefs.set("client_secret", "secret-" + std::to_string(n));
      prefs.set("access_token", token_of(n));
      prefs.set("footer", "footer of account " + std::to_string(n));
      std::shared_ptr<AccountSession> account = open_account(&app_, n, false, settings_);
      ASSERT_TRUE(account->timeline_cache());
      auto user = std::make_shared<UniversalUser>();
      user->id = owner_of(n);
      user->acct = "owner" + std::to_string(n);
      account->timeline_cache()->save_user(user);
      opened_.push_back(account);
      std::lock_guard lock(app_.accounts_mutex);
      app_.accounts.push_back(account);
      if (!app_.current_account) app_.current_account = account;
    }
  }

  std::shared_ptr<AccountSession> session(int list_row) {
    return std::dynamic_pointer_cast<AccountSession>(
        app_.accounts_snapshot().at(static_cast<std::size_t>(list_row)));
  }

  // What account `n`'s folder and keyring entries say, read afresh.
  std::optional<std::string> stored_token(int n) {
    return secret_lookup(Application::account_store_name(n), "access_token");
  }

  std::vector<std::shared_ptr<AccountSession>> opened_;
};

}  // namespace quelto::test
