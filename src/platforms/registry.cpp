/*
 * A process-wide map from platform name to backend kind, guarded by one mutex. Registering
 * replaces by name, lookups copy the kind out, and listing follows the map's sorted order.
 */
#include "platforms/registry.h"

#include <map>
#include <mutex>

namespace quelto {

namespace {

struct Registry {
  std::mutex mutex;
  // std::less<> lets find take a string_view as it is.
  std::map<std::string, PlatformKind, std::less<>> kinds;
};

// Built on first call, so a registration made during another file's static setup finds it ready.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void register_platform(std::string name, PlatformKind kind) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.kinds.insert_or_assign(std::move(name), std::move(kind));
}

std::optional<PlatformKind> find_platform(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.kinds.find(name);
  if (it == r.kinds.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> registered_platforms() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<std::string> names;
  for (const auto& [name, kind] : r.kinds) names.push_back(name);
  return names;
}

}  // namespace quelto
