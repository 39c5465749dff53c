#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "net/http_types.h"

namespace quelto {

// Every failure of a request: the server said no (HttpError), the answer
// never came (NetworkError), or it came in a form we cannot read
// (InvalidResponse). Catch RequestError where any server failure is to
// become an empty result.
class RequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that carries the HTTP status the server answered with,
// whichever layer raised it: the error report tells a rate limit by it.
class HttpStatusFailure {
 public:
  virtual int http_status() const = 0;

 protected:
  ~HttpStatusFailure() = default;
};

// The transport failed: no connection, a reset, a TLS failure, a time-out.
// The message is in the user's words; `detail()` is what the transfer
// library said, for the log.
class NetworkError : public RequestError {
 public:
  NetworkError(const std::string& message, int curl_code, bool timed_out, std::string detail = {})
      : RequestError(message), curl_code_(curl_code), timed_out_(timed_out), detail_(std::move(detail)) {}
  int curl_code() const { return curl_code_; }
  bool timed_out() const { return timed_out_; }
  const std::string& detail() const { return detail_; }

 private:
  int curl_code_;
  bool timed_out_;
  std::string detail_;
};

// What the user is told of a failed transfer, by the transfer library's
// code (a CURLcode): plain words, never the library's text.
std::string network_failure_text(int curl_code);

// The server answered with a status of 400 or more. The message holds the
// status and, when the body is a JSON object with an "error" member, that
// text; never the request's URL or headers.
class HttpError : public RequestError, public HttpStatusFailure {
 public:
  HttpError(int status, std::string body, HttpHeaders headers);
  int status() const { return status_; }
  int http_status() const override { return status_; }
  const std::string& body() const { return body_; }
  const HttpHeaders& headers() const { return headers_; }

 protected:
  HttpError(const std::string& message, int status, std::string body, HttpHeaders headers)
      : RequestError(message), status_(status), body_(std::move(body)), headers_(std::move(headers)) {}

 private:
  int status_;
  std::string body_;
  HttpHeaders headers_;
};

// 429 Too Many Requests. `reset()` is the X-RateLimit-Reset header as sent
// (Mastodon sends an ISO 8601 time), `reset_time()` that time when it reads.
// `resume_at()` is when the server may be asked again (RequestPacing).
class RateLimited : public HttpError {
 public:
  RateLimited(std::string body, HttpHeaders headers);
  // The refusal of a request that was not sent because its server asked
  // us to wait until `until`.
  static RateLimited paused(std::chrono::system_clock::time_point until);
  const std::string& reset() const { return reset_; }
  std::optional<std::chrono::system_clock::time_point> reset_time() const { return reset_time_; }
  std::chrono::system_clock::time_point resume_at() const { return resume_at_; }

 private:
  RateLimited(const std::string& message, std::chrono::system_clock::time_point until);
  std::string reset_;
  std::optional<std::chrono::system_clock::time_point> reset_time_;
  std::chrono::system_clock::time_point resume_at_{};
};

// The server answered 2xx but the body is not what was asked for (not
// JSON, or JSON of the wrong shape).
class InvalidResponse : public RequestError {
 public:
  using RequestError::RequestError;
};

// The transfer was cut off because its work was stopped (an account
// closing, the program exiting, a timeline closed): no failure of the
// server or of the network, so nothing to tell the user. Deliberately not
// a RequestError: code that turns server failures into an empty result
// lets it pass, and the stopped work unwinds instead of going on with
// nothing.
class RequestCancelled : public std::runtime_error {
 public:
  RequestCancelled() : std::runtime_error("The request was cancelled") {}
};

// Raises the matching failure for a status of 400 or more; nothing for less.
void raise_for_status(int status, const std::string& body, const HttpHeaders& headers);

}  // namespace quelto
