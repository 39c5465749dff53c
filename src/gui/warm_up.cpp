/*
 * Loads a fixed set of symbolic icons ahead of time, so GTK's first icon lookup is paid early.
 */
#include "gui/warm_up.h"

#include <gtk/gtk.h>
#include <wx/app.h>

namespace quelto {

void warm_up_toolkit() {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return;
  for (const char* name : {"list-add-symbolic", "list-remove-symbolic", "pan-down-symbolic",
                           "pan-up-symbolic", "pan-start-symbolic", "pan-end-symbolic"}) {
    // Each icon found is freed at once; a missing one returns null and is skipped.
    if (GdkPixbuf* icon = gtk_icon_theme_load_icon(theme, name, 16, GtkIconLookupFlags{}, nullptr))
      g_object_unref(icon);
  }
}

void warm_up_toolkit_when_idle() {
  if (wxTheApp) wxTheApp->CallAfter([] { warm_up_toolkit(); });
}

}  // namespace quelto
