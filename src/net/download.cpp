#include "net/download.h"

#include <fmt/format.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "net/http_client.h"

namespace quelto {

namespace fs = std::filesystem;

namespace {

// Collects what the client hands over and writes it out a full piece at a
// time, so the file and the progress move in steps of kDownloadChunkSize.
class ChunkWriter {
 public:
  ChunkWriter(const fs::path& partial, const DownloadProgressFn& progress)
      : partial_(partial), progress_(progress), out_(partial, std::ios::binary | std::ios::trunc) {
    if (!out_) fail();
    pending_.reserve(2 * kDownloadChunkSize);
  }

  void take(std::string_view data) { pending_.append(data); }

  // The client reports after each piece it handed over, with the size the
  // server announced: the moment to write out every full chunk.
  void after_piece(std::optional<std::uint64_t> total) {
    if (total) total_ = *total;
    std::size_t start = 0;
    while (pending_.size() - start >= kDownloadChunkSize) {
      write(std::string_view(pending_).substr(start, kDownloadChunkSize));
      start += kDownloadChunkSize;
    }
    pending_.erase(0, start);
  }

  // Writes what is left and closes the file.
  void finish() {
    if (!pending_.empty()) write(pending_);
    pending_.clear();
    out_.close();
    if (!out_) fail();
  }

  void abandon() { out_.close(); }

 private:
  void write(std::string_view chunk) {
    out_.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out_) fail();
    downloaded_ += chunk.size();
    if (progress_) progress_(downloaded_, total_);
  }

  [[noreturn]] void fail() const {
    throw std::runtime_error("Cannot write " + partial_.filename().string() + ": " + std::strerror(errno));
  }

  fs::path partial_;
  const DownloadProgressFn& progress_;
  std::ofstream out_;
  std::string pending_;
  std::uint64_t downloaded_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace

bool download_file_to(HttpClient& client, const std::string& url, const fs::path& dest_path,
                      const DownloadProgressFn& progress_callback, const DownloadOptions& options) {
  HttpRequest request;
  request.url = url;
  // No limit on the whole transfer: a large file on a slow line may take
  // minutes. What is limited is silence: no connection, or no byte, for
  // the time-out.
  request.timeout = std::chrono::milliseconds(0);
  request.connect_timeout = options.timeout;
  request.idle_timeout =
      std::max(std::chrono::seconds(1), std::chrono::duration_cast<std::chrono::seconds>(options.timeout));

  fs::path partial = dest_path;
  partial += ".part";
  std::error_code ignored;
  std::optional<ChunkWriter> writer;
  try {
    writer.emplace(partial, progress_callback);
    HttpResponse response = client.download(
        request, [&](std::string_view chunk) { writer->take(chunk); },
        [&](std::uint64_t, std::optional<std::uint64_t> total) { writer->after_piece(total); }, options.stop);
    if (response.stopped) {
      writer->abandon();
      fs::remove(partial, ignored);
      return false;
    }
    writer->finish();
    fs::rename(partial, dest_path);
    return true;
  } catch (...) {
    if (writer) writer->abandon();
    fs::remove(partial, ignored);
    throw;
  }
}

std::optional<int> download_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  if (downloaded >= total) return 100;
  // downloaded < total here, so the product cannot pass 100 * total; done
  // in long double to stay clear of overflow for very large sizes.
  return static_cast<int>(static_cast<long double>(downloaded) * 100 / static_cast<long double>(total));
}

std::string download_progress_text(std::uint64_t downloaded, std::uint64_t total) {
  constexpr double kMegabyte = 1024.0 * 1024.0;
  return fmt::format("Downloading: {:.1f} MB / {:.1f} MB", static_cast<double>(downloaded) / kMegabyte,
                     static_cast<double>(total) / kMegabyte);
}

}  // namespace quelto
