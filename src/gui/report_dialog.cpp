#include "gui/report_dialog.h"

#include <wx/window.h>

namespace quelto {

void show_report_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const StatusPtr& post,
                        const UserPtr& user) {
  (void)parent, (void)account, (void)post, (void)user;
}

}  // namespace quelto
