/*
 * Turns a post or a user into the list of images the viewer steps through, builds the counter,
 * navigation, error and AI-answer texts, and fetches an image's bytes over HTTP, checking that the
 * answer is an image. The functions keep no state: the window holds the shown index and passes it
 * back to counter_text, navigation_at and ai_answer_applies.
 */
#include "sound/image_viewer_model.h"

#include <algorithm>
#include <stdexcept>

#include "net/http_client.h"

namespace quelto::sound {

namespace {

// Folds only ASCII A to Z, byte by byte, so the comparison does not depend on the locale; all
// other bytes, UTF-8 included, pass through unchanged.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

}  // namespace

std::vector<ViewerImage> images_of(const UniversalStatus& given) {
  const UniversalStatus& post = target_status(given);
  std::vector<ViewerImage> out;
  for (const auto& media : post.media_attachments) {
    if (lower(media.type) != "image") continue;
    std::string url = media.url;
    // An attachment with an empty url falls back to its preview address, and with neither it is
    // left out, so the list never holds an empty address.
    if (url.empty() && media.preview_url) url = *media.preview_url;
    if (url.empty()) continue;
    std::string description = media.description.value_or("");
    if (description.empty()) description = "No description";
    out.push_back({url, description});
  }
  return out;
}

std::vector<ViewerImage> images_of(const UniversalUser& user) {
  if (!user.avatar || user.avatar->empty()) return {};
  return {{*user.avatar, "Profile image"}};
}

std::string counter_text(std::size_t index, std::size_t count) {
  return "Image " + std::to_string(index + 1) + " of " + std::to_string(count);
}

NavigationState navigation_at(std::size_t index, std::size_t count) {
  // At index 0 of 3, previous is false and next is true (1 < 3); at index 2, next is false because
  // 3 < 3 fails; a count of 0 gives both false.
  return {index > 0, index + 1 < count};
}

std::string load_error_text(const std::string& message, const std::string& url) {
  return "Error loading image: " + message + "\n\nURL: " + url;
}

std::string fetch_image(HttpClient& client, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(30);
  request.max_body = kMaxMediaBytes;
  HttpResponse answer = client.send(request);
  // Keeps only the media type: "Image/PNG; charset=x" is lowered, cut before the ';' and trimmed
  // of spaces and tabs to "image/png".
  std::string type = lower(answer.headers.get("Content-Type"));
  type = type.substr(0, type.find(';'));
  type.erase(0, type.find_first_not_of(" \t"));
  type.erase(type.find_last_not_of(" \t") + 1);
  const bool named_image = type.starts_with("image/");
  const bool unnamed = type.empty() || type == "application/octet-stream";
  // A declared image type is taken as it is; an empty or generic binary type passes only when the
  // first bytes sniff as JPEG, PNG or WebP; anything else raises, naming the type.
  if (!named_image && !(unnamed && sniff_image(answer.body) != ImageKind::other)) {
    throw std::runtime_error("the server sent " + (type.empty() ? std::string("something") : type) +
                             ", not an image");
  }
  return std::move(answer.body);
}

bool ai_answer_applies(bool window_open, std::size_t shown_index, std::size_t asked_index) {
  return window_open && shown_index == asked_index;
}

AiAnswerShown ai_answer_text(bool success, const std::string& text) {
  if (success) return {text, "Description received"};
  return {"Error: " + text, "Error: " + text};
}

}  // namespace quelto::sound
