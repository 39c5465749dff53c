#include "base/stack_trace.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/errors.h"

// Throwers with names of their own, outside any namespace the traces would
// also name for other reasons. Not inlined, so each is a call of its own.
// (The volatile store after a call keeps it from becoming a jump.)
[[gnu::noinline]] void stack_trace_test_thrower(int depth) {
  if (depth > 0) {
    stack_trace_test_thrower(depth - 1);
    volatile int after = 0;
    (void)after;
    return;
  }
  throw std::runtime_error("thrown for its trace");
}

[[gnu::noinline]] void stack_trace_test_int_thrower() {
  throw 42;
}

[[gnu::noinline]] quelto::StackTrace stack_trace_test_here() {
  auto trace = quelto::StackTrace::here();
  volatile int after = 0;
  (void)after;
  return trace;
}

namespace quelto {
namespace {

// What the trace of whatever `thrower` throws reads like.
std::string trace_text_of(const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    return current_exception_trace().to_string();
  }
  return "(nothing was thrown)";
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(StackTrace, EveryThrowOfOurCodeNamesWhereItHappened) {
  struct Case {
    const char* what;
    std::function<void()> thrower;
    std::string innermost;  // a part of the line of call #0
  };
  const std::vector<Case> cases = {
      {"a standard exception", [] { stack_trace_test_thrower(0); }, "stack_trace_test_thrower(int) at "},
      {"a value of another type", [] { stack_trace_test_int_thrower(); },
       "stack_trace_test_int_thrower() at "},
      {"a refused server call, thrown in net/", [] { raise_for_status(404, "{}", HttpHeaders{}); },
       "quelto::raise_for_status("},
      {"a JSON read of the wrong type, thrown by a header-only library",
       [] { (void)nlohmann::json::parse("[1]").at(0).get<std::string>(); }, "nlohmann"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = trace_text_of(c.thrower);
    ASSERT_EQ(text.rfind("  #0 ", 0), 0u) << text;
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_NE(first.find(c.innermost), std::string::npos) << text;
    // The test's own call reaches it, with its file and line.
    EXPECT_NE(text.find("stack_trace_test.cpp:"), std::string::npos) << text;
  }
}

TEST(StackTrace, CallsAreListedInnermostFirstWithTheirLines) {
  const std::string text = trace_text_of([] { stack_trace_test_thrower(2); });
  // Three calls of the thrower, then the lambda that called it.
  EXPECT_EQ(count(text, "stack_trace_test_thrower(int) at "), 3u) << text;
  const auto thrower = text.find("stack_trace_test_thrower");
  const auto caller = text.find("trace_text_of");
  ASSERT_NE(caller, std::string::npos) << text;
  EXPECT_LT(thrower, caller) << text;
  // Every line is numbered in order.
  for (int n = 0; n < 4; ++n)
    EXPECT_NE(text.find("  #" + std::to_string(n) + " "), std::string::npos) << text;
}

TEST(StackTrace, AFailureThatWasNeverThrownHasNone) {
  std::runtime_error made("made, never thrown");
  EXPECT_TRUE(stack_trace_of(made).empty());
  // A copy is not the thrown value.
  std::runtime_error copy("");
  try {
    stack_trace_test_thrower(0);
  } catch (const std::runtime_error& error) {
    EXPECT_FALSE(stack_trace_of(error).empty());
    copy = error;
  }
  EXPECT_TRUE(stack_trace_of(copy).empty());
  // Outside a catch block there is nothing being handled.
  EXPECT_TRUE(current_exception_trace().empty());
}

TEST(StackTrace, TheTraceTravelsWithTheFailureToAnotherThread) {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      stack_trace_test_thrower(1);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    const std::string text = stack_trace_of(error).to_string();
    EXPECT_EQ(count(text, "stack_trace_test_thrower(int) at "), 2u) << text;
  }
}

TEST(StackTrace, RecordsGoWithTheirFailures) {
  // Far more throws than failures alive at once: each keeps its own trace,
  // so the record of one that is gone was let go.
  for (int i = 0; i < 1000; ++i) {
    try {
      stack_trace_test_thrower(i % 3);
    } catch (const std::exception& error) {
      const auto trace = stack_trace_of(error);
      ASSERT_FALSE(trace.empty()) << "throw " << i;
      ASSERT_EQ(count(trace.to_string(), "stack_trace_test_thrower(int) at "), std::size_t(i % 3 + 1));
    }
  }
  // Many alive at once: none is lost for the others, and the first ones
  // keep their traces.
  std::vector<std::exception_ptr> alive;
  for (int i = 0; i < 100; ++i) {
    try {
      stack_trace_test_thrower(0);
    } catch (...) {
      alive.push_back(std::current_exception());
    }
  }
  try {
    std::rethrow_exception(alive.front());
  } catch (const std::exception& error) {
    EXPECT_FALSE(stack_trace_of(error).empty());
  }
  alive.clear();
  try {
    stack_trace_test_thrower(0);
  } catch (const std::exception& error) {
    EXPECT_FALSE(stack_trace_of(error).empty()) << "room again once they are gone";
  }
}

TEST(StackTrace, HereNamesItsCaller) {
  const auto trace = stack_trace_test_here();
  ASSERT_FALSE(trace.empty());
  const std::string text = trace.to_string();
  EXPECT_NE(text.substr(0, text.find('\n')).find("stack_trace_test_here() at "), std::string::npos) << text;
  EXPECT_EQ(text.find("StackTrace::here"), std::string::npos) << text;
}

}  // namespace
}  // namespace quelto
