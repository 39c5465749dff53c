#include "gui/list_rows.h"

#include <gtk/gtk.h>
#include <wx/arrstr.h>
#include <wx/listbox.h>

namespace quelto {

namespace {

// The native tree view of a wxListBox (wx wraps it in a scrolled window).
GtkTreeView* tree_of(wxListBox* list) {
  auto* widget = static_cast<GtkWidget*>(list->GetHandle());
  if (!widget) return nullptr;
  if (GTK_IS_TREE_VIEW(widget)) return GTK_TREE_VIEW(widget);
  if (GTK_IS_BIN(widget)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (child && GTK_IS_TREE_VIEW(child)) return GTK_TREE_VIEW(child);
  }
  return nullptr;
}

}  // namespace

void use_fixed_row_height(wxListBox* list) {
  GtkTreeView* tree = tree_of(list);
  if (!tree) return;
  const guint columns = gtk_tree_view_get_n_columns(tree);
  for (guint i = 0; i < columns; ++i) {
    if (GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, static_cast<gint>(i)))
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
  }
  gtk_tree_view_set_fixed_height_mode(tree, TRUE);
}

void replace_rows(wxListBox* list, const std::vector<std::string>& texts) {
  wxArrayString rows;
  rows.reserve(texts.size());
  for (const auto& text : texts) rows.Add(wxString::FromUTF8(text.data(), text.size()));
  // The tree view would otherwise hear of every removed and added row one
  // by one; without its model it hears only of the finished list.
  GtkTreeView* tree = tree_of(list);
  GtkTreeModel* model = tree ? gtk_tree_view_get_model(tree) : nullptr;
  if (model) {
    g_object_ref(model);
    gtk_tree_view_set_model(tree, nullptr);
  }
  list->Set(rows);
  if (model) {
    gtk_tree_view_set_model(tree, model);
    g_object_unref(model);
  }
}

void move_cursor(wxListBox* list, int row) {
  GtkTreeView* tree = tree_of(list);
  if (!tree || row < 0) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(tree, path, nullptr, FALSE);
  gtk_tree_path_free(path);
}

}  // namespace quelto
