// The user list window as a screen-reader user meets it: a real window on
// Xvfb, its rows, and every control read back over AT-SPI with its name.
#include "gui/user_list_window.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>

#include "gui/gui_test.h"
#include "models/user.h"
#include "support/fake_accounts.h"

namespace quelto {
namespace {

UserPtr user(const std::string& acct, const std::string& name, bool locked, const std::string& note) {
  auto u = std::make_shared<UniversalUser>();
  u->id = acct;
  u->acct = acct;
  u->display_name = name;
  u->locked = locked;
  u->note = note;
  return u;
}

TEST(UserListWindow, ListsTheUsersAndNamesEveryControl) {
  ASSERT_TRUE(test::start_gui());
  auto account = std::make_shared<test::FakeAccount>(0, true);
  auto* shown = show_user_list(
      account, "Blocked users",
      {user("ann@m.example", "Ann", true, "<p>Writes &amp; reads</p>"), user("bo", "", false, "")});
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->list->GetCount(), 2u);
  EXPECT_EQ(shown->list->GetString(0).utf8_string(), "Ann (@ann@m.example), Protected, Writes & reads");
  EXPECT_EQ(shown->list->GetString(1).utf8_string(), "bo (@bo)");
  EXPECT_EQ(shown->list->GetSelection(), 0);

  const auto tree = test::read_accessibility_tree("Blocked users");
  EXPECT_TRUE(test::find_accessible(tree, "push button", "Close")) << test::describe(tree);
  bool list_named = false;
  for (const auto& node : tree) list_named = list_named || (node.name == "Users" && node.role != "label");
  EXPECT_TRUE(list_named) << test::describe(tree);
  shown->Destroy();
  wxTheApp->Yield(true);
}

}  // namespace
}  // namespace quelto
