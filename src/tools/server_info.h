#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/config.h"

namespace quelto {

class Account;
class Timeline;

// What the server information window shows of a server's description (the
// flat map of the Mastodon backend's get_instance_info), and how it is
// fetched.

// "Instance Info: <address>", or "Instance Info" for the account's own
// server.
std::string instance_viewer_title(const std::optional<std::string>& address);

// The server a timeline stands for: an `instance` timeline's address (its
// data), a `remote_user` timeline's `url`; nothing for every other
// timeline (the account's own server).
std::optional<std::string> instance_address_of(const Timeline& timeline);

// The whole text of the window for a description without `error`: the
// lines of each section that the description fills, joined by "\n".
std::string instance_info_text(const ojson& info);

// What the window shows and speaks for a description.
struct InstanceInfoShown {
  std::string text;
  std::string spoken;
};
InstanceInfoShown show_instance_info(const ojson& info);

// "1,234,567".
std::string with_thousands(long long number);

// Fetches the description on a worker of its own and hands it to `done`
// on the GUI thread (through the UI port). Every failure, and an account
// that cannot answer (no backend, not a Mastodon account), comes back as
// {"error": message}. The account is kept alive until the fetch ends; the
// caller drops a result meant for a window that has closed.
void fetch_instance_info(std::shared_ptr<Account> account, std::optional<std::string> address,
                         std::function<void(ojson)> done);

// Waits until no fetch of fetch_instance_info is running (true) or the
// time runs out (false). For tests.
bool wait_for_instance_fetches(std::chrono::milliseconds timeout);

}  // namespace quelto
