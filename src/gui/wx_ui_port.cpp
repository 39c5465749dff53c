#include "gui/wx_ui_port.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/listbox.h>
#include <wx/thread.h>
#include <wx/toplevel.h>

#include <iostream>

#include "gui/accessibility.h"
#include "gui/ask.h"
#include "gui/main_window.h"
#include "gui/platform_dialog.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {
struct BoxOnScreen {
  wxMessageDialog* box;
  bool ask_attention;
  bool done = false;
};

// Runs once the box's own loop turns, when GTK has made the box: raises it
// and asks for attention. A desktop that refuses either simply does not.
gboolean raise_box(gpointer data) {
  auto* step = static_cast<BoxOnScreen*>(data);
  step->done = true;
  auto* widget = static_cast<GtkWidget*>(step->box->GetHandle());
  if (!widget || !GTK_IS_WINDOW(widget)) return G_SOURCE_REMOVE;
  gtk_window_present(GTK_WINDOW(widget));
  if (step->ask_attention) gtk_window_set_urgency_hint(GTK_WINDOW(widget), TRUE);
  return G_SOURCE_REMOVE;
}

// The window the account's set-up dialogs belong to: the main window when
// it is on screen. A hidden or minimised main window (the first sign-in
// runs before start-up shows it) would take a dialog out of sight with it,
// as it would a message box, so the dialog then has none.
wxWindow* dialog_parent() {
  if (!window || window->IsBeingDeleted() || !window->IsShown() || window->IsIconized()) return nullptr;
  return window;
}

}  // namespace

int show_message_box(wxTopLevelWindow* owner, const std::string& text, const std::string& caption,
                     long style) {
  // A hidden or minimised main window would take its box out of sight
  // with it; without it the box stays above every window.
  const bool on_screen = owner && owner->IsShown() && !owner->IsIconized();
  if (!on_screen) style |= wxSTAY_ON_TOP;
  wxMessageDialog box(on_screen ? owner : nullptr, wx(text), wx(caption), style);
  // GTK makes the box only inside ShowModal: the raise waits for its loop.
  BoxOnScreen step{&box, !(on_screen && owner->IsActive())};
  const guint source = g_idle_add(raise_box, &step);
  const int answer = box.ShowModal();
  if (!step.done) g_source_remove(source);
  return answer;
}

void WxUiPort::call_after(std::function<void()> work) {
  if (!wxTheApp) {
    work();
    return;
  }
  wxTheApp->CallAfter([work = std::move(work)] { work(); });
}

bool WxUiPort::is_gui_thread() const {
  return wxThread::IsMain();
}

void WxUiPort::on_gui(std::function<void()> step) {
  if (is_gui_thread()) {
    step();
  } else {
    call_after(std::move(step));
  }
}

int WxUiPort::question(const std::string& title, const std::string& text) {
  return show_message_box(window, text, title, wxYES_NO | wxICON_QUESTION) == wxID_YES ? kAnswerYes
                                                                                       : kAnswerNo;
}

void WxUiPort::alert(const std::string& message, const std::string& caption) {
  show_message_box(window, message, caption, wxOK);
}

void WxUiPort::show_address(const std::string& caption, const std::string& message,
                            const std::string& address) {
  show_address_box(window, caption, message, address);
}

std::optional<std::string> WxUiPort::prompt(const std::string& caption, const std::string& message,
                                            const std::string& initial) {
  return ask(dialog_parent(), message, caption, initial);
}

std::optional<std::string> WxUiPort::select_platform() {
  return quelto::select_platform(dialog_parent());
}

std::optional<BlueskyCredentials> WxUiPort::bluesky_credentials() {
  return get_bluesky_credentials(dialog_parent());
}

void WxUiPort::refresh_lists() {
  on_gui([] {
    if (window) window->sync_lists();
  });
}

void WxUiPort::request_exit() {
  exit_requested_ = true;
  // Posted, so that it takes effect once the event loop runs.
  call_after([] {
    if (wxTheApp) wxTheApp->ExitMainLoop();
  });
}

void WxUiPort::refresh_items() {
  on_gui([] {
    if (window) window->refresh_list();
  });
}

void WxUiPort::select_item(int index) {
  on_gui([index] {
    if (window) window->select_item_row(index);
  });
}

void WxUiPort::refresh_timelines(bool select_first) {
  on_gui([select_first] {
    if (!window) return;
    window->refresh_timelines();
    if (select_first) {
      window->select_timeline_row(0);
      window->on_list_change();
    }
  });
}

void WxUiPort::set_window_title(const std::string& title) {
  on_gui([title] {
    if (window) window->SetTitle(wx(title));
  });
}

std::optional<int> WxUiPort::choose(const std::string& title, const std::string& prompt,
                                    const std::vector<std::string>& choices) {
  wxArrayString items;
  for (const auto& choice : choices) items.Add(wx(choice));
  wxSingleChoiceDialog box(window, wx(prompt), wx(title), items);
  if (!choices.empty()) box.SetSelection(0);
  // The list is read by its prompt.
  for (wxWindow* child : box.GetChildren())
    if (auto* list = dynamic_cast<wxListBox*>(child)) set_accessible_name(list, prompt);
  if (box.ShowModal() != wxID_OK) return std::nullopt;
  return box.GetSelection();
}

void WxUiPort::focus_timeline_row(int row) {
  on_gui([row] {
    if (!window) return;
    window->refresh_timelines();
    window->select_timeline_row(row);
    window->on_list_change();
  });
}

int WxUiPort::confirm(const std::string& title, const std::string& text) {
  // The toolkit's generic box over the main window, a wxDialog like every
  // other window of the program (GTK's native box is not one).
  wxGenericMessageDialog box(window, wx(text), wx(title), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
  return box.ShowModal() == wxID_YES ? kAnswerYes : kAnswerNo;
}

}  // namespace quelto
