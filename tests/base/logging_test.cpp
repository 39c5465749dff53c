/*
 * Tests the logging setup end to end: setup_logging points at a temporary folder, records go
 * through get_logger and the QLOG macros, and then quelto.log and captured standard error are read
 * back and matched. Each test gets a fresh temporary home from the fixture. TearDown always runs,
 * so no setup or rotation size carries over into the next test. The cases cover the line format,
 * the debug switch, loggers made before setup, the stderr echo of errors, rotation, an unwritable
 * folder, detail lines and setup racing with logging threads.
 */
#include "base/logging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_home.h"

namespace quelto {
namespace {
namespace fs = std::filesystem;

class LoggingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Reset the test-only rotation size and shut logging down after every test, whether or not the
    // test changed them, so the next setup_logging starts over.
    detail::set_log_rotation_size_for_tests(0);
    shutdown_logging();
  }
  test::TempHome home_;
  // Tests never create this folder before calling setup_logging, yet they read quelto.log from it,
  // so setup must make it.
  fs::path folder_ = home_.root() / "logs";
};

TEST_F(LoggingTest, LinesHaveNameLevelModuleLineMessageAndTime) {
  setup_logging(folder_);
  auto cache = get_logger("cache");
  QLOG_WARNING(cache, "Cache {} error: {}", "save", "disk full");
  std::string text = test::read_file(folder_ / "quelto.log");
  EXPECT_NE(text.find("quelto - INFO - logging:"), std::string::npos) << text;
  // Setup logs a record of its own that names the debug setting, which is off when setup_logging
  // gets only a folder.
  EXPECT_NE(text.find(" - Logging initialized (debug=False) - "), std::string::npos) << text;
  // Full record shape: the dotted name under quelto, the level, the source file stem and line, the
  // message with its {} arguments filled in, then a timestamp to the second and a newline.
  std::regex line(
      R"(quelto\.cache - WARNING - logging_test:\d+ - Cache save error: disk full - \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST_F(LoggingTest, DebugLinesOnlyAfterDebugModeIsOn) {
  setup_logging(folder_);
  auto cache = get_logger("cache");
  // Dropped because debug mode is still off; switching the mode is itself logged, as the last two
  // checks show.
  QLOG_DEBUG(cache, "first debug line");
  set_debug_mode(true);
  QLOG_DEBUG(cache, "second debug line");
  set_debug_mode(false);
  QLOG_DEBUG(cache, "third debug line");
  std::string text = test::read_file(folder_ / "quelto.log");
  EXPECT_EQ(text.find("first debug line"), std::string::npos);
  EXPECT_NE(text.find("quelto.cache - DEBUG - logging_test:"), std::string::npos);
  EXPECT_NE(text.find("second debug line"), std::string::npos);
  EXPECT_EQ(text.find("third debug line"), std::string::npos);
  EXPECT_NE(text.find("Debug logging enabled"), std::string::npos);
  EXPECT_NE(text.find("Debug logging disabled"), std::string::npos);
}

TEST_F(LoggingTest, LoggerMadeBeforeSetupGetsItsOutputs) {
  // The logger exists before any setup, and the same name later gives back the same object, so
  // setup must attach its outputs to loggers that already exist.
  auto early = get_logger("api");
  setup_logging(folder_);
  QLOG_INFO(early, "early logger works");
  EXPECT_NE(test::read_file(folder_ / "quelto.log").find("quelto.api - INFO"), std::string::npos);
  EXPECT_EQ(get_logger("api").get(), early.get()) << "shared";
}

TEST_F(LoggingTest, ErrorsAlsoGoToStandardError) {
  setup_logging(folder_);
  testing::internal::CaptureStderr();
  QLOG_ERROR(get_logger("api"), "Error in Boost: gone");
  QLOG_INFO(get_logger("api"), "not on stderr");
  std::string err = testing::internal::GetCapturedStderr();
  // Only errors are echoed, as "ERROR: " plus the bare message with no name, line or time; the
  // INFO record adds nothing.
  EXPECT_EQ(err, "ERROR: Error in Boost: gone\n");
}

TEST_F(LoggingTest, RotationKeepsExactlyThreeBackups) {
  // 200 lines of more than 150 bytes each, roughly 30 KB, against 2000-byte files force many
  // rotations, so the backup count is tested at its cap.
  detail::set_log_rotation_size_for_tests(2000);
  setup_logging(folder_);
  auto log = get_logger();
  std::string filler(150, 'x');
  for (int i = 0; i < 200; ++i) QLOG_INFO(log, "line {} {}", i, filler);
  EXPECT_TRUE(fs::exists(folder_ / "quelto.log"));
  EXPECT_TRUE(fs::exists(folder_ / "quelto.log.1"));
  EXPECT_TRUE(fs::exists(folder_ / "quelto.log.2"));
  EXPECT_TRUE(fs::exists(folder_ / "quelto.log.3"));
  EXPECT_FALSE(fs::exists(folder_ / "quelto.log.4"));
  int files = 0;
  for (auto& entry : fs::directory_iterator(folder_)) {
    (void)entry;
    ++files;
  }
  // Four entries in all: the live file and three backups, with nothing else left in the folder.
  EXPECT_EQ(files, 4);
  for (const char* name : {"quelto.log", "quelto.log.1", "quelto.log.2", "quelto.log.3"})
    EXPECT_LT(fs::file_size(folder_ / name), 2000u) << name;
  // Newest first: the last line is in quelto.log, older ones in .1.
  EXPECT_NE(test::read_file(folder_ / "quelto.log").find("line 199 "), std::string::npos);
  EXPECT_EQ(test::read_file(folder_ / "quelto.log.1").find("line 199 "), std::string::npos);
}

TEST_F(LoggingTest, FolderThatCannotHoldTheFileWarnsAndErrorsStillReachStderr) {
  // An owner who can only read and list the folder cannot create the log file in it; root ignores
  // those bits, so for root a directory named quelto.log blocks the file instead.
  if (geteuid() == 0) {
    // root writes anywhere; a file standing where quelto.log must be does it
    fs::create_directories(folder_ / "quelto.log");
  } else {
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  testing::internal::CaptureStderr();
  setup_logging(folder_);
  QLOG_ERROR(get_logger(), "still heard");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Warning: Could not create log file: "), std::string::npos) << err;
  EXPECT_NE(err.find("ERROR: still heard"), std::string::npos) << err;
  // Gives back the owner's rights that the non-root branch took away.
  fs::permissions(folder_, fs::perms::owner_all);
}

TEST_F(LoggingTest, DetailLinesFollowTheirRecordInTheFileOnly) {
  setup_logging(folder_);
  testing::internal::CaptureStderr();
  // The detail follows its record in the file as raw lines, without the name, level and time
  // around them, while stderr gets only the ERROR message of each record.
  QLOG_WITH_DETAIL(get_logger("api"), spdlog::level::err, "Stack trace:\n  #0 f() at f.cpp:1\n  #1 main",
                   "API error in {}: {}", "Fetch", "gone");
  QLOG_ERROR(get_logger("api"), "a record without detail");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string text = test::read_file(folder_ / "quelto.log");
  std::regex record(R"(quelto\.api - ERROR - logging_test:\d+ - API error in Fetch: gone - [-\d]+ [:\d]+\n)"
                    R"(Stack trace:\n  #0 f\(\) at f\.cpp:1\n  #1 main\n)"
                    R"(quelto\.api - ERROR - logging_test:\d+ - a record without detail - )");
  EXPECT_TRUE(std::regex_search(text, record)) << text;
  EXPECT_EQ(err, "ERROR: API error in Fetch: gone\nERROR: a record without detail\n");
}

TEST_F(LoggingTest, ThreadsMayLogWhileLoggingIsSetUpAndShutDown) {
  // Workers log all along while the tree is set up and shut down again
  // and again; a record either reaches the file whole or is dropped.
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      auto log = get_logger(w % 2 ? "api" : "cache");
      for (int i = 0; !stop; ++i) QLOG_INFO(log, "worker {} line {}", w, i);
    });
  }
  // Fifty setup and shutdown cycles run while four workers log without pause; the last round must
  // be in the file, and every line must match the full format, so no record is torn or mixed with
  // another.
  for (int round = 0; round < 50; ++round) {
    setup_logging(folder_);
    QLOG_INFO(get_logger(), "round {}", round);
    shutdown_logging();
  }
  stop = true;
  for (auto& worker : workers) worker.join();
  const std::string text = test::read_file(folder_ / "quelto.log");
  EXPECT_NE(text.find(" - round 49 - "), std::string::npos);
  std::istringstream lines(text);
  std::regex whole(R"(quelto(\.\w+)? - INFO - \w+:\d+ - .* - [-\d]+ [:\d]+)");
  for (std::string line; std::getline(lines, line);) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
}  // namespace quelto
