#pragma once
// Scaffolding for window tests, once wx has started (start_gui): a way to
// act on a modal dialog while the code under test waits in ShowModal, and a
// reading of a window's accessibility tree over AT-SPI (what a screen reader
// sees), taken by a child process while our event loop keeps answering it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui_support/wx_app.h"

extern char** environ;

namespace quelto::test {

// The modal dialog titled `title` that is on screen now, if any.
inline wxDialog* shown_modal_dialog(const wxString& title) {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsModal() && dialog->IsShown() && dialog->GetTitle() == title) return dialog;
  }
  return nullptr;
}

// Runs `action` on the GUI thread once the modal dialog titled `title` is
// up; call it just before the code that shows the dialog. `action` ends the
// dialog (a click, EndModal, Close); should it return with the dialog still
// open (a failed assertion), the dialog is cancelled so the test goes on.
// It looks again on every idle turn, which keeps the idle loop busy: a key
// press simulated while it waits, or a second watch waiting at the same
// time, is not handled until it ends. Use a timer there instead.
inline void when_dialog_shown(const wxString& title, std::function<void(wxDialog&)> action,
                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [=]() {
    if (wxDialog* dialog = shown_modal_dialog(title)) {
      action(*dialog);
      if (dialog == shown_modal_dialog(title)) {
        ADD_FAILURE() << "the test left \"" << title << "\" open; cancelling it";
        dialog->EndModal(wxID_CANCEL);
      }
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no dialog \"" << title << "\" appeared";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    wxTheApp->CallAfter([attempt] { (*attempt)(); });
  };
  wxTheApp->CallAfter([attempt] { (*attempt)(); });
}

// Presses a dialog's button as a click would: the button's own event.
inline void click(wxWindow* button) {
  ASSERT_NE(button, nullptr);
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// One accessible object as AT-SPI reports it.
struct Accessible {
  int depth = 0;
  std::string role;
  std::string name;
  std::vector<std::string> states;
  bool has_state(const std::string& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
  }
};

// The accessibility tree of this process's window titled `title`, depth
// first, read by tests/gui/atspi_dump.py. Call it on the GUI thread (from a
// when_dialog_shown action, say): the event loop runs while the reader asks
// its questions. Empty, with a failure, when the reader found nothing.
inline std::vector<Accessible> read_accessibility_tree(const std::string& title) {
  std::vector<Accessible> tree;
  const std::filesystem::path out_file =
      std::filesystem::temp_directory_path() / ("quelto-atspi-" + std::to_string(getpid()) + ".jsonl");
  const std::string script = std::string(QUELTO_SOURCE_DIR) + "/tests/gui/atspi_dump.py";
  std::vector<std::string> args = {"/usr/bin/python3", script, std::to_string(getpid()), title, "20"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << args[0];
    return tree;
  }
  // Keep answering the reader until it is done.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(out_file);
  std::string line;
  while (std::getline(in, line)) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_discarded()) continue;
    tree.push_back(Accessible{entry.value("depth", 0), entry.value("role", ""), entry.value("name", ""),
                              entry.value("states", std::vector<std::string>{})});
  }
  std::error_code ec;
  std::filesystem::remove(out_file, ec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || tree.empty())
    ADD_FAILURE() << "the accessibility reader found no window \"" << title << "\"";
  return tree;
}

// The first accessible with this role and name, if any.
inline std::optional<Accessible> find_accessible(const std::vector<Accessible>& tree, const std::string& role,
                                                 const std::string& name) {
  for (const auto& node : tree) {
    if (node.role == role && node.name == name) return node;
  }
  return std::nullopt;
}

// "role: name" lines of the tree, for failure messages.
inline std::string describe(const std::vector<Accessible>& tree) {
  std::string out;
  for (const auto& node : tree) out += std::string(2 * node.depth, ' ') + node.role + ": " + node.name + "\n";
  return out;
}

}  // namespace quelto::test
