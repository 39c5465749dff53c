/*
 * download_file_to writes an answer into a .part file beside the target and puts it in the
 * target's place only once the transfer is whole, calling the progress function after each whole
 * kDownloadChunkSize and once at the end with the Content-Length total, or zero without one. A
 * failed, timed-out or stopped transfer throws or returns false and leaves any old target as it
 * was and no .part file. download_percent and download_progress_text turn the counts into a capped
 * percent and a megabyte line.
 */
#include "net/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/version.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "support/fake_mastodon.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using test::FakeMastodonServer;
using test::FakeResponse;

struct Report {
  std::uint64_t downloaded, total;
  bool operator==(const Report&) const = default;
};

// The byte at position i is the letter (7i + i/1000) mod 26 counted from a, e.g. i = 1 gives h, so
// misplaced or repeated chunks change the content.
std::string payload_of(std::size_t size) {
  std::string data;
  data.reserve(size);
  for (std::size_t i = 0; i < size; ++i) data.push_back(static_cast<char>('a' + (i * 7 + i / 1000) % 26));
  return data;
}

class DownloadTest : public ::testing::Test {
 protected:
  std::string url(const std::string& path) const { return server_.base_url() + path; }
  fs::path target() const { return home_.root() / "Quelto-update.zip"; }
  fs::path partial() const { return home_.root() / "Quelto-update.zip.part"; }
  DownloadProgressFn recorder() {
    return [this](std::uint64_t downloaded, std::uint64_t total) { reports_.push_back({downloaded, total}); };
  }

  // Members are destroyed in reverse order, so the client goes before the server and the temporary
  // home last.
  test::TempHome home_;
  FakeMastodonServer server_;
  HttpClient client_{user_agent()};
  std::vector<Report> reports_;
};

// Progress is reported per chunk, so the sizes below are built in chunk units.
constexpr std::uint64_t kMiB = kDownloadChunkSize;

TEST_F(DownloadTest, WritesInWholeChunksAndReportsAgainstContentLength) {
  const std::string payload = payload_of(2 * kMiB + kMiB / 2);
  server_.on("GET", "/Quelto.zip", FakeResponse{200, payload, "application/zip", {}});

  EXPECT_TRUE(download_file_to(client_, url("/Quelto.zip"), target(), recorder()));

  EXPECT_EQ(test::read_file(target()), payload);
  EXPECT_FALSE(fs::exists(partial()));
  const std::uint64_t total = payload.size();
  // Two and a half chunks give reports at one and two chunks and a last one at the whole size.
  EXPECT_EQ(reports_, (std::vector<Report>{{kMiB, total}, {2 * kMiB, total}, {total, total}}));
  auto sent = server_.last_request();
  EXPECT_EQ(sent.headers.get("User-Agent"), "Quelto/0.5.0");
}

TEST_F(DownloadTest, WithoutContentLengthTheTotalIsZeroAndTheFileStillCompletes) {
  const std::string payload = payload_of(kMiB + 1000);
  auto stream = server_.on_stream("GET", "/Quelto.zip");
  // Uneven pieces, so chunks are cut across what the network delivers.
  for (std::size_t at = 0; at < payload.size(); at += 300000) stream->push(payload.substr(at, 300000));
  stream->close();

  EXPECT_TRUE(download_file_to(client_, url("/Quelto.zip"), target(), recorder()));

  EXPECT_EQ(test::read_file(target()), payload);
  // Reports come per whole chunk written, not per network piece: one at kMiB and one at the end,
  // each with total 0.
  EXPECT_EQ(reports_, (std::vector<Report>{{kMiB, 0}, {payload.size(), 0}}));
  EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(DownloadTest, AFailedDownloadLeavesTheOldFileAndNoPartialOne) {
  struct Case {
    std::string path;
    std::function<void()> serve;
    bool http_error;
  };
  // A 404 throws HttpError before any report; a connection dropped after kMiB + 5 bytes throws
  // NetworkError. Either way the old file stays.
  std::vector<Case> cases{
      {"/missing.zip", [&] { server_.on("GET", "/missing.zip", FakeResponse::error(404, "Not Found")); },
       true},
      {"/cut-off.zip",
       [&] {
         auto stream = server_.on_stream("GET", "/cut-off.zip");
         stream->push(payload_of(kMiB + 5));
         stream->drop();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    test::write_file(target(), "the old build");
    c.serve();
    reports_.clear();
    if (c.http_error) {
      EXPECT_THROW(download_file_to(client_, url(c.path), target(), recorder()), HttpError);
      EXPECT_TRUE(reports_.empty());
    } else {
      EXPECT_THROW(download_file_to(client_, url(c.path), target(), recorder()), NetworkError);
    }
    EXPECT_EQ(test::read_file(target()), "the old build");
    EXPECT_FALSE(fs::exists(partial()));
  }
}

TEST_F(DownloadTest, ASilentServerTimesOut) {
  server_.on_silent("GET", "/Quelto.zip");
  DownloadOptions options;
  // The one-second time-out ends the wait on a server that never answers, and the failure says it
  // timed out.
  options.timeout = std::chrono::seconds(1);
  try {
    download_file_to(client_, url("/Quelto.zip"), target(), recorder(), options);
    FAIL() << "no time-out";
  } catch (const NetworkError& e) {
    EXPECT_TRUE(e.timed_out()) << e.what();
  }
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(partial()));
  server_.release_silent();
}

TEST_F(DownloadTest, AStopEndsTheTransferAndRemovesThePartialFile) {
  auto stream = server_.on_stream("GET", "/Quelto.zip");
  stream->push(payload_of(kMiB + 10));
  std::stop_source stop;
  DownloadOptions options;
  options.stop = stop.get_token();
  std::jthread stopper([&] {
    // The stop is asked only once the server holds the connection, so it hits a transfer in
    // flight; download_file_to then returns false instead of throwing.
    ASSERT_TRUE(stream->wait_for_connections(1));
    stop.request_stop();
  });
  EXPECT_FALSE(download_file_to(client_, url("/Quelto.zip"), target(), recorder(), options));
  stopper.join();
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(partial()));
  stream->close();
}

TEST(DownloadProgressTest, PercentNeverPassesAHundred) {
  struct Case {
    std::uint64_t downloaded, total;
    std::optional<int> percent;
  };
  // huge is 2^62, so huge times 100 would not fit in 64 bits; the expected 50 and 100 need the
  // percent found without that overflow. A zero total gives no percent, and 1 of 3 rounds down to
  // 33.
  const std::uint64_t huge = std::uint64_t{1} << 62;
  for (const auto& c : std::vector<Case>{{0, 0, std::nullopt},
                                         {5 * kMiB, 0, std::nullopt},
                                         {0, 100, 0},
                                         {1, 3, 33},
                                         {99, 100, 99},
                                         {100, 100, 100},
                                         {150, 100, 100},
                                         {huge, 2 * huge, 50},
                                         {2 * huge, huge, 100}}) {
    SCOPED_TRACE(std::to_string(c.downloaded) + "/" + std::to_string(c.total));
    EXPECT_EQ(download_percent(c.downloaded, c.total), c.percent);
  }
}

TEST(DownloadProgressTest, TextInMegabytesWithOneDecimal) {
  EXPECT_EQ(download_progress_text(kMiB + kMiB / 2, 10 * kMiB), "Downloading: 1.5 MB / 10.0 MB");
  // 123456 bytes show as 0.1 MB.
  EXPECT_EQ(download_progress_text(0, 123456), "Downloading: 0.0 MB / 0.1 MB");
}

}  // namespace
}  // namespace quelto
