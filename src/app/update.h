#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quelto {

// Where the program asks whether a newer build exists: the code host's API
// and the path of this program's release list on it. One setting, so tests
// can point the check at a server of their own.
struct ReleaseService {
  std::string base_url = "https://api.github.com";
  std::string releases_path = "/repos/Vosk/Quelto/releases";
  // The host's JSON media type (version 3 of its API).
  std::string accept = "application/vnd.github.v3+json";
  std::chrono::milliseconds timeout{30000};

  std::string releases_url() const { return base_url + releases_path; }
};

ReleaseService release_service();
// Replaces the setting for the rest of the run (tests).
void set_release_service(ReleaseService service);

// --- the build -----------------------------------------------------------------

// The folders searched for build_info.txt, in order: the resource folder,
// then the executable's folder (once when they are the same).
std::vector<std::filesystem::path> build_info_folders();
// The commit the build was made from: the trimmed text of the first
// build_info.txt in `folders` that exists and can be read. Nothing when no
// such file exists or the first one found is blank.
std::optional<std::string> find_build_commit(const std::vector<std::filesystem::path>& folders);
// The same over build_info_folders().
std::optional<std::string> get_local_build_commit();

// --- reading a release ----------------------------------------------------------

// The first "Automated build from commit <hex>" in the notes: the commit.
std::optional<std::string> find_release_commit(std::string_view notes);
// The first "**Version:** 1.2.3" in the notes: the version.
std::optional<std::string> find_release_version(std::string_view notes);
// Compares two versions of whole numbers joined by dots, number by number:
// negative, zero or positive as `a` is older, equal or newer. Nothing when
// either cannot be read so.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct UpdateDecision {
  bool available = false;
  // The release's version: its marker, else the program's own.
  std::string release_version;
  std::optional<std::string> release_commit;
  std::optional<std::string> local_commit;
};

// Decides from the first release's notes: when both commits are known they
// decide (an update when they differ); otherwise the versions do (an update
// when the release's is newer; an unreadable version is no update).
UpdateDecision decide_update(std::string_view notes, std::string_view own_version,
                             const std::optional<std::string>& local_commit);

// --- what the user is told --------------------------------------------------------

std::string no_update_text(const std::optional<std::string>& local_commit);
std::string update_question_title(const UpdateDecision& decision);
std::string update_question_text(const UpdateDecision& decision);

inline constexpr const char* kNoReleasesText = "No releases found.";
inline constexpr const char* kUpdateCheckCaption = "Update Check";
inline constexpr const char* kNoUpdateCaption = "No Update Available";
inline constexpr const char* kUpdateErrorCaption = "Update Check Error";
inline constexpr const char* kNoDownloadText =
    "A download for this version could not be found for your platform. Check back soon.";
inline constexpr const char* kNoDownloadCaption = "Error";

// --- the check ------------------------------------------------------------------------

// The whole check, on a background thread (never the GUI thread): asks the
// release service for the release list and tells the user through the
// worker-thread boxes of the UI port. With `silent` only an available
// update is shown (the start-up check); otherwise every outcome is (the
// menu's check). A stop ends the request at once and shows nothing.
//
// On Linux the program does not replace itself: a Yes to the update ends
// with the message that no download exists for this platform.
void check_for_updates(bool silent = true, std::stop_token stop = {});

// The application's update thread: it runs the checks asked of it one
// after another, each with the thread's stop token, until it is stopped.
// The start-up's silent check first waits out its delay; a check from the
// menu asked meanwhile takes its place, since it shows everything the
// silent one would. A check from the menu asked while one runs waits for
// it (and a second one asked then is the same request).
class UpdateThread {
 public:
  using Check = std::function<void(std::stop_token stop)>;

  UpdateThread() = default;
  ~UpdateThread();
  UpdateThread(const UpdateThread&) = delete;
  UpdateThread& operator=(const UpdateThread&) = delete;

  // The silent check, once `delay` has passed.
  void schedule(Check check, std::chrono::milliseconds delay);
  // A check as soon as the thread is free.
  void request(Check check);
  // Cuts off the running check (its request, and any box it waits for),
  // drops the waiting ones and joins the thread. Nothing asked later runs.
  void stop();
  // Whether a check runs or waits to run.
  bool busy() const;

 private:
  void start_locked();
  void run(std::stop_token stop);

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  Check scheduled_;
  std::chrono::steady_clock::time_point due_;
  Check requested_;
  bool running_ = false;
  bool stopped_ = false;
  // Last, so that it is joined before the members it uses go.
  std::jthread thread_;
};

namespace detail {
// Tests: search these folders for build_info.txt instead (nothing: the
// program's own folders again).
void set_build_info_folders_for_tests(std::optional<std::vector<std::filesystem::path>> folders);
}  // namespace detail

}  // namespace quelto
