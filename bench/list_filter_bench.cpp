// How long the client filter takes on a long timeline: Apply (the rebuild
// from every item under the timeline's lock, the saved settings written)
// or Clear Filter, then the main window's item list refilled with the new
// rows and GTK done with it. Needs a display: run it under Xvfb from the
// build folder, for example
//   xvfb-run -a ./bench/list_filter_bench
// Each item's one-line text is rendered once and kept on the item, as the
// timelines keep it, so the refill after a filter change renders nothing.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "accounts/timeline.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/list_rows.h"
#include "gui_support/wx_app.h"
#include "support/fake_platform.h"
#include "support/temp_home.h"
#include "tools/timeline_filter_edit.h"

namespace {

wxFrame* frame = nullptr;
wxListBox* contents = nullptr;

class BenchAccount : public quelto::TimelineAccount {
 public:
  explicit BenchAccount(quelto::Application& app) : app_(app), prefs_("Quelto/account0", true) {}
  quelto::Application& app() override { return app_; }
  quelto::PlatformAccount& backend() override { return platform_; }
  quelto::Config& prefs() override { return prefs_; }
  std::string render(const quelto::TimelineItem& item, quelto::TimelineType) override {
    auto post = quelto::item_status(item);
    return post ? "Someone Somewhere (@someone@example.social): " + post->text + " 08/01/2026, 01:55:51 PM"
                : std::string();
  }
  void play_sound(const std::string&) override {}
  bool pack_has_sound(const std::string&) override { return false; }
  std::vector<std::shared_ptr<quelto::Timeline>> timelines() override { return {}; }
  bool is_current(const quelto::Timeline&) override { return true; }
  void refresh_items() override {}
  int account_count() override { return 1; }

 private:
  quelto::Application& app_;
  quelto::test::FakePlatform platform_;
  quelto::Config prefs_;
};

std::vector<quelto::TimelineItem> posts(int count) {
  auto author = std::make_shared<quelto::UniversalUser>(quelto::UniversalUser{
      .id = "7", .acct = "someone@example.social", .username = "someone", .display_name = "Someone"});
  std::vector<quelto::TimelineItem> items;
  items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    quelto::UniversalStatus post{.id = std::to_string(100000 + i),
                                 .account = author,
                                 .content = "<p>post number " + std::to_string(i) + " with a few words</p>",
                                 .text = "post number " + std::to_string(i) + " with a few words"};
    if (i % 4 == 0) post.media_attachments.push_back(quelto::UniversalMedia{.id = "m", .type = "image"});
    if (i % 3 == 0) post.in_reply_to_id = "1";
    items.push_back(std::make_shared<quelto::UniversalStatus>(std::move(post)));
  }
  return items;
}

// Lets GTK do everything the refill asked of it: sizing, layout, drawing.
void settle() {
  gdk_display_flush(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  wxTheApp->ProcessPendingEvents();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// What the main window does after the filter window closes.
void refill(quelto::Timeline& tl) {
  const auto shown = tl.screen();
  contents->Freeze();
  quelto::replace_rows(contents, *shown.lines);
  if (!shown.lines->empty()) contents->SetSelection(shown.index);
  contents->Thaw();
  settle();
}

void BM_ApplyOrClearFilter(benchmark::State& state) {
  quelto::test::TempHome home;
  quelto::Application app;
  auto account = std::make_shared<BenchAccount>(app);
  auto tl =
      quelto::Timeline::make(account, "Home", quelto::TimelineType::home, nullptr, nullptr, nullptr, true);
  tl->replace_items(posts(static_cast<int>(state.range(0))), 5000);
  refill(*tl);  // every text rendered once
  quelto::TimelineFilterSettings media_only;
  media_only.no_media = false;
  bool apply = true;
  for (auto _ : state) {
    quelto::open_filter_editor(*tl);
    if (apply)
      quelto::apply_timeline_filter(*tl, media_only);
    else
      quelto::clear_timeline_filter(*tl);
    apply = !apply;
    refill(*tl);
  }
  state.SetLabel("alternately Apply (media only) and Clear Filter");
}

}  // namespace

BENCHMARK(BM_ApplyOrClearFilter)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (auto failure = quelto::test::start_wx()) {
    std::cerr << "list_filter_bench: " << *failure << std::endl;
    return 1;
  }
  frame = new wxFrame(nullptr, wxID_ANY, "Filter", wxDefaultPosition, wxSize(800, 600));
  auto* box = new wxBoxSizer(wxVERTICAL);
  contents = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxSize(1200, 800), 0, nullptr, wxLB_SINGLE);
  quelto::use_fixed_row_height(contents);
  box->Add(contents, 1, wxEXPAND);
  frame->SetSizer(box);
  frame->Show();
  settle();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  frame->Destroy();
  quelto::test::stop_wx();
  return 0;
}
