#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/config.h"
#include "sound/audio_output.h"

namespace quelto {

class Application;

// What the pages of the global options dialog hold: the stored values as
// they are shown when the dialog is built (an unknown word shows its
// choice's first row, and so on), and what the user made of them.
struct GlobalPageValues {
  // General
  bool demojify_post = false;
  bool wrap = false;
  bool auto_open_single_url = false;
  bool ctrl_enter_to_send = false;
  std::string cw_mode = "hide";
  std::optional<std::string> default_language;
  // Timelines
  bool ask_dismiss = true;
  bool reversed = false;
  bool sync_timeline_position = false;
  bool timeline_cache_enabled = true;
  int timeline_cache_limit = 1000;
  // Audio
  bool earcon_audio = true;
  bool earcon_top = false;
  bool earcon_mention = true;
  bool errors = true;
  bool auto_open_audio_player = false;
  bool stop_audio_on_close = false;
  // The row of the device choice (within `devices`, else no device).
  int audio_device_row = 0;
  std::vector<sound::OutputDevice> devices;
  // YouTube
  std::string ytdlp_path;
  std::string ytdlp_cookies;
  std::string deno_path;
  // Templates
  bool demojify = false;
  bool use24_hour_time = false;
  std::map<std::string, std::string> templates;  // by preference key
  bool include_media_descriptions = true;
  bool include_link_preview = true;
  int max_usernames_display = 0;
  // Invisible interface
  bool invisible = false;
  bool invisible_sync = true;
  bool repeat = false;
  bool position = true;
  std::vector<std::string> keymaps;
  std::string keymap = "default";
  // Advanced: the four number fields as typed
  std::string update_time;
  std::string user_limit;
  std::string count;
  std::string fetch_pages;
  bool single_api_on_startup = false;
  bool streaming = false;
  bool load_all_previous = false;
  bool check_for_updates = true;
  std::string dark_mode = "off";
  bool debug_logging = false;
  // Confirmation, by key
  std::map<std::string, bool> confirmations;
  // AI
  std::string ai_service = "none";
  std::string openai_api_key;
  std::string openai_model = "gpt-4o-mini";
  std::string gemini_api_key;
  std::string gemini_model = "gemini-2.0-flash";
  std::string ai_image_prompt;
};

// The values the pages show for the stored preferences; `devices` and
// `keymaps` are the lists the pages offer.
GlobalPageValues page_values_from(const Config& prefs, std::vector<sound::OutputDevice> devices,
                                  std::vector<std::string> keymaps);

// One step of the commit.
struct StoreStep {
  std::string key;
  ojson value;  // null: no value (the key is stored as null)
};
enum class CommitAction {
  register_keys,  // the invisible interface's hotkeys
  unregister_keys,
  set_debug_logging,  // to the stored `debug_logging`
  reopen_audio,       // on the stored `audio_output_device`
  close_dialog,
  reverse_timelines,    // every timeline of every account
  drop_rendered_lines,  // every rendered line dropped, the item list refreshed
};
using CommitStep = std::variant<StoreStep, CommitAction>;

// The one fault that stops a commit before anything is stored: a number
// field that does not hold a whole number.
struct CommitRefusal {
  std::string field;    // the field's label
  std::string message;  // what is told to the user
};

// What the dialog's state is beside the pages.
struct CommitContext {
  bool interface_on = false;  // the main window's invisible interface
};

struct CommitPlan {
  std::optional<CommitRefusal> refused;
  std::vector<CommitStep> steps;
};

// The commit of OK: every store and every action in order, from the
// pages' values and the preferences as stored before OK.
CommitPlan plan_commit(const GlobalPageValues& values, const Config& prefs, const CommitContext& context);

// What the actions of a commit reach; an unset hook is skipped.
struct CommitEffects {
  std::function<void()> register_keys;
  std::function<void()> unregister_keys;
  std::function<void(bool)> set_debug_logging;
  std::function<void(int)> reopen_audio;
  std::function<void()> close_dialog;
  std::function<void()> reverse_timelines;
  std::function<void()> drop_rendered_lines;
};

// Carries the plan out: each key stored as its step is reached.
void run_commit(const CommitPlan& plan, Config& prefs, const CommitEffects& effects);

// A decimal whole number with an optional sign and blanks around it.
std::optional<long long> parse_whole_number(const std::string& text);

// Drops every item's rendered line and every timeline's list of lines of
// every account (what a change of how items are rendered needs).
void drop_rendered_lines(Application& app);

}  // namespace quelto
