#pragma once

#include <string>
#include <utility>

namespace quelto {
class Config;
class HttpClient;
}  // namespace quelto

namespace quelto::sound {

// The service addresses, preferences so that tests (and a compatible
// service) can name their own.
inline constexpr const char* kOpenAiBaseDefault = "https://api.openai.com";
inline constexpr const char* kGeminiBaseDefault = "https://generativelanguage.googleapis.com";

// (success, text): the description, or a message for the user.
using DescriptionResult = std::pair<bool, std::string>;

// Asks the AI service the preferences choose (`ai_service`: "openai" or
// "gemini") to describe the image at `image_url`, with the user's prompt,
// model and key. Never raises; blocks up to the time-outs (30 s for the
// Gemini image fetch, 60 s for the service), so only on a worker thread.
// No text it gives holds the key. `client` is the program's HTTP client
// (the User-Agent is its own); `prefs` the global preferences.
DescriptionResult get_image_description(const std::string& image_url, const Config& prefs,
                                        HttpClient& client);
// The same with the application's preferences and a client of its own.
DescriptionResult get_image_description(const std::string& image_url);

// Every occurrence of `secret` in `text` replaced by a mask (nothing
// replaced for an empty secret).
std::string mask_secret(std::string text, const std::string& secret);

// Standard Base64 with padding.
std::string base64_encode(const std::string& bytes);

}  // namespace quelto::sound
