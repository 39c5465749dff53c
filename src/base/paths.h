#pragma once

#include <filesystem>
#include <optional>

namespace quelto {

// Portable mode: a folder named "userdata" in the working folder at the
// first call. The answer is kept for the life of the process.
bool is_portable_mode();
std::optional<std::filesystem::path> get_portable_path();

// Where configuration lives: the portable folder, else XDG_CONFIG_HOME,
// else ~/.config.
std::filesystem::path get_config_home();

// The configuration folder: the home itself in portable mode, else
// <home>/Quelto.
std::filesystem::path get_config_folder();

// The folder of the running executable (empty when it cannot be found).
std::filesystem::path executable_folder();

// The folder of the program's shipped data (keymaps, sounds): beside the
// executable.
std::filesystem::path resource_folder();

// The user's home folder (HOME, else the password database).
std::filesystem::path user_home();

namespace detail {
// Tests only: forget the kept portable-mode answer.
void reset_portable_mode_for_tests();
}  // namespace detail

}  // namespace quelto
