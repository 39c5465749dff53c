// Quelto's entry: start-up only.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/exit_sequence.h"
#include "app/application.h"
#include "app/error_report.h"
#include "base/config.h"
#include "base/credential_store.h"
#include "base/logging.h"
#include "base/speech.h"
#include "base/version.h"
#include "gui/accessibility.h"
#include "gui/choose_gui.h"
#include "gui/main_window.h"
#include "gui/theme.h"
#include "gui/warm_up.h"
#include "gui/wx_ui_port.h"
#include "sound/sound.h"
#include "sound/sound_pack.h"

namespace {

class QueltoApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// Writes what is kept and ends the process. Stores are saved here, after
// the event loop, and never from static destructors; the log is flushed
// last so that everything before it reaches the file.
[[noreturn]] void end_process(int status) {
  // Only one thread writes the stores and ends the process; a second one
  // (the signal watch giving up on a stuck GUI thread) waits for it.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  quelto::Config::save_all_at_exit();
  quelto::shutdown_logging();
  std::fflush(stdout);
  std::fflush(stderr);
  // Static destructors would run against threads and windows that wx and
  // the accounts still hold; everything worth keeping is written above.
  _exit(status);
}

// A logout, a shutdown or Ctrl+C in a terminal (SIGTERM, SIGHUP, SIGINT)
// reach the program as a byte in this pipe: the handler only writes it,
// and a thread of ours reads it. Set first in main, so a signal that comes
// during start-up waits in the pipe.
int ending_pipe[2] = {-1, -1};

extern "C" void on_ending_signal(int signal) {
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const auto written = write(ending_pipe[1], &byte, 1);
}

void catch_ending_signals() {
  if (pipe2(ending_pipe, O_CLOEXEC) != 0) return;
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

// The Exit command's sequence, on the GUI thread (also from inside a
// dialog's loop): the accounts saved and closed, the window gone, every
// store written, status 0.
void exit_on_signal() {
  if (quelto::window) {
    quelto::window->on_close();
  } else {
    quelto::ExitSequence sequence(quelto::get_app());
    sequence.save_accounts();
    sequence.close_accounts();
  }
  end_process(0);
}

// Waits for an ending signal and hands the exit to the GUI thread. A GUI
// thread that does not get to it within five seconds (stuck in a call)
// is not waited for longer: the stores are written from here.
void watch_ending_signals(const std::shared_ptr<quelto::WxUiPort>& port) {
  if (ending_pipe[0] < 0) return;
  std::thread([port] {
    unsigned char signal = 0;
    ssize_t got = 0;
    do {
      got = read(ending_pipe[0], &signal, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) return;
    if (auto log = quelto::get_logger())
      QLOG_INFO(log, "Signal {} received: exiting", static_cast<int>(signal));
    port->call_after(exit_on_signal);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    end_process(0);
  }).detach();
}

quelto::ApplicationHooks program_hooks() {
  quelto::ApplicationHooks hooks;
  hooks.accounts = quelto::make_account_factory();
  // The sound system opens behind the start; a sound played before it is
  // up waits for it.
  hooks.open_audio = [](int device) { quelto::sound::open_audio_output_in_background(device); };
  hooks.check_for_updates = [](std::stop_token stop) { quelto::get_app().cfu(true, stop); };
  // A user timeline plays the user's own sound only when the account's
  // pack itself has one, never the default pack's.
  hooks.has_sound = [](quelto::Account* account, const std::string& name) {
    auto* prefs = account ? account->preferences() : nullptr;
    const auto pack =
        prefs ? quelto::sound::sound_settings_from(*prefs).pack : std::string(quelto::sound::kDefaultPack);
    return quelto::sound::find_sound(pack, name, false).has_value();
  };
  hooks.play_sound = [](quelto::Account* account, const std::string& name) {
    if (auto* prefs = account ? account->preferences() : nullptr) {
      quelto::sound::play(*prefs, name);
    } else {
      quelto::sound::play(quelto::sound::SoundSettings{}, name);
    }
  };
  // The keymap hotkeys, when the invisible interface is switched on.
  hooks.register_invisible_keys = [] {
    if (quelto::window) quelto::window->register_keys();
  };
  return hooks;
}

}  // namespace

int main(int argc, char** argv) {
  catch_ending_signals();
  // 1. The log, in the configuration folder (or the portable one).
  quelto::Logger log;
  try {
    log = quelto::setup_logging(quelto::choose_log_folder(), false);
  } catch (const std::exception& e) {
    std::cerr << "Warning: Could not set up logging: " << e.what() << std::endl;
  }

  // 2. The toolkit's application object; standard output stays ours.
  // GDK would load the OpenGL driver while it opens the display, only to
  // choose visuals for OpenGL drawing, which nothing here does: it is told
  // not to (unless the user set GDK_GL), and the setting is taken away
  // again once it has been read, so that programs started later do not
  // inherit it.
  const bool gl_left_out = !std::getenv("GDK_GL") && setenv("GDK_GL", "disable", 0) == 0;
  wxApp::SetInstance(new QueltoApp());
  const bool toolkit_up = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
  if (gl_left_out) unsetenv("GDK_GL");
  if (!toolkit_up) {
    std::cerr << "Quelto could not start its window system (is DISPLAY set?)" << std::endl;
    end_process(1);
  }

  // Every dialog reads as a dialog named by its title.
  quelto::install_dialog_roles();

  // 3. One instance per user: nothing has been opened yet when a second one
  // gives up.
  auto instance = std::make_unique<wxSingleInstanceChecker>();
  if (instance->Create("Quelto-" + wxGetUserId()) && instance->IsAnotherRunning()) {
    wxMessageBox("Another instance of Quelto is already running.", "Quelto", wxOK | wxICON_WARNING);
    end_process(1);
  }

  // The keyring's first answer waits for a connection to its service: it
  // is made now, beside the window's construction, rather than by the
  // accounts' first look-up. The answer itself is not used.
  std::thread([] {
    try {
      quelto::secret_lookup(quelto::Application::account_store_name(0), "access_token");
    } catch (...) {
    }
  }).detach();

  int status = 0;
  try {
    // 4. Speech, connected on a thread of its own: the window and the
    // accounts do not wait for the speech and braille services, and a text
    // spoken before the connection is up waits for it. 5. The interface
    // sounds on the first device, opened the same way (a sound played
    // before the output is up waits for it).
    std::thread([] { quelto::open_speech_output(); }).detach();
    quelto::sound::open_audio_output_in_background(1);

    // 6. The main window, hidden, with its tray icon and fixed hotkeys.
    auto port = std::make_shared<quelto::WxUiPort>();
    quelto::set_ui_port(port);
    quelto::install_chooser_host();
    // A signal that came before this waits in the pipe and is taken now.
    watch_ending_signals(port);
    quelto::window = new quelto::MainGui(std::string(quelto::kAppName) + " " + quelto::kAppVersion);

    // 7. Preferences, audio device, accounts and the delayed update check.
    auto& app = quelto::get_app();
    app.set_hooks(program_hooks());
    app.load();

    // 8. DEBUG lines only from here on.
    if (log && app.prefs && app.prefs->get<bool>("debug_logging", false)) quelto::set_debug_mode(true);

    // 9. Theme; 10. the log line; 11. shown or announced.
    if (quelto::window) quelto::apply_theme(quelto::window);
    if (log) QLOG_INFO(log, "Quelto started successfully");
    if (!port->exit_requested() && quelto::window) {
      if (app.prefs && app.prefs->get<bool>("window_shown", true)) {
        quelto::window->show_at_start();
      } else {
        quelto::speak("Welcome to Quelto! Main window hidden.");
      }
    }
    // What the toolkit does for the first drop-down list or spin button is
    // done now, while the start has nothing else to do, rather than when
    // the user opens a dialog.
    quelto::warm_up_toolkit_when_idle();

    // 12. The event loop on this thread, now the GUI thread, until exit.
    wxTheApp->OnRun();
  } catch (...) {
    // Any thrown value, an exception or not, ends start-up with the report.
    const std::string report = quelto::startup_failure_report();
    if (log) {
      QLOG_CRITICAL(log, "{}", report);
    } else {
      std::cerr << report << std::endl;
    }
    try {
      quelto::show_message_box(nullptr, report, "Quelto Startup Error", wxOK | wxICON_ERROR);
    } catch (...) {
    }
    status = 1;
  }
  end_process(status);
}
