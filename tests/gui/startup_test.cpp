// The built program started as a user starts it, twice: the second start
// is refused with a box and status 1, the first one goes on and ends with
// status 0 through its Exit command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/config.h"
#include "base/credential_store.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/temp_home.h"

extern char** environ;

namespace quelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fixture_text(const char* fixture, const char* method, const char* path, const char* member) {
  return test::fixture_body(fixture, method, path).at(member).get<std::string>();
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& output) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  return failed ? -1 : pid;
}

// The exit status once the process ends, or nothing after `limit`.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

// What a command prints, with its status.
std::pair<int, std::string> run(const std::vector<std::string>& args, const fs::path& scratch) {
  fs::remove(scratch);
  pid_t pid = spawn(args, scratch);
  if (pid < 0) return {-1, ""};
  auto status = wait_exit(pid, 30s);
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return {status.value_or(-1), test::read_file(scratch)};
}

// The X window of process `pid` whose title matches `title` (a regular
// expression), waited for up to twenty seconds.
std::string find_window(pid_t pid, const std::string& title, const fs::path& scratch) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto [status, out] =
        run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", title}, scratch);
    if (status == 0 && !out.empty()) return out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(100ms);
  }
  return {};
}

bool wait_for_text(const fs::path& file, const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(file, ec) && test::read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_FAIL() << "DISPLAY is not set: run under Xvfb (scripts/test does)";
    // The Sent timeline's posts (added before the sign-in's routes, which
    // win where the paths meet): a failed load would be spoken.
    server_.on("GET", "/api/v1/accounts/*", test::FakeResponse::json(nlohmann::json::array()));
    server_.serve_sign_in();
    server_.on("GET", "/api/v1/timelines/*", test::FakeResponse::json(nlohmann::json::array()));
    server_.on("GET", "/api/v1/notifications", test::FakeResponse::json(nlohmann::json::array()));
    server_.on("GET", "/api/v1/conversations", test::FakeResponse::json(nlohmann::json::array()));
    // The program reads its secrets from the desktop's keyring, not from
    // this process's memory.
    try {
      keyring_.save("Quelto/account0", "client_secret",
                    fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_secret"));
      keyring_.save("Quelto/account0", "access_token",
                    fixture_text("test_app_account_create", "POST", "/oauth/token", "access_token"));
    } catch (const CredentialStoreError& e) {
      GTEST_SKIP() << "no keyring in this session: " << e.what();
    }
    const fs::path account = home_.config_folder() / "account0" / "config.json";
    test::write_file(account, nlohmann::json{{"platform_type", "mastodon"},
                                             {"instance_url", server_.base_url()},
                                             {"client_id", fixture_text("test_app_account_create", "POST",
                                                                        "/api/v1/apps", "client_id")}}
                                  .dump(1));
    test::write_file(home_.config_folder() / "config.json",
                     nlohmann::json{{"accounts", 1}, {"check_for_updates", false}}.dump(1));
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      if (pid > 0 && kill(pid, 0) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    try {
      keyring_.remove_store("Quelto/account0");
    } catch (...) {
    }
  }

  pid_t start(const std::string& output_name) {
    pid_t pid = spawn({QUELTO_PROGRAM}, home_.root() / output_name);
    started_.push_back(pid);
    return pid;
  }

  test::TempHome home_;
  test::FakeMastodonServer server_;
  SecretServiceCredentialStore keyring_;
  std::vector<pid_t> started_;
};

TEST_F(StartUp, SecondInstanceIsRefusedAndTheFirstEndsThroughExit) {
  const fs::path log = home_.config_folder() / "quelto.log";
  const fs::path scratch = home_.root() / "xdotool.txt";
  pid_t first = start("first.txt");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for_text(log, "Quelto started successfully", 30s))
      << test::read_file(home_.root() / "first.txt");
  const std::string main_window = find_window(first, "Quelto 0\\.5\\.0$", scratch);
  ASSERT_FALSE(main_window.empty()) << "the first instance shows no main window";
  EXPECT_FALSE(server_.requests_to("GET", "/api/v1/accounts/verify_credentials").empty());

  // The second start: a warning box, and nothing opened.
  const auto config_before = test::read_file(home_.config_folder() / "config.json");
  pid_t second = start("second.txt");
  ASSERT_GT(second, 0);
  const std::string box = find_window(second, "^Quelto$", scratch);
  ASSERT_FALSE(box.empty()) << "no box from the second instance";
  EXPECT_TRUE(wait_exit(second, 300ms) == std::nullopt) << "the box waits for its answer";
  run({"xdotool", "windowfocus", "--sync", box}, scratch);
  run({"xdotool", "key", "Return"}, scratch);
  EXPECT_EQ(wait_exit(second, 20s), 1);
  EXPECT_EQ(test::read_file(home_.config_folder() / "config.json"), config_before);

  // The first one goes on, and its Exit command ends it cleanly.
  ASSERT_EQ(kill(first, 0), 0) << "the first instance ended too";
  run({"xdotool", "windowfocus", "--sync", main_window}, scratch);
  run({"xdotool", "key", "alt+x"}, scratch);
  EXPECT_EQ(wait_exit(first, 30s), 0) << test::read_file(home_.root() / "first.txt");
  const std::string text = test::read_file(log);
  std::size_t starts = 0;
  for (auto at = text.find("Quelto started successfully"); at != std::string::npos;
       at = text.find("Quelto started successfully", at + 1))
    ++starts;
  EXPECT_EQ(starts, 1u) << "the refused instance must not get as far as loading";
  // Stores are written at the end: the window's state is kept.
  const auto saved = nlohmann::json::parse(test::read_file(home_.config_folder() / "config.json"));
  EXPECT_EQ(saved.value("window_shown", false), true);
  if (const char* spoken = std::getenv("QUELTO_SPOKEN_FILE")) {
    EXPECT_TRUE(wait_for_text(spoken, "Exiting.", 5s));
  }
}

// Shown with its timelines, the window gives each list room for its scroll
// bars: GTK has nothing to refuse while laying it out.
TEST_F(StartUp, TheShownWindowLeavesGtkNothingToRefuse) {
  const fs::path log = home_.config_folder() / "quelto.log";
  const fs::path scratch = home_.root() / "xdotool.txt";
  pid_t first = start("first.txt");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for_text(log, "Quelto started successfully", 30s))
      << test::read_file(home_.root() / "first.txt");
  const std::string main_window = find_window(first, "Quelto 0\\.5\\.0$", scratch);
  ASSERT_FALSE(main_window.empty()) << "no main window";
  // The timelines' first loads have been asked for (their answers fill the
  // lists while the window is on screen).
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  auto asked = [&] {
    bool home = false, notifications = false;
    for (const auto& request : server_.requests()) {
      home = home || request.path == "/api/v1/timelines/home";
      notifications = notifications || request.path == "/api/v1/notifications";
    }
    return home && notifications;
  };
  while (!asked() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(asked());
  run({"xdotool", "windowfocus", "--sync", main_window}, scratch);
  run({"xdotool", "key", "alt+x"}, scratch);
  EXPECT_EQ(wait_exit(first, 30s), 0);
  const std::string said = test::read_file(home_.root() / "first.txt");
  std::size_t criticals = 0;
  for (auto at = said.find("Gtk-CRITICAL"); at != std::string::npos; at = said.find("Gtk-CRITICAL", at + 1))
    ++criticals;
  EXPECT_EQ(criticals, 0u) << said;
}

// A second account whose server takes every request and never answers: the
// window comes up with the first account as soon as that one is signed in,
// the user can leave at once, and nothing of the unanswered account is lost.
TEST_F(StartUp, AnUnansweringServerOfALaterAccountHoldsTheWindowBackNot) {
  test::FakeMastodonServer silent;
  silent.on_silent("GET", "/*");
  keyring_.save("Quelto/account1", "client_secret", "secret-of-the-silent-account");
  keyring_.save("Quelto/account1", "access_token", "token-of-the-silent-account");
  const fs::path second = home_.config_folder() / "account1" / "config.json";
  test::write_file(second, nlohmann::json{{"platform_type", "mastodon"},
                                          {"instance_url", silent.base_url()},
                                          {"client_id", "silent-client"}}
                               .dump(1));
  test::write_file(home_.config_folder() / "config.json",
                   nlohmann::json{{"accounts", 2}, {"check_for_updates", false}}.dump(1));
  const fs::path log = home_.config_folder() / "quelto.log";
  const fs::path scratch = home_.root() / "xdotool.txt";
  const auto began = std::chrono::steady_clock::now();
  pid_t first = start("first.txt");
  ASSERT_GT(first, 0);
  // The silent server's requests would give up only after 30 s.
  ASSERT_TRUE(wait_for_text(log, "Quelto started successfully", 15s))
      << test::read_file(home_.root() / "first.txt");
  const std::string main_window = find_window(first, "Quelto 0\\.5\\.0$", scratch);
  ASSERT_FALSE(main_window.empty()) << "no main window";
  EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
  EXPECT_TRUE(silent.wait_for_requests(1, 10s));
  EXPECT_FALSE(silent.requests_to("GET", "/api/v1/accounts/verify_credentials").empty())
      << "the second account is signing in beside the first";
  EXPECT_FALSE(server_.requests_to("GET", "/api/v1/accounts/verify_credentials").empty());

  run({"xdotool", "windowfocus", "--sync", main_window}, scratch);
  run({"xdotool", "key", "alt+x"}, scratch);
  EXPECT_EQ(wait_exit(first, 20s), 0) << "the exit waits for no sign-in";
  silent.release_silent();
  const auto kept = nlohmann::json::parse(test::read_file(second));
  EXPECT_EQ(kept.value("instance_url", ""), silent.base_url());
  EXPECT_EQ(keyring_.lookup("Quelto/account1", "access_token"), "token-of-the-silent-account");
  try {
    keyring_.remove_store("Quelto/account1");
  } catch (...) {
  }
}

TEST_F(StartUp, HiddenWindowIsAnnouncedInstead) {
  if (!std::getenv("QUELTO_SPOKEN_FILE")) GTEST_SKIP() << "no recorded speech in this session";
  test::write_file(
      home_.config_folder() / "config.json",
      nlohmann::json{{"accounts", 1}, {"check_for_updates", false}, {"window_shown", false}}.dump(1));
  const fs::path log = home_.config_folder() / "quelto.log";
  pid_t first = start("first.txt");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for_text(log, "Quelto started successfully", 30s));
  EXPECT_TRUE(
      wait_for_text(std::getenv("QUELTO_SPOKEN_FILE"), "Welcome to Quelto! Main window hidden.", 10s));
  // The fixed exit hotkey works with the window hidden.
  const fs::path scratch = home_.root() / "xdotool.txt";
  run({"xdotool", "key", "alt+super+shift+q"}, scratch);
  EXPECT_EQ(wait_exit(first, 30s), 0) << test::read_file(home_.root() / "first.txt");
}

// What a screen reader hears, in order: every accessibility event of the
// program, recorded from before it starts, under a window manager (without
// one no window ever becomes active).
class Heard : public StartUp {
 protected:
  void SetUp() override {
    StartUp::SetUp();
    if (IsSkipped()) return;
    const fs::path scratch = home_.root() / "which.txt";
    if (run({"sh", "-c", "command -v metacity"}, scratch).first != 0) GTEST_SKIP() << "no window manager";
    server_.on("GET", "/api/v1/timelines/home",
               test::FakeResponse::from_fixture("test_home_tl", "GET", "/api/v1/timelines/home"));
    manager_ = spawn({"metacity", "--replace"}, home_.root() / "metacity.txt");
    events_ = home_.root() / "events.jsonl";
    stop_ = home_.root() / "events.stop";
    recorder_ = spawn({"/usr/bin/python3", std::string(QUELTO_SOURCE_DIR) + "/tests/gui/atspi_events.py",
                       events_.string(), stop_.string()},
                      home_.root() / "recorder.txt");
    ASSERT_TRUE(wait_for_text(events_.string() + ".ready", "ready", 10s))
        << test::read_file(home_.root() / "recorder.txt");
  }

  void TearDown() override {
    test::write_file(stop_, "stop");
    if (recorder_ > 0 && !wait_exit(recorder_, 5s)) {
      kill(recorder_, SIGKILL);
      waitpid(recorder_, nullptr, 0);
    }
    for (pid_t pid : {reader_, manager_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      if (!wait_exit(pid, 5s)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    StartUp::TearDown();
  }

  // The events of process `pid` so far.
  std::vector<nlohmann::json> heard(pid_t pid) const {
    std::vector<nlohmann::json> out;
    std::istringstream lines(test::read_file(events_));
    for (std::string line; std::getline(lines, line);) {
      auto event = nlohmann::json::parse(line, nullptr, false);
      if (!event.is_discarded() && event.value("pid", -1) == pid) out.push_back(std::move(event));
    }
    return out;
  }

  // Waits until an event of `pid` matches; its place in heard(pid), or -1.
  int wait_for_event(pid_t pid, const std::function<bool(const nlohmann::json&)>& match,
                     std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto events = heard(pid);
      for (std::size_t i = 0; i < events.size(); ++i)
        if (match(events[i])) return static_cast<int>(i);
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

  static std::string describe(const std::vector<nlohmann::json>& events) {
    std::string text;
    for (const auto& e : events) text += e.dump() + "\n";
    return text;
  }

  // Starts Orca on the session's speech daemon; false when it cannot run.
  bool start_screen_reader() {
    const fs::path scratch = home_.root() / "which.txt";
    if (!std::getenv("QUELTO_SPOKEN_FILE") || run({"sh", "-c", "command -v orca"}, scratch).first != 0)
      return false;
    reader_ = spawn({"orca", "--replace"}, home_.root() / "orca.txt");
    return wait_for_text(std::getenv("QUELTO_SPOKEN_FILE"), "Screen reader on", 30s);
  }

  static auto event_is(std::string type, std::string role, std::string name, int detail1 = -1) {
    return [=](const nlohmann::json& e) {
      return e["type"] == type && e["role"] == role && e["name"] == name &&
             (detail1 < 0 || e["detail1"] == detail1);
    };
  }

  pid_t manager_ = -1;
  pid_t reader_ = -1;
  pid_t recorder_ = -1;
  fs::path events_;
  fs::path stop_;
};

// The window is heard arriving, and shown, before its list takes the focus;
// Tab onto Contents is followed by its current row.
TEST_F(Heard, WindowThenItsListThenTheRowTabMovesTo) {
  const fs::path log = home_.config_folder() / "quelto.log";
  pid_t first = start("first.txt");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for_text(log, "Quelto started successfully", 30s));
  const std::string title = "mastodonpy_test - Quelto 0.5.0";
  const int focused =
      wait_for_event(first, event_is("object:state-changed:focused", "table", "Timelines", 1), 20s);
  ASSERT_GE(focused, 0) << describe(heard(first));
  auto events = heard(first);
  int showing = -1, activated = -1;
  for (int i = 0; i < focused; ++i) {
    if (event_is("object:state-changed:showing", "frame", title, 1)(events[i])) showing = i;
    if (event_is("window:activate", "frame", title)(events[i])) activated = i;
  }
  EXPECT_GE(showing, 0) << "the window is never said to show:\n" << describe(events);
  EXPECT_GT(activated, showing) << "the last activation must follow the showing:\n" << describe(events);
  // (The toolkit may hand the list's scroll pane the focus on activation;
  // the list itself must wait.)
  for (int i = 0; i < activated; ++i)
    EXPECT_FALSE(event_is("object:state-changed:focused", "table", "Timelines", 1)(events[i]))
        << "the list had the focus first (" << i << "):\n"
        << describe(events);

  const int before_tab = static_cast<int>(heard(first).size());
  const fs::path scratch = home_.root() / "xdotool.txt";
  run({"xdotool", "key", "Tab"}, scratch);
  // After the Tab: Contents takes the focus, and then its row is made the
  // active one.
  const auto row_after_focus = [&](const std::vector<nlohmann::json>& seen) {
    bool focused_now = false;
    for (std::size_t i = static_cast<std::size_t>(before_tab); i < seen.size(); ++i) {
      if (event_is("object:state-changed:focused", "table", "Contents", 1)(seen[i])) focused_now = true;
      if (focused_now && event_is("object:active-descendant-changed", "table", "Contents")(seen[i]))
        return static_cast<int>(i);
    }
    return -1;
  };
  int row = -1;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while ((row = row_after_focus(heard(first))) < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_GE(row, 0) << "Tab onto Contents gives no row after its focus:\n" << describe(heard(first));
  events = heard(first);
  EXPECT_NE(events[static_cast<std::size_t>(row)]["any"].get<std::string>().find("Toot!"), std::string::npos);
}

// Under a real screen reader: the window with its title, the list with its
// name and size and the row, in every start; Tab reads the current post.
TEST_F(Heard, ScreenReaderAnnouncesTheWindowAndTabReadsThePost) {
  if (!start_screen_reader()) GTEST_SKIP() << "no screen reader in this session";
  const fs::path log = home_.config_folder() / "quelto.log";
  const char* spoken = std::getenv("QUELTO_SPOKEN_FILE");
  const std::size_t start_at = test::read_file(spoken).size();
  pid_t first = start("first.txt");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for_text(log, "Quelto started successfully", 30s));
  const std::string expected =
      "mastodonpy_test - Quelto 0.5.0 frame.\nTimelines.\ntable with 5 rows 1 column\nHome.\n";
  const auto said = [&] { return test::read_file(spoken).substr(start_at); };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (said().find("Home.") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(said(), expected);
  const fs::path scratch = home_.root() / "xdotool.txt";
  run({"xdotool", "key", "Tab"}, scratch);
  const auto tab_deadline = std::chrono::steady_clock::now() + 20s;
  while (said().find("Toot!") == std::string::npos && std::chrono::steady_clock::now() < tab_deadline)
    std::this_thread::sleep_for(50ms);
  const std::string tab_said =
      "tab \nContents.\ntable with 13 rows 1 column\nJohn Lennon (@mastodonpy_test): Toot!";
  EXPECT_EQ(said().substr(0, expected.size() + tab_said.size()), expected + tab_said) << said();
}

// A first start without accounts asks for the platform; under Orca each
// field of the Bluesky sign-in is read by its name as Tab reaches it.
TEST_F(Heard, ScreenReaderReadsTheBlueskySignInFieldsByName) {
  if (!start_screen_reader()) GTEST_SKIP() << "no screen reader in this session";
  fs::remove_all(home_.config_folder() / "account0");
  test::write_file(home_.config_folder() / "config.json",
                   nlohmann::json{{"accounts", 0}, {"check_for_updates", false}}.dump(1));
  const char* spoken = std::getenv("QUELTO_SPOKEN_FILE");
  const std::size_t start_at = test::read_file(spoken).size();
  const auto said = [&] { return test::read_file(spoken).substr(start_at); };
  const auto wait_said = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (said().find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    return said().find(text) != std::string::npos;
  };
  pid_t first = start("first.txt");
  ASSERT_GT(first, 0);
  const fs::path scratch = home_.root() / "xdotool.txt";
  ASSERT_FALSE(find_window(first, "^Select Platform$", scratch).empty())
      << test::read_file(home_.root() / "first.txt");
  ASSERT_TRUE(wait_said("Mastodon")) << said();
  run({"xdotool", "key", "Down"}, scratch);
  ASSERT_TRUE(wait_said("Bluesky")) << said();
  run({"xdotool", "key", "Return"}, scratch);
  ASSERT_FALSE(find_window(first, "^Bluesky Login$", scratch).empty());
  ASSERT_TRUE(wait_said("Handle")) << said();
  run({"xdotool", "key", "Tab"}, scratch);
  ASSERT_TRUE(wait_said("App Password")) << said();
  run({"xdotool", "key", "Tab"}, scratch);
  EXPECT_TRUE(wait_said("Service URL")) << said();
  // Its label, then its text: unselected, since a selection spoken on its
  // own would cut the label off.
  EXPECT_TRUE(wait_said("Service URL (leave blank for default): text.")) << said();
  EXPECT_TRUE(wait_said("https://bsky.social")) << said();
  EXPECT_EQ(said().find("selected", said().find("App Password")), std::string::npos) << said();
}

// A logout or shutdown sends SIGTERM (a terminal's Ctrl+C SIGINT, a closed
// terminal SIGHUP): each ends the program through its exit within two
// seconds, status 0, with its stores written, from the main window and from
// inside a dialog alike.
class EndingSignal : public StartUp, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(EndingSignal, EndsThroughTheExitAndKeepsTheSettings) {
  const auto [signal, in_dialog] = GetParam();
  if (in_dialog) {
    // The delete command asks first: the box is a dialog's own event loop.
    test::write_file(
        home_.config_folder() / "config.json",
        nlohmann::json{{"accounts", 1}, {"check_for_updates", false}, {"confirm_delete", true}}.dump(1));
    server_.on("GET", "/api/v1/timelines/home",
               test::FakeResponse::from_fixture("test_home_tl", "GET", "/api/v1/timelines/home"));
  }
  const fs::path log = home_.config_folder() / "quelto.log";
  const fs::path scratch = home_.root() / "xdotool.txt";
  pid_t first = start("first.txt");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for_text(log, "Quelto started successfully", 30s))
      << test::read_file(home_.root() / "first.txt");
  const std::string main_window = find_window(first, "Quelto 0\\.5\\.0$", scratch);
  ASSERT_FALSE(main_window.empty()) << "no main window";
  if (in_dialog) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string box;
    while (box.empty() && std::chrono::steady_clock::now() < deadline) {
      run({"xdotool", "windowfocus", "--sync", main_window}, scratch);
      run({"xdotool", "key", "Tab", "Delete"}, scratch);
      box = find_window(first, "^Confirm Delete$", scratch);
    }
    ASSERT_FALSE(box.empty()) << "the delete command asked nothing";
  }
  ASSERT_EQ(kill(first, signal), 0);
  EXPECT_EQ(wait_exit(first, 2s), 0) << test::read_file(home_.root() / "first.txt");
  EXPECT_TRUE(wait_for_text(log, "received: exiting", 1s));
  // The stores are written at the end: the window's state is kept.
  const auto saved = nlohmann::json::parse(test::read_file(home_.config_folder() / "config.json"));
  EXPECT_EQ(saved.value("window_shown", false), true);
  if (in_dialog) {
    EXPECT_EQ(saved.value("confirm_delete", false), true);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(std::make_tuple(SIGTERM, false), std::make_tuple(SIGTERM, true),
                                           std::make_tuple(SIGINT, false), std::make_tuple(SIGHUP, true)));

}  // namespace
}  // namespace quelto
