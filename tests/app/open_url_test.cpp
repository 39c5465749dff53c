/*
 * Checks the browser-opening path: which addresses count as web addresses, that launch_browser
 * hands an address to the first xdg-open on PATH as one argument and without any shell reading it,
 * and that Application::open_url speaks aloud when it refuses an address or cannot launch a
 * browser. FakeOpener puts its own script folder at the front of PATH for its lifetime, so it must
 * be built before anything is launched. PATH is restored when it goes out of scope.
 */
#include "app/open_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/application.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {
namespace fs = std::filesystem;

TEST(OpenUrl, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* url;
    bool opens;
  };
  // Only http and https with something after the scheme pass, and the scheme is matched without
  // regard to case. Other schemes, a bare host, an option-like string and the empty string are
  // refused.
  const std::vector<Case> cases = {
      {"https://example.social/@alice/1", true},
      {"http://example.social", true},
      {"HTTPS://Example.Social", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {"--help", false},
      {"", false},
      {"example.social", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.opens) << c.url;
}

// Puts a stand-in xdg-open first on PATH that writes its arguments, one per
// line after their count, to a file.
class FakeOpener {
 public:
  explicit FakeOpener(const fs::path& dir) : dir_(dir), out_(dir / "args.txt") {
    fs::create_directories(dir);
    // The script writes to a .part file and then renames it, so wait_ran never sees a half-written
    // args.txt. The first line is the argument count, so a 1 there shows the address was not
    // split.
    test::write_file(dir / "xdg-open",
                     "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                         out_.string() + ".part' && mv '" + out_.string() + ".part' '" + out_.string() +
                         "'\n");
    chmod((dir / "xdg-open").c_str(), 0755);
    // An unset PATH is saved as empty, and the destructor writes that empty value back.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", old_path_.c_str(), 1); }
  std::string args() const { return test::read_file(out_); }
  // Waits until the opener has written its file.
  bool wait_ran() const {
    // Polls every 5 ms for up to 10 s, because the script runs in its own process after open_url
    // has already returned.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(out_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  fs::path dir_, out_;
  std::string old_path_;
};

TEST(OpenUrl, TheAddressReachesTheOpenerAsOneArgumentWithoutAShell) {
  test::TempHome home;
  FakeOpener opener(home.root() / "bin");
  // The space, semicolon, quotes and $(...) would split the address, or create the owned file, if
  // any shell parsed it.
  const std::string url =
      "https://example.social/search?q=a b;touch \"" + (home.root() / "owned").string() + "\"&x=$(id)";
  auto status = launch_browser(url);
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(status->get(), 0);
  EXPECT_EQ(opener.args(), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(home.root() / "owned"));
}

TEST(OpenUrl, ApplicationRefusesOtherAddressesAloud) {
  test::TempHome home;
  test::ScopedRecordingSpeech speech;
  FakeOpener opener(home.root() / "bin");
  Application app;
  // The refusal is spoken once and nothing reaches the opener. The later size check shows that the
  // accepted address adds no second utterance.
  EXPECT_FALSE(app.open_url("file:///etc/passwd"));
  EXPECT_EQ(speech->texts(), std::vector<std::string>{"Cannot open this address"});
  EXPECT_TRUE(app.open_url("https://example.social"));
  ASSERT_TRUE(opener.wait_ran());
  EXPECT_EQ(opener.args(), "1\nhttps://example.social\n") << "only the web address reached the opener";
  EXPECT_EQ(speech->texts().size(), 1u);
}

TEST(OpenUrl, NoOpenerOnTheSystemIsSaid) {
  test::TempHome home;
  test::ScopedRecordingSpeech speech;
  std::string old_path = std::getenv("PATH");
  // The PATH folder is never created, so no xdg-open can be found. PATH is put back before the
  // assertion, so a failure still leaves it restored.
  setenv("PATH", (home.root() / "empty").c_str(), 1);
  Application app;
  EXPECT_FALSE(app.open_url("https://example.social"));
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(speech->texts(), std::vector<std::string>{"Could not open the browser"});
}

}  // namespace
}  // namespace quelto
