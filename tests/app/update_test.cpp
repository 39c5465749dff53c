/*
 * Checks the update check: check_for_updates fetches the release list, reads the version and
 * commit markers in the release notes, and compares them with the local version 0.5.0 and the
 * commit in build_info.txt. It then asks or tells the user through the UI port. UpdateCheckTest
 * points the release service at a local server and the build-info search at the temp home, and
 * runs each check on a worker while the test thread pumps posted calls. StartUpCheckTest and
 * MenuCheckTest drive the same check through Application and its UpdateThread, covering the
 * start-up delay, a menu request and stopping on exit. The last group tests marker parsing,
 * version comparison, the decision and the build-info lookup directly.
 */
#include "app/update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/application.h"
#include "base/version.h"
#include "support/fake_accounts.h"
#include "support/fake_mastodon.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using test::FakeMastodonServer;
using test::FakeResponse;

constexpr const char* kReleasesPath = "/repos/Vosk/Quelto/releases";
// Two full-length commits that differ from their first character. Messages show only the first
// eight characters of each.
constexpr const char* kLocalCommit = "0123abcd4567ef890123abcd4567ef8901234567";
constexpr const char* kOtherCommit = "fedcba9876543210fedcba9876543210fedcba98";

// One release with three download assets, none of which matches Linux, so answering yes on Linux
// finds no download.
nlohmann::json release_with(const std::string& notes) {
  return nlohmann::json::array(
      {{{"tag_name", "latest"},
        {"body", notes},
        {"assets",
         {{{"name", "Quelto-portable.zip"},
           {"browser_download_url", "http://127.0.0.1:1/Quelto-portable.zip"}},
          {{"name", "Quelto-installer.exe"},
           {"browser_download_url", "http://127.0.0.1:1/Quelto-installer.exe"}},
          {{"name", "Quelto.dmg"}, {"browser_download_url", "http://127.0.0.1:1/Quelto.dmg"}}}}}});
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Each test aims the release service at its own server and looks for build_info.txt only under
  // the temp home's resources and bin folders. TearDown puts both globals back so that later tests
  // see the defaults.
  void SetUp() override {
    ReleaseService service;
    service.base_url = server_.base_url();
    set_release_service(service);
    detail::set_build_info_folders_for_tests(
        std::vector<fs::path>{home_.root() / "resources", home_.root() / "bin"});
  }
  void TearDown() override {
    set_release_service({});
    detail::set_build_info_folders_for_tests(std::nullopt);
  }

  void serve(FakeResponse answer) { server_.on("GET", kReleasesPath, std::move(answer)); }
  void serve_notes(const std::string& notes) { serve(FakeResponse::json(release_with(notes))); }
  // The blanks and newline around the commit check that find_build_commit trims.
  void build_from(const std::string& commit) {
    test::write_file(home_.root() / "bin" / "build_info.txt", "  " + commit + "\n");
  }

  // Runs the check on a worker, as the program does, while this thread
  // plays the GUI thread and shows what the worker posts.
  void run_check(bool silent, std::stop_token stop = {}) {
    // done is set before the empty wake-up call is posted, so the pump that runs that call is
    // followed by a loop test that sees done and exits. If wait_for_posted fails, ASSERT returns
    // and the jthread's destructor joins the worker.
    std::atomic<bool> done = false;
    std::jthread worker([&] {
      check_for_updates(silent, stop);
      done = true;
      ui_->call_after([] {});  // wakes the loop below
    });
    while (!done) {
      ASSERT_TRUE(ui_->wait_for_posted(1));
      ui_->pump();
    }
  }

  test::TempHome home_;
  FakeMastodonServer server_;
  test::ScopedRecordingUi ui_;
};

TEST_F(UpdateCheckTest, ANewerVersionMarkerAsksWithTheExactTextAndSendsTheHeaders) {
  // 0.6.0 is newer than the local 0.5.0, so the user is asked. With no answer scripted, the
  // default answer ends the check.
  serve_notes("## Changes\n\n**Version:** 0.6.0\n\nFaster timelines.");
  run_check(false);

  auto questions = ui_->questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, "Update available: 0.6.0");
  EXPECT_EQ(questions[0].text,
            "There is an update available.\n\nYour version: 0.5.0\nLatest version: 0.6.0\n\n"
            "Do you want to download and install the update?");
  EXPECT_TRUE(questions[0].on_gui_thread);
  EXPECT_TRUE(ui_->alerts().empty());  // No ends the check

  auto sent = server_.requests_to("GET", kReleasesPath);
  ASSERT_EQ(sent.size(), 1u);
  // The request carries the program name and version as User-Agent, and the release service's JSON
  // media type as Accept.
  EXPECT_EQ(sent[0].headers.get("User-Agent"), "Quelto/0.5.0");
  EXPECT_EQ(sent[0].headers.get("Accept"), "application/vnd.github.v3+json");
}

TEST_F(UpdateCheckTest, DifferentCommitsAskWithBothCommitNotes) {
  // The versions are equal but both commits are known and differ, so an update is offered. It is
  // asked even in silent mode, which hides only the other outcomes.
  build_from(kLocalCommit);
  serve_notes(std::string("Automated build from commit ") + kOtherCommit);
  run_check(true);

  auto questions = ui_->questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, "Update available: 0.5.0");
  EXPECT_EQ(questions[0].text,
            "There is an update available.\n\nYour version: 0.5.0 (commit 0123abcd)\n"
            "Latest version: 0.5.0 (commit fedcba98)\n\nDo you want to download and install the update?");
}

TEST_F(UpdateCheckTest, YesOnLinuxSaysNoDownloadExistsForThisPlatform) {
  // After yes, the check looks for an asset for this platform, finds none among the three and
  // shows an error. The single request shows that nothing was downloaded.
  serve_notes("**Version:** 1.0.0");
  ui_->answer_questions({kAnswerYes});
  run_check(true);

  ASSERT_EQ(ui_->questions().size(), 1u);
  auto alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message,
            "A download for this version could not be found for your platform. Check back soon.");
  EXPECT_EQ(alerts[0].caption, "Error");
  EXPECT_TRUE(alerts[0].on_gui_thread);
  EXPECT_EQ(server_.requests().size(), 1u);  // nothing was downloaded
}

TEST_F(UpdateCheckTest, NoUpdateTellsTheVersionAndTheCommitWhenKnown) {
  struct Case {
    std::string name;
    std::optional<std::string> local_commit;
    std::string notes;
    std::string message;
  };
  const std::string latest = "No updates available!\n\nYou are running the latest version: 0.5.0";
  // Equal commits outrank a higher version. Without build info the versions decide, and with no
  // markers there is no update. Whenever build_info.txt is present, its commit is added to the
  // message.
  std::vector<Case> cases{
      {"equal commits, higher version", kLocalCommit,
       std::string("**Version:** 0.9.0\nAutomated build from commit ") + kLocalCommit,
       latest + " (commit 0123abcd)"},
      {"equal versions, no build_info.txt", std::nullopt, "**Version:** 0.5.0", latest},
      {"older version", std::nullopt, "**Version:** 0.4.9", latest},
      {"no marker at all, build_info.txt present", kLocalCommit, "Bug fixes.", latest + " (commit 0123abcd)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without build_info.txt, so a commit from an earlier row cannot carry over.
    fs::remove(home_.root() / "bin" / "build_info.txt");
    if (c.local_commit) build_from(*c.local_commit);
    serve_notes(c.notes);
    test::RecordingUiPort& port = *ui_;
    std::size_t before = port.alerts().size();
    run_check(false);
    auto alerts = port.alerts();
    ASSERT_EQ(alerts.size(), before + 1);
    EXPECT_EQ(alerts.back().message, c.message);
    EXPECT_EQ(alerts.back().caption, "No Update Available");
    EXPECT_TRUE(port.questions().empty());
  }
}

TEST_F(UpdateCheckTest, EveryOutcomeButAnUpdateIsShownOnlyWhenNotSilent) {
  struct Case {
    std::string name;
    FakeResponse answer;
    std::string message;
    std::string caption;
  };
  // Each row gives its own message and caption: an empty list, an answer that is not a list, a
  // list holding a non-object, an error status, and no newer version.
  std::vector<Case> cases{
      {"empty list", FakeResponse::json(nlohmann::json::array()), "No releases found.", "Update Check"},
      {"not a list", FakeResponse::json({{"message", "Not Found"}}),
       "Error checking for updates: The answer is not a list of releases", "Update Check Error"},
      {"not a release", FakeResponse::json(nlohmann::json::array({"v1"})),
       "Error checking for updates: The answer is not a list of releases", "Update Check Error"},
      {"failure status", FakeResponse::json({{"message", "Server Error"}}, 500),
       "Error checking for updates: HTTP 500", "Update Check Error"},
      {"no update", FakeResponse::json(release_with("**Version:** 0.5.0")),
       "No updates available!\n\nYou are running the latest version: 0.5.0", "No Update Available"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on("GET", kReleasesPath, c.answer);
    const std::size_t before = ui_->alerts().size();
    // A silent check must add no alert, and the loud check exactly one.
    run_check(true);
    EXPECT_EQ(ui_->alerts().size(), before);
    run_check(false);
    auto alerts = ui_->alerts();
    ASSERT_EQ(alerts.size(), before + 1);
    EXPECT_EQ(alerts.back().message, c.message);
    EXPECT_EQ(alerts.back().caption, c.caption);
    EXPECT_TRUE(ui_->questions().empty());
  }
}

TEST_F(UpdateCheckTest, AnAnswerThatIsNotJsonOrNoAnswerIsAnError) {
  // An HTML body with status 200 fails JSON parsing. Only the start of the message is fixed.
  serve(FakeResponse{200, "<html>rate limited</html>", "text/html", {}});
  run_check(false);
  ASSERT_EQ(ui_->alerts().size(), 1u);
  EXPECT_TRUE(
      ui_->alerts()[0].message.starts_with("Error checking for updates: The server's answer is not JSON"))
      << ui_->alerts()[0].message;

  // Nothing listens on this local port, so the connection fails. The message must carry some
  // detail after its prefix.
  ReleaseService nowhere;
  nowhere.base_url = "http://127.0.0.1:1";
  set_release_service(nowhere);
  run_check(false);
  ASSERT_EQ(ui_->alerts().size(), 2u);
  EXPECT_TRUE(ui_->alerts()[1].message.starts_with("Error checking for updates: "))
      << ui_->alerts()[1].message;
  EXPECT_GT(ui_->alerts()[1].message.size(), std::string("Error checking for updates: ").size());
  EXPECT_EQ(ui_->alerts()[1].caption, "Update Check Error");
}

TEST_F(UpdateCheckTest, AStopEndsAWaitingCheckWithoutAWord) {
  // The server takes the request and gives no answer until release_silent, so only the stop token
  // can end the check. The stopper waits until the request has arrived before stopping.
  server_.on_silent("GET", kReleasesPath);
  std::stop_source stop;
  std::jthread stopper([&] {
    ASSERT_TRUE(server_.wait_for_requests(1));
    stop.request_stop();
  });
  run_check(false, stop.get_token());
  stopper.join();
  EXPECT_TRUE(ui_->alerts().empty());
  EXPECT_TRUE(ui_->questions().empty());
  server_.release_silent();
}

// --- the check at start-up ------------------------------------------------------

class StartUpCheckTest : public UpdateCheckTest {
 protected:
  // Writes a config with update checks on, gives the app fake accounts and the chosen delay, and
  // runs the check through get_app().cfu in silent mode. The app is registered before load,
  // because the check that load starts calls get_app.
  std::unique_ptr<Application> start(std::chrono::milliseconds delay) {
    test::write_file(home_.config_folder() / "config.json", R"({"accounts": 1, "check_for_updates": true})");
    ApplicationHooks hooks;
    hooks.accounts = std::make_shared<test::FakeAccountFactory>();
    hooks.update_check_delay = delay;
    hooks.check_for_updates = [](std::stop_token stop) { get_app().cfu(true, stop); };
    auto app = std::make_unique<Application>(hooks);
    detail::set_app_for_tests(app.get());
    app->load();
    return app;
  }
  void TearDown() override {
    // Clears the registered app before the base TearDown; each test destroys its own app.
    detail::set_app_for_tests(nullptr);
    UpdateCheckTest::TearDown();
  }
};

TEST_F(StartUpCheckTest, LoadStartsTheSilentCheckOnAThreadOfItsOwn) {
  serve_notes("**Version:** 0.6.0");
  auto app = start(std::chrono::milliseconds(0));
  // The question comes from the check's own thread, posted to this one.
  ASSERT_TRUE(ui_->wait_for_posted(1));
  ui_->pump();
  auto questions = ui_->questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].title, "Update available: 0.6.0");
  // Destroying the app after the question was answered shows nothing more, and exactly one request
  // was sent.
  app.reset();
  EXPECT_TRUE(ui_->alerts().empty());
  EXPECT_EQ(server_.requests_to("GET", kReleasesPath).size(), 1u);
}

TEST_F(StartUpCheckTest, ExitStopsACheckStillWaitingForItsDelayOrItsAnswer) {
  // Still waiting out the delay: no request is ever made.
  auto app = start(std::chrono::hours(1));
  app.reset();
  EXPECT_TRUE(server_.requests().empty());

  // Waiting for a release service that does not answer: exit cuts the
  // request off rather than waiting for its time-out.
  server_.on_silent("GET", kReleasesPath);
  app = start(std::chrono::milliseconds(0));
  ASSERT_TRUE(server_.wait_for_requests(1));
  auto started = std::chrono::steady_clock::now();
  app.reset();
  // Exit must end the unanswered request within five seconds and show nothing.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(ui_->alerts().empty());
  EXPECT_TRUE(ui_->questions().empty());
  server_.release_silent();
}

// --- the check from the menu ------------------------------------------------------

// The menu's check while the start-up check still waits out its delay.
class MenuCheckTest : public StartUpCheckTest {
 protected:
  std::unique_ptr<Application> start_waiting() { return start(std::chrono::hours(1)); }
};

TEST_F(MenuCheckTest, RunsOnTheUpdateThreadAtOnceInPlaceOfTheWaitingStartUpCheck) {
  serve_notes("**Version:** 0.5.0");
  auto app = start_waiting();
  // The request replaces the start-up check that is still waiting, and runs at once. The single
  // request made by the end shows that the start-up check did not also run.
  app->request_update_check();
  // Shown through a posted call: the check ran on a thread of its own, and
  // not after the start-up check's hour.
  ASSERT_TRUE(ui_->wait_for_posted(1));
  ui_->pump();
  auto alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].caption, "No Update Available");
  EXPECT_TRUE(alerts[0].on_gui_thread);
  app.reset();
  EXPECT_EQ(server_.requests_to("GET", kReleasesPath).size(), 1u);
}

TEST_F(MenuCheckTest, ExitStopsAndJoinsACheckWaitingForTheServer) {
  server_.on_silent("GET", kReleasesPath);
  auto app = start_waiting();
  app->request_update_check();
  ASSERT_TRUE(server_.wait_for_requests(1));
  const auto started = std::chrono::steady_clock::now();
  // stop_update_thread must cut off the unanswered request within two seconds, show nothing and
  // leave no posted call behind.
  app->stop_update_thread();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(ui_->alerts().empty());
  EXPECT_EQ(ui_->pending(), 0u);
  server_.release_silent();
}

TEST_F(MenuCheckTest, ExitJoinsACheckWaitingForABoxTheGuiThreadNeverShows) {
  // The exit runs on the GUI thread: while it joins the update thread, the
  // box the check posted cannot be shown, so the stop must end that wait.
  serve_notes("**Version:** 0.5.0");
  auto app = start_waiting();
  app->request_update_check();
  // The check has posted its alert, and the test thread does not pump while it stops the thread,
  // just as a busy GUI thread would not.
  ASSERT_TRUE(ui_->wait_for_posted(1));
  const auto started = std::chrono::steady_clock::now();
  app->stop_update_thread();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_TRUE(ui_->alerts().empty());
}

TEST(UpdateThreadTest, ChecksRunInTurnOnOneThreadAndNothingAfterTheStop) {
  std::mutex mutex;
  std::condition_variable ran_changed;
  std::vector<std::pair<std::string, std::thread::id>> ran;
  // Each check records its name and thread under the mutex and wakes the waiter.
  auto check = [&](std::string name) {
    return [&, name](std::stop_token) {
      std::lock_guard lock(mutex);
      ran.emplace_back(name, std::this_thread::get_id());
      ran_changed.notify_all();
    };
  };
  auto wait_for = [&](size_t count) {
    std::unique_lock lock(mutex);
    return ran_changed.wait_for(lock, std::chrono::seconds(10), [&] { return ran.size() >= count; });
  };

  UpdateThread thread;
  // request runs at once. schedule with zero delay then runs on the same thread, which is not the
  // test thread.
  thread.request(check("asked"));
  ASSERT_TRUE(wait_for(1));
  thread.schedule(check("scheduled"), std::chrono::milliseconds(0));
  ASSERT_TRUE(wait_for(2));
  EXPECT_EQ(ran[0].first, "asked");
  EXPECT_EQ(ran[1].first, "scheduled");
  EXPECT_EQ(ran[0].second, ran[1].second);
  EXPECT_NE(ran[0].second, std::this_thread::get_id());

  // After stop, both request and schedule are ignored: busy is false and only two runs are
  // recorded.
  thread.stop();
  thread.request(check("too late"));
  thread.schedule(check("too late"), std::chrono::milliseconds(0));
  EXPECT_FALSE(thread.busy());
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran.size(), 2u);
}

// --- the pieces ------------------------------------------------------------------

TEST(ReleaseNotesTest, MarkersAreFoundAsWritten) {
  struct Case {
    std::string notes;
    std::optional<std::string> commit;
    std::optional<std::string> version;
  };
  // The commit marker needs white space after "commit", and upper case is refused. The version
  // needs three dot-separated numbers after the bold label, with optional blanks before them.
  std::vector<Case> cases{
      {"Automated build from commit 1a2b3c4d5e\n\n**Version:** 0.6.0", "1a2b3c4d5e", "0.6.0"},
      {"**Version:**0.10.12 and Automated build from commit\n\tabc", "abc", "0.10.12"},
      {"**Version:**   1.2.345678 extra", std::nullopt, "1.2.345678"},
      // Not the markers: no blank before the commit, upper case, a fourth
      // form, two numbers only, no asterisks.
      {"Automated build from commitabc", std::nullopt, std::nullopt},
      {"Automated build from commit ABC", std::nullopt, std::nullopt},
      {"**Version:** 1.2", std::nullopt, std::nullopt},
      {"Version: 1.2.3", std::nullopt, std::nullopt},
      // A broken first marker does not hide a good one later.
      {"Automated build from commit XYZ; Automated build from commit 77ff\n**Version:** x **Version:** 2.0.1",
       "77ff", "2.0.1"},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    EXPECT_EQ(find_release_commit(c.notes), c.commit);
    EXPECT_EQ(find_release_version(c.notes), c.version);
  }
}

TEST(ReleaseNotesTest, VersionsCompareNumberByNumber) {
  struct Case {
    std::string a, b;
    std::optional<int> order;
  };
  // Parts compare as numbers of any length, so leading zeros do not matter and very large values
  // compare without overflowing. With equal leading parts, the version with more parts is higher.
  // A suffix, an empty part or an empty string gives nullopt.
  std::vector<Case> cases{
      {"0.5.1", "0.5.0", 1},
      {"0.5.0", "0.5.0", 0},
      {"0.10.0", "0.9.9", 1},
      {"0.5.0", "0.5", 1},
      {"1.0", "1.0.0", -1},
      {"007.0.0", "7.0.0", 0},
      {"99999999999999999999999.0.0", "99999999999999999999998.9.9", 1},
      {"0.5.0-beta", "0.5.0", std::nullopt},
      {"0..5", "0.5.0", std::nullopt},
      {"", "0.5.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(compare_versions(c.a, c.b), c.order);
  }
}

TEST(ReleaseNotesTest, CommitsDecideWhenBothAreKnownElseVersions) {
  struct Case {
    std::string name;
    std::string notes;
    std::optional<std::string> local;
    bool available;
  };
  // Commits decide only when both are known. Equal commits mean no update even with a higher
  // version, and different commits mean an update even with the same version. Otherwise versions
  // decide, and a missing version marker means no update.
  std::vector<Case> cases{
      {"0.5.1 against 0.5.0 without build info", "**Version:** 0.5.1", std::nullopt, true},
      {"0.5.0 against 0.5.0 without build info", "**Version:** 0.5.0", std::nullopt, false},
      {"no markers", "Bug fixes.", std::nullopt, false},
      {"equal commits, higher version", "**Version:** 9.0.0 Automated build from commit abc", "abc", false},
      {"other commit, same version", "**Version:** 0.5.0 Automated build from commit abd", "abc", true},
      {"release commit only: versions decide", "**Version:** 0.5.0 Automated build from commit abd",
       std::nullopt, false},
      {"local commit only: versions decide", "**Version:** 0.6.0", "abc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_update(c.notes, "0.5.0", c.local).available, c.available);
  }
}

TEST(BuildInfoTest, TheFirstReadableFileGivesTheTrimmedCommit) {
  test::TempHome home;
  const fs::path first = home.root() / "resources", second = home.root() / "bin";
  EXPECT_EQ(find_build_commit({first, second}), std::nullopt);

  // Blank lines, spaces and CR/LF around the commit are trimmed.
  test::write_file(second / "build_info.txt", "\n  feedface\r\n");
  EXPECT_EQ(find_build_commit({first, second}), "feedface");

  // When both folders hold the file, the first folder in the list wins.
  test::write_file(first / "build_info.txt", "c0ffee\n");
  EXPECT_EQ(find_build_commit({first, second}), "c0ffee");

  // A folder named build_info.txt is not a file and is passed over.
  fs::remove(first / "build_info.txt");
  fs::create_directories(first / "build_info.txt");
  EXPECT_EQ(find_build_commit({first, second}), "feedface");
}

}  // namespace
}  // namespace quelto
