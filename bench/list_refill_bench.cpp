// How long the main window's item list takes to be refilled with a whole
// timeline, GTK's own layout and drawing included. Needs a display: run it
// under Xvfb from the build folder, for example
//   xvfb-run -a ./bench/list_refill_bench
// The rows are one-line posts as the default template renders them; the
// list is set up as the main window sets up its "Contents" list.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include <iostream>
#include <string>
#include <vector>

#include "gui/list_rows.h"
#include "gui_support/wx_app.h"

namespace {

wxFrame* frame = nullptr;
wxListBox* contents = nullptr;

std::vector<std::string> rows(int count, int variant) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    out.push_back("Someone Somewhere (@someone@example.social): post number " + std::to_string(i + variant) +
                  " with a few words of text and a link https://example.social/@someone/" +
                  std::to_string(100000 + i) + " 08/01/2026, 01:55:51 PM");
  return out;
}

// Lets GTK do everything the refill asked of it: sizing, layout, drawing.
void settle() {
  gdk_display_flush(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  wxTheApp->ProcessPendingEvents();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void BM_RefillContents(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<std::string> a = rows(count, 0);
  const std::vector<std::string> b = rows(count, 1);
  bool flip = false;
  quelto::replace_rows(contents, a);
  settle();
  for (auto _ : state) {
    const auto& texts = flip ? a : b;
    flip = !flip;
    contents->Freeze();
    quelto::replace_rows(contents, texts);
    contents->SetSelection(count / 2);
    contents->Thaw();
    settle();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_RefillContents)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (auto failure = quelto::test::start_wx()) {
    std::cerr << "list_refill_bench: " << *failure << std::endl;
    return 1;
  }
  frame = new wxFrame(nullptr, wxID_ANY, "Refill", wxDefaultPosition, wxSize(800, 600));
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
