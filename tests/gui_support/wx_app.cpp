/*
 * Starts wx at most once per test or benchmark process. start_wx does the work inside a
 * function-local static, so every later call returns the first result. start_gui reports a failure
 * as a test failure and registers a gtest environment whose TearDown calls stop_wx after all
 * tests.
 */
#include "gui_support/wx_app.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cerrno>
#include <cstdlib>

namespace quelto::test {

namespace {

// Set only after a successful start, so stop_wx cleans up only what was started, and only once.
bool running = false;

class WxEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { stop_wx(); }
};

}  // namespace

std::optional<std::string> start_wx() {
  static const std::optional<std::string> kFailure = []() -> std::optional<std::string> {
    if (!std::getenv("DISPLAY")) return "DISPLAY is not set: run under Xvfb";
    // wx keeps argv for the life of the application; the program's own name
    // tells its windows apart from another test program's.
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return "wx could not start";
    running = true;
    return std::nullopt;
  }();
  return kFailure;
}

void stop_wx() {
  if (running) wxEntryCleanup();
  running = false;
}

bool start_gui() {
  static const bool kOk = [] {
    if (auto failure = start_wx()) {
      ADD_FAILURE() << *failure << (std::getenv("DISPLAY") ? "" : " (scripts/test does)");
      return false;
    }
    ::testing::AddGlobalTestEnvironment(new WxEnvironment);
    return true;
  }();
  return kOk;
}

}  // namespace quelto::test
