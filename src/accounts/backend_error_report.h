#pragma once

#include <exception>
#include <functional>
#include <string_view>

namespace quelto {

class Application;

// How a backend's failed operation reaches the user: the application's error
// report ("Error in " + name + ": " + message, spoken and listed). Backends
// sit below the application and are handed this by the account object. Empty
// without an application.
using BackendErrorReport = std::function<void(const std::exception& error, std::string_view name)>;
BackendErrorReport application_error_report(Application* app);

}  // namespace quelto
