#include "app/error_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/application.h"
#include "base/config.h"
#include "base/logging.h"
#include "net/errors.h"
#include "support/fake_accounts.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {
namespace fs = std::filesystem;

RateLimited raise_429() {
  return RateLimited("", HttpHeaders{});
}

class ErrorReportTest : public ::testing::Test {
 protected:
  ErrorReportTest() {
    hooks_.accounts = std::make_shared<test::FakeAccountFactory>();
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

TEST_F(ErrorReportTest, RateLimitIsOnlyListed) {
  for (const char* text : {"HTTP 429 Too Many Requests", "status 14290 came back", "429"}) {
    app_->handle_error(std::runtime_error(text), "Boost");
  }
  EXPECT_EQ(app_->errors(), std::vector<std::string>(3, "Error in Boost: Rate limited"));
  EXPECT_TRUE(speech_->said().empty());
  EXPECT_TRUE(sounds_.empty());
}

TEST_F(ErrorReportTest, FailureIsSpokenSoundedAndListed) {
  app_->handle_error(std::runtime_error("Record not found"), "Delete post");
  EXPECT_EQ(speech_->texts(), std::vector<std::string>{"Error in Delete post: Record not found"});
  EXPECT_FALSE(speech_->said()[0].interrupt);
  EXPECT_EQ(sounds_, std::vector<std::string>{"error for account 0"});
  EXPECT_EQ(app_->errors(), std::vector<std::string>{"Error in Delete post: Record not found"});
  app_->handle_error(std::runtime_error("x"));
  EXPECT_EQ(app_->errors().back(), "Error in Unknown: x");
}

TEST_F(ErrorReportTest, WithErrorsOffFailuresAreListedButNotSpoken) {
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
  EXPECT_NE(log.find("quelto.api - ERROR - application:"), std::string::npos) << log;
  EXPECT_NE(log.find(" - API error in Fetch: Record not found - "), std::string::npos) << log;
}

TEST_F(ErrorReportTest, ReportsFromManyThreadsAreAllListed) {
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
  EXPECT_NE(errors[2].find("Record not found"), std::string::npos) << errors[2];
  EXPECT_EQ(speech_->texts().size(), 2u) << "the rate limit is not spoken";
}

TEST(FailureMessage, ComesFromTheTextThenTheAnswerThenTheType) {
  struct Case {
    const char* what;
    Failure failure;
    std::string message;
  };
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
  EXPECT_EQ(Failure::of(std::out_of_range("idx")).type, "std::out_of_range");
}

}  // namespace
}  // namespace quelto
