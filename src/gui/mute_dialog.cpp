#include "gui/mute_dialog.h"

#include <wx/window.h>

namespace quelto {

void show_mute_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const UserPtr& user) {
  (void)parent, (void)account, (void)user;
}

}  // namespace quelto
