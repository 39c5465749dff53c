/*
 * Checks how WXKeyboardHandler turns key strings such as "control+win+shift+t" into a modifier
 * mask and a key code, and how it refuses parts it cannot translate. The handler's tables are also
 * checked: the key table of names and Windows codes, and the modifier table with its four bits. A
 * base handler without tables can translate only single characters. Each test builds its own
 * handler, and all the translation here runs directly, with no queued steps.
 */
#include <gtest/gtest.h>

#include <memory>

#include "fake_hotkeys.h"
#include "keyboard_handler/key_constants.h"
#include "keyboard_handler/wx_keyboard_handler.h"

namespace quelto {
namespace {

// os_ and steps_ are declared before handler_ so that they exist when handler_ is built. handler_
// holds a grabber that works on os_, and a lambda that posts steps into steps_. Neither is used
// here, because parse_key and keycode_from_key answer directly.
class KeyStrings : public ::testing::Test {
 protected:
  test::FakeGrabber::State os_;
  test::StepQueue steps_;
  WXKeyboardHandler handler_{nullptr, std::make_unique<test::FakeGrabber>(os_),
                             [this](std::function<void()> s) { steps_.post(std::move(s)); }};
};

struct ParseCase {
  const char* keystroke;
  int modifiers;
  int keycode;
};

// The mask adds alt 1, control 2, shift 4 and win 8, and the last part gives the key code. For
// example, "control+win+shift+t" gives 2+8+4 = 14 with 't' as 84. In "control+shift+control", only
// the first two parts add to the mask (6), and the final "control" is the key, with code 2.
TEST_F(KeyStrings, ParseKeyGivesModifierMaskAndKeyCode) {
  const ParseCase cases[] = {
      {"control+win+shift+t", 14, 84},
      {"alt+win+shift+q", 13, 81},
      {"control+win+shift+a", 14, 65},
      {"control+win+f5", 10, 116},
      {"control+win+shift+;", 14, 186},
      {"win+control+T", 10, 84},  // a letter in either case
      {"alt+shift+7", 5, 55},
      {"control+win+pageup", 10, 33},
      {"control+win+prior", 10, 33},
      {"control+win+pagedown", 10, 34},
      {"control+alt+\\", 3, 220},
      {"win+'", 8, 222},
      {"win+=", 8, 187},
      {"win+-", 8, 189},
      {"win+f24", 8, 135},
      {"win+numpad9", 8, 105},
      {"win+media_play_pause", 8, 179},
      {"control+shift+control", 6, 2},  // a modifier name as the key keeps its modifier value
      {"control", 0, 2},                // not the key table's 17
      {"shift", 0, 4},                  // not 16
      {"win+,", 8, 188},
      {"win+.", 8, 190},
      {"win+`", 8, 192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keystroke);
    EXPECT_EQ(handler_.parse_key(c.keystroke), (ParsedKey{c.modifiers, c.keycode}));
  }
}

// Names are case-sensitive ("Control" and "F5" fail), but a single letter is accepted in either
// case. An empty part after a trailing "+" also fails. The message quotes the failing part in
// single quotes, or in double quotes when the part itself holds a single quote.
TEST_F(KeyStrings, UntranslatablePartIsRefusedByName) {
  const std::pair<const char*, const char*> cases[] = {
      {"control+win+bogus", "Could not translate key 'bogus' into a valid keycode."},
      {"Control+win+t", "Could not translate key 'Control' into a valid keycode."},
      {"control+win+F5", "Could not translate key 'F5' into a valid keycode."},
      {"control+win+", "Could not translate key '' into a valid keycode."},
      // The first bad part stops the translation.
      {"ctrl+super+x", "Could not translate key 'ctrl' into a valid keycode."},
      {"win+\xc3\xa9", "Could not translate key '\xc3\xa9' into a valid keycode."},
      {"win+it's", "Could not translate key \"it's\" into a valid keycode."},
  };
  for (const auto& [keystroke, message] : cases) {
    SCOPED_TRACE(keystroke);
    try {
      handler_.parse_key(keystroke);
      ADD_FAILURE() << "translated";
    } catch (const KeyboardHandlerError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

// The modifier table is checked first, so "alt" gives 1 rather than a key-table code. A name such
// as "lwin" comes from the key table. Any other single character gives its code, with a letter
// read as uppercase: "t" and "Q" give 84 and 81. "tt" matches none of these and throws.
TEST_F(KeyStrings, KeycodeFromKeyPrefersModifiersThenKeysThenCharacters) {
  EXPECT_EQ(handler_.keycode_from_key("alt"), 1);
  EXPECT_EQ(handler_.keycode_from_key("win"), 8);
  EXPECT_EQ(handler_.keycode_from_key("lwin"), 91);
  EXPECT_EQ(handler_.keycode_from_key("t"), 84);
  EXPECT_EQ(handler_.keycode_from_key("Q"), 81);
  EXPECT_EQ(handler_.keycode_from_key("0"), 48);
  EXPECT_THROW(handler_.keycode_from_key("tt"), KeyboardHandlerError);
}

TEST(KeyTable, HoldsTheNamesWithTheirWindowsCodes) {
  const auto& keys = key_constants::keys();
  EXPECT_EQ(keys.size(), 122u);
  const std::pair<const char*, int> rows[] = {
      {"back", 8},
      {"tab", 9},
      {"return", 13},
      {"escape", 27},
      {"space", 32},
      {"prior", 33},
      {"next", 34},
      {"end", 35},
      {"home", 36},
      {"left", 37},
      {"up", 38},
      {"right", 39},
      {"down", 40},
      {"insert", 45},
      {"delete", 46},
      {"numpad0", 96},
      {"f1", 112},
      {"volume_mute", 173},
      {"volume_down", 174},
      {"volume_up", 175},
      {"media_next_track", 176},
      {"media_prev_track", 177},
      {"control", 17},
      {"shift", 16},
      {"/", 191},
      {";", 186},
      {"[", 219},
      {"]", 221},
      {"oem_clear", 254},
      {"hangul", 21},
  };
  for (const auto& [name, code] : rows) {
    SCOPED_TRACE(name);
    // ASSERT stops at a missing name, so keys.at() is never reached for a name that is absent.
    ASSERT_TRUE(keys.contains(name));
    EXPECT_EQ(keys.at(name), code);
  }
  EXPECT_EQ(key_constants::modifiers(),
            (std::map<std::string, int>{{"alt", 1}, {"control", 2}, {"shift", 4}, {"win", 8}}));
}

// replacement_mods and replacement_keys are empty here, so "control" cannot be translated and
// parse_key throws. keycode_from_key still works for single characters.
TEST(KeyboardHandlerBase, HasEmptyTablesAndTranslatesOnlyCharacters) {
  BaseWXKeyboardHandler base;
  EXPECT_TRUE(base.replacement_mods.empty());
  EXPECT_TRUE(base.replacement_keys.empty());
  EXPECT_EQ(base.keycode_from_key("t"), 84);
  EXPECT_THROW(base.parse_key("control+t"), KeyboardHandlerError);
}

}  // namespace
}  // namespace quelto
