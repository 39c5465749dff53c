/*
 * Builds the main window's menu bar as data, once. Each item pairs a label, accelerator, help key
 * and handler name with a callable that runs a MainGui member. build() starts from a fixed set of
 * seven menus, then feeds groups of PlacedItem entries through place(). Each entry lands after a
 * named handler, so the order of the place() calls decides the final order, and some groups must
 * wait until an earlier group has put in their anchor. Navigation then gets ten go-to entries,
 * menus left empty are dropped, and main_menus() keeps the result in a function-local static.
 */
#include "gui/main_menus.h"

#include <wx/defs.h>

#include "gui/main_window.h"
#include "tools/search_tool.h"

namespace quelto {

namespace {

// Wraps a pointer to a no-argument MainGui member in a callable that takes the window at run time.
// The menu data therefore holds no window and can be built before one exists. standard_id stays 0
// unless a wx stock id is passed, as Exit and Global Options do.
MainMenuItem item(std::string label, std::string accelerator, std::string help, std::string handler,
                  void (MainGui::*method)(), int standard_id = 0) {
  return MainMenuItem{std::move(label),
                      std::move(accelerator),
                      std::move(help),
                      std::move(handler),
                      [method](MainGui& gui) { (gui.*method)(); },
                      standard_id};
}

// number counts from 1 in the label but from 0 for goto_timeline. The key is its last digit, so 10
// becomes "Ctrl+0" with handler "OnGotoTimeline0" and goes to index 9, while 3 becomes "Ctrl+3"
// and goes to index 2.
MainMenuItem go_to(int number) {
  const std::string n = std::to_string(number);
  const std::string key = std::to_string(number % 10);
  const std::string handler = "OnGotoTimeline" + key;
  return MainMenuItem{"Go to timeline " + n,
                      "Ctrl+" + key,
                      "",
                      handler,
                      [number](MainGui& gui) { gui.goto_timeline(number - 1); },
                      0};
}

// Writing: the compose window's commands, at the head of the Actions menu.
std::vector<MainMenuItem> compose_items() {
  return {
      item("New post", "Ctrl+N", "post", "OnTweet", &MainGui::on_tweet),
      item("Reply", "Ctrl+R", "reply", "OnReply", &MainGui::on_reply),
      item("Edit", "Ctrl+E", "edit", "OnEdit", &MainGui::on_edit),
      item("Quote", "Ctrl+Q", "quote", "OnQuote", &MainGui::on_quote),
      item("Send message", "Ctrl+D", "message", "OnMessage", &MainGui::on_message),
  };
}

// A default item has an empty label, which build_menus turns into a menu separator.
MainMenuItem separator() {
  return MainMenuItem{};
}

// --- threads, long loads and the thread and author moves ----------------------------
// Each entry goes into its menu at a place of its own: after the item of
// `after` (empty: at the menu's top; not found: at its end).
struct PlacedItem {
  // Matched against MainMenu::title exactly, mnemonic ampersand included ("A&ctions", not
  // "Actions"); a title matching no menu drops the entry.
  std::string menu;
  // A handler name such as "OnSpeakReply", not a label.
  std::string after;
  MainMenuItem item;
};

// Entries of one menu chain on each other ("Next post in thread" after "OnPreviousInThread"), so
// their order in this vector matters: each anchor must already have been inserted when its
// follower is placed.
std::vector<PlacedItem> thread_items() {
  return {
      {"A&ctions", "OnSpeakReply",
       item("Load conversation/related posts", "Ctrl+G", "conversation", "OnConversation",
            &MainGui::on_conversation)},
      {"Time&line", "onRefresh", item("Load older posts", "Alt+PgUp", "prev", "onPrev", &MainGui::on_prev)},
      {"Time&line", "onPrev",
       item("Load posts here", "Alt+PgDn", "loadhere", "onLoadHere", &MainGui::on_load_here)},
      {"Navigation", "",
       item("Previous post in thread", "Ctrl+Up", "prevpost", "OnPreviousInThread",
            &MainGui::on_previous_in_thread)},
      {"Navigation", "OnPreviousInThread",
       item("Next post in thread", "Ctrl+Down", "nextpost", "OnNextInThread", &MainGui::on_next_in_thread)},
      {"Navigation", "OnNextInThread",
       item("Previous post from user", "Ctrl+Left", "prevuser", "OnPreviousFromUser",
            &MainGui::on_previous_from_user)},
      {"Navigation", "OnPreviousFromUser",
       item("Next post from user", "Ctrl+Right", "nextuser", "OnNextFromUser", &MainGui::on_next_from_user)},
  };
}

// --- media: playing a post's media, the audio player, the sound volume ---------------
std::vector<PlacedItem> media_items() {
  return {
      {"A&udio", "",
       item("Play media", "Ctrl+Return", "play_external", "OnPlayExternal", &MainGui::on_play_external)},
      {"A&udio", "OnPlayExternal",
       item("Stop audio", "Ctrl+Shift+Return", "stop_audio", "OnStopAudio", &MainGui::on_stop_audio)},
      {"A&udio", "OnStopAudio",
       item("Audio player", "Ctrl+Shift+A", "audio_player", "OnAudioPlayer", &MainGui::on_audio_player)},
      {"A&udio", "OnAudioPlayer", item("Volume up", "Alt+Up", "volup", "OnVolup", &MainGui::on_volup)},
      {"A&udio", "OnVolup", item("Volume down", "Alt+Down", "voldown", "OnVoldown", &MainGui::on_voldown)},
  };
}

// --- the global options ------------------------------------------------------------
std::vector<PlacedItem> global_options_items() {
  return {
      {"&Application", "",
       item("Global Options", "Ctrl+,", "options", "OnOptions", &MainGui::on_options, wxID_PREFERENCES)},
  };
}

// --- actions on posts and users, and the user lists --------------------------------
// The menu bar's entries for them, and the commands the item context menu
// offers, which has not been built: until it is, they are reached here.
std::vector<PlacedItem> actions_items() {
  // The anchors OnEdit, OnQuote and OnMessage exist only once compose_items() has been put at the
  // head of Actions, which is why build() places this group after that insert.
  return {
      {"A&ctions", "OnEdit",
       item("Boost/Unboost", "Ctrl+Shift+R", "boost", "OnBoostToggle", &MainGui::on_boost_toggle)},
      {"A&ctions", "OnQuote",
       item("Like/Unlike", "Ctrl+K", "favourite", "OnLikeToggle", &MainGui::on_like_toggle)},
      {"A&ctions", "OnLikeToggle",
       item("Open URL of Post", "Ctrl+Shift+O", "post_url", "OnTweetUrl", &MainGui::on_tweet_url)},
      {"A&ctions", "OnMessage",
       item("Follow/Unfollow", "Ctrl+L", "follow", "OnFollowToggle", &MainGui::on_follow_toggle)},
      {"A&ctions", "OnFollowToggle",
       item("Bookmark/Unbookmark", "Ctrl+B", "bookmark", "OnBookmarkToggle", &MainGui::on_bookmark_toggle)},
      {"A&ctions", "OnBookmarkToggle",
       item("Block/Unblock", "Ctrl+Shift+B", "block", "OnBlockToggle", &MainGui::on_block_toggle)},
      {"A&ctions", "OnBlockToggle",
       item("Mute/Unmute user", "", "mute", "OnMuteToggle", &MainGui::on_mute_toggle)},
      {"A&ctions", "OnMuteToggle", item("Pin/Unpin post", "", "pin", "PinToggle", &MainGui::on_pin_toggle)},
      {"A&ctions", "PinToggle",
       item("Hide/Show boosts", "", "boosts", "OnHideBoostsToggle", &MainGui::on_hide_boosts_toggle)},
      {"A&ctions", "OnHideBoostsToggle",
       item("Mute/Unmute conversation", "", "mute_conversation", "OnMuteConversationToggle",
            &MainGui::on_mute_conversation_toggle)},
      {"A&ctions", "OnMuteConversationToggle",
       item("Accept follow request", "", "accept", "OnAcceptFollowRequest",
            &MainGui::on_accept_follow_request)},
      {"A&ctions", "OnAcceptFollowRequest",
       item("Reject follow request", "", "reject", "OnRejectFollowRequest",
            &MainGui::on_reject_follow_request)},
      {"A&ctions", "OnRejectFollowRequest",
       item("Follow hashtag", "", "follow_hashtag", "OnFollowHashtag", &MainGui::on_follow_hashtag)},
      {"A&ctions", "OnFollowHashtag",
       item("Unfollow hashtag", "", "unfollow_hashtag", "OnUnfollowHashtag", &MainGui::on_unfollow_hashtag)},
      {"&Application", "",
       item("List Followers", "Ctrl+[", "followers", "OnFollowers", &MainGui::on_followers)},
      {"&Application", "OnFollowers",
       item("List Following", "Ctrl+]", "following", "OnFollowing", &MainGui::on_following)},
      {"&Application", "OnFollowing",
       item("List Blocked Users", "", "blocked", "OnBlockedUsers", &MainGui::on_blocked_users)},
      {"&Application", "OnBlockedUsers",
       item("List Muted Users", "", "muted", "OnMutedUsers", &MainGui::on_muted_users)},
      {"U&sers", "",
       item("View mutual follows (users who I follow that also follow me)", "", "conversation",
            "OnMutualFollowing", &MainGui::on_mutual_following)},
      {"U&sers", "OnMutualFollowing",
       item("View users who follow me that I do not follow", "", "conversation", "OnNotFollowing",
            &MainGui::on_not_following)},
      {"U&sers", "OnNotFollowing",
       item("View users who I follow that do not follow me", "", "conversation", "OnNotFollowingMe",
            &MainGui::on_not_following_me)},
      {"U&sers", "OnNotFollowingMe",
       item("View users who I follow that haven't posted in a year", "", "conversation", "OnHaventPosted",
            &MainGui::on_havent_posted)},
  };
}

// --- reports: after the mute toggle in the Actions menu (at its end without one) ----
std::vector<PlacedItem> report_items() {
  return {
      {"A&ctions", "OnMuteToggle",
       item("Report post", "", "report_post", "OnReportPost", &MainGui::on_report_post)},
      {"A&ctions", "OnReportPost",
       item("Report user", "", "report_user", "OnReportUser", &MainGui::on_report_user)},
  };
}

// --- viewers: after the reports in the Actions menu ------------------------------
// View post takes Return once the lists hand their Return to the menu keys
// (the list takes the key for itself as a row activation before the
// frame's key hook sees it); until then it has no key of its own.
std::vector<PlacedItem> viewers_items() {
  return {
      {"A&ctions", "OnReportUser", item("View post", "Return", "view", "OnView", &MainGui::on_view)},
      {"A&ctions", "OnView",
       item("User Profile", "Ctrl+Shift+U", "profile", "OnUserProfile", &MainGui::on_user_profile)},
      {"A&ctions", "OnUserProfile", item("Vote in poll", "", "vote", "OnVotePoll", &MainGui::on_vote_poll)},
      {"A&ctions", "OnVotePoll",
       item("View poll results", "", "poll_results", "OnViewPollResults", &MainGui::on_vote_poll)},
  };
}

// --- timeline tools: custom timelines, the client filter, search, hidden
// timelines, explore and followed hashtags ---------------------------------------
std::vector<PlacedItem> timeline_tools_items() {
  std::vector<PlacedItem> items = {
      {"&Application", "",
       item("Add Custom Timeline", "Ctrl+Shift+T", "custom_timelines", "OnCustomTimelines",
            &MainGui::on_custom_timelines)},
      {"&Application", "OnCustomTimelines",
       item("Client Filters", "Ctrl+Shift+F", "filter_timeline", "OnFilterTimeline",
            &MainGui::on_filter_timeline)},
      {"&Application", "OnFilterTimeline",
       item("Followed Hashtags", "", "followed_hashtags", "OnFollowedHashtags",
            &MainGui::on_followed_hashtags)},
      {"Time&line", "OnHide",
       item("Manage hidden Timelines", "Ctrl+Shift+H", "manage_hide", "OnManageHide",
            &MainGui::on_manage_hide)},
      {"Time&line", "OnMute", item("Search", "Ctrl+/", "search", "OnSearch", &MainGui::on_search)},
  };
  // search_kind_available is read when the menus are built, and that happens once, so a later
  // change to it does not add or remove User Search.
  if (search_kind_available(SearchKind::users))
    items.push_back(
        {"Time&line", "OnSearch",
         item("User Search", "Ctrl+Shift+/", "search", "OnUserSearch", &MainGui::on_user_search)});
  // Explore follows User Search when that item exists, else it follows Search directly, so it
  // always has an anchor in the Timeline menu.
  items.push_back({"Time&line", search_kind_available(SearchKind::users) ? "OnUserSearch" : "OnSearch",
                   item("E&xplore", "Ctrl+Shift+X", "explore", "OnExplore", &MainGui::on_explore)});
  return items;
}

// --- server tools: server information, lists, server-side filters, the profile ------------
std::vector<PlacedItem> server_tools_items() {
  // The empty anchor puts Update profile at the top of Application, above the items that earlier
  // groups put at the top, and the next two chain under it.
  return {
      {"&Application", "",
       item("Update profile", "", "profile", "OnUpdateProfile", &MainGui::on_update_profile)},
      {"&Application", "OnUpdateProfile",
       item("Lists", "Ctrl+Shift+L", "lists", "OnLists", &MainGui::on_lists)},
      {"&Application", "OnLists",
       item("Server Filters", "", "server_filters", "OnServerFilters", &MainGui::on_server_filters)},
      {"Time&line", "OnMute",
       item("View &Instance", "Alt+I", "instance", "OnViewInstance", &MainGui::on_view_instance)},
  };
}

// --- accounts: the Accounts dialog and the account options ---------------------------
std::vector<PlacedItem> account_items() {
  return {
      {"&Application", "", item("Accounts", "Ctrl+A", "accounts", "OnAccounts", &MainGui::on_accounts)},
      {"&Application", "OnOptions",
       item("Account options", "Ctrl+Shift+,", "account_options", "OnAccountOptions",
            &MainGui::on_account_options)},
  };
}

// --- the chooser's commands: links, user timelines, aliases, lists ----------------
std::vector<PlacedItem> chooser_items() {
  return {
      {"A&ctions", "OnLikeToggle", item("Open URL", "Ctrl+O", "url", "OnUrl", &MainGui::on_url)},
      {"A&ctions", "OnFollowToggle",
       item("Add to list", "Ctrl+I", "addlist", "OnAddToList", &MainGui::on_add_to_list)},
      {"A&ctions", "OnAddToList",
       item("Remove from list", "Ctrl+Shift+I", "removelist", "OnRemoveFromList",
            &MainGui::on_remove_from_list)},
      {"A&ctions", "OnUserProfile",
       item("Add Alias", "Ctrl+Shift+N", "alias", "OnAddAlias", &MainGui::on_add_alias)},
      {"Time&line", "OnMute",
       item("User timeline", "Ctrl+U", "user", "OnUserTimeline", &MainGui::on_user_timeline)},
  };
}

// --- timeline commands: find in the timeline, closing it, the user database---------------------
std::vector<PlacedItem> timeline_commands_items() {
  return {
      {"Time&line", "OnViewInstance",
       item("Find in timeline", "Ctrl+F", "find", "OnFind", &MainGui::on_find)},
      {"Time&line", "OnFind", item("Find next", "F3", "find_next", "OnFindNext", &MainGui::on_find_next)},
      {"Time&line", "OnFindNext",
       item("Find previous", "Shift+F3", "find_prev", "OnFindPrevious", &MainGui::on_find_previous)},
      {"Time&line", "OnFindPrevious",
       item("Close timeline", "Ctrl+W", "removetimeline", "OnCloseTimeline", &MainGui::on_close_timeline)},
      {"&Help", "OnErrors",
       item("View user database", "", "viewusers", "OnViewUserDb", &MainGui::on_view_user_db)},
  };
}

// Each entry goes into the first menu with its title only. With several items carrying the `after`
// handler, the last of them wins, since the scan runs to the end. An entry whose menu is missing
// is moved nowhere and is lost.
void place(std::vector<MainMenu>& menus, std::vector<PlacedItem> placed) {
  for (auto& entry : placed)
    for (auto& menu : menus) {
      if (menu.title != entry.menu) continue;
      // Start from end() so that an anchor that is not found appends the entry.
      auto at = menu.items.end();
      if (entry.after.empty()) {
        at = menu.items.begin();
      } else {
        // The position is recomputed for each entry because the previous insert may have
        // invalidated the menu's iterators.
        for (auto it = menu.items.begin(); it != menu.items.end(); ++it)
          if (it->handler == entry.after) at = it + 1;
      }
      menu.items.insert(at, std::move(entry.item));
      break;
    }
}

// Core items that later groups anchor on. For example, the Timeline menu starts as Refresh, Hide,
// Autoread, Mute. Later placements put Load older and Load here under Refresh, and Manage hidden
// under Hide. Items anchored on "OnMute" go in straight under Mute, each ahead of those placed
// before it. The Timeline menu ends as Mute, User timeline, View Instance, Find, Find next, Find
// previous, Close timeline, Search, [User Search], Explore.
std::vector<MainMenu> build() {
  std::vector<MainMenu> menus = {
      {"&Application",
       {
           item("Hide Window", "Ctrl+Shift+W", "hide_window", "OnHideWindow", &MainGui::on_hide_window),
           item("Exit", "Alt+X", "exit", "OnClose", &MainGui::on_close, wxID_EXIT),
       }},
      {"A&ctions",
       {
           item("Delete Post", "Delete", "post", "OnDelete", &MainGui::on_delete),
           item("Copy post to clipboard", "Ctrl+C", "copy", "onCopy", &MainGui::on_copy),
           item("Speak user", "Ctrl+;", "speak", "OnSpeakUser", &MainGui::on_speak_user),
           item("Speak reference post of this reply", "Ctrl+Shift+;", "speak2", "OnSpeakReply",
                &MainGui::on_speak_reply),
       }},
      {"U&sers", {}},
      {"Time&line",
       {
           item("Refresh timeline", "F5", "refresh", "onRefresh", &MainGui::on_refresh),
           item("Hide Timeline", "Ctrl+H", "hide", "OnHide", &MainGui::on_hide),
           item("Toggle autoread", "Ctrl+Shift+E", "autoread", "OnRead", &MainGui::on_read),
           item("Toggle mute", "Ctrl+M", "mute", "OnMute", &MainGui::on_mute),
       }},
      {"A&udio", {}},
      {"Navigation",
       {
           item("Next timeline", "Alt+Right", "nexttl", "OnNextTimeline", &MainGui::on_next_timeline),
           item("Previous timeline", "Alt+Left", "prevtl", "OnPrevTimeline", &MainGui::on_prev_timeline),
           item("Next account", "Ctrl+Shift+Right", "nextacc", "OnNextAccount", &MainGui::on_next_account),
           item("Previous account", "Ctrl+Shift+Left", "prevacc", "OnPrevAccount", &MainGui::on_prev_account),
           separator(),
       }},
      {"&Help",
       {
           item("Readme", "F1", "readme", "OnReadme", &MainGui::on_readme),
           item("Check for updates", "", "cfu", "OnCfu", &MainGui::on_cfu),
           item("Stats for nerds", "", "stats", "OnStats", &MainGui::on_stats),
           item("View API errors", "", "errors", "OnErrors", &MainGui::on_errors),
           item("Refresh user database", "", "cleanusers", "OnCleanUserDb", &MainGui::on_clean_user_db),
       }},
  };
  // thread_items first: it anchors "Load conversation" on OnSpeakReply, which the core Actions
  // menu already has.
  place(menus, thread_items());
  place(menus, media_items());
  // Items placed at the top of Application stack in reverse order of these calls. Global Options
  // goes first, then the timeline tools and the server tools above it, then Accounts, and finally
  // the list entries from actions_items. This leaves List Followers at the very top.
  place(menus, global_options_items());
  place(menus, timeline_tools_items());
  place(menus, server_tools_items());
  place(menus, account_items());
  // The compose commands go in as a block at the head of Actions, not through place(), so they
  // precede everything, including the core Delete Post.
  for (auto& menu : menus) {
    if (menu.title != "A&ctions") continue;
    auto writing = compose_items();
    menu.items.insert(menu.items.begin(), writing.begin(), writing.end());
  }
  place(menus, actions_items());
  // After the mute toggle, which the block above placed.
  place(menus, report_items());
  // The viewers anchor on OnReportUser, which report_items has just placed, so this call must
  // follow it.
  place(menus, viewers_items());
  // After the viewers' User Profile, which the block above placed.
  place(menus, chooser_items());
  // Find anchors on OnViewInstance from server_tools_items, and View user database on the core
  // OnErrors.
  place(menus, timeline_commands_items());
  // The go-to entries are appended last, so they follow the separator at the end of the core
  // Navigation items.
  for (auto& menu : menus) {
    if (menu.title != "Navigation") continue;
    for (int n = 1; n <= 10; ++n) menu.items.push_back(go_to(n));
  }
  // Users and Audio start empty; they are dropped here only if no group gave them an item.
  std::vector<MainMenu> shown;
  for (auto& menu : menus)
    if (!menu.items.empty()) shown.push_back(std::move(menu));
  return shown;
}

}  // namespace

// Built on first call only, with a static local whose initialization the language makes
// thread-safe. Every caller gets the same vector, and any settings it depends on are read only at
// that moment.
const std::vector<MainMenu>& main_menus() {
  static const std::vector<MainMenu> kMenus = build();
  return kMenus;
}

}  // namespace quelto
