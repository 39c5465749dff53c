/*
 * Reaches under a wxListBox to the GTK tree view it is built on, found by tree_of. Through it the
 * helpers refill rows quickly, apply row changes in place, move the keyboard cursor and make a
 * screen reader hear the current row on focus. Each helper that needs the tree does nothing when
 * tree_of finds none; replace_rows then falls back to a plain Set.
 */
#include "gui/list_rows.h"

#include <gtk/gtk.h>
#include <wx/arrstr.h>
#include <wx/listbox.h>

#include <algorithm>
#include <cstddef>

namespace quelto {

namespace {

// The native tree view of a wxListBox (wx wraps it in a scrolled window).
GtkTreeView* tree_of(wxListBox* list) {
  auto* widget = static_cast<GtkWidget*>(list->GetHandle());
  if (!widget) return nullptr;
  // The handle is either the tree view itself or a GtkBin, such as a scrolled window, that holds
  // it.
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
  // GTK's fixed-height mode needs every column set to fixed sizing, so the columns are switched
  // before the mode is turned on.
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
    // The extra reference keeps the model alive while the tree does not hold it; it is given back
    // once the model is attached again.
    g_object_ref(model);
    gtk_tree_view_set_model(tree, nullptr);
  }
  list->Set(rows);
  if (model) {
    gtk_tree_view_set_model(tree, model);
    g_object_unref(model);
  }
}

RowChange row_change(const std::vector<std::string>& shown, const std::vector<std::string>& next) {
  // Examples: shown {a,b} with next {x,a,b} gives insert_front 1, and with next {a,b,c} gives
  // append 1. A shorter next, or an empty shown, gives replace with next.size(). The front test
  // runs first, so shown {a,a} with next {a,a,a} counts as insert_front.
  if (next.size() == shown.size() && std::equal(shown.begin(), shown.end(), next.begin()))
    return {RowChange::Kind::none, 0};
  if (next.size() > shown.size() && !shown.empty()) {
    const std::size_t added = next.size() - shown.size();
    if (std::equal(shown.begin(), shown.end(), next.begin() + static_cast<std::ptrdiff_t>(added)))
      return {RowChange::Kind::insert_front, added};
    if (std::equal(shown.begin(), shown.end(), next.begin())) return {RowChange::Kind::append, added};
  }
  return {RowChange::Kind::replace, next.size()};
}

// change must come from row_change over the rows the list shows now and this same next:
// insert_front takes next's first count rows, append its last count.
void apply_row_change(wxListBox* list, const RowChange& change, const std::vector<std::string>& next) {
  const auto rows_of = [&](std::size_t from, std::size_t to) {
    wxArrayString rows;
    rows.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) rows.Add(wxString::FromUTF8(next[i].data(), next[i].size()));
    return rows;
  };
  switch (change.kind) {
    case RowChange::Kind::none:
      return;
    case RowChange::Kind::insert_front:
      list->Insert(rows_of(0, change.count), 0);
      return;
    case RowChange::Kind::append:
      list->Append(rows_of(next.size() - change.count, next.size()));
      return;
    case RowChange::Kind::replace:
      replace_rows(list, next);
      return;
  }
}

void move_cursor(wxListBox* list, int row) {
  GtkTreeView* tree = tree_of(list);
  if (!tree || row < 0) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(tree, path, nullptr, FALSE);
  gtk_tree_path_free(path);
}

namespace {

gboolean reannounce_cursor(gpointer data) {
  auto* tree = static_cast<GtkTreeView*>(data);
  if (gtk_widget_has_focus(GTK_WIDGET(tree))) {
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(tree, &path, nullptr);
    AtkObject* table = gtk_widget_get_accessible(GTK_WIDGET(tree));
    if (path && table && ATK_IS_TABLE(table)) {
      // The row's cell in column 0 is announced as the table's active descendant; the reference
      // atk_table_ref_at returns is released after emitting.
      const gint row = gtk_tree_path_get_indices(path)[0];
      if (AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, 0)) {
        g_signal_emit_by_name(table, "active-descendant-changed", cell);
        g_object_unref(cell);
      }
    }
    if (path) gtk_tree_path_free(path);
  }
  // Releases the reference on_tree_focus_in took, and removing the source makes this run once per
  // focus.
  g_object_unref(tree);
  return G_SOURCE_REMOVE;
}

gboolean on_tree_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
  // After both focus events have gone out (the toolkit sends its second
  // one from an idle step of its own): the row's event must follow them.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE + 20, reannounce_cursor, g_object_ref(widget), nullptr);
  return FALSE;
}

}  // namespace

void announce_row_on_focus(wxListBox* list) {
  if (GtkTreeView* tree = tree_of(list))
    g_signal_connect_after(tree, "focus-in-event", G_CALLBACK(on_tree_focus_in), nullptr);
}

void set_list_focusable(wxListBox* list, bool focusable) {
  if (GtkTreeView* tree = tree_of(list)) gtk_widget_set_can_focus(GTK_WIDGET(tree), focusable ? TRUE : FALSE);
}

}  // namespace quelto
