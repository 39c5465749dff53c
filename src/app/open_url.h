#pragma once

#include <future>
#include <optional>
#include <string>

namespace quelto {

// Only web addresses are handed to the browser: "http://" or "https://"
// (any case) followed by something.
bool is_openable_url(const std::string& url);

// Starts the desktop's opener (xdg-open) with the address as its one
// argument, no shell between. Nothing when it could not be started; else
// its exit status once it ends.
std::optional<std::future<int>> launch_browser(const std::string& url);

}  // namespace quelto
