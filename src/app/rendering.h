#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "app/templates.h"
#include "models/field.h"
#include "models/notification.h"
#include "models/status.h"

namespace quelto {

// A post as a template sees it: `text` is the rendered body, every other
// name reads from the post.
class StatusWrapper : public FieldSource {
 public:
  StatusWrapper(const UniversalStatus& status, std::string text) : status(&status), text(std::move(text)) {}
  Field read_field(std::string_view name) const override;

  const UniversalStatus* status;
  std::string text;
};

// A notification as a template sees it: `type` is the spoken label
// ("followed you"), `text` the body; every other name reads from the
// notification.
class NotificationWrapper : public FieldSource {
 public:
  NotificationWrapper(const UniversalNotification& notification, std::string type, std::string text)
      : notification(&notification), type(std::move(type)), text(std::move(text)) {}
  Field read_field(std::string_view name) const override;

  const UniversalNotification* notification;
  std::string type;
  std::string text;
};

// The label a notification kind is read with ("follow" -> "followed you");
// an unknown kind is read as itself, an empty one as "unknown".
std::string notification_label(std::string_view type);

// A post's one-line text, through the user's templates. `only_text` gives
// the body alone; `templ` overrides the template; `aliases` are the
// account's names for users.
std::string process_status(const UniversalStatus& status, const RenderSettings& settings,
                           bool only_text = false, std::string_view templ = {},
                           const Aliases* aliases = nullptr);
// "Scheduled for <time> (<visibility>) CW: <warning>.: <text> (2 attachments)".
std::string process_scheduled_status(const UniversalStatus& status, const RenderSettings& settings);
std::string process_notification(const UniversalNotification& notification, const RenderSettings& settings,
                                 const Aliases* aliases = nullptr);
// A Mastodon conversation object (`accounts`, `last_status`).
std::string process_conversation(const nlohmann::json& conversation, const RenderSettings& settings,
                                 const Aliases* aliases = nullptr);

// Addresses in a text, left to right, each ending at white space, with
// quotes, brackets and trailing punctuation trimmed.
std::vector<std::string> find_urls_in_text(std::string_view text);
// A post's addresses (the boosted post's for a boost entry): link card,
// link facets, the text's links, then attachments; each once.
std::vector<std::string> find_urls_in_status(const UniversalStatus& status);

}  // namespace quelto
