#pragma once

#include <string>

namespace quelto {

inline constexpr const char* APP_NAME = "Quelto";
inline constexpr const char* APP_SHORTNAME = "quelto";
inline constexpr const char* APP_VERSION = "0.5.0";
inline constexpr const char* APP_VENDOR = "Vosk";
inline constexpr const char* APP_AUTHOR = "Vosk";
inline constexpr const char* APP_DESCRIPTION = "An accessible client for Mastodon and Bluesky";
inline constexpr const char* APP_COPYRIGHT = "Copyright Vosk";

// "Quelto/0.5.0": sent on every HTTP request the program makes itself.
std::string user_agent();

}  // namespace quelto
