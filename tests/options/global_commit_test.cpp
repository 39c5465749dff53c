// The global options commit without a window: what the pages show for the
// stored values, and the ordered stores and actions of OK.
#include "options/global_commit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "app/global_prefs.h"
#include "base/config.h"
#include "options/global_pages.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Each device is an id and a name. The row index is one less than the id, so row 1 is device 2;
// that matters in the device test.
const std::vector<sound::OutputDevice> kDevices = {
    {1, "Default audio device"}, {2, "Speakers"}, {3, "Headset"}};

class GlobalCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Not autosaving: the commit stores some sixty keys, each a file write otherwise.
    prefs_ = std::make_unique<Config>("Quelto", false);
    // Defaults give every key a value, so page_values_from has something to show for each field.
    apply_global_defaults(*prefs_);
  }
  // The page values as the dialog would show them for the current prefs, with the two keymaps
  // "default" and "win11".
  GlobalPageValues shown() { return page_values_from(*prefs_, kDevices, {"default", "win11"}); }

  // The keys stored, in order.
  static std::vector<std::string> stored_keys(const CommitPlan& plan) {
    std::vector<std::string> keys;
    for (const auto& step : plan.steps)
      if (const auto* write = std::get_if<StoreStep>(&step)) keys.push_back(write->key);
    return keys;
  }
  static std::vector<CommitAction> actions(const CommitPlan& plan) {
    std::vector<CommitAction> out;
    for (const auto& step : plan.steps)
      if (const auto* action = std::get_if<CommitAction>(&step)) out.push_back(*action);
    return out;
  }
  // Every value the plan stores for `key`, in order.
  static std::vector<ojson> writes_of(const CommitPlan& plan, const std::string& key) {
    std::vector<ojson> out;
    for (const auto& step : plan.steps)
      if (const auto* write = std::get_if<StoreStep>(&step); write && write->key == key)
        out.push_back(write->value);
    return out;
  }
  // Where a step stands: a store of `key`, or an action.
  static long position(const CommitPlan& plan, const std::string& key) {
    for (std::size_t i = 0; i < plan.steps.size(); ++i)
      if (const auto* write = std::get_if<StoreStep>(&plan.steps[i]); write && write->key == key)
        return long(i);
    return -1;
  }
  static long position(const CommitPlan& plan, CommitAction action) {
    for (std::size_t i = 0; i < plan.steps.size(); ++i)
      if (const auto* a = std::get_if<CommitAction>(&plan.steps[i]); a && *a == action) return long(i);
    return -1;
  }

  test::TempHome home_;
  std::unique_ptr<Config> prefs_;
};

TEST_F(GlobalCommit, OkWithoutAChangeStoresEveryKeyAgainInTheCommitsOrderAndDoesNothingElse) {
  const ojson before = prefs_->data();
  // An empty CommitContext leaves the interface switch off.
  const CommitPlan plan = plan_commit(shown(), *prefs_, {});
  ASSERT_FALSE(plan.refused);
  // With nothing changed, closing the dialog is the only action.
  EXPECT_THAT(actions(plan), ElementsAre(CommitAction::close_dialog));
  std::vector<std::string> expected = {"use24HourTime",
                                       "ask_dismiss",
                                       "invisible",
                                       "invisible_sync",
                                       "repeat",
                                       "position",
                                       "keymap",
                                       "streaming",
                                       "load_all_previous",
                                       "sync_timeline_position",
                                       "timeline_cache_enabled",
                                       "timeline_cache_limit",
                                       "check_for_updates",
                                       "dark_mode",
                                       "debug_logging",
                                       "earcon_audio",
                                       "earcon_top",
                                       "earcon_mention",
                                       "wrap",
                                       "update_time",
                                       "user_limit",
                                       "count",
                                       "fetch_pages",
                                       "single_api_on_startup",
                                       "ytdlp_path",
                                       "ytdlp_cookies",
                                       "deno_path"};
  // The confirmation switches' keys come after deno_path and before the AI keys, in the order
  // confirmation_switches lists them.
  for (const auto& [label, key] : confirmation_switches()) expected.push_back(key);
  for (const char* key : {"ai_service",
                          "openai_api_key",
                          "openai_model",
                          "gemini_api_key",
                          "gemini_model",
                          "ai_image_prompt",
                          "reversed",
                          "demojify",
                          "demojify_post",
                          "errors",
                          "postTemplate",
                          "quoteTemplate",
                          "boostTemplate",
                          "messageTemplate",
                          "copyTemplate",
                          "userTemplate",
                          "notificationTemplate",
                          "include_media_descriptions",
                          "include_link_preview",
                          "max_usernames_display",
                          "autoOpenSingleURL",
                          "auto_open_audio_player",
                          "stop_audio_on_close",
                          "ctrl_enter_to_send",
                          "cw_mode",
                          "default_language"})
    expected.push_back(key);
  EXPECT_THAT(stored_keys(plan), ElementsAreArray(expected));

  int closed = 0;
  CommitEffects effects;
  effects.close_dialog = [&] { ++closed; };
  // These effects fail the test if they run, since no value that triggers them changed.
  effects.reopen_audio = [](int) { FAIL() << "the device did not change"; };
  effects.drop_rendered_lines = [] { FAIL() << "nothing rendered changed"; };
  run_commit(plan, *prefs_, effects);
  EXPECT_EQ(closed, 1);
  ojson after = prefs_->data();
  after.erase("default_language");  // the key is absent until first stored
  // Storing every key again with its current value leaves the data as it was.
  EXPECT_EQ(after, before);
}

TEST_F(GlobalCommit, NumberFieldsAreStoredAsTypedThenCorrectedIntoTheirRange) {
  struct Case {
    const char* key;
    // A pointer to the page field that holds the typed text, so one loop can test each number
    // field.
    std::string GlobalPageValues::*field;
    std::string typed;
    std::vector<ojson> writes;
  };
  // The typed text is stored first as parsed and then corrected into range as a second write. For
  // example, update_time "0" writes 0 then 1, user_limit "20" writes 20 then the maximum 15, and
  // fetch_pages "11" writes 11 then 10. Surrounding blanks and a leading plus are accepted, and
  // count accepts 0 with no correction.
  const std::vector<Case> cases = {
      {"update_time", &GlobalPageValues::update_time, "0", {0, 1}},
      {"update_time", &GlobalPageValues::update_time, " 7 ", {7}},
      {"update_time", &GlobalPageValues::update_time, "-3", {-3, 1}},
      {"user_limit", &GlobalPageValues::user_limit, "20", {20, 15}},
      {"user_limit", &GlobalPageValues::user_limit, "0", {0, 1}},
      {"count", &GlobalPageValues::count, "100", {100, 40}},
      {"count", &GlobalPageValues::count, "0", {0}},
      {"count", &GlobalPageValues::count, "+12", {12}},
      {"fetch_pages", &GlobalPageValues::fetch_pages, "0", {0, 1}},
      {"fetch_pages", &GlobalPageValues::fetch_pages, "11", {11, 10}},
  };
  for (const auto& c : cases) {
    GlobalPageValues values = shown();
    values.*c.field = c.typed;
    const CommitPlan plan = plan_commit(values, *prefs_, {});
    ASSERT_FALSE(plan.refused) << c.key << " " << c.typed;
    EXPECT_THAT(writes_of(plan, c.key), ElementsAreArray(c.writes)) << c.key << " \"" << c.typed << "\"";
    run_commit(plan, *prefs_, {});
    // After running, the key holds the last write, the corrected value.
    EXPECT_EQ(prefs_->at(c.key), c.writes.back()) << c.key;
  }
}

TEST_F(GlobalCommit, ANumberFieldWithoutAWholeNumberStoresNothingAndNamesTheField) {
  // Empty text, letters, a fraction, two numbers, a double sign and a number too large for the
  // field are all refused.
  for (const std::string typed : {"", "abc", "4.5", "1 2", "--1", "99999999999999999999"}) {
    GlobalPageValues values = shown();
    // Changing wrap as well shows that a refusal drops every store, not just the bad field's.
    values.wrap = !values.wrap;
    values.fetch_pages = typed;
    const CommitPlan plan = plan_commit(values, *prefs_, {});
    ASSERT_TRUE(plan.refused) << typed;
    // The refusal names the field by the label the page shows.
    EXPECT_EQ(plan.refused->field, "Number of API calls to make when loading timelines (1-10)");
    EXPECT_TRUE(plan.steps.empty());
    const ojson before = prefs_->data();
    run_commit(plan, *prefs_, {});
    // Running a refused plan has no steps, so the data stays as it was.
    EXPECT_EQ(prefs_->data(), before);
  }
}

TEST_F(GlobalCommit, TheOutputDeviceIsStoredAndReopenedOnlyWhenItChanged) {
  // Device id 2 is stored, which the page shows as row 1.
  prefs_->set("audio_output_device", 2);
  struct Case {
    int row;
    bool reopened;
  };
  // Row 1 is device 2, the stored one, so nothing is reopened. Rows 2 and 0 are devices 3 and 1,
  // which differ and reopen. Rows 7 and -1 are out of range and store nothing.
  for (const Case c : {Case{1, false}, Case{2, true}, Case{0, true}, Case{7, false}, Case{-1, false}}) {
    // Reset before each case, because a reopening case stores a new device.
    prefs_->set("audio_output_device", 2);
    GlobalPageValues values = shown();
    EXPECT_EQ(values.audio_device_row, 1);
    values.audio_device_row = c.row;
    const CommitPlan plan = plan_commit(values, *prefs_, {});
    std::vector<int> reopened;
    CommitEffects effects;
    effects.reopen_audio = [&](int device) { reopened.push_back(device); };
    run_commit(plan, *prefs_, effects);
    if (c.reopened) {
      // The device id is looked up from the row, which was shown to be in range.
      const int device = kDevices[std::size_t(c.row)].first;
      EXPECT_THAT(reopened, ElementsAre(device)) << c.row;
      EXPECT_EQ(prefs_->get<int>("audio_output_device", 0), device);
      // After the AI page's keys, before `reversed`.
      EXPECT_GT(position(plan, "audio_output_device"), position(plan, "ai_image_prompt"));
      EXPECT_EQ(position(plan, CommitAction::reopen_audio), position(plan, "audio_output_device") + 1);
      EXPECT_LT(position(plan, CommitAction::reopen_audio), position(plan, "reversed"));
    } else {
      EXPECT_TRUE(reopened.empty()) << c.row;
      EXPECT_TRUE(writes_of(plan, "audio_output_device").empty()) << c.row;
      EXPECT_EQ(prefs_->get<int>("audio_output_device", 0), 2);
    }
  }
}

TEST_F(GlobalCommit, LinesAreRenderedAgainOnlyForTheKeysThatShapeThem) {
  struct Case {
    const char* what;
    std::function<void(GlobalPageValues&)> change;
    bool refresh;
  };
  // Returns a change that appends " $url$" to the named template, so each template case differs
  // only in its key.
  auto edit = [](const char* key) { return [key](GlobalPageValues& v) { v.templates[key] += " $url$"; }; };
  // Time format, demojify of posts and names, the post, boost, quote, message and notification
  // templates, media descriptions, link previews, collapsed names and the content warning mode all
  // change rendered lines. The copy and user templates, wrapping and the default language do not.
  const std::vector<Case> cases = {
      {"24-hour time", [](GlobalPageValues& v) { v.use24_hour_time = true; }, true},
      {"demojify post", [](GlobalPageValues& v) { v.demojify_post = true; }, true},
      {"demojify names", [](GlobalPageValues& v) { v.demojify = true; }, true},
      {"post template", edit("postTemplate"), true},
      {"boost template", edit("boostTemplate"), true},
      {"quote template", edit("quoteTemplate"), true},
      {"message template", edit("messageTemplate"), true},
      {"notification template", edit("notificationTemplate"), true},
      {"media descriptions", [](GlobalPageValues& v) { v.include_media_descriptions = false; }, true},
      {"link preview", [](GlobalPageValues& v) { v.include_link_preview = false; }, true},
      {"collapse names", [](GlobalPageValues& v) { v.max_usernames_display = 3; }, true},
      {"content warnings", [](GlobalPageValues& v) { v.cw_mode = "ignore"; }, true},
      {"copy template", edit("copyTemplate"), false},
      {"user template", edit("userTemplate"), false},
      {"wrap", [](GlobalPageValues& v) { v.wrap = true; }, false},
      {"language", [](GlobalPageValues& v) { v.default_language = "de"; }, false},
  };
  for (const auto& c : cases) {
    GlobalPageValues values = shown();
    c.change(values);
    const CommitPlan plan = plan_commit(values, *prefs_, {});
    if (c.refresh) {
      // When lines must be re-rendered, that action follows the dialog's close.
      EXPECT_THAT(actions(plan), ElementsAre(CommitAction::close_dialog, CommitAction::drop_rendered_lines))
          << c.what;
    } else {
      EXPECT_THAT(actions(plan), ElementsAre(CommitAction::close_dialog)) << c.what;
    }
  }
  // The 24-hour key is stored first of all, but the test compares with the
  // value it had before OK.
  GlobalPageValues values = shown();
  values.use24_hour_time = true;
  const CommitPlan plan = plan_commit(values, *prefs_, {});
  // use24HourTime is the plan's first step, and the change is still detected as a re-render.
  EXPECT_EQ(position(plan, "use24HourTime"), 0);
  run_commit(plan, *prefs_, {});
  EXPECT_TRUE(prefs_->get<bool>("use24HourTime", false));
}

TEST_F(GlobalCommit, ReversingAndRenderingComeAfterTheDialogIsClosed) {
  GlobalPageValues values = shown();
  values.reversed = true;
  values.templates["postTemplate"] = "$text$";
  std::vector<std::string> done;
  CommitEffects effects;
  // When the dialog closes, every key, including the new post template, has already been stored.
  effects.close_dialog = [&] {
    EXPECT_EQ(prefs_->get<std::string>("postTemplate", ""), "$text$")
        << "every key is stored before the close";
    done.push_back("close");
  };
  effects.reverse_timelines = [&] {
    EXPECT_TRUE(prefs_->get<bool>("reversed", false));
    done.push_back("reverse");
  };
  effects.drop_rendered_lines = [&] { done.push_back("render"); };
  run_commit(plan_commit(values, *prefs_, {}), *prefs_, effects);
  // Effects run in this order: close, then reverse the timelines, then re-render.
  EXPECT_THAT(done, ElementsAre("close", "reverse", "render"));
}

TEST_F(GlobalCommit, HotkeysFollowTheInterfaceSwitchAndTheKeymap) {
  struct Case {
    bool invisible;
    bool interface_on;
    std::string keymap;
    std::vector<CommitAction> keys;
  };
  using A = CommitAction;
  // invisible is the interface switch on the page, and interface_on is its state before OK.
  // Turning it on registers hotkeys, and turning it off unregisters them. Keeping it on while the
  // keymap changes from "default" to "win11" unregisters and then registers again. With no change,
  // no key action runs.
  const std::vector<Case> cases = {
      {true, false, "default", {A::register_keys}},
      {true, false, "win11", {A::register_keys}},
      {false, true, "default", {A::unregister_keys}},
      {false, true, "win11", {A::unregister_keys}},
      {true, true, "win11", {A::unregister_keys, A::register_keys}},
      {true, true, "default", {}},
      {false, false, "win11", {}},
  };
  for (const auto& c : cases) {
    GlobalPageValues values = shown();
    values.invisible = c.invisible;
    values.keymap = c.keymap;
    const CommitPlan plan = plan_commit(values, *prefs_, CommitContext{.interface_on = c.interface_on});
    std::vector<A> keys;
    for (A a : actions(plan))
      if (a == A::register_keys || a == A::unregister_keys) keys.push_back(a);
    EXPECT_EQ(keys, c.keys) << c.invisible << c.interface_on << c.keymap;
    if (!keys.empty()) {
      // The first hotkey action comes right after the keymap store, so it sees the new keymap.
      EXPECT_EQ(position(plan, keys.front()), position(plan, "keymap") + 1);
    }
    EXPECT_EQ(writes_of(plan, "keymap"), std::vector<ojson>{c.keymap});
    // The commit never stores win11_keymap_asked, whichever keymap is chosen.
    EXPECT_TRUE(writes_of(plan, "win11_keymap_asked").empty());
  }
}

TEST_F(GlobalCommit, DebugLoggingIsSwitchedOnlyWhenItChangedAndAFailureIsIgnored) {
  GlobalPageValues values = shown();
  values.debug_logging = true;
  values.wrap = true;
  std::vector<bool> switched;
  CommitEffects effects;
  effects.set_debug_logging = [&](bool on) {
    switched.push_back(on);
    // The switch effect throws, standing for a log file that cannot be opened.
    throw std::runtime_error("log file is read-only");
  };
  run_commit(plan_commit(values, *prefs_, {}), *prefs_, effects);
  EXPECT_THAT(switched, ElementsAre(true));
  // The failure is swallowed: debug_logging is still stored and the later wrap key too.
  EXPECT_TRUE(prefs_->get<bool>("debug_logging", false));
  EXPECT_TRUE(prefs_->get<bool>("wrap", false)) << "the commit goes on after the failure";

  switched.clear();
  // Values read back after the first commit already have logging on, so the second commit does not
  // switch it again.
  run_commit(plan_commit(page_values_from(*prefs_, kDevices, {}), *prefs_, {}), *prefs_, effects);
  EXPECT_TRUE(switched.empty());
}

TEST_F(GlobalCommit, PagesShowTheFirstRowForWordsTheyDoNotKnowAndOkStoresIt) {
  prefs_->set("cw_mode", "shout");
  prefs_->set("dark_mode", "sepia");
  prefs_->set("ai_service", "oracle");
  prefs_->set("openai_model", "gpt-2");
  prefs_->set("gemini_model", "bard");
  prefs_->set("keymap", "gone");
  prefs_->set("default_language", "xx");
  prefs_->set("audio_output_device", 42);
  const GlobalPageValues values = shown();
  // Stored words a page does not know show the page's first row. An unknown language shows none,
  // and device 42, absent from the list, shows row 0.
  EXPECT_EQ(values.cw_mode, "hide");
  EXPECT_EQ(values.dark_mode, "off");
  EXPECT_EQ(values.ai_service, "none");
  EXPECT_EQ(values.openai_model, "gpt-4o-mini");
  EXPECT_EQ(values.gemini_model, "gemini-2.0-flash");
  EXPECT_EQ(values.keymap, "default");
  EXPECT_FALSE(values.default_language);
  EXPECT_EQ(values.audio_device_row, 0);
  const CommitPlan plan = plan_commit(values, *prefs_, {});
  // OK stores what the pages showed, replacing the unknown words.
  run_commit(plan, *prefs_, {});
  EXPECT_EQ(prefs_->at("cw_mode"), "hide");
  EXPECT_EQ(prefs_->at("dark_mode"), "off");
  EXPECT_EQ(prefs_->at("ai_service"), "none");
  EXPECT_EQ(prefs_->at("openai_model"), "gpt-4o-mini");
  EXPECT_EQ(prefs_->at("gemini_model"), "gemini-2.0-flash");
  EXPECT_EQ(prefs_->at("keymap"), "default");
  EXPECT_TRUE(prefs_->at("default_language").is_null());
  // Row 0 is device 1, which differs from the stored 42, so device 1 is stored and the audio is
  // reopened.
  EXPECT_EQ(prefs_->at("audio_output_device"), 1) << "the first device, which differs, is stored";
  EXPECT_GE(position(plan, CommitAction::reopen_audio), 0);

  const auto fallback = page_values_from(*prefs_, {}, {});
  // With no devices listed, the page falls back to one default device with id 1.
  EXPECT_THAT(fallback.devices, ElementsAre(sound::OutputDevice{1, "Default audio device"}));
}

TEST_F(GlobalCommit, TheAiKeysGoToTheCredentialStoreAndNeverIntoTheFile) {
  GlobalPageValues values = shown();
  values.openai_api_key = "sk-test-openai-123";
  values.gemini_api_key = "gm-test-456";
  run_commit(plan_commit(values, *prefs_, {}), *prefs_, {});
  // The fixture's store does not autosave, so save writes the file that the checks below search.
  prefs_->save();
  EXPECT_EQ(home_.secrets().lookup("Quelto", "openai_api_key"), "sk-test-openai-123");
  EXPECT_EQ(home_.secrets().lookup("Quelto", "gemini_api_key"), "gm-test-456");
  const std::string file = test::read_file(prefs_->config_file());
  EXPECT_EQ(file.find("sk-test-openai-123"), std::string::npos);
  EXPECT_EQ(file.find("gm-test-456"), std::string::npos);
  // The page shows the stored key (masked by its field), and an empty field
  // removes it.
  EXPECT_EQ(shown().openai_api_key, "sk-test-openai-123");
  // Clearing the field removes the key from the credential store, and the page then shows an empty
  // key.
  values = shown();
  values.openai_api_key.clear();
  run_commit(plan_commit(values, *prefs_, {}), *prefs_, {});
  EXPECT_FALSE(home_.secrets().lookup("Quelto", "openai_api_key"));
  EXPECT_EQ(shown().openai_api_key, "");
}

TEST_F(GlobalCommit, AClearTextKeyInAnOldFileIsMovedIntoTheCredentialStore) {
  // Dropping the fixture's store lets a new Config read the hand-written file.
  prefs_.reset();
  const auto file = home_.config_folder() / "config.json";
  test::write_file(file, R"({"accounts": 1, "openai_api_key": "sk-old-clear", "wrap": true})");
  // Opening a file that holds the key in clear text moves the key into the credential store.
  Config prefs("Quelto", true);
  EXPECT_EQ(home_.secrets().lookup("Quelto", "openai_api_key"), "sk-old-clear");
  prefs.save();
  // After the next save, the key is no longer in the file.
  EXPECT_EQ(test::read_file(file).find("sk-old-clear"), std::string::npos);
  EXPECT_EQ(page_values_from(prefs, kDevices, {}).openai_api_key, "sk-old-clear");
}

TEST(GlobalPages, KeymapsListDefaultFirstThenEachFolderInItsOwnOrderWithoutRepeats) {
  test::TempHome home;
  const auto working = home.root() / "work";
  const auto conf = home.root() / "conf";
  std::filesystem::create_directories(working / "keymaps");
  std::filesystem::create_directories(conf / "keymaps");
  test::write_file(working / "keymaps" / "win11.keymap", "");
  test::write_file(working / "keymaps" / "default.keymap", "");
  test::write_file(working / "keymaps" / "notes.txt", "");
  test::write_file(conf / "keymaps" / ".hidden.keymap", "");
  test::write_file(conf / "keymaps" / "mine.keymap", "");
  test::write_file(conf / "keymaps" / "win11.keymap", "");
  test::write_file(conf / "keymaps" / "default.keymap", "");
  // "default" comes first. The working folder's keymaps follow, then the config folder's new ones;
  // "win11" and "default" are not repeated. "notes.txt" and the dot-prefixed file are skipped.
  EXPECT_THAT(available_keymaps(working, conf), ElementsAre("default", "win11", "mine"));
  // With neither folder present, only "default" is listed.
  EXPECT_THAT(available_keymaps(home.root() / "none", conf / "none"), ElementsAre("default"));
}

TEST(GlobalPages, PlaceholderMenusHoldTheirKindsEntries) {
  // Each placeholder kind has a fixed number of menu entries, and the none kind has none.
  EXPECT_EQ(placeholders(PlaceholderKind::status).size(), 17u);
  EXPECT_EQ(placeholders(PlaceholderKind::boost).size(), 19u);
  EXPECT_EQ(placeholders(PlaceholderKind::quote).size(), 17u);
  EXPECT_EQ(placeholders(PlaceholderKind::user).size(), 14u);
  EXPECT_EQ(placeholders(PlaceholderKind::notification).size(), 12u);
  EXPECT_TRUE(placeholders(PlaceholderKind::none).empty());
  // A menu label is the placeholder, a dash, then its description.
  EXPECT_EQ(placeholder_menu_label(placeholders(PlaceholderKind::boost)[6]),
            "$reblog.text$ - Original post text");
  std::vector<std::string> kinds;
  for (const auto& field : template_fields())
    if (field.kind == PlaceholderKind::status) kinds.push_back(field.key);
  // Only the post, copy and message templates use the status placeholders.
  EXPECT_THAT(kinds, ElementsAre("postTemplate", "copyTemplate", "messageTemplate"));
}

TEST(GlobalPages, APlaceholderIsWrittenAtTheCaretWhichEndsRightAfterIt) {
  struct Case {
    std::string text;
    long caret;
    std::string placeholder;
    std::string result;
    long after;
  };
  // The caret counts characters, not bytes. In "héllo wörld", caret 6 falls after the space,
  // although "é" takes two bytes in UTF-8. The new caret is the old one plus the placeholder's
  // length: 7 + 13 = 20 in the first case. A caret past the end (99 in "abc") is treated as 3, so
  // the caret ends at 8.
  const std::vector<Case> cases = {
      {"boosted by", 7, "$reblog.text$", "boosted$reblog.text$ by", 20},
      {"", 0, "$text$", "$text$", 6},
      {"abc", 3, "$url$", "abc$url$", 8},
      {"abc", 99, "$url$", "abc$url$", 8},
      {"héllo wörld", 6, "$text$", "héllo $text$wörld", 12},
  };
  for (const auto& c : cases) {
    const Insertion done = insert_placeholder(c.text, c.caret, c.placeholder);
    EXPECT_EQ(done.text, c.result);
    EXPECT_EQ(done.caret, c.after);
  }
}

}  // namespace
}  // namespace quelto
