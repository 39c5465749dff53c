#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "net/errors.h"
#include "net/http_types.h"

namespace quelto {

struct HttpClientOptions {
  // Sent on every request unless a request names its own (an empty
  // "User-Agent" header in a request sends none at all).
  std::string user_agent;
  // Added to every request before the request's own headers.
  HttpHeaders default_headers;
};

// One HTTP client over libcurl, shared by every thread of an account.
//
// Each transfer runs on one curl handle of a small pool: a handle serves
// one thread at a time and goes back to the pool afterwards, so connections
// are reused across calls (keep-alive) and no handle is ever used by two
// threads at once. TLS certificates and host names are always verified.
//
// Failures: a status of 400 or more raises HttpError (RateLimited for 429)
// with the status, body and headers; a transport failure raises
// NetworkError (`timed_out()` tells a time-out apart).
//
// Stopping: every transfer watches, besides the `stop` a stream or a
// download is given, the client's own stop (stop(): its owner is closing)
// and the stops bound to the calling thread (TransferStopScope: the work
// the thread does was stopped). Either one cuts the transfer off at once,
// while it connects or waits for an answer, with RequestCancelled, so that
// no caller has to carry a token through every call.
class HttpClient {
 public:
  explicit HttpClient(std::string user_agent);
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const std::string& user_agent() const { return options_.user_agent; }

  // Cuts off every transfer now running and refuses every later one, each
  // with RequestCancelled. For good: the client's owner is closing.
  void stop() { stop_.request_stop(); }
  bool stopped() const { return stop_.stop_requested(); }

  // Sends and reads the whole answer; raises for a failure status.
  HttpResponse send(const HttpRequest& request);
  // Sends and reads the whole answer whatever its status; raises only for
  // transport failures.
  HttpResponse send_unchecked(const HttpRequest& request);

  HttpResponse get(const std::string& url, const QueryParams& query = {}, const HttpHeaders& headers = {});
  HttpResponse post_form(const std::string& url, const QueryParams& fields, const HttpHeaders& headers = {});
  HttpResponse post_json(const std::string& url, std::string json_text, const HttpHeaders& headers = {});
  HttpResponse put_form(const std::string& url, const QueryParams& fields, const HttpHeaders& headers = {});
  HttpResponse patch_form(const std::string& url, const QueryParams& fields, const HttpHeaders& headers = {});
  HttpResponse del(const std::string& url, const QueryParams& query = {}, const HttpHeaders& headers = {});

  // Reads a long answer (server-sent events) line by line, each line
  // without its "\n" or "\r\n". Returns when the server ends the answer or
  // when `stop` is requested (within a second; `stopped` is then set in the
  // result). A failure status raises with the body read so far; a dropped
  // connection raises NetworkError, and the unfinished last line is never
  // handed on.
  HttpResponse stream_lines(const HttpRequest& request, std::stop_token stop,
                            const std::function<void(std::string_view line)>& on_line);

  // Hands the body over in chunks as they arrive and reports progress
  // after each. The result's body stays empty; `stopped` is set when
  // `stop` ended it early.
  HttpResponse download(const HttpRequest& request,
                        const std::function<void(std::string_view chunk)>& on_chunk,
                        const ProgressFn& progress = {}, std::stop_token stop = {});

  // Downloads into `target` through a temporary file beside it that is
  // renamed into place only when complete. Returns false when stopped (the
  // partial file is removed); raises on failure (same clean-up).
  bool download_to_file(const HttpRequest& request, const std::filesystem::path& target,
                        const ProgressFn& progress = {}, std::stop_token stop = {});

  struct Slot;

 private:
  enum class Mode { whole, lines, chunks };
  struct Transfer;
  HttpResponse perform(const HttpRequest& request, Mode mode, std::stop_token stop,
                       const std::function<void(std::string_view)>& sink, const ProgressFn& progress);
  std::unique_ptr<Slot> take_slot();
  void give_back(std::unique_ptr<Slot> slot);

  HttpClientOptions options_;
  std::stop_source stop_;
  std::mutex pool_mutex_;
  std::vector<std::unique_ptr<Slot>> idle_;
};

// Binds `stop` to the calling thread while the scope lives: every
// transfer the thread makes meanwhile, through any HttpClient, ends at once
// with RequestCancelled when it is requested. A worker binds the token of
// the work it runs, and the requests made deep inside a backend see it.
// Scopes nest, and every bound token counts.
class TransferStopScope {
 public:
  explicit TransferStopScope(std::stop_token stop);
  ~TransferStopScope();
  TransferStopScope(const TransferStopScope&) = delete;
  TransferStopScope& operator=(const TransferStopScope&) = delete;
};

}  // namespace quelto
