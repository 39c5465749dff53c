/*
 * Implements the main frame. It sets up a tray icon and fixed hotkeys when the options ask for
 * them, and a menu bar built from main_menus() whose accelerators reach the menu handlers through
 * a char hook. It also creates two list boxes: the current account's visible timelines and the
 * current timeline's rows. Code that fills or selects those lists sets programmatic_selection_ so
 * the change handlers do not react to their own updates. Account and timeline changes go through
 * the Account's current timeline and row, and the lists are then redrawn from it. GTK
 * accessibility signals are added at map, unmap and first activation so screen readers follow the
 * window. Closing runs a fixed save-and-close sequence once, guarded by exiting_.
 */
#include "gui/main_window.h"

#include <gtk/gtk.h>
#include <wx/accel.h>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "accounts/account_timelines.h"
#include "accounts/exit_sequence.h"
#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "actions/post_actions.h"
#include "app/application.h"
#include "app/lookups.h"
#include "app/rendering.h"
#include "app/templates.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"
#include "base/version.h"
#include "compose/openers.h"
#include "gui/accessibility.h"
#include "gui/compose_openers.h"
#include "gui/list_rows.h"
#include "gui/main_menus.h"
#include "gui/theme.h"
#include "gui/tray_icon.h"
#include "gui/view_text.h"
#include "gui/wx_text.h"
#include "keyboard_handler/wx_keyboard_handler.h"
#include "models/notification.h"
#include "models/user_cache.h"
#include "sound/media_links.h"
#include "sound/sound.h"

namespace quelto {

// The global window pointer; the destructor and on_close clear it only when it still points at
// that instance.
MainGui* window = nullptr;

namespace {

// The toolkit does not tell the accessibility bus that a top-level window
// is now on screen, so a screen reader that looked at it while it was
// hidden still takes it for hidden when it becomes active, and stays
// silent about it. Said on every map and unmap.
void tell_showing(GtkWidget* widget, gpointer showing) {
  // The gpointer carries a boolean, not an address: the constructor connects "map" with 1 and
  // "unmap" with 0.
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) return;
  const gboolean on = showing ? TRUE : FALSE;
  atk_object_notify_state_change(accessible, ATK_STATE_VISIBLE, on);
  atk_object_notify_state_change(accessible, ATK_STATE_SHOWING, on);
}

// Reads an app-wide boolean preference. With no prefs loaded, a missing key, or a value of another
// JSON type, it returns fallback.
bool global_flag(const std::string& key, bool fallback) {
  auto& app = get_app();
  if (!app.prefs) return fallback;
  auto value = app.prefs->find(key);
  if (value && value->is_boolean()) return value->get<bool>();
  return fallback;
}

// Reads an app-wide numeric statistic as a count; it is 0 when prefs, the key or a number is
// missing.
long long global_count(const std::string& key) {
  auto& app = get_app();
  if (!app.prefs) return 0;
  auto value = app.prefs->find(key);
  if (value && value->is_number()) return value->get<long long>();
  return 0;
}

// An extras flag missing from the post counts as false.
bool flag_of(const UniversalStatus& post, std::string_view name) {
  if (auto value = post.extras.get_bool(name)) return *value;
  return false;
}

}  // namespace

// --- construction -------------------------------------------------------------------

MainGui::MainGui(const std::string& title) : MainGui(title, Options{}) {}

// Order matters here: the keyboard handler must exist before the fixed hotkeys are registered on
// it. The menus and lists need the panel and sizer created just above them.
MainGui::MainGui(const std::string& title, Options options)
    : wxFrame(nullptr, wxID_ANY, wx(title), wxDefaultPosition, wxSize(800, 600)) {
  Centre();
  // The tray icon is created only on request and is owned here through a raw pointer, so the
  // destructor deletes it.
  if (options.tray_icon) trayicon = new TaskBarIcon(this);

  handler = std::make_unique<WXKeyboardHandler>(this);
  if (options.fixed_hotkeys) {
    handler->register_key("control+win+shift+t",
                          bind_command(this, "MainGui.ToggleWindow", &MainGui::toggle_window));
    handler->register_key("alt+win+shift+q", bind_command(this, "MainGui.OnClose", &MainGui::on_close));
  }
  setup_media(options.fixed_hotkeys);

  Bind(wxEVT_CLOSE_WINDOW, &MainGui::on_close_event, this);
  Bind(wxEVT_ACTIVATE, &MainGui::OnActivate, this);
  // GetHandle is the GTK top-level widget on this platform, so its map and unmap signals can feed
  // tell_showing.
  if (auto* top = static_cast<GtkWidget*>(GetHandle())) {
    g_signal_connect(top, "map", G_CALLBACK(tell_showing), GINT_TO_POINTER(1));
    g_signal_connect(top, "unmap", G_CALLBACK(tell_showing), GINT_TO_POINTER(0));
  }

  panel = new wxPanel(this);
  main_box = new wxBoxSizer(wxVERTICAL);
  build_menus();
  build_lists();
  setup_context_menu();
  panel->SetSizer(main_box);
  panel->Layout();
}

MainGui::~MainGui() {
  if (window == this) window = nullptr;
  if (trayicon) {
    // The icon is removed from the tray before the object is deleted.
    trayicon->RemoveIcon();
    delete trayicon;
    trayicon = nullptr;
  }
}

// The menu label gets a tab followed by the accelerator, which is wx's way of showing the key in
// the menu. The key itself is also stored in menu_keys_, so the char hook can route it to the same
// id.
void MainGui::build_menus() {
  menu_bar = new wxMenuBar();
  for (const auto& menu_spec : main_menus()) {
    auto* menu = new wxMenu();
    for (const auto& item : menu_spec.items) {
      if (item.label.empty()) {
        menu->AppendSeparator();
        continue;
      }
      wxString label = wx(item.label);
      if (!item.accelerator.empty()) label += "\t" + wx(item.accelerator);
      // Stock ids such as wxID_EXIT keep their platform meaning; every other item gets a fresh id,
      // and the handler is bound to that id.
      const int id = item.standard_id != 0 ? item.standard_id : wxWindow::NewControlId();
      wxMenuItem* added = menu->Append(id, label, wx(item.help));
      if (!item.accelerator.empty()) menu_keys_.add(item.accelerator, id);
      auto run = item.run;
      Bind(
          wxEVT_MENU, [this, run](wxCommandEvent&) { run(*this); }, id);
      // Keyed by handler name; two items with the same handler would leave only the later one
      // here.
      menu_items[item.handler] = added;
      // Close timeline starts disabled and is enabled only when a removable timeline is selected,
      // in sync_lists, on_list_change or switch_to_account.
      if (item.handler == "OnCloseTimeline") {
        m_close_timeline = added;
        added->Enable(false);
      }
    }
    menu_bar->Append(menu, wx(menu_spec.title));
  }
  SetMenuBar(menu_bar);
  if (!menu_keys_.empty()) {
    // Runs before any control sees the key. A key registered in menu_keys_ becomes a menu event
    // for its id and is consumed. Any other key is skipped so the focused control handles it as
    // usual.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
      if (const int id = menu_keys_.command_for(event)) {
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(this);
        ProcessWindowEvent(command);
        return;
      }
      event.Skip();
    });
  }
}

void MainGui::build_lists() {
  list_label = new wxStaticText(panel, wxID_ANY, "Timelines");
  main_box->Add(list_label, 0, wxLEFT | wxTOP, 10);
  // Tall and wide enough for its scroll bars: at its empty best size GTK
  // cannot fit them in, and says so on every layout.
  list =
      new wxListBox(panel, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(300, 150)), 0, nullptr, wxLB_SINGLE);
  set_accessible_name(list, "Timelines");
  main_box->Add(list, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);

  list2_label = new wxStaticText(panel, wxID_ANY, "Contents");
  main_box->Add(list2_label, 0, wxLEFT | wxTOP, 10);
  list2 = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(1200, 800), 0, nullptr, wxLB_SINGLE);
  set_accessible_name(list2, "Contents");
  use_fixed_row_height(list2);
  use_fixed_row_height(list);
  announce_row_on_focus(list);
  announce_row_on_focus(list2);
  main_box->Add(list2, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  // Filling or selecting rows from code raises this same event; the flag keeps on_list_change from
  // treating that as a user choice.
  list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    if (!programmatic_selection_) on_list_change();
  });
  list2->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    if (!programmatic_selection_) on_list2_change();
  });
  // Double-click and Return in either list go to the same handler.
  list->Bind(wxEVT_LISTBOX_DCLICK, &MainGui::on_list_return, this);
  list2->Bind(wxEVT_LISTBOX_DCLICK, &MainGui::on_list_return, this);
  list->SetFocus();
}

// --- accounts and timelines -----------------------------------------------------------

AccountPtr MainGui::current_account() {
  // Returns a shared pointer copied under the lock, so the account stays alive for the caller even
  // if another thread switches accounts.
  auto& app = get_app();
  std::lock_guard lock(app.accounts_mutex);
  return app.current_account;
}

std::vector<TimelinePtr> MainGui::visible_timelines(Account& account) {
  return account.visible_timelines();
}

TimelinePtr MainGui::current_timeline() {
  auto account = current_account();
  if (!account) return nullptr;
  return account->current_timeline();
}

void MainGui::play(const AccountPtr& account, const std::string& sound) {
  // An installed play_sound hook takes precedence and is called even with a null account. Without
  // the hook, the sound plays only for an account that has preferences.
  const auto& hooks = get_app().hooks();
  if (hooks.play_sound) {
    hooks.play_sound(account.get(), sound);
  } else if (account) {
    if (Config* prefs = account->preferences()) sound::play(*prefs, sound);
  }
}

// An out-of-range row clears the selection instead of failing, and the flag keeps on_list_change
// from firing for it.
void MainGui::select_timeline_row(int row) {
  programmatic_selection_ = true;
  if (row >= 0 && row < static_cast<int>(list->GetCount())) {
    list->SetSelection(row);
    move_cursor(list, row);
  } else {
    list->SetSelection(wxNOT_FOUND);
  }
  programmatic_selection_ = false;
}

// Same as select_timeline_row, but for the contents list and on_list2_change.
void MainGui::select_item_row(int row) {
  programmatic_selection_ = true;
  if (row >= 0 && row < static_cast<int>(list2->GetCount())) {
    list2->SetSelection(row);
    move_cursor(list2, row);
  } else {
    list2->SetSelection(wxNOT_FOUND);
  }
  programmatic_selection_ = false;
}

void MainGui::refresh_timelines() {
  // Read before Set, which replaces all rows and loses the selection.
  const int remembered = list->GetSelection();
  wxArrayString names;
  if (auto account = current_account()) {
    for (const auto& tl : visible_timelines(*account)) names.Add(wx(tl->name));
  }
  list->Freeze();
  programmatic_selection_ = true;
  list->Set(names);
  programmatic_selection_ = false;
  const int count = static_cast<int>(names.size());
  // If nothing was selected before, nothing is selected after, and an empty list stays without a
  // selection.
  if (remembered != wxNOT_FOUND && count > 0) {
    // A list that got shorter falls back to its second row (the first
    // when only one is left), not to its last.
    int row = remembered;
    // For example, with row 5 remembered and 3 names left, row 1 is selected; with a single name
    // left, row 0.
    if (row >= count) row = count > 1 ? 1 : 0;
    select_timeline_row(row);
  }
  list->Thaw();
}

void MainGui::sync_lists() {
  refresh_timelines();
  if (auto account = current_account()) {
    auto visible = visible_timelines(*account);
    TimelinePtr current = account->current_timeline();
    // If the current timeline is not among the visible ones, the stored row, the selection and the
    // Close timeline state are left as they are.
    const auto at = std::find(visible.begin(), visible.end(), current);
    if (current && at != visible.end()) {
      const int row = static_cast<int>(at - visible.begin());
      account->set_current_row(row);
      if (list->GetSelection() != row) select_timeline_row(row);
      if (m_close_timeline) m_close_timeline->Enable(current->removable);
    }
  }
  refresh_list();
}

void MainGui::on_list_change() {
  auto account = current_account();
  if (!account) return;
  const int row = list->GetSelection();
  auto visible = visible_timelines(*account);
  // The selection can point past the visible timelines when the list is stale, and such a row is
  // ignored.
  if (row == wxNOT_FOUND || row >= static_cast<int>(visible.size())) return;
  TimelinePtr tl = visible[static_cast<std::size_t>(row)];
  account->set_current(tl, row);
  if (m_close_timeline) m_close_timeline->Enable(tl->removable);
  play_earcon();
  refresh_list();
}

// Plays "new" only when earcon_top is on and the current row is not the newest one. Normally the
// newest is row 0; when "reversed" is on, it is the last row. For example, with 5 rows and index
// 2, the sound plays either way; with index 0 it plays only when reversed.
void MainGui::play_earcon() {
  auto account = current_account();
  auto tl = current_timeline();
  if (!account || !tl || !global_flag("earcon_top", false)) return;
  const auto shown = tl->view();
  const int index = shown.index;
  const int count = static_cast<int>(shown.items.size());
  if (count == 0) return;
  const bool away_from_newest = global_flag("reversed", false) ? index < count - 1 : index > 0;
  if (away_from_newest) play(account, "new");
}

void MainGui::refresh_list() {
  auto tl = current_timeline();
  // With no timeline the contents are cleared, and the remembered rows and timeline are dropped so
  // the next fill is a full replace.
  if (!tl) {
    list2->Freeze();
    programmatic_selection_ = true;
    list2->Clear();
    programmatic_selection_ = false;
    list2->Thaw();
    shown_rows_.reset();
    shown_timeline_ = nullptr;
    return;
  }
  // The strings and the position are taken together, so that a worker's
  // merge cannot slip between them; a merge after this asks for the list
  // again.
  const Timeline::Screen shown = tl->screen();
  // A single shared empty vector stands in when the screen has no lines, so the code below never
  // dereferences null.
  static const auto kNone = std::make_shared<const std::vector<std::string>>();
  const auto texts = shown.lines ? shown.lines : kNone;
  // The same timeline refilled changes only what changed: a refresh that
  // leaves the current post where it was moves no cursor, so the screen
  // reader does not read the row again.
  const RowChange change = shown_timeline_ == tl.get() && shown_rows_
                               ? row_change(*shown_rows_, *texts)
                               : RowChange{RowChange::Kind::replace, 0};
  // shown_timeline_ is used only for comparing identity, never dereferenced. A different timeline,
  // or no previous rows, forces a full replace.
  list2->Freeze();
  programmatic_selection_ = true;
  apply_row_change(list2, change, *texts);
  programmatic_selection_ = false;
  // The timeline's position is applied only after a full replace or when the list's selection
  // drifted from it. An in-place update that left the row where it was changes nothing the screen
  // reader would announce again.
  if (!texts->empty() && (change.kind == RowChange::Kind::replace || list2->GetSelection() != shown.index))
    select_item_row(shown.index);
  list2->Thaw();
  // The rows are kept for the next call to compare against.
  shown_rows_ = texts;
  shown_timeline_ = tl.get();
}

StatusPtr MainGui::get_current_status() {
  auto tl = current_timeline();
  if (!tl) return nullptr;
  auto current = tl->current_item();
  return current ? post_of_item(*current) : nullptr;
}

void MainGui::on_list2_change() {
  auto account = current_account();
  auto tl = current_timeline();
  if (!account || !tl) return;
  const int row = list2->GetSelection();
  if (row == wxNOT_FOUND) return;
  // The timeline may refuse the row (select returns false), and then no earcon plays.
  if (!tl->select(row)) return;
  StatusPtr post = get_current_status();
  if (!post) return;
  // The sounds describe the boosted or quoted target post, as chosen by target_status, not the
  // wrapper.
  const UniversalStatus& target = target_status(*post);
  if (global_flag("earcon_audio", true)) {
    if (target.pinned || flag_of(target, mark::kPinned)) play(account, "pinned");
    if (!target.poll.is_null()) play(account, "poll");
    if (auto media = sound::media_earcon(target)) play(account, *media);
  }
  const UserPtr me = account->signed_in_user();
  // No mention sound on the mentions timeline itself. The loop stops at the first mention of the
  // signed-in user, so one post plays the sound once.
  if (global_flag("earcon_mention", true) && tl->type != TimelineType::mentions && me) {
    for (const auto& mention : target.mentions) {
      if (mention.id == me->id) {
        play(account, "mention");
        break;
      }
    }
  }
}

void MainGui::sync_status_state_across_buffers(Account& account, const std::string& status_id,
                                               const std::vector<std::pair<std::string, bool>>& values) {
  sync_post_state(account.account_timelines(), status_id, values);
}

MainGui::MenuState MainGui::get_status_state_for_menu(const StatusPtr& status) {
  return post_state_of(status);
}

bool MainGui::can_edit_status(const StatusPtr& status) {
  // A boost is never editable here; only the signed-in user's own post on an account that supports
  // "editing" is, compared by account id.
  if (!status || status->reblog) return false;
  auto account = current_account();
  if (!account || !account->supports_feature("editing")) return false;
  const UserPtr me = account->signed_in_user();
  if (!me || !status->account) return false;
  return status->account->id == me->id;
}

// --- showing and hiding ---------------------------------------------------------------

bool safe_raise_window(wxWindow* win) {
  // Returns false for a null window or one being deleted, and for any exception thrown while
  // raising, so callers need no checks of their own.
  if (!win) return false;
  try {
    if (win->IsBeingDeleted()) return false;
    win->Raise();
    return true;
  } catch (...) {
    return false;
  }
}

void MainGui::toggle_window() {
  auto& app = get_app();
  // The shown state is saved in the "window_shown" preference on every toggle.
  if (IsShown()) {
    Hide();
    if (app.prefs) app.prefs->set("window_shown", false);
    return;
  }
  Show();
  safe_raise_window(this);
  if (app.prefs) app.prefs->set("window_shown", true);
  // With invisible_sync on (the default), nothing more happens. Otherwise the saved row is
  // selected again and the change handlers are called directly, since select_timeline_row
  // suppresses them. This re-syncs both lists with the account, and re-selects the current post
  // when the timeline has items.
  if (global_flag("invisible_sync", true)) return;
  auto account = current_account();
  if (!account) return;
  select_timeline_row(account->current_row());
  on_list_change();
  if (auto tl = current_timeline()) {
    const auto shown = tl->view();
    const int index = shown.items.empty() ? -1 : shown.index;
    if (index >= 0) {
      select_item_row(index);
      on_list2_change();
    }
  }
}

void MainGui::on_hide_window() {
  toggle_window();
}

void MainGui::register_dialog(wxWindow* dialog) {
  if (!dialog) return;
  // A dialog is stored once, however often it is registered; OnActivate later raises these
  // dialogs.
  if (std::find(open_dialogs.begin(), open_dialogs.end(), dialog) == open_dialogs.end())
    open_dialogs.push_back(dialog);
}

void MainGui::unregister_dialog(wxWindow* dialog) {
  open_dialogs.erase(std::remove(open_dialogs.begin(), open_dialogs.end(), dialog), open_dialogs.end());
}

// Must be used instead of a plain Show at start-up: it sets focus_list_when_active_, and
// OnActivate consumes that flag on the first activation.
void MainGui::show_at_start() {
  // Nothing holds the focus while the window arrives, so that a screen
  // reader hears the window become active first; the list takes the focus
  // only after that, and is then read with its window, name and row.
  set_list_focusable(list, false);
  set_list_focusable(list2, false);
  if (auto* top = static_cast<GtkWidget*>(GetHandle()); top && GTK_IS_WINDOW(top))
    gtk_window_set_focus(GTK_WINDOW(top), nullptr);
  focus_list_when_active_ = true;
  Show();
  Raise();
}

void MainGui::OnActivate(wxActivateEvent& event) {
  // Runs once per show_at_start, since the flag is cleared before anything else.
  if (event.GetActive() && focus_list_when_active_) {
    focus_list_when_active_ = false;
    if (auto* top = static_cast<GtkWidget*>(GetHandle())) {
      // A screen reader that had already looked at the window while it was
      // hidden drops the toolkit's activation as one of a hidden window:
      // once it has heard that the window shows, it hears the activation
      // again, before the list's focus.
      tell_showing(top, GINT_TO_POINTER(1));
      if (AtkObject* accessible = gtk_widget_get_accessible(top); accessible && ATK_IS_WINDOW(accessible))
        g_signal_emit_by_name(accessible, "activate");
    }
    // Deferred until after this activation event is handled, so the lists become focusable and
    // take focus only once the window is announced as active.
    CallAfter([this] {
      set_list_focusable(list, true);
      set_list_focusable(list2, true);
      list->SetFocus();
    });
  }
  if (event.GetActive()) {
    // A registered window that is gone is no longer among the top-level
    // windows; only those still there and shown come back to the front.
    std::vector<wxWindow*> kept;
    // Entries no longer among wx's top-level windows, being deleted or hidden are dropped before
    // anything is raised, so no dangling pointer is used.
    for (wxWindow* dialog : open_dialogs) {
      const bool alive =
          std::find(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), dialog) != wxTopLevelWindows.end();
      if (alive && !dialog->IsBeingDeleted() && dialog->IsShown()) kept.push_back(dialog);
    }
    open_dialogs = kept;
    for (wxWindow* dialog : open_dialogs) safe_raise_window(dialog);
  }
  // Skipped so wx's own activation handling still runs.
  event.Skip();
}

// --- exit -------------------------------------------------------------------------------

void MainGui::on_close_event(wxCloseEvent& event) {
  // Once the exit sequence has begun, the close event is skipped so wx's default close runs.
  // Otherwise the event is consumed and on_close does the work itself.
  if (exiting_) {
    event.Skip();
    return;
  }
  on_close();
}

void MainGui::on_close() {
  // The exiting_ guard makes a second call, from the menu or the close event, do nothing.
  if (exiting_) return;
  exiting_ = true;
  // Accounts are saved before the tray icon is told about the exit, and closed after it. The
  // window is then hidden, the global pointer cleared and the frame destroyed before the run is
  // ended.
  ExitSequence sequence(get_app());
  sequence.save_accounts();

  if (trayicon) trayicon->on_exit(false);

  sequence.close_accounts();

  Hide();
  if (window == this) window = nullptr;
  Destroy();
  // An end_of_run_ callback, if set, replaces ending the wx main loop.
  if (end_of_run_) {
    end_of_run_();
  } else if (wxTheApp) {
    wxTheApp->ExitMainLoop();
  }
}

// --- account switch ---------------------------------------------------------------------------

void MainGui::set_account_title(Account& account) {
  const UserPtr me = account.signed_in_user();
  // With no signed-in user, the title starts with " - " followed by the app name and version.
  const std::string acct = me ? me->acct : std::string();
  SetTitle(wx(acct + " - " + kAppName + " " + kAppVersion));
}

std::string MainGui::get_account_display_name(Account& account) {
  return account.display_name();
}

void MainGui::switch_to_account(const AccountPtr& account) {
  if (!account) return;
  auto visible = visible_timelines(*account);
  wxArrayString names;
  for (const auto& tl : visible) names.Add(wx(tl->name));
  list->Freeze();
  programmatic_selection_ = true;
  list->Set(names);
  programmatic_selection_ = false;
  // A stored row outside the visible timelines is reset to 0, both here and in the account, before
  // it is used.
  int row = account->current_row();
  if (row < 0 || row >= static_cast<int>(visible.size())) {
    row = 0;
    account->set_current_row(0);
  }
  if (!visible.empty()) account->set_current(visible[static_cast<std::size_t>(row)], row);
  if (!visible.empty()) select_timeline_row(row);
  list->Thaw();
  // With no visible timelines, the list is empty and Close timeline is disabled.
  if (m_close_timeline) {
    auto tl = visible.empty() ? nullptr : visible[static_cast<std::size_t>(row)];
    m_close_timeline->Enable(tl && tl->removable);
  }
  refresh_list();
}

namespace {

void switch_account(MainGui& gui, int step) {
  auto& app = get_app();
  const auto accounts = app.accounts_snapshot();
  // With one account or none there is nothing to switch to, and this is spoken instead.
  if (accounts.size() <= 1) {
    speak("Only one account");
    return;
  }
  std::shared_ptr<Account> current;
  {
    std::lock_guard lock(app.accounts_mutex);
    current = app.current_account;
  }
  const int count = static_cast<int>(accounts.size());
  int position = 0;
  // If the current account is not in the snapshot, the move counts from position 0.
  for (int i = 0; i < count; ++i)
    if (accounts[static_cast<std::size_t>(i)] == current) position = i;
  // This wraps in both directions. For example, with position 0, step -1 and 3 accounts: (-1 % 3 +
  // 3) % 3 = 2, the last account.
  const int next = ((position + step) % count + count) % count;
  auto target = accounts[static_cast<std::size_t>(next)];
  if (!target) return;
  {
    // The lock covers only the assignment; the list refresh, title and speech run after it is
    // released.
    std::lock_guard lock(app.accounts_mutex);
    app.current_account = target;
  }
  gui.switch_to_account(target);
  gui.set_account_title(*target);
  speak(gui.get_account_display_name(*target));
}

}  // namespace

void MainGui::on_next_account() {
  switch_account(*this, 1);
}

void MainGui::on_prev_account() {
  switch_account(*this, -1);
}

// --- timeline moves ----------------------------------------------------------------------------

void MainGui::focus_timeline(Account& account, bool speak_it) {
  auto visible = visible_timelines(account);
  const int row = account.current_row();
  // A stored row outside the visible timelines does nothing, not even speech.
  if (row < 0 || row >= static_cast<int>(visible.size())) return;
  TimelinePtr tl = visible[static_cast<std::size_t>(row)];
  account.set_current(tl, row);
  select_timeline_row(row);
  on_list_change();
  if (!speak_it) return;
  // For example, "Home. 3 of 10, Autoread, muted". The position part is left out when the
  // "position" preference is off, and it reads "Empty" when the timeline has no items.
  std::string text = tl->name + ". ";
  if (global_flag("position", true)) {
    const auto shown = tl->view();
    if (shown.items.empty())
      text += "Empty";
    else
      text += std::to_string(shown.index + 1) + " of " + std::to_string(shown.items.size());
  }
  if (tl->read) text += ", Autoread";
  if (tl->mute) text += ", muted";
  speak(text, true);
}

namespace {

// A timeline move on an account with no visible timeline has nowhere to
// go: the boundary sound says so.
void move_timeline(MainGui& gui, int step,
                   const std::function<void(const AccountPtr&, const std::string&)>& play,
                   const std::function<void(Account&)>& focus) {
  auto account = MainGui::current_account();
  if (!account) return;
  const int count = static_cast<int>(MainGui::visible_timelines(*account).size());
  if (count == 0) {
    play(account, "boundary");
    return;
  }
  // A stale row is clamped first, then moved with wrap-around. For example, with 4 timelines, row
  // 3 and step 1, the result is row 0, and step -1 from row 0 gives row 3.
  const int row = std::clamp(account->current_row(), 0, count - 1);
  account->set_current_row(((row + step) % count + count) % count);
  focus(*account);
  (void)gui;
}

}  // namespace

void MainGui::on_next_timeline() {
  move_timeline(
      *this, 1, [this](const AccountPtr& a, const std::string& s) { play(a, s); },
      [this](Account& a) { focus_timeline(a, true); });
}

void MainGui::on_prev_timeline() {
  move_timeline(
      *this, -1, [this](const AccountPtr& a, const std::string& s) { play(a, s); },
      [this](Account& a) { focus_timeline(a, true); });
}

void MainGui::goto_timeline(int number) {
  auto account = current_account();
  if (!account) return;
  const int count = static_cast<int>(visible_timelines(*account).size());
  // number is zero-based; a number with no visible timeline gives the boundary sound and no move.
  if (number < 0 || number >= count) {
    play(account, "boundary");
    return;
  }
  account->set_current_row(number);
  focus_timeline(*account, true);
}

// --- simple commands -------------------------------------------------------------------------------

void MainGui::on_readme() {
  get_app().open_url(kUserGuideUrl);
}

void MainGui::on_read() {
  if (auto tl = current_timeline()) tl->toggle_read();
}

void MainGui::on_mute() {
  if (auto tl = current_timeline()) tl->toggle_mute();
}

// With no current timeline, the boundary sound plays instead, if there is an account to play it
// for.
void MainGui::on_hide() {
  if (auto tl = current_timeline()) {
    tl->hide_tl();
  } else if (auto account = current_account()) {
    play(account, "boundary");
  }
}

void MainGui::on_refresh() {
  auto tl = current_timeline();
  if (!tl) {
    if (auto account = current_account()) play(account, "boundary");
    return;
  }
  // The refresh is only started here; the list is redrawn later, when the loaded posts come in.
  tl->load_async();
}

void MainGui::on_stats() {
  // Each statistic is read from the app preferences, and a missing one reads as 0.
  const auto n = [](const char* key) { return std::to_string(global_count(key)); };
  const std::string text = "You have sent a total of " + n("posts_sent") + " posts, of which " +
                           n("replies_sent") + " are replies and " + n("quotes_sent") + " are quotes.\r\n" +
                           "You have boosted " + n("boosts_sent") + " posts, and favourited " +
                           n("favourites_sent") + " posts.\r\n" + "You have sent " + n("chars_sent") +
                           " characters from Quelto!\r\n" + "You have received " + n("statuses_received") +
                           " posts in total through all of your timelines.";
  show_text(text);
}

void MainGui::on_errors() {
  std::string text;
  // Every logged error becomes one CRLF-terminated line of the shown text.
  for (const auto& line : get_app().errors()) text += line + "\r\n";
  show_text(text);
}

void MainGui::on_cfu() {
  get_app().request_update_check();
}

void MainGui::on_clean_user_db() {
  auto account = current_account();
  if (!account) return;
  if (auto cache = account->user_cache()) cache->clear();
}

void MainGui::on_delete() {
  auto account = current_account();
  StatusPtr post = get_current_status();
  if (!account || !post) return;
  delete_command(*account, post);
}

void MainGui::on_tweet() {
  new_post(current_account());
}

void MainGui::on_reply() {
  if (StatusPtr post = get_current_status()) reply(current_account(), post);
}

void MainGui::on_quote() {
  if (StatusPtr post = get_current_status()) quote(current_account(), post);
}

void MainGui::on_edit() {
  auto account = current_account();
  StatusPtr post = get_current_status();
  if (!account || !post) return;
  // A non-empty refusal is spoken, and the editor is not opened.
  if (auto refusal = edit_command_refusal(*account, post)) {
    speak(*refusal);
    return;
  }
  edit(account, post);
}

void MainGui::on_message() {
  if (StatusPtr post = get_current_status()) message(current_account(), post);
}

void MainGui::on_copy() {
  auto account = current_account();
  auto tl = current_timeline();
  if (!account || !tl) return;
  RenderSettings settings = get_app().prefs ? RenderSettings::from(*get_app().prefs) : RenderSettings{};
  std::string text;
  // Conversations and scheduled posts have their own renderers; every other timeline goes through
  // the copy or boost template.
  if (tl->type == TimelineType::conversations || tl->type == TimelineType::scheduled) {
    const auto current = tl->current_item();
    if (!current) return;
    const TimelineItem& item = *current;
    if (auto conversation = std::get_if<ConversationPtr>(&item)) {
      if (!*conversation) return;
      text = process_conversation((*conversation)->data, settings);
    } else if (StatusPtr post = item_status(item)) {
      text = process_scheduled_status(*post, settings);
    } else {
      return;
    }
  } else {
    StatusPtr post = get_current_status();
    if (!post) return;
    std::string templ;
    if (post->reblog) {
      templ = settings.boost_template;
      // The longer cuts go first, so a space next to the field goes with it. For example, "$user$
      // $created_at$: $text$" becomes "$user$: $text$", not "$user$ : $text$".
      for (const std::string cut : {" $created_at$", "$created_at$ ", "$created_at$"}) {
        for (auto at = templ.find(cut); at != std::string::npos; at = templ.find(cut))
          templ.erase(at, cut.size());
      }
    } else {
      templ = settings.copy_template;
    }
    text = template_to_string(*post, templ, settings);
  }
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(wx(text)));
    // Flush asks wx to keep the text on the clipboard after the application exits.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
  }
  speak("Copied");
}

void MainGui::on_speak_user() {
  auto account = current_account();
  auto tl = current_timeline();
  if (!account || !tl || !account->backend()) return;
  std::vector<std::string> handles;
  auto add_last = [&](const std::string& handle) { handles.push_back(handle); };
  StatusPtr post;
  {
    const auto current = tl->current_item();
    if (!current) return;
    const TimelineItem& item = *current;
    // Handles are gathered by item kind. A conversation gives every participant's acct. A
    // notification gives the acting account, then the author of its post. Any other item goes on
    // as a post.
    if (auto conversation = std::get_if<ConversationPtr>(&item)) {
      if (!*conversation) return;
      const auto& data = (*conversation)->data;
      if (data.is_object() && data.contains("accounts") && data["accounts"].is_array()) {
        for (const auto& user : data["accounts"])
          if (user.is_object() && user.contains("acct") && user["acct"].is_string())
            add_last(user["acct"].get<std::string>());
      }
    } else if (auto notification = std::get_if<NotificationPtr>(&item)) {
      if (!*notification) return;
      if ((*notification)->account) add_last((*notification)->account->acct);
      if ((*notification)->status && (*notification)->status->account)
        add_last((*notification)->status->account->acct);
    } else {
      post = item_status(item);
    }
  }
  if (post) {
    auto contains = [&](const std::string& h) {
      return std::find(handles.begin(), handles.end(), h) != handles.end();
    };
    // The order shown is built from the post's handles. For example, a boost by A of a post by B
    // that quotes C gives [A], then [C, A], then [B, C, A]. Users found elsewhere in the post
    // follow, skipping handles already listed.
    if (post->account) handles.push_back(post->account->acct);
    if (post->quote && post->quote->account && !contains(post->quote->account->acct))
      handles.insert(handles.begin(), post->quote->account->acct);
    if (post->reblog && post->reblog->account && !contains(post->reblog->account->acct))
      handles.insert(handles.begin(), post->reblog->account->acct);
    for (const auto& user : get_user_objects_in_status(*account->backend(), *post))
      if (user && !contains(user->acct)) handles.push_back(user->acct);
  }
  RenderSettings settings = get_app().prefs ? RenderSettings::from(*get_app().prefs) : RenderSettings{};
  speak_user(*account->backend(), handles, settings);
}

void MainGui::on_speak_reply() {
  auto account = current_account();
  StatusPtr post = get_current_status();
  if (!account || !post || !account->backend()) return;
  RenderSettings settings = get_app().prefs ? RenderSettings::from(*get_app().prefs) : RenderSettings{};
  const std::vector<TimelinePtr> all = account->account_timelines();
  // Searches the account's timelines in order and returns the first timeline's copy of the post
  // with that id. It captures its own copy of the timeline list, so it does not depend on this
  // function's locals.
  TimelineStatusFinder finder = [all](std::string_view id) -> StatusPtr {
    for (const auto& tl : all) {
      if (!tl) continue;
      if (StatusPtr p = tl->find_post(id)) return p;
    }
    return nullptr;
  };
  speak_reply(*account->backend(), finder, *post, settings);
}

}  // namespace quelto
