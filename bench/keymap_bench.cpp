// How long switching the keymap hotkeys on and off takes with the whole
// default keymap: the files read, every action resolved among the window's
// and the invisible interface's commands, every key parsed and bound in
// the registry. The system's hotkeys are stood in for by a grabber that
// takes every key, and queued steps run at once, so the figure is the
// program's own work. Run from the build folder: ./bench/keymap_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "keyboard_handler/keymap.h"
#include "keyboard_handler/wx_keyboard_handler.h"

namespace {

class TakesEveryKey : public quelto::HotkeyGrabber {
 public:
  bool grab(int, int, int) override { return true; }
  void release(int) override {}
  void set_press_handler(PressHandler) override {}
};

// As many window commands as the menu bar holds, and the invisible ones.
quelto::CommandSet commands(const void* owner) {
  quelto::CommandSet set;
  set.owner = owner;
  for (int i = 0; i < 100; ++i) set.window.push_back({"OnCommand" + std::to_string(i), [] {}});
  for (const char* name :
       {"OnTweet",      "OnReply",        "OnQuote",          "OnEdit",         "OnMessage",
        "OnLikeToggle", "OnBoostToggle",  "OnBookmarkToggle", "OnFollowToggle", "onCopy",
        "OnDelete",     "OnConversation", "OnTweetUrl",       "OnPlayExternal", "OnStopAudio",
        "OnVolup",      "OnVoldown",      "OnCloseTimeline",  "OnView",         "OnUserProfile"})
    set.window.push_back({name, [] {}});
  for (const char* name :
       {"focus_tl", "prev_tl", "next_tl", "prev_item", "next_item", "prev_item_jump", "next_item_jump",
        "top_item", "bottom_item", "speak_item", "previous_in_thread", "next_in_thread", "previous_from_user",
        "next_from_user", "prev_account", "next_account", "speak_account", "refresh", "ContextMenu"})
    set.invisible.push_back({name, [] {}});
  return set;
}

void BM_RegisterAndUnregisterTheDefaultKeymap(benchmark::State& state) {
  const quelto::KeymapFolders folders{std::filesystem::path(QUELTO_SOURCE_DIR_FOR_BENCH) / "data", {}};
  quelto::WXKeyboardHandler registry(nullptr, std::make_unique<TakesEveryKey>(),
                                     [](std::function<void()> step) { step(); });
  quelto::KeymapBinding binding;
  const quelto::CommandSet set = commands(&binding);
  std::size_t bound = 0;
  for (auto _ : state) {
    binding.register_keys(registry, set, quelto::keymap_in_force(folders, "default"));
    bound = registry.active_keys.size();
    binding.unregister_keys(registry, set, {});
  }
  state.counters["keys"] = static_cast<double>(bound);
}
BENCHMARK(BM_RegisterAndUnregisterTheDefaultKeymap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
