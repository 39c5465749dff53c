#pragma once

#include <string>

namespace quelto {

inline constexpr const char* kAppName = "Quelto";
inline constexpr const char* kAppShortname = "quelto";
inline constexpr const char* kAppVersion = "0.5.0";
inline constexpr const char* kAppVendor = "Vosk";
inline constexpr const char* kAppAuthor = "Vosk";
inline constexpr const char* kAppDescription = "An accessible client for Mastodon and Bluesky";
inline constexpr const char* kAppCopyright = "Copyright Vosk";

// "Quelto/0.5.0": sent on every HTTP request the program makes itself.
std::string user_agent();

}  // namespace quelto
