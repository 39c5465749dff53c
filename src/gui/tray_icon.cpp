/*
 * Puts the program's icon in the system tray and routes its actions to the main window. The
 * constructor sets the icon and binds left clicks to show or hide. The icon is a drawn mark unless
 * set_icon is given a file that loads. CreatePopupMenu builds a fresh menu each time wx asks for
 * one; its show/hide label reflects the frame's state at that moment. Each action checks frame for
 * null before using it.
 */
#include "gui/tray_icon.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/menu.h>

#include "gui/main_window.h"

namespace quelto {

namespace {

// A small drawn mark: no image file has to ship for it.
wxIcon drawn_icon() {
  wxBitmap bitmap(32, 32);
  {
    // The memory DC is scoped so the bitmap is released from it before being copied into the icon.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(wxColour(40, 90, 160)));
    dc.Clear();
    dc.SetTextForeground(*wxWHITE);
    wxFont font(wxFontInfo(18).Bold());
    dc.SetFont(font);
    const wxSize extent = dc.GetTextExtent("Q");
    // Centres the letter. For example, a glyph 14 wide and 20 high in the 32-pixel square is drawn
    // at (9, 6).
    dc.DrawText("Q", (32 - extent.x) / 2, (32 - extent.y) / 2);
  }
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

}  // namespace

TaskBarIcon::TaskBarIcon(MainGui* frame) : frame(frame) {
  set_icon();
  Bind(wxEVT_TASKBAR_LEFT_DOWN, &TaskBarIcon::on_left_down, this);
}

wxMenu* TaskBarIcon::CreatePopupMenu() {
  auto* menu = new wxMenu();
  auto add = [&](const wxString& label, std::function<void()> action) {
    wxMenuItem* item = menu->Append(wxID_ANY, label);
    menu->Bind(
        wxEVT_MENU, [action](wxCommandEvent&) { action(); }, item->GetId());
  };
  add("New post", [this] {
    if (frame) frame->on_tweet();
  });
  // The label is fixed when the menu is built, from whether the frame is shown right then.
  add(frame && frame->IsShown() ? "Hide window" : "Show window", [this] { on_show_hide(); });
  add("Exit", [this] { on_exit(true); });
  return menu;
}

void TaskBarIcon::on_left_down(wxTaskBarIconEvent&) {
  on_show_hide();
}

void TaskBarIcon::on_show_hide() {
  if (frame) frame->toggle_window();
}

void TaskBarIcon::on_exit(bool and_exit) {
  RemoveIcon();
  // RemoveIcon runs first, so the tray entry disappears even when there is no frame to close.
  if (and_exit && frame) frame->on_close();
}

void TaskBarIcon::set_icon(const std::string& path) {
  wxIcon icon;
  if (!path.empty()) icon.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_ANY);
  // An empty path or a file that fails to load falls back to the drawn mark.
  if (!icon.IsOk()) icon = drawn_icon();
  SetIcon(icon, "Quelto");
}

}  // namespace quelto
