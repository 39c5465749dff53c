#pragma once

// What the notification viewer shows: its title, the details of the
// notification, the text of its post and which buttons it offers.

#include <string>

#include "app/templates.h"
#include "models/notification.h"

namespace quelto {

struct NotificationView {
  std::string title;
  std::string details;  // lines joined by CR LF
  bool has_post = false;
  std::string post_text;
  bool offer_profile = false;
  bool offer_follow_answers = false;
};

// "Follow", "Favourited your post", ...; an unknown type word gives its
// words capitalised ("Unknown" for none).
std::string notification_type_label(const std::string& type);

NotificationView make_notification_view(const UniversalNotification& notification,
                                        const RenderSettings& settings);

}  // namespace quelto
