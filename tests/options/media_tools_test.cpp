// Fetching and updating yt-dlp against a release service on 127.0.0.1, the
// digest check, the update run and the VLC look-up.
#include "options/media_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/version.h"
#include "net/http_client.h"
#include "support/fake_mastodon.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// The asset: a small script standing in for yt-dlp.
const std::string kScript = "#!/bin/sh\necho fake yt-dlp \"$@\"\nexit 0\n";
// Its SHA-256 (sha256sum of the text above).
std::string script_digest(const fs::path& scratch) {
  // Writes kScript to the scratch path and hashes it with the function under test, so the listed
  // digest always matches the body the fake server serves; tests that need a mismatch pass another
  // digest instead.
  test::write_file(scratch, kScript);
  return sha256_hex_of_file(scratch);
}

// Each test gets a fresh temporary home, a fake server on loopback, a client sending the program's
// user agent, and two vectors that record what the reporter spoke and which error boxes it raised.
class MediaTools : public ::testing::Test {
 protected:
  // A release holding the asset and its checksum file.
  void serve_release(const std::string& listed_digest, bool with_asset = true) {
    // Passing with_asset false drops only the exact "yt-dlp" entry and keeps "yt-dlp.exe", so the
    // code under test must match the asset name exactly rather than take a similar one.
    nlohmann::json assets = nlohmann::json::array();
    if (with_asset)
      assets.push_back({{"name", "yt-dlp"}, {"browser_download_url", server_.base_url() + "/dl/yt-dlp"}});
    assets.push_back(
        {{"name", "yt-dlp.exe"}, {"browser_download_url", server_.base_url() + "/dl/yt-dlp.exe"}});
    assets.push_back(
        {{"name", "SHA2-256SUMS"}, {"browser_download_url", server_.base_url() + "/dl/SHA2-256SUMS"}});
    server_.on("GET", "/repos/yt-dlp/yt-dlp/releases/latest",
               test::FakeResponse::json({{"tag_name", "2026.12.01"}, {"assets", assets}}));
    test::FakeResponse script;
    script.body = kScript;
    script.content_type = "application/octet-stream";
    server_.on("GET", "/dl/yt-dlp", script);
    test::FakeResponse sums;
    // The decoy yt-dlp.exe line comes first, so a lookup that took the first line, or matched
    // names by prefix, would pick the wrong digest; only the yt-dlp line carries listed_digest.
    sums.body = std::string(64, 'a') + "  yt-dlp.exe\n" + listed_digest + "  yt-dlp\n";
    sums.content_type = "text/plain";
    server_.on("GET", "/dl/SHA2-256SUMS", sums);
  }

  ToolReporter reporter() {
    ToolReporter report;
    // The lambdas capture this, so the returned reporter must not be used after the fixture is
    // destroyed.
    report.speak = [this](const std::string& text) { spoken_.push_back(text); };
    report.error_box = [this](const std::string& text, const std::string& title) {
      // Boxes are stored as "title: text", which is the shape the time-out test compares against.
      boxes_.push_back(title + ": " + text);
    };
    return report;
  }

  // The default install path: config_folder/yt-dlp, used whenever no existing program is given.
  fs::path target() const { return home_.config_folder() / "yt-dlp"; }

  test::TempHome home_;
  test::FakeMastodonServer server_;
  HttpClient client_{user_agent()};
  std::vector<std::string> spoken_;
  std::vector<std::string> boxes_;
};

TEST_F(MediaTools, AVerifiedDownloadIsPutInPlaceExecutable) {
  serve_release(script_digest(home_.root() / "scratch"));
  download_ytdlp(client_, server_.base_url(), target(), reporter());
  EXPECT_THAT(spoken_, ElementsAre("Downloading yt-dlp...", "yt-dlp downloaded successfully"));
  ASSERT_TRUE(fs::is_regular_file(target()));
  EXPECT_EQ(test::read_file(target()), kScript);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits, so the check demands exactly rwxr-xr-x.
  struct stat info {};
  ASSERT_EQ(stat(target().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // Nothing else is left in the folder.
  int files = 0;
  // The count must be exactly 1, the target itself, so a staging file left behind in the folder
  // would fail the test.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home_.config_folder())) ++files;
  EXPECT_EQ(files, 1);
  // Both calls carry the program's User-Agent.
  for (const auto& request : server_.requests()) EXPECT_EQ(request.headers.get("User-Agent"), user_agent());
}

TEST_F(MediaTools, AWrongChecksumRemovesTheDownloadAndKeepsTheOldFile) {
  // Any digest that differs from the script's makes verification fail after the body has been
  // downloaded.
  serve_release(std::string(64, '0'));
  fs::create_directories(home_.config_folder());
  // An old copy is written first so the test can show that a failed check leaves it byte for byte
  // unchanged.
  test::write_file(target(), "old copy");
  download_ytdlp(client_, server_.base_url(), target(), reporter());
  ASSERT_EQ(spoken_.size(), 2u);
  EXPECT_EQ(spoken_[1], "Download failed: the download does not match its published SHA-256 checksum");
  EXPECT_EQ(test::read_file(target()), "old copy");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home_.config_folder())) ++files;
  EXPECT_EQ(files, 1) << "the temporary file is gone";
}

TEST_F(MediaTools, AReleaseWithoutTheAssetOrChecksumWritesNothing) {
  // With the yt-dlp asset missing from the release, the run stops after the release lookup and
  // creates no target.
  serve_release(script_digest(home_.root() / "scratch"), /*with_asset=*/false);
  download_ytdlp(client_, server_.base_url(), target(), reporter());
  EXPECT_THAT(spoken_, ElementsAre("Downloading yt-dlp...", "Could not find yt-dlp in latest release"));
  EXPECT_FALSE(fs::exists(target()));

  // A checksum file that does not list the asset is no digest at all.
  spoken_.clear();
  // serve_release registers every route again; the sums route registered just below replaces its
  // body, as the expected message shows.
  serve_release(script_digest(home_.root() / "scratch"));
  test::FakeResponse sums;
  sums.body = std::string(64, 'a') + "  yt-dlp.exe\n";
  server_.on("GET", "/dl/SHA2-256SUMS", sums);
  download_ytdlp(client_, server_.base_url(), target(), reporter());
  EXPECT_THAT(spoken_,
              ElementsAre("Downloading yt-dlp...", "Download failed: SHA2-256SUMS does not list yt-dlp"));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(MediaTools, AFailedReleaseRequestIsSpoken) {
  // Only the "Download failed: " prefix is pinned below, so the text after it may vary with the
  // HTTP error.
  server_.on("GET", "/repos/yt-dlp/yt-dlp/releases/latest", test::FakeResponse::error(503, "down"));
  download_ytdlp(client_, server_.base_url(), target(), reporter());
  ASSERT_EQ(spoken_.size(), 2u);
  // rfind(prefix, 0) can only match at position 0, so comparing the result with 0 is a starts-with
  // test.
  EXPECT_EQ(spoken_[1].rfind("Download failed: ", 0), 0u) << spoken_[1];
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(MediaTools, ASymbolicLinkIsNeverReplaced) {
  serve_release(script_digest(home_.root() / "scratch"));
  fs::create_directories(home_.config_folder());
  test::write_file(home_.root() / "elsewhere", "keep me");
  // The target is a symbolic link to a file outside the config folder; the download must fail and
  // leave both the link and the file it points to as they were.
  fs::create_symlink(home_.root() / "elsewhere", target());
  download_ytdlp(client_, server_.base_url(), target(), reporter());
  ASSERT_EQ(spoken_.size(), 2u);
  EXPECT_EQ(spoken_[1].rfind("Download failed: ", 0), 0u);
  EXPECT_TRUE(fs::is_symlink(target()));
  EXPECT_EQ(test::read_file(home_.root() / "elsewhere"), "keep me");
}

TEST_F(MediaTools, AnExistingProgramIsUpdatedWithDashUAndDownloadedAfreshOnlyWhenThatFails) {
  serve_release(script_digest(home_.root() / "scratch"));
  fs::create_directories(home_.config_folder());
  const fs::path existing = home_.root() / "bin" / "yt-dlp";
  fs::create_directories(existing.parent_path());
  test::write_file(existing, "#!/bin/sh\nexit 0\n");
  fs::permissions(existing, fs::perms::owner_all);
  // The configured path is trimmed of surrounding spaces and kept when it names an existing file;
  // a path to a missing file falls back to config_folder/yt-dlp.
  EXPECT_EQ(ytdlp_target(" " + existing.string() + " ", home_.config_folder()), existing);
  EXPECT_EQ(ytdlp_target((home_.root() / "missing").string(), home_.config_folder()), target());

  // The existing script exits 0, so the run with -U counts as an update, and the empty request
  // list shows nothing was fetched.
  download_or_update_ytdlp(client_, server_.base_url(), existing, process_update_runner(), reporter());
  EXPECT_THAT(spoken_, ElementsAre("Updating yt-dlp...", "yt-dlp updated successfully"));
  EXPECT_TRUE(server_.requests().empty());

  spoken_.clear();
  // With exit code 3 the update fails and a fresh download follows; it replaces the program at the
  // existing path, not at the default target.
  test::write_file(existing, "#!/bin/sh\nexit 3\n");
  download_or_update_ytdlp(client_, server_.base_url(), existing, process_update_runner(), reporter());
  EXPECT_THAT(spoken_, ElementsAre("Updating yt-dlp...", "Update failed, downloading fresh copy...",
                                   "Downloading yt-dlp...", "yt-dlp downloaded successfully"));
  EXPECT_EQ(test::read_file(existing), kScript);
}

TEST_F(MediaTools, TheUpdateRunsWithItsArgumentsAndStandardInputClosedAndIsKilledAtItsTimeOut) {
  const fs::path script = home_.root() / "probe";
  const fs::path out = home_.root() / "probe.out";
  // Writes its arguments, then whether standard input gave anything.
  test::write_file(script, "#!/bin/sh\necho \"$#:$1\" > '" + out.string() +
                               "'\nif read line; then echo got >> '" + out.string() + "'; fi\nexit 0\n");
  fs::permissions(script, fs::perms::owner_all);
  // The runner returns the exit code. "1:-U" shows exactly one argument was passed, and the
  // missing "got" line shows that read hit end of input at once.
  EXPECT_EQ(process_update_runner()(script, {"-U"}, std::chrono::seconds(10)), 0);
  EXPECT_EQ(test::read_file(out), "1:-U\n");

  test::write_file(script, "#!/bin/sh\nexec sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  // A one-second time-out must end in runtime_error long before the thirty-second sleep would
  // finish; the ten-second bound leaves room for slow machines.
  EXPECT_THROW(process_update_runner()(script, {"-U"}, std::chrono::seconds(1)), std::runtime_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // A program that cannot be started, and a time-out, come as the box.
  download_or_update_ytdlp(
      client_, server_.base_url(), script, [](auto&&...) -> int { throw std::runtime_error("timed out"); },
      reporter());
  // A runner that throws reaches the error box titled "yt-dlp Download", with "Error: " placed
  // before the exception's message.
  EXPECT_THAT(boxes_, ElementsAre("yt-dlp Download: Error: timed out"));
}

TEST(MediaToolsDigest, ChecksumFilesAndFileDigests) {
  test::TempHome home;
  test::write_file(home.root() / "abc", "abc");
  // The digest of a file is given in lowercase hex.
  EXPECT_EQ(sha256_hex_of_file(home.root() / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The first line uses uppercase hex, a "*" before the name and a CRLF ending; the second lists
  // "x" with a digest field far shorter than 64 characters.
  const std::string sums =
      "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD *yt-dlp\r\nshort  x\n";
  // Both the uppercase form and the CRLF are accepted, and the result comes back as lowercase hex.
  EXPECT_EQ(digest_in_checksums(sums, "yt-dlp"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // "x" is listed but its malformed digest gives no result, and "yt-dlp_macos" must not match the
  // "yt-dlp" line by prefix.
  EXPECT_FALSE(digest_in_checksums(sums, "x"));
  EXPECT_FALSE(digest_in_checksums(sums, "yt-dlp_macos"));
}

TEST(MediaToolsVlc, AVlcFoundSaysWhereAndDownloadsNothing) {
  test::TempHome home;
  const fs::path libs = home.root() / "lib";
  fs::create_directories(libs);
  std::vector<std::string> spoken, boxes;
  ToolReporter report;
  report.speak = [&](const std::string& text) { spoken.push_back(text); };
  report.error_box = [&](const std::string& text, const std::string&) { boxes.push_back(text); };

  // With no install folder and no libvlc in the listed folders, there is one spoken failure and
  // one error box.
  download_vlc(home.root() / "vlc", {libs}, report);
  ASSERT_EQ(spoken.size(), 1u);
  EXPECT_EQ(spoken[0].rfind("VLC download failed: ", 0), 0u);
  EXPECT_EQ(boxes.size(), 1u);

  spoken.clear();
  test::write_file(libs / "libvlc.so.5", "");
  // Library folders are searched in order; the missing "none" folder is passed over, and a
  // libvlc.so.5 in a later folder is enough.
  download_vlc(home.root() / "vlc", {home.root() / "none", libs}, report);
  EXPECT_THAT(spoken, ElementsAre("VLC is already available at " + libs.string()));

  spoken.clear();
  fs::create_directories(home.root() / "vlc");
  // libvlc is still present in libs, yet the install folder is reported, so an existing install
  // folder is checked before the library folders, and no archive is fetched.
  download_vlc(home.root() / "vlc", {libs}, report);
  EXPECT_THAT(spoken, ElementsAre("VLC is already available at " + (home.root() / "vlc").string()));
  EXPECT_FALSE(fs::exists(home.root() / "vlc.zip"));
}

}  // namespace
}  // namespace quelto
