/*
 * Turns caught exceptions and other thrown values into Failure records, and those records into the
 * texts the log and the user get. Failure::of probes the exception's dynamic type for
 * server-answer, rate-limit and network kinds and keeps the throw's stack trace, or takes one at
 * the call. failure_message then picks the most telling text from that record. The start-up report
 * and current_exception_type_name read the value being handled, so they only mean something inside
 * a catch block.
 */
#include "app/error_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "net/errors.h"

namespace quelto {

std::string failure_type_name(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, so the unique_ptr frees it with std::free; when
  // demangling fails status is nonzero and the raw mangled name is returned instead.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                  std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

Failure Failure::of(const std::exception& error) {
  Failure failure;
  failure.text = error.what() ? error.what() : "";
  failure.type = failure_type_name(error);
  // A rate limit is told by the status the server answered with and by
  // the failure's kind, never by digits somewhere in a text.
  if (const auto* refused = dynamic_cast<const HttpStatusFailure*>(&error)) {
    failure.status = refused->http_status();
    failure.rate_limited = *failure.status == 429;
  }
  if (const auto* http = dynamic_cast<const HttpError*>(&error)) failure.body = http->body();
  // Checked after the status, so a RateLimited failure is marked rate limited even when its status
  // was not 429; resume_at stays empty for every other kind.
  if (const auto* limited = dynamic_cast<const RateLimited*>(&error)) {
    failure.rate_limited = true;
    failure.resume_at = limited->resume_at();
  }
  if (const auto* network = dynamic_cast<const NetworkError*>(&error)) failure.detail = network->detail();
  // A trace recorded at the throw wins and is marked thrown; otherwise one is taken here and
  // trace_origin keeps its default, reported.
  failure.trace = stack_trace_of(error);
  if (failure.trace.empty()) {
    failure.trace = StackTrace::here(1);
  } else {
    failure.trace_origin = TraceOrigin::thrown;
  }
  return failure;
}

Failure Failure::message(std::string text) {
  Failure failure;
  failure.text = std::move(text);
  failure.type = "Error";
  failure.trace = StackTrace::here(1);
  return failure;
}

std::string failure_trace_text(const Failure& failure) {
  if (failure.trace.empty()) return "No stack trace was kept for this failure.\n";
  const char* heading = failure.trace_origin == TraceOrigin::thrown
                            ? "Stack trace, innermost call first:\n"
                            : "Stack trace where it was reported, innermost call first:\n";
  return heading + failure.trace.to_string();
}

std::string current_exception_type_name() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  // With no value being handled the ABI returns null, and the name is "unknown".
  if (!type) return "unknown";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(type->name());
}

std::string startup_failure_report() {
  std::string kind = "unknown";
  std::string message;
  StackTrace trace;
  // Outside a catch block there is nothing to rethrow, so the report reads "unknown: " with an
  // empty message and the no-trace line.
  if (std::current_exception()) {
    try {
      // Rethrowing the handled value lets the catch clauses sort it by type; only a std::exception
      // carries its own trace, and the others use the trace kept for the value in flight.
      throw;
    } catch (const std::exception& error) {
      kind = failure_type_name(error);
      message = error.what() ? error.what() : "";
      trace = stack_trace_of(error);
    } catch (const std::string& text) {
      kind = "std::string";
      message = text;
      trace = current_exception_trace();
    } catch (const char* text) {
      kind = "const char*";
      message = text ? text : "";
      trace = current_exception_trace();
    } catch (...) {
      kind = current_exception_type_name();
      message = "a thrown value that is not an exception";
      trace = current_exception_trace();
    }
  }
  std::string report = "Quelto failed to start:\n\n" + kind + ": " + message + "\n\n";
  if (trace.empty()) {
    report += "No stack trace was kept: the failure was raised outside Quelto's own code.";
  } else {
    report += "Stack trace, innermost call first:\n" + trace.to_string();
  }
  return report;
}

namespace {

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Texts that stand for no value at all.
bool says_nothing(const std::string& text) {
  std::string t = trimmed(text);
  return t.empty() || t == "None" || t == "null";
}

// The short name without namespaces ("HttpError" of "quelto::HttpError").
std::string short_type(const std::string& type) {
  auto colon = type.rfind("::");
  return colon == std::string::npos ? type : type.substr(colon + 2);
}

}  // namespace

std::string failure_message(const Failure& failure) {
  std::string message = failure.text;
  // The text counts as only the type when it equals the full or the namespace-free type name, e.g.
  // text "HttpError" with a type ending in "::HttpError".
  bool only_type = !failure.type.empty() &&
                   (trimmed(message) == failure.type || trimmed(message) == short_type(failure.type));
  if (says_nothing(message) || only_type) {
    // A non-empty body wins over the status; e.g. an empty text with no body and status 404
    // becomes "HTTP status 404".
    if (failure.body && !failure.body->empty())
      message = *failure.body;
    else if (failure.status)
      message = "HTTP status " + std::to_string(*failure.status);
  }
  // When there is still nothing, e.g. a body of only spaces, the type name is used, or "Error"
  // when that is empty too.
  if (says_nothing(message)) message = failure.type.empty() ? "Error" : failure.type;
  return message;
}

}  // namespace quelto
