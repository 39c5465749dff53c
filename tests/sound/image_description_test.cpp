// Image descriptions against fake OpenAI and Gemini services on 127.0.0.1
// that check each request's shape and answer in the services' own shapes,
// their error bodies included.
#include "sound/image_description.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/config.h"
#include "net/http_client.h"
#include "support/temp_home.h"

namespace quelto::sound {
namespace {

using nlohmann::json;

// Every reply text and request address is searched for this key, to check it is masked or kept
// out.
constexpr const char* kKey = "sk-test-SECRET-123";
const std::string kImage("\x89PNG\r\n\x1a\nfake-image-bytes", 24);

class ImageDescription : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records each request and answers with the status and body the current test has set.
    server_.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.status = openai_status_;
      res.set_content(openai_answer_, "application/json");
    });
    // The pattern captures the model name from the path, so a test can check which configured
    // model was asked for.
    server_.Post(R"(/v1beta/models/([^/:]+):generateContent)",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   record(req);
                   model_seen_ = req.matches[1];
                   res.status = gemini_status_;
                   res.set_content(gemini_answer_, "application/json");
                 });
    server_.Get("/image.png", [](const httplib::Request&, httplib::Response& res) {
      // The type carries a charset parameter, yet the Gemini test expects only image/png as the
      // mime type sent.
      res.set_content(kImage, "image/png; charset=binary");
    });
    // Always answers 404, so an image fetched from here fails.
    server_.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // One request a connection: a kept-alive one would hold the server's
    // stop back for its idle time-out.
    server_.set_keep_alive_max_count(1);
    // Binding to any port on the loopback address lets the system pick a free one, which base()
    // then builds addresses from.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    prefs_.set("openai_api_base", base());
    // The Gemini base ends in a slash and the OpenAI base does not; requests built from both must
    // still reach the routes above.
    prefs_.set("gemini_api_base", base() + "/");
    prefs_.set("ai_image_prompt", "Describe it.");
    prefs_.set("openai_model", "gpt-4o-mini");
    prefs_.set("gemini_model", "gemini-2.0-flash");
  }
  void TearDown() override {
    // stop() ends listen_after_bind on the server thread, which must be joined before the members
    // it uses are destroyed.
    server_.stop();
    thread_.join();
  }
  void record(const httplib::Request& req) {
    // Handlers run on the server thread while tests read these fields, so they are written under
    // the lock.
    std::lock_guard lock(mutex_);
    ++requests_;
    last_body_ = json::parse(req.body);
    last_headers_ = req.headers;
    last_target_ = req.target;
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns the first value under name in the last request's headers, or an empty string when the
  // header is absent.
  std::string header(const std::string& name) {
    auto it = last_headers_.find(name);
    return it == last_headers_.end() ? "" : it->second;
  }

  test::TempHome home_;
  Config prefs_{"Quelto"};
  HttpClient client_{"Quelto/9.9"};
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  int requests_ = 0;
  json last_body_;
  httplib::Headers last_headers_;
  std::string last_target_;
  std::string model_seen_;
  int openai_status_ = 200;
  std::string openai_answer_;
  int gemini_status_ = 200;
  std::string gemini_answer_;
};

TEST_F(ImageDescription, OpenAiRequestAndAnswer) {
  prefs_.set("ai_service", "openai");
  prefs_.set("openai_api_key", kKey);
  openai_answer_ = R"({"id":"chatcmpl-1","object":"chat.completion","created":1,"model":"gpt-4o-mini",
    "choices":[{"index":0,"message":{"role":"assistant","content":"A red bicycle."},"finish_reason":"stop"}],
    "usage":{"prompt_tokens":10,"completion_tokens":4,"total_tokens":14}})";
  // OpenAI is handed the image address as is, inside an image_url part; nothing is fetched first.
  auto result = get_image_description("https://files.example/cat.jpg", prefs_, client_);
  EXPECT_EQ(result, (DescriptionResult{true, "A red bicycle."}));
  // The body holds the model, a max_tokens of 1000, and one user message whose text part is the
  // configured prompt.
  EXPECT_EQ(last_body_, json::parse(R"({"model":"gpt-4o-mini","max_tokens":1000,
    "messages":[{"role":"user","content":[{"type":"text","text":"Describe it."},
      {"type":"image_url","image_url":{"url":"https://files.example/cat.jpg"}}]}]})"));
  EXPECT_EQ(header("Authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(header("Content-Type"), "application/json");
  EXPECT_EQ(header("User-Agent"), "Quelto/9.9");
}

TEST_F(ImageDescription, OpenAiErrors) {
  prefs_.set("ai_service", "openai");
  prefs_.set("openai_api_key", kKey);
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // A key inside the message becomes eight asterisks; an empty body leaves nothing after the
  // prefix; a body that is not JSON, or whose error is not an object, yields text starting with
  // "Error: "; an error object with no message puts the whole body after the prefix.
  const Case cases[] = {
      {401,
       std::string(R"({"error":{"message":"Incorrect API key provided: )") + kKey +
           R"(.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})",
       "OpenAI API error: Incorrect API key provided: ********."},
      {500, "", "OpenAI API error: "},
      {400, "<html>bad</html>", ""},  // not JSON: a failure of the answer's form
      {400, R"({"error":"flat"})", ""},
      // Last: after a refusal the client paces its next requests to the
      // service.
      {429, R"({"error":{"type":"rate_limit"}})", R"(OpenAI API error: {"error":{"type":"rate_limit"}})"},
  };
  for (const auto& c : cases) {
    openai_status_ = c.status;
    openai_answer_ = c.body;
    auto [ok, text] = get_image_description("https://files.example/cat.jpg", prefs_, client_);
    EXPECT_FALSE(ok);
    if (c.text.empty()) {
      EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
    // No case may echo the key in its returned text.
    EXPECT_EQ(text.find(kKey), std::string::npos);
  }
}

TEST_F(ImageDescription, GeminiFetchesTheImageAndSendsItInline) {
  prefs_.set("ai_service", "gemini");
  prefs_.set("gemini_api_key", kKey);
  gemini_answer_ = R"({"candidates":[{"content":{"parts":[{"text":"A cat on a mat."}],"role":"model"},
    "finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":5},"modelVersion":"gemini-2.0-flash"})";
  // Gemini fetches the image from this address and sends it inline in base64, with the key in the
  // x-goog-api-key header.
  auto result = get_image_description(base() + "/image.png", prefs_, client_);
  EXPECT_EQ(result, (DescriptionResult{true, "A cat on a mat."}));
  EXPECT_EQ(model_seen_, "gemini-2.0-flash");
  EXPECT_EQ(
      last_body_,
      (json{{"contents",
             json::array({{{"parts", json::array({
                                         {{"text", "Describe it."}},
                                         {{"inline_data",
                                           {{"mime_type", "image/png"}, {"data", base64_encode(kImage)}}}},
                                     })}}})}}));
  EXPECT_EQ(header("x-goog-api-key"), kKey);
  EXPECT_EQ(last_target_.find(kKey), std::string::npos) << "the key is never in the address";
}

TEST_F(ImageDescription, GeminiAnswersWithoutADescription) {
  prefs_.set("ai_service", "gemini");
  prefs_.set("gemini_api_key", kKey);
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // No candidates gives no response, a candidate without content or parts gives empty response,
  // and a part with empty text gives no description; error bodies follow the OpenAI rules.
  const Case cases[] = {
      {200, R"({"candidates":[]})", "Gemini returned no response"},
      {200, R"({"promptFeedback":{"blockReason":"SAFETY"}})", "Gemini returned no response"},
      {200, R"({"candidates":[{"content":{"parts":[]}}]})", "Gemini returned empty response"},
      {200, R"({"candidates":[{"finishReason":"SAFETY"}]})", "Gemini returned empty response"},
      {200, R"({"candidates":[{"content":{"parts":[{"text":""}]}}]})", "Gemini returned no description"},
      {400,
       std::string(R"({"error":{"code":400,"message":"API key not valid: )") + kKey +
           R"(","status":"INVALID_ARGUMENT"}})",
       "Gemini API error: API key not valid: ********"},
      {503, "", "Gemini API error: "},
  };
  for (const auto& c : cases) {
    gemini_status_ = c.status;
    gemini_answer_ = c.body;
    EXPECT_EQ(get_image_description(base() + "/image.png", prefs_, client_),
              (DescriptionResult{false, c.text}))
        << c.body;
  }
}

TEST_F(ImageDescription, SwitchedOffMissingKeysAndUnknownServicesAskNothing) {
  // An empty service counts as none, and no keys are set in this test, so openai and gemini stop
  // before any request; requests_ staying 0 shows nothing reached the server.
  const std::pair<std::string, std::string> cases[] = {
      {"none", "AI image description is disabled. Enable it in Options > AI."},
      {"", "AI image description is disabled. Enable it in Options > AI."},
      {"openai", "OpenAI API key not configured. Add it in Options > AI."},
      {"gemini", "Gemini API key not configured. Add it in Options > AI."},
      {"claude", "Unknown AI service: claude"},
  };
  for (const auto& [service, text] : cases) {
    prefs_.set("ai_service", service);
    EXPECT_EQ(get_image_description(base() + "/image.png", prefs_, client_),
              (DescriptionResult{false, text}));
  }
  EXPECT_EQ(requests_, 0);
}

TEST_F(ImageDescription, NetworkFailuresAreMasked) {
  prefs_.set("ai_service", "gemini");
  prefs_.set("gemini_api_key", kKey);
  // The image route answers 404, and that failed fetch is reported as a network error, not as a
  // Gemini API error.
  auto [ok, text] = get_image_description(base() + "/missing.png", prefs_, client_);
  EXPECT_FALSE(ok);
  EXPECT_EQ(text.rfind("Network error: ", 0), 0u) << text;
  // A service address that holds the key, and cannot be reached.
  prefs_.set("ai_service", "openai");
  prefs_.set("openai_api_key", kKey);
  prefs_.set("openai_api_base", std::string("http://127.0.0.1:9/") + kKey);
  std::tie(ok, text) = get_image_description("https://files.example/cat.jpg", prefs_, client_);
  EXPECT_FALSE(ok);
  EXPECT_EQ(text.rfind("Network error: ", 0), 0u) << text;
  // The key sits in the unreachable address, and the error text must not repeat it.
  EXPECT_EQ(text.find(kKey), std::string::npos);
  // Every occurrence is replaced by eight asterisks, whatever the secret's length; an empty secret
  // leaves the text unchanged.
  EXPECT_EQ(mask_secret(std::string("a ") + kKey + " b " + kKey, kKey), "a ******** b ********");
  EXPECT_EQ(mask_secret("same", ""), "same");
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  // One byte gives two padding signs, two bytes give one, and three bytes need none.
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // Bytes at the top of the range map to '/', which belongs to the standard alphabet, not the
  // URL-safe one.
  EXPECT_EQ(base64_encode("\xff\xfe\xfd"), "//79");
}

}  // namespace
}  // namespace quelto::sound
