// The send of the compose window: uploads, the schedule check, the call
// that fits the form, the statistics, the outcome's sound and speech and
// the new post's place in the account's timelines. The network part runs on
// a worker of its own; what touches timelines runs on the GUI thread.

#include "compose/send.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <utility>

#include "accounts/account_session.h"
#include "accounts/streaming.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/error_report.h"
#include "app/lookups.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/logging.h"
#include "base/running_work.h"
#include "base/speech.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/bluesky/account.h"
#include "platforms/bluesky/xrpc.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_client.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::system_clock;

// A file the server is still processing is asked about once a second, for
// at most a minute, and "Processing" is said every five seconds of it.
constexpr auto kMediaPollInterval = std::chrono::seconds(1);
constexpr int kMediaWaitSeconds = 60;
constexpr int kProcessingEvery = 5;
// A scheduled post must lie further ahead than this.
constexpr auto kScheduleMargin = std::chrono::minutes(5);

// --- the sends still running --------------------------------------------------

RunningWork& running_sends() {
  static RunningWork sends;
  return sends;
}

// --- small helpers -------------------------------------------------------------

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The media type a server is told for a file, by its ending; empty leaves
// it to the HTTP layer.
std::string media_type_of(const std::string& path) {
  std::string ending = std::filesystem::path(path).extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const std::pair<const char*, const char*> kTypes[] = {
      {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"}, {".png", "image/png"},   {".gif", "image/gif"},
      {".webp", "image/webp"}, {".mp4", "video/mp4"},   {".webm", "video/webm"}, {".mov", "video/quicktime"},
      {".mp3", "audio/mpeg"},  {".ogg", "audio/ogg"},   {".wav", "audio/wav"},   {".flac", "audio/flac"},
  };
  for (const auto& [end, type] : kTypes)
    if (ending == end) return type;
  return {};
}

std::string failure_text(const std::exception& error) {
  return failure_message(Failure::of(error));
}

void play(AccountSession& account, const std::string& sound) {
  if (account.app && account.app->hooks().play_sound) account.app->hooks().play_sound(&account, sound);
}

// The statistics counters are global preferences; two sends may raise one
// at once.
std::mutex& counters_mutex() {
  static std::mutex mutex;
  return mutex;
}

void raise_counter(AccountSession& account, const char* key, std::int64_t by = 1) {
  if (!account.app || !account.app->prefs) return;
  std::lock_guard lock(counters_mutex());
  Config& prefs = *account.app->prefs;
  prefs.set(key, prefs.get<std::int64_t>(key, 0) + by);
}

// --- uploads ---------------------------------------------------------------------

// One uploaded file: its Mastodon id, or its Bluesky blob with the alt text.
struct UploadedMedia {
  std::string id{};
  json blob{};
  std::string alt{};
};

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("The file cannot be read");
  std::ostringstream data;
  data << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("The file cannot be read");
  return std::move(data).str();
}

bool has_url(const json& media) {
  const json* url = json_member(media, "url");
  return url && url->is_string() && !url->get<std::string>().empty();
}

// Uploads one file to a Mastodon server and waits for it to be processed.
// Nothing when it timed out (already said).
std::optional<UploadedMedia> upload_to_mastodon(AccountSession& account, const MediaAttachment& media,
                                                const std::string& name) {
  MastodonClient& api = *account.client.mastodon();
  json answer = api.media_upload(media.path, media.description, media_type_of(media.path));
  const std::string id = json_id_text(answer.is_object() ? answer.value("id", json()) : json());
  if (id.empty()) throw InvalidResponse("The server's answer names no media id");
  int waited = 0;
  while (!has_url(answer) && waited < kMediaWaitSeconds) {
    const StreamSleep& sleep = account.timing().sleep;
    if (!(sleep ? sleep("media", kMediaPollInterval, {}) : wait_or_stop(kMediaPollInterval, {})))
      return std::nullopt;
    ++waited;
    if (waited % kProcessingEvery == 0) speak("Processing " + name + "...");
    try {
      answer = api.media(id);
    } catch (const RequestCancelled&) {
      throw;
    } catch (const std::exception& e) {
      // The previous answer stands; the next second asks again.
      QLOG_DEBUG(get_logger("api"), "Asking for the state of media {} failed: {}", id, e.what());
    }
  }
  if (!has_url(answer)) {
    speak("Timed out waiting for " + name + " to process");
    return std::nullopt;
  }
  return UploadedMedia{.id = id};
}

std::optional<UploadedMedia> upload_to_bluesky(AccountSession& account, const MediaAttachment& media) {
  // A post embeds only images; any other file would be refused with the
  // post after it was uploaded.
  const std::string type = media_type_of(media.path);
  if (!type.starts_with("image/")) throw std::runtime_error("Only images can be attached on Bluesky");
  json blob = account.client.bluesky()->upload_blob(read_whole_file(media.path), type);
  return UploadedMedia{.blob = std::move(blob), .alt = media.description};
}

// Every attachment in order; nothing when one failed or timed out (said,
// and the later ones are not uploaded).
std::optional<std::vector<UploadedMedia>> upload_media(AccountSession& account,
                                                       const std::vector<MediaAttachment>& attachments) {
  std::vector<UploadedMedia> uploaded;
  for (const auto& media : attachments) {
    const std::string name = file_name_of(media.path);
    speak("Uploading " + name + "...");
    try {
      auto one = account.client.is_mastodon() ? upload_to_mastodon(account, media, name)
                                              : upload_to_bluesky(account, media);
      if (!one) return std::nullopt;
      uploaded.push_back(std::move(*one));
    } catch (const RequestCancelled&) {
      return std::nullopt;
    } catch (const std::exception& e) {
      speak("Failed to upload " + name + ": " + failure_text(e));
      return std::nullopt;
    }
  }
  return uploaded;
}

// --- what one send does on its worker ----------------------------------------

struct WorkerResult {
  SendOutcome outcome{};
  // Where the post goes: the scheduled timeline, or Sent (an edit replaces
  // the old post wherever it is).
  bool scheduled = false;
  bool edited = false;
  std::string sound{};
};

// What the upload step handed the call.
struct PreparedMedia {
  std::vector<std::string> ids{};  // Mastodon
  json images = json::array();     // Bluesky
};

PreparedMedia prepare(const std::vector<UploadedMedia>& uploaded) {
  PreparedMedia out;
  for (const auto& media : uploaded) {
    if (!media.id.empty()) out.ids.push_back(media.id);
    if (!media.blob.is_null()) out.images.push_back(json{{"alt", media.alt}, {"image", media.blob}});
  }
  return out;
}

Options post_options(const ComposeForm& form, const PreparedMedia& media,
                     const std::optional<std::string>& scheduled_at) {
  Options options = json::object();
  if (!media.ids.empty()) options["media_ids"] = media.ids;
  if (!media.images.empty()) options["images"] = media.images;
  if (scheduled_at) options["scheduled_at"] = *scheduled_at;
  if (form.language) options["language"] = *form.language;
  return options;
}

StatusPtr converted_answer(json answer) {
  if (is_scheduled_record(answer)) return scheduled_status_to_universal(answer);
  return mastodon_status_to_universal(std::move(answer));
}

// The poll an edit must send for the post to keep its poll: its options,
// settings and the time it has left. Nothing for a post without a poll; a
// poll that has ended cannot be sent again (refused by the caller).
struct KeptPoll {
  json poll{};
  bool ended = false;
};

std::optional<KeptPoll> kept_poll(const UniversalStatus& post, Clock::time_point now) {
  const json& poll = post.poll;
  if (!poll.is_object()) return std::nullopt;
  const json* options = json_member(poll, "options");
  if (!options || !options->is_array() || options->empty()) return std::nullopt;
  KeptPoll kept;
  json titles = json::array();
  bool totals_hidden = false;
  for (const auto& option : *options) {
    titles.push_back(json_string(option, "title"));
    const json* votes = json_member(option, "votes_count");
    if (!votes || votes->is_null()) totals_hidden = true;
  }
  kept.poll = json{{"options", std::move(titles)},
                   {"multiple", poll.value("multiple", false)},
                   {"hide_totals", totals_hidden}};
  if (poll.value("expired", false)) kept.ended = true;
  if (auto ends = mastodon::parse_datetime(poll.value("expires_at", json()))) {
    auto left = std::chrono::ceil<std::chrono::seconds>(ends->utc() - now);
    if (left.count() <= 0) kept.ended = true;
    kept.poll["expires_in"] = left.count();
  }
  return kept;
}

// Whether a post may count its sensitive flag as set.
bool marked_sensitive(const UniversalStatus& post) {
  Field field = post.read_field("sensitive");
  return field && field->boolean().value_or(false);
}

class SendRun {
 public:
  SendRun(AccountSession& account, ComposeForm form) : account_(account), form_(std::move(form)) {}

  WorkerResult run() {
    result_.sound = send_sound(form_);
    if (form_.mode == "message") {
      send_message();
    } else {
      send_post();
    }
    return std::move(result_);
  }

 private:
  void refuse(const std::string& text, bool sound = true) {
    if (sound) play(account_, "error");
    speak(text);
    result_.outcome.kind = SendOutcome::Kind::refused;
  }
  void failed_with(const std::exception& e) {
    play(account_, "error");
    speak(failure_text(e));
    result_.outcome.kind = SendOutcome::Kind::failed;
  }

  void send_post() {
    const bool edit = form_.status && form_.mode == "edit";
    const bool quote = form_.status && form_.mode == "quote" && !edit;
    const bool reply = form_.status && !edit && !quote;
    const bool scheduling = form_.has_schedule_box && form_.schedule.has_value();

    // Refusals the form shows at once, before anything is uploaded: the
    // later parts of a scheduled thread would answer a post that is not
    // published yet (its scheduled id names no post); quotes and edits are
    // published at once; a quote carries no files.
    if (scheduling && form_.thread_mode) {
      return refuse("A thread cannot be scheduled. Uncheck Thread mode or Schedule post.");
    }
    if (scheduling && (edit || quote)) {
      return refuse("Only new posts and replies can be scheduled.");
    }
    if (quote && form_.has_media_list && !form_.media.empty()) {
      return refuse("Media cannot be attached to a quote. Remove the media to send the quote.");
    }
    if (reply && form_.status->extras.contains(mark::kScheduled)) {
      return refuse("A scheduled post cannot be replied to before it is published.");
    }

    PreparedMedia media;
    if (form_.has_media_list && !form_.media.empty()) {
      auto uploaded = upload_media(account_, form_.media);
      if (!uploaded) {
        play(account_, "error");
        result_.outcome.kind = SendOutcome::Kind::refused;
        return;
      }
      media = prepare(*uploaded);
    }

    std::optional<std::string> scheduled_at;
    if (form_.has_schedule_box) {
      ScheduleCheck check = check_schedule(form_.schedule, Clock::now());
      if (std::holds_alternative<ScheduleTooEarly>(check)) {
        return refuse("Scheduled time must be at least 5 minutes in the future", false);
      }
      if (auto* when = std::get_if<std::chrono::sys_seconds>(&check))
        scheduled_at = schedule_time_text(*when);
    }

    const std::string visibility = form_.visibility.value_or("public");
    std::optional<KeptPoll> poll_to_keep;
    if (edit) {
      poll_to_keep = kept_poll(*form_.status, Clock::now());
      if (poll_to_keep && poll_to_keep->ended) {
        return refuse("This post's poll has ended, and an edit would remove it. The post was not changed.");
      }
    }

    raise_counter(account_, "posts_sent");
    StatusPtr sent;
    try {
      if (edit) {
        sent = send_edit(visibility, media, poll_to_keep);
        result_.edited = true;
      } else if (quote) {
        raise_counter(account_, "quotes_sent");
        sent = account_.quote(*form_.status, form_.text, visibility, form_.language);
      } else if (reply) {
        raise_counter(account_, "replies_sent");
        auto target = reply_target();
        if (!target) {
          speak("The post to reply to cannot be found on your server.");
          return finish_failed();
        }
        sent = account_.post(form_.text, *target, visibility, form_.spoiler_text,
                             post_options(form_, media, scheduled_at));
      } else if (form_.poll && !form_.poll->options[0].empty() && account_.supports_feature("polls") &&
                 account_.client.is_mastodon()) {
        sent = send_poll(visibility, media, scheduled_at);
      } else {
        sent = account_.post(form_.text, std::nullopt, visibility, form_.spoiler_text,
                             post_options(form_, media, scheduled_at));
      }
      raise_counter(account_, "chars_sent", static_cast<std::int64_t>(code_point_count(form_.text)));
    } catch (const RequestCancelled&) {
      return finish_failed();
    } catch (const std::exception& e) {
      failed_with(e);
      return finish_failed();
    }
    if (!sent) return finish_failed();
    // The backend gives a scheduled record as it came; as a post of what it
    // will publish it shows its text and is known by its scheduled id.
    if (scheduled_at && sent->platform_data.is_object()) {
      try {
        json record = sent->platform_data.json();
        if (is_scheduled_record(record)) {
          if (StatusPtr post = scheduled_status_to_universal(record)) sent = std::move(post);
        }
      } catch (const std::exception& e) {
        QLOG_DEBUG(get_logger("api"), "A scheduled post's record could not be read again: {}", e.what());
      }
    }
    result_.scheduled = scheduled_at.has_value();
    result_.outcome = SendOutcome{.kind = SendOutcome::Kind::sent, .post = std::move(sent)};
  }

  void finish_failed() { result_.outcome = SendOutcome{.kind = SendOutcome::Kind::failed}; }

  // The id the reply goes to; nothing when a post of another server cannot
  // be found on the account's own.
  std::optional<std::string> reply_target() {
    const UniversalStatus& post = *form_.status;
    if (auto original = post.extras.get_text(mark::kOriginalStatusId); original && !original->empty())
      return *original;
    if (post.extras.get_text(mark::kInstanceUrl)) {
      if (auto* mastodon = dynamic_cast<MastodonAccount*>(account_.backend())) {
        // The look-up marks the post it is given; the timelines' record is
        // read on the GUI thread meanwhile, so it works on a copy.
        UniversalStatus copy = post;
        return mastodon->resolve_remote_status(copy);
      }
    }
    return reply_target_id(post);
  }

  StatusPtr send_edit(const std::string& visibility, const PreparedMedia& media,
                      const std::optional<KeptPoll>& poll) {
    const UniversalStatus& post = *form_.status;
    // The server drops every attachment the edit does not name.
    std::vector<std::string> ids;
    for (const auto& attachment : post.media_attachments)
      if (!attachment.id.empty()) ids.push_back(attachment.id);
    ids.insert(ids.end(), media.ids.begin(), media.ids.end());
    Options options = json::object();
    if (poll) options["poll"] = poll->poll;
    if (marked_sensitive(post)) options["sensitive"] = true;
    std::string id = post.extras.get_text(mark::kOriginalStatusId).value_or(post.id);
    if (id.empty()) id = post.id;
    std::optional<std::vector<std::string>> media_ids;
    if (!ids.empty()) media_ids = std::move(ids);
    return account_.edit(id, form_.text, visibility, form_.spoiler_text, media_ids, form_.language, options);
  }

  StatusPtr send_poll(const std::string& visibility, const PreparedMedia& media,
                      const std::optional<std::string>& scheduled_at) {
    const PollSettings& poll = *form_.poll;
    json params = json::object();
    params["status"] = form_.text;
    params["visibility"] = visibility;
    if (form_.spoiler_text) params["spoiler_text"] = *form_.spoiler_text;
    params["poll"] = json{{"options", poll_options(poll)},
                          {"expires_in", poll.expires_in},
                          {"multiple", poll.multiple},
                          {"hide_totals", poll.hide_totals}};
    if (!media.ids.empty()) params["media_ids"] = media.ids;
    if (scheduled_at) params["scheduled_at"] = *scheduled_at;
    if (form_.language) params["language"] = *form_.language;
    return converted_answer(account_.client.mastodon()->status_post(params));
  }

  void send_message() {
    if (!account_.supports_feature("direct_messages") || !account_.client.is_mastodon()) {
      return refuse("Direct messages are not supported on this platform");
    }
    std::string_view name = form_.recipient;
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    if (name.starts_with('@')) name.remove_prefix(1);
    PlatformAccount* backend = account_.backend();
    UserPtr user = backend && !name.empty() ? lookup_user_name(*backend, name) : nullptr;
    if (!user) return finish_failed();
    try {
      json params{{"status", "@" + user->acct + " " + form_.text}, {"visibility", "direct"}};
      StatusPtr sent = converted_answer(account_.client.mastodon()->status_post(params));
      if (!sent) return finish_failed();
      result_.outcome = SendOutcome{.kind = SendOutcome::Kind::sent, .post = std::move(sent)};
    } catch (const RequestCancelled&) {
      finish_failed();
    } catch (const std::exception& e) {
      failed_with(e);
      finish_failed();
    }
  }

  AccountSession& account_;
  ComposeForm form_;
  WorkerResult result_;
};

// --- on the GUI thread afterwards ------------------------------------------------

std::shared_ptr<Timeline> sent_timeline(AccountSession& account) {
  for (const auto& tl : account.timelines_snapshot())
    if (tl && tl->type == TimelineType::user && tl->name == "Sent") return tl;
  return nullptr;
}

void push_new_post(AccountSession& account, const WorkerResult& result) {
  const StatusPtr& post = result.outcome.post;
  if (result.edited) {
    // The edited post takes the old one's place wherever it is; Sent gets
    // it even when it did not hold the old one.
    bool in_sent = false;
    auto sent = sent_timeline(account);
    for (const auto& tl : account.timelines_snapshot()) {
      if (tl && tl->replace_item(post) && tl == sent) in_sent = true;
    }
    if (sent && !in_sent) sent->load(false, false, {TimelineItem(post)});
    return;
  }
  std::shared_ptr<Timeline> target =
      result.scheduled ? account.get_timeline_by_type(TimelineType::scheduled) : sent_timeline(account);
  if (target) target->load(false, false, {TimelineItem(post)});
}

void finish_on_gui(AccountSession& account, WorkerResult result,
                   const std::function<void(SendOutcome)>& done) {
  switch (result.outcome.kind) {
    case SendOutcome::Kind::sent:
      play(account, result.sound);
      push_new_post(account, result);
      break;
    case SendOutcome::Kind::failed:
      play(account, "error");
      speak("Failed to send post");
      break;
    case SendOutcome::Kind::refused:
      break;
  }
  if (done) done(std::move(result.outcome));
}

// The application's own handle on the account, when it holds one, so the
// account outlives a send that is still running.
std::shared_ptr<Account> shared_handle(AccountSession& account) {
  if (!account.app) return nullptr;
  for (const auto& open : account.app->accounts_snapshot())
    if (open.get() == &account) return open;
  return nullptr;
}

}  // namespace

// --- the public parts ---------------------------------------------------------------

ScheduleCheck check_schedule(const std::optional<ScheduleChoice>& choice, Clock::time_point now) {
  if (!choice) return std::monostate{};
  std::tm local{};
  local.tm_year = choice->year - 1900;
  local.tm_mon = choice->month - 1;
  local.tm_mday = choice->day;
  local.tm_hour = choice->hour;
  local.tm_min = choice->minute;
  local.tm_sec = 0;
  // Unknown: the zone's rules for that very date decide whether summer
  // time applies, not today's offset.
  local.tm_isdst = -1;
  const std::time_t moment = std::mktime(&local);
  if (moment == static_cast<std::time_t>(-1)) return ScheduleTooEarly{};
  const std::chrono::sys_seconds when{std::chrono::seconds(moment)};
  if (when <= now + kScheduleMargin) return ScheduleTooEarly{};
  return when;
}

std::string schedule_time_text(std::chrono::sys_seconds when) {
  const auto moment = static_cast<std::time_t>(when.time_since_epoch().count());
  std::tm utc{};
  gmtime_r(&moment, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
  return text;
}

std::string send_sound(const ComposeForm& form) {
  if (form.mode == "message") return "send_message";
  if (form.visibility && *form.visibility == "direct") return "send_message";
  if (form.mode == "reply" || form.mode == "quote") return "send_reply";
  return "send_post";
}

std::string reply_target_id(const UniversalStatus& post) {
  if (auto original = post.extras.get_text(mark::kOriginalStatusId); original && !original->empty())
    return *original;
  return post.id;
}

std::vector<std::string> poll_options(const PollSettings& poll) {
  std::vector<std::string> options;
  for (const auto& option : poll.options)
    if (!option.empty()) options.push_back(option);
  return options;
}

std::size_t code_point_count(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool wait_for_sends(std::chrono::milliseconds timeout) {
  return running_sends().wait(timeout);
}

void start_send(Account& account, ComposeForm form, std::function<void(SendOutcome)> done) {
  auto* session = dynamic_cast<AccountSession*>(&account);
  if (!session) {
    speak("Failed to send post");
    ui().call_after([done = std::move(done)] {
      if (done) done(SendOutcome{.kind = SendOutcome::Kind::failed});
    });
    return;
  }
  std::shared_ptr<Account> keep = shared_handle(*session);
  running_sends().begin();
  std::thread([session, keep, form = std::move(form), done = std::move(done)]() mutable {
    WorkerResult result;
    try {
      result = SendRun(*session, std::move(form)).run();
    } catch (const std::exception& e) {
      QLOG_ERROR(get_logger("api"), "A send stopped: {}", e.what());
      result.outcome = SendOutcome{.kind = SendOutcome::Kind::failed};
    }
    ui().call_after([session, keep, result = std::move(result), done = std::move(done)]() mutable {
      finish_on_gui(*session, std::move(result), done);
    });
    // Let go of the account before saying the send is over: whoever waits
    // for the sends may then end the account.
    keep.reset();
    running_sends().end();
  }).detach();
}

}  // namespace quelto
