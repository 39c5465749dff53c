#include "actions/play_external.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "app/rendering.h"
#include "base/speech.h"
#include "sound/media_links.h"
#include "sound/media_player.h"

namespace quelto {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// The play threads still running; each is joined when the program ends,
// and finished ones are joined as new ones start.
class PlayThreads {
 public:
  ~PlayThreads() {
    std::lock_guard lock(mutex_);
    for (auto& run : runs_) run.thread.join();
  }
  void start(StatusPtr post) {
    std::lock_guard lock(mutex_);
    for (auto it = runs_.begin(); it != runs_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = runs_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    runs_.push_back({std::thread([post = std::move(post), done] {
                       play_external(*post);
                       done->store(true);
                     }),
                     done});
  }

 private:
  struct Run {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Run> runs_;
};

}  // namespace

std::optional<std::string> media_address_of(const UniversalStatus& given) {
  const UniversalStatus& post = target_status(given);
  for (const auto& media : post.media_attachments) {
    const std::string type = lower(media.type);
    if ((type == "audio" || type == "video" || type == "gifv") && !media.url.empty()) return media.url;
  }
  auto links = sound::get_media_urls(find_urls_in_status(post));
  if (!links.empty()) return links.front();
  return std::nullopt;
}

void play_external(const UniversalStatus& post) {
  if (sound::has_player()) {
    const bool playing = sound::is_playing();
    if (playing) {
      speak("Stopped");
      sound::stop();
      return;
    }
    sound::stop();
  }
  auto address = media_address_of(post);
  if (!address) {
    speak("No audio.");
    return;
  }
  speak("Playing audio...");
  sound::play_url(*address);
}

void start_play_external(StatusPtr post) {
  if (!post) return;
  // The player's module is made before the threads' keeper, so it is gone
  // only after every play thread has been waited for.
  (void)sound::has_player();
  static PlayThreads threads;
  // The thread reads its own copy: the timelines' record may change meanwhile.
  threads.start(std::make_shared<UniversalStatus>(*post));
}

}  // namespace quelto
