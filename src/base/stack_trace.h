#pragma once

#include <exception>
#include <string>
#include <vector>

namespace quelto {

// The calls that led to a point of the program, innermost first. Taking
// one keeps only return addresses; the names, files and lines are read
// from the program's debug information when it is printed.
class StackTrace {
 public:
  StackTrace() = default;
  explicit StackTrace(std::vector<void*> frames) : frames_(std::move(frames)) {}

  // The calls that led to the caller; `skip` leaves out that many of the
  // innermost ones.
  static StackTrace here(int skip = 0);

  bool empty() const { return frames_.empty(); }
  const std::vector<void*>& frames() const { return frames_; }

  // One line per call, innermost first, each indented by two blanks:
  // "#0 quelto::HttpClient::send(...) at src/net/http_client.cpp:120";
  // a call without debug information names its function or library.
  std::string to_string() const;

 private:
  std::vector<void*> frames_;
};

// Every `throw` in Quelto's own code (ours, and the header-only libraries
// compiled into it) records where it happened, for as long as the thrown
// value lives; the link option --wrap=__cxa_throw routes those throws
// through the recorder. These read the record back.

// The trace of where `error` was thrown; empty when it was thrown outside
// our code (inside a shared library) or is a copy of what was thrown.
StackTrace stack_trace_of(const std::exception& error);

// Inside a catch block: the trace of the value being handled, whatever
// its type; empty outside one.
StackTrace current_exception_trace();

}  // namespace quelto
