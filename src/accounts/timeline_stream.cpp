// The live stream a timeline keeps of its own (list, local, federated and
// hashtag search timelines on Mastodon).

#include <string_view>

#include "accounts/streaming.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/logging.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/url.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {

namespace {

Logger log() {
  return get_logger("streaming");
}

// The timeline's data as text. A JSON string is unwrapped, null becomes empty, and anything else
// is serialized, so a list id stored as the number 42 reads as "42".
std::string data_text(const ojson& data) {
  if (data.is_string()) return data.get<std::string>();
  if (data.is_null()) return {};
  return data.dump();
}

// Off unless the global preferences exist and hold "streaming" as true.
bool streaming_on(Application& app) {
  return app.prefs && app.prefs->get<bool>("streaming", false);
}

}  // namespace

// Bluesky accounts never stream. A search streams only as a hashtag: data "#cats" streams, while
// "cats" does not.
bool Timeline::supports_streaming() const {
  if (account->prefs().get<std::string>("platform_type", "mastodon") == "bluesky") return false;
  if (type == TimelineType::list || type == TimelineType::local || type == TimelineType::federated)
    return true;
  return type == TimelineType::search && data_text(data).starts_with("#");
}

// Every address is built on the account's "instance_url". The last branch is reached only by a
// hashtag search, because supports_streaming has already filtered every other case.
std::optional<std::string> Timeline::stream_endpoint() const {
  if (!supports_streaming()) return std::nullopt;
  const std::string base = account->prefs().get<std::string>("instance_url", "");
  if (type == TimelineType::list) return base + "/api/v1/streaming/list?list=" + form_encode(data_text(data));
  if (type == TimelineType::local) return base + "/api/v1/streaming/public/local";
  if (type == TimelineType::federated) return base + "/api/v1/streaming/public";
  std::string tag = data_text(data);
  // Every leading '#' is dropped, so "##cats" is sent as tag=cats.
  tag.erase(0, tag.find_first_not_of('#'));
  return base + "/api/v1/streaming/hashtag?tag=" + form_encode(tag);
}

// Several guards must all pass before a thread starts: the timeline kind, the global switch, and
// the account's stream services. Checking both flags under stream_lock means a stopped stream
// whose thread is still running (stream_started false, stream_alive_ true) is not started a second
// time.
void Timeline::start_stream() {
  if (!supports_streaming() || !streaming_on(app)) return;
  if (!account->stream_services()) return;
  std::lock_guard lock(stream_lock);
  if (stream_started || stream_alive_) return;
  if (stream_thread_.joinable()) stream_thread_.join();  // an earlier one that has ended
  stream_started = true;
  stream_alive_ = true;
  // Only after run_stream returns or throws a std::exception does the thread clear stream_alive_,
  // and only then may a later start_stream replace it. A std::exception is logged rather than
  // allowed to end the program.
  stream_thread_ = std::jthread([this](std::stop_token stop) {
    try {
      run_stream(stop);
    } catch (const std::exception& e) {
      QLOG_WARNING(log(), "The stream of {} ended: {}", name, e.what());
    }
    stream_alive_ = false;
  });
}

// Only asks the thread to stop and does not wait. Clearing stream_started also makes the connect
// step return stopped and makes the event callback drop anything that is still arriving.
void Timeline::stop_stream() {
  std::lock_guard lock(stream_lock);
  stream_started = false;
  stream_thread_.request_stop();
}

// The thread is moved out under the lock and joined outside it. When this is called on the stream
// thread itself, the thread cannot join itself, so it is detached instead.
void Timeline::join_stream() {
  std::jthread ending;
  {
    std::lock_guard lock(stream_lock);
    stream_started = false;
    stream_thread_.request_stop();
    ending = std::move(stream_thread_);
  }
  if (ending.joinable() && ending.get_id() != std::this_thread::get_id())
    ending.join();
  else if (ending.joinable())
    ending.detach();
}

void Timeline::run_stream(std::stop_token stop) {
  auto services = account->stream_services();
  if (!services || !services->http) return;
  ReconnectPolicy policy;
  policy.name = "The stream of " + name;
  policy.backoff = Backoff::timeline_stream();
  // Timeouts pass without counting toward giving up, and a 401 ends the retries at once. Every
  // other failure is counted against the timeline_stream backoff.
  policy.judge = [](const std::exception& error) {
    if (const auto* network = dynamic_cast<const NetworkError*>(&error))
      return network->timed_out() ? StreamFailure::passing : StreamFailure::counted;
    if (const auto* refused = dynamic_cast<const HttpError*>(&error))
      // Asking again with the same credentials gets the same answer.
      return refused->status() == 401 ? StreamFailure::final : StreamFailure::counted;
    return StreamFailure::counted;
  };
  policy.on_final = [this](const std::exception& error) {
    QLOG_INFO(log(), "The server refused the stream of {}: {}", name, error.what());
  };
  // The wait uses the services' own sleep when one is given, otherwise wait_or_stop. Either way a
  // stop request cuts the delay short.
  policy.wait = [&](std::chrono::milliseconds delay) {
    return services->sleep ? services->sleep("timeline stream", delay, stop) : wait_or_stop(delay, stop);
  };
  const StreamOutcome outcome = run_reconnecting(
      [&](const StreamProgress& progress) {
        // The endpoint is rebuilt on every connection attempt. A cleared stream_started, or a
        // timeline that no longer streams, ends the loop as stopped instead of reconnecting.
        auto endpoint = stream_endpoint();
        if (!stream_started || !endpoint) return StreamEnd::stopped;
        HttpRequest request;
        request.url = *endpoint;
        request.headers = {{"Accept", "text/event-stream"}, {"User-Agent", services->http->user_agent()}};
        // Only list streams send the bearer token, and only when an access_token getter is
        // present.
        if (type == TimelineType::list && services->access_token)
          request.headers.add("Authorization", "Bearer " + services->access_token());
        request.timeout = std::chrono::milliseconds(0);
        // Connecting may take as long as the silence allowed between events.
        request.connect_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(services->silence);
        return read_event_stream(*services->http, request, services->silence, stop, progress,
                                 [&](const StreamEvent& event) {
                                   // Events that arrive after stop_stream are dropped here.
                                   if (stream_started) handle_stream_event(event);
                                 });
      },
      policy, stop);
  // Given up: only a later end of a first load starts it again.
  if (outcome == StreamOutcome::gave_up) stream_started = false;
}

// Runs on the stream thread. Every change to the timeline is posted to the GUI thread through a
// weak pointer, so a timeline that is destroyed before the call runs is skipped.
void Timeline::handle_stream_event(const StreamEvent& event) {
  std::weak_ptr<Timeline> self = weak_from_this();
  try {
    if (event.name == "delete") {
      auto id = delete_id_of(event.data);
      // A delete without an id, or with an empty id, is ignored.
      if (!id || id->empty()) return;
      ui().call_after([self, id = *id] {
        if (auto tl = self.lock())
          if (tl->remove_item(id) && tl->account->is_current(*tl)) tl->account->refresh_items();
      });
      return;
    }
    // Every event other than delete, update and status.update is ignored.
    if (event.name != "update" && event.name != "status.update") return;
    auto payload = decode_payload(event.data);
    if (!payload || !payload->is_object()) return;
    StatusPtr post = mastodon_status_to_universal(*payload);
    if (!post) return;
    // A new post ("update") is loaded as a single item. An edit ("status.update") replaces the
    // item in place, and the list is redrawn only when the timeline is current.
    if (event.name == "update") {
      ui().call_after([self, post] {
        if (auto tl = self.lock()) tl->load(false, false, {TimelineItem(post)});
      });
    } else {
      ui().call_after([self, post] {
        if (auto tl = self.lock())
          if (tl->replace_item(post) && tl->account->is_current(*tl)) tl->account->refresh_items();
      });
    }
  } catch (const std::exception& e) {
    // A malformed payload costs only that one event; the stream keeps reading.
    QLOG_DEBUG(log(), "A stream event of {} was dropped: {}", name, e.what());
  }
}

}  // namespace quelto
