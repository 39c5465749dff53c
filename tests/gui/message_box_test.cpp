// Message boxes as the desktop's window manager finds them on the X
// server: over the main window when it is on screen, else kept above every
// window, and asking for the user's attention when the program is not the
// active one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/ui_port.h"
#include "gui/accessibility.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/wx_ui_port.h"

// Last: Xlib's macros (None, Status, ...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace quelto {
namespace {

using namespace std::chrono_literals;

Window xid_of(GtkWidget* widget) {
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  return gdk ? GDK_WINDOW_XID(gdk) : 0;
}

// What the X server holds for a box: its owner, its window-manager state
// and hints.
struct SeenBox {
  bool found = false;
  Window transient_for = 0;
  bool above = false;
  bool urgent = false;
  // What a screen reader reads the box as.
  std::string accessible_name;
  AtkRole role = ATK_ROLE_INVALID;
};

SeenBox read_box(GtkWindow* box) {
  SeenBox seen;
  seen.found = true;
  if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(box))) {
    const char* name = atk_object_get_name(accessible);
    seen.accessible_name = name ? name : "";
    seen.role = atk_object_get_role(accessible);
  }
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(box));
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const Window xid = GDK_WINDOW_XID(gdk);
  XGetTransientForHint(display, xid, &seen.transient_for);
  if (XWMHints* hints = XGetWMHints(display, xid)) {
    seen.urgent = (hints->flags & XUrgencyHint) != 0;
    XFree(hints);
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
  if (XGetWindowProperty(display, xid, state, 0, 64, False, XA_ATOM, &type, &format, &count, &left, &data) ==
          Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) seen.above = seen.above || atoms[i] == above;
    XFree(data);
  }
  return seen;
}

// Waits, inside the box's own loop, for the box titled `title` to be on
// screen, reads it and answers it with `response`. Its priority is below
// the program's own steps for the box, which therefore come first.
class BoxAnswer {
 public:
  BoxAnswer(std::string title, int response) : title_(std::move(title)), response_(response) {
    g_idle_add_full(G_PRIORITY_LOW, &BoxAnswer::look, this, nullptr);
  }
  const SeenBox& seen() const { return seen_; }

 private:
  static gboolean look(gpointer data) {
    auto* self = static_cast<BoxAnswer*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* box = nullptr;
    for (GList* item = windows; item; item = item->next) {
      auto* candidate = GTK_WINDOW(item->data);
      const char* title = gtk_window_get_title(candidate);
      if (GTK_IS_DIALOG(candidate) && title && self->title_ == title &&
          gtk_widget_get_mapped(GTK_WIDGET(candidate)))
        box = candidate;
    }
    g_list_free(windows);
    if (!box) {
      if (std::chrono::steady_clock::now() > self->deadline_) {
        ADD_FAILURE() << "no box \"" << self->title_ << "\" came on screen";
        return G_SOURCE_REMOVE;
      }
      std::this_thread::sleep_for(2ms);
      return G_SOURCE_CONTINUE;
    }
    self->seen_ = read_box(box);
    gtk_dialog_response(GTK_DIALOG(box), self->response_);
    return G_SOURCE_REMOVE;
  }

  std::string title_;
  int response_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 20s;
  SeenBox seen_;
};

bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class MessageBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    install_dialog_roles();
    owner_ = new wxFrame(nullptr, wxID_ANY, "Quelto owner");
  }
  void TearDown() override {
    owner_->Destroy();
    wxTheApp->Yield(true);
  }
  wxFrame* owner_ = nullptr;
};

TEST_F(MessageBox, WithoutAWindowOnScreenTheBoxStaysAboveEveryWindowAndAsksForAttention) {
  // The owner was never shown, like the main window of a user who keeps it
  // hidden.
  BoxAnswer answer("Update", GTK_RESPONSE_OK);
  EXPECT_EQ(show_message_box(owner_, "A new version is out.", "Update", wxOK), wxID_OK);
  const SeenBox& seen = answer.seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.transient_for, Window(0)) << "a hidden window must not own the box";
  EXPECT_TRUE(seen.above);
  EXPECT_TRUE(seen.urgent);
}

TEST_F(MessageBox, OverAWindowThatIsNotActiveTheBoxAsksForAttention) {
  owner_->Show();
  ASSERT_TRUE(
      pump_until([&] { return gtk_widget_get_mapped(static_cast<GtkWidget*>(owner_->GetHandle())); }));
  ASSERT_FALSE(owner_->IsActive());
  BoxAnswer answer("Remove account", GTK_RESPONSE_YES);
  EXPECT_EQ(show_message_box(owner_, "Remove it?", "Remove account", wxYES_NO | wxICON_QUESTION), wxID_YES);
  const SeenBox& seen = answer.seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.transient_for, xid_of(static_cast<GtkWidget*>(owner_->GetHandle())));
  EXPECT_FALSE(seen.above) << "over its window, the box need not be above the others";
  EXPECT_TRUE(seen.urgent);
}

TEST_F(MessageBox, OverTheActiveWindowTheBoxIsRaisedWithoutAskingForAttention) {
  owner_->Show();
  owner_->Raise();
  ASSERT_TRUE(pump_until([&] { return owner_->IsActive(); })) << "the window never got the focus";
  BoxAnswer answer("Quelto", GTK_RESPONSE_OK);
  EXPECT_EQ(show_message_box(owner_, "This timeline is already open.", "Quelto", wxOK), wxID_OK);
  const SeenBox& seen = answer.seen();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.transient_for, xid_of(static_cast<GtkWidget*>(owner_->GetHandle())));
  EXPECT_FALSE(seen.urgent);
}

TEST_F(MessageBox, ThePortsBoxesBeforeTheMainWindowExistsAreAboveEveryWindow) {
  ASSERT_EQ(window, nullptr);
  WxUiPort port;
  {
    BoxAnswer answer("Finish setting up?", GTK_RESPONSE_YES);
    EXPECT_EQ(port.question("Finish setting up?", "Account 2 was not finished."), kAnswerYes);
    EXPECT_TRUE(answer.seen().above);
    EXPECT_TRUE(answer.seen().urgent);
  }
  {
    // Closed with the window's close button: No.
    BoxAnswer answer("Finish setting up?", GTK_RESPONSE_DELETE_EVENT);
    EXPECT_EQ(port.question("Finish setting up?", "Account 2 was not finished."), kAnswerNo);
    EXPECT_TRUE(answer.seen().found);
  }
  {
    BoxAnswer answer("Error", GTK_RESPONSE_OK);
    port.alert("Could not open the timeline.", "Error");
    EXPECT_TRUE(answer.seen().above);
  }
}

TEST_F(MessageBox, AScreenReaderReadsEachBoxByItsTitle) {
  // GTK's own names would be "Question", "Information", "Error".
  struct Case {
    const char* title;
    long style;
    int response;
  };
  const Case cases[] = {
      {"Follow Quelto", wxYES_NO | wxICON_QUESTION, GTK_RESPONSE_NO},
      {"Update", wxOK | wxICON_INFORMATION, GTK_RESPONSE_OK},
      {"Error", wxOK | wxICON_ERROR, GTK_RESPONSE_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    BoxAnswer answer(c.title, c.response);
    show_message_box(owner_, "Some text.", c.title, c.style);
    ASSERT_TRUE(answer.seen().found);
    EXPECT_EQ(answer.seen().accessible_name, c.title);
    EXPECT_EQ(answer.seen().role, ATK_ROLE_ALERT);
  }
}

}  // namespace
}  // namespace quelto
