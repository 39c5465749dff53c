/*
 * Shows the images of a post or a user one at a time in a parentless, modeless dialog. build lays
 * out the controls and then calls load_current_image. That call downloads the current URL with the
 * window's own HttpClient, decodes and fits it to the image area, and replaces the shown bitmap;
 * Previous, Next and the arrow keys move current_index and reload. The AI button runs its request
 * on a detached thread and hands the answer back through ui().call_after, where the shared alive_
 * flag decides whether the window is still there to show it.
 */
#include "gui/image_viewer.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <thread>

#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"
#include "base/version.h"
#include "gui/accessibility.h"
#include "gui/wx_text.h"
#include "net/http_client.h"
#include "sound/image_description.h"
#include "sound/image_fit.h"

namespace quelto {

namespace {

// Missing prefs count as wrap on.
bool word_wrap() {
  auto& app = get_app();
  return !app.prefs || app.prefs->get<bool>("word_wrap", true);
}

// Kinds the decoders of our own do not read (GIF, BMP, ...) go through the
// toolkit's handlers, then the same fit.
sound::FittedImage decode_with_toolkit(const std::string& bytes, sound::PixelSize box) {
  sound::FittedImage out;
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  wxImage decoded;
  {
    // wxLogNull keeps the toolkit's failure messages from reaching the user while formats are
    // tried; its scope ends before the size check.
    wxLogNull quiet;
    if (!decoded.LoadFile(stream, wxBITMAP_TYPE_ANY) || !decoded.IsOk()) {
      out.error = "unsupported image format";
      return out;
    }
  }
  if (decoded.GetWidth() <= 0 || decoded.GetHeight() <= 0) {
    out.invalid_dimensions = true;
    return out;
  }
  sound::RgbImage rgb;
  rgb.width = decoded.GetWidth();
  rgb.height = decoded.GetHeight();
  const unsigned char* data = decoded.GetData();
  // wxImage data is three bytes per pixel, RGB, with no alpha: a 4 by 3 image gives 36 bytes. The
  // width is widened to size_t before multiplying so the byte count cannot overflow int.
  rgb.pixels.assign(data, data + static_cast<size_t>(rgb.width) * rgb.height * 3);
  out.image = sound::fit_image(std::move(rgb), box);
  return out;
}

}  // namespace

ViewImageGui::ViewImageGui(const UniversalStatus& post)
    : wxDialog(nullptr, wxID_ANY, "Image Viewer", wxDefaultPosition, wxSize(800, 600)),
      client_(std::make_unique<HttpClient>(user_agent())) {
  images = sound::images_of(post);
  build();
}

ViewImageGui::ViewImageGui(const UniversalUser& user)
    : wxDialog(nullptr, wxID_ANY, "Image Viewer", wxDefaultPosition, wxSize(800, 600)),
      client_(std::make_unique<HttpClient>(user_agent())) {
  images = sound::images_of(user);
  build();
}

// Any AI answer still queued for this window sees false and is dropped.
ViewImageGui::~ViewImageGui() {
  *alive_ = false;
}

void ViewImageGui::build() {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { close_viewer(); });
  Bind(wxEVT_CHAR_HOOK, &ViewImageGui::on_char_hook, this);
  // The dialog's own Escape handling is turned off so Escape goes through on_char_hook and
  // close_viewer, which clears alive_.
  SetEscapeId(wxID_NONE);
  // With no images only a label and Close exist; counter, description and the other buttons stay
  // null, which is why load_current_image and on_get_ai_description test images.empty() first.
  if (images.empty()) {
    box->Add(new wxStaticText(panel, wxID_ANY, "No image available"), 0, wxALL, 5);
    close_btn = new wxButton(panel, wxID_CANCEL, "&Close");
    set_accessible_name(close_btn, "Close");
    close_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_viewer(); });
    box->Add(close_btn, 0, wxALL, 5);
    panel->SetSizer(box);
    close_btn->SetFocus();
    return;
  }
  counter = new wxStaticText(panel, wxID_ANY, wx(sound::counter_text(0, images.size())));
  box->Add(counter, 0, wxALL, 5);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Description:"), 0, wxLEFT | wxRIGHT | wxTOP, 5);
  long style = wxTE_MULTILINE | wxTE_READONLY;
  if (!word_wrap()) style |= wxTE_DONTWRAP | wxHSCROLL;
  description = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxSize(780, 60), style);
  set_accessible_name(description, "Image description");
  box->Add(description, 0, wxEXPAND | wxALL, 5);
  image_area = new wxPanel(panel, wxID_ANY, wxDefaultPosition, wxSize(780, 400));
  box->Add(image_area, 1, wxEXPAND | wxALL, 5);
  if (images.size() > 1) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    previous_btn = new wxButton(panel, wxID_ANY, "&Previous");
    next_btn = new wxButton(panel, wxID_ANY, "&Next");
    set_accessible_name(previous_btn, "Previous");
    set_accessible_name(next_btn, "Next");
    previous_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_previous(); });
    next_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_next(); });
    row->Add(previous_btn, 0, wxALL, 5);
    row->Add(next_btn, 0, wxALL, 5);
    box->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
  }
  ai_btn = new wxButton(panel, wxID_ANY, "&Get AI Description");
  set_accessible_name(ai_btn, "Get AI Description");
  ai_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_get_ai_description(); });
  box->Add(ai_btn, 0, wxALL, 5);
  close_btn = new wxButton(panel, wxID_CANCEL, "&Close");
  set_accessible_name(close_btn, "Close");
  close_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { close_viewer(); });
  box->Add(close_btn, 0, wxALL, 5);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(800, 600));
  // Layout runs before the first load so image_area already has its laid-out size when the fitting
  // box is computed from it.
  Layout();
  load_current_image();
  description->SetFocus();
}

void ViewImageGui::load_current_image() {
  if (images.empty()) return;
  const sound::ViewerImage& shown = images[current_index];
  counter->SetLabel(wx(sound::counter_text(current_index, images.size())));
  description->SetValue(wx(shown.description));
  const wxSize area = image_area->GetSize();
  const sound::PixelSize box = sound::fitting_box(area.GetWidth(), area.GetHeight());
  sound::FittedImage fitted;
  try {
    const std::string bytes = sound::fetch_image(*client_, shown.url);
    fitted = sound::decode_and_fit(bytes, box);
    // The toolkit decoder is only a fallback. It runs when our decoders produced no image, did not
    // report bad dimensions, and the bytes sniff as a kind other than the ones they know.
    if (!fitted.image && !fitted.invalid_dimensions && sound::sniff_image(bytes) == sound::ImageKind::other)
      fitted = decode_with_toolkit(bytes, box);
  } catch (const std::exception& error) {
    fitted.error = error.what();
  }
  // The previous bitmap is removed whatever the outcome, so an error leaves the area empty rather
  // than showing the last image.
  if (bitmap) {
    bitmap->Destroy();
    bitmap = nullptr;
  }
  if (fitted.invalid_dimensions) {
    description->SetValue(sound::kInvalidDimensionsText);
    return;
  }
  if (!fitted.image) {
    description->SetValue(wx(sound::load_error_text(fitted.error, shown.url)));
  } else {
    sound::RgbImage& rgb = *fitted.image;
    // The wxImage borrows rgb's pixels without owning them; the wxBitmap is built from it while
    // fitted still holds the buffer.
    wxImage image(rgb.width, rgb.height, rgb.pixels.data(), true);
    bitmap = new wxStaticBitmap(image_area, wxID_ANY, wxBitmap(image), wxPoint(0, 0));
  }
  if (images.size() > 1) {
    const auto state = sound::navigation_at(current_index, images.size());
    previous_btn->Enable(state.previous);
    next_btn->Enable(state.next);
  }
}

void ViewImageGui::on_previous() {
  if (current_index == 0) return;
  --current_index;
  load_current_image();
}

void ViewImageGui::on_next() {
  if (current_index + 1 >= images.size()) return;
  ++current_index;
  load_current_image();
}

void ViewImageGui::on_get_ai_description() {
  if (images.empty() || !ai_btn->IsEnabled()) return;
  const std::size_t asked = current_index;
  const std::string url = images[asked].url;
  // The disabled button guards against a second request: the IsEnabled test above returns until
  // show_ai_answer enables it again.
  ai_btn->Disable();
  ai_btn->SetLabel("Getting description...");
  speak("Getting AI description, please wait...");
  // The worker holds only a weak pointer, so it does not keep the flag alive, and the captured
  // this is touched only after lock shows the window still open. asked and url are copied, so
  // moving to another image meanwhile does not change what was asked.
  std::weak_ptr<bool> alive = alive_;
  std::thread([this, alive, asked, url] {
    // Plain names rather than a structured binding, which not every
    // compiler lets a lambda capture.
    auto answer = sound::get_image_description(url);
    const bool success = answer.first;
    std::string text = std::move(answer.second);
    ui().call_after([this, alive, asked, success, text] {
      // The window may have closed meanwhile: then the answer is dropped.
      auto open = alive.lock();
      if (!open || !*open) return;
      show_ai_answer(asked, success, text);
    });
  }).detach();
}

void ViewImageGui::show_ai_answer(std::size_t asked_index, bool success, const std::string& text) {
  ai_btn->Enable();
  ai_btn->SetLabel("&Get AI Description");
  // The button is restored whatever the outcome; the text is shown only when ai_answer_applies
  // accepts the current index against the one asked about.
  if (!sound::ai_answer_applies(true, current_index, asked_index)) return;
  const auto shown = sound::ai_answer_text(success, text);
  description->SetValue(wx(shown.field));
  speak(shown.spoken);
}

void ViewImageGui::on_char_hook(wxKeyEvent& event) {
  // Only unmodified keys are handled. Left and Right with a single image are not consumed, so the
  // description control still gets them; Escape always closes.
  if (!event.HasAnyModifiers()) {
    switch (event.GetKeyCode()) {
      case WXK_LEFT:
        if (images.size() > 1) {
          on_previous();
          return;
        }
        break;
      case WXK_RIGHT:
        if (images.size() > 1) {
          on_next();
          return;
        }
        break;
      case WXK_ESCAPE:
        close_viewer();
        return;
      default:
        break;
    }
  }
  event.Skip();
}

void ViewImageGui::close_viewer() {
  *alive_ = false;
  Destroy();
}

ViewImageGui* show_image_viewer(const UniversalStatus& post) {
  auto* viewer = new ViewImageGui(post);
  viewer->Show();
  return viewer;
}

ViewImageGui* show_image_viewer(const UniversalUser& user) {
  auto* viewer = new ViewImageGui(user);
  viewer->Show();
  return viewer;
}

}  // namespace quelto
