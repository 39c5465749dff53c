#include "keyboard_handler/keymap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "fake_hotkeys.h"
#include "keyboard_handler/wx_keyboard_handler.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using Bindings = std::vector<Keymap::Binding>;

Keymap parse(const std::string& text) {
  std::istringstream in(text);
  return parse_keymap(in);
}

TEST(KeymapFile, LinesGiveBindingsByTheirRules) {
  struct Case {
    std::string text;
    Bindings expected;
  };
  const Case cases[] = {
      {"control+win+down  =   next_item \n", {{"control+win+down", "next_item"}}},
      {"\t control+win+up=prev_item\r\n", {{"control+win+up", "prev_item"}}},
      // Comments, also after blanks and holding "=", and lines without "=".
      {"# control+win+k = LikeToggle\n   #alt+x = close\nno equals here\n\n", {}},
      // Everything after the first "=" is the action, a second "=" included.
      {"alt+a = a=b\n", {{"alt+a", "a=b"}}},
      // The key string is kept exactly as written.
      {"Control+Win+T = refresh\n", {{"Control+Win+T", "refresh"}}},
      // The same key twice: the later action, in the first place.
      {"alt+a = prev_item\nalt+b = next_item\nalt+a = refresh\n",
       {{"alt+a", "refresh"}, {"alt+b", "next_item"}}},
      // An empty action is kept: a custom keymap frees a default key with it.
      {"alt+c =\n", {{"alt+c", ""}}},
      {"= speak_item\n", {{"", "speak_item"}}},
      // The last line needs no line end.
      {"alt+d = top_item", {{"alt+d", "top_item"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).bindings(), c.expected) << c.text;
}

TEST(KeymapFile, OnlyBareNamesAreKeymapNames) {
  const std::pair<std::string, bool> cases[] = {
      {"default", true},  {"my-keys_2", true}, {"win11", true},        {"", false},
      {".hidden", false}, {"../evil", false},  {"a/b", false},         {"a\\b", false},
      {"..", false},      {"x..y", false},     {"/etc/passwd", false}, {std::string("a\nb"), false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(valid_keymap_name(name), valid) << name;
}

TEST(KeymapMerge, ACustomKeymapMovesActionsAndTakesOverKeys) {
  const Keymap base = parse("k1 = next_item\nk2 = prev_item\nk3 = refresh\nk4 = top_item\n");
  struct Case {
    std::string custom;
    Bindings expected;
  };
  const Case cases[] = {
      // next_item moves from k1 to k9: k1 is no longer bound.
      {"k9 = next_item", {{"k2", "prev_item"}, {"k3", "refresh"}, {"k4", "top_item"}, {"k9", "next_item"}}},
      // k2 now runs refresh, which loses its default key k3.
      {"k2 = refresh", {{"k1", "next_item"}, {"k2", "refresh"}, {"k4", "top_item"}}},
      // A freed key: bound to nothing, kept in its place.
      {"k4 =", {{"k1", "next_item"}, {"k2", "prev_item"}, {"k3", "refresh"}, {"k4", ""}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merge_keymaps(base, parse(c.custom)).bindings(), c.expected) << c.custom;
}

class KeymapFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.data = home_.root() / "program";
    folders_.config = home_.config_folder();
  }
  void write(const std::filesystem::path& folder, const std::string& name, const std::string& text) {
    test::write_file(folder / "keymaps" / (name + ".keymap"), text);
  }
  test::TempHome home_;
  KeymapFolders folders_;
};

TEST_F(KeymapFolder, TheKeymapInForceComesFromTheDataAndConfigurationFoldersOnly) {
  // The folder the program was started in is never read.
  const auto started_in = home_.root() / "started";
  write(started_in, "default", "w1 = refresh\n");
  write(started_in, "mine", "w2 = refresh\n");
  test::write_file(started_in / "keymap.keymap", "w3 = refresh\n");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(started_in);

  EXPECT_TRUE(keymap_in_force(folders_, "default").empty());
  // The data folder's default wins over the configuration folder's...
  write(folders_.config, "default", "c1 = next_item\n");
  EXPECT_EQ(keymap_in_force(folders_, "").bindings(), (Bindings{{"c1", "next_item"}}));
  write(folders_.data, "default", "d1 = next_item\nd2 = prev_item\n");
  EXPECT_EQ(keymap_in_force(folders_, "default").bindings(),
            (Bindings{{"d1", "next_item"}, {"d2", "prev_item"}}));
  // ... unless it yields nothing.
  write(folders_.data, "default", "# nothing\n");
  EXPECT_EQ(keymap_in_force(folders_, "default").bindings(), (Bindings{{"c1", "next_item"}}));
  write(folders_.data, "default", "d1 = next_item\nd2 = prev_item\n");

  // A custom keymap: the configuration folder first, then the data folder.
  write(folders_.data, "mine", "x1 = prev_item\n");
  EXPECT_EQ(keymap_in_force(folders_, "mine").bindings(),
            (Bindings{{"d1", "next_item"}, {"x1", "prev_item"}}));
  write(folders_.config, "mine", "y1 = next_item\n");
  EXPECT_EQ(keymap_in_force(folders_, "mine").bindings(),
            (Bindings{{"d2", "prev_item"}, {"y1", "next_item"}}));
  // A missing keymap, an empty one and a refused name leave the default.
  write(folders_.config, "empty", "\n");
  for (const char* name : {"missing", "empty", "../started/keymaps/mine", "..", ".mine"})
    EXPECT_EQ(keymap_in_force(folders_, name).bindings(),
              (Bindings{{"d1", "next_item"}, {"d2", "prev_item"}}))
        << name;
  std::filesystem::current_path(before);
}

// Stands in for the window: each command records its name when run.
struct Ran {
  std::vector<std::string> names;
  std::function<void()> runs(std::string name) {
    return [this, name] { names.push_back(name); };
  }
};

CommandSet command_set(Ran& ran, const void* owner) {
  CommandSet set;
  set.owner = owner;
  for (const char* name : {"OnHide", "OnHideWindow", "ToggleWindow", "onRefresh", "OnClose", "onCopy",
                           "onPrev", "OnTweet", "OnLikeToggle", "PinToggle", "OnNextInThread", "OnStopAudio"})
    set.window.push_back({name, ran.runs(name)});
  for (const char* name : {"refresh", "close", "next_in_thread", "StopAudio", "next_item", "ContextMenu"})
    set.invisible.push_back({name, ran.runs(std::string("inv.") + name)});
  return set;
}

TEST(KeymapActions, NamesResolveExactlyWindowCommandsFirst) {
  Ran ran;
  int owner = 0;
  const CommandSet set = command_set(ran, &owner);
  const std::pair<std::string, std::string> cases[] = {
      {"Hide", "MainGui.OnHide"},
      {"HideWindow", "MainGui.OnHideWindow"},
      {"ToggleWindow", "MainGui.ToggleWindow"},
      {"Refresh", "MainGui.onRefresh"},
      {"refresh", "invisible_interface.refresh"},
      {"Close", "MainGui.OnClose"},
      {"close", "invisible_interface.close"},
      {"Copy", "MainGui.onCopy"},
      {"Prev", "MainGui.onPrev"},
      {"Tweet", "MainGui.OnTweet"},
      {"PinToggle", "MainGui.PinToggle"},
      {"NextInThread", "MainGui.OnNextInThread"},
      {"next_in_thread", "invisible_interface.next_in_thread"},
      {"StopAudio", "MainGui.OnStopAudio"},
      {"next_item", "invisible_interface.next_item"},
      {"ContextMenu", "invisible_interface.ContextMenu"},
  };
  for (const auto& [action, description] : cases) {
    const auto command = resolve_action(set, action);
    ASSERT_TRUE(command) << action;
    EXPECT_EQ(command->description, description);
    EXPECT_EQ(command->owner, &owner);
  }
  for (const char* unknown : {"", "goto_tl", "hide", "NEXT_ITEM", "a=b", "Show", "Destroy", " refresh"})
    EXPECT_FALSE(resolve_action(set, unknown)) << unknown;
  resolve_action(set, "Refresh")->run();
  resolve_action(set, "close")->run();
  EXPECT_EQ(ran.names, (std::vector<std::string>{"onRefresh", "inv.close"}));
}

class KeymapRegistry : public ::testing::Test {
 protected:
  test::FakeGrabber::State os_;
  test::StepQueue steps_;
  test::LogCapture log_;  // keeps the refusals off the test's output
  WXKeyboardHandler handler_{nullptr, std::make_unique<test::FakeGrabber>(os_),
                             [this](std::function<void()> s) { steps_.post(std::move(s)); }};
  Ran ran_;
  KeymapBinding binding_;
  CommandSet set_ = command_set(ran_, &binding_);

  void drain() {
    ::testing::internal::CaptureStderr();
    steps_.drain();
    ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(KeymapRegistry, KeysAreBoundInOrderAndUnboundExactlyAsBound) {
  const Keymap keymap = parse(
      "control+win+down = next_item\ncontrol+win+r = Refresh\nalt+q = nothing_at_all\ncontrol+win+x = "
      "close\n");
  binding_.register_keys(handler_, set_, keymap);
  EXPECT_TRUE(binding_.on());
  EXPECT_TRUE(handler_.active_keys.empty()) << "bindings wait for the GUI thread";
  drain();
  EXPECT_EQ(handler_.key_ids, (std::map<std::string, int>{
                                  {"control+win+down", 1}, {"control+win+r", 2}, {"control+win+x", 3}}));
  // win (8) + control (2), the Windows code of the down arrow.
  ASSERT_TRUE(test::FakeGrabber::press(os_, 10, 0x28));
  ASSERT_TRUE(test::FakeGrabber::press(os_, 10, 'R'));
  drain();
  EXPECT_EQ(ran_.names, (std::vector<std::string>{"inv.next_item", "onRefresh"}));

  // The files changed meanwhile: what was bound is what is unbound.
  binding_.unregister_keys(handler_, set_, parse("control+win+k = Hide\n"));
  drain();
  EXPECT_FALSE(binding_.on());
  EXPECT_FALSE(binding_.registered());
  EXPECT_TRUE(handler_.active_keys.empty());
  EXPECT_TRUE(os_.held.empty());
}

TEST_F(KeymapRegistry, AFixedHotkeyKeepsItsKeyThroughTheKeymapOnAndOff) {
  int window = 0;
  const HotkeyCommand fixed(
      "MainGui.ToggleWindow", [] {}, &window);
  handler_.register_key("control+win+shift+t", fixed);
  binding_.register_keys(handler_, set_,
                         parse("control+win+shift+t = ToggleWindow\ncontrol+win+up = next_item\n"));
  drain();
  ASSERT_TRUE(handler_.active_keys.contains("control+win+shift+t"));
  EXPECT_TRUE(handler_.active_keys.at("control+win+shift+t").same_as(fixed));
  EXPECT_TRUE(handler_.active_keys.contains("control+win+up"));
  binding_.unregister_keys(handler_, set_, {});
  drain();
  EXPECT_EQ(handler_.active_keys.size(), 1u);
  EXPECT_TRUE(handler_.active_keys.at("control+win+shift+t").same_as(fixed));
}

}  // namespace
}  // namespace quelto
