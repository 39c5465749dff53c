#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelto {

// Header lines in the order sent or received; names compare without case.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> items) : items_(items) {}

  void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
  // Replaces every line of that name by one.
  void set(const std::string& name, std::string value);
  // The first value of that name.
  std::optional<std::string> find(std::string_view name) const;
  std::string get(std::string_view name, std::string fallback = {}) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }
  void clear() { items_.clear(); }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// Query or form members in order. A key may repeat, as Mastodon's arrays
// do ("types[]=mention&types[]=favourite").
using QueryParams = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body: in-memory data or a file.
struct MultipartPart {
  std::string name;
  std::string data;            // used when `file` is empty
  std::filesystem::path file;  // read by the HTTP layer when set
  std::string filename;        // sent file name; the file's own name when empty
  std::string content_type;    // left to the HTTP layer when empty

  static MultipartPart field(std::string name, std::string value);
  static MultipartPart from_file(std::string name, std::filesystem::path file, std::string content_type = {});
  static MultipartPart from_data(std::string name, std::string data, std::string filename,
                                 std::string content_type);
};

// The most an answer may hold, unless a request names its own cap
// (HttpRequest::max_body): a whole answer of an API, a download (media),
// and one line of a long answer (one event of a stream). A larger answer
// fails with AnswerTooLarge as soon as it shows: a server's mistake or
// malice never fills the memory.
inline constexpr std::uint64_t kMaxApiAnswerBytes = 16 * 1024 * 1024;
inline constexpr std::uint64_t kMaxMediaBytes = 40 * 1024 * 1024;
inline constexpr std::uint64_t kMaxStreamLineBytes = 16 * 1024 * 1024;

struct HttpRequest {
  std::string method = "GET";
  // Scheme, host, port and path; the query goes in `query`, already-built
  // queries (a next-page link) may stay in the URL and `query` is appended.
  std::string url;
  QueryParams query;
  HttpHeaders headers;
  std::optional<std::string> body;  // sent as is, with `content_type`
  std::string content_type;
  std::vector<MultipartPart> multipart;  // a multipart body when not empty
  // Whole transfer; zero means no limit (streams).
  std::chrono::milliseconds timeout{30000};
  std::chrono::milliseconds connect_timeout{10000};
  // A stream counts as dead when fewer than one byte a second arrives for
  // this long; zero means no such check.
  std::chrono::seconds idle_timeout{0};
  // The cap on the answer (for a long answer: on each line); zero takes the
  // kind's own (kMaxApiAnswerBytes, kMaxMediaBytes, kMaxStreamLineBytes).
  std::uint64_t max_body = 0;

  // Sets a form body (application/x-www-form-urlencoded).
  HttpRequest& form(const QueryParams& fields);
  // Sets a JSON body from text already made by the caller.
  HttpRequest& json(std::string text);
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
  // The URL finally answered (after redirects).
  std::string url;
  // A stream or download ended early because the caller asked it to stop.
  bool stopped = false;
};

// Download progress: bytes so far and the total when the server said it.
using ProgressFn = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

}  // namespace quelto
