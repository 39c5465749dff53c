/*
 * Holds the table of global preference defaults and fills a preference store from it. The table is
 * built once and shared read-only. apply_global_defaults works on a copy, so it can move an older
 * `volume` value into the `media_volume` default before the store takes the defaults; it then
 * repairs the account count.
 */
#include "app/global_prefs.h"

namespace quelto {

const std::vector<std::pair<std::string, ojson>>& global_pref_defaults() {
  // A function-local static, built once on the first call (thread-safe under C++11 rules); every
  // later call returns the same vector, so the reference stays valid for the whole process.
  static const std::vector<std::pair<std::string, ojson>> kDefaults = {
      // templates
      {"postTemplate", "$account.display_name$ (@$account.acct$): $text$ $created_at$"},
      {"boostTemplate", "$account.display_name$ boosted $reblog.account.display_name$: $text$ $created_at$"},
      {"quoteTemplate", "Quoting $account.display_name$ (@$account.acct$): $text$"},
      {"notificationTemplate", "$account.display_name$ (@$account.acct$) $type$: $text$ $created_at$"},
      {"copyTemplate", "$account.display_name$ (@$account.acct$): $text$"},
      {"userTemplate",
       "$display_name$ (@$acct$): $followers_count$ followers, $following_count$ following, "
       "$statuses_count$ posts. Bio: $note$"},
      {"messageTemplate", "$account.display_name$: $text$ $created_at$"},
      {"conversationTemplate", "$account.display_name$: $text$ $created_at$"},
      // rendering
      {"demojify", false},
      {"demojify_post", false},
      {"include_media_descriptions", true},
      {"include_link_preview", true},
      {"max_usernames_display", 0},
      {"cw_mode", "hide"},
      {"use24HourTime", false},
      // timelines and loading
      {"count", 40},
      {"fetch_pages", 1},
      {"single_api_on_startup", false},
      {"load_all_previous", false},
      {"update_time", 2},
      {"streaming", false},
      {"reversed", false},
      {"sync_timeline_position", false},
      {"timeline_cache_enabled", true},
      {"timeline_cache_limit", 1000},
      {"user_limit", 4},
      {"ask_dismiss", true},
      {"user_reversed", false},
      // window, keyboard and feedback
      {"window_shown", true},
      {"invisible", false},
      {"invisible_sync", true},
      {"repeat", false},
      {"position", true},
      {"keymap", "default"},
      {"win11_keymap_asked", false},
      {"errors", true},
      {"earcon_audio", true},
      {"earcon_top", false},
      {"earcon_mention", true},
      {"dark_mode", "off"},
      {"wrap", false},
      {"ctrl_enter_to_send", false},
      {"autoOpenSingleURL", false},
      // confirmations
      {"confirm_boost", false},
      {"confirm_unboost", false},
      {"confirm_favorite", false},
      {"confirm_unfavorite", false},
      {"confirm_follow", false},
      {"confirm_unfollow", false},
      {"confirm_block", true},
      {"confirm_unblock", true},
      {"confirm_mute", false},
      {"confirm_unmute", false},
      {"confirm_delete", false},
      {"confirm_bookmark", false},
      {"confirm_unbookmark", false},
      // statistics
      {"posts_sent", 0},
      {"replies_sent", 0},
      {"quotes_sent", 0},
      {"chars_sent", 0},
      {"boosts_sent", 0},
      {"favourites_sent", 0},
      {"statuses_received", 0},
      // media and outside tools
      {"audio_output_device", 1},
      {"media_volume", 1.0},
      {"auto_open_audio_player", false},
      {"stop_audio_on_close", false},
      {"ytdlp_path", ""},
      {"ytdlp_cookies", ""},
      {"deno_path", ""},
      // image descriptions (the two keys are secrets: no file default)
      {"ai_service", "none"},
      {"openai_api_key", ""},
      {"openai_model", "gpt-4o-mini"},
      {"gemini_api_key", ""},
      {"gemini_model", "gemini-2.0-flash"},
      {"ai_image_prompt",
       "Describe this image in detail for someone who cannot see it. Include information about "
       "the subjects, setting, colors, and any text visible in the image."},
      // the image description services' addresses (a compatible service,
      // or a local one in tests, may stand in)
      {"openai_api_base", "https://api.openai.com"},
      {"gemini_api_base", "https://generativelanguage.googleapis.com"},
      // program state
      {"accounts", 1},
      {"check_for_updates", true},
      {"debug_logging", false},
      {"timelinecache_version", 1},
      // media tool downloads: the code host's release service (yt-dlp)
      {"release_service_url", "https://api.github.com"},
  };
  return kDefaults;
}

void apply_global_defaults(Config& prefs) {
  // auto deduces a plain vector, so this is a copy; changing media_volume below leaves the shared
  // table untouched.
  auto defaults = global_pref_defaults();
  // Only a numeric legacy `volume` is carried over. For example, a stored volume of 0.5 makes 0.5
  // the media_volume default, while a media_volume the store already has is kept.
  if (auto volume = prefs.find("volume"); volume && volume->is_number()) {
    for (auto& [key, value] : defaults)
      if (key == "media_volume") value = *volume;
  }
  prefs.assign_defaults(defaults);
  // Any value that is not a positive integer is reset to 1: 0, -3, 2.5 and the string "2" all
  // become 1, while 3 stays.
  auto accounts = prefs.find("accounts");
  if (!accounts || !accounts->is_number_integer() || accounts->get<long long>() <= 0)
    prefs.set("accounts", 1);
}

}  // namespace quelto
