/*
 * Drives Application::handle_error and its failure helpers through recording fakes. The fixture
 * fills ApplicationHooks with fake accounts and a sound hook that writes into sounds_, then builds
 * and loads the Application. Each report is checked where it lands: the errors() list, the queued
 * speech, the sound, and the quelto.api log record with its stack trace. Other tests cover how a
 * 429 is muted during the pause the server asks for, what startup_failure_report says about a
 * value still in flight, and the order in which failure_message picks its text.
 */
#include "app/error_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "base/config.h"
#include "base/logging.h"
#include "net/errors.h"
#include "support/fake_accounts.h"
#include "support/fake_pacing_clock.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

// Failures thrown by functions with names of their own, so the traces can
// be looked for them. Not inlined, so each is a call of its own.
[[gnu::noinline]] void error_report_test_refused_call() {
  // The throw happens inside raise_for_status, so the logged trace must show it as frame #0 and
  // this function as the next frame, which LoggedFailuresCarryTheirStackTrace checks.
  quelto::raise_for_status(404, R"({"error":"Record not found"})", quelto::HttpHeaders{});
  volatile int after = 0;  // keeps the call from becoming a jump
  (void)after;
}
// Kinds 0 to 2 throw a std::runtime_error, an int and a std::string; any other kind, 3 in the
// test, throws a string literal, so the report must name four different thrown types.
[[gnu::noinline]] void error_report_test_start_failure(int kind) {
  switch (kind) {
    case 0:
      throw std::runtime_error("no window system");
    case 1:
      throw 7;
    case 2:
      throw std::string("a thrown text");
    default:
      throw "a thrown literal";
  }
}

namespace quelto {
namespace {
namespace fs = std::filesystem;

// A 429 refusal with empty text and no headers; RefusedServerCallsBringTheServersAnswer expects it
// worded as Rate limited.
RateLimited raise_429() {
  return RateLimited("", HttpHeaders{});
}

class ErrorReportTest : public ::testing::Test {
 protected:
  // Hooks are filled before the Application is built from them. Since app_ is declared last, it is
  // built after and destroyed before the temporary home and the recording UI and speech, which
  // thus outlive every report it makes.
  ErrorReportTest() {
    hooks_.accounts = std::make_shared<test::FakeAccountFactory>();
    // Records the sound name and, when an account is given, its number, as in "error for account
    // 0".
    hooks_.play_sound = [this](Account* account, const std::string& sound) {
      sounds_.push_back(sound + (account ? " for account " + std::to_string(account->number()) : ""));
    };
    app_ = std::make_unique<Application>(hooks_);
    app_->load();
  }

  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  ApplicationHooks hooks_;
  std::vector<std::string> sounds_;
  std::unique_ptr<Application> app_;
};

// A refusal of another layer that carries the server's status.
class StatusRefusal : public std::runtime_error, public HttpStatusFailure {
 public:
  // Not an HttpError: the status it gives through HttpStatusFailure is what makes handle_error
  // treat a 429 from it as a rate limit, as the pause test shows.
  StatusRefusal(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
  int http_status() const override { return status_; }

 private:
  int status_;
};

TEST_F(ErrorReportTest, DigitsInATextAreNoRateLimit) {
  // What a dropped connection once said, and other texts that hold the
  // digits: each is a failure like any other, spoken and listed.
  const std::vector<std::string> texts = {
      "Transferred a partial file (transfer closed with 42998 bytes remaining to read)",
      "status 14290 came back", "HTTP 429"};
  for (const auto& text : texts) app_->handle_error(std::runtime_error(text), "Boost");
  std::vector<std::string> lines;
  for (const auto& text : texts) lines.push_back("Error in Boost: " + text);
  EXPECT_EQ(app_->errors(), lines);
  EXPECT_EQ(speech_->texts(), lines);
  // One sound per failure: none of the three texts was muted as a rate limit.
  EXPECT_EQ(sounds_.size(), texts.size());
}

TEST_F(ErrorReportTest, ARateLimitIsSpokenOnceForEachPauseTheServerAsksFor) {
  test::ScopedPacingClock clock;
  const HttpHeaders wait_30{{"Retry-After", "30"}};
  // At t=0 the server asks for a 30 s pause; this first rate limit is spoken and sounded.
  app_->handle_error(RateLimited("", wait_30), "Boost");
  // Same moment, another layer's 429 with no Retry-After: listed with the wording Rate limited,
  // but not spoken, since the pause is running.
  app_->handle_error(StatusRefusal(429, "Rate Limit Exceeded"), "Like");
  clock->advance(std::chrono::seconds(29));
  // At t=29 the pause has not run out, so this one is only listed too.
  app_->handle_error(RateLimited("", wait_30), "Load home");
  EXPECT_EQ(speech_->texts(), std::vector<std::string>{"Error in Boost: Rate limited"});
  EXPECT_EQ(sounds_, std::vector<std::string>{"error for account 0"});
  // The pause is over: the next refusal is news again.
  clock->advance(std::chrono::seconds(31));
  // At t=60, 60 s after the first refusal and 31 after the last, it is spoken again.
  app_->handle_error(StatusRefusal(429, "Rate Limit Exceeded"), "Like");
  EXPECT_EQ(speech_->texts(),
            (std::vector<std::string>{"Error in Boost: Rate limited", "Error in Like: Rate limited"}));
  // The list keeps all four, each reworded as Rate limited whatever its own text was.
  EXPECT_EQ(app_->errors(),
            (std::vector<std::string>{"Error in Boost: Rate limited", "Error in Like: Rate limited",
                                      "Error in Load home: Rate limited", "Error in Like: Rate limited"}));
  // Another status of the same kind of failure is no rate limit.
  app_->handle_error(StatusRefusal(503, "Slow down, 429 pending"), "Like");
  // A 503 keeps its own text, even with 429 inside it.
  EXPECT_EQ(app_->errors().back(), "Error in Like: Slow down, 429 pending");
}

TEST_F(ErrorReportTest, FailureIsSpokenSoundedAndListed) {
  app_->handle_error(std::runtime_error("Record not found"), "Delete post");
  EXPECT_EQ(speech_->texts(), std::vector<std::string>{"Error in Delete post: Record not found"});
  EXPECT_FALSE(speech_->said()[0].interrupt);
  // Queued, so that errors coming together do not cut each other off.
  EXPECT_TRUE(speech_->said()[0].queued);
  EXPECT_EQ(sounds_, std::vector<std::string>{"error for account 0"});
  EXPECT_EQ(app_->errors(), std::vector<std::string>{"Error in Delete post: Record not found"});
  // With no context given, the report names Unknown.
  app_->handle_error(std::runtime_error("x"));
  EXPECT_EQ(app_->errors().back(), "Error in Unknown: x");
}

TEST_F(ErrorReportTest, WithErrorsOffFailuresAreListedButNotSpoken) {
  // With the errors preference off, neither speech nor the sound hook runs, but the list still
  // grows.
  app_->prefs->set("errors", false);
  app_->handle_error(std::runtime_error("Record not found"), "Fetch");
  EXPECT_TRUE(speech_->said().empty());
  EXPECT_TRUE(sounds_.empty());
  EXPECT_EQ(app_->errors(), std::vector<std::string>{"Error in Fetch: Record not found"});
}

TEST_F(ErrorReportTest, FailuresAreLoggedOnTheApiLogger) {
  fs::path logs = home_.root() / "logs";
  setup_logging(logs);
  app_->handle_error(std::runtime_error("Record not found"), "Fetch");
  shutdown_logging();
  std::string log = test::read_file(logs / "quelto.log");
  // The record names the quelto.api logger and the ERROR level, and words the failure as API error
  // rather than Error.
  EXPECT_NE(log.find("quelto.api - ERROR - application:"), std::string::npos) << log;
  EXPECT_NE(log.find(" - API error in Fetch: Record not found - "), std::string::npos) << log;
}

// The lines of the log after the first that holds `marker`, up to the next
// record (a line that names the logger).
std::vector<std::string> lines_after(const std::string& log, const std::string& marker) {
  std::vector<std::string> lines;
  auto at = log.find(marker);
  if (at == std::string::npos) return lines;
  // Skips the rest of the marker's own line, so the first line returned is the one after it.
  std::istringstream rest(log.substr(log.find('\n', at) + 1));
  // rfind at position 0 is a prefix test: it only stops at a line that begins with quelto.
  for (std::string line; std::getline(rest, line) && line.rfind("quelto", 0) != 0;) lines.push_back(line);
  return lines;
}

TEST_F(ErrorReportTest, LoggedFailuresCarryTheirStackTrace) {
  fs::path logs = home_.root() / "logs";
  setup_logging(logs);
  try {
    // Thrown and caught, so the failure carries the trace of its throw.
    error_report_test_refused_call();
  } catch (const std::exception& error) {
    app_->handle_error(error, "Delete post");
  }
  // Built with Failure::message and never thrown, so the only trace to log is where it was
  // reported.
  app_->handle_error(Failure::message("This timeline is already open."), "Open");
  // Standard error is captured only around this report, so err holds its output alone.
  testing::internal::CaptureStderr();
  app_->handle_error(std::runtime_error("made here, never thrown"), "Fetch");
  const std::string err = testing::internal::GetCapturedStderr();
  shutdown_logging();
  const std::string log = test::read_file(logs / "quelto.log");

  // A thrown failure: the trace of the throw, from where the server's
  // answer was turned into a failure out to the test.
  auto thrown = lines_after(log, "API error in Delete post: HTTP 404");
  ASSERT_GE(thrown.size(), 3u) << log;
  EXPECT_EQ(thrown[0], "Stack trace, innermost call first:") << log;
  EXPECT_NE(thrown[1].find("#0 quelto::raise_for_status("), std::string::npos) << log;
  EXPECT_NE(thrown[2].find("error_report_test_refused_call() at "), std::string::npos) << log;

  // A refusal the caller worded, and a failure that was never thrown: the
  // trace of where they were reported.
  for (const char* marker : {"API error in Open: This timeline", "API error in Fetch: made here"}) {
    auto reported = lines_after(log, marker);
    ASSERT_GE(reported.size(), 2u) << log;
    EXPECT_EQ(reported[0], "Stack trace where it was reported, innermost call first:") << log;
    EXPECT_TRUE(std::any_of(reported.begin(), reported.end(), [](const std::string& line) {
      // The test body itself must appear in the trace of where the failure was reported.
      return line.find("ErrorReportTest_LoggedFailuresCarryTheirStackTrace_Test::TestBody() at ") !=
             std::string::npos;
    })) << log;
  }
  // Standard error gets the record alone.
  EXPECT_EQ(err, "ERROR: API error in Fetch: made here, never thrown\n");
}

TEST(StartupFailureReport, NamesTheKindTheMessageAndTheTraceOfAnyThrownValue) {
  struct Case {
    int kind;
    std::string head;
  };
  // Each head pairs the kind with the name and message of what it throws; an int has no message,
  // so the report supplies a fixed text.
  const std::vector<Case> cases = {
      {0, "Quelto failed to start:\n\nstd::runtime_error: no window system\n\n"},
      {1, "Quelto failed to start:\n\nint: a thrown value that is not an exception\n\n"},
      {2, "Quelto failed to start:\n\nstd::string: a thrown text\n\n"},
      {3, "Quelto failed to start:\n\nconst char*: a thrown literal\n\n"},
  };
  for (const auto& c : cases) {
    std::string report;
    try {
      error_report_test_start_failure(c.kind);
    } catch (...) {
      // Called inside the handler, while the thrown value is still in flight.
      report = startup_failure_report();
    }
    SCOPED_TRACE(report);
    // rfind at position 0 checks that the report begins with the head; the trace after it must
    // start with the throwing function as frame #0.
    ASSERT_EQ(report.rfind(c.head, 0), 0u);
    const std::string trace = report.substr(c.head.size());
    EXPECT_EQ(
        trace.rfind("Stack trace, innermost call first:\n  #0 error_report_test_start_failure(int) at ", 0),
        0u);
  }
}

TEST_F(ErrorReportTest, ReportsFromManyThreadsAreAllListed) {
  // Errors are off, so only the list is touched: 8 threads of 25 reports each must leave exactly
  // 200 entries.
  app_->prefs->set("errors", false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this] {
      for (int i = 0; i < 25; ++i) app_->handle_error(std::runtime_error("gone"), "Refresh");
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(app_->errors().size(), 200u);
}

// A refused call whose failure says nothing of itself.
class SilentHttpError : public HttpError {
 public:
  // Empty text, so the message must come from the body.
  SilentHttpError(int status, std::string body) : HttpError("", status, std::move(body), HttpHeaders{}) {}
};

TEST_F(ErrorReportTest, RefusedServerCallsBringTheServersAnswer) {
  app_->handle_error(SilentHttpError(500, "Internal Server Error"), "Fetch");
  app_->handle_error(raise_429(), "Boost");
  app_->handle_error(HttpError(404, R"({"error":"Record not found"})", HttpHeaders{}), "Delete post");
  auto errors = app_->errors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Error in Fetch: Internal Server Error");
  EXPECT_EQ(errors[1], "Error in Boost: Rate limited");
  // Only checks that the body's error text is in the line; the exact wording is left open.
  EXPECT_NE(errors[2].find("Record not found"), std::string::npos) << errors[2];
  EXPECT_EQ(speech_->texts().size(), 3u) << "the first rate limit is spoken";
}

TEST(FailureMessage, ComesFromTheTextThenTheAnswerThenTheType) {
  struct Case {
    const char* what;
    Failure failure;
    std::string message;
  };
  // Failure fields run text, type, status, body. The text wins unless it is empty, None or the
  // type's short name; then the body; then HTTP status with the number; and, with neither status
  // nor body, the type's full name.
  const std::vector<Case> cases = {
      {"own text", {"Validation failed", "quelto::HttpError", 422, "{\"error\":\"x\"}"}, "Validation failed"},
      {"empty text takes the body",
       {"", "quelto::HttpError", 500, "Internal Server Error"},
       "Internal Server Error"},
      {"a no-value text takes the body", {"None", "quelto::HttpError", 502, "Bad Gateway"}, "Bad Gateway"},
      {"the type's name takes the body", {"HttpError", "quelto::HttpError", 503, "down"}, "down"},
      {"no body: the answer's status", {"", "quelto::HttpError", 504, ""}, "HTTP status 504"},
      {"nothing at all: the type",
       {"", "std::runtime_error", std::nullopt, std::nullopt},
       "std::runtime_error"},
      {"a plain refusal", Failure::message("This timeline is already open."),
       "This timeline is already open."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_message(c.failure), c.message) << c.what;

  // A failure with nothing to say of itself names its type.
  std::exception bare;
  EXPECT_EQ(failure_message(Failure::of(bare)), "std::exception");
  // Failure::of records the full type name of the exception, with its namespace.
  EXPECT_EQ(Failure::of(std::out_of_range("idx")).type, "std::out_of_range");
}

}  // namespace
}  // namespace quelto
