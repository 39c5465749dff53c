/*
 * Asks OpenAI's chat completions API or Gemini's generateContent API, chosen by the ai_service
 * preference, to describe an image. Every outcome becomes a (success, text) pair. OpenAI is sent
 * the image's address, while for Gemini the image is first fetched and sent inline as Base64.
 * Exceptions from any step are caught in get_image_description. Their texts, like failed answers,
 * pass through mask_secret with the key in use.
 */
#include "sound/image_description.h"

#include <cstring>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "base/config.h"
#include "base/logging.h"
#include "base/version.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/url.h"

namespace quelto::sound {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Its length sets how far the masking loop moves on after each replacement.
constexpr const char* kMask = "********";

// Only spaces, tabs, CR and LF count as blanks. An all-blank text gives an empty string.
std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  auto start = text.find_first_not_of(blanks);
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

std::string base_of(const Config& prefs, const char* key, const char* fallback) {
  std::string base = prefs.get<std::string>(key, fallback);
  if (base.empty()) base = fallback;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// A failed answer's error text: empty for an empty body; for JSON, the
// message of its error object, or the whole body when that has none.
// Anything else is a failure of the answer's form.
std::string error_message(const std::string& body) {
  // An error body {"error":{"message":"bad key"}} gives "bad key", and a non-string message such
  // as 42 is dumped as "42". A body that is not JSON, or an error that is not an object, throws.
  // get_image_description reports that as "Error: ...".
  if (body.empty()) return {};
  json answer = json::parse(body);
  if (!answer.is_object() || !answer.contains("error")) return body;
  const json& error = answer.at("error");
  if (!error.is_object()) throw std::runtime_error("the error is not an object");
  auto message = error.find("message");
  if (message == error.end()) return body;
  return message->is_string() ? message->get<std::string>() : message->dump();
}

DescriptionResult ask_openai(const std::string& image_url, const Config& prefs, HttpClient& client,
                             const std::string& prompt, const std::string& key) {
  // One user message with a text part holding the prompt and an image_url part holding the
  // address.
  json body = {
      {"model", prefs.get<std::string>("openai_model", "gpt-4o-mini")},
      {"messages",
       json::array(
           {{{"role", "user"},
             {"content", json::array({{{"type", "text"}, {"text", prompt}},
                                      {{"type", "image_url"}, {"image_url", {{"url", image_url}}}}})}}})},
      {"max_tokens", 1000}};
  HttpRequest request;
  request.method = "POST";
  request.url = base_of(prefs, "openai_api_base", kOpenAiBaseDefault) + "/v1/chat/completions";
  request.headers.set("Authorization", "Bearer " + key);
  request.json(body.dump());
  request.timeout = 60s;
  // send_unchecked hands back non-200 answers, so their body can become the error text.
  HttpResponse answer = client.send_unchecked(request);
  if (answer.status != 200) return {false, "OpenAI API error: " + error_message(answer.body)};
  json reply = json::parse(answer.body);
  // at() throws when choices or content is missing. The caller turns that into "Error: ...".
  return {true, reply.at("choices").at(0).at("message").at("content").get<std::string>()};
}

DescriptionResult ask_gemini(const std::string& image_url, const Config& prefs, HttpClient& client,
                             const std::string& prompt, const std::string& key) {
  HttpRequest fetch;
  fetch.url = image_url;
  fetch.timeout = 30s;
  // Caps the downloaded image at kMaxMediaBytes.
  fetch.max_body = kMaxMediaBytes;
  HttpResponse image = client.send(fetch);
  std::string mime = image.headers.get("Content-Type");
  // "image/png; charset=x" becomes "image/png". An empty type falls back to JPEG.
  mime = trim(mime.substr(0, mime.find(';')));
  if (mime.empty()) mime = "image/jpeg";

  json body = {
      {"contents",
       json::array(
           {{{"parts", json::array({{{"text", prompt}},
                                    {{"inline_data",
                                      {{"mime_type", mime}, {"data", base64_encode(image.body)}}}}})}}})}};
  const std::string model = prefs.get<std::string>("gemini_model", "gemini-2.0-flash");
  HttpRequest request;
  request.method = "POST";
  request.url = base_of(prefs, "gemini_api_base", kGeminiBaseDefault) + "/v1beta/models/" +
                encode_path_segment(model) + ":generateContent";
  // The key travels in the service's header, never in the address.
  request.headers.set("x-goog-api-key", key);
  request.json(body.dump());
  request.timeout = 60s;
  HttpResponse answer = client.send_unchecked(request);
  if (answer.status != 200) return {false, "Gemini API error: " + error_message(answer.body)};
  json reply = json::parse(answer.body);
  auto candidates = reply.find("candidates");
  if (candidates == reply.end() || !candidates->is_array() || candidates->empty())
    return {false, "Gemini returned no response"};
  // A candidate without content becomes an empty object, so it reaches the parts check and its own
  // message.
  const json& content = candidates->at(0).value("content", json::object());
  auto parts = content.find("parts");
  if (parts == content.end() || !parts->is_array() || parts->empty())
    return {false, "Gemini returned empty response"};
  const json& first = parts->at(0);
  auto text = first.find("text");
  if (text == first.end() || !text->is_string() || text->get<std::string>().empty())
    return {false, "Gemini returned no description"};
  return {true, text->get<std::string>()};
}

}  // namespace

std::string mask_secret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  // The search resumes past the inserted mask, so a mask is never searched again. For example,
  // secret "ab" in "xabyab" gives "x********y********".
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + std::strlen(kMask)))
    text.replace(at, secret.size(), kMask);
  return text;
}

std::string base64_encode(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact output length: 4 bytes give (6 / 3) * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group of three bytes becomes four characters.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==". Two leftover bytes give three characters and
  // "=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

DescriptionResult get_image_description(const std::string& image_url, const Config& prefs,
                                        HttpClient& client) {
  const std::string service = prefs.get<std::string>("ai_service", "none");
  const std::string prompt = prefs.get<std::string>("ai_image_prompt", "");
  // Declared outside the try so the catch blocks can mask it. It stays empty until a service is
  // picked, and then nothing is masked.
  std::string key;
  try {
    if (service.empty() || service == "none")
      return {false, "AI image description is disabled. Enable it in Options > AI."};
    if (service == "openai") {
      key = prefs.get<std::string>("openai_api_key", "");
      if (key.empty()) return {false, "OpenAI API key not configured. Add it in Options > AI."};
      auto result = ask_openai(image_url, prefs, client, prompt, key);
      // Only failure text is masked. A description is returned as the service gave it.
      if (!result.first) result.second = mask_secret(result.second, key);
      return result;
    }
    if (service == "gemini") {
      key = prefs.get<std::string>("gemini_api_key", "");
      if (key.empty()) return {false, "Gemini API key not configured. Add it in Options > AI."};
      auto result = ask_gemini(image_url, prefs, client, prompt, key);
      if (!result.first) result.second = mask_secret(result.second, key);
      return result;
    }
    return {false, "Unknown AI service: " + service};
  } catch (const NetworkError& error) {
    // A timeout gets a fixed text with no details.
    if (error.timed_out()) return {false, "Request timed out. Please try again."};
    return {false, mask_secret("Network error: " + std::string(error.what()), key)};
  } catch (const HttpError& error) {
    return {false, mask_secret("Network error: " + std::string(error.what()), key)};
  } catch (const std::exception& error) {
    return {false, mask_secret("Error: " + std::string(error.what()), key)};
  }
}

DescriptionResult get_image_description(const std::string& image_url) {
  auto& app = get_app();
  // Without preferences the answer is the same as for a disabled service. Each call otherwise
  // builds a new client with the program's user agent.
  if (!app.prefs) return {false, "AI image description is disabled. Enable it in Options > AI."};
  HttpClient client(user_agent());
  return get_image_description(image_url, *app.prefs, client);
}

}  // namespace quelto::sound
