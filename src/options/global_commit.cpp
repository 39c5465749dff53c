/*
 * Turns the global options dialog into stored preferences in three phases. `page_values_from`
 * reads the store into page values, filling absent keys from `global_pref_defaults`, clamping
 * numbers and snapping choices to known rows. `plan_commit` only compares page values with the
 * store and builds an ordered list of steps, which are preference writes mixed with actions; a
 * number field that does not parse refuses the whole plan before any step exists. `run_commit`
 * then performs the steps in order, writing to the store and calling whichever hooks are set.
 * `drop_rendered_lines` is the effect that clears rendered lines in every account.
 */
#include "options/global_commit.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "accounts/timeline.h"
#include "app/account.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "compose/compose_rules.h"
#include "options/global_pages.h"

namespace quelto {

namespace {

// A linear search of the defaults; an unknown key gives the static null, so the typed readers
// below fall back to false, 0 or "".
const ojson& default_of(const std::string& key) {
  static const ojson kNull;
  for (const auto& [name, value] : global_pref_defaults())
    if (name == key) return value;
  return kNull;
}

bool stored_flag(const Config& prefs, const std::string& key) {
  const ojson& fallback = default_of(key);
  // A default is used only when it has the matching JSON type.
  return prefs.get<bool>(key, fallback.is_boolean() && fallback.get<bool>());
}

int stored_int(const Config& prefs, const std::string& key) {
  const ojson& fallback = default_of(key);
  return prefs.get<int>(key, fallback.is_number_integer() ? fallback.get<int>() : 0);
}

std::string stored_text(const Config& prefs, const std::string& key) {
  const ojson& fallback = default_of(key);
  return prefs.get<std::string>(key, fallback.is_string() ? fallback.get<std::string>() : std::string());
}

// The number a field shows: the stored value as decimal text.
std::string number_text(const Config& prefs, const std::string& key) {
  auto value = prefs.find(key);
  // An integer shows as is; another number is truncated toward zero, so 2.7 shows "2"; a missing
  // or non-number value shows the default integer.
  if (value && value->is_number_integer()) return std::to_string(value->get<long long>());
  if (value && value->is_number()) return std::to_string(static_cast<long long>(value->get<double>()));
  return std::to_string(stored_int(prefs, key));
}

// `text` picks the field's string in GlobalPageValues; `low` and `high` are optional bounds
// applied in step 6.
struct NumberField {
  const char* label;
  const char* key;
  const std::string GlobalPageValues::*text;
  std::optional<long long> low;
  std::optional<long long> high;
};

const std::vector<NumberField>& number_fields() {
  // This order decides which bad field is named first and the order of the step 6 writes.
  static const std::vector<NumberField> kFields = {
      {"Update time, in minutes", "update_time", &GlobalPageValues::update_time, 1, std::nullopt},
      {"Max API calls when fetching users in user viewer", "user_limit", &GlobalPageValues::user_limit, 1,
       15},
      {"Number of posts to fetch per call (Maximum is 40)", "count", &GlobalPageValues::count, std::nullopt,
       40},
      {"Number of API calls to make when loading timelines (1-10)", "fetch_pages",
       &GlobalPageValues::fetch_pages, 1, 10},
  };
  return kFields;
}

}  // namespace

// Surrounding whitespace is trimmed and one leading '+' is allowed: " +12 " gives 12, "-3" gives
// -3, and "++5", "1.5", "12a", "" and values out of long long's range give nothing.
std::optional<long long> parse_whole_number(const std::string& text) {
  auto begin = text.begin();
  auto end = text.end();
  while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  while (end != begin && std::isspace(static_cast<unsigned char>(*(end - 1)))) --end;
  std::string body(begin, end);
  if (!body.empty() && body.front() == '+') body.erase(0, 1);
  // Refuses a second '+' and text that was only a sign.
  if (body.empty() || body.front() == '+') return std::nullopt;
  long long value = 0;
  const char* first = body.data();
  const char* last = body.data() + body.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  // from_chars must read the whole body, so trailing characters refuse the text.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

GlobalPageValues page_values_from(const Config& prefs, std::vector<sound::OutputDevice> devices,
                                  std::vector<std::string> keymaps) {
  GlobalPageValues v;
  v.demojify_post = stored_flag(prefs, "demojify_post");
  v.wrap = stored_flag(prefs, "wrap");
  v.auto_open_single_url = stored_flag(prefs, "autoOpenSingleURL");
  v.ctrl_enter_to_send = stored_flag(prefs, "ctrl_enter_to_send");
  // The stored word is replaced by the word of the row `choice_row` finds for it, so the page
  // shows only listed words.
  v.cw_mode = cw_mode_choices()[choice_row(cw_mode_choices(), stored_text(prefs, "cw_mode"))].word;
  // A stored language is kept only when it equals a listed code; otherwise `default_language`
  // stays unset.
  if (auto language = prefs.find("default_language"); language && language->is_string())
    for (const auto& row : language_choices())
      if (row.code && *row.code == language->get<std::string>()) v.default_language = row.code;

  v.ask_dismiss = stored_flag(prefs, "ask_dismiss");
  v.reversed = stored_flag(prefs, "reversed");
  v.sync_timeline_position = stored_flag(prefs, "sync_timeline_position");
  v.timeline_cache_enabled = stored_flag(prefs, "timeline_cache_enabled");
  // The stored limit is clamped to 100..10000 for display; a stored 50 shows as 100.
  v.timeline_cache_limit = std::clamp(stored_int(prefs, "timeline_cache_limit"), 100, 10000);

  v.earcon_audio = stored_flag(prefs, "earcon_audio");
  v.earcon_top = stored_flag(prefs, "earcon_top");
  v.earcon_mention = stored_flag(prefs, "earcon_mention");
  v.errors = stored_flag(prefs, "errors");
  v.auto_open_audio_player = stored_flag(prefs, "auto_open_audio_player");
  v.stop_audio_on_close = stored_flag(prefs, "stop_audio_on_close");
  v.devices = audio_page_devices(std::move(devices));
  // The row is found from the stored device number among the page's device list.
  v.audio_device_row = static_cast<int>(device_row(v.devices, stored_int(prefs, "audio_output_device")));

  v.ytdlp_path = stored_text(prefs, "ytdlp_path");
  v.ytdlp_cookies = stored_text(prefs, "ytdlp_cookies");
  v.deno_path = stored_text(prefs, "deno_path");

  v.demojify = stored_flag(prefs, "demojify");
  v.use24_hour_time = stored_flag(prefs, "use24HourTime");
  // Each template field is read by its own key.
  for (const auto& field : template_fields()) v.templates[field.key] = stored_text(prefs, field.key);
  v.include_media_descriptions = stored_flag(prefs, "include_media_descriptions");
  v.include_link_preview = stored_flag(prefs, "include_link_preview");
  // The stored count is clamped to 0..20 for display.
  v.max_usernames_display = std::clamp(stored_int(prefs, "max_usernames_display"), 0, 20);

  v.invisible = stored_flag(prefs, "invisible");
  v.invisible_sync = stored_flag(prefs, "invisible_sync");
  v.repeat = stored_flag(prefs, "repeat");
  v.position = stored_flag(prefs, "position");
  // An empty keymap list becomes {"default"}, so the lookup below has a row to index.
  v.keymaps = keymaps.empty() ? std::vector<std::string>{"default"} : std::move(keymaps);
  v.keymap = v.keymaps[list_row(v.keymaps, stored_text(prefs, "keymap"))];

  v.update_time = number_text(prefs, "update_time");
  v.user_limit = number_text(prefs, "user_limit");
  v.count = number_text(prefs, "count");
  v.fetch_pages = number_text(prefs, "fetch_pages");
  v.single_api_on_startup = stored_flag(prefs, "single_api_on_startup");
  v.streaming = stored_flag(prefs, "streaming");
  v.load_all_previous = stored_flag(prefs, "load_all_previous");
  v.check_for_updates = stored_flag(prefs, "check_for_updates");
  v.dark_mode = dark_mode_choices()[choice_row(dark_mode_choices(), stored_text(prefs, "dark_mode"))].word;
  v.debug_logging = stored_flag(prefs, "debug_logging");

  // Each confirmation switch is read by its key.
  for (const auto& [label, key] : confirmation_switches()) v.confirmations[key] = stored_flag(prefs, key);

  v.ai_service =
      ai_service_choices()[choice_row(ai_service_choices(), stored_text(prefs, "ai_service"))].word;
  // The API keys are read with an empty fallback and no default lookup.
  v.openai_api_key = prefs.get<std::string>("openai_api_key", "");
  v.openai_model = openai_models()[list_row(openai_models(), stored_text(prefs, "openai_model"))];
  v.gemini_api_key = prefs.get<std::string>("gemini_api_key", "");
  v.gemini_model = gemini_models()[list_row(gemini_models(), stored_text(prefs, "gemini_model"))];
  v.ai_image_prompt = stored_text(prefs, "ai_image_prompt");
  return v;
}

CommitPlan plan_commit(const GlobalPageValues& v, const Config& prefs, const CommitContext& context) {
  CommitPlan plan;
  // The number fields are checked before anything is stored, so that a
  // wrong one changes nothing and is named.
  std::vector<long long> numbers;
  // Every number is parsed before any step is built, so one bad field leaves the store untouched.
  for (const auto& field : number_fields()) {
    auto number = parse_whole_number(v.*field.text);
    if (!number) {
      // The first unparsable field, in field order, is named; the plan has no steps.
      plan.refused = CommitRefusal{field.label, std::string(field.label) + ": please enter a whole number."};
      return plan;
    }
    numbers.push_back(*number);
  }

  auto& steps = plan.steps;
  auto store = [&](const std::string& key, ojson value) {
    steps.emplace_back(StoreStep{key, std::move(value)});
  };
  auto act = [&](CommitAction action) { steps.emplace_back(action); };
  // A template missing from the page values falls back to its stored text, so it compares equal
  // and is written back unchanged.
  auto text_of = [&](const std::string& key) {
    auto it = v.templates.find(key);
    return it == v.templates.end() ? stored_text(prefs, key) : it->second;
  };

  // 1.
  const bool time_format_changed = v.use24_hour_time != stored_flag(prefs, "use24HourTime");
  store("use24HourTime", v.use24_hour_time);
  store("ask_dismiss", v.ask_dismiss);

  // 2. The invisible interface (the Windows 11 keymap offer is Windows's alone).
  store("invisible", v.invisible);
  store("invisible_sync", v.invisible_sync);
  store("repeat", v.repeat);
  store("position", v.position);
  // A keymap that is not in the page's list is stored as "default".
  const std::string keymap = std::find(v.keymaps.begin(), v.keymaps.end(), v.keymap) != v.keymaps.end()
                                 ? v.keymap
                                 : std::string("default");
  const bool keymap_changed = keymap != stored_text(prefs, "keymap");
  store("keymap", keymap);
  // Turning the interface on registers keys and turning it off unregisters them; a keymap change
  // while it stays on unregisters and then registers again; otherwise no key action is planned.
  if (v.invisible && !context.interface_on) {
    act(CommitAction::register_keys);
  } else if (!v.invisible && context.interface_on) {
    act(CommitAction::unregister_keys);
  } else if (keymap_changed && context.interface_on) {
    act(CommitAction::unregister_keys);
    act(CommitAction::register_keys);
  }

  // 3.
  store("streaming", v.streaming);
  store("load_all_previous", v.load_all_previous);
  store("sync_timeline_position", v.sync_timeline_position);
  store("timeline_cache_enabled", v.timeline_cache_enabled);
  // The limit is clamped again, whatever the page holds.
  store("timeline_cache_limit", std::clamp(v.timeline_cache_limit, 100, 10000));
  store("check_for_updates", v.check_for_updates);
  store("dark_mode", dark_mode_choices()[choice_row(dark_mode_choices(), v.dark_mode)].word);

  // 4.
  const bool debug_changed = v.debug_logging != stored_flag(prefs, "debug_logging");
  store("debug_logging", v.debug_logging);
  // The log-level action is planned only when the flag differs from the store.
  if (debug_changed) act(CommitAction::set_debug_logging);

  // 5.
  store("earcon_audio", v.earcon_audio);
  store("earcon_top", v.earcon_top);
  store("earcon_mention", v.earcon_mention);
  store("wrap", v.wrap);

  // 6. Each number as typed, then corrected when out of range.
  for (std::size_t i = 0; i < number_fields().size(); ++i) {
    const auto& field = number_fields()[i];
    long long number = numbers[i];
    // For count "55" the steps write 55 and then 40; for fetch_pages "0" they write 0 and then 1.
    // Because steps run in order, the corrected value is what remains; update_time has no upper
    // bound.
    store(field.key, number);
    long long corrected = number;
    if (field.low && corrected < *field.low) corrected = *field.low;
    if (field.high && corrected > *field.high) corrected = *field.high;
    if (corrected != number) store(field.key, corrected);
  }

  // 7.
  store("single_api_on_startup", v.single_api_on_startup);
  store("ytdlp_path", v.ytdlp_path);
  store("ytdlp_cookies", v.ytdlp_cookies);
  store("deno_path", v.deno_path);
  for (const auto& [label, key] : confirmation_switches()) {
    auto it = v.confirmations.find(key);
    // A switch missing from the page keeps its stored value.
    store(key, it == v.confirmations.end() ? stored_flag(prefs, key) : it->second);
  }

  // 8.
  store("ai_service", ai_service_choices()[choice_row(ai_service_choices(), v.ai_service)].word);
  store("openai_api_key", v.openai_api_key);
  store("openai_model", openai_models()[list_row(openai_models(), v.openai_model)]);
  store("gemini_api_key", v.gemini_api_key);
  store("gemini_model", gemini_models()[list_row(gemini_models(), v.gemini_model)]);
  store("ai_image_prompt", v.ai_image_prompt);

  // 9. The output device, reopened only when it changed.
  if (v.audio_device_row >= 0 && static_cast<std::size_t>(v.audio_device_row) < v.devices.size()) {
    const int device = v.devices[static_cast<std::size_t>(v.audio_device_row)].first;
    if (device != stored_int(prefs, "audio_output_device")) {
      store("audio_output_device", device);
      act(CommitAction::reopen_audio);
    }
  }

  // 10, 11.
  const bool reversed_changed = v.reversed != stored_flag(prefs, "reversed");
  store("reversed", v.reversed);
  // Snapped to a listed word here, compared in step 12 and stored in step 13.
  const std::string cw_mode = cw_mode_choices()[choice_row(cw_mode_choices(), v.cw_mode)].word;

  // 12. Whether the lines must be rendered again (not for the copy and
  // user templates, which no line shows).
  bool rendering_changed = time_format_changed;
  // Every comparison is against the store as it stood while planning, since no write has run yet.
  rendering_changed |= v.demojify_post != stored_flag(prefs, "demojify_post");
  rendering_changed |= v.demojify != stored_flag(prefs, "demojify");
  for (const char* key :
       {"postTemplate", "boostTemplate", "quoteTemplate", "messageTemplate", "notificationTemplate"})
    rendering_changed |= text_of(key) != stored_text(prefs, key);
  rendering_changed |= v.include_media_descriptions != stored_flag(prefs, "include_media_descriptions");
  rendering_changed |= v.include_link_preview != stored_flag(prefs, "include_link_preview");
  // The unclamped page value is compared, while the clamped one is stored below.
  rendering_changed |= v.max_usernames_display != stored_int(prefs, "max_usernames_display");
  rendering_changed |= cw_mode != stored_text(prefs, "cw_mode");

  // 13.
  store("demojify", v.demojify);
  store("demojify_post", v.demojify_post);
  store("errors", v.errors);
  // All seven templates are written, including the two that do not affect rendering.
  for (const char* key : {"postTemplate", "quoteTemplate", "boostTemplate", "messageTemplate", "copyTemplate",
                          "userTemplate", "notificationTemplate"})
    store(key, text_of(key));
  store("include_media_descriptions", v.include_media_descriptions);
  store("include_link_preview", v.include_link_preview);
  store("max_usernames_display", std::clamp(v.max_usernames_display, 0, 20));
  store("autoOpenSingleURL", v.auto_open_single_url);
  store("auto_open_audio_player", v.auto_open_audio_player);
  store("stop_audio_on_close", v.stop_audio_on_close);
  store("ctrl_enter_to_send", v.ctrl_enter_to_send);
  store("cw_mode", cw_mode);
  // With no language chosen, JSON null is stored.
  store("default_language", v.default_language ? ojson(*v.default_language) : ojson());

  // 14 to 16.
  act(CommitAction::close_dialog);
  if (reversed_changed) act(CommitAction::reverse_timelines);
  if (rendering_changed) act(CommitAction::drop_rendered_lines);
  return plan;
}

void run_commit(const CommitPlan& plan, Config& prefs, const CommitEffects& effects) {
  // A refused plan does nothing at all.
  if (plan.refused) return;
  auto call = [](const std::function<void()>& hook) {
    if (hook) hook();
  };
  for (const auto& step : plan.steps) {
    if (const auto* write = std::get_if<StoreStep>(&step)) {
      // Writes go to the store only; nothing here saves it.
      prefs.set(write->key, write->value);
      continue;
    }
    switch (std::get<CommitAction>(step)) {
      case CommitAction::register_keys:
        call(effects.register_keys);
        break;
      case CommitAction::unregister_keys:
        call(effects.unregister_keys);
        break;
      case CommitAction::set_debug_logging:
        if (effects.set_debug_logging) {
          try {
            // Reads back the value that the earlier store step wrote, because that write precedes
            // this action in the plan.
            effects.set_debug_logging(prefs.get<bool>("debug_logging", false));
          } catch (const std::exception&) {
            // The log level stays as it was; the key is stored.
          }
        }
        break;
      case CommitAction::reopen_audio:
        // The device number is read back from the store, with 1 when it is missing.
        if (effects.reopen_audio) effects.reopen_audio(prefs.get<int>("audio_output_device", 1));
        break;
      case CommitAction::close_dialog:
        call(effects.close_dialog);
        break;
      case CommitAction::reverse_timelines:
        call(effects.reverse_timelines);
        break;
      case CommitAction::drop_rendered_lines:
        call(effects.drop_rendered_lines);
        break;
    }
  }
}

void drop_rendered_lines(Application& app) {
  // Every account's timelines are covered, each item's rendered line before the timeline's own
  // cache.
  for (const auto& account : app.accounts_snapshot()) {
    if (!account) continue;
    for (const auto& tl : account->account_timelines()) {
      if (!tl) continue;
      for (const auto& item : tl->items_snapshot()) clear_display_cache(item);
      tl->invalidate_display_cache();
    }
  }
}

}  // namespace quelto
