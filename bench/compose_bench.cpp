// The compose window's costs while the user writes: the title update on
// every change (count, percentage, over-limit check) for a 10,000-character
// text, headless and through the window's own text field, and opening the
// window. Needs a display: run it under Xvfb from the build folder, for
// example
//   xvfb-run -a ./bench/compose_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/textctrl.h>

#include <iostream>
#include <memory>
#include <string>

#include "app/account.h"
#include "compose/compose_rules.h"
#include "gui/tweet_gui.h"
#include "gui_support/wx_app.h"

namespace {

// An account that offers every feature, so the window has all its controls.
class BenchAccount : public quelto::Account {
 public:
  int number() const override { return 0; }
  bool supports_feature(std::string_view) const override { return true; }
};

void settle() {
  gdk_display_flush(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  wxTheApp->ProcessPendingEvents();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// 10,000 characters of mixed text: words, accents, an emoji, line breaks.
std::string long_text() {
  const std::string piece = "Caf\xC3\xA9 words and a link https://example.social/@a \xF0\x9F\x98\x80\n";
  std::string out;
  while (quelto::code_point_count(out) + quelto::code_point_count(piece) <= 10000) out += piece;
  while (quelto::code_point_count(out) < 10000) out += 'x';
  return out;
}

void BM_TitleForText(benchmark::State& state) {
  const std::string text = long_text();
  for (auto _ : state) {
    auto title = quelto::compose_title_for_text("post", text, 500);
    benchmark::DoNotOptimize(title);
  }
}

void BM_TitleUpdateInWindow(benchmark::State& state) {
  auto account = std::make_shared<BenchAccount>();
  auto* gui = new quelto::TweetGui(account, "", "message");
  gui->Show();
  gui->text->ChangeValue(wxString::FromUTF8(long_text()));
  settle();
  for (auto _ : state) gui->chars();
  gui->Destroy();
  settle();
}

void BM_OpenComposeWindow(benchmark::State& state) {
  auto account = std::make_shared<BenchAccount>();
  for (auto _ : state) {
    auto* gui = new quelto::TweetGui(account, "@someone@example.social ", "post");
    gui->Show();
    settle();
    state.PauseTiming();
    gui->Destroy();
    settle();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_TitleForText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TitleUpdateInWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenComposeWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

int main(int argc, char** argv) {
  if (auto failure = quelto::test::start_wx()) {
    std::cerr << "compose_bench: " << *failure << std::endl;
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  quelto::test::stop_wx();
  return 0;
}
