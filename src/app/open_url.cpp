#include "app/open_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <thread>

extern char** environ;

namespace quelto {

bool is_openable_url(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.rfind("https://", 0) == 0) return url.size() > 8;
  if (lower.rfind("http://", 0) == 0) return url.size() > 7;
  return false;
}

std::optional<std::future<int>> launch_browser(const std::string& url) {
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  auto status = std::make_shared<std::promise<int>>();
  auto result = status->get_future();
  // The opener may run as long as the browser does; a thread that holds
  // nothing but the pid collects it so it leaves no zombie.
  std::thread([pid, status] {
    int raw = 0;
    int code = -1;
    if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) code = WEXITSTATUS(raw);
    status->set_value(code);
  }).detach();
  return result;
}

}  // namespace quelto
