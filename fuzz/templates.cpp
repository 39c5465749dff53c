// A template the user typed (the first line of the input) filled from a
// post, its author and a notification; the rest of the input is the
// Mastodon post the template is filled from, and the alias map.
#include "app/templates.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/rendering.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelto;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto end = text.find('\n');
  const std::string_view templ = text.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  static const RenderSettings settings;
  auto parsed = try_parse_json(rest);
  StatusPtr post;
  Aliases aliases;
  if (parsed) {
    try {
      post = mastodon_status_to_universal(*parsed);
    } catch (const InvalidResponse&) {
    }
    if (const json* given = json_member(*parsed, "aliases"))
      aliases = aliases_from(ojson::parse(given->dump()));
  }
  if (!post) post = std::make_shared<UniversalStatus>();
  (void)template_to_string(*post, templ, settings);
  (void)template_to_string(*post, templ, settings, &aliases);
  if (post->account) (void)template_to_string(*post->account, templ, settings, &aliases);
  (void)demojify(templ);
  RenderSettings custom = settings;
  custom.post_template = custom.boost_template = custom.quote_template = custom.notification_template =
      std::string(templ);
  (void)process_status(*post, custom);
  if (parsed)
    if (auto notification = mastodon_notification_to_universal(*parsed))
      (void)process_notification(*notification, custom);
  return 0;
}
