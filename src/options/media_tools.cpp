/*
 * Installs or updates the yt-dlp executable from the latest release that a release service
 * describes, and looks for existing VLC libraries. A download fetches the release record as JSON
 * and writes the asset to a hidden temporary file beside the destination. It then checks the
 * file's SHA-256 against the digest the release publishes, marks it executable, and only then
 * renames it over the destination. An existing executable is first asked to update itself, with a
 * fresh download when that fails. The download and update paths report progress and failures
 * through the ToolReporter hooks instead of throwing.
 */
#include "options/media_tools.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "base/config.h"
#include "net/download.h"
#include "net/http_client.h"

namespace quelto {

namespace fs = std::filesystem;

namespace {

// Strips leading and trailing whitespace; for empty or all-whitespace text the two iterators cross
// and an empty string is returned.
std::string trimmed(const std::string& text) {
  auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  auto end =
      std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  return begin < end ? std::string(begin, end) : std::string();
}

// An unset speak hook turns every message into a no-op.
void say(const ToolReporter& report, const std::string& text) {
  if (report.speak) report.speak(text);
}

// A new, empty file of its own beside `dest` (its name unguessable, made
// without following any link); removed again by the holder unless kept.
class TemporaryFile {
 public:
  // The pattern puts the file in dest's folder so the final rename stays within one filesystem.
  // mkstemp replaces the six X's in place, which is why the name is copied into a writable,
  // NUL-terminated buffer.
  explicit TemporaryFile(const fs::path& dest) {
    std::string pattern =
        (dest.parent_path() / ("." + dest.filename().string() + ".download-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0)
      throw std::runtime_error("Cannot create a file in " + dest.parent_path().string() + ": " +
                               std::strerror(errno));
    ::close(fd);
    // The descriptor is already closed, so the file is held only by name and the download writes
    // to it by path.
    path_ = name.data();
  }
  // Also removes the same name with ".part" appended; errors are ignored so the destructor never
  // throws.
  ~TemporaryFile() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
    fs::path partial = path_;
    partial += ".part";
    fs::remove(partial, ec);
  }
  // Not copyable, so exactly one holder removes the file.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const fs::path& path() const { return path_; }
  // Clearing the path disarms the destructor; it is called only after the file has been renamed
  // into place.
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

// A body that is not valid JSON makes parse throw, and that exception reaches the caller's catch.
nlohmann::json get_json(HttpClient& client, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(30);
  HttpResponse response = client.send(request);
  return nlohmann::json::parse(response.body);
}

std::string get_text(HttpClient& client, const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.timeout = std::chrono::seconds(30);
  return client.send(request).body;
}

// Returns the download address of the first asset with this exact name and a string address; any
// other release shape gives nullopt.
std::optional<std::string> asset_url(const nlohmann::json& release, const std::string& name) {
  if (!release.is_object() || !release.contains("assets") || !release["assets"].is_array())
    return std::nullopt;
  for (const auto& asset : release["assets"])
    if (asset.is_object() && asset.value("name", "") == name && asset.contains("browser_download_url") &&
        asset["browser_download_url"].is_string())
      return asset["browser_download_url"].get<std::string>();
  return std::nullopt;
}

// The digest the release publishes for the asset: its checksum file, else
// the "sha256:" digest of the asset's own record.
std::string published_digest(HttpClient& client, const nlohmann::json& release, const std::string& name) {
  // When a checksum asset is published it decides alone: if it does not list the asset, the call
  // throws instead of falling back to the asset record's digest.
  if (auto sums = asset_url(release, kChecksumAsset)) {
    if (auto digest = digest_in_checksums(get_text(client, *sums), name)) return *digest;
    throw std::runtime_error(std::string(kChecksumAsset) + " does not list " + name);
  }
  for (const auto& asset : release.value("assets", nlohmann::json::array()))
    if (asset.is_object() && asset.value("name", "") == name && asset.contains("digest") &&
        asset["digest"].is_string()) {
      std::string digest = asset["digest"].get<std::string>();
      // Only a "sha256:"-prefixed digest counts; the seven-character prefix is dropped and the
      // rest is returned as written.
      if (digest.rfind("sha256:", 0) == 0) return digest.substr(7);
    }
  // Having no usable digest is an error, so the caller stops before installing a file it cannot
  // verify.
  throw std::runtime_error("the release publishes no checksum for " + name);
}

}  // namespace

std::string release_service_base(const Config& prefs) {
  // A blank or whitespace-only setting falls back to kDefaultReleaseService.
  std::string base = trimmed(prefs.get<std::string>("release_service_url", ""));
  if (base.empty()) base = kDefaultReleaseService;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes have been stripped so that appending "/repos/..." gives a single slash:
  // "base//" becomes "base".
  return base;
}

YtdlpAsset ytdlp_asset() {
  return {"yt-dlp", "yt-dlp"};
}

fs::path ytdlp_target(const std::string& field_text, const fs::path& confpath) {
  const std::string typed = trimmed(field_text);
  std::error_code ec;
  // The typed path is used only when it names an existing regular file; empty text or a missing
  // path falls back to the file name inside confpath.
  if (!typed.empty() && fs::is_regular_file(typed, ec)) return typed;
  return confpath / ytdlp_asset().file_name;
}

std::optional<std::string> digest_in_checksums(const std::string& checksums, const std::string& asset) {
  std::istringstream lines(checksums);
  std::string line;
  while (std::getline(lines, line)) {
    // Drops a CR so checksum files with CRLF line ends still match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto space = line.find_first_of(" \t");
    if (space == std::string::npos) continue;
    std::string digest = line.substr(0, space);
    // Lines follow the "<digest> <name>" layout, where a leading "*" on the name marks binary mode
    // as in sha256sum output; the name is compared after trimming and dropping that mark.
    std::string name = trimmed(line.substr(space));
    if (!name.empty() && name.front() == '*') name.erase(0, 1);
    // A SHA-256 digest is 64 hex characters, so shorter or longer entries are skipped; the first
    // valid matching line wins.
    if (name != asset || digest.size() != 64) continue;
    if (!std::all_of(digest.begin(), digest.end(), [](unsigned char c) { return std::isxdigit(c); }))
      continue;
    // Lowercased so it compares equal to the lowercase output of sha256_hex_of_file.
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return digest;
  }
  return std::nullopt;
}

std::string sha256_hex_of_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + file.filename().string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  std::vector<char> buffer(8192);
  // The last read is short and sets failbit, but gcount still holds its byte count, so those bytes
  // are hashed before the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0)
      EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes two lowercase hex digits, high nibble first, so SHA-256's 32 bytes give 64
  // characters.
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

void download_ytdlp(HttpClient& client, const std::string& service_base, const fs::path& dest,
                    const ToolReporter& report) {
  say(report, "Downloading yt-dlp...");
  const YtdlpAsset asset = ytdlp_asset();
  try {
    const nlohmann::json release = get_json(client, service_base + "/repos/yt-dlp/yt-dlp/releases/latest");
    const auto url = asset_url(release, asset.asset_name);
    // A release without the asset is reported and leaves dest untouched.
    if (!url) {
      say(report, "Could not find " + asset.asset_name + " in latest release");
      return;
    }
    std::error_code ec;
    // A symbolic link at dest is refused here, before downloading, and checked again just before
    // the rename; a link found at either point is left in place.
    if (fs::is_symlink(dest, ec))
      throw std::runtime_error(dest.string() + " is a symbolic link; it is left as it is");
    if (!dest.parent_path().empty()) fs::create_directories(dest.parent_path());
    TemporaryFile temporary(dest);
    DownloadOptions options;
    options.timeout = std::chrono::seconds(120);
    // The asset goes into the temporary file; any throw from here on lets TemporaryFile's
    // destructor remove it.
    download_file_to(client, *url, temporary.path(), {}, options);
    // The digest is fetched after the download, and the file is not made executable or moved until
    // it matches.
    const std::string expected = published_digest(client, release, asset.asset_name);
    if (sha256_hex_of_file(temporary.path()) != expected)
      throw std::runtime_error("the download does not match its published SHA-256 checksum");
    // Executable bits are set on the verified temporary file, so the renamed file is ready to run.
    if (::chmod(temporary.path().c_str(), 0755) != 0)
      throw std::runtime_error("Cannot make " + dest.filename().string() +
                               " executable: " + std::strerror(errno));
    if (fs::is_symlink(dest, ec))
      throw std::runtime_error(dest.string() + " is a symbolic link; it is left as it is");
    // Renaming within the folder replaces dest in one step; keep() follows so the destructor does
    // not delete the installed file.
    fs::rename(temporary.path(), dest);
    temporary.keep();
    say(report, "yt-dlp downloaded successfully");
  } catch (const std::exception& error) {
    say(report, std::string("Download failed: ") + error.what());
  }
}

void download_or_update_ytdlp(HttpClient& client, const std::string& service_base, const fs::path& target,
                              const UpdateRunner& run, const ToolReporter& report) {
  try {
    std::error_code ec;
    if (fs::exists(target, ec)) {
      say(report, "Updating yt-dlp...");
      // The existing executable gets the "-U" argument with a 60-second limit, and only exit
      // status 0 counts as updated.
      const int status = run(target, {"-U"}, std::chrono::seconds(60));
      if (status == 0) {
        say(report, "yt-dlp updated successfully");
        return;
      }
      say(report, "Update failed, downloading fresh copy...");
    }
    // Reached for a missing target or a failed update. download_ytdlp reports its own failures, so
    // the catch below mainly sees errors from the update run.
    download_ytdlp(client, service_base, target, report);
  } catch (const std::exception& error) {
    if (report.error_box) report.error_box(std::string("Error: ") + error.what(), "yt-dlp Download");
  }
}

std::vector<fs::path> system_library_dirs() {
  return {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib",
          "/usr/local/lib"};
}

std::optional<fs::path> find_system_libvlc(const std::vector<fs::path>& lib_dirs) {
  for (const auto& dir : lib_dirs) {
    std::error_code ec;
    // Returns the folder holding libvlc.so.5, not the library's own path; folders are tried in
    // list order.
    if (fs::exists(dir / "libvlc.so.5", ec)) return dir;
  }
  return std::nullopt;
}

std::optional<fs::path> find_existing_vlc(const fs::path& vlc_folder, const std::vector<fs::path>& lib_dirs) {
  std::error_code ec;
  // A given folder wins whenever it is a directory, whatever it contains; otherwise the system
  // folders are searched.
  if (!vlc_folder.empty() && fs::is_directory(vlc_folder, ec)) return vlc_folder;
  return find_system_libvlc(lib_dirs);
}

void download_vlc(const fs::path& vlc_folder, const std::vector<fs::path>& lib_dirs,
                  const ToolReporter& report) {
  if (auto found = find_existing_vlc(vlc_folder, lib_dirs)) {
    say(report, "VLC is already available at " + found->string());
    return;
  }
  // Nothing is downloaded: when no VLC is found, the reason is both spoken and shown in an error
  // box, each only if its hook is set.
  const std::string reason =
      "no VLC libraries are offered for this system; install VLC with its package manager";
  say(report, "VLC download failed: " + reason);
  if (report.error_box) report.error_box("Error downloading VLC: " + reason, "VLC Download");
}

}  // namespace quelto
