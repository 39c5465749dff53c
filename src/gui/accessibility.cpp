#include "gui/accessibility.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/window.h>

namespace quelto {

std::string label_without_mnemonic(const std::string& label) {
  std::string out;
  out.reserve(label.size());
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += label[i];
  }
  return out;
}

namespace {

// Marks each dialog as it is shown; lets every event go on.
class DialogRoleFilter : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_SHOW) {
      auto* dialog = wxDynamicCast(event.GetEventObject(), wxDialog);
      if (dialog && static_cast<wxShowEvent&>(event).IsShown()) mark_as_dialog(dialog);
    }
    return Event_Skip;
  }
};

// GTK names each message box after its kind ("Question", "Warning"), so a
// screen reader would say "Question" where the box's title says what it
// asks. As a box comes on screen it is named by its title instead.
gboolean name_message_box_by_title(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 1) return TRUE;
  auto* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (!object || !GTK_IS_MESSAGE_DIALOG(object)) return TRUE;
  const char* title = gtk_window_get_title(GTK_WINDOW(object));
  if (!title || !*title) return TRUE;
  if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(object)))
    atk_object_set_name(accessible, title);
  return TRUE;  // stays for every later box
}

}  // namespace

void install_dialog_roles() {
  static DialogRoleFilter filter;
  static bool installed = false;
  if (installed) return;
  installed = true;
  wxEvtHandler::AddFilter(&filter);
  // A field reached by Tab keeps its text unselected: GTK would select it
  // all, and a screen reader then reads the selection alone, cutting off
  // the field's label.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-entry-select-on-focus", FALSE, nullptr);
  // The class must exist before its signal can be looked up.
  g_type_class_unref(g_type_class_ref(GTK_TYPE_MESSAGE_DIALOG));
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, name_message_box_by_title, nullptr,
                             nullptr);
}

void mark_as_dialog(wxWindow* dialog) {
  if (!dialog) return;
  auto* widget = static_cast<GtkWidget*>(dialog->GetHandle());
  if (!widget) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) return;
  // A message box GTK made itself is an alert already; only frames change.
  // The name stays GTK's own, which follows the title as it changes (the
  // compose window counts characters in it).
  if (atk_object_get_role(accessible) == ATK_ROLE_FRAME) atk_object_set_role(accessible, ATK_ROLE_DIALOG);
}

void set_accessible_name(wxWindow* control, const std::string& name) {
  if (!control) return;
  control->SetName(wxString::FromUTF8(name));
  auto* widget = static_cast<GtkWidget*>(control->GetHandle());
  if (!widget) return;
  // Lists and multi-line text sit inside a scrolled window; the screen
  // reader lands on the child.
  if (GTK_IS_SCROLLED_WINDOW(widget)) {
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget))) {
      if (AtkObject* inner = gtk_widget_get_accessible(child)) atk_object_set_name(inner, name.c_str());
    }
  }
  if (AtkObject* outer = gtk_widget_get_accessible(widget)) atk_object_set_name(outer, name.c_str());
}

}  // namespace quelto
