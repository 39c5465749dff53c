#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace quelto {

class HttpClient;

// Downloads are written and reported in pieces of this size.
inline constexpr std::uint64_t kDownloadChunkSize = 1024 * 1024;
// A download gives up when the server has sent nothing for this long (or
// cannot be reached in it). A slow but steady transfer is never cut off.
inline constexpr std::chrono::milliseconds kDownloadTimeout{30000};

// Called after each piece written: bytes so far and the size the server
// announced (Content-Length), 0 when it announced none.
using DownloadProgressFn = std::function<void(std::uint64_t downloaded, std::uint64_t total)>;

struct DownloadOptions {
  std::chrono::milliseconds timeout = kDownloadTimeout;
  // Ends the transfer early; the partial file is removed.
  std::stop_token stop;
};

// Fetches `url` into `dest_path` through `client` (made with the
// program's User-Agent). The bytes go to a temporary file beside
// it ("<name>.part"), renamed over `dest_path` only once the whole answer
// has arrived, so a failed or stopped download never leaves a truncated
// file under the real name and never harms one already there. Returns
// false when stopped; raises HttpError for a failure status, NetworkError
// for a transport failure or time-out, std::runtime_error when the file
// cannot be written.
bool download_file_to(HttpClient& client, const std::string& url, const std::filesystem::path& dest_path,
                      const DownloadProgressFn& progress_callback = {}, const DownloadOptions& options = {});

// The share done in whole percent, never above 100 even when the server
// sends more than it announced; nothing when no size was announced.
std::optional<int> download_percent(std::uint64_t downloaded, std::uint64_t total);
// "Downloading: 1.5 MB / 10.0 MB" (a megabyte being 1,048,576 bytes).
std::string download_progress_text(std::uint64_t downloaded, std::uint64_t total);

}  // namespace quelto
