/*
 * Builds a BackendErrorReport that forwards to the application's handle_error, with the name
 * copied into a string.
 */
#include "accounts/backend_error_report.h"

#include <string>

#include "app/application.h"

namespace quelto {

BackendErrorReport application_error_report(Application* app) {
  if (!app) return {};
  return [app](const std::exception& error, std::string_view name) {
    app->handle_error(error, std::string(name));
  };
}

}  // namespace quelto
