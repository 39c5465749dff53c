// The image viewer over images the test's own HTTP server hands out
// (JPEG, PNG and WebP made by ImageMagick), with a fake OpenAI service for
// the AI description.
#include "gui/image_viewer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/application.h"
#include "base/config.h"
#include "gui/gui_test.h"
#include "gui/wx_ui_port.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"
#include "support/test_images.h"

namespace quelto {
namespace {

// Polls `done` between turns of the event loop: true as soon as it holds, false once the deadline
// has passed with `done` still false. A condition that already holds returns true without running
// the loop at all.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Keyboard input from the simulator and work queued for the GUI thread are handled only while
    // the loop runs here. Passing true lets this be called even while a yield is already in
    // progress.
    wxTheApp->Yield(true);
    // The short sleep keeps the wait from spinning a core between checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Only type, URL and description are filled; every other field of the attachment keeps its
// default.
UniversalMedia attachment(std::string type, std::string url, std::optional<std::string> description) {
  UniversalMedia m;
  m.type = std::move(type);
  m.url = std::move(url);
  m.description = std::move(description);
  return m;
}

// Converts to UTF-8 so the control's text compares directly with the std::string literals in the
// tests.
std::string text_of(wxTextCtrl* field) {
  return field->GetValue().utf8_string();
}

// Each test gets a fresh GUI port, a fresh Application and three generated images served from
// 127.0.0.1. The same server also stands in for the AI service, and its chat endpoint can be held
// back with a gate.
class ImageViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display the test stops here, before anything else is set up.
    ASSERT_TRUE(test::start_gui());
    // Kept so TearDown can put back the port that was installed before this test.
    previous_port_ = ui_port();
    set_ui_port(port_);
    // Code that looks up the application reaches `app_`; TearDown resets this to nullptr.
    detail::set_app_for_tests(&app_);
    // The prefs must exist before the AI settings are written at the end of SetUp.
    app_.prefs = std::make_unique<Config>("Quelto", false);
    // The 4000x3000 JPEG is larger than the viewer's area and must be scaled down, the 300x200 PNG
    // is smaller and stays at its own size, and the 1000x200 WebP is a wide band.
    jpeg_ = test::make_image(home_.root(), "-size 4000x3000 xc:'rgb(200,30,40)'", "big.jpg");
    png_ = test::make_image(home_.root(), "-size 300x200 xc:gray50 -colorspace Gray", "PNG8:grey.png");
    webp_ = test::make_image(home_.root(), "-size 1000x200 xc:blue", "wide.webp");
    // An empty path from any of the three means that image could not be made, and the test stops.
    ASSERT_FALSE(jpeg_.empty() || png_.empty() || webp_.empty());
    serve("/big.jpg", jpeg_, "image/jpeg");
    serve("/grey.png", png_, "image/png");
    serve("/wide.webp", webp_, "image/webp");
    // An HTML answer gives the viewer a response whose content type is not an image.
    serve("/page", "<html></html>", "text/html");
    // 404 with no body: the viewer's load of this URL fails.
    server_.Get("/gone.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // The handler runs on a server thread and blocks there while the gate is closed. It then
    // counts the request and answers with a fixed completion whose content, "A red square.",
    // becomes the description.
    server_.Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(gate_mutex_);
      // The predicate form survives spurious wakeups. `gate_open_` starts true, so requests pass
      // straight through unless a test closes the gate.
      gate_.wait(lock, [this] { return gate_open_; });
      // The count rises only after the gate lets a request through, so it counts answered
      // requests, not received ones.
      ++ai_requests_;
      res.set_content(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"A red square."}}]})",
                      "application/json");
    });
    // A free port is chosen and returned; `url()` builds every address from it.
    port_number_ = server_.bind_to_any_port("127.0.0.1");
    // `listen_after_bind` blocks in its accept loop until `server_.stop()` is called in TearDown.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
    app_.prefs->set("ai_service", "openai");
    app_.prefs->set("openai_api_key", "sk-local");
    // `url("")` is the server's root with no path, so the AI client is pointed at this same local
    // server.
    app_.prefs->set("openai_api_base", url(""));
  }
  void TearDown() override {
    // Opening the gate first releases any AI request still waiting, so no handler stays blocked on
    // the condition variable while the server stops and its thread is joined.
    open_gate();
    // The loop walks a copy of the window list, so it does not depend on the list staying the same
    // while viewers are destroyed.
    for (wxWindow* top : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
      if (dynamic_cast<ViewImageGui*>(top)) top->Destroy();
    // Destroy only queues top-level windows for deletion; the yield lets those deletions run
    // before the server goes away.
    wxTheApp->Yield(true);
    server_.stop();
    thread_.join();
    detail::set_app_for_tests(nullptr);
    set_ui_port(previous_port_);
  }
  // `body` and `type` are captured by value, so each handler owns its own copy after `serve`
  // returns.
  void serve(const std::string& path, std::string body, std::string type) {
    server_.Get(
        path, [body, type](const httplib::Request&, httplib::Response& res) { res.set_content(body, type); });
  }
  // Meaningful only after SetUp has bound the port; before that it would carry port 0.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_number_) + path;
  }
  // Any AI request that arrives after this waits inside the handler until `open_gate()` runs.
  void close_gate() {
    std::lock_guard lock(gate_mutex_);
    gate_open_ = false;
  }
  // The flag is set under the lock, and the waiters are notified after the lock is released, so a
  // woken handler can take the lock at once.
  void open_gate() {
    {
      std::lock_guard lock(gate_mutex_);
      gate_open_ = true;
    }
    gate_.notify_all();
  }
  // A boost of a post with three images and a video.
  UniversalStatus boosted_post() {
    // The media sit on the inner post only, so the viewer must read them through `reblog`. Three
    // of the four are images; the test below expects the video to be left out.
    auto inner = std::make_shared<UniversalStatus>();
    inner->media_attachments = {attachment("image", url("/big.jpg"), "A red square"),
                                attachment("video", url("/clip.mp4"), "A clip"),
                                attachment("image", url("/grey.png"), ""),
                                attachment("image", url("/wide.webp"), "A wide blue band")};
    // The boost itself has no media of its own.
    UniversalStatus boost;
    boost.reblog = inner;
    return boost;
  }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  Application app_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  httplib::Server server_;
  std::thread thread_;
  int port_number_ = 0;
  std::string jpeg_, png_, webp_;
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool gate_open_ = true;
  std::atomic<int> ai_requests_{0};
};

TEST_F(ImageViewer, ShowsEachImageFittedWithItsDescription) {
  // The viewer window is returned at once; its first image is already in place when the checks
  // run.
  ViewImageGui* viewer = show_image_viewer(boosted_post());
  // Three, not four: the video attachment is not counted.
  ASSERT_EQ(viewer->images.size(), 3u);
  EXPECT_EQ(viewer->GetTitle(), "Image Viewer");
  // The counter is 1-based.
  EXPECT_EQ(viewer->counter->GetLabel(), "Image 1 of 3");
  EXPECT_EQ(text_of(viewer->description), "A red square");
  ASSERT_NE(viewer->bitmap, nullptr);
  // The area is at least 780 by 400, so the 4:3 picture fills the box's
  // height and keeps its proportions.
  const wxSize shown = viewer->bitmap->GetBitmap().GetSize();
  const wxSize area = viewer->image_area->GetSize();
  // The fitted height is the area's height less 20. For example, a 400-pixel area gives a
  // 380-pixel picture, 506 or 507 wide at 4:3.
  EXPECT_EQ(shown.GetHeight(), area.GetHeight() - 20);
  // Within one pixel, because the scaled width is rounded.
  EXPECT_NEAR(shown.GetWidth(), shown.GetHeight() * 4.0 / 3.0, 1.0);
  // The first image has no previous one, so only Next is enabled.
  EXPECT_FALSE(viewer->previous_btn->IsEnabled());
  EXPECT_TRUE(viewer->next_btn->IsEnabled());
  // Focus starts in the description field, which is where the Right key below is typed.
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == viewer->description; }));

  // Right moves on even from the description field.
  wxUIActionSimulator keys;
  // The simulator sends a real key press to whichever control has focus.
  keys.Char(WXK_RIGHT);
  ASSERT_TRUE(pump_until([&] { return viewer->current_index == 1; }));
  EXPECT_EQ(viewer->counter->GetLabel(), "Image 2 of 3");
  // An empty description string is shown as "No description".
  EXPECT_EQ(text_of(viewer->description), "No description");
  ASSERT_NE(viewer->bitmap, nullptr);
  // A 300x200 image fits inside the area, so it is shown at its own size.
  EXPECT_EQ(viewer->bitmap->GetBitmap().GetSize(), wxSize(300, 200)) << "a small image is not enlarged";
  keys.Char(WXK_RIGHT);
  ASSERT_TRUE(pump_until([&] { return viewer->current_index == 2; }));
  EXPECT_EQ(text_of(viewer->description), "A wide blue band");
  EXPECT_TRUE(viewer->previous_btn->IsEnabled());
  EXPECT_FALSE(viewer->next_btn->IsEnabled());
  keys.Char(WXK_RIGHT);
  // A single yield is enough here, because nothing should change.
  wxTheApp->Yield(true);
  // Right at the last image does not wrap around to the first.
  EXPECT_EQ(viewer->current_index, 2u) << "nothing after the last";
  keys.Char(WXK_ESCAPE);
  // Escape closes the viewer. Deletion of a top-level window is deferred, so a viewer that is
  // already being deleted counts as gone.
  ASSERT_TRUE(pump_until([] {
    for (wxWindow* top : wxTopLevelWindows)
      if (dynamic_cast<ViewImageGui*>(top) && !top->IsBeingDeleted()) return false;
    return true;
  }));
}

// Both attachments fail, in two different ways: a 404, and a page that is not an image.
TEST_F(ImageViewer, FailedLoadsSayWhyAndWhere) {
  UniversalStatus post;
  post.media_attachments = {attachment("image", url("/gone.png"), "Gone"),
                            attachment("image", url("/page"), "A page")};
  ViewImageGui* viewer = show_image_viewer(post);
  // `rfind` starting at position 0 checks only the prefix; the wording after it for a 404 is not
  // pinned.
  EXPECT_EQ(text_of(viewer->description).rfind("Error loading image: ", 0), 0u)
      << text_of(viewer->description);
  // The failing URL follows a blank line after the message.
  EXPECT_NE(text_of(viewer->description).find("\n\nURL: " + url("/gone.png")), std::string::npos);
  // After a failed load there is no bitmap at all, not even an empty one.
  EXPECT_EQ(viewer->bitmap, nullptr);
  EXPECT_FALSE(viewer->previous_btn->IsEnabled());
  EXPECT_TRUE(viewer->next_btn->IsEnabled()) << "the buttons are still set for the position";
  // Called directly, with no event pumping before the check, so the second load and its error text
  // are in place when `on_next` returns.
  viewer->on_next();
  // For a non-image answer, the message names the content type the server sent.
  EXPECT_EQ(text_of(viewer->description),
            "Error loading image: the server sent text/html, not an image\n\nURL: " + url("/page"));
}

TEST_F(ImageViewer, NoImageAndOneImage) {
  UniversalStatus video;
  video.media_attachments = {attachment("video", url("/clip.mp4"), "A clip")};
  // A post whose only attachment is a video gives a viewer with no images.
  ViewImageGui* none = show_image_viewer(video);
  EXPECT_TRUE(none->images.empty());
  // With no images, the viewer has a Close button and no description field.
  ASSERT_NE(none->close_btn, nullptr);
  EXPECT_EQ(none->description, nullptr);
  // With nothing else to focus, Close takes the focus.
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == none->close_btn; }));
  // Destroyed here so that only one viewer is open below; TearDown destroys whatever viewers
  // remain.
  none->Destroy();

  UniversalUser user;
  // The user overload shows the avatar as the only image, described as "Profile image".
  user.avatar = url("/grey.png");
  ViewImageGui* avatar = show_image_viewer(user);
  ASSERT_EQ(avatar->images.size(), 1u);
  EXPECT_EQ(text_of(avatar->description), "Profile image");
  // With a single image, the Previous and Next buttons are not created at all, as opposed to being
  // disabled.
  EXPECT_EQ(avatar->previous_btn, nullptr);
  EXPECT_EQ(avatar->next_btn, nullptr);
}

TEST_F(ImageViewer, AnAiDescriptionReplacesTheTextOfTheSameImage) {
  ViewImageGui* viewer = show_image_viewer(boosted_post());
  // Disabling and relabelling the button happen within the call itself, before any answer comes
  // back.
  viewer->on_get_ai_description();
  EXPECT_FALSE(viewer->ai_btn->IsEnabled());
  EXPECT_EQ(viewer->ai_btn->GetLabel(), "Getting description...");
  // The button is enabled again only once the answer has been handled on the GUI thread.
  ASSERT_TRUE(pump_until([&] { return viewer->ai_btn->IsEnabled(); }));
  // The label includes the "&" mnemonic marker.
  EXPECT_EQ(viewer->ai_btn->GetLabel(), "&Get AI Description");
  // The trailing period tells the AI text apart from the attachment's own "A red square".
  EXPECT_EQ(text_of(viewer->description), "A red square.");
  // One message is spoken when the request starts and one when it succeeds, in that order.
  EXPECT_EQ(speech_->texts(),
            (std::vector<std::string>{"Getting AI description, please wait...", "Description received"}));
  // Moving away and back shows the attachment's own description again.
  viewer->on_next();
  viewer->on_previous();
  EXPECT_EQ(text_of(viewer->description), "A red square");

  // Failures are shown and spoken after "Error: ".
  app_.prefs->set("ai_service", "none");
  speech_->clear();
  viewer->on_get_ai_description();
  // A failed request also enables the button again.
  ASSERT_TRUE(pump_until([&] { return viewer->ai_btn->IsEnabled(); }));
  // The refusal is shown in the field and spoken in the same words, prefixed with "Error: ".
  const std::string refused = "Error: AI image description is disabled. Enable it in Options > AI.";
  EXPECT_EQ(text_of(viewer->description), refused);
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Getting AI description, please wait...", refused}));
}

TEST_F(ImageViewer, AnAnswerForAnImageLeftOrAWindowClosedIsDropped) {
  ViewImageGui* viewer = show_image_viewer(boosted_post());
  // With the gate closed, the first request waits in the server while the viewer moves on.
  close_gate();
  viewer->on_get_ai_description();
  viewer->on_get_ai_description();  // the disabled button takes no second press
  // The viewer moves to the second image while the request is still waiting.
  viewer->on_next();
  open_gate();
  ASSERT_TRUE(pump_until([&] { return viewer->ai_btn->IsEnabled(); }));
  // Only one request reached the server, so the second press sent nothing.
  EXPECT_EQ(ai_requests_.load(), 1);
  // The late answer belongs to image 1, so image 2 keeps its own text.
  EXPECT_EQ(text_of(viewer->description), "No description");
  // No "Description received" is spoken for a dropped answer.
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Getting AI description, please wait..."}));

  close_gate();
  viewer->on_get_ai_description();
  // The window goes away while its request is held at the gate.
  viewer->close_viewer();
  open_gate();
  // `ai_requests_` rises only after the gate lets the request through, so reaching 2 means the
  // second answer has been sent.
  ASSERT_TRUE(pump_until([&] { return ai_requests_.load() == 2; }));
  // The answer's turn on the GUI thread comes and finds no window.
  for (int i = 0; i < 50; ++i) {
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Just the two "please wait" messages: neither dropped answer was spoken.
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Getting AI description, please wait...",
                                                        "Getting AI description, please wait..."}));
}

TEST_F(ImageViewer, WhatAScreenReaderReads) {
  ViewImageGui* viewer = show_image_viewer(boosted_post());
  ASSERT_NE(viewer, nullptr);
  // The tree is read from the window titled "Image Viewer"; `find_accessible` matches on role and
  // name together.
  auto tree = test::read_accessibility_tree("Image Viewer");
  // The names are read without the "&" mnemonic marker that the AI button's label carries.
  for (const char* button : {"Previous", "Next", "Get AI Description", "Close"})
    EXPECT_TRUE(test::find_accessible(tree, "push button", button)) << button << "\n" << test::describe(tree);
  // The description field is named "Image description", not by its text.
  EXPECT_TRUE(test::find_accessible(tree, "text", "Image description")) << test::describe(tree);
  // The counter is exposed as a label with the same text as its caption.
  EXPECT_TRUE(test::find_accessible(tree, "label", "Image 1 of 3")) << test::describe(tree);
}

}  // namespace
}  // namespace quelto
