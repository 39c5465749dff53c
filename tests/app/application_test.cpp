/*
 * Tests Application's start-up against a temporary home folder, a fake account factory and
 * recording UI and speech ports: which accounts open on the GUI thread and which on workers, the
 * order they join the list, and how cancelled, failing, unfinished or damaged accounts are
 * handled, as well as the start-up hooks and the file of per-timeline flags. Each test writes
 * settings files and keyring secrets first, then builds the Application through make_app, which
 * also registers it as the global app, and calls load. The factory records for each account the
 * thread it opened on, whether it may ask questions, and the order of starts and finishes.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/account.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/credential_store.h"
#include "support/fake_accounts.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {
namespace fs = std::filesystem;
using Behaviour = test::FakeAccountFactory::Behaviour;

// Account numbers in list order, so a test can compare whole lists at once.
std::vector<int> numbers_of(const std::vector<std::shared_ptr<Account>>& accounts) {
  std::vector<int> out;
  for (const auto& a : accounts) out.push_back(a->number());
  return out;
}

class ApplicationTest : public ::testing::Test {
 protected:
  // Every Application gets the fake factory, and a zero delay so an enabled update check runs at
  // once.
  ApplicationTest() {
    hooks_.accounts = factory_;
    hooks_.update_check_delay = std::chrono::milliseconds(0);
  }
  // Runs before the members are destroyed, so the global pointer is cleared before app_ goes, and
  // home_, declared first, outlives it.
  ~ApplicationTest() override { detail::set_app_for_tests(nullptr); }

  // Replaces any earlier app; the new one is also the app the code under test reaches globally.
  Application& make_app() {
    app_ = std::make_unique<Application>(hooks_);
    detail::set_app_for_tests(app_.get());
    return *app_;
  }

  fs::path folder() const { return home_.config_folder(); }
  fs::path account_dir(int n) const { return folder() / ("account" + std::to_string(n)); }

  // The global preferences file before start-up.
  void write_global(ojson prefs) { test::write_file(folder() / "config.json", prefs.dump()); }
  // Version 2 of the flags file, so start-up has no old format to convert.
  void write_accounts(int count) { write_global({{"accounts", count}, {"timelinecache_version", 2}}); }
  // Secrets go to the keyring store named for account n, never into the account's file.
  void write_account(int n, ojson prefs, std::map<std::string, std::string> secrets = {}) {
    test::write_file(account_dir(n) / "config.json", prefs.dump());
    for (const auto& [key, secret] : secrets)
      home_.secrets().save(Application::account_store_name(n), key, secret);
  }
  // The token ends in the account number, so a renumbering test can tell whose token moved where.
  void write_mastodon(int n, const std::string& token = "token") {
    write_account(n, {{"platform_type", "mastodon"}, {"instance_url", "https://example.social"}},
                  {{"access_token", token + std::to_string(n)}});
  }
  ojson global_file() const { return ojson::parse(test::read_file(folder() / "config.json")); }

  // Declared first, so the folder and keyring stay until every other member has gone.
  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  std::shared_ptr<test::FakeAccountFactory> factory_ = std::make_shared<test::FakeAccountFactory>();
  ApplicationHooks hooks_;
  std::unique_ptr<Application> app_;
};

TEST_F(ApplicationTest, FirstStartOpensAccountZeroOnTheGuiThreadWithDefaults) {
  // With no files at all, load creates account 0.
  auto& app = make_app();
  app.load();
  EXPECT_TRUE(app.initialized);
  EXPECT_EQ(numbers_of(app.accounts), std::vector<int>{0});
  ASSERT_EQ(factory_->events().size(), 2u);
  // The first account opens on the test's thread, which plays the GUI thread.
  EXPECT_EQ(factory_->events()[0].thread, std::this_thread::get_id());
  EXPECT_TRUE(factory_->events()[0].may_ask) << "its set-up may ask for the network";
  EXPECT_EQ(app.current_account, app.accounts[0]);
  EXPECT_TRUE(ui_->questions().empty());
  auto file = global_file();
  // The global file is written at once with the count, the flags-file version and every default.
  EXPECT_EQ(file["accounts"], 1);
  EXPECT_EQ(file["timelinecache_version"], 2);
  EXPECT_EQ(file["errors"], true) << "every default written";
  EXPECT_EQ(app.confpath, folder().string());
  // A second load does nothing.
  app.load();
  // No new events, so load runs only once.
  EXPECT_EQ(factory_->events().size(), 2u);
}

TEST_F(ApplicationTest, OnlyConfiguredAccountsOpenOnWorkersAndTheListKeepsNumberOrder) {
  write_accounts(3);
  write_account(1, {{"platform_type", "mastodon"}});  // needs its sign-in dialogs
  write_mastodon(2);
  // Yes to the question about account 1, which keeps it and lets its set-up go on.
  ui_->set_default_answer(kAnswerYes);  // keep account 1, whose set-up is unfinished
  auto& app = make_app();
  app.load();
  // Account 0 starts first, the worker for configured account 2 starts next, and unfinished
  // account 1 opens after it on the GUI thread.
  EXPECT_EQ(factory_->started(), (std::vector<int>{0, 2, 1}));
  auto events = factory_->events();
  for (const auto& e : events) {
    bool gui = e.thread == std::this_thread::get_id();
    // Only the configured account opens on a worker, and only it may not ask questions.
    EXPECT_EQ(gui, e.number != 2) << "account " << e.number;
    EXPECT_EQ(e.may_ask, e.number != 2) << "account " << e.number;
  }
  // The list is in number order whatever the start order was.
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(app.current_account->number(), 0);
}

TEST_F(ApplicationTest, WorkersFinishingOutOfOrderStillListInNumberOrder) {
  write_accounts(3);
  write_mastodon(1);
  write_mastodon(2);
  auto& app = make_app();
  // Account 1 finishes only once account 2 is in the list.
  factory_->set_slow(1, [&app] {
    auto numbers = numbers_of(app.accounts_snapshot());
    return std::find(numbers.begin(), numbers.end(), 2) != numbers.end();
  });
  app.load();
  // Joins the workers before the lists are read.
  app.wait_for_opening_accounts();
  EXPECT_EQ(factory_->finished(), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{0, 1, 2}));
  for (const auto& e : factory_->events())
    if (e.number != 0) {
      EXPECT_NE(e.thread, std::this_thread::get_id());
    }
}

TEST_F(ApplicationTest, CancelledAccountZeroEndsTheEventLoopAfterTheOthersOpen) {
  write_accounts(2);
  // A counted account has a folder even without a settings file; this one opens.
  fs::create_directories(account_dir(1));  // a counted account has its folder
  // Cancelling account 0 asks the event loop to end, yet load still opens account 1.
  factory_->set(0, Behaviour::cancelled);
  auto& app = make_app();
  app.load();
  EXPECT_TRUE(ui_->exit_requested());
  EXPECT_EQ(numbers_of(app.accounts), std::vector<int>{1}) << "later accounts still open";
}

// A configured account 0 signs in beside the workers: they do not wait for
// it, yet it is the current account and heads the list.
TEST_F(ApplicationTest, ConfiguredAccountZeroSignsInBesideTheWorkersAndStaysCurrent) {
  write_accounts(3);
  for (int n = 0; n < 3; ++n) write_mastodon(n);
  auto& app = make_app();
  // Account 0 finishes only once both others are in the list.
  factory_->set_slow(0, [&app] { return app.accounts_snapshot().size() == 2; });
  app.load();
  auto finished = factory_->finished();
  ASSERT_EQ(finished.size(), 3u);
  // Account 0 finished last, yet heads the list and stays current.
  EXPECT_EQ(finished.back(), 0) << "the others finished while account 0 was still signing in";
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(app.current_account);
  EXPECT_EQ(app.current_account->number(), 0);
  for (const auto& e : factory_->events()) {
    // All three are configured, so only account 0 opens on the GUI thread and may ask.
    EXPECT_EQ(e.thread == std::this_thread::get_id(), e.number == 0) << "account " << e.number;
    EXPECT_EQ(e.may_ask, e.number == 0) << "account " << e.number;
  }
  EXPECT_FALSE(ui_->exit_requested());
}

// Once account 0 is current the start is over for the window: a later
// account whose server is slow goes on signing in behind it and joins the
// list when it is done.
TEST_F(ApplicationTest, ALaterAccountStillSigningInDoesNotHoldTheStartBack) {
  write_accounts(3);
  for (int n = 0; n < 3; ++n) write_mastodon(n);
  std::atomic<bool> started_up{false};
  // Account 2 is held until the flag is set after load returns.
  factory_->set_slow(2, [&started_up] { return started_up.load(); });
  auto& app = make_app();
  app.load();
  EXPECT_TRUE(app.initialized);
  ASSERT_TRUE(app.current_account);
  EXPECT_EQ(app.current_account->number(), 0);
  const auto finished = factory_->finished();
  // load returned before the slow account finished.
  EXPECT_EQ(std::count(finished.begin(), finished.end(), 2), 0) << "load waited for the slow account";
  // Account 2 is still opening after load.
  EXPECT_TRUE(app.accounts_still_opening());

  started_up = true;
  // Releases account 2 and waits for it to join the list.
  app.wait_for_opening_accounts();
  EXPECT_FALSE(app.accounts_still_opening());
  EXPECT_EQ(numbers_of(app.accounts_snapshot()), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(app.current_account->number(), 0) << "the late account does not take over";
  EXPECT_FALSE(ui_->exit_requested());
}

TEST_F(ApplicationTest, ConfiguredAccountZeroCancelledAfterTheOthersOpenedStillEndsTheProgram) {
  write_accounts(3);
  for (int n = 0; n < 3; ++n) write_mastodon(n);
  auto& app = make_app();
  // Account 0 is held until the others are listed, then cancels.
  factory_->set_slow(
      0, [&app] { return app.accounts_snapshot().size() == 2; }, Behaviour::cancelled);
  app.load();
  EXPECT_TRUE(ui_->exit_requested()) << "as when account 0 is cancelled before the others start";
  // Account 0 is left out; the account that opened first becomes current.
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{1, 2}));
  ASSERT_TRUE(app.current_account);
  EXPECT_EQ(app.current_account->number(), 1) << "the first account that opened";
}

TEST_F(ApplicationTest, ConfiguredAccountZeroFailingReachesTheCallerOnceTheWorkersEnded) {
  write_accounts(3);
  for (int n = 0; n < 3; ++n) write_mastodon(n);
  auto& app = make_app();
  // Account 0 is held until the others are listed, then fails.
  factory_->set_slow(
      0, [&app] { return app.accounts_snapshot().size() == 2; }, Behaviour::fails);
  // The failure reaches load's caller only after the workers have ended.
  EXPECT_THROW(app.load(), std::runtime_error);
  // Every worker was done before the failure passed on.
  auto finished = factory_->finished();
  // Sorted, as the workers may finish in either order.
  std::sort(finished.begin(), finished.end());
  EXPECT_EQ(finished, (std::vector<int>{1, 2}));
  EXPECT_EQ(numbers_of(app.accounts_snapshot()), (std::vector<int>{1, 2}));
}

TEST_F(ApplicationTest, CancelledLaterAccountIsLeftOutQuietly) {
  write_accounts(2);
  fs::create_directories(account_dir(1));  // a counted account has its folder
  // A later account that is cancelled is dropped without ending the program.
  factory_->set(1, Behaviour::cancelled);
  auto& app = make_app();
  app.load();
  EXPECT_FALSE(ui_->exit_requested());
  EXPECT_EQ(numbers_of(app.accounts), std::vector<int>{0});
  // The global file is still there.
  EXPECT_TRUE(fs::exists(folder() / "config.json"));
}

TEST_F(ApplicationTest, FailureOnTheGuiThreadReachesTheCaller) {
  // Account 0 opens on the GUI thread, so its failure is thrown straight out of load.
  factory_->set(0, Behaviour::fails);
  auto& app = make_app();
  EXPECT_THROW(app.load(), std::runtime_error);
}

TEST_F(ApplicationTest, FailingWorkerIsReportedAndANewAccountTakesTheNextNumber) {
  write_accounts(3);
  write_mastodon(1);
  write_mastodon(2);
  factory_->set(1, Behaviour::fails);
  auto& app = make_app();
  // The worker's error goes to standard output, captured here to be checked.
  testing::internal::CaptureStdout();
  app.load();
  app.wait_for_opening_accounts();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error loading account 1: server unreachable"), std::string::npos) << out;
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{0, 2}));
  // A worker never shows a dialog, even when its account is cancelled.
  EXPECT_TRUE(ui_->questions().empty());
  // The new account takes the next number after the highest, 3, not the freed 1.
  app.add_session();
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(factory_->started().back(), 3);
}

TEST_F(ApplicationTest, ConfiguredMeansSigningInWithoutAnyDialog) {
  struct Case {
    const char* what;
    ojson prefs;
    std::map<std::string, std::string> secrets;
    bool configured;
  };
  // Each case gets its own account number, so one case's files and secrets never mix with
  // another's.
  const std::vector<Case> cases = {
      {"complete Mastodon",
       {{"platform_type", "mastodon"}, {"instance_url", "https://a.social"}},
       {{"access_token", "t"}},
       true},
      {"other word counts as Mastodon",
       {{"platform_type", "Mastodon"}, {"instance_url", "https://a.social"}},
       {{"access_token", "t"}},
       true},
      {"localhost with a port",
       {{"platform_type", "mastodon"}, {"instance_url", "http://localhost:3000"}},
       {{"access_token", "t"}},
       true},
      {"no network chosen", {{"instance_url", "https://a.social"}}, {{"access_token", "t"}}, false},
      {"no token", {{"platform_type", "mastodon"}, {"instance_url", "https://a.social"}}, {}, false},
      {"address the sign-in asks again for",
       {{"platform_type", "mastodon"}, {"instance_url", "https://nodot"}},
       {{"access_token", "t"}},
       false},
      {"only a scheme",
       {{"platform_type", "mastodon"}, {"instance_url", "https://"}},
       {{"access_token", "t"}},
       false},
      {"complete Bluesky",
       {{"platform_type", "bluesky"}, {"bluesky_handle", "a.test"}},
       {{"bluesky_password", "p"}},
       true},
      {"Bluesky without password", {{"platform_type", "bluesky"}, {"bluesky_handle", "a.test"}}, {}, false},
  };
  auto& app = make_app();
  // Only the folder is set and load is never called, so no account opens and each case is asked
  // about directly.
  app.confpath = folder().string();
  int n = 0;
  for (const auto& c : cases) {
    write_account(n, c.prefs, c.secrets);
    EXPECT_EQ(app.is_account_configured(n), c.configured) << c.what;
    ++n;
  }
  // The next number after the cases gets a file that is not valid JSON.
  test::write_file(account_dir(n) / "config.json", "{not json");
  // Hides the damage message the broken file prints.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(app.is_account_configured(n)) << "damaged store";
  // A damaged file is neither configured nor unfinished, so no question is asked about it.
  EXPECT_FALSE(app.is_account_partially_configured(n).unfinished);
  testing::internal::GetCapturedStdout();
  // An account with no folder is not configured.
  EXPECT_FALSE(app.is_account_configured(n + 1)) << "no folder";
}

// A credential store whose look-ups from other threads than the test's
// each wait (up to two seconds) until `expected` of them are under way at
// once, and which counts how many ever were: look-ups made one after
// another never get past one, and those of the test's thread count none.
class GatheringSecrets : public CredentialStore {
 public:
  GatheringSecrets(MemoryCredentialStore& inner, int expected) : inner_(inner), expected_(expected) {}
  std::optional<std::string> lookup(const std::string& store, const std::string& key) override {
    // Look-ups from the test's thread pass straight through and are never counted.
    if (std::this_thread::get_id() != test_thread_) return gathered(store, key);
    return inner_.lookup(store, key);
  }
  // Each look-up counts itself in, records the peak and wakes the others, then waits until the
  // peak reaches expected_ or two seconds pass. Look-ups made together are all released once the
  // last one arrives; look-ups made one after another each wait the full two seconds, and the peak
  // stays at one.
  std::optional<std::string> gathered(const std::string& store, const std::string& key) {
    {
      std::unique_lock lock(mutex_);
      ++in_flight_;
      most_ = std::max(most_, in_flight_);
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(2), [&] { return most_ >= expected_; });
      --in_flight_;
    }
    // The real look-up runs after the lock is let go, so the answer comes from the inner store.
    return inner_.lookup(store, key);
  }
  void save(const std::string& store, const std::string& key, const std::string& secret) override {
    inner_.save(store, key, secret);
  }
  void remove(const std::string& store, const std::string& key) override { inner_.remove(store, key); }
  void rename_store(const std::string& from, const std::string& to) override {
    inner_.rename_store(from, to);
  }
  void remove_store(const std::string& store) override { inner_.remove_store(store); }
  // Read under the lock, as waiting look-ups may still be changing it.
  int most() {
    std::lock_guard lock(mutex_);
    return most_;
  }

 private:
  MemoryCredentialStore& inner_;
  const int expected_;
  // Taken when the store is built, so it must be built on the test's thread.
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  int in_flight_ = 0;
  int most_ = 0;
};

// Telling which accounts are configured asks the keyring for each one's
// secret: the questions go out together, and the answers still decide.
TEST_F(ApplicationTest, TheAccountsSecretsAreLookedUpSideBySide) {
  write_accounts(4);
  for (int n : {0, 1, 3}) write_mastodon(n);
  // With no token account 2 is unfinished and is asked about.
  write_account(2, {{"platform_type", "mastodon"}, {"instance_url", "https://example.social"}});  // no token
  ui_->set_default_answer(kAnswerYes);  // keep account 2, whose set-up is unfinished
  // Waits for four look-ups at once: all four accounts, account 0 among them.
  auto gathering = std::make_shared<GatheringSecrets>(home_.secrets(), 4);
  // Made the global store for the look-ups load makes.
  set_credential_store(gathering);
  auto& app = make_app();
  app.load();
  // A peak of four shows all four look-ups were under way at once, none on the test's thread.
  EXPECT_EQ(gathering->most(), 4) << "the four look-ups were under way at once";
  for (const auto& e : factory_->events())
    EXPECT_EQ(e.thread == std::this_thread::get_id(), e.number == 0 || e.number == 2)
        << "account " << e.number;
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{0, 1, 2, 3}));
  // Put the fixture's store back; the no-op deleter leaves it owned by home_.
  set_credential_store(std::shared_ptr<CredentialStore>(&home_.secrets(), [](CredentialStore*) {}));
}

TEST_F(ApplicationTest, UnfinishedAccountsAreAskedAboutInTheseWords) {
  // Seven accounts: 0 is configured, 1 to 5 are unfinished in different ways, and 6 has no network
  // chosen.
  write_accounts(7);
  write_mastodon(0);
  write_account(1, {{"platform_type", "mastodon"}, {"instance_url", "https://example.social"}});
  write_account(2, {{"platform_type", "bluesky"}, {"bluesky_handle", "alice.test"}});
  write_account(3, {{"platform_type", "bluesky"}});
  write_account(4, {{"platform_type", "bluesky"}}, {{"bluesky_password", "p"}});
  write_account(5, {{"platform_type", "mastodon"}});
  write_account(6, {{"instance_url", "https://example.social"}});  // no network: not unfinished
  ui_->set_default_answer(kAnswerYes);
  auto& app = make_app();
  app.load();
  // The closing lines are the same in every question.
  const std::string tail =
      "\n\nWould you like to continue setup for this account?\n\nYes = Continue setup\nNo = Remove this "
      "account";
  // The number shown is one more than the account's. After the colon comes the instance address or
  // handle when set; the Bluesky account with only a password stored reads "incomplete", and those
  // with neither show nothing.
  std::vector<std::string> expected = {
      "Account 2 (mastodon) has incomplete setup: https://example.social" + tail,
      "Account 3 (bluesky) has incomplete setup: alice.test" + tail,
      "Account 4 (bluesky) has incomplete setup" + tail,
      "Account 5 (bluesky) has incomplete setup: incomplete" + tail,
      "Account 6 (mastodon) has incomplete setup" + tail,
  };
  auto questions = ui_->questions();
  ASSERT_EQ(questions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(questions[i].title, "Incomplete Account Found");
    EXPECT_EQ(questions[i].text, expected[i]);
  }
  EXPECT_EQ(global_file()["accounts"], 7) << "Yes keeps every account";
  // Yes keeps all seven, unfinished ones among them.
  EXPECT_EQ(app.accounts.size(), 7u);
}

TEST_F(ApplicationTest, NoRemovesTheAccountAndMovesTheLaterOnesDownWithTheirSecrets) {
  write_accounts(5);
  write_mastodon(0);
  write_account(1, {{"platform_type", "mastodon"}, {"instance_url", "https://one.social"}});
  write_account(2, {{"platform_type", "bluesky"}, {"bluesky_handle", "two.test"}});
  write_mastodon(3);
  write_mastodon(4);
  // No to both questions, for accounts 1 and 2.
  ui_->answer_questions({kAnswerNo, kAnswerNo});
  auto& app = make_app();
  app.load();
  app.wait_for_opening_accounts();
  EXPECT_EQ(ui_->questions().size(), 2u);
  // Two removed from five leaves three.
  EXPECT_EQ(global_file()["accounts"], 3);
  // Former accounts 3 and 4 are now 1 and 2, each with its own token.
  auto& secrets = home_.secrets();
  // Tokens moved with their accounts from store 3 to 1 and from 4 to 2, and the old stores are
  // empty.
  EXPECT_EQ(secrets.lookup("Quelto/account1", "access_token"), "token3");
  EXPECT_EQ(secrets.lookup("Quelto/account2", "access_token"), "token4");
  EXPECT_EQ(secrets.lookup("Quelto/account3", "access_token"), std::nullopt);
  EXPECT_EQ(secrets.lookup("Quelto/account4", "access_token"), std::nullopt);
  EXPECT_EQ(secrets.lookup("Quelto/account0", "access_token"), "token0");
  EXPECT_TRUE(fs::exists(account_dir(2) / "config.json"));
  EXPECT_FALSE(fs::exists(account_dir(3)));
  EXPECT_FALSE(fs::exists(account_dir(4)));
  // No temporary ".removing" names are left in the settings folder.
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_EQ(entry.path().filename().string().find(".removing"), std::string::npos) << entry.path();
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{0, 1, 2}));
  // The renumbered accounts opened on workers: they were configured.
  for (const auto& e : factory_->events())
    if (e.number > 0) {
      EXPECT_FALSE(e.may_ask);
    }
}

TEST_F(ApplicationTest, RemovingTheOnlyAccountStartsAFreshOne) {
  write_accounts(1);
  write_account(0, {{"platform_type", "mastodon"}, {"instance_url", "https://one.social"}});
  // Removing the only account leaves none, so a fresh account 0 is created in its place.
  ui_->answer_questions({kAnswerNo});
  auto& app = make_app();
  app.load();
  EXPECT_EQ(global_file()["accounts"], 1);
  // The removed account's settings file is gone; the fresh account 0 has none yet.
  EXPECT_FALSE(fs::exists(account_dir(0) / "config.json"));
  EXPECT_EQ(numbers_of(app.accounts), std::vector<int>{0});
}

TEST_F(ApplicationTest, StartUpHooksRunInTheirPlaces) {
  write_global(
      {{"accounts", 1}, {"invisible", true}, {"audio_output_device", 3}, {"check_for_updates", true}});
  std::vector<std::string> calls;
  std::promise<std::thread::id> checked;
  // This hook throws, to show that a failing audio start only prints a warning and start-up goes
  // on.
  hooks_.open_audio = [&](int device) {
    calls.push_back("audio " + std::to_string(device));
    throw std::runtime_error("no sound card");
  };
  // Registering the keys runs after the audio has been opened.
  hooks_.register_invisible_keys = [&] { calls.push_back("keys"); };
  // The update check reports which thread it ran on.
  hooks_.check_for_updates = [&](std::stop_token) { checked.set_value(std::this_thread::get_id()); };
  auto& app = make_app();
  testing::internal::CaptureStderr();
  app.load();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: Audio initialization failed: no sound card"), std::string::npos) << err;
  EXPECT_EQ(calls, (std::vector<std::string>{"audio 3", "keys"}));
  auto future = checked.get_future();
  // Up to ten seconds for the check's own thread to run.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id()) << "checked on a thread of its own";
}

TEST_F(ApplicationTest, NoUpdateCheckWhenOffAndAWaitingCheckEndsWithTheApp) {
  write_global({{"accounts", 1}, {"check_for_updates", false}, {"invisible", false}});
  std::atomic<int> checks{0};
  // Both hooks bump one counter, so a zero means neither ran.
  hooks_.check_for_updates = [&](std::stop_token) { ++checks; };
  hooks_.register_invisible_keys = [&] { ++checks; };
  make_app().load();
  // Destroyed before the second part writes new settings.
  app_.reset();
  EXPECT_EQ(checks.load(), 0);

  write_global({{"accounts", 1}, {"check_for_updates", true}});
  // An hour's delay keeps the check waiting on its own thread.
  hooks_.update_check_delay = std::chrono::hours(1);
  make_app().load();
  auto started = std::chrono::steady_clock::now();
  // Destroying the app sets the stop token, ending the wait well before the hour.
  app_.reset();  // stops the waiting thread instead of waiting an hour
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(checks.load(), 0);
}

TEST_F(ApplicationTest, FirstFormatFlagsFileIsDeleted) {
  write_global({{"accounts", 1}, {"timelinecache_version", 1}});
  // A flags file in the first format (version 1) is deleted rather than read.
  test::write_file(folder() / "timelinecache", R"([{"account_id":"1","tl":"Home","mute":true}])");
  auto& app = make_app();
  app.load();
  EXPECT_FALSE(fs::exists(folder() / "timelinecache"));
  EXPECT_TRUE(app.timeline_settings_snapshot().empty());
  // The version is raised to 2 in the global file.
  EXPECT_EQ(global_file()["timelinecache_version"], 2);
}

TEST_F(ApplicationTest, FlagsFileOfTheCurrentFormatIsRead) {
  write_global({{"accounts", 1}, {"timelinecache_version", 2}});
  // A non-object entry is skipped; flags a record leaves out read as false.
  test::write_file(folder() / "timelinecache",
                   R"([{"account_id":"1","tl":"Home","mute":true,"read":false,"hide":true},"junk",
                       {"account_id":"1","tl":"Sent","read":true}])");
  auto& app = make_app();
  app.load();
  auto records = app.timeline_settings_snapshot();
  ASSERT_EQ(records.size(), 2u);
  // The fields follow the JSON's order: account id, timeline name, then mute, read and hide.
  EXPECT_EQ(records[0], (TimelineSettings{"1", "Home", true, false, true}));
  EXPECT_EQ(records[1], (TimelineSettings{"1", "Sent", false, true, false}));
}

TEST_F(ApplicationTest, TwoRecordsForOneTimelineReadAndWriteTheFirst) {
  write_global({{"accounts", 1}, {"timelinecache_version", 2}});
  // Two records for one timeline, the first with mute off.
  test::write_file(
      folder() / "timelinecache",
      R"([{"account_id":"1","tl":"Home","mute":false},{"account_id":"1","tl":"Home","mute":true}])");
  auto& app = make_app();
  app.load();
  // Look-ups find the first record.
  EXPECT_FALSE(app.find_timeline_settings("1", "Home")->mute);
  app.update_timeline_settings("1", "Home", [](TimelineSettings& s) { s.read = true; });
  // The update changed the first record too, so what is saved is what is read back.
  EXPECT_TRUE(app.find_timeline_settings("1", "Home")->read) << "the toggle saved is the toggle read back";
}

TEST_F(ApplicationTest, TimelineFlagsAreMadeOnceAndSurviveASaveAndARead) {
  auto& app = make_app();
  app.load();
  // A record is created on first request with every flag off.
  auto& home = app.get_timeline_settings("109", "Home");
  EXPECT_EQ(home, (TimelineSettings{"109", "Home"}));
  home.mute = true;
  auto& again = app.get_timeline_settings("109", "Home");
  // A second request gives back the same record.
  EXPECT_EQ(&again, &home) << "the same record, not a second one";
  again.mute = false;
  again.read = true;
  app.get_timeline_settings("did:plc:x", "Home").hide = true;
  app.save_timeline_settings();
  EXPECT_EQ(app.timeline_settings_snapshot().size(), 2u);

  // A second app with only the folder set reads what was saved.
  Application reread;
  reread.confpath = app.confpath;
  reread.load_timeline_settings();
  auto records = reread.timeline_settings_snapshot();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (TimelineSettings{"109", "Home", false, true, false}));
  EXPECT_EQ(records[1], (TimelineSettings{"did:plc:x", "Home", false, false, true}));
  EXPECT_EQ(reread.find_timeline_settings("did:plc:x", "Home")->hide, true);
  // A timeline with no record gives nothing and creates none.
  EXPECT_EQ(reread.find_timeline_settings("did:plc:x", "Sent"), std::nullopt);

  // update_timeline_settings changes and writes in one step.
  reread.update_timeline_settings("109", "Sent", [](TimelineSettings& s) { s.mute = true; });
  Application third;
  third.confpath = app.confpath;
  // The update was written straight away, so a third app reads three records.
  third.load_timeline_settings();
  EXPECT_EQ(third.timeline_settings_snapshot().size(), 3u);
  EXPECT_TRUE(third.find_timeline_settings("109", "Sent")->mute);
}

TEST_F(ApplicationTest, ADamagedSettingsFileIsToldInABoxAndKept) {
  const fs::path file = folder() / "config.json";
  // A global settings file cut off mid-text.
  test::write_file(file, "{\n \"accounts\": 1,\n \"postTempl");
  auto& app = make_app();
  testing::internal::CaptureStdout();
  app.load();
  testing::internal::GetCapturedStdout();
  auto alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  // Exactly one box is shown, on the GUI thread.
  EXPECT_EQ(alerts[0].caption, kDamagedFileCaption);
  EXPECT_EQ(alerts[0].message, "The settings file " + file.string() + " was damaged and has been kept as " +
                                   file.string() + ".damaged. Every setting starts again from its default.");
  EXPECT_TRUE(alerts[0].on_gui_thread);
  // The damaged text is kept unchanged under a ".damaged" name.
  EXPECT_EQ(test::read_file(file.string() + ".damaged"), "{\n \"accounts\": 1,\n \"postTempl");
  // A new global file is written with every default.
  EXPECT_EQ(global_file()["errors"], true) << "a new file with every default";
}

TEST_F(ApplicationTest, ADamagedAccountFileIsToldAndItsTokenMovedToTheCredentialStore) {
  write_accounts(2);
  const fs::path file = account_dir(1) / "config.json";
  // An account file cut off mid-text that still holds a token.
  test::write_file(file,
                   "{\"platform_type\": \"mastodon\", \"instance_url\": \"https://example.social\", "
                   "\"access_token\": \"tok-1\", \"timeline_or");
  auto& app = make_app();
  testing::internal::CaptureStdout();
  app.load();
  testing::internal::GetCapturedStdout();
  auto alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].caption, kDamagedFileCaption);
  // The account is named one-based, so account 1 reads as "account 2".
  EXPECT_EQ(
      alerts[0].message,
      "The settings file of account 2, " + file.string() + ", was damaged and has been kept as " +
          file.string() +
          ".damaged. The account's folder is kept; the account has to be set up again. The passwords and "
          "tokens it held were moved to the system's keyring and removed from the kept copy.");
  // The token from the damaged text now sits in the keyring.
  EXPECT_EQ(home_.secrets().lookup(Application::account_store_name(1), "access_token"), "tok-1");
  const std::string kept = test::read_file(file.string() + ".damaged");
  // The kept copy has lost the token but keeps the rest, such as the address.
  EXPECT_EQ(kept.find("tok-1"), std::string::npos) << kept;
  EXPECT_NE(kept.find("https://example.social"), std::string::npos) << kept;
  EXPECT_TRUE(fs::is_directory(account_dir(1)));
  // The account stays in the list to be set up again.
  EXPECT_EQ(numbers_of(app.accounts), (std::vector<int>{0, 1})) << "the account is still there to set up";
}

TEST_F(ApplicationTest, ADamagedFileFoundOnAWorkerIsToldOnTheGuiThreadWithoutWaiting) {
  auto& app = make_app();
  app.load();
  // Damage written after start-up for account 3, found by a Config built on another thread.
  test::write_file(account_dir(3) / "config.json", "{\"platform_type\": ");
  testing::internal::CaptureStdout();
  std::thread worker([] { Config probe(Application::account_store_name(3), false, false); });
  // The worker's thread has already ended, so it did not wait for the box.
  worker.join();  // the worker did not wait for the box
  testing::internal::GetCapturedStdout();
  // Nothing is shown until the GUI thread's queue is pumped.
  EXPECT_TRUE(ui_->alerts().empty());
  ui_->pump();
  auto alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].on_gui_thread);
  // One-based again: account 3 reads as "account 4".
  EXPECT_NE(alerts[0].message.find("The settings file of account 4, "), std::string::npos)
      << alerts[0].message;
}

TEST_F(ApplicationTest, AnAbsurdAccountCountComesDownToTheFoldersThatExist) {
  // A count far above the two account folders written below.
  write_accounts(200000);
  write_account(0, {{"platform_type", "mastodon"}});
  write_mastodon(1);
  ui_->set_default_answer(kAnswerYes);  // account 0's set-up goes on
  auto& app = make_app();
  app.load();
  app.wait_for_opening_accounts();
  // The count is brought down to the folders that exist.
  EXPECT_EQ(global_file()["accounts"], 2);
  EXPECT_EQ(factory_->started(), (std::vector<int>{0, 1}));
  EXPECT_EQ(ui_->questions().size(), 1u) << "only account 0 is asked about";
  // No folder is made for numbers past the real accounts.
  EXPECT_FALSE(fs::exists(account_dir(2)));
}

TEST_F(ApplicationTest, DamagedFlagsFileLeavesTheFlagsEmpty) {
  write_global({{"accounts", 1}, {"timelinecache_version", 2}});
  // Bytes that are not JSON at all.
  test::write_file(folder() / "timelinecache", "\x80\x04\x95 not json");
  auto& app = make_app();
  app.load();
  // A flags file that cannot be read leaves the list empty.
  EXPECT_TRUE(app.timeline_settings_snapshot().empty());
  app.get_timeline_settings("1", "Home").read = true;
  app.save_timeline_settings();
  // Saving afterwards replaces the damaged file with a readable one holding one record.
  EXPECT_EQ(decode_timeline_settings(test::read_file(folder() / "timelinecache"))->size(), 1u);
}

}  // namespace
}  // namespace quelto
