/*
 * Tests extract_stream_url, extraction_request, find_ytdlp and is_trusted_program_file against
 * fake yt-dlp shell scripts written into a temporary home. Each fake appends its arguments, one
 * per line, to args.log and then runs a tail chosen by the test. That lets a test check both the
 * exact command line and how printed output, errors, exit codes and time limits become a returned
 * address and spoken text. The lookup test builds candidate folders one by one and changes file
 * modes to show which candidate wins and which are refused.
 */
#include "sound/stream_extraction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto::sound {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes an executable shell script. The mode defaults to 0755 so the trust checks accept it; the
// lookup test shows that group-writable and world-writable copies are refused.
fs::path write_program(const fs::path& file, const std::string& body, mode_t mode = 0755) {
  fs::create_directories(file.parent_path());
  test::write_file(file, "#!/bin/sh\n" + body);
  ::chmod(file.c_str(), mode);
  return file;
}

// Reads /proc/PID/stat, where the state letter follows the last ')' and one space. Searching from
// the end stops a ')' inside the command name from misleading the parse. A missing entry and a
// zombie ('Z') both count as not alive.
bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

class StreamExtraction : public ::testing::Test {
 protected:
  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  fs::path log_ = home_.root() / "args.log";

  // A fake yt-dlp that writes each argument on a line of its log.
  ExtractionSetup fake(const std::string& then) {
    ExtractionSetup setup;
    // Single quotes keep the shell from splitting the log path, and printf '%s\n' writes each
    // argument as it is, even one that starts with a dash.
    setup.program =
        write_program(home_.root() / "bin" / "yt-dlp",
                      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log_.string() + "'; done\n" + then);
    return setup;
  }
};

TEST_F(StreamExtraction, ArgumentsEndWithTheAddressAfterADoubleDash) {
  ExtractionSetup setup =
      fake("echo '  https://cdn.example/audio.m4a'\necho 'https://cdn.example/video.mp4'\n");
  const fs::path cookies = home_.root() / "cookies.txt";
  test::write_file(cookies, "# cookies\n");
  setup.cookies_path = cookies.string();
  // The page address contains '-o;x', and the expected log puts it after '--', the last argument,
  // apart from the options before it.
  const std::string page = "https://www.youtube.com/watch?v=-o;x";
  EXPECT_EQ(extract_stream_url(page, setup), "https://cdn.example/audio.m4a");
  EXPECT_EQ(test::read_file(log_), "-f\nbestaudio/best\n-g\n--no-playlist\n--no-warnings\n-q\n--cookies\n" +
                                       cookies.string() + "\n--\n" + page + "\n");
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Extracting audio..."}));
}

TEST_F(StreamExtraction, AMissingCookiesFileIsLeftOut) {
  ExtractionSetup setup = fake("echo https://cdn.example/a\n");
  // A cookies path that does not exist drops both --cookies and its value; every other argument
  // stays as before.
  setup.cookies_path = (home_.root() / "none.txt").string();
  extract_stream_url("https://youtu.be/abc", setup);
  EXPECT_EQ(test::read_file(log_),
            "-f\nbestaudio/best\n-g\n--no-playlist\n--no-warnings\n-q\n--\nhttps://youtu.be/abc\n");
}

TEST_F(StreamExtraction, FailuresAreSpokenAndTheAddressIsKept) {
  struct Case {
    std::string body;
    std::vector<std::string> said;
  };
  // 150 characters of error text are spoken cut to their first 100, after the 'yt-dlp error: '
  // prefix; the first case shows the surrounding spaces are trimmed.
  const std::string long_error(150, 'e');
  const Case cases[] = {
      {"echo '  ERROR: Video unavailable  ' >&2\nexit 1\n",
       {"Extracting audio...", "yt-dlp error: ERROR: Video unavailable"}},
      {"echo " + long_error + " >&2\nexit 1\n",
       {"Extracting audio...", "yt-dlp error: " + std::string(100, 'e')}},
      // A success with nothing printed, and a failure with nothing said.
      {"exit 0\n", {"Extracting audio..."}},
      {"exit 2\n", {"Extracting audio..."}},
      // Anything but a web address is never played.
      {"echo '--exec=rm'\n", {"Extracting audio..."}},
  };
  for (const auto& c : cases) {
    speech_->clear();
    ExtractionSetup setup = fake(c.body);
    // Every case returns the page address unchanged, so playback falls back to the original link
    // whatever went wrong.
    EXPECT_EQ(extract_stream_url("https://youtu.be/abc", setup), "https://youtu.be/abc") << c.body;
    EXPECT_EQ(speech_->texts(), c.said) << c.body;
  }
}

TEST_F(StreamExtraction, AProgramThatCannotRun) {
  ExtractionSetup setup;
  // The path points into a folder that does not exist, so starting the program fails and the
  // system's error text is spoken after the fixed prefix.
  setup.program = home_.root() / "missing" / "yt-dlp";
  EXPECT_EQ(extract_stream_url("https://youtu.be/abc", setup), "https://youtu.be/abc");
  EXPECT_EQ(speech_->texts(),
            (std::vector<std::string>{"Extracting audio...",
                                      "Could not extract stream URL: No such file or directory"}));
}

TEST_F(StreamExtraction, TheTimeLimitEndsItLeavingNoProcess) {
  const fs::path pid_file = home_.root() / "pid";
  // The fake records its shell's pid and then sleeps far past the 600 ms limit.
  ExtractionSetup setup = fake("echo $$ > '" + pid_file.string() + "'\nsleep 60\n");
  setup.time_limit = 600ms;
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(extract_stream_url("https://youtu.be/abc", setup), "https://youtu.be/abc");
  // Five seconds leaves room for the kill on a slow machine while still proving that the 60 s
  // sleep was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(speech_->texts(),
            (std::vector<std::string>{"Extracting audio...",
                                      "Timed out extracting stream URL (yt-dlp took too long)"}));
  const pid_t pid = std::stoi(test::read_file(pid_file));
  // The recorded shell must be gone or at most a zombie, which shows the time limit ended it
  // rather than leaving it running.
  EXPECT_FALSE(process_alive(pid));
}

TEST_F(StreamExtraction, OtherAddressesAndNoProgramPassUnchangedInSilence) {
  ExtractionSetup setup = fake("echo https://cdn.example/a\n");
  // Addresses outside the handled hosts come back as they are without running the fake;
  // 'notyoutube.com' shows that a host merely ending in the handled name does not match. A setup
  // with no program does the same even for a handled address, and the absence of speech and of
  // args.log confirms nothing ran.
  EXPECT_EQ(extract_stream_url("https://example.com/song.mp3", setup), "https://example.com/song.mp3");
  EXPECT_EQ(extract_stream_url("https://notyoutube.com/watch", setup), "https://notyoutube.com/watch");
  ExtractionSetup none;
  EXPECT_EQ(extract_stream_url("https://youtu.be/abc", none), "https://youtu.be/abc");
  EXPECT_TRUE(speech_->texts().empty());
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(StreamExtraction, TheDenoFolderLeadsThePath) {
  const fs::path deno = write_program(home_.root() / "deno" / "deno", "exit 0\n");
  ExtractionSetup setup;
  setup.program = "/bin/true";
  setup.deno_path = deno.string();
  // The request starts from the base environment passed in: deno's folder goes before its PATH,
  // and DENO_DIR and DENO_INSTALL_ROOT point into that folder.
  ProcessRequest request = extraction_request(setup, "https://youtu.be/a", {{"PATH", "/usr/bin"}});
  ASSERT_TRUE(request.environment);
  EXPECT_EQ(request.environment->at("PATH"), deno.parent_path().string() + ":/usr/bin");
  EXPECT_EQ(request.environment->at("DENO_DIR"), (deno.parent_path() / ".deno").string());
  EXPECT_EQ(request.environment->at("DENO_INSTALL_ROOT"), deno.parent_path().string());
  // A folder names itself; variables already set stay.
  setup.deno_path = deno.parent_path().string();
  request = extraction_request(setup, "https://youtu.be/a", {{"DENO_DIR", "/mine"}});
  // With no PATH in the base, PATH becomes the folder alone.
  EXPECT_EQ(request.environment->at("PATH"), deno.parent_path().string());
  EXPECT_EQ(request.environment->at("DENO_DIR"), "/mine");
  // A folder that does not exist changes nothing.
  setup.deno_path = (home_.root() / "nowhere").string();
  request = extraction_request(setup, "https://youtu.be/a", {{"PATH", "/usr/bin"}});
  EXPECT_EQ(*request.environment, (Environment{{"PATH", "/usr/bin"}}));
}

TEST_F(StreamExtraction, LookupOrderAndTrust) {
  const fs::path config = home_.root() / "conf";
  const fs::path program = home_.root() / "prog";
  const fs::path on_path = home_.root() / "path";
  // Fields in order: preference path, search path, configuration folder, program folder. Nothing
  // exists yet, so nothing is found.
  YtdlpPlaces places{"", on_path.string(), config, program};
  EXPECT_EQ(find_ytdlp(places), std::nullopt);

  // Beside the program, then the configuration folder before it.
  write_program(program / "yt-dlp", "exit 0\n");
  EXPECT_EQ(find_ytdlp(places), program / "yt-dlp");
  write_program(config / "yt-dlp", "exit 0\n");
  EXPECT_EQ(find_ytdlp(places), config / "yt-dlp");
  // The packaged one on the search path before both.
  write_program(on_path / "yt-dlp", "exit 0\n");
  EXPECT_EQ(find_ytdlp(places), on_path / "yt-dlp");
  // The preference before everything, when it names an executable file.
  const fs::path chosen = write_program(home_.root() / "chosen" / "my-yt-dlp", "exit 0\n");
  places.preference_path = chosen.string();
  EXPECT_EQ(find_ytdlp(places), chosen);
  // A preference that names a missing file is ignored, and the next candidate wins.
  places.preference_path = (home_.root() / "chosen" / "missing").string();
  EXPECT_EQ(find_ytdlp(places), on_path / "yt-dlp");

  // Files the program would run from its own folders must be the user's
  // and writable by nobody else.
  fs::remove(on_path / "yt-dlp");
  places.preference_path.clear();
  ::chmod((config / "yt-dlp").c_str(), 0775);
  // Group write access (0775) makes the configuration copy untrusted, so lookup moves on to the
  // program folder.
  EXPECT_FALSE(is_trusted_program_file(config / "yt-dlp"));
  EXPECT_EQ(find_ytdlp(places), program / "yt-dlp");
  ::chmod((program / "yt-dlp").c_str(), 0757);
  // With the program copy world-writable too and the search-path copy removed, no candidate
  // remains.
  EXPECT_EQ(find_ytdlp(places), std::nullopt);
  ::chmod((config / "yt-dlp").c_str(), 0755);
  EXPECT_TRUE(is_trusted_program_file(config / "yt-dlp"));
  // A link is not taken, even to a trusted file.
  fs::remove(config / "yt-dlp");
  fs::create_symlink(program / "yt-dlp", config / "yt-dlp");
  ::chmod((program / "yt-dlp").c_str(), 0755);
  EXPECT_FALSE(is_trusted_program_file(config / "yt-dlp"));
  EXPECT_EQ(find_ytdlp(places), program / "yt-dlp");
  // Giving a file another owner needs root, so this case runs only as root.
  if (::geteuid() == 0) {
    // Another owner's file.
    ASSERT_EQ(::chown((program / "yt-dlp").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(is_trusted_program_file(program / "yt-dlp"));
  }
}

}  // namespace
}  // namespace quelto::sound
