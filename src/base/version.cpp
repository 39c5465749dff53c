/*
 * Joins the app name and version into the user agent, and fails the build when CMake's version
 * differs.
 */
#include "base/version.h"

#include <string_view>

#include "base/build_config.h"

namespace quelto {

static_assert(std::string_view(QUELTO_VERSION_STRING) == std::string_view("0.5.0"),
              "CMake's project version and APP_VERSION must agree");

std::string user_agent() {
  return std::string(kAppName) + "/" + kAppVersion;
}

}  // namespace quelto
