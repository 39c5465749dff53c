#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quelto {

class Config;
class HttpClient;

// The release service's address when the preference `release_service_url`
// is not set.
inline constexpr const char* kDefaultReleaseService = "https://api.github.com";
// The code host's release service: the preference, else the default,
// without a closing "/".
std::string release_service_base(const Config& prefs);

// The yt-dlp asset of this platform and the file it is saved as.
struct YtdlpAsset {
  std::string asset_name;
  std::string file_name;
};
YtdlpAsset ytdlp_asset();
// The release asset that lists the SHA-256 digest of every asset.
inline constexpr const char* kChecksumAsset = "SHA2-256SUMS";

// Where Download/Update works: the path field's text (trimmed) when it
// names an existing file, else the asset's file in the configuration folder.
std::filesystem::path ytdlp_target(const std::string& field_text, const std::filesystem::path& confpath);

// How the downloads speak and show their failures (from their worker).
struct ToolReporter {
  std::function<void(const std::string&)> speak;
  // (text, title): an error box posted to the GUI thread.
  std::function<void(const std::string&, const std::string&)> error_box;
};

// Runs the existing program with "-U": its exit status. Raises
// std::runtime_error when it cannot be started or its time runs out (it is
// killed and reaped then).
using UpdateRunner = std::function<int(const std::filesystem::path& program,
                                       const std::vector<std::string>& args, std::chrono::seconds timeout)>;
// The runner over the process layer: argument vector, no shell, standard
// input closed, output captured and dropped.
UpdateRunner process_update_runner();

// The latest release's asset into `dest`: the release record, the asset and
// its checksum file fetched, the download checked against the published
// SHA-256 before it is put in place (temporary file in the same folder,
// renamed; mode 0755). Everything is spoken; nothing raises.
void download_ytdlp(HttpClient& client, const std::string& service_base, const std::filesystem::path& dest,
                    const ToolReporter& report);

// Download/Update: with an existing `target`, "-U" first and a fresh
// download when that fails; else the download.
void download_or_update_ytdlp(HttpClient& client, const std::string& service_base,
                              const std::filesystem::path& target, const UpdateRunner& run,
                              const ToolReporter& report);

// The digest of `asset` in a checksum file ("<hex>  <name>" lines, a "*"
// before the name allowed); lower-case hex.
std::optional<std::string> digest_in_checksums(const std::string& checksums, const std::string& asset);
// The SHA-256 of a file as lower-case hex.
std::string sha256_hex_of_file(const std::filesystem::path& file);

// --- VLC ------------------------------------------------------------------------------

// The folder of the system's libVLC (the folder holding libvlc.so.5),
// searched in `lib_dirs` in order; nothing when none holds it.
std::optional<std::filesystem::path> find_system_libvlc(const std::vector<std::filesystem::path>& lib_dirs);
std::vector<std::filesystem::path> system_library_dirs();
// The first of: the program's own `vlc` folder when it exists, the system
// libVLC's folder.
std::optional<std::filesystem::path> find_existing_vlc(const std::filesystem::path& vlc_folder,
                                                       const std::vector<std::filesystem::path>& lib_dirs);
// Download VLC: says where VLC already is and downloads nothing; without
// one, says that this system's VLC comes from its package manager.
void download_vlc(const std::filesystem::path& vlc_folder, const std::vector<std::filesystem::path>& lib_dirs,
                  const ToolReporter& report);

}  // namespace quelto
