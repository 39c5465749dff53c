#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "models/status.h"
#include "models/user.h"
#include "sound/image_fit.h"

namespace quelto {
class HttpClient;
}

namespace quelto::sound {

// What the image viewer shows and decides, without the window.

struct ViewerImage {
  std::string url;
  std::string description;
  bool operator==(const ViewerImage&) const = default;
};

// A post's images (the boosted post's for a boost): each attachment of
// type "image", its address (`url`, else `preview_url`; none: skipped) and
// its description (or "No description"). Other kinds are skipped.
std::vector<ViewerImage> images_of(const UniversalStatus& post);
// A user's profile image: exactly one, described "Profile image" (none
// when the user has no avatar address).
std::vector<ViewerImage> images_of(const UniversalUser& user);

// "Image 2 of 3".
std::string counter_text(std::size_t index, std::size_t count);

// Whether "&Previous" and "&Next" are enabled at `index`.
struct NavigationState {
  bool previous = false;
  bool next = false;
};
NavigationState navigation_at(std::size_t index, std::size_t count);

// The text the description field shows when an image cannot be shown:
// "Error loading image: " + message, two line feeds, "URL: " + address.
std::string load_error_text(const std::string& message, const std::string& url);
inline constexpr const char* kInvalidDimensionsText = "Error: Invalid image dimensions";

// The image's bytes: a GET with the client's User-Agent, 30 seconds at
// most and at most 40 MB; a failure status, a larger answer or an answer
// that is not an image (by its Content-Type, or by its first bytes when
// it names none) raises with a message for the user.
std::string fetch_image(HttpClient& client, const std::string& url);

// Whether an AI answer still belongs on screen: the window is open and
// shows the image it was asked for.
bool ai_answer_applies(bool window_open, std::size_t shown_index, std::size_t asked_index);

// What the description field shows and what is spoken for an AI answer.
struct AiAnswerShown {
  std::string field;
  std::string spoken;
};
AiAnswerShown ai_answer_text(bool success, const std::string& text);

}  // namespace quelto::sound
