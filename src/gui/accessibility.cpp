#include "gui/accessibility.h"

#include <gtk/gtk.h>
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
