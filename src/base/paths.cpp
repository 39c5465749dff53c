/*
 * Works out where the program's configuration and shipped data live on disk. Portable mode is
 * decided once, under a mutex, by looking for a "userdata" folder in the working folder, and the
 * kept answer steers the config home and folder. Outside portable mode the home falls back to
 * XDG_CONFIG_HOME, then HOME or the password database.
 */
#include "base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace quelto {
namespace fs = std::filesystem;

namespace {
std::mutex portable_mutex;
// Empty means not yet decided; portable_path is set only when the answer is true.
std::optional<bool> portable_answer;
std::optional<fs::path> portable_path;
}  // namespace

bool is_portable_mode() {
  std::lock_guard lock(portable_mutex);
  if (!portable_answer) {
    std::error_code ec;
    fs::path candidate = fs::current_path(ec) / "userdata";
    // A failed current_path gives false, and that answer is kept like any other, so a later call
    // does not look again.
    bool yes = !ec && fs::is_directory(candidate, ec);
    portable_answer = yes;
    if (yes) portable_path = candidate;
  }
  return *portable_answer;
}

std::optional<fs::path> get_portable_path() {
  // is_portable_mode takes and releases the mutex itself, so the lock is taken only afterwards;
  // std::mutex is not recursive.
  if (!is_portable_mode()) return std::nullopt;
  std::lock_guard lock(portable_mutex);
  return portable_path;
}

fs::path user_home() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
  // Last resort: "." resolves against the working folder.
  return fs::path(".");
}

fs::path get_config_home() {
  if (auto portable = get_portable_path()) return *portable;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return fs::path(xdg);
  return user_home() / ".config";
}

fs::path get_config_folder() {
  // In portable mode the "userdata" folder itself holds the configuration, with no "Quelto" below
  // it.
  if (is_portable_mode()) return get_config_home();
  return get_config_home() / "Quelto";
}

fs::path executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

fs::path resource_folder() {
  return executable_folder();
}

namespace detail {
// Clearing both makes the next is_portable_mode call look at the disk again.
void reset_portable_mode_for_tests() {
  std::lock_guard lock(portable_mutex);
  portable_answer.reset();
  portable_path.reset();
}
}  // namespace detail

}  // namespace quelto
