#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/process.h"

namespace quelto {
class Config;
}

namespace quelto::sound {

// Where yt-dlp may be, in the order they are tried:
//  1. the file the `ytdlp_path` preference names (the user's own choice),
//     when it is an executable regular file;
//  2. "yt-dlp" on the search path (the system's packaged program);
//  3. the program file in the configuration folder (where the options
//     dialog downloads it);
//  4. the program file beside the executable.
// A file of 3 or 4 is run only when it is trusted: a regular file (not a
// link) owned by this user, executable, and writable by nobody else.
struct YtdlpPlaces {
  std::string preference_path;
  std::string search_path;  // a PATH text
  std::filesystem::path config_folder;
  std::filesystem::path program_folder;
};

// The places of this process: the preference from `prefs` (none: empty),
// PATH, the configuration folder and the executable's folder.
YtdlpPlaces ytdlp_places(const Config* prefs);

// Whether a file found in the configuration folder or beside the program
// may be run (see above).
bool is_trusted_program_file(const std::filesystem::path& file);

// The first yt-dlp of the places, or nothing.
std::optional<std::filesystem::path> find_ytdlp(const YtdlpPlaces& places);

// The yt-dlp to use: looked for when first needed and remembered once
// found; while none has been found, every call looks again.
std::optional<std::filesystem::path> ytdlp_program(const Config* prefs);
// Forgets the one remembered (after a download or an update).
void forget_ytdlp();

// What an extraction runs with.
struct ExtractionSetup {
  std::filesystem::path program;
  std::string cookies_path;  // `ytdlp_cookies`; used when the file exists
  std::string deno_path;     // `deno_path`: the Deno program or its folder
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
};

// The command line and environment for one address: the format and quiet
// options, the cookies file, "--", then the address; the environment is
// `base` with the Deno folder put in front.
ProcessRequest extraction_request(const ExtractionSetup& setup, const std::string& url,
                                  const Environment& base);

// The address to play for `url`: unchanged without yt-dlp or for an address
// outside the video sites; otherwise "Extracting audio..." is spoken and
// yt-dlp's first line of output is the answer. Its failures are spoken
// ("yt-dlp error: ...", the time-out, "Could not extract stream URL: ...")
// and the address is then handed back unchanged, as it is when yt-dlp gives
// anything but a web address. Blocks for up to the time limit.
std::string extract_stream_url(const std::string& url, const Config* prefs);
std::string extract_stream_url(const std::string& url, const ExtractionSetup& setup);

}  // namespace quelto::sound
