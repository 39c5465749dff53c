/*
 * Checks a release service for a newer build and tells the user through the UI port.
 * check_for_updates fetches the release list under a size cap and takes the notes of its first
 * entry. decide_update then compares the commit named in those notes with the commit in the local
 * build_info.txt. When either commit is missing, it compares the version in the notes with the
 * program's own. UpdateThread runs checks on one background thread: an asked-for check runs at
 * once and replaces any scheduled one, while a scheduled check waits for its due time.
 */
#include "app/update.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/ui_port.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/version.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/json.h"

namespace quelto {

namespace fs = std::filesystem;

namespace {

// Guards both the current release service and the test override of the build-info folders.
std::mutex service_mutex;
ReleaseService& current_service() {
  static ReleaseService service;
  return service;
}

// When set through detail::set_build_info_folders_for_tests, this list replaces the folders that
// build_info_folders would search.
std::optional<std::vector<fs::path>>& test_build_info_folders() {
  static std::optional<std::vector<fs::path>> folders;
  return folders;
}

// A release list is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxReleaseListBytes = 8 * 1024 * 1024;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_lower_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Length of the run of characters at the start of `text` that `pred` accepts.
template <class Pred>
std::size_t run_length(std::string_view text, Pred pred) {
  std::size_t n = 0;
  while (n < text.size() && pred(text[n])) ++n;
  return n;
}

// Empty without a commit; otherwise the first eight characters, so "abcdef0123" gives " (commit
// abcdef01)".
std::string commit_note(const std::optional<std::string>& commit) {
  if (!commit) return {};
  return " (commit " + commit->substr(0, 8) + ")";
}

// Compares two runs of decimal digits as whole numbers of any size.
int compare_numbers(std::string_view a, std::string_view b) {
  // Callers pass non-empty digit runs. Leading zeros are stripped but one digit is kept, so "007"
  // becomes "7" and "000" becomes "0". Once the lengths are equal, text order is numeric order,
  // and a longer run is larger: "10" beats "9".
  a.remove_prefix(std::min(run_length(a, [](char c) { return c == '0'; }), a.size() - 1));
  b.remove_prefix(std::min(run_length(b, [](char c) { return c == '0'; }), b.size() - 1));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Splits "1.2.10" into "1", "2" and "10". An empty part or a non-digit, as in "1..2", "1.2." or
// "v1", gives nothing.
std::optional<std::vector<std::string_view>> split_version(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    if (part.empty() || run_length(part, is_digit) != part.size()) return std::nullopt;
    parts.push_back(part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// The release list, or nothing when the check was stopped.
std::optional<json> fetch_releases(const ReleaseService& service, std::stop_token stop) {
  HttpClient client(user_agent());
  HttpRequest request;
  request.url = service.releases_url();
  request.headers.set("Accept", service.accept);
  request.timeout = service.timeout;
  std::string body;
  // The chunk callback throws once the body would pass the cap, which aborts the download;
  // check_for_updates catches the exception and reports it.
  HttpResponse response = client.download(
      request,
      [&](std::string_view chunk) {
        if (body.size() + chunk.size() > kMaxReleaseListBytes)
          throw InvalidResponse("The answer is too large to be a release list");
        body.append(chunk);
      },
      {}, stop);
  // A stopped transfer gives nothing instead of a partial body that would fail to parse.
  if (response.stopped) return std::nullopt;
  return parse_json(body);
}

std::string release_notes(const json& releases) {
  // The caller has already checked for a non-empty array, so only the first release is read.
  const json& first = releases.front();
  if (!first.is_object()) throw InvalidResponse("The answer is not a list of releases");
  const json* notes = json_member(first, "body");
  // A missing or null body counts as empty notes, so decide_update finds neither a commit nor a
  // version in it.
  if (!notes || notes->is_null()) return {};
  if (!notes->is_string()) throw InvalidResponse("The answer is not a list of releases");
  return notes->get<std::string>();
}

}  // namespace

ReleaseService release_service() {
  std::lock_guard lock(service_mutex);
  return current_service();
}

void set_release_service(ReleaseService service) {
  std::lock_guard lock(service_mutex);
  current_service() = std::move(service);
}

// --- the build -----------------------------------------------------------------

std::vector<fs::path> build_info_folders() {
  {
    std::lock_guard lock(service_mutex);
    // The override is copied out under the lock, so the file-system work below runs unlocked.
    if (test_build_info_folders()) return *test_build_info_folders();
  }
  std::vector<fs::path> folders;
  // Searches the resource folder first, then the executable's folder. Empty paths are skipped, and
  // the second folder is dropped when it equals the first.
  for (fs::path folder : {resource_folder(), executable_folder()}) {
    if (folder.empty()) continue;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return folders;
}

std::optional<std::string> find_build_commit(const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    fs::path file = folder / "build_info.txt";
    std::error_code ec;
    // A missing or unreadable file moves on to the next folder. The first readable file decides,
    // though: if it holds only blanks, the result is nothing and no further folder is tried.
    if (!fs::is_regular_file(file, ec)) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) continue;
    std::string_view commit = trim(text.view());
    if (commit.empty()) return std::nullopt;
    return std::string(commit);
  }
  return std::nullopt;
}

std::optional<std::string> get_local_build_commit() {
  return find_build_commit(build_info_folders());
}

void detail::set_build_info_folders_for_tests(std::optional<std::vector<fs::path>> folders) {
  std::lock_guard lock(service_mutex);
  test_build_info_folders() = std::move(folders);
}

// --- reading a release ----------------------------------------------------------

std::optional<std::string> find_release_commit(std::string_view notes) {
  constexpr std::string_view kPhrase = "Automated build from commit";
  // Each occurrence of the phrase is tried in turn. One not followed by at least one blank and
  // then lowercase hex moves on to the next, while "Automated build from commit  3fa9c1\n" gives
  // "3fa9c1".
  for (std::size_t at = notes.find(kPhrase); at != std::string_view::npos; at = notes.find(kPhrase, at + 1)) {
    std::string_view rest = notes.substr(at + kPhrase.size());
    std::size_t spaces = run_length(rest, is_space);
    if (spaces == 0) continue;
    rest.remove_prefix(spaces);
    std::size_t digits = run_length(rest, is_lower_hex);
    if (digits > 0) return std::string(rest.substr(0, digits));
  }
  return std::nullopt;
}

std::optional<std::string> find_release_version(std::string_view notes) {
  constexpr std::string_view kMarker = "**Version:**";
  // For "**Version:** 1.2.30-beta" the loop reads 1, dot, 2, dot, 30 and returns "1.2.30". For
  // "**Version:** 1.2" it fails at the missing second dot and tries the next marker.
  for (std::size_t at = notes.find(kMarker); at != std::string_view::npos; at = notes.find(kMarker, at + 1)) {
    std::string_view rest = notes.substr(at + kMarker.size());
    rest.remove_prefix(run_length(rest, is_space));
    // Three whole numbers joined by dots; the last takes every digit.
    std::size_t length = 0;
    bool ok = true;
    for (int part = 0; part < 3 && ok; ++part) {
      std::size_t digits = run_length(rest.substr(length), is_digit);
      if (digits == 0) ok = false;
      length += digits;
      if (ok && part < 2) {
        if (length < rest.size() && rest[length] == '.')
          ++length;
        else
          ok = false;
      }
    }
    if (ok) return std::string(rest.substr(0, length));
  }
  return std::nullopt;
}

// Nothing when either text is not a dotted list of digits. Otherwise the parts are compared in
// order, giving -1, 0 or 1: "1.10" against "1.9" is 1, and "1.2" against "1.2.0" is -1.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto left = split_version(a);
  auto right = split_version(b);
  if (!left || !right) return std::nullopt;
  std::size_t common = std::min(left->size(), right->size());
  for (std::size_t i = 0; i < common; ++i) {
    if (int order = compare_numbers((*left)[i], (*right)[i]); order != 0) return order;
  }
  // As with sequences: the longer one, equal so far, is the greater.
  if (left->size() != right->size()) return left->size() < right->size() ? -1 : 1;
  return 0;
}

UpdateDecision decide_update(std::string_view notes, std::string_view own_version,
                             const std::optional<std::string>& local_commit) {
  UpdateDecision decision;
  decision.release_commit = find_release_commit(notes);
  decision.local_commit = local_commit;
  // Notes without a version line take the program's own version, which compares equal, so such a
  // release counts as an update only through differing commits.
  decision.release_version = find_release_version(notes).value_or(std::string(own_version));
  // With commits on both sides, any difference counts as an update, even for an older release.
  // Otherwise the versions decide, and a version that cannot be parsed means no update.
  if (decision.release_commit && decision.local_commit) {
    decision.available = *decision.release_commit != *decision.local_commit;
  } else {
    auto order = compare_versions(decision.release_version, own_version);
    decision.available = order && *order > 0;
  }
  return decision;
}

// --- what the user is told --------------------------------------------------------

std::string no_update_text(const std::optional<std::string>& local_commit) {
  return std::string("No updates available!\n\nYou are running the latest version: ") + kAppVersion +
         commit_note(local_commit);
}

std::string update_question_title(const UpdateDecision& decision) {
  return "Update available: " + decision.release_version;
}

std::string update_question_text(const UpdateDecision& decision) {
  return std::string("There is an update available.\n\nYour version: ") + kAppVersion +
         commit_note(decision.local_commit) + "\nLatest version: " + decision.release_version +
         commit_note(decision.release_commit) + "\n\nDo you want to download and install the update?";
}

// --- the check ------------------------------------------------------------------------

void check_for_updates(bool silent, std::stop_token stop) {
  auto log = get_logger("update");
  // Copied once, so the whole check uses one service even if set_release_service runs in the
  // meantime.
  const ReleaseService service = release_service();
  try {
    auto releases = fetch_releases(service, stop);
    // Nothing means the transfer was stopped. The stop check also covers a stop that came after
    // the body had fully arrived.
    if (!releases || stop.stop_requested()) return;
    if (!releases->is_array()) throw InvalidResponse("The answer is not a list of releases");
    if (releases->empty()) {
      QLOG_INFO(log, "The release list is empty");
      if (!silent) alert_from_thread(kNoReleasesText, kUpdateCheckCaption, stop);
      return;
    }
    const std::string notes = release_notes(*releases);
    const UpdateDecision decision = decide_update(notes, kAppVersion, get_local_build_commit());
    if (!decision.available) {
      QLOG_INFO(log, "No update: the latest release is {}", decision.release_version);
      if (!silent) alert_from_thread(no_update_text(decision.local_commit), kNoUpdateCaption, stop);
      return;
    }
    QLOG_INFO(log, "Update available: {}", decision.release_version);
    // Any answer but Yes ends the check, including the No that a stopped wait returns.
    if (question_from_thread(update_question_title(decision), update_question_text(decision), stop) !=
            kAnswerYes ||
        stop.stop_requested())
      return;
    // The installer, the portable archive and the disk image are made for
    // Windows and macOS; here the program does not replace itself.
    alert_from_thread(kNoDownloadText, kNoDownloadCaption, stop);
  } catch (const RequestCancelled&) {
    // Stopped while it waited for the release service: nothing to tell.
  } catch (const std::exception& e) {
    QLOG_WARNING(log, "Update check failed: {}", e.what());
    // Silent checks only log the failure, and a stopped check tells the user nothing.
    if (!silent && !stop.stop_requested())
      alert_from_thread(std::string("Error checking for updates: ") + e.what(), kUpdateErrorCaption, stop);
  }
}

// --- the update thread ----------------------------------------------------------------

UpdateThread::~UpdateThread() {
  // Stops and joins the worker before the members that run uses are destroyed.
  stop();
}

void UpdateThread::schedule(Check check, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  // Nothing is accepted after stop, and an empty check is ignored. A new schedule replaces the
  // previous check and its due time.
  if (stopped_ || !check) return;
  scheduled_ = std::move(check);
  due_ = std::chrono::steady_clock::now() + delay;
  // The thread is created only once there is work. The notify wakes a waiting run so it chooses
  // again.
  start_locked();
  wake_.notify_all();
}

void UpdateThread::request(Check check) {
  std::lock_guard lock(mutex_);
  if (stopped_ || !check) return;
  requested_ = std::move(check);
  start_locked();
  wake_.notify_all();
}

void UpdateThread::stop() {
  // The thread is moved out under the lock and joined outside it, because run must take the same
  // mutex to end its current turn.
  std::jthread ending;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    scheduled_ = nullptr;
    requested_ = nullptr;
    ending = std::move(thread_);
  }
  ending.request_stop();
  if (ending.joinable()) ending.join();
}

bool UpdateThread::busy() const {
  std::lock_guard lock(mutex_);
  // True while a check runs or while an asked-for or scheduled check is still waiting.
  return running_ || scheduled_ || requested_;
}

void UpdateThread::start_locked() {
  // Called with mutex_ held; it starts the worker only if none is running.
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void UpdateThread::run(std::stop_token stop) {
  // Every request a check makes ends when the thread is stopped, whether
  // or not the check hands the token on.
  TransferStopScope cancel_with_thread(stop);
  std::unique_lock lock(mutex_);
  // An asked-for check comes first, then a scheduled one whose time has come. Otherwise the loop
  // waits, either for the due time or for any work.
  while (!stop.stop_requested()) {
    Check next;
    if (requested_) {
      // The asked-for check shows all that the scheduled one would.
      next = std::move(requested_);
      requested_ = nullptr;
      scheduled_ = nullptr;
    } else if (scheduled_ && std::chrono::steady_clock::now() >= due_) {
      next = std::move(scheduled_);
      scheduled_ = nullptr;
    } else if (scheduled_) {
      // Returns at due_, on a new request or on stop, and the loop then chooses again.
      wake_.wait_until(lock, stop, due_, [&] { return requested_ != nullptr; });
      continue;
    } else {
      wake_.wait(lock, stop, [&] { return requested_ || scheduled_; });
      continue;
    }
    // running_ keeps busy() true while the lock is released for the check. Requests made during
    // the check are stored and served on the next turn.
    running_ = true;
    lock.unlock();
    // Whatever the check raises stays here: the thread serves the next one.
    try {
      next(stop);
    } catch (const std::exception& e) {
      QLOG_ERROR(get_logger("update"), "Update check failed: {}", e.what());
    }
    // The finished check is destroyed before the lock is taken again, so whatever it captured is
    // released outside the mutex.
    next = nullptr;
    lock.lock();
    running_ = false;
  }
}

}  // namespace quelto
