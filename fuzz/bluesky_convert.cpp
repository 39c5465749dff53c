// A Bluesky answer (a feed, notifications, posts, a thread) through the
// converters and the rendering of every record they give.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/rendering.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/bluesky/models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelto;
  // Input that is not JSON is ignored.
  auto parsed = try_parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  static const RenderSettings settings;
  // The same value is tried as a post, a notification and a profile, since its shape is not known.
  auto each = [&](const json& item) {
    if (auto post = bluesky::bluesky_post_to_universal(&item)) (void)process_status(*post, settings);
    if (auto notification = bluesky::bluesky_notification_to_universal(&item))
      (void)process_notification(*notification, settings);
    (void)bluesky::bluesky_profile_to_universal(&item);
  };
  try {
    each(*parsed);
    // After the whole value, each element of a "feed", "notifications" or "posts" array is tried
    // the same way.
    for (const char* list : {"feed", "notifications", "posts"})
      if (const json* items = json_member(*parsed, list); items && items->is_array())
        for (const auto& item : *items) each(item);
  } catch (const InvalidResponse&) {
  }
  return 0;
}
