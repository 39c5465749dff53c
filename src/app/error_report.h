#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>

#include "base/stack_trace.h"

namespace quelto {

// Where a failure's stack trace was taken.
enum class TraceOrigin {
  thrown,    // where our own code threw it
  reported,  // where it was reported: it came from outside our code, or
             // is a refusal the caller worded
};

// What the error report knows of a failure.
struct Failure {
  // What the failure says of itself (what()).
  std::string text;
  // Its type name, as the last resort of a message.
  std::string type;
  // The server's answer, when the failure is a refused server call.
  std::optional<int> status;
  std::optional<std::string> body;
  // The server asked for a pause (429 Too Many Requests), and when it ends
  // when the answer said so.
  bool rate_limited = false;
  std::optional<std::chrono::system_clock::time_point> resume_at{};
  // What a library said of it, for the log only (the user hears `text`).
  std::string detail{};
  // The calls that led to it.
  StackTrace trace{};
  TraceOrigin trace_origin{TraceOrigin::reported};

  // A caught failure; a refused server call brings its answer along. The
  // trace is the throw's, else the caller's.
  static Failure of(const std::exception& error);
  // A refusal the caller words itself, with the caller's trace.
  static Failure message(std::string text);
};

// The lines a log record of the failure carries after it: a heading that
// says where the trace was taken, then one line per call.
std::string failure_trace_text(const Failure& failure);

// The readable type name of a caught failure ("quelto::HttpError").
std::string failure_type_name(const std::exception& error);

// The message the user hears: the failure's text; when that says nothing
// (empty, a no-value word, or only the type name), the server's answer;
// at last the type name.
std::string failure_message(const Failure& failure);

// The readable type name of the value being handled; call it inside a
// catch block.
std::string current_exception_type_name();

// What start-up shows and logs when it fails, for the value being handled
// (call it inside a catch block; any thrown value, not only exceptions):
// "Quelto failed to start:", a blank line, its type, ": ", its message, a
// blank line, and its stack trace.
std::string startup_failure_report();

}  // namespace quelto
