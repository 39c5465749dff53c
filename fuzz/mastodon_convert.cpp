// A Mastodon answer (a page of posts or notifications, one post, a user)
// through the converters and the rendering of every record they give.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/rendering.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_models.h"

namespace {

void render(const quelto::StatusPtr& status, const quelto::RenderSettings& settings) {
  if (status) (void)quelto::process_status(*status, settings);
}

void convert(const quelto::json& value, const quelto::RenderSettings& settings) {
  using namespace quelto;
  try {
    render(mastodon_status_to_universal(value), settings);
  } catch (const InvalidResponse&) {
  }
  if (auto notification = mastodon_notification_to_universal(value))
    (void)process_notification(*notification, settings);
  (void)mastodon_user_to_universal(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelto;
  auto parsed = try_parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  static const RenderSettings settings;
  try {
    if (parsed->is_array()) {
      for (const auto& item : *parsed) convert(item, settings);
    } else {
      convert(*parsed, settings);
    }
  } catch (const InvalidResponse&) {
  }
  return 0;
}
