/*
 * Turns a server description into the window's text and spoken line, and fetches that description
 * off the GUI thread. fetch_instance_info runs the backend call on a detached thread and posts the
 * result back through ui().call_after, so done always runs on the GUI thread. A process-wide
 * RunningWork counts the running fetches, which lets wait_for_instance_fetches block until they
 * end. The small readers tolerate missing members and members of the wrong type, which lets
 * instance_info_text build each section only from what the description holds.
 */
#include "tools/server_info.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "accounts/timeline.h"
#include "app/account.h"
#include "app/ui_port.h"
#include "base/logging.h"
#include "base/running_work.h"
#include "models/html_text.h"
#include "platforms/mastodon/mastodon_account.h"
#include "tools/server_account.h"

namespace quelto {

namespace {

// The fetches still running, so tests (and nothing else) can wait for them.
RunningWork& running_fetches() {
  // A function-local static is built on first use and is shared by every fetch.
  static RunningWork fetches;
  return fetches;
}

// A missing or non-string member gives an empty string, so each line keyed on text is skipped.
std::string text_of(const ojson& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A number of the description; 0 for anything that is not one.
double number_of(const ojson& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return 0;
  return it->get<double>();
}

// Floating values are truncated toward zero, so 12.9 gives 12.
long long whole_of(const ojson& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_number()) return 0;
  if (it->is_number_float()) return static_cast<long long>(it->get<double>());
  return it->get<long long>();
}

// A missing or null member yields a shared empty object, so callers can test is_object and empty
// without their own find. The reference stays valid because the object is static.
const ojson& member_or_empty(const ojson& map, const char* key) {
  static const ojson kEmpty = ojson::object();
  auto it = map.find(key);
  return it == map.end() || it->is_null() ? kEmpty : *it;
}

// A count as the server gave it: whole numbers without decimals.
std::string plain_number(double value) {
  // 4.0 gives "4" and 2.5 gives "2.5" through %g. The 1e15 bound keeps the cast within long long.
  if (std::nearbyint(value) == value && std::fabs(value) < 1e15)
    return std::to_string(static_cast<long long>(value));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

std::string megabytes(long long bytes) {
  char buffer[32];
  // Divides by 1048576 (2^20) bytes per megabyte: 16777216 gives "16.0".
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return buffer;
}

// Halves go to the even neighbour (the default rounding mode).
std::string rounded(double value) {
  // 0.5 gives "0", 1.5 gives "2" and 2.5 gives "2".
  return std::to_string(static_cast<long long>(std::nearbyint(value)));
}

}  // namespace

std::string with_thousands(long long number) {
  std::string digits = std::to_string(number < 0 ? -number : number);
  std::string out;
  // lead is digits.size() % 3. For 1234567 there are 7 digits and lead is 1, so commas go before
  // indexes 1 and 4, giving "1,234,567".
  const std::size_t lead = digits.size() % 3;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (i - lead) % 3 == 0) out += ',';
    out += digits[i];
  }
  return number < 0 ? "-" + out : out;
}

// An empty address is treated like no address, meaning the account's own server.
std::string instance_viewer_title(const std::optional<std::string>& address) {
  if (address && !address->empty()) return "Instance Info: " + *address;
  return "Instance Info";
}

std::optional<std::string> instance_address_of(const Timeline& timeline) {
  if (timeline.type == TimelineType::instance && timeline.data.is_string())
    return timeline.data.get<std::string>();
  if (timeline.type == TimelineType::remote_user && timeline.data.is_object()) {
    std::string url = text_of(timeline.data, "url");
    if (!url.empty()) return url;
  }
  return std::nullopt;
}

// Each section after the first block opens with an empty line and a heading, and appears only when
// the description has something for it.
std::string instance_info_text(const ojson& info) {
  std::vector<std::string> lines;
  auto add = [&](std::string line) { lines.push_back(std::move(line)); };

  const std::string title = text_of(info, "title");
  const std::string domain = text_of(info, "domain");
  const std::string version = text_of(info, "version");
  if (!title.empty()) add("Name: " + title);
  if (!domain.empty()) add("Domain: " + domain);
  if (!version.empty()) add("Version: " + version);

  const std::string description = text_of(info, "description");
  if (!description.empty()) {
    add("");
    add("Description:");
    add(strip_html(description));
  }

  const ojson& stats = member_or_empty(info, "stats");
  // Each listed key that is present gets a line, even when its value is not a number: whole_of
  // turns that value into 0. A value of 1500 shows as "1,500".
  if (stats.is_object() && !stats.empty()) {
    add("");
    add("Statistics:");
    static const std::pair<const char*, const char*> kStats[] = {
        {"active_month", "  Monthly Active Users: "},
        {"user_count", "  Total Users: "},
        {"status_count", "  Total Posts: "},
        {"domain_count", "  Known Instances: "},
    };
    for (const auto& [key, label] : kStats)
      if (stats.contains(key)) add(label + with_thousands(whole_of(stats, key)));
  }

  const ojson& config = member_or_empty(info, "configuration");
  if (config.is_object() && !config.empty()) {
    add("");
    add("Limits:");
    // A missing or zero limit tests false and is left out.
    if (long long n = whole_of(config, "max_characters")) add("  Max Characters: " + with_thousands(n));
    if (double n = number_of(config, "max_media_attachments"))
      add("  Max Media per Post: " + plain_number(n));
    if (double n = number_of(config, "characters_reserved_per_url"))
      add("  Characters per URL: " + plain_number(n));
    if (double n = number_of(config, "max_pinned_statuses")) add("  Max Pinned Posts: " + plain_number(n));

    // The media section appears only when either size is non-zero, and the frame rate is shown
    // only inside it.
    const long long image = whole_of(config, "image_size_limit");
    const long long video = whole_of(config, "video_size_limit");
    if (image != 0 || video != 0) {
      add("");
      add("Media Limits:");
      if (image != 0) add("  Max Image Size: " + megabytes(image) + " MB");
      if (video != 0) add("  Max Video Size: " + megabytes(video) + " MB");
      if (double rate = number_of(config, "video_frame_rate_limit"))
        add("  Max Video Frame Rate: " + plain_number(rate) + " fps");
    }

    // Without a non-zero option count the whole poll section, duration included, is skipped.
    if (double options = number_of(config, "poll_max_options")) {
      add("");
      add("Poll Limits:");
      add("  Max Options: " + plain_number(options));
      if (double n = number_of(config, "poll_max_characters_per_option"))
        add("  Max Characters per Option: " + plain_number(n));
      const double shortest = number_of(config, "poll_min_expiration");
      const double longest = number_of(config, "poll_max_expiration");
      // The shortest time is shown in hours and the longest in days: 3600 and 604800 seconds give
      // "Duration: 1 hours to 7 days".
      if (shortest != 0 && longest != 0)
        add("  Duration: " + rounded(shortest / 3600.0) + " hours to " + rounded(longest / 86400.0) +
            " days");
    }

    auto translation = config.find("translation_enabled");
    // Only a true boolean adds the Features section.
    if (translation != config.end() && translation->is_boolean() && translation->get<bool>()) {
      add("");
      add("Features:");
      add("  Translation: Enabled");
    }
  }

  const ojson& registrations = member_or_empty(info, "registrations");
  if (registrations.is_object() && !registrations.empty()) {
    // A missing or non-boolean flag reads as false, so a missing `enabled` shows "Closed".
    auto flag = [&](const char* key) {
      auto it = registrations.find(key);
      return it != registrations.end() && it->is_boolean() && it->get<bool>();
    };
    add("");
    add("Registration:");
    if (!flag("enabled"))
      add("  Closed");
    else if (flag("approval_required"))
      add("  Open with approval required");
    else
      add("  Open");
  }

  const std::string email = text_of(info, "contact_email");
  const ojson& contact = member_or_empty(info, "contact_account");
  const bool has_contact = contact.is_object() && !contact.empty();
  if (!email.empty() || has_contact) {
    add("");
    add("Contact:");
    if (!email.empty()) add("  Email: " + email);
    // The Admin line needs an `acct`; the display name is optional. An acct "admin" with the name
    // "Team" gives "  Admin: Team (@admin)".
    const std::string acct = has_contact ? text_of(contact, "acct") : std::string();
    if (!acct.empty()) {
      const std::string name = text_of(contact, "display_name");
      add(name.empty() ? "  Admin: @" + acct : "  Admin: " + name + " (@" + acct + ")");
    }
  }

  const ojson& languages = member_or_empty(info, "languages");
  if (languages.is_array() && !languages.empty()) {
    std::string joined;
    // Non-string codes are skipped. If none are strings, the line is "Languages: " with nothing
    // after it.
    for (const auto& code : languages) {
      if (!code.is_string()) continue;
      if (!joined.empty()) joined += ", ";
      joined += code.get<std::string>();
    }
    add("");
    add("Languages: " + joined);
  }

  const ojson& rules = member_or_empty(info, "rules");
  if (rules.is_array() && !rules.empty()) {
    add("");
    add("Server Rules:");
    int number = 0;
    // Only string rules advance the counter, so skipped entries leave no gaps in the numbering.
    for (const auto& rule : rules) {
      if (!rule.is_string()) continue;
      add("  " + std::to_string(++number) + ". " + rule.get<std::string>());
    }
  }

  const std::string source = text_of(info, "source_url");
  if (!source.empty()) {
    add("");
    add("Source: " + source);
  }

  std::string text;
  // The lines are joined with no trailing newline.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += '\n';
    text += lines[i];
  }
  return text;
}

InstanceInfoShown show_instance_info(const ojson& info) {
  // An `error` member wins over everything else; a non-string error is shown as its JSON dump.
  if (info.is_object() && info.contains("error")) {
    const std::string message =
        info["error"].is_string() ? info["error"].get<std::string>() : info["error"].dump();
    return {"Error: " + message, "Error loading instance info: " + message};
  }
  // An empty title names nothing: the domain does better.
  std::string name = text_of(info, "title");
  if (name.empty()) name = text_of(info, "domain");
  if (name.empty()) name = "Unknown";
  return {instance_info_text(info), "Instance info loaded for " + name};
}

void fetch_instance_info(std::shared_ptr<Account> account, std::optional<std::string> address,
                         std::function<void(ojson)> done) {
  // Counting before the thread starts keeps a wait that begins right after this call from missing
  // the fetch.
  running_fetches().begin();
  std::thread([account = std::move(account), address = std::move(address), done = std::move(done)]() mutable {
    ojson info;
    try {
      PlatformAccount* backend = account ? account->backend() : nullptr;
      if (!backend) {
        info = ojson{{"error", "Platform backend not available"}};
      } else if (auto* mastodon = dynamic_cast<MastodonAccount*>(backend);
                 !mastodon || !is_mastodon(*account)) {
        info = ojson{{"error", kNoServerInfoOnBluesky}};
      } else {
        info = mastodon->get_instance_info(address);
      }
    } catch (const std::exception& e) {
      // Exceptions become error objects, so done gets a description on every path.
      info = ojson{{"error", e.what()}};
    }
    // The account is captured again, so it lives until the callback has run on the GUI thread. An
    // empty done is skipped.
    ui().call_after([account, info = std::move(info), done = std::move(done)]() mutable {
      if (done) done(std::move(info));
    });
    // The count drops only after the result is posted, so a successful wait means every result has
    // been queued for the GUI thread, not that done has run.
    running_fetches().end();
  }).detach();
}

bool wait_for_instance_fetches(std::chrono::milliseconds timeout) {
  return running_fetches().wait(timeout);
}

}  // namespace quelto
