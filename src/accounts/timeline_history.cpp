// The parts of a timeline that go further than one page: the thread of a
// thread timeline, load here (filling the gap below the current item) and
// the loops that repeat a load until a gap is closed or the history ends.

#include <algorithm>
#include <thread>

#include "accounts/timeline.h"
#include "app/application.h"
#include "app/error_report.h"
#include "app/lookups.h"
#include "base/speech.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/rate_limit.h"

namespace quelto {

namespace {

// The variant holds one kind of pointer; a null pointer of either kind gives an empty id.
std::string id_of(const TimelineItem& item) {
  return std::visit([](const auto& ptr) -> std::string { return ptr ? ptr->id : std::string(); }, item);
}

// An empty id is not a number, so an empty or non-numeric id never takes the numeric boundary test
// in do_load_here.
bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the whole number `a` is at most `b`, both as digit strings of any
// length (ids may exceed 64 bits).
bool number_at_most(std::string a, std::string b) {
  // Leading zeros go first so that length decides order: "007" against "10" becomes "7" against
  // "10", and the shorter one is smaller. A string of zeros becomes empty and sorts below every
  // other number.
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  // At equal lengths a character comparison of digits gives numeric order.
  if (a.size() != b.size()) return a.size() < b.size();
  return a <= b;
}

// A pass that could not run: the loop says why and stops.
class PassRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr const char* kCannotLoadHere = "Loading posts here is not possible in this timeline.";
// The wait between the passes of the load-all loops.
constexpr std::chrono::milliseconds kPassGap{500};

// Seconds are truncated and never spoken below 1, so a pause that is already over still reads
// "waiting 1 seconds".
std::string wait_text(std::chrono::system_clock::time_point until,
                      std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(until - now).count();
  return "Rate limited, waiting " + std::to_string(std::max<long long>(1, seconds)) + " seconds";
}

}  // namespace

// --- what the account offers by default ---------------------------------------------

StatusContext TimelineAccount::thread_context(const UniversalStatus&, const std::string& thread_id) {
  // Any failure except a cancellation gives an empty context, which build_thread reads as "no
  // thread" and answers by climbing replies. A cancellation is rethrown so that a stop still ends
  // the caller.
  try {
    return backend().get_status_context(thread_id);
  } catch (const RequestCancelled&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

StatusPtr TimelineAccount::find_status(const std::string& id) {
  // The finder captures this list as it is now and searches those timelines before lookup_status
  // goes further.
  auto all = timelines();
  TimelineStatusFinder in_timelines = [all](std::string_view wanted) -> StatusPtr {
    for (const auto& tl : all)
      if (tl)
        if (StatusPtr found = tl->find_post(wanted)) return found;
    return nullptr;
  };
  return lookup_status(backend(), in_timelines, id);
}

StatusPtr TimelineAccount::remote_status(const std::string&, const std::string&) {
  // A post from another instance finds no parent here, so reply_chain stops at it.
  return nullptr;
}

bool TimelineAccount::pause(std::string_view, std::chrono::milliseconds delay, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Nothing ever notifies this condition variable, and the predicate is always false. The wait
  // therefore ends only on timeout or stop, and the result is true only when the whole delay
  // passed without a stop.
  return !woken.wait_for(lock, stop, delay, [] { return false; }) && !stop.stop_requested();
}

// --- thread timelines --------------------------------------------------------------------

std::vector<TimelineItem> Timeline::reply_chain(const StatusPtr& post) {
  std::vector<StatusPtr> above;
  StatusPtr current = post;
  // The climb goes up one parent at a time. A post with an empty reply id counts as the top of the
  // chain.
  while (current && current->in_reply_to_id && !current->in_reply_to_id->empty()) {
    StatusPtr parent;
    try {
      const auto instance = current->extras.get_text(mark::kInstanceUrl);
      // A post that carries an instance address asks that instance for its parent; any other post
      // is looked up through the account.
      parent = instance && !instance->empty() ? account->remote_status(*instance, *current->in_reply_to_id)
                                              : account->find_status(*current->in_reply_to_id);
    } catch (const RequestCancelled&) {
      throw;
    } catch (const std::exception&) {
      // A failed lookup ends the climb, the same as a missing parent.
      parent = nullptr;
    }
    // A chain that comes back to a post already on it ends there.
    if (!parent || parent == post ||
        std::any_of(above.begin(), above.end(), [&](const StatusPtr& p) { return p->id == parent->id; }))
      break;
    above.push_back(parent);
    current = parent;
  }
  std::vector<TimelineItem> items;
  // Parents are collected from nearest to furthest, so they are reversed here. If C replies to B
  // and B replies to A, then above is [B, A] and items is [A, B, C].
  for (auto it = above.rbegin(); it != above.rend(); ++it) items.emplace_back(*it);
  items.emplace_back(post);
  return items;
}

std::vector<TimelineItem> Timeline::build_thread(int& source_position) {
  source_position = 0;
  // A boost's thread is the thread of the post it boosts.
  StatusPtr post = status && status->reblog ? status->reblog : status;
  if (!post) return {};
  // A mention carries its notification's id; the thread is its post's.
  std::string thread_id = post->id;
  if (auto original = post->extras.get_text(mark::kOriginalStatusId); original && !original->empty())
    thread_id = *original;

  StatusContext context = account->thread_context(*post, thread_id);
  std::vector<TimelineItem> items;
  if (context.ancestors.empty() && context.descendants.empty()) {
    // No thread came back (the read failed, or the server knows none): the
    // replies above the post are climbed one by one.
    items = reply_chain(post);
    // The post is always last in a climbed chain, so this sets source_position to items.size() -
    // 1.
    for (std::size_t i = 0; i < items.size(); ++i)
      if (id_of(items[i]) == post->id) source_position = static_cast<int>(i);
    return items;
  }
  for (auto& p : context.ancestors)
    if (p) items.emplace_back(std::move(p));
  // With three ancestors the post lands at index 3, and the descendants follow it.
  source_position = static_cast<int>(items.size());
  items.emplace_back(post);
  for (auto& p : context.descendants)
    if (p) items.emplace_back(std::move(p));
  return items;
}

// The first load puts the cursor on the source post. A refresh keeps the old index clamped to the
// new size: index 7 with 5 items gives 4. The result is nullopt on the first load and true after
// that.
std::optional<bool> Timeline::load_thread(bool speech) {
  const bool first = initial;
  int source = 0;
  std::vector<TimelineItem> built = build_thread(source);
  {
    std::lock_guard lock(lock_);
    const int before = index_;
    items_ = std::move(built);
    item_keys_.clear();
    // The keys are rebuilt to match the new list, because load-here passes test each arrival
    // against them.
    for (const auto& item : items_) item_keys_.insert(item_key(item));
    const int last = std::max(0, static_cast<int>(items_.size()) - 1);
    index_ = items_.empty() ? 0 : std::clamp(first ? source : std::min(before, last), 0, last);
    display_lines_.reset();
  }
  if (account->is_current(*this)) account->refresh_items();
  account->play_sound("search");
  if (!first && speech) speak("Refreshed");
  if (first) end_initial_load();
  apply_ready_rule();
  return first ? std::nullopt : std::optional<bool>(true);
}

// --- load here ----------------------------------------------------------------------------

bool Timeline::pages_by_id() const {
  // These servers page by a cursor of their own, or not at all: an id to
  // page below would be ignored and bring the newest posts instead.
  if (account->prefs().get<std::string>("platform_type", "mastodon") == "bluesky") return false;
  // Only these types are refused; every other type pages by id, unless the platform check above
  // has already refused it.
  switch (type) {
    case TimelineType::conversation:
    case TimelineType::favourites:
    case TimelineType::bookmarks:
    case TimelineType::scheduled:
    case TimelineType::pinned:
    case TimelineType::quotes:
    case TimelineType::conversations:
      return false;
    default:
      return true;
  }
}

// Runs one pass of load here. load_here_run_ lasts across passes and keeps the anchor, the count
// of items inserted, the oldest new position and the id to page below. Each pass fetches the items
// older than the paging point and inserts them after the anchor's block, stopping at the first
// item already known.
Timeline::LoadHereResult Timeline::do_load_here(bool speech, bool in_loop) {
  const bool rev = reversed();
  LoadHereRun run;
  std::unordered_set<std::string> known;
  std::optional<std::string> boundary_id;
  {
    std::lock_guard lock(lock_);
    const int count = static_cast<int>(items_.size());
    // When there is no list or no valid cursor, anchor_index is set to -1, which the check after
    // the lock reads as "no current post".
    if (count == 0 || index_ < 0 || index_ >= count) {
      run.anchor_index = -1;  // said once the lock is let go
    } else {
      if (!load_here_run_) {
        const std::string id = id_of(items_[static_cast<std::size_t>(index_)]);
        load_here_run_ = LoadHereRun{id, index_, 0, std::nullopt, id};
      }
      // Other items may have arrived since the last pass: the anchor is
      // found again by its id.
      auto& current = *load_here_run_;
      for (int i = 0; i < count; ++i)
        if (id_of(items_[static_cast<std::size_t>(i)]) == current.anchor_id) {
          // In a reversed list each new item goes in front of the anchor and pushes it down. The
          // index found, minus the number inserted, is therefore the block's start: found at 12
          // after 5 inserts gives 7, so the block covers 7 to 11.
          current.anchor_index = rev ? i - current.inserted : i;
          break;
        }
      run = current;
      known = item_keys_;
      // The boundary is the first existing item past this run's block. Unreversed, with the anchor
      // at 3 and 4 inserted, the block fills 4 to 7 and the boundary is 8.
      const int boundary = rev ? run.anchor_index - 1 : run.anchor_index + run.inserted + 1;
      if (boundary >= 0 && boundary < count) boundary_id = id_of(items_[static_cast<std::size_t>(boundary)]);
    }
  }
  if (run.anchor_index < 0) {
    if (speech) speak("No current post");
    return {};
  }

  ojson args = prev_kwargs;
  // Dropping since_id and setting max_id asks for the page just older than the paging point.
  args.erase("since_id");
  args["max_id"] = run.paging_point;
  std::vector<TimelineItem> page;
  try {
    // The stored count of pages is never less than 1.
    const int pages = app.prefs ? std::max(1, app.prefs->get<int>("fetch_pages", 1)) : 1;
    page = pages > 1 ? fetch_multiple_pages(args, pages) : func(args);
  } catch (const std::exception& error) {
    // Inside a loop the error goes up to paced_pass, which retries a rate limit and lets any other
    // error end the loop.
    if (in_loop) throw;
    app.handle_error(error, error_name());
    return {};
  }
  // An empty page counts as a closed gap with nothing loaded.
  if (page.empty()) return {0, true};

  bool found_existing = false;
  std::vector<TimelineItem> gathered;
  std::unordered_set<std::string> gathered_keys;
  const bool numeric_boundary = boundary_id && all_digits(*boundary_id);
  auto& users = account->backend().user_cache;
  for (const auto& item : page) {
    const std::string id = id_of(item);
    if (id == run.anchor_id) continue;
    // An item already in the timeline, or a numeric id at or below a numeric boundary, means the
    // page has reached posts already shown. The rest of the page is dropped: with boundary "1000",
    // item "999" stops the scan.
    if (known.count(item_key(item)) || known.count(id)) {
      found_existing = true;
      break;
    }
    if (numeric_boundary && all_digits(id) && number_at_most(id, *boundary_id)) {
      found_existing = true;
      break;
    }
    if (users) {
      if (auto n = std::get_if<NotificationPtr>(&item); n && *n)
        users->add_users_from_notification(**n);
      else if (auto s = item_status(item))
        users->add_users_from_status(*s);
    }
    // An item that appears twice in one page is kept once.
    if (gathered_keys.insert(item_key(item)).second) gathered.push_back(item);
  }
  // The next pass pages below the last item of this page, even when that item was dropped.
  const std::string next_point = id_of(page.back());

  std::vector<TimelineItem> shown;
  {
    auto me = account->backend().me();
    const std::string my_id = me ? me->id : std::string();
    std::lock_guard lock(lock_);
    // If the run was ended while the fetch ran, it is made again from the copy taken at the start.
    if (!load_here_run_) load_here_run_ = run;
    auto& current = *load_here_run_;
    current.paging_point = next_point;
    const int count = static_cast<int>(items_.size());
    // Where the block of this run lies now.
    const int block_start = rev ? std::clamp(current.anchor_index, 0, count)
                                : std::clamp(current.anchor_index + current.inserted + 1, 0, count);
    // The filtered-out list keeps every item in display order: the new ones
    // go beside the shown item they follow (or precede).
    std::optional<std::size_t> hidden_at;
    // The hidden-and-shown list must keep display order. In a reversed list the new items go
    // before the shown item at block_start. Otherwise they go after the shown item just before the
    // block, or at the front when the block starts at 0. When no neighbour is found they go at the
    // end.
    if (unfiltered_items_) {
      auto& all = *unfiltered_items_;
      hidden_at = all.size();
      if (rev && block_start < count) {
        const std::string key = item_key(items_[static_cast<std::size_t>(block_start)]);
        for (std::size_t i = 0; i < all.size(); ++i)
          if (item_key(all[i]) == key) hidden_at = i;
      } else if (!rev && block_start > 0) {
        const std::string key = item_key(items_[static_cast<std::size_t>(block_start - 1)]);
        for (std::size_t i = 0; i < all.size(); ++i)
          if (item_key(all[i]) == key) hidden_at = i + 1;
      } else if (!rev) {
        hidden_at = 0;
      }
    }
    int at = block_start;
    for (const auto& item : gathered) {
      item_keys_.insert(item_key(item));
      // An item the server filter rejects is still marked as known, so a later pass stops on it,
      // but it is kept in neither list.
      if (!passes_server_filter(item)) continue;
      if (unfiltered_items_) {
        auto& all = *unfiltered_items_;
        const auto place = std::min(*hidden_at, all.size());
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(place), item);
        // Unreversed, the point moves forward to keep page order. Reversed, it stays put, so each
        // newer item ends up after the older ones in the list.
        if (!rev) hidden_at = place + 1;
        if (!shows_locked(item, my_id)) continue;
      }
      const int position = std::clamp(at, 0, static_cast<int>(items_.size()));
      items_.insert(items_.begin() + position, item);
      // The cursor moves along with the item it pointed at.
      if (position <= index_) ++index_;
      shown.push_back(item);
      if (rev) {
        // Reversed, the oldest item is always the latest one inserted, at block_start. Unreversed,
        // it is the last position filled.
        current.oldest_index = block_start;
      } else {
        current.oldest_index = position;
        ++at;
      }
    }
    // Only shown items move the offsets used above, so only shown items are counted.
    current.inserted += static_cast<int>(shown.size());
    if (!shown.empty()) display_lines_.reset();
  }

  // n counts the items the filters hid as well, so the spoken count can be larger than the number
  // shown.
  const int n = static_cast<int>(gathered.size());
  if (n == 0) {
    if (speech) speak(found_existing ? "Gap filled, no new posts" : "No new posts");
    return {0, found_existing};
  }
  if (account->is_current(*this)) account->refresh_items();
  if (!mute && !hide && !shown.empty()) play(shown);
  if (speech)
    speak(found_existing ? "Gap filled, " + std::to_string(n) + " posts loaded"
                         : std::to_string(n) + " posts loaded");
  return {n, found_existing};
}

// Ends the run: the cursor goes to the oldest item loaded, if that item is still in range.
// Clearing the run makes the next load here start from wherever the cursor is then.
void Timeline::move_to_oldest_loaded() {
  bool moved = false;
  {
    std::lock_guard lock(lock_);
    if (load_here_run_ && load_here_run_->oldest_index && *load_here_run_->oldest_index >= 0 &&
        *load_here_run_->oldest_index < static_cast<int>(items_.size())) {
      index_ = *load_here_run_->oldest_index;
      moved = true;
    }
    load_here_run_.reset();
  }
  if (!moved) return;
  speak("Nothing more to load");
  if (account->is_current(*this)) account->refresh_items();
}

Timeline::LoadHereResult Timeline::load_here(bool speech) {
  if (hide) return {};
  if (!pages_by_id()) {
    if (speech) speak(kCannotLoadHere);
    return {};
  }
  // The flag refuses a second load while one is running. Release clears it on every exit, thrown
  // errors included.
  if (loading_.exchange(true)) return {};
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = false; }
  } release{loading_};
  LoadHereResult result = do_load_here(speech, false);
  // While a loop is active, the run is kept for the loop's next pass.
  if (!loading_all_active_) move_to_oldest_loaded();
  return result;
}

// --- the load-all loops ----------------------------------------------------------------------

void Timeline::stop_loading_all() {
  // The flag is set before the lock, so the loop's checks see the stop even while this thread
  // waits on the mutex.
  stop_loading_all_ = true;
  std::lock_guard lock(loop_mutex_);
  loop_stop_.request_stop();
}

// Runs one pass and runs it again after each rate limit. told_wait is shared by all passes of a
// loop, so the wait is spoken at most once per loop. PassRefused and any other error pass through
// to the loop.
template <class Pass>
auto Timeline::paced_pass(Pass&& pass, bool& told_wait) {
  for (;;) {
    if (auto until = account->server_paused_until(); until && !told_wait) {
      told_wait = true;
      speak(wait_text(*until, RequestPacing::instance().now()));
    }
    try {
      return pass();
    } catch (const RateLimited& limited) {
      // The pacing has noted the pause: the next request waits it out (a
      // stop cuts the wait off), so the pass is simply run again.
      if (!told_wait) {
        told_wait = true;
        speak(wait_text(limited.resume_at(), RequestPacing::instance().now()));
      }
      // A stop asked for during a rate limit becomes a cancellation, which both loops treat as a
      // stop by the user.
      if (stop_loading_all_) throw RequestCancelled();
    }
  }
}

namespace {

// The loop's own stop: set at its start, asked for by stop_loading_all.
std::stop_token fresh_loop_token(std::mutex& mutex, std::stop_source& source) {
  std::lock_guard lock(mutex);
  // Each loop gets a fresh source, so a stop requested for an earlier loop does not end this one.
  source = std::stop_source();
  return source.get_token();
}

}  // namespace

// Repeats load-here passes until one finds posts already loaded or brings nothing, an error ends
// it, or a stop is asked for. Each path speaks one closing message.
void Timeline::load_all_here() {
  stop_loading_all_ = false;
  const std::stop_token stop = fresh_loop_token(loop_mutex_, loop_stop_);
  loading_all_active_ = true;
  TransferStopScope cut_with_stop(stop);
  speak("Loading posts from here...");
  int total = 0;
  bool ended = false;
  bool told_wait = false;
  while (!stop_loading_all_) {
    LoadHereResult result;
    try {
      result = paced_pass(
          [this] {
            if (hide) throw PassRefused("this timeline is hidden");
            if (!pages_by_id()) throw PassRefused(kCannotLoadHere);
            if (loading_.exchange(true)) throw PassRefused("this timeline is already loading");
            struct Release {
              std::atomic<bool>& flag;
              ~Release() { flag = false; }
            } release{loading_};
            return do_load_here(false, true);
          },
          told_wait);
    } catch (const RequestCancelled&) {
      break;
    } catch (const std::exception& error) {
      speak("Stopped loading: " + failure_message(Failure::of(error)));
      ended = true;
      break;
    }
    total += result.count;
    // A count of 0 also covers an empty page, which do_load_here reports as a closed gap.
    if (result.found_existing || result.count == 0) {
      speak("Gap filled. " + std::to_string(total) + " posts loaded in total.");
      ended = true;
      break;
    }
    // pause returns false when a stop is asked for; the break then leads to "Loading stopped".
    if (!account->pause("load all", kPassGap, stop)) break;
  }
  if (!ended) speak("Loading stopped. " + std::to_string(total) + " posts loaded.");
  // The cursor goes to the oldest post only once, after the whole loop.
  move_to_oldest_loaded();
  loading_all_active_ = false;
}

// Loads older pages one after another until the server has nothing more, counting items loaded and
// items shown.
void Timeline::load_all_previous() {
  stop_loading_all_ = false;
  const std::stop_token stop = fresh_loop_token(loop_mutex_, loop_stop_);
  loading_all_active_ = true;
  TransferStopScope cut_with_stop(stop);
  speak("Loading all previous posts...");
  long long loaded = 0, shown = 0;
  bool ended = false;
  bool told_wait = false;
  std::string previous_last;
  auto lengths = [this] {
    std::lock_guard lock(lock_);
    // When an unfiltered list exists and is not empty, it is counted instead, so loaded includes
    // items the filter hid while shown counts only the visible list.
    const std::size_t all =
        unfiltered_items_ && !unfiltered_items_->empty() ? unfiltered_items_->size() : items_.size();
    return std::pair<long long, long long>(static_cast<long long>(all),
                                           static_cast<long long>(items_.size()));
  };
  auto filtered = [this] {
    std::lock_guard lock(lock_);
    return filter_settings_.has_value();
  };
  while (!stop_loading_all_) {
    const auto before = lengths();
    PageOutcome page;
    try {
      page = paced_pass(
          [this] {
            if (hide) throw PassRefused("this timeline is hidden");
            if (type == TimelineType::conversation) throw PassRefused("a thread has no older posts");
            if (loading_.exchange(true)) throw PassRefused("this timeline is already loading");
            struct Release {
              std::atomic<bool>& flag;
              ~Release() { flag = false; }
            } release{loading_};
            do_load(true, false, {}, true);
            std::lock_guard lock(lock_);
            return last_page_;
          },
          told_wait);
    } catch (const RequestCancelled&) {
      break;
    } catch (const std::exception& error) {
      speak("Stopped loading: " + failure_message(Failure::of(error)));
      ended = true;
      break;
    }
    const auto after = lengths();
    // Only the server says the history has ended: an empty page, or the
    // same page again (a cursor with nowhere further to go). A short page
    // or a page of posts a filter hides goes on.
    const bool at_end = page.fetched == 0 || (page.fresh == 0 && page.last_id == previous_last);
    // Example: a page with 20 fetched, 0 fresh and the same last id as the page before ends the
    // loop.
    previous_last = page.last_id;
    if (at_end) {
      loaded += std::max(0LL, after.first - before.first);
      shown += std::max(0LL, after.second - before.second);
      if (filtered())
        speak("Timeline fully loaded. " + std::to_string(loaded) + " posts loaded, " + std::to_string(shown) +
              " shown.");
      else
        speak("Timeline fully loaded. " + std::to_string(loaded) + " posts loaded in total.");
      ended = true;
      break;
    }
    loaded += std::max(0LL, after.first - before.first);
    shown += std::max(0LL, after.second - before.second);
    if (!account->pause("load all", kPassGap, stop)) break;
  }
  if (!ended) {
    if (filtered())
      speak("Loading stopped. " + std::to_string(loaded) + " posts loaded, " + std::to_string(shown) +
            " shown.");
    else
      speak("Loading stopped. " + std::to_string(loaded) + " posts loaded.");
  }
  // Saved once for the whole loop rather than after every page.
  if (loaded > 0) cache_timeline();
  loading_all_active_ = false;
}

void Timeline::older_command() {
  // While a loop runs, the same command stops it instead of starting another.
  if (loading_all_active_) {
    stop_loading_all();
    return;
  }
  // A stored setting chooses between a single load and the whole loop. Without preferences the
  // single load is used.
  const bool all = app.prefs && app.prefs->get<bool>("load_all_previous", false);
  start_worker([this, all](std::stop_token) {
    if (all)
      load_all_previous();
    else
      load(true, false);
  });
}

void Timeline::load_here_command() {
  // This works the same as older_command, but for loading at the cursor.
  if (loading_all_active_) {
    stop_loading_all();
    return;
  }
  const bool all = app.prefs && app.prefs->get<bool>("load_all_previous", false);
  start_worker([this, all](std::stop_token) {
    if (all)
      load_all_here();
    else
      load_here(true);
  });
}

}  // namespace quelto
