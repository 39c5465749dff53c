/*
 * Runs HttpClient against a local test server that records each request: query and form encoding,
 * bodies and multipart parts, status failures turned into HttpError, RateLimited, NetworkError or
 * AnswerTooLarge, line streaming and chunked downloads. RequestPacing is one shared instance for
 * every client; it keeps a pause per server from Retry-After or an exhausted X-RateLimit-Remaining
 * and makes the next request to that server wait, or refuses it where waiting is not allowed.
 * Stopping works two ways: the client's stop() cancels every transfer for good, and a
 * TransferStopScope binds a stop token to one thread only.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <thread>
#include <type_traits>

#include "base/version.h"
#include "net/json.h"
#include "net/rate_limit.h"
#include "net/sse.h"
#include "net/url.h"
#include "support/fake_mastodon.h"
#include "support/fake_pacing_clock.h"
#include "support/mastodon_fixtures.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using namespace std::chrono_literals;
using test::FakeMastodonServer;
using test::FakeResponse;

class HttpClientTest : public ::testing::Test {
 protected:
  // Only method and URL are set; the other fields keep their defaults.
  HttpRequest request(const std::string& method, const std::string& path) {
    HttpRequest r;
    r.method = method;
    r.url = server_.base_url() + path;
    return r;
  }
  // The server first, so the client's connections close before it stops.
  FakeMastodonServer server_;
  HttpClient client_{user_agent()};
};

TEST_F(HttpClientTest, GetSendsQueryArraysAndUserAgentAndReadsTheAnswer) {
  server_.on("GET", "/api/v1/timelines/home",
             FakeResponse::from_fixture("test_home_tl", "GET", "/api/v1/timelines/home"));
  HttpResponse response = client_.get(server_.base_url() + "/api/v1/timelines/home",
                                      {{"limit", "40"}, {"types[]", "mention"}, {"types[]", "follow"}});
  EXPECT_EQ(response.status, 200);
  json page = parse_json(response);
  ASSERT_TRUE(page.is_array());
  EXPECT_EQ(page.size(), 13u);
  EXPECT_EQ(response.headers.get("x-ratelimit-limit"), "300");
  EXPECT_NE(response.headers.get("Link").find(server_.base_url() + "/api/v1/timelines/home?max_id="),
            std::string::npos);

  auto sent = server_.last_request();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.path, "/api/v1/timelines/home");
  // Repeated keys are sent in order and the brackets of types[] are percent-encoded as %5B%5D.
  EXPECT_EQ(sent.raw_query, "limit=40&types%5B%5D=mention&types%5B%5D=follow");
  EXPECT_EQ(sent.params("types[]"), (std::vector<std::string>{"mention", "follow"}));
  EXPECT_EQ(sent.headers.get("User-Agent"), "Quelto/0.5.0");
}

TEST_F(HttpClientTest, EachMethodSendsItsBody) {
  server_.on("POST", "/x", FakeResponse::json({{"ok", true}}));
  server_.on("PUT", "/x", FakeResponse::json({{"ok", true}}));
  server_.on("PATCH", "/x", FakeResponse::json({{"ok", true}}));
  server_.on("DELETE", "/x", FakeResponse::json({{"ok", true}}));
  struct Case {
    std::string method;
    HttpRequest req;
    std::string body, content_type;
  };
  std::vector<Case> cases;
  // Form bodies encode ! as %21 and a space as +; a JSON body is sent as given; DELETE with no
  // body sends no Content-Type, but a bare POST still names the form type.
  cases.push_back({"POST", request("POST", "/x").form({{"status", "Toot!"}, {"media_ids[]", "1"}}),
                   "status=Toot%21&media_ids%5B%5D=1", "application/x-www-form-urlencoded"});
  cases.push_back({"PUT", request("PUT", "/x").json(R"({"home":{"last_read_id":"117020574841135347"}})"),
                   R"({"home":{"last_read_id":"117020574841135347"}})", "application/json"});
  cases.push_back({"PATCH", request("PATCH", "/x").form({{"note", "a b"}}), "note=a+b",
                   "application/x-www-form-urlencoded"});
  cases.push_back({"DELETE", request("DELETE", "/x"), "", ""});
  cases.push_back({"POST", request("POST", "/x"), "", "application/x-www-form-urlencoded"});
  for (const auto& c : cases) {
    HttpResponse response = client_.send(c.req);
    EXPECT_EQ(response.status, 200) << c.method;
    auto sent = server_.last_request();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.body, c.body) << c.method;
    EXPECT_EQ(sent.headers.get("Content-Type"), c.content_type) << c.method;
    // No request carries an Expect header.
    EXPECT_FALSE(sent.headers.contains("Expect")) << c.method;
  }
  // The shorthands say the same.
  client_.put_form(server_.base_url() + "/x", {{"a", "1"}});
  EXPECT_EQ(server_.last_request().method, "PUT");
  // del puts its parameters in the query.
  client_.del(server_.base_url() + "/x", {{"id", "2"}});
  EXPECT_EQ(server_.last_request().raw_query, "id=2");
}

TEST_F(HttpClientTest, MultipartUploadSendsFileAndFields) {
  test::TempHome home;
  auto file = home.root() / "picture.png";
  // The length 11 keeps the NUL byte and what follows it in the file.
  test::write_file(file, std::string("\x89PNG\r\n\x1a\n\0\1\2", 11));
  server_.on("POST", "/api/v2/media", FakeResponse::json({{"id", "1"}}));
  HttpRequest upload = request("POST", "/api/v2/media");
  upload.multipart.push_back(MultipartPart::from_file("file", file, "image/png"));
  upload.multipart.push_back(MultipartPart::field("description", "A red square"));
  upload.multipart.push_back(MultipartPart::from_data("thumbnail", "abc", "thumb.jpg", "image/jpeg"));
  client_.send(upload);
  auto sent = server_.last_request();
  EXPECT_NE(sent.headers.get("Content-Type").find("multipart/form-data; boundary="), std::string::npos);
  ASSERT_EQ(sent.files.size(), 3u);
  std::map<std::string, test::UploadedFile> parts;
  for (const auto& f : sent.files) parts[f.name] = f;
  // from_file takes the file name from the path.
  EXPECT_EQ(parts["file"].filename, "picture.png");
  EXPECT_EQ(parts["file"].content_type, "image/png");
  EXPECT_EQ(parts["file"].content, std::string("\x89PNG\r\n\x1a\n\0\1\2", 11));
  EXPECT_EQ(parts["description"].content, "A red square");
  EXPECT_EQ(parts["thumbnail"].filename, "thumb.jpg");

  HttpRequest missing = request("POST", "/api/v2/media");
  missing.multipart.push_back(MultipartPart::from_file("file", home.root() / "gone.png"));
  // A missing file fails when the request is sent, as a NetworkError.
  EXPECT_THROW(client_.send(missing), NetworkError);
}

TEST_F(HttpClientTest, FailureStatusesRaiseWithStatusBodyAndHeaders) {
  server_.on("GET", "/api/v1/timelines/home",
             FakeResponse::from_fixture("test_home_tl_anonymous_throws", "GET", "/api/v1/timelines/home"));
  FakeResponse broken = FakeResponse::error(500, "We're sorry, but something went wrong");
  broken.headers.add("X-Request-Id", "abc");
  server_.on("GET", "/500", broken);
  FakeResponse gateway{502, "<html>Bad Gateway</html>", "text/html", {}};
  server_.on("GET", "/502", gateway);

  struct Case {
    std::string path;
    int status;
    std::string message;
  } cases[] = {
      {"/api/v1/timelines/home", 401, "HTTP 401: The access token is invalid"},
      {"/500", 500, "HTTP 500: We're sorry, but something went wrong"},
      {"/502", 502, "HTTP 502"},
      {"/nothing-here", 404, "HTTP 404: Record not found"},
  };
  // The message is "HTTP <status>: <error>" with the error text from a JSON body, while an HTML
  // body adds nothing; RateLimited is caught before HttpError so that a plain failure raised as a
  // rate limit is reported.
  for (const auto& c : cases) {
    try {
      client_.get(server_.base_url() + c.path);
      ADD_FAILURE() << c.path << " did not raise";
    } catch (const RateLimited&) {
      ADD_FAILURE() << c.path << " is not a rate limit";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_FALSE(e.body().empty());
      if (c.status == 500) {
        // The 500 answer's extra header is kept on the error and found under a lower-case name.
        EXPECT_EQ(e.headers().get("x-request-id"), "abc");
      }
    }
  }
  // send_unchecked hands the failure status back instead.
  EXPECT_EQ(client_.send_unchecked(request("GET", "/502")).status, 502);
}

TEST_F(HttpClientTest, RateLimitCarriesTheResetTime) {
  server_.on("GET", "/api/v1/notifications", FakeResponse::rate_limited("2026-08-01T15:00:00.901712Z"));
  try {
    client_.get(server_.base_url() + "/api/v1/notifications");
    FAIL() << "no failure";
  } catch (const RateLimited& e) {
    EXPECT_EQ(e.status(), 429);
    EXPECT_NE(std::string(e.what()).find("429"), std::string::npos);
    // reset() keeps the header text, reset_time() the instant to the microsecond.
    EXPECT_EQ(e.reset(), "2026-08-01T15:00:00.901712Z");
    ASSERT_TRUE(e.reset_time());
    using namespace std::chrono;
    auto micros = duration_cast<microseconds>(e.reset_time()->time_since_epoch()).count();
    EXPECT_EQ(micros, 1785596400901712LL);  // 2026-08-01 15:00:00.901712 UTC
  }
}

TEST(RequestPacingTest, ThePauseIsTheOneTheServerNames) {
  using namespace std::chrono;
  const RequestPacing::TimePoint now{seconds(1800000000)};  // 2027-01-15T08:00:00Z
  struct Case {
    HttpHeaders headers;
    seconds pause;
  };
  // Retry-After in seconds or as an HTTP date comes first; without it X-RateLimit-Reset as an ISO
  // time or as epoch seconds counts, e.g. 1800000090 minus now gives 90 s. A past reset means no
  // pause, a huge one is capped at kLongestPause, and unreadable or missing headers give
  // kDefaultPause.
  const std::vector<Case> cases = {
      {{{"Retry-After", "30"}}, 30s},
      {{{"Retry-After", "Fri, 15 Jan 2027 08:00:20 GMT"}}, 20s},
      {{{"X-RateLimit-Reset", "2027-01-15T08:00:45.000Z"}}, 45s},
      {{{"Retry-After", "7"}, {"X-RateLimit-Reset", "2027-01-15T08:00:45.000Z"}}, 7s},
      {{{"X-RateLimit-Reset", "1800000090"}}, 90s},
      {{{"X-RateLimit-Reset", "2027-01-15T07:00:00Z"}}, 0s},           // already over
      {{{"Retry-After", "999999999"}}, RequestPacing::kLongestPause},  // a hostile server
      {{{"Retry-After", "soon"}}, RequestPacing::kDefaultPause},
      {{}, RequestPacing::kDefaultPause},
  };
  for (const auto& c : cases) {
    // Names the case by its first header value in a failure message.
    std::string named = c.headers.empty() ? "none" : c.headers.begin()->second;
    EXPECT_EQ(duration_cast<seconds>(RequestPacing::resume_time(c.headers, now) - now), c.pause) << named;
  }
}

TEST_F(HttpClientTest, AServerThatAskedForAPauseIsNotAskedAgainBeforeItEnds) {
  using namespace std::chrono;
  // The scoped pacing clock records each pause the client waits, for the checks below.
  test::ScopedPacingClock clock;
  FakeResponse limited = FakeResponse::error(429, "Too many requests");
  limited.headers.add("Retry-After", "30");
  const std::string path = "/api/v1/notifications";
  server_.on("GET", path, std::vector<FakeResponse>{limited, FakeResponse::json(json::array())});
  const std::string url = server_.base_url() + path;
  // The 429 with Retry-After 30 throws and sets a 30-second pause for this server.
  EXPECT_THROW(client_.get(url), RateLimited);
  // The next request waits out the thirty seconds, then goes.
  EXPECT_EQ(client_.get(url).status, 200);
  EXPECT_EQ(clock->waits(), std::vector<milliseconds>{30000ms});
  EXPECT_EQ(server_.requests_to("GET", path).size(), 2u);

  // A thread that may not wait (the program's GUI thread) is refused at
  // once, and the server hears nothing of it.
  server_.on("GET", path, std::vector<FakeResponse>{limited});
  RequestPacing::instance().set_may_wait([] { return false; });
  EXPECT_THROW(client_.get(url), RateLimited);
  EXPECT_THROW(client_.get(url), RateLimited);
  RequestPacing::instance().set_may_wait(nullptr);
  // Of the two calls, the first reaches the server, which answers 429 and sets a new pause; the
  // second finds that pause and is refused unsent, so three requests in all and no new wait.
  EXPECT_EQ(server_.requests_to("GET", path).size(), 3u);
  EXPECT_EQ(clock->waits().size(), 1u);
  // A stream stopped while it waits for the pause ends as stopped, unsent.
  std::stop_source stop;
  stop.request_stop();
  // The token is stopped before the call, so the stream ends stopped during the pause without
  // being sent.
  EXPECT_TRUE(client_.stream_lines(request("GET", path), stop.get_token(), [](std::string_view) {}).stopped);
  EXPECT_EQ(server_.requests_to("GET", path).size(), 3u);
  // Another server is not held up by this one's pause (the pauses are
  // kept for every client alike; this one closes before its server).
  FakeMastodonServer other;
  other.on("GET", path, FakeResponse::json(json::array()));
  HttpClient other_client{user_agent()};
  EXPECT_EQ(other_client.get(other.base_url() + path).status, 200);
  // No new wait: the other server's address has no pause.
  EXPECT_EQ(clock->waits().size(), 1u);
}

TEST_F(HttpClientTest, AnAnswerWithNoRequestLeftHoldsTheNextRequestUntilTheReset) {
  using namespace std::chrono;
  test::ScopedPacingClock clock;
  const std::string path = "/api/v1/timelines/home";
  // Builds an answer with limit 300, the given remaining count and, if given, a reset time.
  auto answer = [&](const char* remaining, const char* reset) {
    FakeResponse response = FakeResponse::json(json::array());
    response.headers.add("X-RateLimit-Limit", "300");
    response.headers.add("X-RateLimit-Remaining", remaining);
    if (reset) response.headers.add("X-RateLimit-Reset", reset);
    return response;
  };
  // 2027-01-15T08:00:00Z is the fake clock's now.
  server_.on("GET", path,
             std::vector<FakeResponse>{answer("3", "2027-01-15T08:00:40.000Z"), answer("0", nullptr),
                                       answer("0", "2027-01-15T08:00:40.000Z"), answer("299", nullptr)});
  const std::string url = server_.base_url() + path;
  // Requests left, or none left without a reset: nothing to wait for.
  EXPECT_EQ(client_.get(url).status, 200);
  EXPECT_EQ(client_.get(url).status, 200);
  EXPECT_TRUE(clock->waits().empty());
  // None left until the reset: the next request waits for it, then goes.
  EXPECT_EQ(client_.get(url).status, 200);
  EXPECT_EQ(client_.get(url).status, 200);
  // The third answer leaves 0 with a reset 40 s after the clock's now, so the fourth request waits
  // 40000 ms first.
  EXPECT_EQ(clock->waits(), std::vector<milliseconds>{40000ms});
  EXPECT_EQ(server_.requests_to("GET", path).size(), 4u);
}

TEST_F(HttpClientTest, ADroppedConnectionIsToldInPlainWords) {
  auto stream = server_.on_stream("GET", "/api/v1/streaming/user");
  // The data line has no end and no blank line follows, so the drop cuts the answer mid-event.
  stream->push("event: update\ndata: {\"id\":\"11");
  stream->drop();
  try {
    client_.stream_lines(request("GET", "/api/v1/streaming/user"), {}, [](std::string_view) {});
    FAIL() << "no failure";
  } catch (const NetworkError& e) {
    EXPECT_EQ(std::string(e.what()), "The connection to the server was lost before its answer was complete");
    EXPECT_FALSE(e.detail().empty()) << "the library's own words are kept for the log";
    // The shown message holds no digits; the library's text goes to detail() instead.
    EXPECT_EQ(std::string(e.what()).find_first_of("0123456789"), std::string::npos);
  }
}

TEST_F(HttpClientTest, RefusedConnectionAndTimeOutAreNetworkErrors) {
  int closed_port;
  {
    // Closing the server at the end of this block leaves its port with nothing listening.
    FakeMastodonServer gone;
    closed_port = gone.port();
  }
  try {
    client_.get("http://127.0.0.1:" + std::to_string(closed_port) + "/api/v1/timelines/home");
    FAIL() << "no failure";
  } catch (const NetworkError& e) {
    EXPECT_FALSE(e.timed_out());
    // A refused connection is no time-out, and its message mentions connect.
    EXPECT_NE(std::string(e.what()).find("connect"), std::string::npos) << e.what();
  }

  server_.on_silent("GET", "/slow");
  HttpRequest slow = request("GET", "/slow");
  // The silent route never answers, so the 300 ms limit ends the wait as a time-out.
  slow.timeout = 300ms;
  try {
    client_.send(slow);
    FAIL() << "no failure";
  } catch (const NetworkError& e) {
    EXPECT_TRUE(e.timed_out()) << e.what();
  }
  server_.release_silent();
}

TEST_F(HttpClientTest, ConnectionsAreReusedAndThreadsDoNotShareHandles) {
  server_.on("GET", "/ping", FakeResponse::json({{"pong", true}}));
  client_.get(server_.base_url() + "/ping");
  client_.get(server_.base_url() + "/ping");
  auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 2u);
  // The same client port on both requests shows the connection was kept and reused.
  EXPECT_EQ(sent[0].remote_port, sent[1].remote_port) << "the second call opened a new connection";

  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  // Six threads of ten requests each share one client; all 60 must get their answer.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (parse_json(client_.get(server_.base_url() + "/ping")).value("pong", false)) ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 60);
}

TEST_F(HttpClientTest, UserAgentCanBeLeftOutOrReplaced) {
  server_.on("GET", "/x", FakeResponse::json({}));
  HttpRequest bare = request("GET", "/x");
  // An empty User-Agent drops the header rather than sending it blank, while the request's other
  // headers go out unchanged.
  bare.headers.add("User-Agent", "");
  bare.headers.add("Authorization", "Bearer T");
  client_.send(bare);
  EXPECT_FALSE(server_.last_request().headers.contains("User-Agent"));
  EXPECT_EQ(server_.last_request().headers.get("Authorization"), "Bearer T");

  // Headers given in HttpClientOptions go on every request of that client, next to the agent text.
  HttpClient with_defaults(HttpClientOptions{"Quelto/0.5.0", {{"Authorization", "Bearer D"}}});
  with_defaults.get(server_.base_url() + "/x");
  EXPECT_EQ(server_.last_request().headers.get("Authorization"), "Bearer D");
  EXPECT_EQ(server_.last_request().headers.get("User-Agent"), "Quelto/0.5.0");
}

TEST_F(HttpClientTest, StreamHandsOnRecordedEventsLineByLine) {
  auto stream = server_.on_stream("GET", "/api/v1/streaming/user");
  for (const auto& piece :
       test::FakeStream::fixture_events("test_stream_user_local", "/api/v1/streaming/user")) {
    stream->push(piece);
  }
  stream->close();
  std::vector<SseEvent> events;
  SseParser parser([&](const SseEvent& e) { events.push_back(e); });
  // stream_lines hands each line to the callback and SseParser joins them into events; a closed
  // stream ends the call normally, not as stopped.
  HttpResponse response = client_.stream_lines(request("GET", "/api/v1/streaming/user"), {},
                                               [&](std::string_view line) { parser.feed_line(line); });
  EXPECT_FALSE(response.stopped);
  EXPECT_EQ(response.headers.get("Content-Type"), "text/event-stream");
  ASSERT_FALSE(events.empty());
  bool saw_update = false;
  for (const auto& e : events) {
    if (e.event == "update") {
      saw_update = true;
      json post = parse_json(e.data);
      EXPECT_TRUE(post.contains("id"));
    }
  }
  EXPECT_TRUE(saw_update);
}

TEST_F(HttpClientTest, StopWakesAWaitingStreamAtOnce) {
  auto stream = server_.on_stream("GET", "/api/v1/streaming/public");
  stream->push(":)\n\n");
  std::stop_source stop;
  std::atomic<bool> first_line{false};
  std::chrono::steady_clock::time_point asked;
  std::thread reader([&] {
    HttpResponse response = client_.stream_lines(request("GET", "/api/v1/streaming/public"), stop.get_token(),
                                                 [&](std::string_view) { first_line = true; });
    auto woke = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(response.stopped);
    // Under a second shows the stop ended the blocked read promptly.
    EXPECT_LT(woke, 1s);
  });
  // Stops only after the server holds the connection and the first line has arrived, so the reader
  // is blocked waiting for more data.
  ASSERT_TRUE(stream->wait_for_connections(1));
  while (!first_line) std::this_thread::yield();
  asked = std::chrono::steady_clock::now();
  stop.request_stop();
  reader.join();
}

TEST_F(HttpClientTest, DroppedStreamRaisesAndNeverHandsOnTheCutEvent) {
  auto stream = server_.on_stream("GET", "/api/v1/streaming/user");
  stream->push("event: delete\ndata: 1\n\n");
  stream->push("event: update\ndata: {\"id\":\"11");
  stream->drop();
  std::vector<SseEvent> events;
  SseParser parser([&](const SseEvent& e) { events.push_back(e); });
  std::vector<std::string> lines;
  EXPECT_THROW(client_.stream_lines(request("GET", "/api/v1/streaming/user"), {},
                                    [&](std::string_view line) {
                                      lines.emplace_back(line);
                                      parser.feed_line(line);
                                    }),
               NetworkError);
  // Only the delete event, closed by its blank line, is dispatched; the update never gets its
  // blank line and so never reaches the parser's callback.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "delete");
  // The unfinished data line is never handed on, since no line end arrived for it.
  EXPECT_EQ(lines.back(), "event: update");
}

TEST_F(HttpClientTest, StreamRefusedWithAStatusRaisesIt) {
  server_.on("GET", "/api/v1/streaming/user", FakeResponse::error(401, "The access token is invalid"));
  int lines = 0;
  try {
    client_.stream_lines(request("GET", "/api/v1/streaming/user"), {}, [&](std::string_view) { ++lines; });
    FAIL() << "no failure";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(std::string(e.what()), "HTTP 401: The access token is invalid");
  }
  // The refusal raises before any line is handed on.
  EXPECT_EQ(lines, 0);
}

TEST_F(HttpClientTest, DownloadsComeInChunksWithProgress) {
  std::string payload;
  // Numbers joined with commas to at least 300000 bytes, large enough to arrive in more than one
  // chunk.
  for (int i = 0; payload.size() < 300000; ++i) payload += std::to_string(i) + ",";
  server_.on("GET", "/tool.zip", FakeResponse{200, payload, "application/zip", {}});
  std::string got;
  int chunks = 0;
  std::uint64_t last_received = 0;
  std::optional<std::uint64_t> last_total;
  client_.download(
      request("GET", "/tool.zip"),
      [&](std::string_view chunk) {
        got.append(chunk);
        ++chunks;
      },
      [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        // Received counts never go down and end at the full size, with the total from
        // Content-Length.
        EXPECT_GE(received, last_received);
        last_received = received;
        last_total = total;
      });
  EXPECT_EQ(got, payload);
  // More than one chunk call shows the body was handed on in pieces, not whole.
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(last_received, payload.size());
  EXPECT_EQ(last_total, payload.size());

  test::TempHome home;
  auto target = home.root() / "tool.zip";
  EXPECT_TRUE(client_.download_to_file(request("GET", "/tool.zip"), target));
  EXPECT_EQ(test::read_file(target), payload);
  // A 404 raises HttpError and leaves neither the file nor its .part file.
  EXPECT_THROW(client_.download_to_file(request("GET", "/missing.zip"), home.root() / "missing.zip"),
               HttpError);
  EXPECT_FALSE(std::filesystem::exists(home.root() / "missing.zip"));
  EXPECT_FALSE(std::filesystem::exists(home.root() / "missing.zip.part"));
}

TEST_F(HttpClientTest, EncodedPathSegmentsArriveAsOneSegment) {
  server_.on("GET", "/api/v1/timelines/tag/*", FakeResponse::json(json::array()));
  // encode_path_segment percent-encodes the slash, the question mark and the non-ASCII bytes, so
  // the server sees one tag segment, decoded, and no query.
  client_.get(server_.base_url() + "/api/v1/timelines/tag/" + encode_path_segment("caf\xC3\xA9/../x?y"));
  auto sent = server_.last_request();
  EXPECT_EQ(sent.raw_target, "/api/v1/timelines/tag/caf%C3%A9%2F..%2Fx%3Fy");
  EXPECT_EQ(sent.path, "/api/v1/timelines/tag/caf\xC3\xA9/../x?y");
  EXPECT_TRUE(sent.raw_query.empty());
}

// --- stopping ---------------------------------------------------------------------

// How a call ended, seen from the thread that made it.
std::string outcome_of(const std::function<void()>& call) {
  // RequestCancelled is caught before std::exception so a cancel is told apart from every other
  // failure.
  try {
    call();
    return "answered";
  } catch (const RequestCancelled&) {
    return "cancelled";
  } catch (const std::exception& e) {
    return std::string("failed: ") + e.what();
  }
}

TEST_F(HttpClientTest, StoppingTheClientCutsOffEveryKindOfWaitingTransferAsCancelled) {
  // A server that takes each request and never answers it.
  server_.on_silent("GET", "/hung");
  // One blocked call of each kind: a plain send, a line stream and a chunked download.
  const std::vector<std::pair<std::string, std::function<void()>>> calls{
      {"send", [&] { client_.send(request("GET", "/hung")); }},
      {"stream", [&] { client_.stream_lines(request("GET", "/hung"), {}, [](std::string_view) {}); }},
      {"download", [&] { client_.download(request("GET", "/hung"), [](std::string_view) {}); }},
  };
  std::vector<std::string> outcomes(calls.size());
  std::vector<std::thread> callers;
  for (size_t i = 0; i < calls.size(); ++i)
    callers.emplace_back([&, i] { outcomes[i] = outcome_of(calls[i].second); });
  // Waits until the server holds all three requests so the stop hits transfers already under way.
  ASSERT_TRUE(server_.wait_for_requests(calls.size()));

  const auto asked = std::chrono::steady_clock::now();
  client_.stop();
  for (auto& caller : callers) caller.join();
  const auto took = std::chrono::steady_clock::now() - asked;
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(outcomes[i], "cancelled") << calls[i].first;
  // A guard only: the wait is woken by the stop, not by a poll.
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(client_.stopped());

  // For good: a later request is refused before it reaches the server.
  server_.on("GET", "/ping", FakeResponse::json({{"pong", true}}));
  // After stop() the client stays stopped: a new request is cancelled before it reaches the
  // server.
  EXPECT_EQ(outcome_of([&] { client_.get(server_.base_url() + "/ping"); }), "cancelled");
  EXPECT_TRUE(server_.requests_to("GET", "/ping").empty());
  server_.release_silent();
}

TEST_F(HttpClientTest, ACancelledRequestIsNoServerOrNetworkFailure) {
  // A RequestCancelled must not derive from RequestError, so handlers for server and network
  // failures let it pass.
  static_assert(!std::is_base_of_v<RequestError, RequestCancelled>,
                "code that turns server failures into empty results must let a cancel pass");
  RequestCancelled cancelled;
  const std::string text = cancelled.what();
  EXPECT_FALSE(text.empty());
  // The cancel message mentions none of these network words.
  for (const char* word : {"connection", "timeout", "network", "socket", "reset"})
    EXPECT_EQ(text.find(word), std::string::npos) << word;
}

TEST_F(HttpClientTest, AStopBoundToAThreadCutsOffThatThreadsRequestsOnly) {
  server_.on_silent("GET", "/hung");
  server_.on("GET", "/ping", FakeResponse::json({{"pong", true}}));
  std::stop_source work;
  std::string bound_outcome, after_scope, other_outcome;
  std::atomic<bool> other_done{false};
  std::chrono::steady_clock::time_point asked;
  std::chrono::steady_clock::duration took{};
  std::thread bound([&] {
    {
      // The scope binds the work token to this thread; requests made here while it lasts are
      // cancelled once that token stops.
      TransferStopScope scope(work.get_token());
      bound_outcome = outcome_of([&] { client_.get(server_.base_url() + "/hung"); });
      took = std::chrono::steady_clock::now() - asked;
      // Still bound and stopped: refused at once.
      EXPECT_EQ(outcome_of([&] { client_.get(server_.base_url() + "/ping"); }), "cancelled");
    }
    // The scope is over: the stopped work no longer holds the thread back.
    after_scope = outcome_of([&] { client_.get(server_.base_url() + "/ping"); });
  });
  std::thread other([&] {
    other_outcome = outcome_of([&] { client_.get(server_.base_url() + "/hung"); });
    other_done = true;
  });
  ASSERT_TRUE(server_.wait_for_requests(2));

  asked = std::chrono::steady_clock::now();
  work.request_stop();
  bound.join();
  EXPECT_EQ(bound_outcome, "cancelled");
  EXPECT_LT(took, 2s);
  EXPECT_EQ(after_scope, "answered");
  // Only the ping after the scope reached the server; the one inside it was refused unsent.
  EXPECT_EQ(server_.requests_to("GET", "/ping").size(), 1u);
  // The other thread has no binding, so its request stays hung until the server is released.
  EXPECT_FALSE(other_done) << "a thread without the binding kept waiting";

  server_.release_silent();
  other.join();
  EXPECT_EQ(other_outcome, "answered");
  // A bound token stops only its thread's requests; the client itself is not stopped.
  EXPECT_FALSE(client_.stopped());
}

TEST(JsonTest, IdsAreTextAndLargeNumbersStayExact) {
  json value = parse_json(R"({"a":"117020457910412882","b":117020457910412882,"c":-5,"d":null,"e":1.5e3})");
  // String ids come back as is, and an integer id stays exact though it lies beyond 2^53, where a
  // double would round it.
  EXPECT_EQ(json_id_text(value["a"]), "117020457910412882");
  EXPECT_EQ(json_id_text(value["b"]), "117020457910412882");
  EXPECT_EQ(json_id_text(value["c"]), "-5");
  // Null gives empty text and 1.5e3 gives 1500.
  EXPECT_EQ(json_id_text(value["d"]), "");
  EXPECT_EQ(json_id_text(value["e"]), "1500");
  EXPECT_EQ(json_string(value, "a"), "117020457910412882");
  // json_string gives the default when the member is not a string.
  EXPECT_EQ(json_string(value, "b", "x"), "x");
  EXPECT_EQ(json_int(value, "c"), -5);
  EXPECT_TRUE(json_bool(value, "missing", true));
  EXPECT_EQ(json_member(value, "zz"), nullptr);
  // json_member gives nullptr for a missing member and for a value that is not an object.
  EXPECT_EQ(json_member(json::array(), "a"), nullptr);
  // Text that is not JSON raises InvalidResponse.
  EXPECT_THROW(parse_json("<html>"), InvalidResponse);
}

// A hundred mebibytes in one answer (Content-Length announced): refused at
// once, before the body is kept.
TEST_F(HttpClientTest, AnAnswerOverTheCapFailsWithItsOwnError) {
  FakeResponse huge;
  huge.body = std::string(100u * 1024 * 1024, 'x');
  server_.on("GET", "/api/v1/timelines/home", huge);
  try {
    client_.get(server_.base_url() + "/api/v1/timelines/home");
    FAIL() << "a 100 MiB answer was read";
  } catch (const AnswerTooLarge& e) {
    // The error names the limit it enforced, kMaxApiAnswerBytes, and its message speaks of 16 MB.
    EXPECT_EQ(e.limit(), kMaxApiAnswerBytes);
    EXPECT_STREQ(e.what(), "The server's answer is larger than 16 MB, too large to read");
  }
  // Up to the cap is read whole.
  FakeResponse full;
  full.body = std::string(kMaxApiAnswerBytes, 'y');
  server_.on("GET", "/api/v1/timelines/public", full);
  EXPECT_EQ(client_.get(server_.base_url() + "/api/v1/timelines/public").body.size(), kMaxApiAnswerBytes);
}

// Without an announced size (a chunked answer) the cap counts what arrives,
// for a whole answer, for a download and for one line of a long answer.
TEST_F(HttpClientTest, AnAnswerWithoutASizeIsCutOffAtTheCap) {
  auto stream = server_.on_stream("GET", "/big");
  const std::string piece(64 * 1024, 'z');
  for (int i = 0; i < 40; ++i) stream->push(piece);  // 2.5 MiB, no line end
  stream->close();
  HttpRequest whole = request("GET", "/big");
  // max_body sets this request's cap: 1 MiB is below the 2.5 MiB body and fails, 4 MiB is above it
  // and reads all 40 × 65536 = 2621440 bytes.
  whole.max_body = 1024 * 1024;
  EXPECT_THROW(client_.send(whole), AnswerTooLarge);
  whole.max_body = 4 * 1024 * 1024;
  EXPECT_EQ(client_.send(whole).body.size(), 40u * piece.size());

  HttpRequest chunks = request("GET", "/big");
  chunks.max_body = 1024 * 1024;
  std::uint64_t handed = 0;
  EXPECT_THROW(client_.download(chunks, [&](std::string_view chunk) { handed += chunk.size(); }),
               AnswerTooLarge);
  // Chunks handed on before the failure never add up to more than the cap.
  EXPECT_LE(handed, chunks.max_body);

  HttpRequest lines = request("GET", "/big");
  lines.max_body = 1024 * 1024;
  int seen = 0;
  EXPECT_THROW(client_.stream_lines(lines, {}, [&](std::string_view) { ++seen; }), AnswerTooLarge);
  // The body has no line end, so the cap is reached inside the first line and no line is handed
  // on.
  EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace quelto
