#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "app/account.h"

namespace quelto {

// The parts of start-up that live in the layers above the application
// object: the program fills them in before `load`; each one left empty is
// skipped.
struct ApplicationHooks {
  // Makes the account objects (required to open accounts).
  std::shared_ptr<AccountFactory> accounts;
  // Opens the interface sound output on the numbered device; raises on
  // failure.
  std::function<void(int device)> open_audio;
  // Registers the invisible interface's keys on the main window.
  std::function<void()> register_invisible_keys;
  // The silent update check; runs on a background thread of its own and
  // ends early when the token is stopped (the program exiting). The
  // program sets [](std::stop_token stop) { get_app().cfu(true, stop); }.
  std::function<void(std::stop_token stop)> check_for_updates;
  // Plays a named interface sound of an account (none: no current account).
  std::function<void(Account* account, const std::string& sound)> play_sound;
  // Whether the account's own sound pack (not the default one) has that
  // sound; none: no pack has any (user timelines then use "user").
  std::function<bool(Account* account, const std::string& sound)> has_sound;
  // How long start-up lets pass before the update check.
  std::chrono::milliseconds update_check_delay{2000};
};

}  // namespace quelto
