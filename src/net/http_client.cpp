/*
 * Carries out HTTP requests through libcurl, one pooled easy handle plus multi handle per
 * transfer, driven by a poll loop that wakes as soon as any stop fires. perform is the single
 * path: it checks cancellation, waits out RequestPacing for the origin, configures the handle from
 * the HttpRequest, and runs the transfer while the Transfer callbacks gather headers and route
 * body bytes by mode (whole body, lines, or chunks). Afterwards it hands the handle back to the
 * pool, reports the answer's headers to RequestPacing, and turns the outcome into a return value
 * or an exception. The public methods only build requests and choose the mode and status checking.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>

#include "net/rate_limit.h"
#include "net/url.h"

namespace quelto {
namespace {

// At most this many idle handles (with their connections) are kept.
constexpr size_t kMaxIdleSlots = 4;
// A failure body is kept up to this size for HttpError.
constexpr size_t kMaxErrorBody = 256 * 1024;

// curl_global_init must run before any handle is made; call_once makes that so even when clients
// are built on several threads at once.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl_slist_append returns null on failure and leaves the old list alone, so the old head is kept
// for the destructor and bad_alloc is thrown.
struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) throw std::bad_alloc();
    list = next;
  }
};

// Frees the form on every exit from perform, including the throw taken when a file part cannot be
// read.
struct Mime {
  curl_mime* mime = nullptr;
  ~Mime() { curl_mime_free(mime); }
};

// The stops bound to this thread by TransferStopScope, innermost last.
thread_local std::vector<std::stop_token> bound_stops;

// The stops that cancel a transfer: the client's own and the thread's.
struct Cancels {
  std::vector<std::stop_token> tokens;
  bool requested() const {
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const std::stop_token& t) { return t.stop_requested(); });
  }
};

}  // namespace

// Scopes on one thread must end in reverse order: the destructor pops the last token, whichever
// scope pushed it.
TransferStopScope::TransferStopScope(std::stop_token stop) {
  bound_stops.push_back(std::move(stop));
}

TransferStopScope::~TransferStopScope() {
  bound_stops.pop_back();
}

// A curl handle with the multi handle that drives it. The multi handle
// keeps the connection cache, so both go back to the pool together.
struct HttpClient::Slot {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // Both handles or neither: if one fails, the other is freed before the throw.
  Slot() {
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (!easy || !multi) {
      if (easy) curl_easy_cleanup(easy);
      if (multi) curl_multi_cleanup(multi);
      throw NetworkError("Could not start an HTTP transfer", CURLE_FAILED_INIT, false);
    }
  }
  ~Slot() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

// Lives on perform's stack and reaches the C callbacks through WRITEDATA and HEADERDATA; its
// pointers refer to perform's arguments and are valid only while perform runs.
struct HttpClient::Transfer {
  Mode mode = Mode::whole;
  CURL* easy = nullptr;
  HttpResponse response;
  const std::function<void(std::string_view)>* sink = nullptr;
  const ProgressFn* progress = nullptr;
  std::string pending;  // an unfinished line (lines mode)
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t max_body = 0;
  bool failing = false;  // the answer is an error status: keep its body
  // Cleared by on_header at each status line, so learn_status reads the final answer's code after
  // a redirect or "100 Continue".
  bool status_known = false;
  // An exception must not cross libcurl's C frames, so callbacks store it here and perform
  // rethrows it once the transfer has ended.
  std::exception_ptr error;

  // A Content-Length of -1 (none sent) leaves `total` empty; any status of 400 or more switches
  // the transfer to keeping the error body.
  void learn_status() {
    if (status_known) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    response.status = static_cast<int>(code);
    failing = code >= 400;
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      total = static_cast<std::uint64_t>(length);
    }
    status_known = true;
  }

  // Splits on "\n" and drops one "\r" before it: pending "a\r\nbc" hands over "a" and keeps "bc".
  // The size cap only applies while the buffer holds no newline, that is to a single unfinished
  // line longer than max_body.
  void deliver_lines(std::string_view data) {
    pending.append(data);
    if (pending.size() > max_body && pending.find('\n') == std::string::npos) throw AnswerTooLarge(max_body);
    size_t start = 0;
    while (true) {
      size_t nl = pending.find('\n', start);
      if (nl == std::string::npos) break;
      size_t end = nl;
      if (end > start && pending[end - 1] == '\r') --end;
      (*sink)(std::string_view(pending).substr(start, end - start));
      start = nl + 1;
    }
    pending.erase(0, start);
  }

  // Returning fewer bytes than offered makes libcurl abort the transfer with CURLE_WRITE_ERROR;
  // the returned 0 in the catch uses that. An error body goes to response.body in every mode so
  // raise_for_status can report it.
  static size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    try {
      self->learn_status();
      // An announced size over the cap fails before a byte is kept.
      if (!self->failing && self->mode != Mode::lines && self->total && *self->total > self->max_body)
        throw AnswerTooLarge(self->max_body);
      std::string_view chunk(data, bytes);
      if (self->mode == Mode::whole || self->failing) {
        // Bytes beyond kMaxErrorBody are dropped yet counted as taken, so an oversized error
        // answer still completes and keeps its status.
        if (self->failing && self->response.body.size() + bytes > kMaxErrorBody) return bytes;
        if (!self->failing && self->response.body.size() + bytes > self->max_body)
          throw AnswerTooLarge(self->max_body);
        self->response.body.append(chunk);
      } else if (self->mode == Mode::lines) {
        self->deliver_lines(chunk);
      } else {
        // Chunks mode: the cap counts bytes actually received, so a server that announced no size
        // is still stopped at max_body.
        if (self->received + bytes > self->max_body) throw AnswerTooLarge(self->max_body);
        (*self->sink)(chunk);
        self->received += bytes;
        if (self->progress && *self->progress) (*self->progress)(self->received, self->total);
      }
      return bytes;
    } catch (...) {
      self->error = std::current_exception();
      return 0;  // ends the transfer; the error is raised after it
    }
  }

  // libcurl calls this once per header line, including the status line and the blank line ending
  // the block; the blank line has no colon and is skipped. "Content-Type: text/html\r\n" is stored
  // as ("Content-Type", "text/html").
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    try {
      if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect or "100 Continue"): forget the last.
        self->response.headers.clear();
        self->status_known = false;
      } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        self->response.headers.add(std::string(line.substr(0, colon)), std::string(value));
      }
    } catch (...) {
      self->error = std::current_exception();
      return 0;
    }
    return bytes;
  }
};

// A client with only a User-Agent and no default headers.
HttpClient::HttpClient(std::string user_agent) : HttpClient(HttpClientOptions{std::move(user_agent), {}}) {}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
  init_curl_once();
}

HttpClient::~HttpClient() = default;

// Reuses the most recently returned slot; a new one is made outside the lock.
std::unique_ptr<HttpClient::Slot> HttpClient::take_slot() {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      auto slot = std::move(idle_.back());
      idle_.pop_back();
      return slot;
    }
  }
  return std::make_unique<Slot>();
}

// The reset happens before the lock is taken; once four slots are idle, an extra one is destroyed
// here, closing its connections.
void HttpClient::give_back(std::unique_ptr<Slot> slot) {
  curl_easy_reset(slot->easy);  // keeps the connections, drops the options
  std::lock_guard lock(pool_mutex_);
  if (idle_.size() < kMaxIdleSlots) idle_.push_back(std::move(slot));
}

// The caller's `stop` means stopped: the response comes back flagged. The client's and thread's
// stops mean cancelled: RequestCancelled is thrown.
HttpResponse HttpClient::perform(const HttpRequest& request, Mode mode, std::stop_token stop,
                                 const std::function<void(std::string_view)>& sink,
                                 const ProgressFn& progress) {
  // Copies this thread's TransferStopScope tokens and adds the client's own stop source.
  Cancels cancels{bound_stops};
  cancels.tokens.push_back(stop_.get_token());
  if (cancels.requested()) throw RequestCancelled();
  // A server that asked us to wait is not asked again before the time it
  // named.
  const std::string origin = url_origin(request.url);
  {
    // The caller's stop joins the pacing wait so a long pause ends on it as well.
    std::vector<std::stop_token> stops = cancels.tokens;
    if (stop.stop_possible()) stops.push_back(stop);
    try {
      RequestPacing::instance().keep_to(origin, stops);
    } catch (const RequestCancelled&) {
      // Rethrown when a cancelling stop fired or the caller's did not; only a wait ended by the
      // caller's stop alone becomes a stopped response.
      if (cancels.requested() || !stop.stop_requested()) throw;
      HttpResponse stopped;
      stopped.stopped = true;
      return stopped;
    }
  }
  auto slot = take_slot();
  CURL* easy = slot->easy;
  Transfer transfer;
  transfer.mode = mode;
  transfer.easy = easy;
  transfer.sink = &sink;
  transfer.progress = &progress;
  // A request limit of 0 takes the mode's default: API answers, stream lines, or media.
  transfer.max_body = request.max_body != 0 ? request.max_body
                      : mode == Mode::whole ? kMaxApiAnswerBytes
                      : mode == Mode::lines ? kMaxStreamLineBytes
                                            : kMaxMediaBytes;

  std::string url = append_query(request.url, request.query);
  // libcurl writes its failure text here during the transfer; it is copied at `detail` before
  // give_back resets the handle, since the buffer leaves scope with perform.
  char error_text[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  // Keeps libcurl from using signals for time-outs, which is required when transfers run on
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Only http and https are allowed, for the first URL and for every redirect target.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // A sixth redirect fails with CURLE_TOO_MANY_REDIRECTS.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  // A value of 0 means no overall limit, which downloads use.
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // Under 1 byte per second for idle_timeout seconds (libcurl counts this in seconds) ends the
  // transfer as a time-out, so only silence is cut off.
  if (request.idle_timeout.count() > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idle_timeout.count()));
  }
  // Downloads hand over the bytes as stored; everything else may come
  // compressed.
  if (mode != Mode::chunks) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);

  // Must outlive the transfer, as libcurl reads the list while sending.
  CurlList headers;
  bool caller_agent = false;
  // Defaults go in first, then the request's own. A caller's User-Agent, matched
  // case-insensitively, suppresses the client's. An empty value becomes "Name:", which makes
  // libcurl send no such header.
  auto add_header = [&](const std::string& name, const std::string& value) {
    if (name.size() == 10 && curl_strnequal(name.c_str(), "User-Agent", 10)) caller_agent = true;
    // "Name:" tells curl to send no such header at all.
    headers.add(value.empty() ? name + ":" : name + ": " + value);
  };
  for (const auto& [name, value] : options_.default_headers) add_header(name, value);
  for (const auto& [name, value] : request.headers) add_header(name, value);
  if (!caller_agent && !options_.user_agent.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERAGENT, options_.user_agent.c_str());
  }
  headers.add("Expect:");  // no 100-continue round trip before a body

  Mime mime;
  const std::string& method = request.method;
  // File parts are streamed from disk during the transfer; data parts are copied by
  // curl_mime_data.
  if (!request.multipart.empty()) {
    mime.mime = curl_mime_init(easy);
    for (const auto& part : request.multipart) {
      curl_mimepart* field = curl_mime_addpart(mime.mime);
      curl_mime_name(field, part.name.c_str());
      if (!part.file.empty()) {
        if (curl_mime_filedata(field, part.file.c_str()) != CURLE_OK) {
          // The slot goes back before the throw; the form is freed by Mime's destructor.
          give_back(std::move(slot));
          throw NetworkError("Cannot read the file to upload: " + part.file.filename().string(),
                             CURLE_READ_ERROR, false);
        }
        if (!part.filename.empty()) curl_mime_filename(field, part.filename.c_str());
      } else {
        curl_mime_data(field, part.data.data(), part.data.size());
        if (!part.filename.empty()) curl_mime_filename(field, part.filename.c_str());
      }
      if (!part.content_type.empty()) curl_mime_type(field, part.content_type.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime.mime);
    // The form stays the body while the verb changes, e.g. a multipart PUT.
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (request.body) {
    if (!request.content_type.empty()) headers.add("Content-Type: " + request.content_type);
    // POSTFIELDS does not copy: the body lives in `request`, which outlasts the transfer. The
    // explicit size lets bodies contain zero bytes.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    // A bare POST still sends a zero-length body rather than none.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  } else {
    // Other verbs without a body (DELETE and the like) are sent as given.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

  // Drive the transfer ourselves so that a stop wakes the wait at once.
  CURLM* multi = slot->multi;
  // Driving the multi handle here, rather than a blocking easy perform, is what lets a stop
  // interrupt the wait.
  curl_multi_add_handle(multi, easy);
  CURLcode result = CURLE_OK;
  bool stopped = false;
  bool cancelled = false;
  {
    // Each stop_callback wakes curl_multi_poll at once when its token fires; the callbacks are
    // destroyed at the end of this block, before the handle leaves the multi handle.
    auto wake_up = [multi] { curl_multi_wakeup(multi); };
    using Wake = std::stop_callback<decltype(wake_up)>;
    std::vector<std::unique_ptr<Wake>> wakes;
    if (stop.stop_possible()) wakes.push_back(std::make_unique<Wake>(stop, wake_up));
    for (const auto& token : cancels.tokens) wakes.push_back(std::make_unique<Wake>(token, wake_up));
    // A cancelling stop wins over the caller's stop when both have fired.
    auto ended_early = [&] {
      cancelled = cancels.requested();
      stopped = !cancelled && stop.stop_requested();
      return cancelled || stopped;
    };
    int running = 1;
    while (true) {
      // A multi-level failure is reported as CURLE_FAILED_INIT, which becomes a NetworkError
      // below.
      CURLMcode code = curl_multi_perform(multi, &running);
      if (code != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0 || ended_early()) break;
      // The poll waits at most one second even if no wakeup comes, so stops are rechecked at least
      // that often.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
      if (ended_early()) break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
    }
  }
  curl_multi_remove_handle(multi, easy);
  // Answers without a body (HEAD, 204) never reach on_write, so the status is read here; it stays
  // 0 when no answer came.
  transfer.learn_status();
  char* final_url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url) {
    transfer.response.url = final_url;
  }
  std::string detail = error_text;
  give_back(std::move(slot));

  // Every answer that arrived updates pacing for its origin, a 429 as a refusal, anything else as
  // remaining budget; a transfer with no status reports nothing.
  if (transfer.response.status == 429)
    RequestPacing::instance().note_refusal(origin, transfer.response.headers);
  else if (transfer.response.status > 0)
    RequestPacing::instance().note_budget(origin, transfer.response.headers);
  // Outcomes are tried in this order: cancellation, a callback's exception (e.g. AnswerTooLarge),
  // the caller's stop, a transfer failure, success.
  if (cancelled) throw RequestCancelled();
  if (transfer.error) std::rethrow_exception(transfer.error);
  HttpResponse& response = transfer.response;
  if (stopped) {
    response.stopped = true;
    return std::move(response);
  }
  if (result != CURLE_OK) {
    // A failure status read before the connection broke still counts as
    // the server's answer.
    if (transfer.failing) raise_for_status(response.status, response.body, response.headers);
    // The user hears plain words; the library's own text goes to the log.
    std::string library_text = curl_easy_strerror(result);
    if (!detail.empty() && detail != library_text) library_text += " (" + detail + ")";
    throw NetworkError(network_failure_text(static_cast<int>(result)), static_cast<int>(result),
                       result == CURLE_OPERATION_TIMEDOUT, library_text);
  }
  // Skipped for error answers, whose bytes went to the body rather than to the sink.
  if (mode == Mode::lines && !transfer.failing && !transfer.pending.empty()) {
    // The server ended cleanly after a last line without a newline.
    std::string last = std::move(transfer.pending);
    if (!last.empty() && last.back() == '\r') last.pop_back();
    sink(last);
  }
  return std::move(response);
}

// Throws for any status of 400 or more; a response is returned only below that.
HttpResponse HttpClient::send(const HttpRequest& request) {
  HttpResponse response = send_unchecked(request);
  raise_for_status(response.status, response.body, response.headers);
  return response;
}

// Whole mode never calls the sink, so one shared empty function serves every call.
HttpResponse HttpClient::send_unchecked(const HttpRequest& request) {
  static const std::function<void(std::string_view)> kNone;
  return perform(request, Mode::whole, {}, kNone, {});
}

namespace {
// Builds a request with only method, URL, query and headers; every other field keeps HttpRequest's
// default.
HttpRequest make(const std::string& method, const std::string& url, const QueryParams& query,
                 const HttpHeaders& headers) {
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.query = query;
  request.headers = headers;
  return request;
}
}  // namespace

HttpResponse HttpClient::get(const std::string& url, const QueryParams& query, const HttpHeaders& headers) {
  return send(make("GET", url, query, headers));
}

HttpResponse HttpClient::post_form(const std::string& url, const QueryParams& fields,
                                   const HttpHeaders& headers) {
  return send(make("POST", url, {}, headers).form(fields));
}

HttpResponse HttpClient::post_json(const std::string& url, std::string json_text,
                                   const HttpHeaders& headers) {
  return send(make("POST", url, {}, headers).json(std::move(json_text)));
}

HttpResponse HttpClient::put_form(const std::string& url, const QueryParams& fields,
                                  const HttpHeaders& headers) {
  return send(make("PUT", url, {}, headers).form(fields));
}

HttpResponse HttpClient::patch_form(const std::string& url, const QueryParams& fields,
                                    const HttpHeaders& headers) {
  return send(make("PATCH", url, {}, headers).form(fields));
}

HttpResponse HttpClient::del(const std::string& url, const QueryParams& query, const HttpHeaders& headers) {
  return send(make("DELETE", url, query, headers));
}

// Lines reach `on_line` while the stream runs; an error status is raised only after the connection
// ends, with the error body rather than lines.
HttpResponse HttpClient::stream_lines(const HttpRequest& request, std::stop_token stop,
                                      const std::function<void(std::string_view line)>& on_line) {
  HttpResponse response = perform(request, Mode::lines, stop, on_line, {});
  if (!response.stopped) raise_for_status(response.status, response.body, response.headers);
  return response;
}

// A stopped download returns without a status check; the caller tells it by `stopped`.
HttpResponse HttpClient::download(const HttpRequest& request,
                                  const std::function<void(std::string_view chunk)>& on_chunk,
                                  const ProgressFn& progress, std::stop_token stop) {
  HttpResponse response = perform(request, Mode::chunks, stop, on_chunk, progress);
  if (!response.stopped) raise_for_status(response.status, response.body, response.headers);
  return response;
}

// Writes into "<target>.part" and renames it over `target` only after the whole answer arrived. A
// write failure thrown inside `write` is caught in on_write and rethrown by perform, landing in
// the catch below, which removes the partial file.
bool HttpClient::download_to_file(const HttpRequest& request, const std::filesystem::path& target,
                                  const ProgressFn& progress, std::stop_token stop) {
  std::filesystem::path partial = target;
  partial += ".part";
  std::ofstream out(partial, std::ios::binary | std::ios::trunc);
  if (!out) throw NetworkError("Cannot write " + partial.filename().string(), CURLE_WRITE_ERROR, false);
  auto write = [&](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) throw NetworkError("Cannot write " + partial.filename().string(), CURLE_WRITE_ERROR, false);
  };
  std::error_code ignored;
  try {
    HttpResponse response = download(request, write, progress, stop);
    // Closing flushes buffered bytes; the stream state is checked after it so a failed final flush
    // is still reported.
    out.close();
    if (response.stopped) {
      std::filesystem::remove(partial, ignored);
      return false;
    }
    if (!out) throw NetworkError("Cannot write " + partial.filename().string(), CURLE_WRITE_ERROR, false);
    std::filesystem::rename(partial, target);
    return true;
  } catch (...) {
    out.close();
    std::filesystem::remove(partial, ignored);
    throw;
  }
}

}  // namespace quelto
