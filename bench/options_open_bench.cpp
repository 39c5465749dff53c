// How long the global Options dialog takes to open with every page filled,
// from its construction to its map on the screen: the first open of a
// process (what a user meets), and a second open in the same process.
// Each run is a fresh process that starts as the program does: one
// signed-in account on a fake server, the main window, the toolkit's
// warm-up. Needs a display, a D-Bus session and a keyring: run it through
// bench/startup.sh, which sets them up:
//   bench/startup.sh build/bench/options_open_bench [--runs 9] [--cold]
// --cold leaves out the toolkit's warm-up, to show what it saves.
//
// Target: the first open under 150 ms.
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "gui/accessibility.h"
#include "gui/global_options_gui.h"
#include "gui/main_window.h"
#include "gui/warm_up.h"
#include "gui/wx_ui_port.h"
#include "gui_support/wx_app.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/temp_home.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void settle() {
  gdk_display_flush(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  wxTheApp->ProcessPendingEvents();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Milliseconds from the dialog's construction to its being on screen, or a
// negative number when it did not get there within ten seconds.
double time_one_open() {
  const auto begin = Clock::now();
  auto* dialog = new quelto::GlobalOptionsGui();
  dialog->Show();
  while (!dialog->IsShownOnScreen()) {
    if (Clock::now() - begin > std::chrono::seconds(10)) return -1;
    wxTheApp->Yield(true);
  }
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  dialog->Destroy();
  settle();
  return took;
}

// One process's figures: "first MS again MS" on standard output.
int run_child(bool cold) {
  if (auto failure = quelto::test::start_wx()) {
    std::cerr << "the toolkit did not start: " << *failure << "\n";
    return 2;
  }
  int status = 0;
  {
    quelto::test::TempHome home;
    quelto::test::FakeMastodonServer server;
    for (const char* path : {"/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*"})
      server.on("GET", path, quelto::test::FakeResponse::json(nlohmann::json::array()));
    server.serve_sign_in();
    server.on("GET", "/api/v1/timelines/home",
              quelto::test::FakeResponse::from_fixture("test_home_tl", "GET", "/api/v1/timelines/home"));
    {
      quelto::test::store_signed_in_mastodon(0, server.base_url());
      quelto::Config global("Quelto", true);
      global.set("accounts", 1);
      global.set("check_for_updates", false);
    }
    auto port = std::make_shared<quelto::WxUiPort>();
    quelto::set_ui_port(port);
    quelto::install_dialog_roles();
    quelto::Application app;
    quelto::detail::set_app_for_tests(&app);
    quelto::ApplicationHooks hooks;
    hooks.accounts = quelto::make_account_factory();
    hooks.play_sound = [](quelto::Account*, const std::string&) {};
    app.set_hooks(hooks);
    app.load();
    auto* gui = new quelto::MainGui("Quelto 0.5.0",
                                    quelto::MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
    quelto::window = gui;
    gui->Show();
    // As the program does once its window is up.
    if (!cold) quelto::warm_up_toolkit();
    for (const auto& account : app.accounts_snapshot())
      if (auto session = std::dynamic_pointer_cast<quelto::AccountSession>(account))
        for (const auto& tl : session->timelines_snapshot()) tl->wait_idle();
    settle();

    const double first = time_one_open();
    const double again = time_one_open();
    if (first < 0 || again < 0) {
      std::cerr << "the dialog did not come on screen\n";
      status = 1;
    } else {
      std::printf("first %.1f again %.1f\n", first, again);
    }

    gui->set_end_of_run([] {});
    gui->Destroy();
    settle();
    quelto::window = nullptr;
    for (const auto& account : app.accounts_snapshot())
      if (auto session = std::dynamic_pointer_cast<quelto::AccountSession>(account))
        for (const auto& tl : session->timelines_snapshot()) {
          tl->stop();
          tl->wait_idle();
        }
    quelto::detail::set_app_for_tests(nullptr);
  }
  std::fflush(stdout);
  // The toolkit's and the accounts' threads are not wound down one by one:
  // the figures are out.
  std::_Exit(status);
}

// Runs this program once as a child and reads its two figures.
bool run_once(const std::string& self, bool cold, double* first, double* again) {
  const fs::path out = fs::temp_directory_path() / ("quelto-options-bench-" + std::to_string(getpid()));
  std::string copy = self, flag = "--child", cold_flag = "--cold";
  char* args[] = {copy.data(), flag.data(), cold ? cold_flag.data() : nullptr, nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, self.c_str(), &files, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&files);
  if (failed) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  std::FILE* in = std::fopen(out.c_str(), "r");
  const bool read = in && std::fscanf(in, "first %lf again %lf", first, again) == 2;
  if (in) std::fclose(in);
  fs::remove(out);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child")
    return run_child(argc > 2 && std::string(argv[2]) == "--cold");
  int runs = 9;
  bool cold = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--cold")
      cold = true;
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<double> firsts, agains;
  for (int run = 0; run < runs; ++run) {
    double first = 0, again = 0;
    if (!run_once(self, cold, &first, &again)) {
      std::cerr << "run " << run << " failed\n";
      continue;
    }
    std::printf("run %d: first open %.1f ms, second open %.1f ms\n", run, first, again);
    firsts.push_back(first);
    agains.push_back(again);
  }
  if (firsts.empty()) return 1;
  std::printf("%soptions dialog, first open: median %.1f ms, min %.1f, max %.1f (%zu runs)\n",
              cold ? "without the warm-up, " : "", median(firsts),
              *std::min_element(firsts.begin(), firsts.end()),
              *std::max_element(firsts.begin(), firsts.end()), firsts.size());
  std::printf("options dialog, second open: median %.1f ms\n", median(agains));
  return 0;
}
