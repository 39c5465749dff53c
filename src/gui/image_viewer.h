#pragma once

#include <wx/dialog.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "models/status.h"
#include "models/user.h"
#include "sound/image_viewer_model.h"

class wxButton;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

namespace quelto {

class HttpClient;

// The images of one post (or a user's profile image), one at a time,
// scaled down to fit, with the image's description, previous and next,
// and a button that asks the AI service to describe the image shown. A
// modeless window without a parent; several may be open. What it decides
// lives in sound/image_viewer_model.h and sound/image_fit.h.
class ViewImageGui : public wxDialog {
 public:
  explicit ViewImageGui(const UniversalStatus& post);
  explicit ViewImageGui(const UniversalUser& user);
  ~ViewImageGui() override;

  void on_previous();
  void on_next();
  void on_get_ai_description();
  void close_viewer();

  // Downloads, decodes, fits and shows the image at `current_index`.
  void load_current_image();

  std::vector<sound::ViewerImage> images;
  std::size_t current_index = 0;

  wxStaticText* counter = nullptr;
  wxTextCtrl* description = nullptr;
  wxPanel* image_area = nullptr;
  wxStaticBitmap* bitmap = nullptr;
  wxButton* previous_btn = nullptr;
  wxButton* next_btn = nullptr;
  wxButton* ai_btn = nullptr;
  wxButton* close_btn = nullptr;

 private:
  void build();
  void on_char_hook(wxKeyEvent& event);
  void show_ai_answer(std::size_t asked_index, bool success, const std::string& text);

  std::unique_ptr<HttpClient> client_;
  // Shared with the AI workers: false once the window has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Opens a viewer for the post or user and shows it.
ViewImageGui* show_image_viewer(const UniversalStatus& post);
ViewImageGui* show_image_viewer(const UniversalUser& user);

}  // namespace quelto
