/*
 * Turns failed requests into the exception types of the request layer and plain-language messages.
 * A status of 400 or more becomes an HttpError, or a RateLimited for 429, whose message is built
 * by status_message from the status and an "error" text in a JSON body. RateLimited reads its
 * reset header and the resume time from RequestPacing at construction, so it must be built while
 * the response headers are at hand. network_failure_text maps transfer-library codes to
 * user-facing wording for NetworkError.
 */
#include "net/errors.h"

#include <curl/curl.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "net/json.h"
#include "net/rate_limit.h"

namespace quelto {
namespace {

// Gives "HTTP 403" alone, or "HTTP 403: <error>" when the body parses as a JSON object whose
// "error" member is a non-empty string; any other body adds nothing.
std::string status_message(int status, const std::string& body) {
  std::string message = "HTTP " + std::to_string(status);
  // Mastodon explains a refusal in {"error": "..."}; that text helps the
  // user and holds no secret of ours.
  auto parsed = try_parse_json(body);
  if (parsed && parsed->is_object()) {
    auto it = parsed->find("error");
    if (it != parsed->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      message += ": " + it->get<std::string>();
    }
  }
  return message;
}

}  // namespace

// The limit is shown in whole megabytes rounded up: 1,500,000 bytes gives (1,500,000 + 1,048,575)
// / 1,048,576 = 2, so "2 MB"; exactly 1,048,576 gives 1.
AnswerTooLarge::AnswerTooLarge(std::uint64_t limit)
    : InvalidResponse("The server's answer is larger than " +
                      std::to_string((limit + 1024 * 1024 - 1) / (1024 * 1024)) + " MB, too large to read"),
      limit_(limit) {}

HttpError::HttpError(int status, std::string body, HttpHeaders headers)
    : RequestError(status_message(status, body)),
      status_(status),
      body_(std::move(body)),
      headers_(std::move(headers)) {}

// The message becomes, e.g., "HTTP 429: <error> (rate limited)". `headers` was moved into the
// base, so the members below read this->headers(), not the parameter.
RateLimited::RateLimited(std::string body, HttpHeaders headers)
    : HttpError(status_message(429, body) + " (rate limited)", 429, std::move(body), std::move(headers)) {
  // The header text is kept as sent even when it does not read as a time; reset_time_ stays empty
  // then, and also when the header is absent.
  reset_ = this->headers().get("X-RateLimit-Reset");
  const auto now = RequestPacing::instance().now();
  if (!reset_.empty()) reset_time_ = read_header_time(reset_, now);
  // Both times are taken relative to one reading of the pacing clock, so the reset and the resume
  // time agree.
  resume_at_ = RequestPacing::resume_time(this->headers(), now);
}

// Carries no body or headers, so reset() is empty and reset_time() is nothing; only resume_at() is
// set.
RateLimited::RateLimited(const std::string& message, std::chrono::system_clock::time_point until)
    : HttpError(message, 429, {}, {}), resume_at_(until) {}

RateLimited RateLimited::paused(std::chrono::system_clock::time_point until) {
  return RateLimited("The server asked for a pause before the next request (rate limited)", until);
}

// Several codes share one text, e.g. every TLS and certificate code gives the SSL wording; any
// code not listed, including ones newer libraries add, falls to the generic connection text.
std::string network_failure_text(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "The server could not be found; check its address and the network connection";
    case CURLE_COULDNT_CONNECT:
      return "The server refused the connection or could not be reached";
    case CURLE_OPERATION_TIMEDOUT:
      return "The server took too long to answer (timeout)";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return "The connection to the server was lost before its answer was complete";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "A secure connection to the server could not be made (SSL certificate)";
    case CURLE_TOO_MANY_REDIRECTS:
      return "The server sent the request on too many times (redirects)";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return "The server's address is not a web address";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return "The server's answer could not be read";
    case CURLE_FILESIZE_EXCEEDED:
      return "The server's answer was too large";
    case CURLE_READ_ERROR:
      return "The file to send could not be read";
    case CURLE_WRITE_ERROR:
      return "The answer could not be kept";
    case CURLE_OUT_OF_MEMORY:
      return "There was not enough memory for the network request";
    default:
      return "The network request failed (connection)";
  }
}

// A 429 is raised as RateLimited, which is itself an HttpError, so a handler for HttpError catches
// both.
void raise_for_status(int status, const std::string& body, const HttpHeaders& headers) {
  if (status < 400) return;
  if (status == 429) throw RateLimited(body, headers);
  throw HttpError(status, body, headers);
}

}  // namespace quelto
