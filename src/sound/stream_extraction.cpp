/*
 * Finds a yt-dlp program and runs it to turn a video-site page address into a direct audio stream
 * address. ytdlp_places gathers where to look and find_ytdlp tries those places in order.
 * ytdlp_program keeps the first program found under a lock, so later calls skip the search until
 * forget_ytdlp clears it. The Config overload of extract_stream_url fills an ExtractionSetup from
 * the preferences. The setup overload builds the command with extraction_request and runs it
 * through run_process, falling back to the given address on any failure and speaking what went
 * wrong.
 */
#include "sound/stream_extraction.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "base/config.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/speech.h"
#include "sound/media_links.h"

namespace quelto::sound {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramName = "yt-dlp";

std::mutex& ytdlp_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Stays empty until a search succeeds; a failed search is not stored, so the next call searches
// again.
std::optional<fs::path>& remembered_ytdlp() {
  static std::optional<fs::path> found;
  return found;
}

// Used for the preference path only. stat follows links, and any regular file the user may execute
// passes, with none of the ownership checks of is_trusted_program_file.
bool is_executable_file(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::string trim(std::string_view text) {
  const char* blanks = " \t\r\n\v\f";
  auto start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  auto end = text.find_last_not_of(blanks);
  return std::string(text.substr(start, end - start + 1));
}

// The first `count` characters (code points) of UTF-8 text.
std::string first_characters(const std::string& text, size_t count) {
  size_t at = 0;
  size_t seen = 0;
  while (at < text.size() && seen < count) {
    // Steps past the lead byte, then past each continuation byte (10xxxxxx). For example, "é!"
    // with count 1 is the bytes C3 A9 21: at moves 0 to 1, the continuation byte A9 moves it to 2,
    // so "é" comes back whole.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    ++seen;
  }
  return text.substr(0, at);
}

}  // namespace

YtdlpPlaces ytdlp_places(const Config* prefs) {
  YtdlpPlaces places;
  if (prefs) places.preference_path = prefs->get<std::string>("ytdlp_path", "");
  const char* path = std::getenv("PATH");
  places.search_path = path ? path : "";
  places.config_folder = get_config_folder();
  places.program_folder = executable_folder();
  return places;
}

bool is_trusted_program_file(const fs::path& file) {
  struct stat info {};
  // lstat rather than stat, so a symbolic link is refused instead of being followed to its target.
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (info.st_uid != ::geteuid()) return false;
  // Refused if the group or others may write to the file, even when this user owns it.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return (info.st_mode & S_IXUSR) != 0;
}

std::optional<fs::path> find_ytdlp(const YtdlpPlaces& places) {
  // A preference naming a file that is not executable is passed over silently, and the search goes
  // on.
  if (!places.preference_path.empty() && is_executable_file(places.preference_path)) {
    return fs::path(places.preference_path);
  }
  if (auto found = find_in_path(kProgramName, places.search_path)) return found;
  // Files in these two folders must pass is_trusted_program_file; the PATH lookup's answer above
  // is not put through that check here.
  for (const fs::path& folder : {places.config_folder, places.program_folder}) {
    if (folder.empty()) continue;
    fs::path candidate = folder / kProgramName;
    if (is_trusted_program_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> ytdlp_program(const Config* prefs) {
  std::lock_guard lock(ytdlp_mutex());
  auto& found = remembered_ytdlp();
  if (!found) found = find_ytdlp(ytdlp_places(prefs));
  return found;
}

void forget_ytdlp() {
  std::lock_guard lock(ytdlp_mutex());
  remembered_ytdlp().reset();
}

ProcessRequest extraction_request(const ExtractionSetup& setup, const std::string& url,
                                  const Environment& base) {
  ProcessRequest request;
  request.program = setup.program;
  // -g prints the stream address instead of downloading. bestaudio/best picks an audio-only
  // format, else the best combined one.
  request.arguments = {"-f", "bestaudio/best", "-g", "--no-playlist", "--no-warnings", "-q"};
  if (!setup.cookies_path.empty()) {
    std::error_code error;
    // A cookies path that names no regular file is left off the command line entirely.
    if (fs::is_regular_file(setup.cookies_path, error)) {
      request.arguments.push_back("--cookies");
      request.arguments.push_back(setup.cookies_path);
    }
  }
  // Whatever the address holds, yt-dlp never takes it for an option.
  request.arguments.push_back("--");
  request.arguments.push_back(url);
  request.time_limit = setup.time_limit;

  Environment environment = base;
  if (!setup.deno_path.empty()) {
    std::error_code error;
    fs::path deno = setup.deno_path;
    // deno_path may name the program or its folder. For /opt/deno/deno the folder is /opt/deno,
    // which goes to the front of PATH, with /opt/deno/.deno as DENO_DIR.
    fs::path folder = fs::is_regular_file(deno, error) ? deno.parent_path() : deno;
    if (!folder.empty() && fs::is_directory(folder, error)) {
      auto path = environment.find("PATH");
      environment["PATH"] = path == environment.end() || path->second.empty()
                                ? folder.string()
                                : folder.string() + ":" + path->second;
      // try_emplace keeps DENO_DIR and DENO_INSTALL_ROOT when base already sets them; only PATH is
      // overwritten.
      environment.try_emplace("DENO_DIR", (folder / ".deno").string());
      environment.try_emplace("DENO_INSTALL_ROOT", folder.string());
    }
  }
  request.environment = std::move(environment);
  return request;
}

std::string extract_stream_url(const std::string& url, const ExtractionSetup& setup) {
  // Checks needs_extraction itself as well, so this overload can be called directly with a ready
  // setup.
  if (setup.program.empty() || !needs_extraction(url)) return url;
  speak("Extracting audio...");
  ProcessResult result = run_process(extraction_request(setup, url, current_environment()));
  auto log = get_logger("sound");
  // A time-out or a failure to start returns at once. Every other outcome goes on to read the
  // output, including a non-zero exit.
  switch (result.outcome) {
    case ProcessResult::Outcome::timed_out:
      speak("Timed out extracting stream URL (yt-dlp took too long)");
      return url;
    case ProcessResult::Outcome::not_started:
      speak("Could not extract stream URL: " + result.failure);
      return url;
    default:
      break;
  }
  const std::string output = trim(result.output);
  if (result.succeeded() && !output.empty()) {
    // Only the first line of the trimmed output is taken, and it is used only if it parses as a
    // web address.
    std::string first = output.substr(0, output.find('\n'));
    first = trim(first);
    if (parse_web_address(first)) return first;
    QLOG_INFO(log, "yt-dlp gave no web address; the page address is played");
    return url;
  }
  const std::string errors = trim(result.errors);
  // Error text is cut to 100 code points rather than bytes, so no UTF-8 character is split in the
  // spoken message.
  if (!errors.empty()) speak("yt-dlp error: " + first_characters(errors, 100));
  return url;
}

std::string extract_stream_url(const std::string& url, const Config* prefs) {
  if (!needs_extraction(url)) return url;
  auto program = ytdlp_program(prefs);
  if (!program) return url;
  ExtractionSetup setup;
  setup.program = *program;
  if (prefs) {
    setup.cookies_path = prefs->get<std::string>("ytdlp_cookies", "");
    setup.deno_path = prefs->get<std::string>("deno_path", "");
  }
  return extract_stream_url(url, setup);
}

}  // namespace quelto::sound
