#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "platforms/base.h"

namespace quelto {

class Application;

// What the account object hands a backend factory. `network` carries what
// only that network needs (its signed-in client, the verified user, the
// server's post limit ...); each backend documents the type it expects.
struct PlatformArgs {
  Application* app = nullptr;
  int index = 0;
  std::filesystem::path confpath{};
  std::optional<Config> prefs{};
  std::any network{};
};

using PlatformFactory = std::function<std::unique_ptr<PlatformAccount>(PlatformArgs&)>;

// A backend kind: its constants and how to make one.
struct PlatformKind {
  PlatformCapabilities capabilities{};
  PlatformFactory create{};
};

// Records (or replaces) the backend kind for a platform name ("mastodon",
// "bluesky"). Safe from any thread.
void register_platform(std::string name, PlatformKind kind);
// The kind registered under the name, or nothing.
std::optional<PlatformKind> find_platform(std::string_view name);
// Every registered name, sorted.
std::vector<std::string> registered_platforms();

}  // namespace quelto
