#include "base/speech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "base/logging.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {
namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Speak, SaysThenBraillesWithTheInterruptFlag) {
  test::ScopedRecordingSpeech speech;
  speak("Home");
  speak("Exiting.", true);
  auto said = speech->said();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].text, "Home");
  EXPECT_FALSE(said[0].interrupt);
  EXPECT_EQ(said[1].text, "Exiting.");
  EXPECT_TRUE(said[1].interrupt);
  EXPECT_EQ(speech->brailled(), (std::vector<std::string>{"Home", "Exiting."}));
}

TEST(Speak, CallsFromManyThreadsAllArrive) {
  test::ScopedRecordingSpeech speech;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) speak("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(speech->said().size(), 400u);
  EXPECT_EQ(speech->brailled().size(), 400u);
}

// Reads the recorder module's file until `text` shows up in it.
bool spoken_file_gets(const fs::path& file, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (fs::exists(file, ec) && test::read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(SpeechDispatcher, TheRunningDaemonSpeaksTheTextAndQueuesInOrder) {
  const char* spoken = std::getenv("QUELTO_SPOKEN_FILE");
  if (!std::getenv("SPEECHD_ADDRESS") || !spoken) {
    if (std::getenv("QUELTO_REQUIRE_SPEECH")) FAIL() << "the test session's speech-dispatcher is missing";
    GTEST_SKIP() << "no private speech-dispatcher (run through scripts/test)";
  }
  std::random_device rd;
  std::string marker = "Quelto speech check " + std::to_string(rd());
  SpeechDispatcherOutput output(false);
  ASSERT_TRUE(output.connected());
  output.say(marker + " one", false);
  // An interrupting text cancels what is left of ours and is still said.
  output.say(marker + " two", true);
  EXPECT_TRUE(spoken_file_gets(spoken, marker + " two")) << test::read_file(spoken);

  // Errors come several at once; at the plain priority each new text cuts
  // off the one before, so only the last would be heard. Queued, every
  // one is said, in order. (In this test, after the check above: a queued
  // text cuts off a plain one still being said.)
  for (const char* n : {" three", " four", " five"}) output.say_queued(marker + n);
  ASSERT_TRUE(spoken_file_gets(spoken, marker + " five")) << test::read_file(spoken);
  const std::string text = test::read_file(spoken);
  const auto three = text.find(marker + " three");
  const auto four = text.find(marker + " four");
  ASSERT_NE(three, std::string::npos) << text;
  ASSERT_NE(four, std::string::npos) << text;
  EXPECT_LT(three, four);
  EXPECT_LT(four, text.find(marker + " five"));
}

TEST(SpeechDispatcher, NoDaemonIsSilentAndLoggedOnceAtDebug) {
  test::TempHome home;
  fs::path logs = home.root() / "logs";
  setup_logging(logs, true);
  std::string address = "unix_socket:" + (home.root() / "no-such.sock").string();
  ScopedEnv env("SPEECHD_ADDRESS", address.c_str());
  {
    SpeechDispatcherOutput output(false);
    EXPECT_FALSE(output.connected());
    output.say("nobody hears this", false);
    output.say("nor this", true);
  }
  shutdown_logging();
  std::string log = test::read_file(logs / "quelto.log");
  const std::string line = "quelto.speech - DEBUG";
  auto first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "logged once only:\n" << log;
  EXPECT_NE(log.find("speech-dispatcher does not answer"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST(Braille, NoBrlttyMeansNoDisplayAndNoFailure) {
  // The test machine runs no brltty.
  ScopedEnv host("BRLAPI_HOST", "127.0.0.1:57");
  BrailleOutput output;
  EXPECT_FALSE(output.connected());
  output.braille("nothing to show");
}

TEST(Braille, TextIsCutToTheDisplayByCharacters) {
  struct Case {
    std::string text;
    int cells;
    std::string fitted;
    int count;
  };
  const std::vector<Case> cases = {
      {"Home", 40, "Home", 4},
      {"Home timeline", 4, "Home", 4},
      {"", 40, "", 0},
      {"caf\xc3\xa9 ok", 4, "caf\xc3\xa9", 4},  // é is one cell
      {"\xe2\x9c\x93\xf0\x9f\x98\x80x", 2, "\xe2\x9c\x93\xf0\x9f\x98\x80", 2},
      {"a\xff"
       "b",
       3, "a?b", 3},                 // a stray byte is one cell
      {"ab\xe2\x9c", 4, "ab??", 4},  // cut-off sequence
  };
  for (const auto& c : cases) {
    auto [fitted, count] = braille_fit(c.text, c.cells);
    EXPECT_EQ(fitted, c.fitted) << c.text;
    EXPECT_EQ(count, c.count) << c.text;
  }
}

}  // namespace
}  // namespace quelto
