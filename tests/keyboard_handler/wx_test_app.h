#pragma once
// For tests that need the GUI thread's event loop (wx itself starts through
// start_gui): running it until the test is done, and the helper programs
// that press keys.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui_support/wx_app.h"

extern char** environ;

namespace quelto::test {

// Runs the GUI event loop until exit_event_loop() is called from inside it.
// False when `timeout` passed first.
inline bool run_event_loop(std::chrono::milliseconds timeout) {
  wxGUIEventLoop loop;
  bool timed_out = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    timed_out = true;
    loop.Exit();
  });
  timer.StartOnce(static_cast<int>(timeout.count()));
  loop.Run();
  timer.Stop();
  return !timed_out;
}

inline void exit_event_loop() {
  if (auto* loop = wxEventLoopBase::GetActive()) loop->Exit();
}

// Starts a program from its argument vector (no shell); -1 when it could not.
inline pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// The exit status of a spawned program, waiting for it to end.
inline int wait_for(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quelto::test
